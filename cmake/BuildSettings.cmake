# Settings of the build. The defaults serve development and tests; a release
# build passes its own values with -D. They end up in a generated header in the
# build tree and are never logged or shown by the program.
set(SOLVANE_SERVICE_ACCESS_CODE "Sv7Kq2Lm9Xw4Rt8Zp3Nd6Hc1Fb5Gj0YaQe"
    CACHE STRING "Service access code that unlocks the restricted instrument parameters (34 letters and digits)")
set(SOLVANE_DOWNLOAD_ACCESS_CODE
    "5rPIATjbowtYmohswGGw8Y1Ni10TFnWxzM7gR3pi21kWLTWzD2easFYv30KIM1xXsQs3UEEXbvt37FmbJ1SStSAy0cfU54AdVVZGanpa23qCnZZq3kh8cgUCvnPb9P9HGQLXFgp1h"
    CACHE STRING "Download access code of the firmware session (137 letters and digits)")
set(SOLVANE_WRITE_GUARD "0x5A3C96E1"
    CACHE STRING "Write-enable constant the controller firmware requires in every parameter write")
set(SOLVANE_FIRMWARE_FILE "${CMAKE_SOURCE_DIR}/resources/firmware/solvane-fw-4.3.raw"
    CACHE FILEPATH "Firmware file to embed, in the form SOLVANE_FIRMWARE_FORM names")
set(SOLVANE_FIRMWARE_FORM "raw"
    CACHE STRING "Form of SOLVANE_FIRMWARE_FILE: raw (firmware bytes, formed into records) or image (already in record form)")
set_property(CACHE SOLVANE_FIRMWARE_FORM PROPERTY STRINGS raw image)

string(LENGTH "${SOLVANE_SERVICE_ACCESS_CODE}" _len)
if(NOT _len EQUAL 34 OR NOT SOLVANE_SERVICE_ACCESS_CODE MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "SOLVANE_SERVICE_ACCESS_CODE must be 34 letters and digits")
endif()
string(LENGTH "${SOLVANE_DOWNLOAD_ACCESS_CODE}" _len)
if(NOT _len EQUAL 137 OR NOT SOLVANE_DOWNLOAD_ACCESS_CODE MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "SOLVANE_DOWNLOAD_ACCESS_CODE must be 137 letters and digits")
endif()
if(NOT SOLVANE_FIRMWARE_FORM MATCHES "^(raw|image)$")
  message(FATAL_ERROR "SOLVANE_FIRMWARE_FORM must be raw or image, not '${SOLVANE_FIRMWARE_FORM}'")
endif()
if(NOT SOLVANE_WRITE_GUARD MATCHES "^0x[0-9A-Fa-f]+$")
  message(FATAL_ERROR "SOLVANE_WRITE_GUARD must be a hexadecimal number such as 0x5A3C96E1")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/solvane/BuildSettings.h @ONLY)
add_library(build_settings INTERFACE)
target_include_directories(build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
