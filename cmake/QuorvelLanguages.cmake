# quorvel_check_languages: a test that keeps a program's code and its language files
# together; quorvel_compile_languages (below): their compiled forms. Included by
# QuorvelConfig.cmake (find_package(Quorvel)) and by the library's own CMakeLists.txt
# (add_subdirectory), so that either way a consumer writes
#
#   enable_testing()
#   quorvel_check_languages(TARGET myprogram
#                           LANG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/lang
#                           REFERENCE ${CMAKE_CURRENT_SOURCE_DIR}/lang/en_US.lang)
#
# and `ctest` runs `quorvel-lang check LANG_DIR/*.lang --reference REFERENCE --sources ...`
# over the C and C++ sources of the target: it fails when the code asks for a tag the
# reference lacks, when a tag's kind differs (a text asked for as a plural message), or
# when a language file has an error. It is a test, not a build step: a build never fails
# for a text, and CI fails at the test.
#
# Options:
#   NAME test        the test's name (default: <target>_languages)
#   KEYWORDS k...    the program's own wrappers, as quorvel-lang's --keyword takes them
#                    ("tr", "tr:1c,2")
#   WERROR           warnings fail the test too (texts no source asks for, for example)
#
# The tool is Quorvel::quorvel-lang: built with the library (QUORVEL_BUILD_TOOLS, on for
# the top-level project; turn it on before add_subdirectory to use this helper there), or
# installed with it. Without it the test is left out, with a warning.

