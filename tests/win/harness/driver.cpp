/*
 * Builds an installer around a freshly written package, optionally with some of its bytes flipped,
 * then starts it and works its windows from outside the process. Windows are found by listing
 * top-level windows and filtering on process id and class, and controls are read or worked with
 * window messages. Messages that are sent carry a time limit, so a stuck installer cannot hang the
 * test. The waits poll at a fixed interval and mostly give up early once the process has ended.
 * The process handles live in InstallerProcess, which must have been started before a wait can
 * succeed.
 */
#include "harness/driver.h"

#include <stdio.h>

#include "package/entries.h"
#include "package/entry_text.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"

namespace nep_test {

// The leading space counts: waitForRunEnd compares the item line with this text for equality, not
// as a substring.
const char kCompleteText[] = " Install complete!";

namespace {

const UINT kSendTimeoutMs = 10000;
// The polling loops add this per pass and count nothing else, so time spent on messages comes on
// top of the timeout. A timeout of 0 still gives one full look.
const DWORD kPollMs = 50;

// False means no answer: the window is gone, hangs, or took longer than kSendTimeoutMs. The
// message's own answer goes to *result, which stays untouched by callers' defaults of 0 when the
// send fails.
bool SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                     DWORD_PTR* result) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG,
                             kSendTimeoutMs, result ? result : &ignored) != 0;
}

std::string ClassOf(HWND window) {
  // Room for 63 characters and the terminator; longer class names are cut. The zero fill yields an
  // empty string when the call fails.
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

struct WindowSearch {
  DWORD pid;
  bool visibleOnly;
  bool anyButThis;  // every process's windows but this one's, whatever pid says
  std::vector<HWND> found;
};

// Callback for TopLevelWindows, with `context` carrying its WindowSearch. It returns TRUE even
// after a match because FALSE would end the enumeration.
BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  bool wanted = search->anyButThis ? owner != GetCurrentProcessId() : owner == search->pid;
  if (wanted && (!search->visibleOnly || IsWindowVisible(window))) {
    search->found.push_back(window);
  }
  return TRUE;
}

std::vector<HWND> TopLevelWindows(DWORD pid, bool visibleOnly, bool anyButThis = false) {
  // A local is enough for the search state, since EnumWindows returns only after the last
  // callback.
  WindowSearch search = {pid, visibleOnly, anyButThis, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool IsDialogWindow(HWND window) { return ClassOf(window) == "#32770"; }

// The text of a message box: its static control that is not the icon.
std::string MessageBoxText(HWND box) {
  // The known ids are tried first, and the first one present decides even if its text is still
  // empty. waitForMessageBox takes an empty text as "not ready yet" and looks again.
  for (int id : {0xFFFF, 100}) {
    HWND text = GetDlgItem(box, id);
    if (text) return WindowText(text);
  }
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (_stricmp(ClassOf(child).c_str(), "Static") == 0) {
      std::string text = WindowText(child);
      // Statics without text are passed over, so one that holds only a picture is not taken for
      // the message.
      if (!text.empty()) return text;
    }
  }
  return std::string();
}

}  // namespace

bool MakeInstaller(const std::string& stubExe, const std::string& outExe,
                   const std::function<bool(PackageWriter&)>& fill, std::string* error,
                   const std::function<bool(std::vector<uint8_t>&)>& damage,
                   const std::string& packageName) {
  std::string package = outExe + ".pkg";
  PackageWriter writer;
  // The result is checked only below, together with fill and finish, so that all three failures
  // share one error text taken from the writer.
  bool created = writer.create(package, packageName);
  // A package to be damaged is written as the design's packers write it,
  // without the checksum, so that the reader meets the damage as it reads
  // (a fill that wants the checksum asks for it).
  writer.setChecksum(!damage);
  if (!created || !fill(writer) || !writer.finish()) {
    *error = "package: " + writer.error();
    return false;
  }
  // The damage is done on the finished file, after the directory and offsets are fixed, so the
  // flipped bytes are not packed again.
  if (damage) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(package, &bytes) || !damage(bytes)) {
      *error = "package cannot be damaged as asked";
      return false;
    }
    if (!WriteFileBytes(package, bytes)) {
      *error = "package cannot be rewritten";
      return false;
    }
  }
  return InjectPackageFile(stubExe, package, outExe, error);
}

