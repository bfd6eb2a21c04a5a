# Benchmarks: programs in bench/ that print ratios measured in one run.  They
# are built with everything else but are not tests; run them with
#   make bench_viewer        (or wine bench/viewer_bench.exe.so)
add_executable(viewer_bench ${CMAKE_SOURCE_DIR}/bench/ViewerBench.cpp ${CMAKE_SOURCE_DIR}/host/DemoContainer.cpp
               ${CMAKE_SOURCE_DIR}/host/ContainerSites.cpp)
set_target_properties(viewer_bench PROPERTIES SUFFIX ".exe" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(viewer_bench PRIVATE zelocore ${ZELO_WINE_LIBS})
# The viewer and document object inside the program need the library's menus and strings.
add_dependencies(viewer_bench zelo_resources)
target_link_options(viewer_bench PRIVATE ${ZELO_RES_FILES})
set_property(TARGET viewer_bench APPEND PROPERTY LINK_DEPENDS ${ZELO_RES_FILES})
add_custom_target(bench_viewer
  COMMAND ${CMAKE_COMMAND} -E env ${ZELO_TEST_ENV} wine ${CMAKE_BINARY_DIR}/bench/viewer_bench.exe.so
  DEPENDS viewer_bench
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  USES_TERMINAL)
