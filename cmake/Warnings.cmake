# Our own code builds warning-free; third-party headers come in as system
# includes, so their warnings do not count.
add_compile_options(-Wall -Wextra -Werror)
# GCC 12 at -O3 reports overlapping copies inside std::string's own code when
# a literal is prepended to a string (GCC bug 105329): a false alarm that
# would stop release builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
