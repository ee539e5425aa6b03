// End-to-end driver for installers under test: builds an installer from a
// package, starts it as a user would, finds its windows, reads and works
// its controls, answers its message boxes and waits for its end. A driven
// process that is still running when its InstallerProcess goes away is
// killed, so a failing test leaves nothing behind.
#ifndef NEP_TESTS_WIN_HARNESS_DRIVER_H
#define NEP_TESTS_WIN_HARNESS_DRIVER_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "harness/test_package.h"
#include "package/format.h"

class PackageWriter;

namespace nep_test {

// Default wait for anything the installer should do at once (the first
// start of a Wine process can take a few seconds).
const DWORD kWaitMs = 30000;

// Writes a package at `outExe` + ".pkg" with `fill` (create and finish
// are done here), hands its bytes to `damage` when there is one, and puts
// it into a copy of `stubExe` at `outExe`: the one way the tests make an
// installer, sound or damaged. A package with `damage` is written without
// the checksum entry (package_sum.h), as the design's packers write it,
// unless `fill` asks for it (PackageWriter::setChecksum).
bool MakeInstaller(const std::string& stubExe, const std::string& outExe,
                   const std::function<bool(PackageWriter&)>& fill, std::string* error,
                   const std::function<bool(std::vector<uint8_t>&)>& damage = nullptr,
                   const std::string& packageName = "test");

// Every "Copy" entry of a package's bytes, in directory order, with the
// records of its chunks (offsets from dataBase, 0 in what the writer
// makes): where a test damages a file's stored bytes. Empty when the
// package does not open or a file entry cannot be read.
struct PackagedFile {
  std::string name;
  std::vector<ChunkRecord> chunks;
};
std::vector<PackagedFile> PackagedFiles(const std::vector<uint8_t>& package);

// Damage for MakeInstaller: flips bytes in the middle of the stored bytes
// of chunk `chunk` of the first "Copy" entry.
bool DamageChunk(std::vector<uint8_t>& package, uint32_t chunk);
// Damage for MakeInstaller: flips bytes in the middle of the stored bytes
// of the first record of `tag` that is stored packed, so that it can no
// longer be fetched.
bool DamagePackedEntry(std::vector<uint8_t>& package, EntryTag tag);

// The item line (control 1014) once an installation is complete.
extern const char kCompleteText[];

// How a run started with "Install" ended (InstallerProcess::waitForRunEnd).
enum RunEnd { kRunCompleted, kRunMessage, kRunExited, kRunTimeout };

struct MessageBoxInfo {
  HWND window = nullptr;
  std::string caption;
  std::string text;
  bool okOnly = false;  // IsOkOnlyBox
};

class InstallerProcess {
 public:
  InstallerProcess() = default;
  ~InstallerProcess();
  InstallerProcess(const InstallerProcess&) = delete;
  InstallerProcess& operator=(const InstallerProcess&) = delete;

  // CreateProcessA(exe, commandLine, ..., workDir): `commandLine` is the
  // whole text the process receives, program path included.
  // `shareStandardHandles`: the process gets this one's standard handles
  // (under Wine its standard error, where the loader's trace goes).
  bool start(const std::string& exe, const std::string& commandLine,
             const std::string& workDir, bool shareStandardHandles = false);
  DWORD pid() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }
  bool running() const;

  // Visible top-level windows of the process.
  std::vector<HWND> windows() const;
  // Dialog 101: class "#32770" with a control 1006. None on timeout.
  HWND waitForDialog(DWORD timeoutMs = kWaitMs) const;
  // A message box: class "#32770" without control 1006. None on timeout.
  bool waitForMessageBox(MessageBoxInfo* box, DWORD timeoutMs = kWaitMs) const;
  // Until the run shown in `dialog` has ended: the completion view (whose
  // item line reads `completeText`, in this process's code page), a
  // message box (read into *box) or the end of the process.
  RunEnd waitForRunEnd(HWND dialog, MessageBoxInfo* box, DWORD timeoutMs = kWaitMs,
                       const std::string& completeText = kCompleteText) const;
  // Any top-level window of `className` (e.g. the hidden main window).
  HWND findWindow(const char* className, bool visibleOnly) const;

  // Waits for the end; false on timeout. The exit code lands in *code.
  bool waitForExit(DWORD* code, DWORD timeoutMs = kWaitMs);
  void kill();

 private:
  PROCESS_INFORMATION info_ = {};
};

// The visible top-level windows of class "#32770" (dialogs and message
// boxes) of process `pid`, or of every process but this one when `pid` is
// 0. Neither the search nor the class sends the windows a message, so a
// busy window of another test cannot hold it up.
std::vector<HWND> DialogWindows(DWORD pid);

// Reading controls of a window of another process.
std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int id);
bool ControlVisible(HWND dialog, int id);
LRESULT CheckState(HWND dialog, int id);       // BM_GETCHECK
HANDLE PictureHandle(HWND dialog, int id);     // STM_GETIMAGE, IMAGE_BITMAP

// The texts of the child windows of `window` (e.g. a box's or the folder
// browser's labels).
std::vector<std::string> ChildTexts(HWND window);

// Sends `message` with `text` copied into the process's own memory as
// lParam, for messages whose text the system does not carry across
// processes (e.g. BFFM_SETSELECTIONA to the folder browser).
bool SendTextMessage(const InstallerProcess& process, HWND window, UINT message, WPARAM wParam,
                     const std::string& text, LRESULT* result);
void PressCancel(const MessageBoxInfo& box);

// Working controls. Clicks are posted, as a press of the button would be,
// so that a handler that runs long or opens a box does not block the test.
bool SetControlText(HWND dialog, int id, const std::string& text);  // WM_SETTEXT
void TypeText(HWND dialog, int id, const std::string& text);        // WM_CHAR each
void PressButton(HWND dialog, int id);                              // BN_CLICKED
void PressOk(const MessageBoxInfo& box);
// The same command sent instead of posted: returns once the dialog has
// handled it. Only for commands that open no box of their own.
bool SendCommand(HWND dialog, int id);

}  // namespace nep_test

#endif
