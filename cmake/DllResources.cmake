# The compiled resources (menus, dialogs, icons, strings) must be linked into
# zeloole.dll.so itself: Wine takes a builtin DLL's resources from the .so,
# not from the fake PE stub, so without this FindResource finds nothing.
target_link_options(zeloole PRIVATE ${ZELO_RES_FILES})
set_property(TARGET zeloole APPEND PROPERTY LINK_DEPENDS ${ZELO_RES_FILES})
