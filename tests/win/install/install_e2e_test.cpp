// The install run through the real stub, driven from outside as a user
// would: the installed tree and the log byte for byte, "Run after
// install" with and without "RunS", and every error with what it leaves.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "install_links.h"
#include "install_support.h"
#include "package/format.h"
#include "package/package_writer.h"

namespace {

using namespace nep_install_test;
using nep_test::InstallerProcess;
using nep_test::MessageBoxInfo;

const char kAppName[] = "Sample Tool";

typedef std::function<bool(PackageWriter&)> Fill;

// One installer of the test: built, started, its dialog found.
class Installer {
 public:
  bool start(const Fill& fill, const std::function<bool(std::vector<uint8_t>&)>& damage = {}) {
    exe_ = nep_test::WindowsTempPath("setup.exe");
    std::string error;
    if (!MakeInstaller(NEP_STUB_EXE, exe_, fill, &error, damage)) {
      ADD_FAILURE() << error;
      return false;
    }
    if (!process.start(exe_, "\"" + exe_ + "\"", nep_test::TestFolder())) {
      ADD_FAILURE() << "the installer does not start";
      return false;
    }
    dialog = process.waitForDialog();
    if (!dialog) ADD_FAILURE() << "no dialog 101";
    return dialog != nullptr;
  }

  // Types the destination, sets "Run after install", presses "Next".
  void install(const std::string& dest, bool runAfter) {
    nep_test::SetControlText(dialog, 1000, dest);
    DWORD_PTR ignored;
    SendMessageTimeoutA(GetDlgItem(dialog, 1003), BM_SETCHECK,
                        runAfter ? BST_CHECKED : BST_UNCHECKED, 0, SMTO_ABORTIFHUNG, 10000,
                        &ignored);
    nep_test::PressButton(dialog, 1003);
    nep_test::PressButton(dialog, 1006);
  }

  // Waits until the run has ended: the completion view, a message box or
  // the end of the process. Yields which.
  nep_test::RunEnd wait(MessageBoxInfo* box) { return process.waitForRunEnd(dialog, box); }

  // Closes a message box and expects the installer to end with code 0.
  void expectEndAfter(const MessageBoxInfo& box) {
    nep_test::PressOk(box);
    DWORD code = 99;
    ASSERT_TRUE(process.waitForExit(&code));
    EXPECT_EQ(code, 0u);
  }

  InstallerProcess process;
  HWND dialog = nullptr;

