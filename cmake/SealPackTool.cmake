# The package tool needs the shared resource library for its messages, and
# the seal tests run the tool.
if(TARGET zelo-sealpack)
  add_dependencies(zelo-sealpack zelocmnres)
  if(TARGET seals_tests)
    add_dependencies(seals_tests zelo-sealpack)
  endif()
endif()
