// Installers that nep-pack wrote at every deflate level (install.cmake),
// each installed through its dialog as a user would: every file arrives
// byte for byte, whichever level packed it.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"

namespace {

using nep_test::InstallerProcess;
using nep_test::MessageBoxInfo;

// Paths relative to both the source folder and the destination. Only these names are compared, so
// a file added to the packages goes unchecked until it is listed here.
const char* const kFiles[] = {"tests.exe", "docs\\chart.png", "docs\\text.md", "empty.dat"};

class InstallLevel : public ::testing::TestWithParam<int> {};

TEST_P(InstallLevel, InstallsEveryFileByteForByte) {
  const std::string levels = nep_test::WindowsPath(NEP_LEVELS_DIR);
  const std::string exe = levels + "\\level-" + std::to_string(GetParam()) + ".exe";
  const std::string dest = nep_test::WindowsTempPath("Level Sample");
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, "\"" + exe + "\"", nep_test::TestFolder())) << exe;
  HWND dialog = process.waitForDialog();
  ASSERT_NE(dialog, nullptr);
  nep_test::SetControlText(dialog, 1000, dest);
  DWORD_PTR ignored;
  // BM_SETCHECK sets the state without sending BN_CLICKED. The time limit keeps a dialog that
  // hangs from blocking the test.
  SendMessageTimeoutA(GetDlgItem(dialog, 1003), BM_SETCHECK, BST_UNCHECKED, 0, SMTO_ABORTIFHUNG,
                      10000, &ignored);
  nep_test::PressButton(dialog, 1006);
  MessageBoxInfo box;
  ASSERT_EQ(process.waitForRunEnd(dialog, &box), nep_test::kRunCompleted) << box.text;
  for (const char* name : kFiles) {
    std::string installed, source;
    ASSERT_TRUE(nep_test::ReadFileBytes(levels + "\\source\\" + name, &source)) << name;
    // Both reads must succeed before the comparison: an empty string left by a missing empty.dat
    // would equal its empty source.
    ASSERT_TRUE(nep_test::ReadFileBytes(dest + "\\" + name, &installed)) << name;
    // Compared as a bool so that a failure prints the two sizes, not the binary contents.
    EXPECT_TRUE(installed == source) << name << ": " << installed.size() << " of "
                                     << source.size() << " bytes";
  }
  nep_test::PressButton(dialog, 1007);
  // Starts nonzero, so a code that was never filled in cannot pass as success.
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  EXPECT_EQ(code, 0u);
}

// The end is exclusive: level-0.exe to level-12.exe.
INSTANTIATE_TEST_SUITE_P(Levels, InstallLevel, ::testing::Range(0, 13));

}  // namespace
