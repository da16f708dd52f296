# Lists the embedded resources: list(APPEND SOLVANE_RESOURCES <type> <id> <file>)
