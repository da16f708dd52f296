# cmake -DPROGRAM=<path> -DARGS=<options separated by spaces> -DEXPECT=<regex> -P ExpectOutput.cmake
# Fails unless the program exits 0 and what it prints matches EXPECT.
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGS} ended with ${result}:\n${out}${err}")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} printed\n${out}\nexpected to match\n${EXPECT}")
endif()
