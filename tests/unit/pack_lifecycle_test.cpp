// A product's life in nep-pack's manifest: its entry in Windows' list of
// installed programs (add_remove_programs, homepage), and upgrades that
// leave nothing behind (previous, --previous): the records each makes,
// and every mistake at its line.
#include <filesystem>

#include <gtest/gtest.h>

#include "loaded_manifest.h"
#include "pack/manifest.h"
#include "pack_stub_fixture.h"
#include "package/log_rules.h"
#include "package/package_writer.h"
#include "package/registry_names.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A folder with the files the manifests below install.
std::string Fixture() {
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = TempDir("pack-lifecycle");
  fs::create_directories(dir + "/docs");
  WriteFileBytes(dir + "/app.exe", Bytes("MZ app"));
  WriteFileBytes(dir + "/notes.txt", Bytes("notes"));
  WriteFileBytes(dir + "/docs/guide.txt", Bytes("guide"));
  return dir;
}

// "text = second (quoted)" of every planned record of `tag`.
std::vector<std::string> Records(const Loaded& l, EntryTag tag) {
  std::vector<std::string> out;
  for (const PlannedRecord& r : l.plan.records) {
    if (r.tag != tag) continue;
    out.push_back(r.text + (r.second.empty() ? "" : " = " + r.second) + (r.quoted ? " (quoted)" : ""));
  }
  return out;
}

Loaded Load(const std::string& text, const std::vector<std::string>& previous = {}) {
  return LoadIn(text, Fixture(), previous);
}

const std::string kFiles =
    "[[files]]\nsource = 'app.exe'\n[[files]]\nsource = 'notes.txt'\n"
    "[[files]]\nsource = 'docs'\ndestination = 'docs'\n";

// ---- add_remove_programs --------------------------------------------------

TEST(AddRemovePrograms, MakesTheProductsEntryOfStringValues) {
  Loaded l = Load("[application]\nname = 'Demo'\nrun = 'app.exe'\nversion = '2.1'\n"
                  "company = 'Demo Ltd'\nhomepage = 'https://example.com/demo'\n"
                  "uninstaller = true\nadd_remove_programs = true\n" + kFiles);
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  EXPECT_EQ(Records(l, kTagRoot), (std::vector<std::string>{
      "HCU = Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo"}));
  // UninstallString twice: as every installer writes it, then quoted.
  EXPECT_EQ(Records(l, kTagValue), (std::vector<std::string>{
      "DisplayName = Demo",
      "UninstallString = DESTDIR\\nep-uninstall.exe",
      "UninstallString = DESTDIR\\nep-uninstall.exe (quoted)",
      "DisplayIcon = DESTDIR\\app.exe",
      "InstallLocation = DESTDIR",
      "DisplayVersion = 2.1",
      "Publisher = Demo Ltd",
      "URLInfoAbout = https://example.com/demo"}));
  // The entry is the one the uninstaller removes (by its InstallLocation)
  // and the one nep-pack allows for this product.
  const PlannedRecord* key = nullptr;
  for (const PlannedRecord& r : l.plan.records) key = r.tag == kTagRoot ? &r : key;
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(ClassifyKey(key->text.c_str(), key->second.c_str()), kKeyUninstallEntry);
  EXPECT_FALSE(IsProtectedKey(key->text.c_str(), key->second.c_str(), "Demo"));
  EXPECT_TRUE(l.lines().empty()) << ::testing::PrintToString(l.lines());
}

TEST(AddRemovePrograms, TakesOnlyWhatTheManifestGives) {
  // No run: the uninstaller's icon; no version, company or homepage: no
  // such values. An administrator's installer: the machine's list.
  Loaded l = Load("[application]\nname = 'Demo'\nelevation = 'admin'\nuninstaller = true\n"
                  "add_remove_programs = true\n" + kFiles);
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  EXPECT_EQ(Records(l, kTagRoot), (std::vector<std::string>{
      "HLM = Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo"}));
  EXPECT_EQ(Records(l, kTagValue), (std::vector<std::string>{
      "DisplayName = Demo",
      "UninstallString = DESTDIR\\nep-uninstall.exe",
      "UninstallString = DESTDIR\\nep-uninstall.exe (quoted)",
      "DisplayIcon = DESTDIR\\nep-uninstall.exe",
      "InstallLocation = DESTDIR"}));
  // false makes nothing.
  Loaded off = Load("[application]\nname = 'Demo'\nuninstaller = true\n"
                    "add_remove_programs = false\n" + kFiles);
  ASSERT_TRUE(off.ok);
  EXPECT_TRUE(Records(off, kTagRoot).empty());
}

