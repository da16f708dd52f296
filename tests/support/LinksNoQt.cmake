# Fails when any of PROGRAMS (a list separated by '|') loads a Qt library:
# everything below the window is plain C++.
string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
  execute_process(COMMAND ldd "${program}" OUTPUT_VARIABLE libraries RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ldd could not read ${program}")
  endif()
  if(libraries MATCHES "libQt")
    string(REGEX MATCHALL "libQt[^ ]*" qt "${libraries}")
    message(FATAL_ERROR "${program} loads ${qt}")
  endif()
  message(STATUS "${program}: no Qt")
endforeach()
