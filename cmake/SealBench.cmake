# bench/seal_bench: adding a seal to 10 MB and 100 MB PDFs and verifying 20
# seals, each against sha1sum + cp, measured in the same run.  Not part of
# ctest; run by hand:
#   wine build/bin/seal_bench.exe.so [work folder]
zelo_program(seal_bench ${CMAKE_SOURCE_DIR}/bench/SealBench.cpp)
target_compile_definitions(seal_bench PRIVATE ZELO_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}"
                                              ZELO_BUILD_DIR_DEFAULT="${CMAKE_BINARY_DIR}")
add_dependencies(seal_bench zelocmnres zelotestcert)