 private:
  std::string exe_;
};

std::string ReadLog(const std::string& dest) {
  std::string log;
  EXPECT_TRUE(ReadFileBytes(dest + "\\UnInstall.log", &log));
  return log;
}

std::string Line(const char* tag, const std::string& text) { return std::string(tag) + " " + text + "\n"; }

struct PackageFile {
  std::string name;
  std::string bytes;
};

bool AddFiles(PackageWriter& w, const std::vector<PackageFile>& files) {
  for (const PackageFile& file : files) {
    if (!w.addFileBytes(file.name, file.bytes.data(), file.bytes.size())) return false;
  }
  return true;
}

// ---- from a drive's root -------------------------------------------------------

// An installer in the root of a drive (R:, mapped by the fixture): its
// own directory is "R:\", and an empty destination is that without its
// backslash, "R:", which has no level to prepare. Every "%s\%s" line then
// reads "R:\name", the source directory text is "R:", and the files land
// in the root.
TEST(InstallRun, FromADrivesRootWithAnEmptyDestination) {
  ASSERT_TRUE(nep_test::IsDirectory("R:\\")) << "no drive R: (the fixture maps it)";
  std::string exe = "R:\\setup.exe";
  std::string error;
  const char subkey[] = "Software\\nep-tests\\root-drive";
  ASSERT_TRUE(MakeInstaller(NEP_STUB_EXE, exe, [&](PackageWriter& w) {
    return w.addString(kTagAppName, "Root Tool") && w.addTotal() &&
           w.addFileBytes("a.txt", "root", 4) && w.addFileBytes("docs\\b.txt", "b", 1) &&
           w.addKey("HCU", subkey) && w.addValue("Source", "REG_SZ", "SRCDIR") &&
           w.addValue("Dest", "REG_SZ", "DESTDIR\\a.txt") && w.addString(kTagDelDir, "docs");
  }, &error)) << error;
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, "\"" + exe + "\"", "C:\\"));
  HWND dialog = process.waitForDialog();
  ASSERT_TRUE(dialog);
  nep_test::SetControlText(dialog, 1000, "");
  nep_test::PressButton(dialog, 1006);
  MessageBoxInfo box;
  ASSERT_EQ(process.waitForRunEnd(dialog, &box), nep_test::kRunCompleted) << box.text;
  EXPECT_EQ(ReadLog("R:"), Line("Name", "Remove Root Tool") + Line("Work", "R:") +
                               Line("DelF", "R:\\a.txt") + Line("DelF", "R:\\docs\\b.txt") +
                               Line("DelK", std::string("HCU ") + subkey) + Line("DelD", "R:\\docs"));
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes("R:\\a.txt", &bytes) && bytes == "root");
  EXPECT_TRUE(ReadFileBytes("R:\\docs\\b.txt", &bytes) && bytes == "b");
  RegistryValue source = ReadValue(HKEY_CURRENT_USER, subkey, "Source");
  EXPECT_EQ(source.bytes, std::string("R:") + '\0');
  RegistryValue dest = ReadValue(HKEY_CURRENT_USER, subkey, "Dest");
  EXPECT_EQ(dest.bytes, std::string("R:\\a.txt") + '\0');
  nep_test::PressButton(dialog, 1007);
  DWORD code = 99;
  EXPECT_TRUE(process.waitForExit(&code));
  DeleteKey(HKEY_CURRENT_USER, subkey);
}

// ---- a complete installation ----------------------------------------------

TEST(InstallRun, InstallsTheTreeAndWritesTheLogByteForByte) {
  const std::vector<PackageFile> files = {
      {"app.exe", SampleText(3000, 1, false)},
      {"docs\\guide.txt", SampleText(kChunkSize + 5000, 2, true)},
      {"docs\\api\\deep\\ref.txt", SampleText(700, 3, true)},
      {"empty.dat", ""},
      // Two entries of one name: the second file replaces the first.
      {"twice.txt", "the first of two"},
      {"twice.txt", "second"},
  };
  std::string dest = nep_test::WindowsTempPath("Sample Tool");
  // Older files from an earlier installation: a longer one, and one that
  // a file of no chunks replaces.
  ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(dest + "\\app.exe", SampleText(9000, 9, true)));
  ASSERT_TRUE(WriteFileBytes(dest + "\\empty.dat", "old bytes"));
  ASSERT_TRUE(WriteFileBytes(dest + "\\UnInstall.log", "old log line\r\n"));

  Installer run;
  ASSERT_TRUE(run.start([&](PackageWriter& w) {
    return w.addString(kTagAppName, kAppName) && w.addTotal() && AddFiles(w, files) &&
           w.addString(kTagDelDir, "docs") && w.addString(kTagDelFile, "settings.ini") &&
           w.addString(kTagDelDir, "docs\\api") && w.addString(kTagDelFile, "app.exe") &&
           w.addString(kTagRun, "app.exe");
  }));
  run.install(dest, false);
  MessageBoxInfo box;
  ASSERT_EQ(run.wait(&box), nep_test::kRunCompleted) << box.text;

  for (size_t i = 0; i < files.size(); ++i) {
    const PackageFile& file = files[i];
    if (i + 1 < files.size() && files[i + 1].name == file.name) continue;  // replaced
    std::string path = dest + "\\" + file.name;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, &bytes)) << file.name;
    EXPECT_TRUE(bytes == file.bytes) << file.name << ": " << bytes.size() << " bytes";
    // Created with read and write permission: not read-only.
    DWORD attributes = GetFileAttributesA(path.c_str());
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY) << file.name;
  }
  EXPECT_TRUE(nep_test::IsDirectory(dest + "\\docs\\api\\deep"));
  EXPECT_EQ(ReadLog(dest), Line("Name", "Remove Sample Tool") + Line("Work", dest) +
                               Line("DelF", dest + "\\app.exe") +
                               Line("DelF", dest + "\\docs\\guide.txt") +
                               Line("DelF", dest + "\\docs\\api\\deep\\ref.txt") +
                               Line("DelF", dest + "\\empty.dat") +
                               Line("DelF", dest + "\\twice.txt") +
                               Line("DelF", dest + "\\twice.txt") +
                               Line("DelD", dest + "\\docs") + Line("DelD", dest + "\\docs\\api") +
                               Line("DelF", dest + "\\settings.ini") +
                               Line("DelF", dest + "\\app.exe"));

  // The completion view, and "Ok" ends the installer.
  EXPECT_FALSE(nep_test::ControlVisible(run.dialog, 1012));
  EXPECT_FALSE(nep_test::ControlVisible(run.dialog, 1013));
  EXPECT_TRUE(nep_test::ControlVisible(run.dialog, 1014));
  EXPECT_TRUE(nep_test::ControlVisible(run.dialog, 1007));
  EXPECT_EQ(nep_test::ControlText(run.dialog, 1007), "Ok");
  for (int id : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1009, 1020, 1021, 1022, 1023}) {
    EXPECT_FALSE(nep_test::ControlVisible(run.dialog, id)) << id;
  }
  EXPECT_FALSE(nep_test::PathExists(dest + "\\marker.out"));
  nep_test::PressButton(run.dialog, 1007);
  DWORD code = 99;
  ASSERT_TRUE(run.process.waitForExit(&code));
  EXPECT_EQ(code, 0u);
}

