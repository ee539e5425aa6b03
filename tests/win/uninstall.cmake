# Tests of nep-uninstall, under Wine. Every test works in its own folder
# below stub-work/ (the fixtures' work root), with its own temporary
# folder, application name and registry key, so they run in parallel.
add_library(nep_uninstall_support STATIC uninstall_support.cpp)
target_link_libraries(nep_uninstall_support PUBLIC nep_test_driver shell32 advapi32)
target_compile_definitions(nep_uninstall_support PRIVATE
  NEP_UNINSTALL_EXE="$<TARGET_FILE:nep-uninstall>")
add_dependencies(nep_uninstall_support nep-uninstall)

# A folder with a link below an install directory, made fresh before the
# tests with a Unix symbolic link (Wine shows it as a reparse point). Kept
# out of the fixtures' work root, whose clean-up would follow the link.
set(NEP_UNINSTALL_LINK_DIR ${CMAKE_CURRENT_BINARY_DIR}/uninstall-link)
add_test(NAME uninstall.LinkFixture COMMAND sh -c
  "rm -rf '${NEP_UNINSTALL_LINK_DIR}' && mkdir -p '${NEP_UNINSTALL_LINK_DIR}/app' '${NEP_UNINSTALL_LINK_DIR}/target/sub' && echo kept > '${NEP_UNINSTALL_LINK_DIR}/target/kept.txt' && echo kept > '${NEP_UNINSTALL_LINK_DIR}/target/sub/deeper.txt' && ln -s ../target '${NEP_UNINSTALL_LINK_DIR}/app/outside'")
set_tests_properties(uninstall.LinkFixture PROPERTIES FIXTURES_SETUP uninstall_link TIMEOUT 30)

# The progress window in the test's own process.
add_executable(nep_uninstall_progress_tests uninstall_progress_test.cpp
  ${CMAKE_SOURCE_DIR}/src/uninstall/progress_win.cpp)
target_include_directories(nep_uninstall_progress_tests PRIVATE ${CMAKE_SOURCE_DIR}/src/uninstall)
target_link_libraries(nep_uninstall_progress_tests PRIVATE nep_uninstall_core nep_installer
  gtest_main)
gtest_discover_tests(nep_uninstall_progress_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 60)

# Logs written by the test: removal, refusal, files in use, a link.
add_executable(nep_uninstall_tests uninstall_test.cpp)
target_link_libraries(nep_uninstall_tests PRIVATE nep_uninstall_support gtest_main)
target_compile_definitions(nep_uninstall_tests PRIVATE
  NEP_UNINSTALL_LINK_DIR="${NEP_UNINSTALL_LINK_DIR}")
gtest_discover_tests(nep_uninstall_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED uninstall_link)

# The example packed by the native tree's nep-pack (as examples/hello does,
# after it, so that one build of the native tree runs at a time) under a
# name of its own.
get_filename_component(NEP_UNINSTALL_BUILD_ROOT ${CMAKE_BINARY_DIR} DIRECTORY)
set(NEP_UNINSTALL_NATIVE_TREE "${NEP_UNINSTALL_BUILD_ROOT}/native")
set(NEP_PACKED_EXAMPLE_STAGE ${CMAKE_CURRENT_BINARY_DIR}/uninstall-example)
set(NEP_PACKED_EXAMPLE_SETUP ${CMAKE_CURRENT_BINARY_DIR}/uninstall-example-setup.exe)
if(EXISTS "${NEP_UNINSTALL_NATIVE_TREE}/CMakeCache.txt")
  set(example ${CMAKE_SOURCE_DIR}/examples/hello)
  add_custom_target(uninstall_example_setup ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${NEP_PACKED_EXAMPLE_STAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NEP_PACKED_EXAMPLE_STAGE}/build
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${example}/docs ${NEP_PACKED_EXAMPLE_STAGE}/docs
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${example}/pictures
            ${NEP_PACKED_EXAMPLE_STAGE}/pictures
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${example}/nep.toml
            -DTARGET=${NEP_PACKED_EXAMPLE_STAGE}/nep.toml
            -P ${CMAKE_CURRENT_SOURCE_DIR}/uninstall_stage_example.cmake
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:hello> ${NEP_PACKED_EXAMPLE_STAGE}/build/hello.exe
    COMMAND ${NEP_UNINSTALL_NATIVE_TREE}/tools/pack/nep-pack build
            ${NEP_PACKED_EXAMPLE_STAGE}/nep.toml -o ${NEP_PACKED_EXAMPLE_SETUP}
            --stub $<TARGET_FILE:nep-stub> --uninstaller $<TARGET_FILE:nep-uninstall> -q
    BYPRODUCTS ${NEP_PACKED_EXAMPLE_SETUP}
    DEPENDS hello nep-stub nep-uninstall ${CMAKE_CURRENT_SOURCE_DIR}/uninstall_stage_example.cmake
    COMMENT "Packing the example as Hello Packed for the uninstall test")
  add_dependencies(uninstall_example_setup hello_setup)