# What both helpers need: `target` must be a target (else a fatal error); `found` tells
# whether the tool is, with a warning from `helper` that `missing` when it is not.
function(_quorvel_languages_prerequisites helper target missing found)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${helper}: ${target} is no target")
  endif()
  if(TARGET Quorvel::quorvel-lang)
    set(${found} TRUE PARENT_SCOPE)
  else()
    message(WARNING "${helper}: ${missing}: quorvel-lang is not built (QUORVEL_BUILD_TOOLS) "
                    "or installed")
    set(${found} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(quorvel_check_languages)
  cmake_parse_arguments(PARSE_ARGV 0 arg "WERROR" "TARGET;LANG_DIR;REFERENCE;NAME" "KEYWORDS")
  foreach(required TARGET LANG_DIR REFERENCE)
    if(NOT arg_${required})
      message(FATAL_ERROR "quorvel_check_languages: ${required} is required")
    endif()
  endforeach()
  _quorvel_languages_prerequisites(quorvel_check_languages ${arg_TARGET}
    "the check of ${arg_TARGET}'s language files is left out" tool_found)
  if(NOT tool_found)
    return()
  endif()
  if(NOT arg_NAME)
    set(arg_NAME ${arg_TARGET}_languages)
  endif()
  get_filename_component(lang_dir "${arg_LANG_DIR}" ABSOLUTE)
  get_filename_component(reference "${arg_REFERENCE}" ABSOLUTE)
  file(GLOB lang_files CONFIGURE_DEPENDS "${lang_dir}/*.lang")

  # Each source of the target after its own --sources; relative paths are read from the
  # target's source folder, where the test runs. The tool passes over files that are no
  # C or C++ sources.
  set(sources "$<TARGET_PROPERTY:${arg_TARGET},SOURCES>")
  set(each "$<SEMICOLON>--sources$<SEMICOLON>")
  set(source_arguments "$<$<BOOL:${sources}>:--sources$<SEMICOLON>$<JOIN:${sources},${each}>>")
  set(keyword_arguments "")
  foreach(keyword IN LISTS arg_KEYWORDS)
    list(APPEND keyword_arguments --keyword "${keyword}")
  endforeach()
  set(strict "")
  if(arg_WERROR)
    set(strict --werror)
  endif()

  add_test(NAME ${arg_NAME}
    COMMAND $<TARGET_FILE:Quorvel::quorvel-lang> check ${lang_files} --reference ${reference}
            ${source_arguments} ${keyword_arguments} ${strict}
    WORKING_DIRECTORY $<TARGET_PROPERTY:${arg_TARGET},SOURCE_DIR>
    COMMAND_EXPAND_LISTS)
endfunction()

# quorvel_compile_languages: the compiled form of a program's language files, made at
# build time and installed beside them, so that the library maps each file instead of
# reading its text (see quorvel-lang compile --help):
#
#   quorvel_compile_languages(TARGET myprogram
#                             FILES lang/de_DE.lang lang/en_US.lang ...
#                             [OUTPUT_DIRECTORY dir]
#                             [DESTINATION ${CMAKE_INSTALL_DATADIR}/myprogram/lang])
#
# Before TARGET is built, each FILE is copied with its times into OUTPUT_DIRECTORY
# (default: ${CMAKE_CURRENT_BINARY_DIR}/lang, a "lang" folder beside a program built
# here) and compiled there to FILE.lang.qlc; both are remade whenever FILE changes. The
# source tree is left alone, unless OUTPUT_DIRECTORY is the FILEs' own folder: then they
# are compiled where they are, with no copy (and the .qlc files belong in .gitignore).
# With DESTINATION, `cmake --install` installs the language files and their compiled
# forms there together, and then gives each installed language file its time to the
# nanosecond: a compiled file is used only while its language file keeps the time it was
# made from, and the install alone keeps whole seconds. A language file that does not
# load fails the build. Without quorvel-lang the files are copied and installed only.

function(quorvel_compile_languages)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;OUTPUT_DIRECTORY;DESTINATION" "FILES")
  if(NOT arg_TARGET OR NOT arg_FILES)
    message(FATAL_ERROR "quorvel_compile_languages: TARGET and FILES are required")
  endif()
  _quorvel_languages_prerequisites(quorvel_compile_languages ${arg_TARGET}
    "${arg_TARGET}'s language files are not compiled" tool_found)
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY lang)
  endif()
  get_filename_component(output_dir "${arg_OUTPUT_DIRECTORY}" ABSOLUTE
                         BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")

  set(placed "")  # the language files in the output folder
  set(compiled "")
  foreach(file IN LISTS arg_FILES)
    get_filename_component(file "${file}" ABSOLUTE)
    get_filename_component(name "${file}" NAME)
    set(copy "${output_dir}/${name}")
    if(copy IN_LIST placed)
      message(FATAL_ERROR "quorvel_compile_languages: two files named ${name} for ${output_dir}")
    endif()
    if(NOT copy STREQUAL file)
      add_custom_command(OUTPUT "${copy}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
        COMMAND cp --preserve=timestamps "${file}" "${copy}"
        DEPENDS "${file}"
        COMMENT "Copying ${name} to ${output_dir}"
        VERBATIM)
    endif()
    list(APPEND placed "${copy}")
    if(tool_found)
      add_custom_command(OUTPUT "${copy}.qlc"
        COMMAND Quorvel::quorvel-lang compile "${copy}"
        DEPENDS "${copy}" Quorvel::quorvel-lang
        COMMENT "Compiling ${copy}"
        VERBATIM)
      list(APPEND compiled "${copy}.qlc")
    endif()
  endforeach()
  add_custom_target(${arg_TARGET}_compiled_languages ALL DEPENDS ${placed} ${compiled})
  add_dependencies(${arg_TARGET} ${arg_TARGET}_compiled_languages)

  if(arg_DESTINATION)
    install(FILES ${placed} ${compiled} DESTINATION "${arg_DESTINATION}")
    _quorvel_install_times("${arg_DESTINATION}" "${placed}")
  endif()
endfunction()

# After the install of `files` to `destination`: each installed copy gets its file's
# times, to the nanosecond (touch --reference), under DESTDIR as the install itself.
function(_quorvel_install_times destination files)
  if(NOT IS_ABSOLUTE "${destination}")
    set(destination "\${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  install(CODE "
    set(files [==[${files}]==])
    foreach(file IN LISTS files)
      get_filename_component(name \"\${file}\" NAME)
      set(installed \"\$ENV{DESTDIR}${destination}/\${name}\")
      execute_process(COMMAND touch --no-create \"--reference=\${file}\" \"\${installed}\"
                      RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot give \${installed} the time of \${file}\")
      endif()
    endforeach()")
endfunction()
