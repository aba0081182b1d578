# Every target links this, so the whole build shares one warning policy.
add_library(quillmere_warnings INTERFACE)
add_library(quillmere::warnings ALIAS quillmere_warnings)
target_compile_options(quillmere_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wconversion -Wnon-virtual-dtor -Wpedantic>)
option(QUILLMERE_WERROR "Treat warnings as errors" ON)
if(QUILLMERE_WERROR)
  target_compile_options(quillmere_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()
