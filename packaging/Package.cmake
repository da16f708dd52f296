# The Debian package: cpack -G DEB in a build of the package preset.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME solvane-fwupdate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update tool for the Solvane separation system")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SOLVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from dpkg-shlibdeps; what the programs load at run time on their
# own: Qt's platform plug-ins (the window) and the dialog's font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description names the firmware the built program carries, asked
# of the program itself when cpack runs.
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/PackageDescription.cmake
     INPUT ${CMAKE_CURRENT_SOURCE_DIR}/PackageDescription.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/PackageDescription.cmake)
include(CPack)
