# Damaged installers, and long and odd texts, run end to end under Wine:
# each case builds a package, damages its bytes, puts it into the stub and
# drives the installer to its end. Every test works in its own folder below
# the fixtures' work root.
add_executable(nep_damaged_tests damaged_test.cpp)
target_link_libraries(nep_damaged_tests PRIVATE nep_test_driver nep_installer_core gtest_main
  shell32 advapi32)
target_compile_definitions(nep_damaged_tests PRIVATE NEP_STUB_EXE="$<TARGET_FILE:nep-stub>")
add_dependencies(nep_damaged_tests nep-stub)
# Wine's server and services are started first, on no output: started by
# a test, the services would hold its output open past its end.
# (A server that another run started already refuses --start; a program
# run on no output then makes sure the services are up.)
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" NEP_DAMAGED_WINE)
add_test(NAME damaged.WineStart COMMAND sh -c
  "('${NEP_DAMAGED_WINE}' --start || '${NEP_DAMAGED_WINE}' cmd /c exit) >/dev/null 2>&1 </dev/null; exit 0")
set_tests_properties(damaged.WineStart PROPERTIES FIXTURES_SETUP damaged_wine TIMEOUT 120)
gtest_discover_tests(nep_damaged_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED damaged_wine)
nep_test_labels(nep_damaged_tests package install shell)
