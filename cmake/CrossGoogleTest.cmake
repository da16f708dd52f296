# GoogleTest for a cross build, compiled from the sources Debian ships in
# /usr/src/googletest (the build machine's libgtest is for the build machine).
set(SOLVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross builds")
if(NOT EXISTS ${SOLVANE_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${SOLVANE_GOOGLETEST_SOURCE} holds no GoogleTest sources: install googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${SOLVANE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Third-party code: our warnings-as-errors are not its to meet.
foreach(_t gtest gmock)
  set_property(TARGET ${_t} PROPERTY COMPILE_OPTIONS "")
endforeach()
