# Tests of the install run, under Wine. Every test works in its own folder
# below stub-work/ (the fixtures' work root) in this build tree.

# The Wine session is started first, with its output going nowhere (see
# install_warmup.cpp); every install test requires it.
add_executable(nep_install_warmup install_warmup.cpp)
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" NEP_WINE_RUN)
add_test(NAME install.WineSession COMMAND sh -c
  "'${NEP_WINE_RUN}' '$<TARGET_FILE:nep_install_warmup>' >/dev/null 2>&1 </dev/null")
set_tests_properties(install.WineSession PROPERTIES FIXTURES_SETUP install_wine TIMEOUT 120)

# The program that test packages name in "RunS".
add_executable(nep_install_marker install_marker.cpp)

add_library(nep_install_support STATIC install_links.cpp install_support.cpp)
target_link_libraries(nep_install_support PUBLIC nep_installer nep_test_fixtures
  shell32 ole32 uuid advapi32)

# The run in the test's own process, on the real dialog 101.
add_executable(nep_install_dialog_tests install_dialog_test.cpp install_steps_test.cpp
  $<TARGET_OBJECTS:nep_installer_resources>)
target_link_libraries(nep_install_dialog_tests PRIVATE nep_install_support gtest_main)
gtest_discover_tests(nep_install_dialog_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED install_wine)

# The real stub, driven from outside.
add_executable(nep_install_e2e_tests install_e2e_test.cpp)
target_link_libraries(nep_install_e2e_tests PRIVATE nep_install_support nep_test_driver
  gtest_main)
target_compile_definitions(nep_install_e2e_tests PRIVATE
  NEP_STUB_EXE="$<TARGET_FILE:nep-stub>"
  NEP_MARKER_EXE="$<TARGET_FILE:nep_install_marker>")
add_dependencies(nep_install_e2e_tests nep-stub nep_install_marker)
gtest_discover_tests(nep_install_e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 180 FIXTURES_REQUIRED install_wine)

# A full disk: a tmpfs of 256 KiB mounted for the test (mounting needs
# root, as in CI; elsewhere the test skips) and unmounted after it.
set(NEP_FULL_DISK_DIR ${CMAKE_CURRENT_BINARY_DIR}/install-full-disk)
add_test(NAME install.FullDiskMount COMMAND sh -c
  "mkdir -p '${NEP_FULL_DISK_DIR}' && (mountpoint -q '${NEP_FULL_DISK_DIR}' || mount -t tmpfs -o size=256k nep-full-disk '${NEP_FULL_DISK_DIR}' 2>/dev/null) && rm -rf '${NEP_FULL_DISK_DIR}'/* && touch '${NEP_FULL_DISK_DIR}/tmpfs-ready' || true")
add_test(NAME install.FullDiskUnmount COMMAND sh -c
  "mountpoint -q '${NEP_FULL_DISK_DIR}' && umount '${NEP_FULL_DISK_DIR}'; rm -f '${NEP_FULL_DISK_DIR}/tmpfs-ready'; true")
set_tests_properties(install.FullDiskMount PROPERTIES FIXTURES_SETUP install_full_disk TIMEOUT 30)
set_tests_properties(install.FullDiskUnmount PROPERTIES FIXTURES_CLEANUP install_full_disk TIMEOUT 30)

add_executable(nep_install_disk_tests install_disk_test.cpp)
target_link_libraries(nep_install_disk_tests PRIVATE nep_install_support nep_test_driver
  gtest_main)
target_compile_definitions(nep_install_disk_tests PRIVATE
  NEP_STUB_EXE="$<TARGET_FILE:nep-stub>"
  NEP_FULL_DISK_DIR="${NEP_FULL_DISK_DIR}")
