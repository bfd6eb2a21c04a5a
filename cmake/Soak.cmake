# bench/viewer_soak: documents of every kind opened, scrolled, zoomed,
# rotated, reloaded while drawing and closed, 1000 times by default, in a
# container under a real window; crashes, hangs and leaks as PASS or FAIL.
# Not part of ctest; bench/soak.sh makes the documents and runs it:
#   bash bench/soak.sh [--iterations N] [...]
add_executable(viewer_soak ${CMAKE_SOURCE_DIR}/bench/ViewerSoak.cpp ${CMAKE_SOURCE_DIR}/host/DemoSupport.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/TestContainer.cpp ${CMAKE_SOURCE_DIR}/host/ContainerSites.cpp)
set_target_properties(viewer_soak PROPERTIES SUFFIX ".exe" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_include_directories(viewer_soak PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(viewer_soak PRIVATE zelocore ${ZELO_WINE_LIBS} psapi ntdll)
# The viewer and the document object inside the program take their menus
# and strings from the program's own resources.
add_dependencies(viewer_soak zelo_resources zelocmnres)
target_link_options(viewer_soak PRIVATE ${ZELO_RES_FILES})
set_property(TARGET viewer_soak APPEND PROPERTY LINK_DEPENDS ${ZELO_RES_FILES})
