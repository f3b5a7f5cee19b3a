# cmake --install: the module libraries, their headers under include/quorvel, the
# exported Quorvel:: targets with QuorvelConfig.cmake and its version file, and
# quorvel.pc for pkg-config.
include(CMakePackageConfigHelpers)

get_property(quorvel_modules GLOBAL PROPERTY QUORVEL_MODULES)
install(TARGETS ${quorvel_modules} quorvel EXPORT QuorvelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A module's internal/ headers (the messages module's ICU side) stay out.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/quorvel
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h"
  PATTERN "internal" EXCLUDE)

set(quorvel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvel)
install(EXPORT QuorvelTargets NAMESPACE Quorvel:: DESTINATION ${quorvel_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorvelConfig.cmake
  INSTALL_DESTINATION ${quorvel_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvelConfig.cmake
              ${PROJECT_BINARY_DIR}/QuorvelConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/QuorvelLanguages.cmake
  DESTINATION ${quorvel_cmake_dir})

# pkg-config: the libraries in link order, highest layer first.
set(quorvel_pc_libs "")
foreach(module translator messages mutilang catalog strtok smart platform)
  string(APPEND quorvel_pc_libs " -lquorvel_${module}")
endforeach()
# The prefix is found from the file's own place, so an installed tree can be moved.
file(RELATIVE_PATH quorvel_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" quorvel_pc_to_prefix "${quorvel_pc_to_prefix}")
# ICU, which the messages module links: a shared library carries it itself, a static one
# needs it on every program's link line (pkg-config gives Requires.private's libraries
# only with --static).
if(BUILD_SHARED_LIBS)
  set(quorvel_pc_icu_field Requires.private)
else()
  set(quorvel_pc_icu_field Requires)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvel.pc.in ${PROJECT_BINARY_DIR}/quorvel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorvel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