add_dependencies(nep_install_disk_tests nep-stub)
gtest_discover_tests(nep_install_disk_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED "install_full_disk;install_wine"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# The example installation, end to end; it leaves copies of its two links
# for lnkinfo (Debian's liblnk-utils), an independent reader of .lnk files.
set(NEP_LINK_COPY_DIR ${CMAKE_CURRENT_BINARY_DIR}/install-links)
add_executable(nep_install_example_tests install_example_test.cpp)
target_link_libraries(nep_install_example_tests PRIVATE nep_install_support nep_test_driver
  gtest_main)
target_compile_definitions(nep_install_example_tests PRIVATE
  NEP_STUB_EXE="$<TARGET_FILE:nep-stub>"
  NEP_LINK_COPY_DIR="${NEP_LINK_COPY_DIR}")
add_dependencies(nep_install_example_tests nep-stub)
gtest_discover_tests(nep_install_example_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 180 FIXTURES_SETUP install_links FIXTURES_REQUIRED install_wine)
add_test(NAME install.LinksReadByLnkinfo
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install_lnkinfo_check.sh ${NEP_LINK_COPY_DIR})
set_tests_properties(install.LinksReadByLnkinfo PROPERTIES
  FIXTURES_REQUIRED install_links TIMEOUT 60 SKIP_RETURN_CODE 77)

# Installers packed by the native tree's nep-pack at every deflate level,
# from one small tree (text over several chunks, an executable, pictures'
# bytes, an empty file), each installed through the real stub. Packed
# natively because the packer's deflate is the host's.
get_filename_component(NEP_LEVELS_BUILD_ROOT ${CMAKE_BINARY_DIR} DIRECTORY)
set(NEP_LEVELS_NATIVE_TREE "${NEP_LEVELS_BUILD_ROOT}/native")
set(NEP_LEVELS_DIR ${CMAKE_CURRENT_BINARY_DIR}/install-levels)
if(EXISTS "${NEP_LEVELS_NATIVE_TREE}/CMakeCache.txt")
  set(NEP_LEVELS_SOURCE ${NEP_LEVELS_DIR}/source)
  set(level_setups "")
  set(level_commands "")
  foreach(level RANGE 0 12)
    list(APPEND level_setups ${NEP_LEVELS_DIR}/level-${level}.exe)
    list(APPEND level_commands
      COMMAND ${NEP_LEVELS_NATIVE_TREE}/tools/pack/nep-pack build ${NEP_LEVELS_DIR}/nep.toml
              -o ${NEP_LEVELS_DIR}/level-${level}.exe --stub $<TARGET_FILE:nep-stub>
              --level ${level} -q)
  endforeach()
  add_custom_target(install_level_setups ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${NEP_LEVELS_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NEP_LEVELS_SOURCE}/docs
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:nep_archive_tests> ${NEP_LEVELS_SOURCE}/tests.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/benchmarks.png
            ${NEP_LEVELS_SOURCE}/docs/chart.png
    COMMAND ${CMAKE_COMMAND} -E cat ${CMAKE_SOURCE_DIR}/docs/manifest.md
            ${CMAKE_SOURCE_DIR}/docs/uninstall.md ${CMAKE_SOURCE_DIR}/docs/manifest.md
            ${CMAKE_SOURCE_DIR}/docs/uninstall.md > ${NEP_LEVELS_SOURCE}/docs/text.md
    COMMAND ${CMAKE_COMMAND} -E touch ${NEP_LEVELS_SOURCE}/empty.dat
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/install_levels.toml
            ${NEP_LEVELS_DIR}/nep.toml
    ${level_commands}
    BYPRODUCTS ${level_setups}
    DEPENDS nep-stub nep_archive_tests ${CMAKE_CURRENT_SOURCE_DIR}/install_levels.toml
    COMMENT "Packing the level test's installers at deflate levels 0 to 12")

  add_executable(nep_install_level_tests install_levels_test.cpp)
  target_link_libraries(nep_install_level_tests PRIVATE nep_install_support nep_test_driver
    gtest_main)
  target_compile_definitions(nep_install_level_tests PRIVATE
    NEP_LEVELS_DIR="${NEP_LEVELS_DIR}")
  add_dependencies(nep_install_level_tests install_level_setups)
  gtest_discover_tests(nep_install_level_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 180 FIXTURES_REQUIRED install_wine)
endif()
