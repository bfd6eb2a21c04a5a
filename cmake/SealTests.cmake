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
