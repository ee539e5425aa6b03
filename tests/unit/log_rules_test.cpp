// The rules about the uninstall log that installer, nep-pack and
// nep-uninstall share: the names that are the log's file, the
// destinations a "Work" line names unambiguously, the protected keys.
#include <gtest/gtest.h>

#include "package/log_rules.h"

namespace {

TEST(LogRules, NamesThatAreTheLogsFile) {
  for (const char* name : {"UnInstall.log", "uninstall.LOG", "UnInstall.log.", "UnInstall.log ",
                           "UnInstall.log. .", "UNINST~1.LOG", "uninst~12.log",
                           "UNINST~90.LOG"}) {
    EXPECT_TRUE(IsLogFileName(name)) << name;
  }
  for (const char* name : {"XnInstall.log", "VNINST~1.LOG", "docs\\UnInstall.log", "UnInstall.log2", "UnInstall.txt", "UNINST~.LOG",
                           "UNINST~1X.LOG", "Un Install.log", "", "x\\UNINST~1.LOG"}) {
    EXPECT_FALSE(IsLogFileName(name)) << name;
  }
  EXPECT_FALSE(IsLogFileName(nullptr));
}

TEST(LogRules, DestinationsTheUninstallerReads) {
  for (const char* path : {"C:\\App", "c:/App/Sub", "C:\\App\\\\Sub\\", "T:\\", "T:", "D:\\A b\\c.d",
                           "a:\\x", "z:\\x", "A:\\x", "Z:\\x"}) {
    EXPECT_TRUE(IsPlainDestination(path, NoLeadBytes)) << path;
  }
  for (const char* path : {"C:\\App.", "C:\\App \\x", "C:\\App.\\x", "C:\\a\\..\\b", "C:\\.\\b",
                           "C:App", "\\\\server\\share", "C:\\a:b", "C:\\a*", "1:\\a", "",
                           "C:\\a\\\x01", "C:\\aux\\App", "C:\\App\\con.d", "@:\\x", "[:\\x",
                           "`:\\x", "{:\\x"}) {
    EXPECT_FALSE(IsPlainDestination(path, NoLeadBytes)) << path;
  }
}

struct KeyCase {
  const char* root;
  const char* subkey;
  bool isProtected;
};

TEST(LogRules, KeysOfTheSystemAndOfOtherProducts) {
  const KeyCase kCases[] = {
      {"HCU", "Software\\Vendor\\Product", false},
      {"HLM", "SOFTWARE\\Vendor", false},
      {"HU", "S-1-5-21\\Software\\Vendor\\Product", false},
      {"HCU", "Software\\MicrosoftTools\\X", false},  // a level of its own name
      {"HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo", false},
      {"hlm", "software\\microsoft\\windows\\currentversion\\uninstall\\DEMO", false},
      {"HCU", "Software\\Microsoft", true},
      {"HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", true},
      {"HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", true},
      {"HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other", true},
      {"HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo\\Sub", true},
      {"HLM", "Software\\Classes\\.txt", true},
      {"HLM", "Software\\Policies\\Vendor", true},
      {"HLM", "Software\\Wow6432Node\\Vendor", true},
      {"HU", "S-1-5-21\\Software\\Microsoft\\Windows", true},
      {"HCR", "Demo\\Shell", true},
      {"HCR", "Software\\Vendor", true},
  };
  for (const KeyCase& c : kCases) {
    EXPECT_EQ(IsProtectedKey(c.root, c.subkey, "Demo"), c.isProtected) << c.root << " " << c.subkey;
  }
  // No exception for an application name that is no one level.
  EXPECT_TRUE(IsProtectedKey("HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A\\B",
                             "A\\B"));
  EXPECT_TRUE(IsProtectedKey("HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\", ""));
  EXPECT_TRUE(IsProtectedKey("HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo",
                             nullptr));
  // No root or no key is refused as protected.
  EXPECT_TRUE(IsProtectedKey(nullptr, "Software\\Vendor", "Demo"));
  EXPECT_TRUE(IsProtectedKey("HCU", nullptr, "Demo"));
  // The first letter of a protected root counts too.
  EXPECT_FALSE(IsProtectedKey("XCR", "Demo\\Shell", "Demo"));
}

}  // namespace
