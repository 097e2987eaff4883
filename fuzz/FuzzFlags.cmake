# libFuzzer builds. Included by the top-level CMakeLists.txt before the
# libraries are added, so that with BDAY_FUZZ=ON every library is compiled
# with the coverage hooks libFuzzer steers by and with ASan and UBSan; the
# targets themselves are in fuzz/CMakeLists.txt.
#
#   cmake -S . -B build-fuzz-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
#         -DBDAY_FUZZ=ON -DBDAY_BENCH=OFF
#
# fuzz/run_fuzzers.sh does this and runs every target.
option(BDAY_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

set(BDAY_FUZZ_ENABLED OFF)
if(BDAY_FUZZ)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(BDAY_FUZZ_ENABLED ON)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
  else()
    message(WARNING "BDAY_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++); "
                    "the fuzz targets are not built with ${CMAKE_CXX_COMPILER_ID}")
  endif()
endif()
