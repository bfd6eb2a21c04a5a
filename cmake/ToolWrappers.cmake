# build/bin/zelo-seal, zelo-sealpack and zelo-zelf: plain commands that run
# the tools in the build's private Wine prefix.
foreach(ZELO_TOOL zelo-seal zelo-sealpack zelo-zelf)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/ToolWrapper.sh.in ${CMAKE_BINARY_DIR}/bin/${ZELO_TOOL} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
if(TARGET tools_tests)
  add_dependencies(tools_tests zelo-seal zelo-sealpack zelo-zelf zelocmnres)
endif()
