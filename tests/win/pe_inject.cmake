# The PE resource injector under Wine: nep_fixture_target, a resource-rich
# executable (resources in fixture/target.rc, its icon drawn at build
# time); a GoogleTest program that injects packages into copies of it and
# checks them through the Windows loader; and Debian's wrestool listing an
# injected copy.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(NEP_FIXTURE_SRC ${CMAKE_CURRENT_SOURCE_DIR}/fixture)
set(NEP_FIXTURE_BIN ${CMAKE_CURRENT_BINARY_DIR}/fixture)
set(NEP_PE_WORK_DIR ${CMAKE_CURRENT_BINARY_DIR}/pe-inject-work)
set(NEP_WRESTOOL_COPY ${NEP_PE_WORK_DIR}/wrestool_copy.exe)

add_custom_command(OUTPUT ${NEP_FIXTURE_BIN}/fixture.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NEP_FIXTURE_BIN}
  COMMAND Python3::Interpreter ${NEP_FIXTURE_SRC}/make_icons.py ${NEP_FIXTURE_BIN}/fixture.ico
  DEPENDS ${NEP_FIXTURE_SRC}/make_icons.py
  COMMENT "Drawing the test target's icons")
add_executable(nep_fixture_target ${NEP_FIXTURE_SRC}/target_main.cpp ${NEP_FIXTURE_SRC}/target.rc)
target_include_directories(nep_fixture_target PRIVATE ${NEP_FIXTURE_SRC} ${NEP_FIXTURE_BIN})
set_source_files_properties(${NEP_FIXTURE_SRC}/target.rc PROPERTIES OBJECT_DEPENDS
  "${NEP_FIXTURE_BIN}/fixture.ico;${NEP_FIXTURE_SRC}/target.manifest")

add_executable(nep_pe_inject_tests pe_inject_test.cpp)
target_link_libraries(nep_pe_inject_tests PRIVATE nep_package_tools gtest_main imagehlp)
target_compile_definitions(nep_pe_inject_tests PRIVATE
  NEP_FIXTURE_EXE="$<TARGET_FILE:nep_fixture_target>"
  NEP_PE_WORK_DIR="${NEP_PE_WORK_DIR}"
  NEP_WRESTOOL_COPY="${NEP_WRESTOOL_COPY}")
add_dependencies(nep_pe_inject_tests nep_fixture_target)
gtest_discover_tests(nep_pe_inject_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  TEST_FILTER "-WrestoolCopy.*" PROPERTIES TIMEOUT 180)
nep_test_labels(nep_pe_inject_tests package)

# The copy for wrestool comes from the one test left out above.
add_test(NAME PeInjectWrestoolCopy
  COMMAND nep_pe_inject_tests --gtest_filter=WrestoolCopy.*)
set_tests_properties(PeInjectWrestoolCopy PROPERTIES TIMEOUT 180
  FIXTURES_SETUP nep_pe_wrestool_copy)
add_test(NAME PeInjectWrestoolList
  COMMAND sh ${NEP_FIXTURE_SRC}/check_wrestool.sh $<TARGET_FILE:nep_fixture_target>
          ${NEP_WRESTOOL_COPY} ${NEP_WRESTOOL_COPY}.package)
set_tests_properties(PeInjectWrestoolList PROPERTIES TIMEOUT 60
  FIXTURES_REQUIRED nep_pe_wrestool_copy)