// Walks the directory by asking findTag for the next match from i + 1 until it returns a negative
// index.
std::vector<PackagedFile> PackagedFiles(const std::vector<uint8_t>& package) {
  std::vector<PackagedFile> files;
  PackageArchive* archive =
      PackageArchive::openMemory(package.data(), static_cast<uint32_t>(package.size()));
  if (!archive) return files;
  for (int32_t i = archive->findTag(kTagCopy, 0, -1); i >= 0;
       i = archive->findTag(kTagCopy, i + 1, -1)) {
    const uint8_t* payload = archive->fetch(i);
    FileEntry entry;
    bool read = payload && ParseFileEntry(payload, EntryPayloadSize(archive, i), &entry) == kEntryOk;
    if (read) {
      PackagedFile file;
      file.name = entry.fileName;
      // Name and chunk records are copied into `file` here, before the payload they were parsed
      // from is released.
      for (uint32_t c = 0; c < entry.chunkCount; ++c) file.chunks.push_back(FileEntryChunk(entry, c));
      files.push_back(file);
    }
    if (payload) archive->release(i);
    if (!read) {
      // One unreadable entry empties the whole list, so a caller never works with a partial one.
      files.clear();
      break;
    }
  }
  PackageArchive::Destroy(archive);
  return files;
}

// Finds the bytes through PackagedFiles and uses dataOffset directly as an index into the package.
// With dataOffset 1000 and packedSize 200, `at` is 1100 and bytes 1100 to 1107 change.
bool DamageChunk(std::vector<uint8_t>& package, uint32_t chunk) {
  std::vector<PackagedFile> files = PackagedFiles(package);
  if (files.empty() || chunk >= files[0].chunks.size()) return false;
  const ChunkRecord& record = files[0].chunks[chunk];
  // Widened to 64 bits so that the sum of two 32-bit values cannot wrap and slip past the size
  // check below.
  uint64_t at = uint64_t(record.dataOffset) + record.packedSize / 2;
  // Only packed data can be found damaged: stored bytes are taken as they are.
  if (record.packedSize == record.unpackedSize || at + 8 > package.size()) return false;
  // XOR with a nonzero value changes every byte it touches, whatever was there before.
  for (int i = 0; i < 8; ++i) package[at + i] ^= 0x5A;
  return true;
}

// Unlike DamageChunk this works on directory records, so it adds dataBase itself. Records that are
// stored unpacked, too small or without data are skipped and the search goes on; false means none
// qualified.
bool DamagePackedEntry(std::vector<uint8_t>& package, EntryTag tag) {
  PackageArchive* archive =
      PackageArchive::openMemory(package.data(), static_cast<uint32_t>(package.size()));
  if (!archive) return false;
  bool damaged = false;
  for (int32_t i = archive->findTag(tag, 0, -1); i >= 0 && !damaged;
       i = archive->findTag(tag, i + 1, -1)) {
    const DirectoryRecord& record = archive->records[i];
    uint64_t at = static_cast<uint64_t>(archive->dataBase) + record.dataOffset + record.packedSize / 2;
    // At least 8 packed bytes keep the four flipped ones inside the record: with packedSize 8 they
    // are its bytes 4 to 7.
    if (record.dataOffset != 0 && record.packedSize != record.unpackedSize &&
        record.packedSize >= 8 && at + 4 <= package.size()) {
      for (int k = 0; k < 4; ++k) package[at + k] ^= 0x5A;
      damaged = true;
    }
  }
  PackageArchive::Destroy(archive);
  return damaged;
}

InstallerProcess::~InstallerProcess() { kill(); }

