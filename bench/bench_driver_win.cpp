// The Windows side of the benchmarks, run under Wine: starts an installer
// and times it from process start to the end of its work, sampling the
// process's own memory counters while it runs.
//
//   nep_bench_driver ours SETUP.exe DEST     our installer, through its dialog
//   nep_bench_driver nsis SETUP.exe DEST     an NSIS installer, silent (/S /D=)
//   nep_bench_driver trivial PROGRAM COUNT   start and end of a trivial process
//   nep_bench_driver dialog PROGRAM COUNT    start of a program to its dialog
//   nep_bench_driver uninstall DIR           nep-uninstall in DIR: "Yes" at once,
//                                            to the folder gone and its last message
//   nep_bench_driver nsis-uninstall DIR      NSIS's uninstaller in DIR, silent and
//                                            in place (/S _?=DIR)
//
// Each prints "key=value" lines on stdout (times in milliseconds, memory in
// bytes) and exits with 0, or prints "error=..." and exits with 1.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "bench_clock_win.h"
#include "harness/driver.h"

namespace {

using nep_test::InstallerProcess;

const char kCompleteText[] = " Install complete!";
enum { kEdit = 1000, kRunAfter = 1003, kNext = 1006, kCancel = 1007, kItem = 1014 };
const DWORD kInstallTimeoutMs = 30 * 60 * 1000;
const DWORD kPollMs = 5;

int Fail(const std::string& why) {
  printf("error=%s\n", why.c_str());
  return 1;
}

// The highest counters seen over the samples of a run. Wine fills the
// counters of another process from its /proc status: PeakWorkingSetSize is
// the resident high-water mark (mapped image pages included),
// PagefileUsage the anonymous resident memory at the moment of sampling
// (heap, stacks, private copies), so its maximum over samples every few
// milliseconds is the process's own private peak.
struct MemoryPeak {
  SIZE_T peakWorkingSet = 0;
  SIZE_T peakPagefile = 0;
  SIZE_T maxPagefile = 0;
  SIZE_T maxPrivate = 0;
  int samples = 0;

  void sample(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
      return;
    }
    ++samples;
    if (counters.PeakWorkingSetSize > peakWorkingSet) peakWorkingSet = counters.PeakWorkingSetSize;
    if (counters.PeakPagefileUsage > peakPagefile) peakPagefile = counters.PeakPagefileUsage;
    if (counters.PagefileUsage > maxPagefile) maxPagefile = counters.PagefileUsage;
    if (counters.PrivateUsage > maxPrivate) maxPrivate = counters.PrivateUsage;
  }

  void print() const {
    printf("peak_working_set=%lu\npeak_pagefile=%lu\nmax_pagefile=%lu\nmax_private=%lu\n"
           "memory_samples=%d\n",
           (unsigned long)peakWorkingSet, (unsigned long)peakPagefile,
           (unsigned long)maxPagefile, (unsigned long)maxPrivate, samples);
  }
};

HANDLE OpenForCounters(DWORD pid) {
  return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
}

// The item line read without a message: the text the window holds, as the
// window manager keeps it, so polling never waits for the busy installer.
std::string ItemLine(HWND dialog) {
  char text[64] = {};
  GetWindowTextA(GetDlgItem(dialog, kItem), text, sizeof text);
  return text;
}

