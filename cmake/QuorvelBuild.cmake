# How this project's own targets are built: compiler flags: warnings (errors with QUORVEL_WERROR) and
# the sanitizer or fuzzing instrumentation. They are set for this directory tree only, so
# a project that takes the library in by add_subdirectory keeps its own flags.

include(GNUInstallDirs)

add_compile_options(-Wall -Wextra -Wpedantic)
if(QUORVEL_WERROR)
  add_compile_options(-Werror)
endif()

if(QUORVEL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(QUORVEL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
elseif(NOT QUORVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUORVEL_SANITIZE must be empty, address or thread")
endif()

# The fuzz build instruments every module for libFuzzer, ASan and UBSan; fuzz/ links
# the fuzzer itself and registers bounded runs as tests. Optimised whatever the build
# type: a fuzzer finds in proportion to the inputs it tries.
if(QUORVEL_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -O2 -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# One library module: its target quorvel_<name>, the alias Quorvel::<name>, C++20 and the
# include root carried to every user, position-independent code so that it can go into
# a shared library, the shared library's version, and a run path that finds the other
# modules beside it once installed, whatever the prefix.
function(quorvel_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(target quorvel_${name})
  set(root ${PROJECT_SOURCE_DIR}/src)
  if(ARG_SOURCES)
    add_library(${target} ${ARG_SOURCES})
    set(scope PUBLIC)
    set_target_properties(${target} PROPERTIES
      POSITION_INDEPENDENT_CODE ON
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR}
      INSTALL_RPATH "$ORIGIN")
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_compile_features(${target} ${scope} cxx_std_20)
  target_include_directories(${target} ${scope}
    $<BUILD_INTERFACE:${root}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} ${scope} ${ARG_DEPENDS})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  add_library(Quorvel::${name} ALIAS ${target})
  set_property(GLOBAL APPEND PROPERTY QUORVEL_MODULES ${target})
endfunction()
