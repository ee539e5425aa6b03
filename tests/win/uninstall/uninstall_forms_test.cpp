// Every log the installer writes is one the uninstaller reads: round trips
// through the real stub and the real uninstaller of installations that
// could not be removed before. Each installs a small product with the
// uninstaller (no shortcuts, no key) and compares the folder around the
// install directory with its state before:
// - a large installation (32,000 files with 120-character names, in 160
//   folders; a log of about 5.7 MB, read as a stream);
// - a drive root as the destination ("T:\" and "T:"), on a drive of the
//   test's own (a fixture maps it to a fresh folder);
// - a package that ships a file under the log's name: the installer stops
//   with "Setup corrupted" instead of writing over its open log, and the
//   log it leaves removes what was installed;
// - names that the system resolves (a level ending in a dot, a trailing
//   backslash, doubled and leading backslashes): the installer logs them
//   as written and makes them as resolved, and the uninstaller finds
//   them;
// - installations stopped mid-way, by a chunk that cannot be unpacked (a
//   package without the checksum) and by a file that cannot be created:
//   the log is complete up to the failure, the uninstaller started from
//   the install folder removes exactly what was made, and its last
//   message names what stayed and why.
#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "package/format.h"
#include "package/package_writer.h"
#include "uninstall_support.h"

namespace {

using nep_uninstall_test::InstallToCompletion;
using nep_uninstall_test::StartInstall;
using nep_uninstall_test::TreeSnapshot;

bool AddUninstaller(PackageWriter& w) {
  return w.addFile("nep-uninstall.exe", nep_test::WindowsPath(NEP_UNINSTALL_EXE));
}

// Installs until the run stops with a message box: its caption and text
// in `*box`, OK pressed, the installer ended.
void InstallUntilItsMessage(const std::string& setup, const std::string& dest,
                            nep_test::MessageBoxInfo* box) {
  nep_test::InstallerProcess installer;
  HWND dialog = StartInstall(&installer, setup, dest);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(installer.waitForMessageBox(box));
  nep_test::PressOk(*box);
  DWORD code = 99;
  ASSERT_TRUE(installer.waitForExit(&code));
}


// Removes the installation in `dest` through its uninstaller and expects
// the final message of a complete removal.
void UninstallAll(const std::string& dest, const std::string& appName, DWORD finishMs,
                  nep_uninstall_test::Conversation* out = nullptr) {
  nep_uninstall_test::Conversation talk =
      nep_uninstall_test::Uninstall(dest + "\\nep-uninstall.exe", appName, IDYES, finishMs);
  if (out) *out = talk;
  ASSERT_TRUE(talk.asked) << talk.message;
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, appName + " has been removed.");
}

TEST(UninstallForms, LargeInstallationRoundTrips) {
  std::string folder = nep_test::TestFolder();
  std::string temp = nep_uninstall_test::PrivateTempFolder(folder);
  const std::string appName = "Nep Forms Large";
  const int kFiles = 32000;
  std::string setup = folder + "\\setup.exe";
  std::string error;
  ASSERT_TRUE(nep_test::MakeInstaller(
      NEP_STUB_EXE, setup,
      [&](PackageWriter& w) {
        bool ok = w.addString(kTagAppName, appName) && w.addTotal() && AddUninstaller(w);
        // 200 to a folder: Wine looks a new name up through the whole
        // folder (names compare without case), which one folder of 32,000
        // would make take half an hour.
        for (int i = 0; ok && i < kFiles; ++i) {
          std::string name = "folder " + std::to_string(100 + i / 200) + "\\file " +
                             std::to_string(100000 + i) + " ";
          name += std::string(120 - name.size() - 4, 'n') + ".dat";
          ok = w.addFileBytes(name, "", 0);
        }
        return ok;
      },
      &error))
      << error;
  std::string dest = folder + "\\dest";
  auto before = TreeSnapshot(folder);
  InstallToCompletion(setup, dest, 600000);
  std::string log;
  ASSERT_TRUE(nep_test::ReadFileBytes(dest + "\\UnInstall.log", &log));
  ASSERT_GT(log.size(), 4u * 1024 * 1024);
  nep_uninstall_test::Conversation talk;
  UninstallAll(dest, appName, 600000, &talk);
  EXPECT_FALSE(nep_test::PathExists(dest));
  EXPECT_EQ(TreeSnapshot(folder), before);
  EXPECT_TRUE(TreeSnapshot(temp).empty());
  // A step of the bar for each line as it is carried out: while the files
  // go, the bar is seen past half of them.
  EXPECT_GT(talk.barRange, kFiles);
  EXPECT_GT(talk.barHighest, kFiles / 2);
  // Meanwhile the log, open for the removal, could be read by others and
  // changed by no one.
  EXPECT_TRUE(talk.logProbed);
  EXPECT_TRUE(talk.logReadable);
  EXPECT_FALSE(talk.logWritable);
}