// ---- "Run after install" ---------------------------------------------------

std::string MarkerBytes() {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(nep_test::WindowsPath(NEP_MARKER_EXE), &bytes));
  return bytes;
}

struct RunCase {
  const char* name;
  bool runAfter;
  const char* program;  // the "RunS" text; none: no "RunS" entry
  bool started;
  bool runFirst = false;  // "RunS" as the package's very first record
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunAfterInstall : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunAfterInstall, StartsTheFirstRunSOrShowsTheCompletionView) {
  const RunCase& c = GetParam();
  std::string marker = MarkerBytes();
  std::string dest = nep_test::WindowsTempPath("dest");
  Installer run;
  ASSERT_TRUE(run.start([&](PackageWriter& w) {
    bool ok = !c.runFirst || w.addString(kTagRun, c.program);
    ok = ok && w.addString(kTagAppName, kAppName) && w.addTotal() &&
         w.addFileBytes("bin\\marker.exe", marker.data(), marker.size());
    if (c.program && !c.runFirst) ok = ok && w.addString(kTagRun, c.program);
    return ok && (!c.program || w.addString(kTagRun, "other.exe"));
  }));
  run.install(dest, c.runAfter);
  MessageBoxInfo box;
  nep_test::RunEnd outcome = run.wait(&box);
  if (c.started) {
    // The dialog closes without the completion view.
    ASSERT_EQ(outcome, nep_test::kRunExited) << box.text;
    std::string out;
    for (DWORD waited = 0; waited < nep_test::kWaitMs && !ReadFileBytes(dest + "\\marker.out", &out);
         waited += 50) {
      Sleep(50);
    }
    EXPECT_EQ(out, dest + "\n" + c.program + "\n");  // in installDir, the RunS text as command line
  } else {
    ASSERT_EQ(outcome, nep_test::kRunCompleted) << box.text;
    nep_test::PressButton(run.dialog, 1007);
  }
  DWORD code = 99;
  ASSERT_TRUE(run.process.waitForExit(&code));
  EXPECT_EQ(code, 0u);
  if (!c.started) {
    EXPECT_FALSE(nep_test::PathExists(dest + "\\marker.out"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunAfterInstall,
    ::testing::Values(RunCase{"Started", true, "bin\\marker.exe", true},
                      RunCase{"OptionCleared", false, "bin\\marker.exe", false},
                      RunCase{"NoRunS", true, nullptr, false},
                      RunCase{"ProgramMissing", true, "bin\\missing.exe", false},
                      // The program is the file below installDir that the
                      // text names, never one found on the search path.
                      RunCase{"NotSearchedOnThePath", true, "hostname.exe", false},
                      // The first "RunS" wherever it stands, the very first record too.
                      RunCase{"RunSIsTheFirstRecord", true, "bin\\marker.exe", true, true}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// ---- errors and what stays behind -------------------------------------------

const char kSettings[] = "settings for the tool\n";
const std::string kLongName(240, 'n');  // with installDir over 259 characters

struct ErrorCase {
  const char* name;
  std::function<void(const std::string& dest)> prepare;
  Fill fill;
  std::function<bool(std::vector<uint8_t>&)> damage;
  const char* caption;
  std::function<std::string(const std::string& dest)> message;
  std::function<std::string(const std::string& dest)> log;  // none: no log file
  std::vector<std::string> present;  // files that stay, with their full bytes
  std::vector<std::string> absent;
  std::function<void(const std::string& dest)> check = {};  // anything more
  // The item line while the message is shown: the entry being handled
  // (after a file error, the file that failed); none: only that it is not
  // the completion text.
  const char* item = nullptr;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

bool Start(PackageWriter& w) { return w.addString(kTagAppName, kAppName) && w.addTotal(); }
bool AddText(PackageWriter& w, const std::string& name) {
  return w.addFileBytes(name, kSettings, sizeof kSettings - 1);
}
std::string Head(const std::string& dest) {
  return Line("Name", std::string("Remove ") + kAppName) + Line("Work", dest);
}
std::string CreateFailed(const std::string& dest) { return "Error create file\n in " + dest; }
std::string Corrupt(const std::string&) { return "Setup corrupted"; }
void MakeDest(const std::string& dest) { CreateDirectoryA(dest.c_str(), nullptr); }

// A file entry whose chunkCount runs past its payload.
bool AddDamagedFileEntry(PackageWriter& w) {
  uint8_t payload[] = {1, 'x', 0, 0, 0, 0, 0, 3, 0, 0, 0};
  return w.addRecord(kTagCopy, "Copy", payload, sizeof payload);
}

std::string BigText() { return SampleText(2 * kChunkSize + 10, 5, true); }

const ErrorCase kErrorCases[] = {
    {"LogCannotBeCreated",
     [](const std::string& dest) {
       MakeDest(dest);
       CreateDirectoryA((dest + "\\UnInstall.log").c_str(), nullptr);
     },
     [](PackageWriter& w) { return Start(w) && AddText(w, "a.txt"); }, {}, kAppName,
     [](const std::string& dest) { return dest + "\\UnInstall.log\n do'not create!"; }, {}, {},
     {"a.txt"}, {}, ""},
    {"LevelIsAFile",
     [](const std::string& dest) {
       MakeDest(dest);
       WriteFileBytes(dest + "\\lvl", "a file");
     },
     [](PackageWriter& w) {
       return Start(w) && AddText(w, "a.txt") && AddText(w, "lvl\\b.txt") && AddText(w, "c.txt");
     },
     {}, kAppName, CreateFailed,
     [](const std::string& dest) {
       return Head(dest) + Line("DelF", dest + "\\a.txt") + Line("DelF", dest + "\\lvl\\b.txt");
     },
     {"a.txt"}, {"c.txt"}, {}, "lvl\\b.txt"},
    {"PathTooLong", {},
     [](PackageWriter& w) {
       return Start(w) && AddText(w, "a.txt") && AddText(w, kLongName) && AddText(w, "c.txt");
     },
     {}, kAppName, CreateFailed,
     [](const std::string& dest) {
       // The line is written whole, over 260 bytes.
       return Head(dest) + Line("DelF", dest + "\\a.txt") + Line("DelF", dest + "\\" + kLongName);
     },
     {"a.txt"}, {"c.txt"}, {}, kLongName.c_str()},
    {"DamagedChunk", {},
     [](PackageWriter& w) {
       std::string big = BigText();
       return Start(w) && w.addFileBytes("big.txt", big.data(), big.size()) && AddText(w, "c.txt");
     },
     [](std::vector<uint8_t>& package) { return DamageChunk(package, 1); }, "Error", Corrupt,
     [](const std::string& dest) { return Head(dest) + Line("DelF", dest + "\\big.txt"); }, {},
     {"c.txt"},
     [](const std::string& dest) {
       // Closed with its first chunk whole, as far as it was written.
       std::string bytes;
       ASSERT_TRUE(ReadFileBytes(dest + "\\big.txt", &bytes));
       EXPECT_TRUE(bytes == BigText().substr(0, kChunkSize)) << bytes.size() << " bytes";
     },
     "big.txt"},
    {"DamagedFileEntry", {},
     [](PackageWriter& w) {
       return Start(w) && AddText(w, "a.txt") && AddDamagedFileEntry(w) && AddText(w, "c.txt");
     },
     {}, "Error", Corrupt,
     [](const std::string& dest) { return Head(dest) + Line("DelF", dest + "\\a.txt"); },
     {"a.txt"}, {"c.txt", "x"}},
    {"UnfetchableFileEntry", {},
     [](PackageWriter& w) {
       // The long name packs well: the entry is stored packed, then damaged.
       return Start(w) && AddText(w, std::string(200, 'p')) && AddText(w, "c.txt");
     },
     [](std::vector<uint8_t>& package) { return DamagePackedEntry(package, kTagCopy); }, "Error",
     Corrupt, Head, {}, {"c.txt"}},
    {"DamagedRemovalEntry", {},
     [](PackageWriter& w) {
       uint8_t open[] = {5, 'a', 'b', 'c', 'd'};  // no terminator
       return Start(w) && AddText(w, "a.txt") && w.addString(kTagDelDir, "docs") &&
              w.addRecord(kTagDelFile, "DelF", open, sizeof open) &&
              w.addString(kTagDelFile, "later.txt");
     },
     {}, "Error", Corrupt,
     [](const std::string& dest) {
       return Head(dest) + Line("DelF", dest + "\\a.txt") + Line("DelD", dest + "\\docs");
     },
     {"a.txt"}, {}, {}, "a.txt"},
};

class RunError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RunError, IsShownThenEndsTheInstallerLeavingWhatWasMade) {
  const ErrorCase& c = GetParam();
  std::string dest = nep_test::WindowsTempPath("dest");
  if (c.prepare) c.prepare(dest);
  Installer run;
  ASSERT_TRUE(run.start(c.fill, c.damage));
  run.install(dest, true);
  MessageBoxInfo box;
  ASSERT_EQ(run.wait(&box), nep_test::kRunMessage);
  EXPECT_EQ(box.caption, c.caption);
  EXPECT_TRUE(box.okOnly);
  EXPECT_EQ(box.text, c.message(dest));
  // Read while the box is up: once the installer has ended, the control
  // is gone and its text is empty.
  ASSERT_TRUE(IsWindow(run.dialog));
  std::string item = nep_test::ControlText(run.dialog, 1014);
  EXPECT_NE(item, nep_test::kCompleteText);
  if (c.item) {
    EXPECT_EQ(item, c.item);
  }
  run.expectEndAfter(box);

  std::string log;
  bool hasLog = ReadFileBytes(dest + "\\UnInstall.log", &log);
  if (c.log) {
    ASSERT_TRUE(hasLog);
    EXPECT_EQ(log, c.log(dest));
  } else {
    EXPECT_FALSE(hasLog);
  }
  for (const std::string& name : c.present) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(dest + "\\" + name, &bytes) && bytes == kSettings) << name;
  }
  for (const std::string& name : c.absent) {
    EXPECT_FALSE(nep_test::PathExists(dest + "\\" + name)) << name;
  }
  if (c.check) c.check(dest);
}

INSTANTIATE_TEST_SUITE_P(Table, RunError, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
