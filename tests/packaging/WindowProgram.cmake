# fwupdate-wizard.exe is a window program as Windows starts one from the
# Explorer: the GUI subsystem (no console opens on a double-click), and a
# manifest asking for common controls 6 and per-monitor (v2) DPI awareness.
#   cmake -DOBJDUMP=... -DPROGRAM=fwupdate-wizard.exe -P WindowProgram.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE _dump RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM}")
endif()
if(NOT _dump MATCHES "Subsystem[ \t]+0*2[ \t]+\\(Windows GUI\\)")
  string(REGEX MATCH "\nSubsystem[^\n]*" _subsystem "${_dump}")
  message(FATAL_ERROR "${PROGRAM} is not a GUI program: ${_subsystem}")
endif()
file(STRINGS "${PROGRAM}" _manifest REGEX "Microsoft\\.Windows\\.Common-Controls|PerMonitorV2")
string(JOIN "\n" _manifest ${_manifest})
foreach(_want "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"" ">PerMonitorV2<")
  string(FIND "${_manifest}" "${_want}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM}: its manifest has no ${_want}")
  endif()
endforeach()
message(STATUS "${PROGRAM}: GUI subsystem, common controls 6, PerMonitorV2")