// The drive of the test's own: "T:" maps to NEP_ROOT_DRIVE_DIR (the
// fixture's symbolic link in the prefix's dosdevices), empty at the start
// and after each form: "T:\" and "T:" (which the installer joins to names
// as "T:\name").
TEST(UninstallForms, InstallIntoADriveRootRoundTrips) {
  ASSERT_TRUE(nep_test::IsDirectory("T:\\")) << "no drive T: (the fixture maps it)";
  std::string folder = nep_test::TestFolder();
  std::string temp = nep_uninstall_test::PrivateTempFolder(folder);
  for (const char* form : {"T:\\", "T:"}) {
    SCOPED_TRACE(form);
    const std::string appName = std::string("Nep Forms Root ") + (form[2] ? "slash" : "bare");
    std::string setup = folder + "\\setup.exe";
    std::string error;
    ASSERT_TRUE(nep_test::MakeInstaller(
        NEP_STUB_EXE, setup,
        [&](PackageWriter& w) {
          return w.addString(kTagAppName, appName) && w.addTotal() && AddUninstaller(w) &&
                 w.addFileBytes("app.txt", "app", 3) &&
                 w.addFileBytes("docs\\guide.txt", "g", 1);
        },
        &error))
        << error;
    ASSERT_TRUE(TreeSnapshot("T:\\").empty());
    InstallToCompletion(setup, form, nep_test::kWaitMs);
    ASSERT_TRUE(nep_test::PathExists("T:\\docs\\guide.txt"));
    UninstallAll("T:", appName, nep_test::kWaitMs);
    EXPECT_TRUE(TreeSnapshot("T:\\").empty());
    EXPECT_TRUE(nep_test::IsDirectory("T:\\"));
    EXPECT_TRUE(TreeSnapshot(temp).empty());
  }
}

TEST(UninstallForms, ShippedFileUnderTheLogsNameIsADamagedPackage) {
  std::string folder = nep_test::TestFolder();
  std::string temp = nep_uninstall_test::PrivateTempFolder(folder);
  const std::string appName = "Nep Forms Log Name";
  std::string setup = folder + "\\setup.exe";
  std::string error;
  ASSERT_TRUE(nep_test::MakeInstaller(
      NEP_STUB_EXE, setup,
      [&](PackageWriter& w) {
        return w.addString(kTagAppName, appName) && w.addTotal() && AddUninstaller(w) &&
               w.addFileBytes("app.txt", "app", 3) &&
               w.addFileBytes("uninstall.LOG", "Name Remove other\nWork C:\\\n", 27) &&
               w.addFileBytes("after.txt", "after", 5);
      },
      &error))
      << error;
  std::string dest = folder + "\\dest";
  auto before = TreeSnapshot(folder);
  nep_test::MessageBoxInfo box;
  ASSERT_NO_FATAL_FAILURE(InstallUntilItsMessage(setup, dest, &box));
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.text, "Setup corrupted");
  std::string log;
  ASSERT_TRUE(nep_test::ReadFileBytes(dest + "\\UnInstall.log", &log));
  EXPECT_EQ(log, "Name Remove " + appName + "\nWork " + dest + "\nDelF " + dest +
                     "\\nep-uninstall.exe\nDelF " + dest + "\\app.txt\n");
  EXPECT_FALSE(nep_test::PathExists(dest + "\\after.txt"));
  UninstallAll(dest, appName, nep_test::kWaitMs);
  EXPECT_EQ(TreeSnapshot(folder), before);
  EXPECT_TRUE(TreeSnapshot(temp).empty());
}

