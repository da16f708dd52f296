if(SOLVANE_SANITIZE STREQUAL "address")
  # The vptr check needs type information it cannot always load (a test runs
  # out of file descriptors on purpose), and Qt's types are not ours.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(SOLVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SOLVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SOLVANE_SANITIZE must be '', 'address' or 'thread', not '${SOLVANE_SANITIZE}'")
endif()

# Fuzz builds instrument every library for coverage; only the fuzzer
# executables link libFuzzer's main.
if(SOLVANE_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
