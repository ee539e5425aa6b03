// Test support for nep-uninstall under Wine: its message boxes (its
// question has no OK button, and its last message comes from its copy in
// the temporary folder, another process), logs written line by line, and
// snapshots of folders and registry keys to compare before and after.
#ifndef NEP_TESTS_WIN_UNINSTALL_SUPPORT_H
#define NEP_TESTS_WIN_UNINSTALL_SUPPORT_H

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "harness/driver.h"

namespace nep_uninstall_test {

struct Box {
  HWND window = nullptr;
  DWORD pid = 0;
  std::string caption;
  std::string text;
};

// A visible message box (class "#32770") with `caption` of process `pid`,
// or of any process but this one when `pid` is 0. False on timeout.
bool WaitForBox(const std::string& caption, DWORD pid, Box* box, DWORD timeoutMs = 30000);
// Clicks button `id` of a box (posted).
void Click(const Box& box, int id);

// A process known by id, killed when the guard goes away while it runs.
class ProcessGuard {
 public:
  ProcessGuard() = default;
  ~ProcessGuard();
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;
  bool adopt(DWORD pid);
  bool waitForExit(DWORD timeoutMs = 30000);

 private:
  HANDLE process_ = nullptr;
};

// Writes `lines` each followed by one line feed, and nothing else.
bool WriteLog(const std::string& path, const std::vector<std::string>& lines);
// The uninstaller under test copied to `dir`\nep-uninstall.exe; its path.
std::string PlaceUninstaller(const std::string& dir);

// Every file and directory below `dir` (relative names, directories with
// a trailing backslash) with each file's size and attributes.
std::map<std::string, std::string> TreeSnapshot(const std::string& dir);
// Every key below and including `subkey` of `root`, and every value
// with its type and data, as text lines.
std::map<std::string, std::string> RegistrySnapshot(HKEY root, const std::string& subkey);
bool KeyExists(HKEY root, const std::string& subkey);
void DeleteKeyTree(HKEY root, const std::string& subkey);

// The user's folder for `csidl` (desktop, Programs).
std::string ShellFolder(int csidl);

// The whole conversation with a started uninstaller: its question, the
// answer, and (after "Yes") the last message of its temporary copy, or of
// the first process when no copy could start.
struct Conversation {
  bool asked = false;
  std::string question, questionCaption;
  bool firstEnded = false;    // the first process ended after the answer (or a refusal)
  bool inOwnProcess = false;  // no copy started: the first process removed and told itself
  bool finished = false;  // the last message was shown and its process ended
  std::string message;
  // The removal's progress bar: its range and the highest position seen
  // (-1: no bar seen) while the test waited for the last message.
  int barRange = 0, barHighest = -1;
  // Tried while the bar stood before its half: the log could be opened by
  // another program for reading, for writing.
  bool logProbed = false, logReadable = false, logWritable = false;
};

// Starts `exe` (in its directory, with TMP and TEMP of this process),
// waits for the question with caption `appName`, answers it with `answer`
// (IDYES or IDNO) and, after "Yes", waits for the last message, presses
// OK and waits for the end of the process that showed it (the copy, or
// the first process itself when no copy could start). A box shown at once
// instead of the question (a refused log) lands in `message`, with `asked`
// false.
// `finishMs`: how long the removal may take until its last message;
// `shareStandardHandles`: see nep_test::InstallerProcess::start.
Conversation Uninstall(const std::string& exe, const std::string& appName, int answer,
                       DWORD finishMs = 30000, bool shareStandardHandles = false);

// Starts `setup`, types `dest`, clears "Run after install" and presses
// "Next". The dialog, or null.
HWND StartInstall(nep_test::InstallerProcess* installer, const std::string& setup,
                  const std::string& dest);

// Installs `setup` into `dest` through its dialog as a user would ("Run
// after install" cleared), to its completion view and "Ok", each step
// waited for at most `waitMs`. Its failures are the calling test's.
void InstallToCompletion(const std::string& setup, const std::string& dest,
                         unsigned long waitMs = 30000);

// Points TMP and TEMP of this process (and so of the uninstallers it
// starts) at a fresh folder; its path.
std::string PrivateTempFolder(const std::string& testFolder);

}  // namespace nep_uninstall_test

#endif
