# Lists the embedded resources: list(APPEND SOLVANE_RESOURCES <type> <id> <file>)
# The separation-device configuration and its schema, written by
# tools/gen_driver_configuration.py.
list(APPEND SOLVANE_RESOURCES Xml 202 ${CMAKE_CURRENT_LIST_DIR}/DriverConfiguration.xml)
list(APPEND SOLVANE_RESOURCES Xml 203 ${CMAKE_CURRENT_LIST_DIR}/DriverConfiguration.xsd)
