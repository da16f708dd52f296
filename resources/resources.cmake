# Lists the embedded resources: list(APPEND SOLVANE_RESOURCES <type> <id> <file>)
# The separation-device configuration and its schema, written by
# tools/gen_driver_configuration.py.
list(APPEND SOLVANE_RESOURCES Xml 202 ${CMAKE_CURRENT_LIST_DIR}/DriverConfiguration.xml)
list(APPEND SOLVANE_RESOURCES Xml 203 ${CMAKE_CURRENT_LIST_DIR}/DriverConfiguration.xsd)

# Firmware 1: the image in record form, made from SOLVANE_FIRMWARE_FILE in the
# form SOLVANE_FIRMWARE_FORM names (raw firmware, or an image already in record
# form). mkfwimage checks every rule of the record form and fails the build,
# saying which, when one does not hold.
set(SOLVANE_FIRMWARE_IMAGE ${CMAKE_CURRENT_BINARY_DIR}/firmware/solvane-fw.img)
add_custom_command(
  OUTPUT ${SOLVANE_FIRMWARE_IMAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/firmware
  COMMAND ${SOLVANE_MKFWIMAGE_COMMAND} --${SOLVANE_FIRMWARE_FORM} ${SOLVANE_FIRMWARE_FILE} ${SOLVANE_FIRMWARE_IMAGE}
  DEPENDS ${SOLVANE_MKFWIMAGE_DEPENDS} ${SOLVANE_FIRMWARE_FILE}
  COMMENT "Forming and checking the firmware image from ${SOLVANE_FIRMWARE_FILE}"
  VERBATIM)
target_sources(resources PRIVATE ${SOLVANE_FIRMWARE_IMAGE})
list(APPEND SOLVANE_RESOURCES Firmware 1 ${SOLVANE_FIRMWARE_IMAGE})

# The wizard's pictures, drawn by tools/artwork (24-bit BMP) and its icon.
set(_bitmaps ${CMAKE_CURRENT_LIST_DIR}/bitmaps)
list(APPEND SOLVANE_RESOURCES
  Bitmap 135 ${_bitmaps}/display-135.bmp
  Bitmap 136 ${_bitmaps}/warning-136.bmp
  Bitmap 137 ${_bitmaps}/next-137.bmp
  Bitmap 138 ${_bitmaps}/back-138.bmp
  Bitmap 139 ${_bitmaps}/cancel-139.bmp
  Bitmap 140 ${_bitmaps}/next-disabled-140.bmp
  Bitmap 141 ${_bitmaps}/back-disabled-141.bmp
  Bitmap 142 ${_bitmaps}/cancel-disabled-142.bmp
  Bitmap 143 ${_bitmaps}/back-glow-143.bmp
  Bitmap 144 ${_bitmaps}/cancel-glow-144.bmp
  Bitmap 145 ${_bitmaps}/next-glow-145.bmp
  Bitmap 149 ${_bitmaps}/background-149.bmp
  Icon 133 ${_bitmaps}/app-133.ico
)
