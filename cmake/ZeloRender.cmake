# zelo-render: draws pages of a TIF, ZELF or PDF document to PNG files, and
# build/bin/zelo-render, the plain command that runs it in the build's prefix.
zelo_program(zelo-render ${CMAKE_SOURCE_DIR}/tools/ZeloRender.cpp)
add_dependencies(zelo-render zelocmnres)
set(ZELO_TOOL zelo-render)
configure_file(${CMAKE_SOURCE_DIR}/cmake/ToolWrapper.sh.in ${CMAKE_BINARY_DIR}/bin/zelo-render @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
unset(ZELO_TOOL)
if(TARGET tools_tests)
  add_dependencies(tools_tests zelo-render)
endif()

# bench/zelo_render_bench: zelo-render against mutool draw, whole process
# (bench/PdfToPngBench.sh).  Not part of ctest; run by hand:
#   wine build/bin/zelo_render_bench.exe.so   (or bash bench/PdfToPngBench.sh)
zelo_program(zelo_render_bench ${CMAKE_SOURCE_DIR}/bench/PdfToPngBench.cpp)
target_compile_definitions(zelo_render_bench PRIVATE ZELO_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}"
                                                     ZELO_BUILD_DIR_DEFAULT="${CMAKE_BINARY_DIR}")
add_dependencies(zelo_render_bench zelo-render)
