# bench/seal_render_bench: RenderPage of a text page and a scanned page with
# 20 seals against the same page without them, cold and warm.  Not part of
# ctest; run by hand:
#   wine build/bin/seal_render_bench.exe.so [work folder]
zelo_program(seal_render_bench ${CMAKE_SOURCE_DIR}/bench/SealRenderBench.cpp)
target_compile_definitions(seal_render_bench PRIVATE ZELO_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}"
                                                     ZELO_BUILD_DIR_DEFAULT="${CMAKE_BINARY_DIR}")
add_dependencies(seal_render_bench zelocmnres zelotestcert)
