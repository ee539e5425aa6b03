#include "install/install_run.h"

#include <commctrl.h>
#include <string.h>

#include "common/system_api.h"
#include "install/install_steps.h"
#include "install/install_text.h"
#include "package/entry_text.h"
#include "package/format.h"
#include "package/package_archive.h"
#include "package/product_texts.h"
#include "shell/app_shell.h"
#include "shell/setup_state.h"
#include "ui/pictures.h"
#include "ui/resource_ids.h"
#include "ui/setup_dialog.h"

namespace {

// The item line and the bar of the run (PaintPending paints them).
HWND itemLine, progressBar;

// When the run last looked at its queue (GetTickCount), and how often.
DWORD lastLook;
const DWORD kLookIntervalMs = 250;

// The choice page, hidden in this order when the run starts.
const int kChoiceControls[13] = {
    IDC_INSTALL_DIR, IDC_BROWSE,     IDC_DESKTOP_ICONS, IDC_SIDE_PICTURE, IDC_RUN_AFTER,
    IDC_FREE_SPACE,  IDC_NEED_SPACE, IDC_NEXT,          IDC_CANCEL,       IDC_FREE_LABEL,
    IDC_NEED_LABEL,  IDC_SPACE_FRAME, IDC_DIR_FRAME};

// The dialog whose run has begun. "Next" stays the default push button
// while hidden, so Enter can still deliver command 1006 in the progress
// and completion views; a second run would write a new log over the
// first and install everything again, so it is ignored.
HWND runDialog = nullptr;
// While RunInstall runs: the dialog takes no command (the run answers
// messages that other threads send it, such as a command sent from
// outside, only to say it is alive).
bool running = false;

enum { kCommandTextSize = 260 };

void ShowControl(HWND dialog, int id, int command) {
  ShowWindow(GetDlgItem(dialog, id), command);
}

ProgressView ShowProgressView(HWND dialog) {
  for (int id : kChoiceControls) ShowControl(dialog, id, SW_HIDE);
  SwitchTitlePicture(dialog, setupState.progressPicture);
  setupState.progressPicture = nullptr;  // control 1008 owns it now

  ProgressView view;
  view.dialog = dialog;
  view.bar = GetDlgItem(dialog, IDC_PROGRESS);
  view.status = GetDlgItem(dialog, IDC_STATUS_LINE);
  view.item = GetDlgItem(dialog, IDC_ITEM_LINE);
  view.byteCount = 0;
  itemLine = view.item;
  progressBar = view.bar;
  // The classic bar, as Windows draws it for a program without the
  // version 6 common controls: a themed bar (Wine themes it all the same)
  // is redrawn whole at every chunk, at about the cost of unpacking it.
  SysSetWindowTheme(view.bar, L" ", L" ");
  ShowWindow(view.bar, SW_SHOW);
  ShowWindow(view.status, SW_SHOW);
  ShowWindow(view.item, SW_SHOW);
  SetStatusText(view, InstallerText(NEP_TEXT_COPY_FILES));
  return view;
}

void ShowCompletionView(const ProgressView& view) {
  ShowWindow(view.bar, SW_HIDE);
  ShowWindow(view.status, SW_HIDE);
  SetItemText(view, InstallerText(NEP_TEXT_INSTALL_COMPLETE));
  HWND ok = GetDlgItem(view.dialog, IDC_CANCEL);
  SetWindowTextA(ok, InstallerText(NEP_TEXT_OK));
  ShowWindow(ok, SW_SHOW);
}

enum RunOutcome {
  kRunNothing,  // nothing started: the completion view follows
  kRunStarted,  // the program runs: FinishSetup follows
  kRunCorrupt,  // a damaged "RunS" entry: the error rule follows
};

// The first "RunS" program, started in installDir and not waited for.
RunOutcome RunProgram() {
  if (!setupState.runAfterInstall) return kRunNothing;
  PackageArchive* archive = setupState.archive;
  int32_t index = archive->findTag(kTagRun, 0, -1);
  if (index < 0) return kRunNothing;
  char command[kCommandTextSize];
  EntryTextResult read = CopyEntryText(archive, index, command, sizeof command);
  // A name longer than a path can be names no program that could start;
  // a cut one might start another.
  if (read == kEntryTextTooLong) return kRunNothing;
  if (read != kEntryTextOk) return kRunCorrupt;
  SetCurrentDirectoryA(setupState.installDir);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  memset(&process, 0, sizeof process);
  if (!CreateProcessA(command, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return kRunNothing;
  }
  return kRunStarted;
}

// The log's "Name" and "Work" lines.
bool WriteFirstLogLines() {
  char* nameText = JoinText("Remove ", "", setupState.appName);
  bool written = WriteLogLine(kTagLogName, nameText);
  FreeText(nameText);
  return written && WriteLogLine(kTagLogWork, setupState.installDir);
}

// Steps 4 to 11 of the sequence: kStepGoOn, or the reason of the step that
// stopped the run, and in *detail what its message names (CreateUninstallLog,
// RunRegistryStep).
StepResult RunSteps(ProgressView* view, char** detail) {
  StepResult result = CreateUninstallLog(detail);
  if (result != kStepGoOn) return result;
  if (!WriteFirstLogLines()) return kStepCreateFailed;

  result = RunFileStep(view);
  if (result != kStepGoOn) return result;
  PaintStepEnd();
  SwitchTitlePicture(view->dialog, setupState.donePicture);
  setupState.donePicture = nullptr;  // control 1008 owns it now

  result = RunShortcutSteps(*view);
  if (result != kStepGoOn) return result;
  PaintStepEnd();
  result = RunRegistryStep(*view, detail);
  if (result != kStepGoOn) return result;
  PaintStepEnd();

  result = WriteRemovalLines();
  CloseUninstallLog();
  return result;
}

}  // namespace

// The run holds the thread and lets no message through, so what it
// changes in the dialog is painted here, control by control; the rest of
// the dialog is painted when its loop runs again after the run. A new
// step's status line and range are painted at once. Its item line and bar
// are painted at most every kPaintIntervalMs: files can follow each other
// faster than a repaint takes under Wine (painting every change made a
// run of 4,000 small files 7 to 19 % slower), so a change left unpainted is drawn
// with a later one, and the last state of every step is painted when the
// step ends (PaintStepEnd), before the next one shows anything.
//
// Windows takes a window whose thread has not looked at its queue for a
// few seconds for one that hangs (and shows it as not responding), so the
// run also looks at the queue, at most every kLookIntervalMs, without
// taking anything off it: nothing posted is dispatched into the run, but
// a message that another thread sends (a WM_GETTEXT, say) is answered.
namespace {

DWORD lastPaint;
const DWORD kPaintIntervalMs = 40;
bool itemPending, barPending;  // a change of the item line or the bar not yet painted

}  // namespace

void KeepAnswering() {
  DWORD now = GetTickCount();
  if (now - lastLook < kLookIntervalMs) return;
  lastLook = now;
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
}

namespace {

void PaintPending() {
  if (itemPending) UpdateWindow(itemLine);
  if (barPending) UpdateWindow(progressBar);
  itemPending = barPending = false;
  lastPaint = GetTickCount();
}

void PaintNow(HWND control) {
  PaintPending();
  UpdateWindow(control);
  KeepAnswering();
}

void PaintSoon(bool* pending) {
  *pending = true;
  if (GetTickCount() - lastPaint >= kPaintIntervalMs) PaintPending();
  KeepAnswering();
}

}  // namespace

void PaintStepEnd() { PaintPending(); }

void SetStatusText(const ProgressView& view, const char* text) {
  SetWindowTextA(view.status, text);
  PaintNow(view.status);
}

void SetItemText(const ProgressView& view, const char* text) {
  SetWindowTextA(view.item, text);
  PaintSoon(&itemPending);
}

// The bar's limits and position are signed ints: a range of 2 GiB or more
// is sent halved, and every position of it with it (ProgressShift), so
// the bar moves in proportion for any 32-bit total.
namespace {
int progressShift;
}  // namespace

void SetProgressRange(const ProgressView& view, uint32_t upper) {
  progressShift = ProgressShift(upper);
  SendMessageA(view.bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(upper >> progressShift));
  PaintNow(view.bar);
}

void SetProgressPos(const ProgressView& view, uint32_t position) {
  SendMessageA(view.bar, PBM_SETPOS, static_cast<WPARAM>(position >> progressShift), 0);
  PaintSoon(&barPending);
}

HeldEntry::HeldEntry(int32_t i) {
  PackageArchive* archive = setupState.archive;
  index = i;
  payload = archive->fetch(i);
  size = EntryPayloadSize(archive, i);
}

HeldEntry::~HeldEntry() {
  if (payload) setupState.archive->release(index);
}

namespace {

// The message of `reason`, in a box without owner (MB_OK). The log's path
// comes before its text; the subkey and installDir come after theirs. A
// message that cannot be built whole for want of memory is its text alone.
void ShowStopMessage(StepResult reason, const char* detail) {
  if (reason == kStepCorrupt) {
    ReportCorruptSetup();
    return;
  }
  const char* text;
  char* message;
  if (reason == kStepLogFailed) {
    text = InstallerText(NEP_TEXT_LOG_NOT_CREATED);
    message = detail ? JoinText(detail, "", text) : nullptr;
  } else if (reason == kStepKeyFailed) {
    text = InstallerText(NEP_TEXT_KEY_NOT_CREATED);
    message = detail ? JoinText(text, "", detail) : nullptr;
  } else {
    text = InstallerText(NEP_TEXT_FILE_NOT_CREATED);
    message = JoinText(text, "", setupState.installDir);
  }
  MessageBoxA(nullptr, message ? message : text, setupState.appName, MB_OK);
  FreeText(message);
}

// The error rule: what the run holds open is closed with what was written
// to it, the message is shown, and once it is closed FinishSetup ends the
// installer. Nothing made before is undone.
void StopRun(HWND dialog, StepResult reason, const char* detail) {
  PaintPending();
  CloseDestinationTree();
  CloseUninstallLog();
  ShowStopMessage(reason, detail);
  FinishSetup(dialog);
}

}  // namespace

bool RunHasBegun(HWND dialog) { return dialog != nullptr && dialog == runDialog; }

bool RunIsRunning() { return running; }

void RunInstall(HWND dialog) {
  if (dialog == runDialog || !setupState.archive) return;
  runDialog = dialog;
  running = true;
  lastLook = GetTickCount();
  ProgressView view = ShowProgressView(dialog);
  char* detail = nullptr;
  StepResult result = RunSteps(&view, &detail);
  CloseDestinationTree();
  if (result == kStepGoOn) {
    RunOutcome run = RunProgram();
    if (run == kRunStarted) FinishSetup(dialog);
    if (run == kRunNothing) ShowCompletionView(view);
    if (run == kRunCorrupt) result = kStepCorrupt;
  }
  if (result != kStepGoOn) StopRun(dialog, result, detail);
  FreeText(detail);
  running = false;
}