bool InstallerProcess::start(const std::string& exe, const std::string& commandLine,
                             const std::string& workDir, bool shareStandardHandles) {
  // An object can be started again; the earlier process is ended and its handles closed before
  // info_ is overwritten.
  kill();
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (shareStandardHandles) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  // CreateProcessA takes a non-const command line, so it gets its own terminated copy.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  // Handle inheritance is switched on together with STARTF_USESTDHANDLES, because the standard
  // handles are of use to the child only if it inherits them.
  if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, shareStandardHandles, 0, nullptr,
                      workDir.empty() ? nullptr : workDir.c_str(), &startup, &info_)) {
    // Back to null handles, which running(), waitForExit() and kill() read as "no process".
    info_ = PROCESS_INFORMATION();
    return false;
  }
  return true;
}

bool InstallerProcess::running() const {
  // A process handle is signalled once the process ends, so a zero wait that times out means it is
  // still running.
  return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

std::vector<HWND> DialogWindows(DWORD pid) {
  std::vector<HWND> dialogs;
  // A pid of 0 turns on anyButThis, which makes CollectWindow ignore the pid.
  for (HWND window : TopLevelWindows(pid, true, pid == 0)) {
    if (IsDialogWindow(window)) dialogs.push_back(window);
  }
  return dialogs;
}

std::vector<HWND> InstallerProcess::windows() const { return TopLevelWindows(pid(), true); }

HWND InstallerProcess::waitForDialog(DWORD timeoutMs) const {
  for (DWORD waited = 0; waited <= timeoutMs; waited += kPollMs) {
    for (HWND window : windows()) {
      // Control 1006 tells the installer's dialog from a message box, as both have the same class.
      if (IsDialogWindow(window) && GetDlgItem(window, 1006)) return window;
    }
    // Checked after the look at the windows, so that a process that has ended cuts the wait short
    // instead of using up the timeout.
    if (!running()) return nullptr;
    Sleep(kPollMs);
  }
  return nullptr;
}

bool InstallerProcess::waitForMessageBox(MessageBoxInfo* box, DWORD timeoutMs) const {
  for (DWORD waited = 0; waited <= timeoutMs; waited += kPollMs) {
    for (HWND window : windows()) {
      // A box without an IDOK button, such as one with only Yes and No, is not recognised here.
      if (IsDialogWindow(window) && !GetDlgItem(window, 1006) && GetDlgItem(window, IDOK)) {
        // A box can be seen before its texts are in place; every message
        // of the installer has a text, so wait until it shows.
        std::string text = MessageBoxText(window);
        // Moves on to the next window; this one is read again on the next pass.
        if (text.empty()) continue;
        box->window = window;
        box->caption = WindowText(window);
        box->text = text;
        box->okOnly = IsOkOnlyBox(window);
        return true;
      }
    }
    if (!running()) return false;
    Sleep(kPollMs);
  }
  return false;
}

// Each pass asks in a fixed order: process ended, completion text, message box. The completion
// text therefore wins over a box that is open at the same time, and *box is filled only for
// kRunMessage.
RunEnd InstallerProcess::waitForRunEnd(HWND dialog, MessageBoxInfo* box, DWORD timeoutMs,
                                        const std::string& completeText) const {
  for (DWORD waited = 0; waited <= timeoutMs; waited += kPollMs) {
    if (!running()) return kRunExited;
    if (ControlText(dialog, 1014) == completeText) return kRunCompleted;
    if (waitForMessageBox(box, 0)) return kRunMessage;
    Sleep(kPollMs);
  }
  return kRunTimeout;
}

HWND InstallerProcess::findWindow(const char* className, bool visibleOnly) const {
  for (HWND window : TopLevelWindows(pid(), visibleOnly)) {
    if (ClassOf(window) == className) return window;
  }
  return nullptr;
}

// *code is left alone on timeout. The handle stays open after success, so the call can be repeated
// until kill() or the next start().
bool InstallerProcess::waitForExit(DWORD* code, DWORD timeoutMs) {
  if (!info_.hProcess) return false;
  if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
  GetExitCodeProcess(info_.hProcess, code);
  return true;
}

void InstallerProcess::kill() {
  if (!info_.hProcess) return;
  if (running()) {
    TerminateProcess(info_.hProcess, 99);
    // TerminateProcess only begins the ending; waiting gives the process time to be gone, and its
    // files released, before the next step of the test.
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
  // Nulls the closed handles so that a second kill(), such as the destructor's, does nothing.
  info_ = PROCESS_INFORMATION();
}

// Asks for the length first, then the text. A null window or a missing answer gives an empty
// string, so callers cannot tell that from an empty control.
std::string WindowText(HWND window) {
  DWORD_PTR length = 0;
  if (!SendWithTimeout(window, WM_GETTEXTLENGTH, 0, 0, &length)) return std::string();
  std::vector<char> text(length + 1);
  DWORD_PTR copied = 0;
  SendWithTimeout(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                  &copied);
  // Built from a count rather than up to a terminator, and capped at the length asked for. For
  // "hello", length is 5, the buffer 6 and the result 5 characters.
  return std::string(text.data(), copied < length ? copied : length);
}

std::string ControlText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

bool ControlVisible(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // Tests the control's own style bit, so a control shown inside a hidden dialog still counts as
  // visible; IsWindowVisible would also look at the parents.
  return control && (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE);
}

// A missing control or a timeout gives 0, the same value as an unchecked button.
LRESULT CheckState(HWND dialog, int id) {
  DWORD_PTR state = 0;
  SendWithTimeout(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0, &state);
  return static_cast<LRESULT>(state);
}

HANDLE PictureHandle(HWND dialog, int id) {
  DWORD_PTR handle = 0;
  SendWithTimeout(GetDlgItem(dialog, id), STM_GETIMAGE, IMAGE_BITMAP, 0, &handle);
  return reinterpret_cast<HANDLE>(handle);
}

bool SetControlText(HWND dialog, int id, const std::string& text) {
  // True says that the control answered in time; the answer to WM_SETTEXT itself is dropped.
  return SendWithTimeout(GetDlgItem(dialog, id), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(text.c_str()), nullptr);
}

void TypeText(HWND dialog, int id, const std::string& text) {
  HWND control = GetDlgItem(dialog, id);
  for (char c : text) {
    // The cast keeps bytes from 0x80 up from being sign-extended: 0xE4 stays 0xE4 rather than
    // becoming a huge value. Sending keeps the characters in order, each handled before the next;
    // the 1 is the repeat count.
    SendWithTimeout(control, WM_CHAR, static_cast<unsigned char>(c), 1, nullptr);
  }
}

void PressButton(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void PressOk(const MessageBoxInfo& box) {
  PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box.window, IDOK)));
}