TEST(AddRemovePrograms, EachMistakeAtItsLine) {
  struct Case {
    const char* what;
    std::string manifest;
    std::string message;  // the line and part of the text
  };
  const Case cases[] = {
      {"without the uninstaller",
       "[application]\nname = 'Demo'\nadd_remove_programs = true\n" + kFiles,
       "nep.toml:3:23: error: add_remove_programs = true needs uninstaller = true"},
      {"beside a [registry] key",
       "[application]\nname = 'Demo'\nuninstaller = true\nadd_remove_programs = true\n" +
           kFiles + "[registry]\nroot = 'HCU'\nkey = 'Software\\Demo'\n",
       "nep.toml:4:23: error: add_remove_programs = true makes the package's one registry key "
       "the product's Add/Remove Programs entry, so it cannot also hold the [registry] key of "
       "line 12"},
      {"not a boolean",
       "[application]\nname = 'Demo'\nuninstaller = true\nadd_remove_programs = 'yes'\n" + kFiles,
       "nep.toml:4:23: error: \"add_remove_programs\" in [application] must be true or false"},
      {"a homepage the code page cannot show",
       "[application]\nname = 'Demo'\nuninstaller = true\nadd_remove_programs = true\n"
       "homepage = 'https://example.com/\xE2\x98\x83'\n" + kFiles,
       "nep.toml:5:12: error: the homepage holds"},
      {"a company too long for its value",
       "[application]\nname = 'Demo'\nuninstaller = true\nadd_remove_programs = true\n"
       "company = '" + std::string(260, 'c') + "'\n" + kFiles,
       "nep.toml:5:11: error: the company is 260 characters long"},
  };
  for (const Case& c : cases) {
    Loaded l = Load(c.manifest);
    EXPECT_FALSE(l.ok) << c.what;
    std::vector<std::string> lines = l.lines();
    ASSERT_EQ(l.diagnostics.errorCount(), 1) << c.what << ::testing::PrintToString(lines);
    bool found = false;
    for (const std::string& line : lines) found = found || line.find(c.message) == 0;
    EXPECT_TRUE(found) << c.what << ::testing::PrintToString(lines);
    EXPECT_TRUE(Records(l, kTagRoot).empty() || std::string(c.what) == "beside a [registry] key")
        << c.what;
  }
  // A homepage alone shows nowhere: a warning, at its line.
  Loaded alone = Load("[application]\nname = 'Demo'\nhomepage = 'https://example.com'\n" + kFiles);
  ASSERT_TRUE(alone.ok);
  ASSERT_EQ(alone.lines().size(), 1u);
  EXPECT_EQ(alone.lines()[0].find("nep.toml:3:12: warning: \"homepage\" is shown only in"), 0u)
      << alone.lines()[0];
}

// What a package of the entry holds, as nep-pack builds it: the quoted
// value has nep's type and follows its unquoted twin.
TEST(AddRemovePrograms, TheBuiltPackageHoldsBothUninstallStrings) {
  std::string dir = TempDir("arp-build");
  std::string manifest = dir + "/nep.toml";
  WriteFileBytes(dir + "/app.exe", Bytes("MZ app"));
  WriteFileBytes(dir + "/un.exe", Bytes("MZ un"));
  WriteFileBytes(manifest, Bytes("[application]\nname = 'Demo'\nuninstaller = true\n"
                            "add_remove_programs = true\n[[files]]\nsource = 'app.exe'\n"));
  std::string package = dir + "/demo.pkg";
  PackRun build = Pack({"build", manifest, "--package-only", "--uninstaller", dir + "/un.exe",
                        "-o", package, "-q"});
  ASSERT_EQ(build.code, kExitOk) << build.err;
  PackRun inspect = Pack({"inspect", package});
  ASSERT_EQ(inspect.code, kExitOk) << inspect.err;
  size_t plain = inspect.out.find("\"UninstallString\" REG_SZ = \"DESTDIR\\nep-uninstall.exe\"");
  size_t quoted =
      inspect.out.find("\"UninstallString\" REG_SZ_QUOTED = \"DESTDIR\\nep-uninstall.exe\"");
  EXPECT_NE(plain, std::string::npos) << inspect.out;
  EXPECT_NE(quoted, std::string::npos) << inspect.out;
  EXPECT_LT(plain, quoted);
}