// Our installer as a user runs it: the dialog, the destination typed,
// "Run after install" cleared, "Next", then " Install complete!".
int RunOurs(const std::string& exe, const std::string& dest) {
  InstallerProcess process;
  double start = Now();
  if (!process.start(exe, "\"" + exe + "\"", std::string())) return Fail("cannot start " + exe);
  HANDLE counters = OpenForCounters(process.pid());
  MemoryPeak memory;
  HWND dialog = process.waitForDialog();
  if (!dialog) return Fail("no dialog 101");
  double dialogShown = Now();
  nep_test::SetControlText(dialog, kEdit, dest);
  if (nep_test::CheckState(dialog, kRunAfter) == BST_CHECKED) {
    // A click, as the user's: the box clears itself and tells the dialog.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(GetDlgItem(dialog, kRunAfter), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 10000,
                        &ignored);
  }
  if (nep_test::CheckState(dialog, kRunAfter) != BST_UNCHECKED) {
    return Fail("\"Run after install\" stays ticked");
  }
  double next = Now();
  nep_test::PressButton(dialog, kNext);
  double done = 0;
  // Every look at the installer is a request to the one Wine server that
  // the installer's own file calls wait on, and a memory sample reads its
  // /proc status: polled more often, the driver would slow what it times.
  for (int poll = 0;; ++poll) {
    memory.sample(counters);
    if (ItemLine(dialog) == kCompleteText) {
      done = Now();
      break;
    }
    if (!process.running()) return Fail("the installer ended before its completion view");
    nep_test::MessageBoxInfo box;
    if (poll % 20 == 0 && process.waitForMessageBox(&box, 0)) {
      return Fail("message box: " + box.text);
    }
    if (Now() - next > kInstallTimeoutMs) return Fail("no completion view");
    Sleep(kPollMs);
  }
  memory.sample(counters);
  nep_test::PressButton(dialog, kCancel);  // "Ok" on the completion view
  DWORD code = 99;
  if (!process.waitForExit(&code)) return Fail("the installer did not end after Ok");
  double exited = Now();
  CloseHandle(counters);
  printf("start_to_dialog_ms=%.1f\nnext_to_complete_ms=%.1f\nstart_to_complete_ms=%.1f\n"
         "start_to_exit_ms=%.1f\nexit_code=%lu\n",
         dialogShown - start, done - next, done - start, exited - start, code);
  memory.print();
  return code == 0 ? 0 : Fail("exit code " + std::to_string(code));
}

// A process started with `commandLine`, timed to its end.
int RunToExit(const std::string& exe, const std::string& commandLine, DWORD timeoutMs,
              double* elapsed, MemoryPeak* memory) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  std::string line = commandLine;
  double start = Now();
  if (!CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return Fail("cannot start " + exe);
  }
  DWORD waited = WAIT_TIMEOUT;
  while (waited == WAIT_TIMEOUT && Now() - start < timeoutMs) {
    if (memory) memory->sample(info.hProcess);
    waited = WaitForSingleObject(info.hProcess, memory ? kPollMs : timeoutMs);
  }
  *elapsed = Now() - start;
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  if (waited != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 99);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  if (waited != WAIT_OBJECT_0) return Fail("timeout");
  if (code != 0) return Fail("exit code " + std::to_string(code));
  return 0;
}

// NSIS's silent install: /D= must be the last option and is not quoted.
int RunNsis(const std::string& exe, const std::string& dest) {
  double elapsed = 0;
  MemoryPeak memory;
  int status = RunToExit(exe, "\"" + exe + "\" /S /D=" + dest, kInstallTimeoutMs, &elapsed,
                         &memory);
  if (status) return status;
  printf("start_to_exit_ms=%.1f\n", elapsed);
  memory.print();
  return 0;
}

int RunTrivial(const std::string& exe, int count) {
  for (int i = 0; i < count; ++i) {
    double elapsed = 0;
    int status = RunToExit(exe, "\"" + exe + "\"", 60000, &elapsed, nullptr);
    if (status) return status;
    printf("start_to_exit_ms=%.1f\n", elapsed);
  }
  return 0;
}

// A program that shows a dialog: start to the dialog, then closed.
int RunDialog(const std::string& exe, int count) {
  for (int i = 0; i < count; ++i) {
    InstallerProcess process;
    double start = Now();
    if (!process.start(exe, "\"" + exe + "\"", std::string())) return Fail("cannot start " + exe);
    HWND dialog = process.waitForDialog();
    if (!dialog) return Fail("no dialog");
    double shown = Now();
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    DWORD code = 99;
    if (!process.waitForExit(&code)) return Fail("the dialog program did not end");
    printf("start_to_dialog_ms=%.1f\n", shown - start);
  }
  return 0;
}