// Flips a byte in the middle of the stored bytes of chunk `chunk` of the
// "Copy" entry that installs `name`.
bool ChangeChunkOf(std::vector<uint8_t>& package, const std::string& name, uint32_t chunk) {
  for (const nep_test::PackagedFile& file : nep_test::PackagedFiles(package)) {
    if (file.name != name || chunk >= file.chunks.size()) continue;
    const ChunkRecord& record = file.chunks[chunk];
    package[record.dataOffset + record.packedSize / 2] ^= 0x10;
    return true;
  }
  return false;
}

struct StoppedRun {
  const char* name;
  bool damagedChunk;       // else a folder of the user's stands at data.bin
  const char* caption;     // of the installer's message; "" for the application name
  const char* text;        // "" for "Error create file\n in " and the destination
};

void PrintTo(const StoppedRun& run, std::ostream* out) { *out << run.name; }

class StoppedMidWay : public ::testing::TestWithParam<StoppedRun> {};

TEST_P(StoppedMidWay, TheUninstallerRemovesExactlyWhatWasMade) {
  const StoppedRun& run = GetParam();
  std::string folder = nep_test::TestFolder();
  std::string temp = nep_uninstall_test::PrivateTempFolder(folder);
  const std::string appName = std::string("Nep Forms Stopped ") + run.name;
  std::string setup = folder + "\\setup.exe";
  std::string error;
  std::string big = nep_test::SampleText(700000, 3, false);  // two chunks
  std::function<bool(std::vector<uint8_t>&)> damage;
  if (run.damagedChunk) {
    damage = [](std::vector<uint8_t>& bytes) { return ChangeChunkOf(bytes, "lib\\big.dll", 1); };
  }
  ASSERT_TRUE(nep_test::MakeInstaller(
      NEP_STUB_EXE, setup,
      [&](PackageWriter& w) {
        return w.addString(kTagAppName, appName) && w.addTotal() && AddUninstaller(w) &&
               w.addFileBytes("app.txt", "app", 3) &&
               w.addFileBytes(run.damagedChunk ? "lib\\big.dll" : "data.bin", big.data(),
                              big.size()) &&
               w.addFileBytes("after.txt", "after", 5);
      },
      &error, damage))
      << error;
  std::string dest = folder + "\\dest";
  std::string stays = dest + "\\data.bin";
  if (!run.damagedChunk) {
    // The user's own folder, where the package puts a file.
    ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(stays.c_str(), nullptr));
    ASSERT_TRUE(nep_test::WriteFileBytes(stays + "\\mine.txt", "mine"));
  }
  auto before = TreeSnapshot(folder);
  nep_test::MessageBoxInfo box;
  ASSERT_NO_FATAL_FAILURE(InstallUntilItsMessage(setup, dest, &box));
  EXPECT_EQ(box.caption, run.caption[0] ? run.caption : appName.c_str());
  EXPECT_EQ(box.text, run.text[0] ? run.text : "Error create file\n in " + dest);
  // The log up to the failure: its file's line is the last.
  std::string log;
  ASSERT_TRUE(nep_test::ReadFileBytes(dest + "\\UnInstall.log", &log));
  std::string failed = dest + (run.damagedChunk ? "\\lib\\big.dll" : "\\data.bin");
  EXPECT_EQ(log, "Name Remove " + appName + "\nWork " + dest + "\nDelF " + dest +
                     "\\nep-uninstall.exe\nDelF " + dest + "\\app.txt\nDelF " + failed + "\n");
  EXPECT_FALSE(nep_test::PathExists(dest + "\\after.txt"));
  if (run.damagedChunk) {
    std::string cut;
    ASSERT_TRUE(nep_test::ReadFileBytes(failed, &cut));
    EXPECT_EQ(cut.size(), 512000u) << "the first chunk, not the second";
  }

  nep_uninstall_test::Conversation talk =
      nep_uninstall_test::Uninstall(dest + "\\nep-uninstall.exe", appName, IDYES);
  ASSERT_TRUE(talk.asked) << talk.message;
  ASSERT_TRUE(talk.finished);
  if (run.damagedChunk) {
    EXPECT_EQ(talk.message, appName + " has been removed.");
    EXPECT_EQ(TreeSnapshot(folder), before);
  } else {
    // The user's folder stays, with the install folder that holds it, each
    // named with the reason.
    EXPECT_EQ(talk.message, "Could not remove:\n" + stays +
                                " (a directory, named as a file: left alone)\n" + dest +
                                " (not empty: left in place)\n  data.bin\n");
    EXPECT_EQ(TreeSnapshot(folder), before);
  }
  EXPECT_TRUE(TreeSnapshot(temp).empty());
}

