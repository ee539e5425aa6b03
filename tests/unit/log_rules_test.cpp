// The rules about the uninstall log that installer, nep-pack and
// nep-uninstall share: the names that are the log's file, the
// destinations a "Work" line names unambiguously, the protected keys.
#include <gtest/gtest.h>

#include "package/log_rules.h"

namespace {

// The accepted names show what the match ignores: letter case, and dots and spaces at the end,
// which Windows drops from a file name too. Short names count as well, as long as the tilde is
// followed by digits alone, so both "~1" and "~90" pass.
TEST(LogRules, NamesThatAreTheLogsFile) {
  for (const char* name : {"UnInstall.log", "uninstall.LOG", "UnInstall.log.", "UnInstall.log ",
                           "UnInstall.log. .", "UNINST~1.LOG", "uninst~12.log",
                           "UNINST~90.LOG"}) {
    EXPECT_TRUE(IsLogFileName(name)) << name;
  }
  // Each refusal breaks one part of the match: a changed first letter, a folder in front, text
  // after the extension, another extension, a tilde with no digits or with a letter after them, a
  // space inside. An empty name is no log file either.
  for (const char* name : {"XnInstall.log", "VNINST~1.LOG", "docs\\UnInstall.log", "UnInstall.log2", "UnInstall.txt", "UNINST~.LOG",
                           "UNINST~1X.LOG", "Un Install.log", "", "x\\UNINST~1.LOG"}) {
    EXPECT_FALSE(IsLogFileName(name)) << name;
  }
  // A null name is answered with false, so a caller may ask before it knows that there is a name.
  EXPECT_FALSE(IsLogFileName(nullptr));
}

// A plain destination starts with a drive letter and a colon. Either slash, doubled separators,
// one at the end and a drive on its own are accepted.
TEST(LogRules, DestinationsTheUninstallerReads) {
  for (const char* path : {"C:\\App", "c:/App/Sub", "C:\\App\\\\Sub\\", "T:\\", "T:", "D:\\A b\\c.d",
                           "a:\\x", "z:\\x", "A:\\x", "Z:\\x"}) {
    EXPECT_TRUE(IsPlainDestination(path, NoLeadBytes)) << path;
  }
  // Refused are levels that end in a dot or space, "." and ".." levels, a path relative to a
  // drive's current folder ("C:App"), a network share, a second colon, a wildcard, a control
  // character and device names, even with an extension ("con.d"). The characters @, [, ` and { are
  // the direct neighbours of A, Z, a and z in ASCII, so they catch a letter range that is one too
  // wide.
  for (const char* path : {"C:\\App.", "C:\\App \\x", "C:\\App.\\x", "C:\\a\\..\\b", "C:\\.\\b",
                           "C:App", "\\\\server\\share", "C:\\a:b", "C:\\a*", "1:\\a", "",
                           "C:\\a\\\x01", "C:\\aux\\App", "C:\\App\\con.d", "@:\\x", "[:\\x",
                           "`:\\x", "{:\\x"}) {
    EXPECT_FALSE(IsPlainDestination(path, NoLeadBytes)) << path;
  }
}

// One key and whether it is protected when the application is called "Demo".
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
    // The application's own entry directly below Uninstall is the exception among the Microsoft
    // keys, whatever its letter case. The Uninstall key itself, another product's entry and a key
    // below the own entry stay protected.
    EXPECT_EQ(IsProtectedKey(c.root, c.subkey, "Demo"), c.isProtected) << c.root << " " << c.subkey;
  }
  // No exception for an application name that is no one level.
  EXPECT_TRUE(IsProtectedKey("HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A\\B",
                             "A\\B"));
  // The subkey ends in a backslash, so an empty name would equal the empty level after it. It must
  // not open the exception.
  EXPECT_TRUE(IsProtectedKey("HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\", ""));
  EXPECT_TRUE(IsProtectedKey("HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo",
                             nullptr));
  // No root or no key is refused as protected.
  EXPECT_TRUE(IsProtectedKey(nullptr, "Software\\Vendor", "Demo"));
  EXPECT_TRUE(IsProtectedKey("HCU", nullptr, "Demo"));
  // The first letter of a protected root counts too.
  EXPECT_FALSE(IsProtectedKey("XCR", "Demo\\Shell", "Demo"));
}

// One key and its class. Unlike KeyCase it needs no application name, because ClassifyKey takes
// only root and subkey.
struct ClassCase {
  const char* root;
  const char* subkey;
  KeyClass kind;
};

// Where a key lies decides what the uninstaller does with it.
TEST(LogRules, KeysByWhereTheyLie) {
  const ClassCase kCases[] = {
      // A product's: Software\<name> and below, of HCU, HLM and a user.
      {"HCU", "Software\\Sample Tool", kKeyOfProduct},
      {"HLM", "SOFTWARE\\Vendor\\Product", kKeyOfProduct},
      {"hu", "S-1-5-21-1\\Software\\Vendor", kKeyOfProduct},
      {"HU", ".DEFAULT\\software\\Vendor\\Product\\Deeper", kKeyOfProduct},
      {"HCU", "Software\\MicrosoftTools", kKeyOfProduct},  // a level of its own name
      {"HCU", "Software\\Windows Tools\\X", kKeyOfProduct},
      // The Add/Remove Programs entries: one level below Uninstall.
      {"HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool", kKeyUninstallEntry},
      {"HLM", "software\\microsoft\\windows\\currentversion\\uninstall\\{1234}", kKeyUninstallEntry},
      {"HU", "S-1-5-21-1\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool",
       kKeyUninstallEntry},
      // The system's and other products'.
      {"HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", kKeyOfSystem},
      {"HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool\\Sub", kKeyOfSystem},
      {"HCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", kKeyOfSystem},
      {"HLM", "Software\\Classes\\.txt", kKeyOfSystem},
      {"HLM", "Software\\Policies\\Vendor", kKeyOfSystem},
      {"HLM", "Software\\Wow6432Node\\Vendor", kKeyOfSystem},
      {"HCR", "Demo\\Shell", kKeyOfSystem},
      {"HCR", "Software\\Vendor", kKeyOfSystem},
      {"HU", "S-1-5-21-1_Classes\\Software\\Vendor", kKeyOfSystem},
      {"HU", "S-1-5-21-1\\Software\\Classes\\x", kKeyOfSystem},
      {"HCC", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool", kKeyOfSystem},
      // Everything else stays.
      {"HLM", "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", kKeyLeft},
      {"HU", "S-1-5-21-1\\Environment", kKeyLeft},
      {"HCU", "Control Panel\\Mouse", kKeyLeft},
      {"HCU", "Software", kKeyLeft},
      {"HU", "S-1-5-21-1\\Software", kKeyLeft},
      {"HU", "S-1-5-21-1", kKeyLeft},
      {"HCU", "Software\\Windows", kKeyLeft},
      {"HCU", "Software\\windows\\X", kKeyLeft},
      {"HCU", "Software\\", kKeyLeft},
      {"HCU", "Softwarex\\Vendor", kKeyLeft},
      {"HCC", "Software\\Vendor", kKeyLeft},
      {"HKCU", "Software\\Vendor", kKeyLeft},
  };
  for (const ClassCase& c : kCases) {
    // The class of an entry below Uninstall does not depend on whose it is, so "Tool" gets
    // kKeyUninstallEntry, while IsProtectedKey refuses an entry that is not the application's own.
    EXPECT_EQ(ClassifyKey(c.root, c.subkey), c.kind) << c.root << " " << c.subkey;
  }
  // A missing root or key is classed as left alone. IsProtectedKey answers the same input with
  // true, so both err towards not touching a key.
  EXPECT_EQ(ClassifyKey(nullptr, "Software\\Vendor"), kKeyLeft);
  EXPECT_EQ(ClassifyKey("HCU", nullptr), kKeyLeft);
  // For a key below a user's root the name is still the level after Uninstall, not a level counted
  // from the start.
  EXPECT_STREQ(UninstallEntryName("HU", "S-1-5\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                        "Uninstall\\Tool"),
               "Tool");
  // A key that is no such entry gives null, which a caller must test for before it uses the name
  // as text.
  EXPECT_EQ(UninstallEntryName("HCU", "Software\\Vendor"), nullptr);
}

}  // namespace
