# The automation and registration tests register the built DLL, sign with
# throw-away certificates and check sealed files with zelo-seal.
foreach(area docobject server)
  if(TARGET ${area}_tests)
    add_dependencies(${area}_tests zelotestcert zelocmnres)
    if(TARGET zelo-seal)
      add_dependencies(${area}_tests zelo-seal)
    endif()
  endif()
endforeach()
