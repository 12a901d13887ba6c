# Installation: the shared library with its SONAME links and its views' module,
# the public header, the command-line tool with its module, a CMake package
# (Tarnscope::Tarnscope) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(Tarnscope PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/tarnscope.h)

install(TARGETS Tarnscope EXPORT TarnscopeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The library's views' module, in the folder beside it where the library looks.
install(TARGETS TarnscopeViews LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarnscope)
if(TARGET tarnscope)
  # The installed program finds the library of its own prefix, wherever that is.
  file(RELATIVE_PATH TARN_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(tarnscope PROPERTIES INSTALL_RPATH "$ORIGIN/${TARN_BIN_TO_LIB}")
  install(TARGETS tarnscope RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # show and render's module, beside the library's views' module.
  set_target_properties(tarnscope_view_commands PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS tarnscope_view_commands LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarnscope)
endif()

set(TARN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarnscope)
install(EXPORT TarnscopeTargets NAMESPACE Tarnscope:: DESTINATION ${TARN_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarnscopeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarnscopeConfig.cmake INSTALL_DESTINATION ${TARN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnscopeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarnscopeConfig.cmake ${PROJECT_BINARY_DIR}/TarnscopeConfigVersion.cmake
  DESTINATION ${TARN_CMAKE_DIR})

# Relative to the .pc file, so that a copy installed under any prefix finds itself.
file(RELATIVE_PATH TARN_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TARN_PC_TO_PREFIX "${TARN_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarnscope.pc.in ${PROJECT_BINARY_DIR}/tarnscope.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarnscope.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Debian package: dependencies come from the installed binaries' shared libraries.
set(CPACK_PACKAGE_NAME tarnscope)
set(CPACK_PACKAGE_VENDOR "Tarnscope")
set(CPACK_PACKAGE_CONTACT "Tarnscope developers <dev@tarnscope.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Spectrum analysis and display library with a C interface")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
