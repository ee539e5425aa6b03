# Tests of the install run, under Wine. Every test works in its own folder
# below stub-work/ (the fixtures' work root) in this build tree.

# The program that test packages name in "RunS".
add_executable(nep_install_marker install_marker.cpp)

add_library(nep_install_support STATIC install_support.cpp)
target_link_libraries(nep_install_support PUBLIC nep_installer nep_test_fixtures)

# The run in the test's own process, on the real dialog 101.
add_executable(nep_install_dialog_tests install_dialog_test.cpp
  $<TARGET_OBJECTS:nep_installer_resources>)
target_link_libraries(nep_install_dialog_tests PRIVATE nep_install_support gtest_main)
gtest_discover_tests(nep_install_dialog_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 120)

# The real stub, driven from outside.
add_executable(nep_install_e2e_tests install_e2e_test.cpp)
target_link_libraries(nep_install_e2e_tests PRIVATE nep_install_support nep_test_driver
  gtest_main)
target_compile_definitions(nep_install_e2e_tests PRIVATE
  NEP_STUB_EXE="$<TARGET_FILE:nep-stub>"
  NEP_MARKER_EXE="$<TARGET_FILE:nep_install_marker>")
add_dependencies(nep_install_e2e_tests nep-stub nep_install_marker)
gtest_discover_tests(nep_install_e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 180)
