# The engine tests run zelo-zelf from the host shell: build it first.
if(TARGET zelo-zelf AND TARGET engines_tests)
  add_dependencies(engines_tests zelo-zelf)
endif()
