# nep_test_labels(TARGET LABEL...): the ctest labels of every test that
# gtest_discover_tests finds in TARGET (labels name the areas below src/
# whose code the tests exercise; scripts/mutants.py runs the tests of a
# file's area by them). gtest_discover_tests cannot pass a list of labels
# through its PROPERTIES, so they are set by a file that ctest reads after
# the discovered tests, from the list of their names.
function(nep_test_labels target)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${file}"
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARGN}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
