/*
 * Drives an uninstaller or installer from outside, as a user would, by finding its windows,
 * reading their text and pressing their buttons, and records folders and registry keys as maps
 * that a test can compare. Uninstall is the main path: Converse starts the program, answers its
 * first box and follows the removal to its last message, filling a Conversation as it goes, and
 * then programs left in the temporary folder are ended. That cleanup reads TEMP from this
 * process's environment, the same variable PrivateTempFolder sets, so a test calls
 * PrivateTempFolder first. Waiting is done by polling, and a timeout shows as false or as a flag
 * left unset.
 */
#include "uninstall_support.h"

#include <commctrl.h>
#include <shlobj.h>
#include <stdio.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"

namespace nep_uninstall_test {

namespace {

// Loops add this step per round instead of reading a clock, so time spent in other calls is not
// counted and a timeout is a lower bound: 30000 ms means 601 looks with at least 50 ms between
// them.
const DWORD kPollMs = 50;

std::string Utf8(const std::wstring& wide) {
  char text[4096];
  // The length -1 converts the terminator too, so success gives at least 1 even for an empty name,
  // and 0 means failure.
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text, sizeof text, nullptr,
                                   nullptr);
  return length > 0 ? std::string(text) : std::string("?");
}

// Listed through the wide functions (an ANSI listing converts names outside
// the code page best-fit); names in UTF-8.
void Snapshot(const std::wstring& dir, const std::string& prefix,
              std::map<std::string, std::string>* out) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  // A missing folder adds nothing, so at the top level it gives the same empty map as an empty
  // folder.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring wideName = data.cFileName;
    // Following "." or ".." would make the recursion below endless.
    if (wideName == L"." || wideName == L"..") continue;
    std::string name = Utf8(wideName);
    char detail[64];
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[prefix + name + "\\"] = "dir";
      Snapshot(dir + L"\\" + wideName, prefix + name + "\\", out);
    } else {
      // The attributes are in hexadecimal: a 14-byte file with only the archive bit reads "14
      // bytes, attributes 20". Contents and times are not recorded, so a change that keeps size
      // and attributes goes unnoticed.
      snprintf(detail, sizeof detail, "%lu bytes, attributes %lx",
               static_cast<unsigned long>(data.nFileSizeLow),
               static_cast<unsigned long>(data.dwFileAttributes));
      (*out)[prefix + name] = detail;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

void SnapshotKey(HKEY root, const std::string& subkey, std::map<std::string, std::string>* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  (*out)[subkey + "\\"] = "key";
  for (DWORD i = 0;; ++i) {
    char name[1024];
    BYTE data[4096];
    // Both sizes go in as room and come back as length, so they are set anew for each value. The
    // data is kept as raw bytes after its type number: a REG_SZ "x" written with 2 bytes becomes
    // "1:x" and a null character.
    DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
    if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    (*out)[subkey + "\\" + name] =
        std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), dataSize);
  }
  // Child names are gathered first so that this key is closed before the descent, which leaves one
  // key open at a time however deep the tree is.
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    char name[1024];
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    children.push_back(name);
  }
  RegCloseKey(key);
  for (const std::string& child : children) SnapshotKey(root, subkey + "\\" + child, out);
}

// Ends every process whose program lies in `folder` (a copy that showed
// no message), so that a failing test leaves nothing running.
void KillProgramsIn(const std::string& folder) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32 entry = {};
  // Process32First fails unless the structure's size is filled in.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE |
                                 SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!process) continue;
    char path[MAX_PATH] = "";
    DWORD size = MAX_PATH;
    // The added backslash keeps a sibling out: for "C:\temp", "C:\temp2\a.exe" does not match.
    // Case is ignored, as in Windows paths.
    if (QueryFullProcessImageNameA(process, 0, path, &size) &&
        _strnicmp(path, (folder + "\\").c_str(), folder.size() + 1) == 0) {
      TerminateProcess(process, 99);
      // TerminateProcess only starts the end; until the process is gone its program file cannot be
      // deleted.
      WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

}  // namespace

// With a timeout of 0 this looks once and, finding nothing, still sleeps one step before it
// returns false, so callers can use it as the pause of their own loops. The box is written only on
// a match, and its text may still be empty if the window has just appeared.
bool WaitForBox(const std::string& caption, DWORD pid, Box* box, DWORD timeoutMs) {
  for (DWORD waited = 0; waited <= timeoutMs; waited += kPollMs) {
    for (HWND window : nep_test::DialogWindows(pid)) {
      // GetWindowText reads another process's caption without sending it
      // a message.
      char text[256] = "";
      GetWindowTextA(window, text, sizeof text);
      if (caption != text) continue;
      box->window = window;
      GetWindowThreadProcessId(window, &box->pid);
      box->caption = caption;
      // A standard message box holds its text in the static control with this id.
      box->text = nep_test::WindowText(GetDlgItem(window, 0xFFFF));
      return true;
    }
    Sleep(kPollMs);
  }
  return false;
}

void Click(const Box& box, int id) { nep_test::PressButton(box.window, id); }