// ---- previous -------------------------------------------------------------

// An earlier version's package (a bare package: nep-pack reads installers
// and packages alike) installing `names`, written without the name rules,
// as another packer could.
std::string EarlierPackage(const std::string& path, const std::vector<std::string>& names,
                           bool checksum = true) {
  PackageWriter w;
  w.setNameRules(false);
  EXPECT_TRUE(w.create(path, "old"));
  w.setChecksum(checksum);
  bool ok = w.addString(kTagAppName, "Demo") && w.addTotal();
  for (const std::string& name : names) ok = ok && w.addFileBytes(name, "old", 3);
  EXPECT_TRUE(ok && w.finish()) << w.error();
  return path;
}

TEST(Previous, RemovesWhatOnlyEarlierVersionsInstalled) {
  std::string dir = TempDir("previous-plain");
  EarlierPackage(dir + "/v1.pkg",
                 {"app.exe", "NOTES.TXT", "tools\\clock.exe", "tools\\clock.dat", "old.txt"});
  EarlierPackage(dir + "/v15.pkg", {"app.exe", "old.txt", "plugins\\a.dll"});
  Loaded l = Load("[application]\nname = 'Demo'\nprevious = ['" + dir + "/v1.pkg', '" + dir +
                  "/v15.pkg']\n" + kFiles);
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  // In the earlier installers' order, each once; what this version ships
  // (NOTES.TXT is notes.txt to Windows) is replaced, not removed.
  EXPECT_EQ(Records(l, kTagDelFile), (std::vector<std::string>{
      "tools\\clock.exe", "tools\\clock.dat", "old.txt", "plugins\\a.dll"}));
  EXPECT_TRUE(Records(l, kTagDelDir).empty());  // no folder wholesale
  EXPECT_TRUE(l.lines().empty()) << ::testing::PrintToString(l.lines());
  EXPECT_EQ(l.plan.previous, (std::vector<std::string>{dir + "/v1.pkg", dir + "/v15.pkg"}));
  // Nothing of an earlier version is removed twice, nor what [remove] removes.
  Loaded removing = Load("[application]\nname = 'Demo'\nprevious = ['" + dir + "/v1.pkg']\n" +
                         kFiles + "[remove]\nfiles = ['Old.txt']\n");
  ASSERT_TRUE(removing.ok);
  EXPECT_EQ(Records(removing, kTagDelFile), (std::vector<std::string>{
      "Old.txt", "tools\\clock.exe", "tools\\clock.dat"}));
}

// Names are compared as Windows resolves them; what cannot be named as a
// file to remove is left out, with one warning for each earlier installer.
TEST(Previous, NamesAreResolvedAsWindowsResolvesThem) {
  std::string dir = TempDir("previous-resolved");
  EarlierPackage(dir + "/v1.pkg", {
      "docs\\\\guide.txt",   // doubled separator: docs\guide.txt, installed again
      "docs/Guide.TXT",      // a slash separates too
      ".\\notes.txt.",       // "." level, trailing dot: notes.txt
      "\\lead.txt",          // a leading separator: lead.txt
      "logs.\\today.txt ",   // one dot off an inner level, blanks off the last
      "docs",                // a folder of this version's files now
      "con.txt",             // a device
      "a\\",                 // no file at all
  });
  Loaded l = Load("[application]\nname = 'Demo'\nprevious = ['" + dir + "/v1.pkg']\n" + kFiles);
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  EXPECT_EQ(Records(l, kTagDelFile), (std::vector<std::string>{"lead.txt", "logs\\today.txt"}));
  std::vector<std::string> lines = l.lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].find("nep.toml:3:13: warning: previous installer \"" + dir +
                          "/v1.pkg\" installs \"docs\" and 2 more, which cannot be named as a "
                          "file to remove"),
            0u)
      << lines[0];
}

