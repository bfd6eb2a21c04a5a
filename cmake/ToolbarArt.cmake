# The toolbar strip's pictures, drawn by resources/make_art.py into the
# generated folder, where resources/toolbars.rc finds them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZELO_TOOLBAR_ART_STAMP ${CMAKE_BINARY_DIR}/generated/toolbar_art.h)
add_custom_command(OUTPUT ${ZELO_TOOLBAR_ART_STAMP}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/resources/make_art.py --toolbars ${CMAKE_BINARY_DIR}/generated
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_art.py)
add_custom_target(zelo_toolbar_art DEPENDS ${ZELO_TOOLBAR_ART_STAMP})
add_dependencies(zelo_resources zelo_toolbar_art)
