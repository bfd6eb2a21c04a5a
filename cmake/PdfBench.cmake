# bench/pdf_render_bench: RenderPage against mutool draw on a real document,
# and the open time of a 1000-page PDF.  Run it by hand:
#   wine build/bin/pdf_render_bench.exe.so [file.pdf]
zelo_program(pdf_render_bench ${CMAKE_SOURCE_DIR}/bench/PdfRenderBench.cpp)
