# The TIF load benchmark (not a test): wine <build>/bench/tif_load_bench.exe.so
add_executable(tif_load_bench ${CMAKE_SOURCE_DIR}/bench/TifLoadBench.cpp)
set_target_properties(tif_load_bench PROPERTIES SUFFIX ".exe" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(tif_load_bench PRIVATE zelocore ${ZELO_WINE_LIBS})
