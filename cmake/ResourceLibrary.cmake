# The shared resource library zelocmnres.dll: a resource-only Winelib DLL
# (zelocmnres.dll.so plus its fake PE stub zelocmnres.dll, both carrying the
# resources) installed beside zeloole.dll in ${CMAKE_BINARY_DIR}/bin.  The
# product loads it as a data file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZELO_CMNRES_SOURCE ${CMAKE_SOURCE_DIR}/resources/zelocmnres)
set(ZELO_CMNRES_GENERATED ${CMAKE_BINARY_DIR}/generated/zelocmnres)
set(ZELO_CMNRES_STRINGS ${ZELO_CMNRES_GENERATED}/muistrs.bin)
set(ZELO_CMNRES_RES ${ZELO_CMNRES_GENERATED}/zelocmnres.res)
set(ZELO_CMNRES_SPEC ${ZELO_CMNRES_SOURCE}/zelocmnres.spec)

add_custom_command(OUTPUT ${ZELO_CMNRES_STRINGS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELO_CMNRES_GENERATED}
  COMMAND ${Python3_EXECUTABLE} ${ZELO_CMNRES_SOURCE}/make_muistrs.py
          ${ZELO_CMNRES_SOURCE}/strings.txt ${ZELO_CMNRES_STRINGS}
  DEPENDS ${ZELO_CMNRES_SOURCE}/make_muistrs.py ${ZELO_CMNRES_SOURCE}/strings.txt)

file(GLOB ZELO_CMNRES_PICTURES CONFIGURE_DEPENDS
  ${ZELO_CMNRES_SOURCE}/*.bmp ${ZELO_CMNRES_SOURCE}/*.ico ${ZELO_CMNRES_SOURCE}/*.avi)
add_custom_command(OUTPUT ${ZELO_CMNRES_RES}
  COMMAND ${WRC} -I${ZELO_CMNRES_SOURCE} -I${ZELO_CMNRES_GENERATED}
          -o ${ZELO_CMNRES_RES} ${ZELO_CMNRES_SOURCE}/zelocmnres.rc
  DEPENDS ${ZELO_CMNRES_SOURCE}/zelocmnres.rc ${ZELO_CMNRES_SOURCE}/CommonResourceIds.h
          ${ZELO_CMNRES_STRINGS} ${ZELO_CMNRES_PICTURES}
  WORKING_DIRECTORY ${ZELO_CMNRES_GENERATED})
add_custom_target(zelocmnres_resources DEPENDS ${ZELO_CMNRES_RES})

# A resource-only DLL still needs one object for the linker.
file(WRITE ${ZELO_CMNRES_GENERATED}/empty.c "/* zelocmnres.dll holds resources only. */\n")
add_library(zelocmnres SHARED ${ZELO_CMNRES_GENERATED}/empty.c)
add_dependencies(zelocmnres zelocmnres_resources)
set_target_properties(zelocmnres PROPERTIES PREFIX "" OUTPUT_NAME "zelocmnres.dll" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_link_options(zelocmnres PRIVATE ${ZELO_CMNRES_SPEC} ${ZELO_CMNRES_RES})
set_property(TARGET zelocmnres APPEND PROPERTY LINK_DEPENDS ${ZELO_CMNRES_SPEC} ${ZELO_CMNRES_RES})
add_custom_command(TARGET zelocmnres POST_BUILD
  COMMAND ${WINEBUILD} --dll --fake-module -E ${ZELO_CMNRES_SPEC} -F zelocmnres.dll
          -o ${CMAKE_BINARY_DIR}/bin/zelocmnres.dll ${ZELO_CMNRES_RES})

# Installed beside zeloole.dll: whoever builds the product builds the library.
add_dependencies(zeloole zelocmnres)