ProcessGuard::~ProcessGuard() {
  if (!process_) return;
  // A zero wait that times out means the process still runs; one that has ended is only closed.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

// Holding the handle keeps the wait tied to this very process, even if its id is used again later.
// A guard takes one process, since the destructor closes just the handle stored last.
bool ProcessGuard::adopt(DWORD pid) {
  process_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  return process_ != nullptr;
}

// False also when no process was adopted, so a failed adopt shows up here.
bool ProcessGuard::waitForExit(DWORD timeoutMs) {
  return process_ && WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
}

bool WriteLog(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return nep_test::WriteFileBytes(path, text);
}

std::string PlaceUninstaller(const std::string& dir) {
  std::string exe = dir + "\\nep-uninstall.exe";
  // FALSE lets the copy replace an uninstaller left in the folder by an earlier run.
  CopyFileA(nep_test::WindowsPath(NEP_UNINSTALL_EXE).c_str(), exe.c_str(), FALSE);
  return exe;
}

std::map<std::string, std::string> TreeSnapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  wchar_t wide[32768];
  // The path is in the ANSI code page while the listing is wide. A path that cannot be converted
  // gives an empty map.
  if (MultiByteToWideChar(CP_ACP, 0, dir.c_str(), -1, wide, 32768) > 0) Snapshot(wide, "", &out);
  return out;
}

// A missing key gives an empty map, while a key without values or children gives one entry, its
// own.
std::map<std::string, std::string> RegistrySnapshot(HKEY root, const std::string& subkey) {
  std::map<std::string, std::string> out;
  SnapshotKey(root, subkey, &out);
  return out;
}

bool KeyExists(HKEY root, const std::string& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// RegDeleteKey refuses a key that has subkeys, so children go first. Their names are collected
// before any is deleted, because deleting during the enumeration would shift the indexes and skip
// some.
void DeleteKeyTree(HKEY root, const std::string& subkey) {
  std::vector<std::string> children;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    char name[1024];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    children.push_back(name);
  }
  RegCloseKey(key);
  for (const std::string& child : children) DeleteKeyTree(root, subkey + "\\" + child);
  RegDeleteKeyA(root, subkey.c_str());
}

std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
  return path;
}

