# The demo container's tests run zelodemo itself, register the built DLL,
# sign with throw-away certificates and check sealed files with zelo-seal.
if(TARGET host_tests)
  add_dependencies(host_tests zelodemo zelotestcert zelocmnres zelo-seal)
endif()
