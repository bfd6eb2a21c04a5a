# The compiled resources (build/generated/*.res) are listed as sources of the
# DLL, but CMake does not hand files of that kind to the linker: pass them on
# the link line so that wineg++ embeds them in zeloole.dll.so (menus, dialogs,
# strings and icons load from the DLL's HINSTANCE).
target_link_options(zeloole PRIVATE ${ZELO_RES_FILES})
set_property(TARGET zeloole APPEND PROPERTY LINK_DEPENDS ${ZELO_RES_FILES})
