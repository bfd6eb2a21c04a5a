# The PDF seal tests sign with throw-away certificates (zelotestcert), read
# the shared resource library's messages and run the seal tools.
if(TARGET engines_tests)
  add_dependencies(engines_tests zelotestcert zelocmnres)
  foreach(tool zelo-seal zelo-sealpack)
    if(TARGET ${tool})
      add_dependencies(engines_tests ${tool})
    endif()
  endforeach()
endif()
# The viewer's seal tests place seals with the mouse and check the files
# with zelo-seal.
if(TARGET viewer_tests)
  add_dependencies(viewer_tests zelotestcert zelocmnres)
  if(TARGET zelo-seal)
    add_dependencies(viewer_tests zelo-seal)
  endif()
endif()
