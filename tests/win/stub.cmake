# Tests of the installer stub, run under Wine (label "stub": ctest -L stub).
# Every test works in its own folder below stub-work/ in this build tree.
set(NEP_STUB_WORK_DIR ${CMAKE_CURRENT_BINARY_DIR}/stub-work)

# Fixtures (per-test folders, packages in memory, pictures) and the
# end-to-end driver; later tests and benchmarks reuse both.
add_library(nep_test_fixtures STATIC harness/test_package.cpp)
target_include_directories(nep_test_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/harness)
target_link_libraries(nep_test_fixtures PUBLIC nep_package_tools gtest)
target_compile_definitions(nep_test_fixtures PRIVATE NEP_STUB_WORK_DIR="${NEP_STUB_WORK_DIR}")
add_library(nep_test_driver STATIC harness/driver.cpp)
target_link_libraries(nep_test_driver PUBLIC nep_test_fixtures)

# Portable logic of the installer.
add_executable(nep_stub_logic_tests stub_logic_test.cpp)
target_link_libraries(nep_stub_logic_tests PRIVATE nep_installer_core nep_test_fixtures gtest_main)
gtest_discover_tests(nep_stub_logic_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 180 LABELS stub)
nep_test_labels(nep_stub_logic_tests stub shell ui package)

# Dialog 101 and the start-up functions in the test's own process, from the
# real template (the same resource objects as the stub) and procedure.
add_executable(nep_stub_dialog_tests setup_dialog_test.cpp
  $<TARGET_OBJECTS:nep_installer_resources>)
target_link_libraries(nep_stub_dialog_tests PRIVATE nep_installer nep_test_fixtures gtest_main)
target_compile_definitions(nep_stub_dialog_tests PRIVATE NEP_STUB_WORK_DIR="${NEP_STUB_WORK_DIR}")
gtest_discover_tests(nep_stub_dialog_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 180 LABELS stub)
nep_test_labels(nep_stub_dialog_tests stub shell ui)

# A library whose only work is to leave a marker file beside itself when it
# is mapped, planted under system library names; and a program that loads
# version.dll by name, with or without the installer's search restriction.
add_library(nep_dll_marker SHARED harness/dll_marker.cpp)
set_target_properties(nep_dll_marker PROPERTIES PREFIX "" OUTPUT_NAME dll_marker)
add_executable(nep_dll_probe harness/dll_probe.cpp)
target_link_libraries(nep_dll_probe PRIVATE nep_installer)

# The stub as a user starts it, driven from outside.
add_executable(nep_stub_e2e_tests stub_e2e_test.cpp)
target_link_libraries(nep_stub_e2e_tests PRIVATE nep_test_driver gtest_main)
target_compile_definitions(nep_stub_e2e_tests PRIVATE NEP_STUB_EXE="$<TARGET_FILE:nep-stub>")
add_dependencies(nep_stub_e2e_tests nep-stub)
gtest_discover_tests(nep_stub_e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 180 LABELS stub)
nep_test_labels(nep_stub_e2e_tests stub shell ui install)

# Planted libraries: Wine must be asked to prefer native copies of these
# names, through the Unix environment of the whole test process.
add_executable(nep_stub_dll_tests stub_dll_test.cpp)
target_link_libraries(nep_stub_dll_tests PRIVATE nep_test_driver gtest_main)
target_compile_definitions(nep_stub_dll_tests PRIVATE
  NEP_STUB_EXE="$<TARGET_FILE:nep-stub>"
  NEP_DLL_MARKER="$<TARGET_FILE:nep_dll_marker>"
  NEP_DLL_PROBE="$<TARGET_FILE:nep_dll_probe>")
add_dependencies(nep_stub_dll_tests nep-stub nep_dll_marker nep_dll_probe)
gtest_discover_tests(nep_stub_dll_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 180 LABELS stub
  ENVIRONMENT "WINEDLLOVERRIDES=version,comctl32,shell32,ole32,uxtheme,shlwapi,oleaut32,setupapi,userenv,propsys,dwmapi=n,b")
nep_test_labels(nep_stub_dll_tests stub shell)

# The compiled resources: dialog 101 against its control table, icon group
# 200, the manifest.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME stub.ResourcesMatchTheirTables
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/check_resources.py
          ${CMAKE_BINARY_DIR}/src/ui/nep_installer.res)
set_tests_properties(stub.ResourcesMatchTheirTables PROPERTIES TIMEOUT 60 LABELS "stub;ui")
