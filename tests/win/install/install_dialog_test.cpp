// The install run in this process, on the real dialog 101: what the
// controls receive, in order (views, progress range and positions, status
// and item lines, title switches), the log it leaves, a second "Next", and
// the package heap's peak while large files are written.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/test_package.h"
#include "install_support.h"
#include "package/format.h"
#include "package/package_writer.h"
#include "shell/setup_state.h"
#include "ui/resource_ids.h"

namespace {

using namespace nep_install_test;

const char kAppName[] = "Dialog Tool";

struct PackageFile {
  std::string name;
  std::string bytes;
};

bool FillPackage(PackageWriter& writer, const std::vector<PackageFile>& files) {
  std::vector<uint8_t> picture = nep_test::MakeDib(8, -8, 8, 0, 256);
  bool ok = writer.addString(kTagAppName, kAppName) && writer.addTotal() &&
            writer.addPicture(NEP_PICTURE_TITLE, picture.data(), picture.size()) &&
            writer.addPicture(NEP_PICTURE_PROGRESS, picture.data(), picture.size()) &&
            writer.addPicture(NEP_PICTURE_DONE, picture.data(), picture.size());
  for (const PackageFile& file : files) {
    ok = ok && writer.addFileBytes(file.name, file.bytes.data(), file.bytes.size());
  }
  return ok;
}

std::string ItemLine(HWND dialog) {
  char text[300] = {};
  GetDlgItemTextA(dialog, IDC_ITEM_LINE, text, sizeof text);
  return text;
}

TEST(InstallDialog, ControlsFollowTheSequenceAndTheBarCountsBytes) {
  const std::vector<PackageFile> files = {
      {"a.txt", SampleText(100, 1, true)},
      {"sub\\deep\\b.bin", SampleText(2 * kChunkSize + 1000, 2, false)},
      {"empty.dat", ""},
      {"one.dat", "1"},  // a write of one byte
  };
  InProcessInstaller installer([&](PackageWriter& w) { return FillPackage(w, files); });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath("dest");
  uint32_t total = 100 + 2 * kChunkSize + 1000 + 1;
  ASSERT_EQ(setupState.totalBytes, total);

  std::vector<ControlEvent> expected = ProgressViewEvents();
  expected.push_back(Range(total));
  expected.push_back(Text(IDC_ITEM_LINE, "a.txt"));
  expected.push_back(Pos(100));
  expected.push_back(Text(IDC_ITEM_LINE, "sub\\deep\\b.bin"));
  expected.push_back(Pos(100 + kChunkSize));
  expected.push_back(Pos(100 + 2 * kChunkSize));
  expected.push_back(Pos(total - 1));
  expected.push_back(Text(IDC_ITEM_LINE, "empty.dat"));
  expected.push_back(Text(IDC_ITEM_LINE, "one.dat"));
  expected.push_back(Pos(total));
  expected.push_back(Image());  // the done picture
  AppendCompletionView(&expected);
  {
    installer.type(dest);
    DialogRecorder recorder(installer.dialog);
    installer.next();
    EXPECT_EQ(recorder.events, expected) << "received:\n" << Describe(recorder.events);
  }
  EXPECT_FALSE(installer.finished());  // the completion view stays open
  EXPECT_EQ(setupState.logFile, -1);   // the log is closed
  EXPECT_EQ(SendDlgItemMessageA(installer.dialog, IDC_PROGRESS, PBM_GETPOS, 0, 0),
            static_cast<LRESULT>(total));
  for (const PackageFile& file : files) {
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(dest + "\\" + file.name, &bytes)) << file.name;
    EXPECT_TRUE(bytes == file.bytes) << file.name;
  }

