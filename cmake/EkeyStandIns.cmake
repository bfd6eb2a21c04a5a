# Test-only stand-ins for the USB keys (testing/pkcs11/), never installed:
# the Windows-ABI PKCS#11 module of kinds 1, 2 and 4 over SoftHSM2 (one source
# built under each kind's file name) and the tool that provisions a private
# SoftHSM2 token as a key is personalised.  They go to testing/ekey of the
# build tree, which only the tests that use keys add to their DLL path.
set(ZELO_EKEY_DIR ${CMAKE_BINARY_DIR}/testing/ekey)
set(ZELO_EKEY_SPEC ${CMAKE_SOURCE_DIR}/testing/pkcs11/StandInModule.spec)
find_path(ZELO_P11KIT_INCLUDE p11-kit/pkcs11.h PATH_SUFFIXES p11-kit-1)

# Wine looks a builtin library up by its name in lower case, as Windows
# finds a file whatever the case of the name it was asked for.
foreach(module zeloHtPkcs11 zeloMhPkcs11 zeloFtPkcs11)
  string(TOLOWER ${module} file)
  add_library(${module} SHARED ${CMAKE_SOURCE_DIR}/testing/pkcs11/StandInModule.cpp)
  set_target_properties(${module} PROPERTIES PREFIX "" OUTPUT_NAME "${file}.dll" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${ZELO_EKEY_DIR})
  target_include_directories(${module} PRIVATE ${ZELO_P11KIT_INCLUDE})
  target_link_options(${module} PRIVATE ${ZELO_EKEY_SPEC})
  target_link_libraries(${module} PRIVATE dl)
  set_property(TARGET ${module} APPEND PROPERTY LINK_DEPENDS ${ZELO_EKEY_SPEC})
  add_custom_command(TARGET ${module} POST_BUILD
    COMMAND ${WINEBUILD} --dll --fake-module -E ${ZELO_EKEY_SPEC} -F ${file}.dll
            -o ${ZELO_EKEY_DIR}/${file}.dll)
endforeach()

# zelo-ekeyprov: initialises a SoftHSM2 token and writes the key's records.
add_executable(zelo-ekeyprov ${CMAKE_SOURCE_DIR}/testing/pkcs11/EkeyProvision.cpp)
set_target_properties(zelo-ekeyprov PROPERTIES SUFFIX ".exe" RUNTIME_OUTPUT_DIRECTORY ${ZELO_EKEY_DIR})
target_include_directories(zelo-ekeyprov PRIVATE ${ZELO_P11KIT_INCLUDE})
target_link_options(zelo-ekeyprov PRIVATE -municode)
target_link_libraries(zelo-ekeyprov PRIVATE zelocore ${ZELO_WINE_LIBS} dl)

# The areas whose tests use keys: the seal layer, the seal dialogs and the
# scripted seals.  They share one token folder, so CTest never runs two of
# them at once.
file(MAKE_DIRECTORY ${ZELO_EKEY_DIR}/tokens)
file(WRITE ${ZELO_EKEY_DIR}/softhsm2.conf
  "directories.tokendir = ${ZELO_EKEY_DIR}/tokens\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n")
set(ZELO_EKEY_AREAS seals dialogs docobject)
foreach(area ${ZELO_EKEY_AREAS})
  if(NOT TARGET ${area}_tests)
    continue()
  endif()
  add_dependencies(${area}_tests zeloHtPkcs11 zeloMhPkcs11 zeloFtPkcs11 zelo-ekeyprov zelocmnres)
  foreach(tool zelo-sealpack zelo-seal zelotestcert)
    if(TARGET ${tool})
      add_dependencies(${area}_tests ${tool})
    endif()
  endforeach()
  # A private SoftHSM2 configuration whose token folder the tests empty and
  # provision, and the stand-in's control file.
  set_property(TEST ${area} APPEND PROPERTY ENVIRONMENT
    "WINEDLLPATH=${CMAKE_BINARY_DIR}/bin:${ZELO_EKEY_DIR}"
    "WINEPATH=Z:${CMAKE_BINARY_DIR}/bin\;Z:${ZELO_EKEY_DIR}"
    "SOFTHSM2_CONF=${ZELO_EKEY_DIR}/softhsm2.conf"
    "ZELO_EKEY_DIR=${ZELO_EKEY_DIR}"
    "ZELO_EKEY_CONTROL=${ZELO_EKEY_DIR}/control"
    "ZELO_EKEY_LOG=${ZELO_EKEY_DIR}/login.log")
  set_property(TEST ${area} APPEND PROPERTY RESOURCE_LOCK ekey-tokens)
endforeach()

# The vendors' libraries of kinds 1 and 2 over the same tokens: one source,
# three files, each with its own exports.
set(ZELO_SPEC_HTCSPApi HtVendorApi)
set(ZELO_SPEC_HTCSPAct HtVendorAct)
set(ZELO_SPEC_xcsp_eclib XcVendor)
foreach(library HTCSPApi HTCSPAct xcsp_eclib)
  string(TOLOWER ${library} file)
  set(spec ${CMAKE_SOURCE_DIR}/testing/pkcs11/${ZELO_SPEC_${library}}.spec)
  add_library(${library} SHARED ${CMAKE_SOURCE_DIR}/testing/pkcs11/HtVendorStandIn.cpp)
  set_target_properties(${library} PROPERTIES PREFIX "" OUTPUT_NAME "${file}.dll" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${ZELO_EKEY_DIR})
  target_include_directories(${library} PRIVATE ${ZELO_P11KIT_INCLUDE})
  target_link_options(${library} PRIVATE ${spec})
  target_link_libraries(${library} PRIVATE dl)
  set_property(TARGET ${library} APPEND PROPERTY LINK_DEPENDS ${spec})
  add_custom_command(TARGET ${library} POST_BUILD
    COMMAND ${WINEBUILD} --dll --fake-module -E ${spec} -F ${file}.dll -o ${ZELO_EKEY_DIR}/${file}.dll)
  foreach(area ${ZELO_EKEY_AREAS})
    if(TARGET ${area}_tests)
      add_dependencies(${area}_tests ${library})
    endif()
  endforeach()
endforeach()
