# The fuzz configuration: every library the targets link is built with coverage feedback for
# libFuzzer and with AddressSanitizer and UndefinedBehaviorSanitizer, so a memory error or
# undefined behaviour anywhere below a parser stops the run with a report.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ORVANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
# clang 14 cannot emit the function-type check's prologue for coroutines ("Cannot represent a
# difference across sections"), so that one check is left out.
add_compile_options(-g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