// nep-uninstall's boxes: its question, a visible box of `process` with a
// Yes button; its last message, shown by its copy in the temporary folder,
// a visible box with an OK button of another process than this one and
// `process`.
struct BoxSearch {
  DWORD process;
  bool question;
  HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM context) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == GetCurrentProcessId() || (owner == search->process) != search->question) {
    return TRUE;
  }
  char name[16] = "";
  GetClassNameA(window, name, sizeof name);
  if (strcmp(name, "#32770") != 0 || !IsWindowVisible(window) ||
      !GetDlgItem(window, search->question ? IDYES : IDOK)) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND FindBoxOf(DWORD process, bool question) {
  BoxSearch search = {process, question, nullptr};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int RunUninstall(const std::string& dir) {
  std::string exe = dir + "\\nep-uninstall.exe";
  InstallerProcess process;
  double start = Now();
  if (!process.start(exe, "\"" + exe + "\"", dir)) return Fail("cannot start " + exe);
  HWND question = nullptr;
  while (!(question = FindBoxOf(process.pid(), true))) {
    nep_test::MessageBoxInfo box;
    if (process.waitForMessageBox(&box, 0)) return Fail("no question but: " + box.text);
    if (!process.running() || Now() - start > 60000) return Fail("no question");
    Sleep(kPollMs);
  }
  double asked = Now();
  PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(question, IDYES)));
  double gone = 0, shown = 0;
  HWND last = nullptr;
  while (!shown) {
    if (!gone && !Exists(dir)) gone = Now();
    last = FindBoxOf(process.pid(), false);
    if (last) shown = Now();
    if (Now() - asked > kInstallTimeoutMs) return Fail("no last message");
    if (!shown) Sleep(kPollMs);
  }
  char text[512] = "";
  GetWindowTextA(GetDlgItem(last, 0xFFFF), text, sizeof text);
  DWORD owner = 0;
  GetWindowThreadProcessId(last, &owner);
  HANDLE copy = OpenProcess(SYNCHRONIZE, FALSE, owner);
  PostMessageA(last, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(last, IDOK)));
  if (copy) {
    WaitForSingleObject(copy, 30000);
    CloseHandle(copy);
  }
  if (!gone) gone = Exists(dir) ? 0 : Now();
  if (!gone) return Fail(std::string("the folder stays: ") + text);
  printf("start_to_question_ms=%.1f\nyes_to_gone_ms=%.1f\nyes_to_message_ms=%.1f\n"
         "start_to_message_ms=%.1f\n",
         asked - start, gone - asked, shown - asked, shown - start);
  return 0;
}

// NSIS's uninstaller in its folder, silent: with _?= it runs there, with
// no copy of itself, and leaves its own file.
int RunNsisUninstall(const std::string& dir) {
  std::string exe = dir + "\\uninstall.exe";
  double elapsed = 0;
  int status = RunToExit(exe, "\"" + exe + "\" /S _?=" + dir, kInstallTimeoutMs, &elapsed,
                         nullptr);
  if (status) return status;
  printf("start_to_exit_ms=%.1f\n", elapsed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  bool folderOnly = mode == "uninstall" || mode == "nsis-uninstall";
  if (argc != (folderOnly ? 3 : 4)) {
    fprintf(stderr, "usage: nep_bench_driver ours|nsis SETUP.exe DEST | trivial|dialog PROGRAM COUNT"
                    " | uninstall|nsis-uninstall DIR\n");
    return 2;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (mode == "ours") return RunOurs(argv[2], argv[3]);
  if (mode == "nsis") return RunNsis(argv[2], argv[3]);
  if (mode == "trivial") return RunTrivial(argv[2], atoi(argv[3]));
  if (mode == "dialog") return RunDialog(argv[2], atoi(argv[3]));
  if (mode == "uninstall") return RunUninstall(argv[2]);
  if (mode == "nsis-uninstall") return RunNsisUninstall(argv[2]);
  fprintf(stderr, "nep_bench_driver: unknown mode %s\n", mode.c_str());
  return 2;
}