const StoppedRun kStoppedRuns[] = {
    {"damaged_chunk", true, "Error", "Setup corrupted"},
    {"file_not_created", false, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Runs, StoppedMidWay, ::testing::ValuesIn(kStoppedRuns),
                         [](const ::testing::TestParamInfo<StoppedRun>& info) {
                           return std::string(info.param.name);
                         });

// The application "Nep Forms Acme Inc." (its group folder is made as
// "...\Nep Forms Acme Inc"), a destination typed with a level ending in a
// dot and a trailing backslash (the log's "Work" line keeps both, and every
// line after it has two backslashes in a row), files named "notes.", with
// a doubled and with a leading backslash, and removal strings "cache\"
// and "settings.ini": the real stub installs them where the system puts
// them, the real uninstaller removes every one, and nothing beside them
// goes.
TEST(UninstallForms, NamesTheSystemResolvesRoundTrip) {
  std::string folder = nep_test::TestFolder();
  std::string temp = nep_uninstall_test::PrivateTempFolder(folder);
  const std::string appName = "Nep Forms Acme Inc.";
  const std::string group = nep_uninstall_test::ShellFolder(CSIDL_PROGRAMS) + "\\Nep Forms Acme Inc";
  std::string setup = folder + "\\setup.exe";
  std::string error;
  ASSERT_TRUE(nep_test::MakeInstaller(
      NEP_STUB_EXE, setup,
      [&](PackageWriter& w) {
        w.setNameRules(false);  // names nep-pack would refuse at their lines
        return w.addString(kTagAppName, appName) && w.addTotal() && AddUninstaller(w) &&
               w.addFileBytes("notes.", "notes", 5) &&
               w.addFileBytes("docs\\\\guide.txt", "guide", 5) &&
               w.addFileBytes("\\lead.txt", "lead", 4) &&
               w.addShortcut(kTagGroupLink, "Read the notes", "notes.") &&
               w.addString(kTagDelDir, "cache\\") && w.addString(kTagDelFile, "settings.ini");
      },
      &error))
      << error;
  // The destination's parent holds a file of the user's, which stays.
  std::string parent = folder + "\\dest";
  ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr));
  ASSERT_TRUE(nep_test::WriteFileBytes(parent + "\\keep.txt", "keep"));
  auto before = TreeSnapshot(folder);
  ASSERT_FALSE(nep_test::PathExists(group));

  InstallToCompletion(setup, parent + "\\Acme Inc.\\", nep_test::kWaitMs);
  const std::string made = parent + "\\Acme Inc";
  std::string log;
  ASSERT_TRUE(nep_test::ReadFileBytes(made + "\\UnInstall.log", &log));
  const std::string work = parent + "\\Acme Inc.\\";
  EXPECT_NE(log.find("\nWork " + work + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nDelF " + work + "\\notes.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nDelD " + work + "\\cache\\\n"), std::string::npos) << log;
  std::string bytes;
  EXPECT_TRUE(nep_test::ReadFileBytes(made + "\\notes", &bytes) && bytes == "notes");
  EXPECT_TRUE(nep_test::ReadFileBytes(made + "\\docs\\guide.txt", &bytes) && bytes == "guide");
  EXPECT_TRUE(nep_test::ReadFileBytes(made + "\\lead.txt", &bytes) && bytes == "lead");
  EXPECT_TRUE(nep_test::PathExists(group + "\\Read the notes.lnk"));
  // What the program makes later, and the removal strings name.
  ASSERT_TRUE(CreateDirectoryA((made + "\\cache").c_str(), nullptr));
  ASSERT_TRUE(nep_test::WriteFileBytes(made + "\\cache\\x.tmp", "x"));
  ASSERT_TRUE(nep_test::WriteFileBytes(made + "\\settings.ini", "s"));

  UninstallAll(made, appName, nep_test::kWaitMs);
  EXPECT_EQ(TreeSnapshot(folder), before);
  EXPECT_FALSE(nep_test::PathExists(group));
  EXPECT_TRUE(TreeSnapshot(temp).empty());
}

}  // namespace
