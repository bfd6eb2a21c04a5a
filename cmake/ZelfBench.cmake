# The ZELF fax export benchmark (not a test): wine <build>/bench/zelf_fax_bench.exe.so [data folder]
add_executable(zelf_fax_bench ${CMAKE_SOURCE_DIR}/bench/ZelfFaxBench.cpp)
set_target_properties(zelf_fax_bench PROPERTIES SUFFIX ".exe" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(zelf_fax_bench PRIVATE zelocore ${ZELO_WINE_LIBS})
