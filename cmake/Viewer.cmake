# The viewer's test programs host the core's viewer and document object in
# process, next to the DLL: they need the library's resources (menus,
# strings) inside the executable as well.
foreach(target viewer_tests docobject_tests)
  if(TARGET ${target})
    add_dependencies(${target} zelo_resources)
    target_link_options(${target} PRIVATE ${ZELO_RES_FILES})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZELO_RES_FILES})
  endif()
endforeach()
