// Awkward but valid names (support/samples.h, the same table nep-pack's
// tests take): the installer in this process installs every one of them
// where its name says, with its own bytes and its removal line.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/test_package.h"
#include "install_support.h"
#include "package/package_writer.h"

namespace {

using namespace nep_install_test;

TEST(InstallNames, AwkwardButValidNamesAreInstalledAsTheySay) {
  const std::vector<std::string>& names = nep_test::AwkwardNames();
  InProcessInstaller installer([&](PackageWriter& w) {
    bool ok = w.addString(kTagAppName, "Names Tool") && w.addTotal();
    for (size_t i = 0; i < names.size() && ok; ++i) {
      std::string bytes = "file " + std::to_string(i) + ": " + names[i];
      ok = w.addFileBytes(names[i], bytes.data(), bytes.size());
    }
    return ok;
  });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath("dest");
  installer.type(dest);
  installer.next();
  EXPECT_EQ(installer.messages.size(), 0u) << ::testing::PrintToString(installer.messages);
  std::string log;
  ASSERT_TRUE(ReadFileBytes(dest + "\\UnInstall.log", &log));
  for (size_t i = 0; i < names.size(); ++i) {
    std::string path = dest + "\\" + names[i];
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, &bytes)) << path;
    EXPECT_EQ(bytes, "file " + std::to_string(i) + ": " + names[i]) << path;
    EXPECT_NE(log.find("DelF " + path + "\n"), std::string::npos) << path;
  }
  // Nothing but the named files and their folders: no name was read as
  // another one (a dropped dot or blank, a device).
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dest + "\\*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  int entries = 0;
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") ++entries;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  // The top-level names: the files without a level, the first level of
  // the others (three of them), and the log.
  int expected = 1;
  for (const std::string& name : names) expected += name.find('\\') == std::string::npos;
  EXPECT_EQ(entries, expected + 3);
}

}  // namespace