  // Enter still reaches the hidden default button: a second run is
  // ignored, and so are the destination rule and the preparation: a
  // destination deleted meanwhile is not made again.
  std::string log = dest + "\\UnInstall.log";
  for (const char* name : {"a.txt", "sub\\deep\\b.bin", "empty.dat", "one.dat", "UnInstall.log"}) {
    ASSERT_TRUE(DeleteFileA((dest + "\\" + name).c_str())) << name;
  }
  for (const char* name : {"sub\\deep", "sub", ""}) {
    ASSERT_TRUE(RemoveDirectoryA((dest + "\\" + name).c_str())) << name;
  }
  {
    DialogRecorder recorder(installer.dialog);
    installer.next();
    EXPECT_TRUE(recorder.events.empty()) << Describe(recorder.events);
  }
  EXPECT_FALSE(nep_test::PathExists(dest));
  EXPECT_FALSE(installer.finished());
}

// A total of 2 GiB or more (the "SumC" figure; the files here are small):
// the bar's signed limits get the range and every position halved, so the
// bar stands in proportion instead of full from the first chunk.
TEST(InstallDialog, TotalsOfTwoGibibytesAndMoreMoveTheBarInProportion) {
  const std::vector<PackageFile> files = {{"a.txt", SampleText(1000, 1, true)}};
  InProcessInstaller installer([&](PackageWriter& w) { return FillPackage(w, files); });
  ASSERT_EQ(installer.error, "");
  setupState.totalBytes = 0xC0000000u;
  std::vector<ControlEvent> expected = ProgressViewEvents();
  expected.push_back(Range(0x60000000u));
  expected.push_back(Text(IDC_ITEM_LINE, "a.txt"));
  expected.push_back(Pos(500));
  expected.push_back(Image());
  AppendCompletionView(&expected);
  installer.type(nep_test::WindowsTempPath("dest"));
  DialogRecorder recorder(installer.dialog);
  installer.next();
  EXPECT_EQ(recorder.events, expected) << "received:\n" << Describe(recorder.events);
  PBRANGE range = {};
  SendDlgItemMessageA(installer.dialog, IDC_PROGRESS, PBM_GETRANGE, FALSE,
                      reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iHigh, 0x60000000);
  EXPECT_EQ(SendDlgItemMessageA(installer.dialog, IDC_PROGRESS, PBM_GETPOS, 0, 0), 500);
}

TEST(InstallDialog, EmptyPackageKeepsCopyFilesAndAnEmptyBar) {
  InProcessInstaller installer([](PackageWriter& w) { return FillPackage(w, {}); });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath("dest");
  std::vector<ControlEvent> expected = ProgressViewEvents();
  expected.push_back(Range(0));
  expected.push_back(Image());
  AppendCompletionView(&expected);
  installer.type(dest);
  DialogRecorder recorder(installer.dialog);
  installer.next();
  EXPECT_EQ(recorder.events, expected) << "received:\n" << Describe(recorder.events);
  std::string log;
  ASSERT_TRUE(ReadFileBytes(dest + "\\UnInstall.log", &log));
  EXPECT_EQ(log, std::string("Name Remove ") + kAppName + "\nWork " + dest + "\n");
  char status[64] = {};
  GetDlgItemTextA(installer.dialog, IDC_STATUS_LINE, status, sizeof status);
  EXPECT_STREQ(status, "Copy files");
}

TEST(InstallDialog, MemoryFollowsOneChunkNotTheFile) {
  PeakCountingHeap heap;
  const std::vector<PackageFile> files = {
      {"big1.bin", SampleText(4 * kChunkSize + 17, 3, false)},
      {"big2.txt", SampleText(3 * kChunkSize, 4, true)},
  };
  size_t before = 0;
  {
    InProcessInstaller installer([&](PackageWriter& w) { return FillPackage(w, files); });
    ASSERT_EQ(installer.error, "");
    before = heap.live();  // the directory
    installer.type(nep_test::WindowsTempPath("dest"));
    installer.next();
    ASSERT_EQ(ItemLine(installer.dialog), nep_test::kCompleteText);
  }
  // One chunk buffer, the entry's payload and the directory at most.
  EXPECT_LE(heap.peak(), before + kChunkSize + 4096);
  EXPECT_GE(heap.peak(), static_cast<size_t>(kChunkSize));
  EXPECT_EQ(heap.live(), 0u);
}

}  // namespace
