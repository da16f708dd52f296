# Builds the installer of the files in STAGE from the configured .wxs at a
# given version, and adds the PATH entry, which wixl has no element for.
#   cmake -DWIXL=wixl -DMSIBUILD=msibuild -DWXS=solvane-fwupdate.wxs
#         -DSTAGE=<folder> -DVERSION=1.0.0 -DOUTPUT=out.msi -P BuildMsi.cmake
# VERSION is the product's (major.minor.patch, as Windows Installer compares
# them); the tests build older and newer packages with it.
cmake_minimum_required(VERSION 3.25)
foreach(_var WIXL MSIBUILD WXS STAGE VERSION OUTPUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "BuildMsi.cmake needs -D${_var}=...")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "Version ${VERSION} is not major.minor.patch")
endif()

# Built beside the output and moved into place at the end: a failed build
# leaves no package that looks whole.
set(_partial "${OUTPUT}.partial")
file(REMOVE "${_partial}" "${OUTPUT}")
# wixl finds the files only relative to the .wxs (an absolute path is refused).
get_filename_component(_wxs_dir "${WXS}" DIRECTORY)
file(RELATIVE_PATH _stage "${_wxs_dir}" "${STAGE}")
execute_process(COMMAND "${WIXL}" -a x64 -D "Version=${VERSION}" -D "StageDir=${_stage}" -o "${_partial}" "${WXS}"
  RESULT_VARIABLE _rc ERROR_VARIABLE _err)
# wixl only warns about an attribute it does not know, and leaves it out:
# that is a package other than the one written, so it fails the build.
if(NOT _rc EQUAL 0 OR _err MATCHES "WARNING|CRITICAL|[Ee]rror")
  file(REMOVE "${_partial}")
  message(FATAL_ERROR "wixl failed on ${WXS} (${_rc}):\n${_err}")
endif()

# The install folder at the end of the system PATH, so that fwupdate.exe runs
# from any console, and taken out again on uninstall: Name "=-*PATH" is set
# on install (=), removed on uninstall (-), system-wide (*); "[~];" appends to
# what PATH holds. It belongs to fwupdate.exe's component; the .wxs schedules
# WriteEnvironmentStrings and RemoveEnvironmentStrings.
execute_process(COMMAND "${MSIBUILD}" "${_partial}"
  -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
  -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('SolvanePath', '=-*PATH', '[~];[INSTALLDIR]', 'Fwupdate')"
  RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT _err STREQUAL "")
  file(REMOVE "${_partial}")
  message(FATAL_ERROR "msibuild could not add the PATH entry (${_rc}):\n${_err}")
endif()
file(RENAME "${_partial}" "${OUTPUT}")
