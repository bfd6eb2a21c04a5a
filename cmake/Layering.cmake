# The include edges between the product folders point down the layering
# written in scripts/check-layering.py; a test fails on any that points up,
# and a second runs the check over small trees with forged edges.
find_program(ZELO_PYTHON3 python3)
if(ZELO_PYTHON3)
  add_test(NAME layering COMMAND ${ZELO_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/check-layering.py ${CMAKE_SOURCE_DIR})
  add_test(NAME layering_check COMMAND ${ZELO_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/check-layering-test.py)
endif()