endif()

# Install and uninstall of the example through the real stub, compared
# with the machine before. Alone, because it compares folders and keys
# that other tests change.
add_executable(nep_uninstall_e2e_tests uninstall_e2e_test.cpp)
target_link_libraries(nep_uninstall_e2e_tests PRIVATE nep_uninstall_support ole32 uuid
  gtest_main)
target_compile_definitions(nep_uninstall_e2e_tests PRIVATE
  NEP_STUB_EXE="$<TARGET_FILE:nep-stub>"
  NEP_UNINSTALL_EXE="$<TARGET_FILE:nep-uninstall>"
  NEP_HELLO_EXE="$<TARGET_FILE:hello>"
  NEP_HELLO_DOCS="${CMAKE_SOURCE_DIR}/examples/hello/docs")
add_dependencies(nep_uninstall_e2e_tests nep-stub nep-uninstall hello)
if(TARGET uninstall_example_setup)
  target_compile_definitions(nep_uninstall_e2e_tests PRIVATE
    NEP_PACKED_EXAMPLE_SETUP="${NEP_PACKED_EXAMPLE_SETUP}")
  add_dependencies(nep_uninstall_e2e_tests uninstall_example_setup)
endif()
gtest_discover_tests(nep_uninstall_e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)

# Libraries planted in the temporary folder where the copy runs; Wine is
# asked to prefer native copies of these names (see stub.cmake).
add_executable(nep_uninstall_dll_tests uninstall_dll_test.cpp)
target_link_libraries(nep_uninstall_dll_tests PRIVATE nep_uninstall_support gtest_main)
target_compile_definitions(nep_uninstall_dll_tests PRIVATE
  NEP_DLL_MARKER="$<TARGET_FILE:nep_dll_marker>"
  NEP_DLL_PROBE="$<TARGET_FILE:nep_dll_probe>")
add_dependencies(nep_uninstall_dll_tests nep_dll_marker nep_dll_probe)
gtest_discover_tests(nep_uninstall_dll_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 120
  ENVIRONMENT
    "WINEDLLOVERRIDES=version,comctl32,shell32,ole32,uxtheme,shlwapi,oleaut32,setupapi,userenv,propsys,dwmapi=n,b")

# Round trips of installations in forms that could not be removed before:
# a large one, a drive root (drive T: of the prefix mapped to a folder of
# the build tree by the fixture), a shipped file under the log's name; and
# the destinations the dialog refuses.
set(NEP_ROOT_DRIVE_DIR ${CMAKE_CURRENT_BINARY_DIR}/uninstall-root-drive)
add_test(NAME uninstall.RootDriveFixture COMMAND sh -c
  "rm -rf '${NEP_ROOT_DRIVE_DIR}' && mkdir -p '${NEP_ROOT_DRIVE_DIR}' '${CMAKE_BINARY_DIR}/wine/prefix/dosdevices' && ln -sfn '${NEP_ROOT_DRIVE_DIR}' '${CMAKE_BINARY_DIR}/wine/prefix/dosdevices/t:'")
set_tests_properties(uninstall.RootDriveFixture PROPERTIES FIXTURES_SETUP uninstall_root_drive
  TIMEOUT 30)
add_executable(nep_uninstall_forms_tests uninstall_forms_test.cpp)
target_link_libraries(nep_uninstall_forms_tests PRIVATE nep_uninstall_support gtest_main)
target_compile_definitions(nep_uninstall_forms_tests PRIVATE
  NEP_STUB_EXE="$<TARGET_FILE:nep-stub>"
  NEP_UNINSTALL_EXE="$<TARGET_FILE:nep-uninstall>"
  NEP_ROOT_DRIVE_DIR="${NEP_ROOT_DRIVE_DIR}")
add_dependencies(nep_uninstall_forms_tests nep-stub nep-uninstall)
gtest_discover_tests(nep_uninstall_forms_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 900 FIXTURES_REQUIRED uninstall_root_drive)