std::vector<std::string> ChildTexts(HWND window) {
  std::vector<std::string> texts;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    texts.push_back(WindowText(child));
  }
  return texts;
}

// `window` must belong to `process`, since lParam is an address that is valid only there. *result
// is set to 0 when the copy or the send fails, but is not touched when no memory could be
// reserved.
bool SendTextMessage(const InstallerProcess& process, HWND window, UINT message, WPARAM wParam,
                     const std::string& text, LRESULT* result) {
  void* remote = VirtualAllocEx(process.handle(), nullptr, text.size() + 1,
                                MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote) return false;
  // One byte more than the text, so that the terminator is copied too.
  bool sent = WriteProcessMemory(process.handle(), remote, text.c_str(), text.size() + 1,
                                 nullptr) != 0;
  DWORD_PTR answer = 0;
  sent = sent && SendWithTimeout(window, message, wParam, reinterpret_cast<LPARAM>(remote), &answer);
  if (result) *result = static_cast<LRESULT>(answer);
  // MEM_RELEASE requires a size of 0 and frees the whole reservation.
  VirtualFreeEx(process.handle(), remote, 0, MEM_RELEASE);
  return sent;
}

void PressCancel(const MessageBoxInfo& box) {
  PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box.window, IDCANCEL)));
}

// Returns false when the handler takes longer than kSendTimeoutMs, even though the command did
// reach the dialog.
bool SendCommand(HWND dialog, int id) {
  return SendWithTimeout(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)), nullptr);
}

}  // namespace nep_test