TEST(Previous, AnEarlierInstallerThatCannotBeReadIsAnError) {
  std::string dir = TempDir("previous-bad");
  EarlierPackage(dir + "/v1.pkg", {"old.txt"});
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(dir + "/v1.pkg", &bytes));
  bytes[sizeof(ArchiveHeader) + 2] ^= 0x40;  // a stored byte: the checksum no longer matches
  WriteFileBytes(dir + "/damaged.pkg", bytes);
  WriteFileBytes(dir + "/text.txt", Bytes("not an installer"));
  EarlierPackage(dir + "/climbs.pkg", {"..\\outside.txt"});
  struct Case {
    const char* what;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"missing", dir + "/none.exe", "cannot be read"},
      {"not an installer", dir + "/text.txt", "neither an installer nor a package"},
      {"damaged", dir + "/damaged.pkg", "the package's checksum does not match its bytes"},
      {"a name that climbs out", dir + "/climbs.pkg", "record 2: the file entry is damaged"},
  };
  for (const Case& c : cases) {
    Loaded l = Load("[application]\nname = 'Demo'\nprevious = [\n  '" + c.path + "']\n" + kFiles);
    EXPECT_FALSE(l.ok) << c.what;
    std::vector<std::string> lines = l.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].find("nep.toml:4:3: error: previous installer \"" + c.path + "\": "), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  }
  Loaded notList = Load("[application]\nname = 'Demo'\nprevious = 'v1.exe'\n" + kFiles);
  EXPECT_FALSE(notList.ok);
  ASSERT_EQ(notList.lines().size(), 1u);
  EXPECT_EQ(notList.lines()[0].find("nep.toml:3:12: error: \"previous\" in [application] must be "
                                    "a list"),
            0u)
      << notList.lines()[0];
}

// --previous names installers as `previous` does, and no output may be
// one of them.
TEST(Previous, TheCommandLineNamesThemToo) {
  std::string dir = TempDir("previous-cli");
  EarlierPackage(dir + "/v1.pkg", {"app.exe", "tools\\clock.exe"});
  Loaded l = Load("[application]\nname = 'Demo'\n" + kFiles, {dir + "/v1.pkg"});
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  EXPECT_EQ(Records(l, kTagDelFile), (std::vector<std::string>{"tools\\clock.exe"}));
  Loaded missing = Load("[application]\nname = 'Demo'\n" + kFiles, {dir + "/none.exe"});
  EXPECT_FALSE(missing.ok);
  ASSERT_EQ(missing.lines().size(), 1u);
  EXPECT_EQ(missing.lines()[0].find("nep.toml: error: previous installer --previous " + dir +
                                    "/none.exe: "),
            0u)
      << missing.lines()[0];

  std::string manifest = dir + "/nep.toml";
  WriteFileBytes(dir + "/app.exe", Bytes("MZ app"));
  WriteFileBytes(manifest, Bytes("[application]\nname = 'Demo'\n[[files]]\nsource = 'app.exe'\n"));
  PackRun overwrite = Pack({"build", manifest, "--package-only", "--previous", dir + "/v1.pkg",
                            "-o", dir + "/v1.pkg", "-q"});
  EXPECT_EQ(overwrite.code, kExitFailed);
  EXPECT_NE(overwrite.err.find("the output " + dir + "/v1.pkg is the input " + dir + "/v1.pkg"),
            std::string::npos)
      << overwrite.err;
  PackRun built = Pack({"build", manifest, "--package-only", "--previous", dir + "/v1.pkg", "-o",
                        dir + "/v2.pkg", "-q"});
  ASSERT_EQ(built.code, kExitOk) << built.err;
  PackRun inspect = Pack({"inspect", dir + "/v2.pkg"});
  EXPECT_NE(inspect.out.find("DelF  Remove"), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("\"tools\\clock.exe\""), std::string::npos) << inspect.out;
}

}  // namespace
