# cmake -DQUILLMERE_SANITIZE=ON builds the program, its tests, the test support and the
# benchmarks with AddressSanitizer and UndefinedBehaviorSanitizer, to run the whole suite under
# them. Frame pointers stay, so every report has a whole stack; undefined behaviour stops the
# process like a memory error does, so a test that meets it fails instead of printing a line
# nobody reads.
option(QUILLMERE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUILLMERE_SANITIZE)
  set(QUILLMERE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${QUILLMERE_SANITIZE_FLAGS})
  add_link_options(${QUILLMERE_SANITIZE_FLAGS})
endif()
