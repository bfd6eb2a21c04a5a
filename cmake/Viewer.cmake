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

# The demo container as a user runs it: the DLL registered, a sample opened
# by its ProgID, activated in place, pictured and closed.
if(TARGET zelodemo)
  add_test(NAME demo_container
    COMMAND sh -c "rm -f demo_test.png && wine regsvr32 /s ${CMAKE_BINARY_DIR}/bin/zeloole.dll.so && wine ${CMAKE_BINARY_DIR}/bin/zelodemo.exe.so --screenshot demo_test.png --wait 300 --exit ${CMAKE_SOURCE_DIR}/samples/sample.tif | grep -q 'activate  S_OK' && test -s demo_test.png"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(demo_container PROPERTIES ENVIRONMENT "${ZELO_TEST_ENV}" TIMEOUT 120 RESOURCE_LOCK wineprefix)
endif()
