# Tools the tests run at test time (testing/).
#
# zelotestcert: puts throw-away certificates with their keys into the "MY"
# store of the private Wine prefix (driven by testing/make_test_cert.sh).
add_executable(zelotestcert ${CMAKE_SOURCE_DIR}/testing/TestCertificates.cpp)
set_target_properties(zelotestcert PROPERTIES SUFFIX ".exe" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testing)
target_link_options(zelotestcert PRIVATE -municode)
target_link_libraries(zelotestcert PRIVATE crypt32 advapi32 ole32 user32)

foreach(area seals platform)
  if(TARGET ${area}_tests)
    add_dependencies(${area}_tests zelotestcert zelocmnres)
  endif()
endforeach()
