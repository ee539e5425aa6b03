# Tests of nep-uninstall, under Wine. Every test works in its own folder
# below stub-work/ (the fixtures' work root), with its own temporary
# folder, application name and registry key, so they run in parallel.
add_library(nep_uninstall_support STATIC uninstall_support.cpp)
target_link_libraries(nep_uninstall_support PUBLIC nep_test_driver shell32 advapi32)
target_compile_definitions(nep_uninstall_support PRIVATE
  NEP_UNINSTALL_EXE="$<TARGET_FILE:nep-uninstall>")
add_dependencies(nep_uninstall_support nep-uninstall)

# Logs written by the test: removal, refusal, files in use.
add_executable(nep_uninstall_tests uninstall_test.cpp)
target_link_libraries(nep_uninstall_tests PRIVATE nep_uninstall_support gtest_main)
gtest_discover_tests(nep_uninstall_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 120)