HWND StartInstall(nep_test::InstallerProcess* installer, const std::string& setup,
                  const std::string& dest) {
  if (!installer->start(setup, "\"" + setup + "\"", nep_test::TestFolder())) return nullptr;
  HWND dialog = installer->waitForDialog();
  if (!dialog || !nep_test::SetControlText(dialog, 1000, dest)) return nullptr;
  DWORD_PTR ignored = 0;
  // The dialog belongs to another process, so the message has a time limit: a hung installer
  // cannot block the test.
  SendMessageTimeoutA(GetDlgItem(dialog, 1003), BM_SETCHECK, BST_UNCHECKED, 0, SMTO_ABORTIFHUNG,
                      10000, &ignored);
  nep_test::PressButton(dialog, 1003);
  nep_test::PressButton(dialog, 1006);
  return dialog;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, so a
// caller that must not go on has to check for failure itself.
void InstallToCompletion(const std::string& setup, const std::string& dest,
                         unsigned long waitMs) {
  nep_test::InstallerProcess installer;
  HWND dialog = StartInstall(&installer, setup, dest);
  ASSERT_TRUE(dialog) << setup;
  nep_test::MessageBoxInfo box;
  ASSERT_EQ(installer.waitForRunEnd(dialog, &box, waitMs), nep_test::kRunCompleted) << box.text;
  nep_test::PressButton(dialog, 1007);
  DWORD code = 99;
  ASSERT_TRUE(installer.waitForExit(&code));
}

std::string PrivateTempFolder(const std::string& testFolder) {
  std::string temp = nep_test::FreshFolder(testFolder, "temp");
  // Both are set because the system's lookup of the temporary folder tries TMP before TEMP, while
  // Uninstall reads TEMP for its cleanup. They stay set after the test, until the next call.
  SetEnvironmentVariableA("TMP", temp.c_str());
  SetEnvironmentVariableA("TEMP", temp.c_str());
  return temp;
}

namespace {

// Handed to WatchBar by address through the parameter of EnumWindows, which returns only after its
// last callback, so a local object lives long enough.
struct Watch {
  Conversation* talk;
  std::string log;  // the log's path
};

// While the removal is well under way (the log is open and stays so for a
// while yet), whether others may read the log and whether they may write it.
void ProbeLog(const Watch& watch) {
  // Sharing everything means that an open is refused for what the log's holder forbids, not for
  // what this probe forbids.
  DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE writer = CreateFileA(watch.log.c_str(), GENERIC_WRITE, all, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    watch.talk->logWritable = true;
    CloseHandle(writer);
  }
  HANDLE reader = CreateFileA(watch.log.c_str(), GENERIC_READ, all, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (reader != INVALID_HANDLE_VALUE) {
    watch.talk->logReadable = true;
    CloseHandle(reader);
  }
  // Tells "could not be opened" from "never tried". The other two flags are only ever set, so one
  // success among several probes counts.
  watch.talk->logProbed = true;
}

// Returns TRUE throughout so that the enumeration goes on to the remaining windows.
BOOL CALLBACK WatchBar(HWND window, LPARAM context) {
  const Watch& watch = *reinterpret_cast<const Watch*>(context);
  Conversation* talk = watch.talk;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (owner == GetCurrentProcessId() || strcmp(name, "Nep Uninstaller") != 0) return TRUE;
  HWND bar = GetDlgItem(window, 101);
  DWORD_PTR position = 0, range = 0;
  if (bar && SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 1000, &position) &&
      SendMessageTimeoutA(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 1000, &range)) {
    talk->barRange = int(range);
    if (int(position) > talk->barHighest) talk->barHighest = int(position);
    // With a range of 100 the log is probed at positions 1 to 49: not at 0, where the removal may
    // not have begun, nor from the half on, where the log may soon be closed.
    if (position > 0 && position < range / 2) ProbeLog(watch);
  }
  return TRUE;
}

// Waits for the last message of the removal, noting its progress bar on
// the way.
bool WaitForLastBox(const std::string& appName, DWORD pid, DWORD timeoutMs, const Watch& watch,
                    Box* last) {
  // The bar is read before the box is looked for, and WaitForBox does the sleeping.
  for (DWORD waited = 0; waited <= timeoutMs; waited += kPollMs) {
    EnumWindows(WatchBar, reinterpret_cast<LPARAM>(&watch));
    if (WaitForBox(appName, pid, last, 0)) return true;
  }
  return false;
}

// Each return leaves the flags as far as the conversation came, so a test can see where it
// stopped. It is apart from Uninstall so that the cleanup there runs whichever return is taken.
void Converse(const std::string& exe, const std::string& appName, int answer, DWORD finishMs,
              bool shareStandardHandles, Conversation* out) {
  Conversation& talk = *out;
  std::string dir = exe.substr(0, exe.rfind('\\'));
  nep_test::InstallerProcess first;
  if (!first.start(exe, "\"" + exe + "\"", dir, shareStandardHandles)) return;
  Box box;
  if (!WaitForBox(appName, first.pid(), &box)) return;
  // Only the question has a Yes button; a refused log shows a box without one.
  bool question = GetDlgItem(box.window, IDYES) != nullptr;
  // A message other than the question has only an OK button: a box with
  // more is marked, so that it matches no expected message.
  const char kNotOkOnly[] = " [not OK only]";
  if (!question) {
    talk.message = box.text + (nep_test::IsOkOnlyBox(box.window) ? "" : kNotOkOnly);
    Click(box, IDOK);
    DWORD code = 0;
    talk.firstEnded = first.waitForExit(&code);
    return;
  }
  talk.asked = true;
  talk.question = box.text;
  talk.questionCaption = box.caption;
  Click(box, answer);
  DWORD code = 0;
  if (answer != IDYES) {
    talk.firstEnded = first.waitForExit(&code);
    return;
  }
  // After "Yes" the first process hands over to its temporary copy and
  // ends; when no copy could start, it removes in its own process and
  // shows the last message itself.
  Box last;
  const Watch watch = {&talk, dir + "\\UnInstall.log"};
  for (DWORD waited = 0; first.running(); waited += kPollMs) {
    EnumWindows(WatchBar, reinterpret_cast<LPARAM>(&watch));
    // Not the question while it goes, nor a box before its text is in.
    if (WaitForBox(appName, first.pid(), &last, 0) && last.window != box.window &&
        !last.text.empty()) {
      talk.inOwnProcess = true;
      talk.message = last.text + (nep_test::IsOkOnlyBox(last.window) ? "" : kNotOkOnly);
      Click(last, IDOK);
      talk.finished = first.waitForExit(&code);
      return;
    }
    // Gives up with neither firstEnded nor finished set.
    if (waited > finishMs + nep_test::kWaitMs) return;  // WaitForBox waited kPollMs
  }
  talk.firstEnded = true;
  // The copy's process id is not known here, so 0 accepts any other process whose box has the
  // right caption.
  if (!WaitForLastBox(appName, 0, finishMs, watch, &last)) return;
  ProcessGuard copy;
  // Adopted before OK is pressed: afterwards the copy may end at once, and its id could no longer
  // be opened.
  copy.adopt(last.pid);
  talk.message = last.text + (nep_test::IsOkOnlyBox(last.window) ? "" : kNotOkOnly);
  Click(last, IDOK);
  talk.finished = copy.waitForExit();
}

}  // namespace

Conversation Uninstall(const std::string& exe, const std::string& appName, int answer,
                       DWORD finishMs, bool shareStandardHandles) {
  Conversation talk;
  Converse(exe, appName, answer, finishMs, shareStandardHandles, &talk);
  char temp[MAX_PATH] = "";
  DWORD length = GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
  // For a value that does not fit, the call returns the size it needs, at least MAX_PATH, and the
  // buffer holds no usable path. An empty value is skipped too, as no folder is named.
  if (length > 0 && length < MAX_PATH) KillProgramsIn(temp);
  return talk;
}

}  // namespace nep_uninstall_test
