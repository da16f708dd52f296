# Lists the embedded resources: list(APPEND SOLVANE_RESOURCES <type> <id> <file>)
# The separation-device configuration and its schema, written by
# tools/gen_driver_configuration.py.
list(APPEND SOLVANE_RESOURCES Xml 202 ${CMAKE_CURRENT_LIST_DIR}/DriverConfiguration.xml)
list(APPEND SOLVANE_RESOURCES Xml 203 ${CMAKE_CURRENT_LIST_DIR}/DriverConfiguration.xsd)

# Firmware 1: the image in record form, made from SOLVANE_FIRMWARE_FILE (raw
# firmware or an image already in record form). mkfwimage checks every rule
# of the record form and fails the build, saying which, when one does not hold.
set(SOLVANE_FIRMWARE_IMAGE ${CMAKE_CURRENT_BINARY_DIR}/firmware/solvane-fw.img)
add_custom_command(
  OUTPUT ${SOLVANE_FIRMWARE_IMAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/firmware
  COMMAND mkfwimage ${SOLVANE_FIRMWARE_FILE} ${SOLVANE_FIRMWARE_IMAGE}
  DEPENDS mkfwimage ${SOLVANE_FIRMWARE_FILE}
  COMMENT "Forming and checking the firmware image from ${SOLVANE_FIRMWARE_FILE}"
  VERBATIM)
target_sources(resources PRIVATE ${SOLVANE_FIRMWARE_IMAGE})
list(APPEND SOLVANE_RESOURCES Firmware 1 ${SOLVANE_FIRMWARE_IMAGE})
