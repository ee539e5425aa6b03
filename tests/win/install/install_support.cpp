/*
 * Runs the setup dialog inside the test process and observes what it does. The in-process
 * installer writes a package, loads it into the global setup state, opens the dialog and pumps its
 * messages. A recorder subclasses the dialog's controls and turns their messages into an ordered
 * event list, which the helper functions can also build by hand for comparison. The remaining
 * classes swap in a counting package allocator or patch the executable's imports, and undo that in
 * their destructors. Their state is at file scope because plain callbacks use it, so create one
 * instance of each at a time.
 */
#include "install_support.h"

#include <commctrl.h>
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>

#include "harness/test_package.h"
#include "package/entries.h"
#include "package/entry_text.h"
#include "package/package_alloc.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "shell/app_shell.h"
#include "shell/setup_state.h"
#include "ui/resource_ids.h"
#include "ui/setup_dialog.h"

namespace nep_install_test {

bool ControlEvent::operator==(const ControlEvent& other) const {
  return id == other.id && kind == other.kind && text == other.text && value == other.value &&
         lower == other.lower;
}

std::string Describe(const std::vector<ControlEvent>& events) {
  std::ostringstream out;
  for (const ControlEvent& e : events) {
    out << "  " << e.id << " " << e.kind;
    if (e.kind == "text") out << " \"" << e.text << "\"";
    if (e.kind == "range") out << " " << e.lower << ".." << e.value;
    if (e.kind == "pos" || e.kind == "pbm") out << " " << e.value;
    out << "\n";
  }
  return out.str();
}

// Reuses the one-line form of Describe without its two leading spaces and final newline. "  1008
// show\n" has 12 characters, so 9 are taken from offset 2, giving "1008 show".
void PrintTo(const ControlEvent& event, std::ostream* out) {
  std::string text = Describe({event});
  *out << text.substr(2, text.size() - 3);
}

ControlEvent Shown(int id) { return {id, "show", "", 0, 0}; }
ControlEvent Hidden(int id) { return {id, "hide", "", 0, 0}; }
ControlEvent Text(int id, const std::string& text) { return {id, "text", text, 0, 0}; }
ControlEvent Range(uint32_t upper) { return {IDC_PROGRESS, "range", "", upper, 0}; }
ControlEvent Pos(uint32_t position) { return {IDC_PROGRESS, "pos", "", position, 0}; }
ControlEvent Image() { return {IDC_TITLE_PICTURE, "image", "", 0, 0}; }

std::vector<ControlEvent> ProgressViewEvents(bool picture) {
  // The order is part of the expected result: 1009 comes between 1002 and 1003, out of numeric
  // order.
  static const int kHiddenOrder[13] = {1000, 1001, 1002, 1009, 1003, 1004, 1005,
                                       1006, 1007, 1020, 1021, 1022, 1023};
  std::vector<ControlEvent> events;
  for (int id : kHiddenOrder) events.push_back(Hidden(id));
  // The image event falls after the last hide and before the first show.
  if (picture) events.push_back(Image());
  events.push_back(Shown(IDC_PROGRESS));
  events.push_back(Shown(IDC_STATUS_LINE));
  events.push_back(Shown(IDC_ITEM_LINE));
  events.push_back(Text(IDC_STATUS_LINE, "Copy files"));
  return events;
}

void AppendCompletionView(std::vector<ControlEvent>* events) {
  events->push_back(Hidden(IDC_PROGRESS));
  events->push_back(Hidden(IDC_STATUS_LINE));
  events->push_back(Text(IDC_ITEM_LINE, nep_test::kCompleteText));
  events->push_back(Text(IDC_CANCEL, "Ok"));
  events->push_back(Shown(IDC_CANCEL));
}

// ---- the recorder --------------------------------------------------------

namespace {

// The index into this table is also the index into originals, and only controls listed here are
// subclassed. An id added here is picked up by the recorder without further changes.
const int kControls[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010,
                         1011, 1012, 1013, 1014, 1020, 1021, 1022, 1023};
const int kControlCount = sizeof kControls / sizeof kControls[0];

DialogRecorder* activeRecorder = nullptr;
WNDPROC originals[kControlCount];

// Returns -1 for an unlisted id. RecordingProc is installed only on listed controls, so its lookup
// finds a slot as long as a control keeps its id.
int Slot(int id) {
  for (int i = 0; i < kControlCount; ++i) {
    if (kControls[i] == id) return i;
  }
  return -1;
}

void Record(const ControlEvent& event) {
  if (activeRecorder) activeRecorder->events.push_back(event);
}

// Notes the message first and then passes it on unchanged, so the control behaves as usual and
// events are stored in arrival order.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  int id = GetDlgCtrlID(window);
  int slot = Slot(id);
  // A zero lParam means the message comes from a ShowWindow call. Nonzero values report changes to
  // the parent or other windows and are left out.
  if (message == WM_SHOWWINDOW && lParam == 0) {
    Record(wParam ? Shown(id) : Hidden(id));
  } else if (message == WM_SETTEXT) {
    Record(Text(id, lParam ? reinterpret_cast<const char*>(lParam) : ""));
  } else if (id == IDC_PROGRESS && message == PBM_SETRANGE32) {
    // The message carries the low limit in wParam and the high one in lParam. A range of 0 to 500
    // becomes lower 0 and value 500, which equals Range(500).
    Record({id, "range", "", static_cast<uint32_t>(lParam), static_cast<uint32_t>(wParam)});
  } else if (id == IDC_PROGRESS && message == PBM_SETPOS) {
    // lParam is kept in lower, so a position message with a nonzero lParam does not equal what Pos
    // builds.
    Record({id, "pos", "", static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)});
  } else if (id == IDC_PROGRESS && message > WM_USER && message < WM_USER + 0x20) {
    Record({id, "pbm", "", message, 0});
  } else if (id == IDC_TITLE_PICTURE && message == STM_SETIMAGE && lParam) {
    Record(Image());
  }
  return CallWindowProcA(originals[slot], window, message, wParam, lParam);
}

}  // namespace

DialogRecorder::DialogRecorder(HWND dialog) : dialog_(dialog) {
  activeRecorder = this;
  for (int i = 0; i < kControlCount; ++i) {
    HWND control = GetDlgItem(dialog, kControls[i]);
    originals[i] = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingProc)));
  }
}

// Needs the original procedures saved by the constructor. Controls that no longer exist, for
// example after the dialog was destroyed, are skipped.
DialogRecorder::~DialogRecorder() {
  for (int i = 0; i < kControlCount; ++i) {
    HWND control = GetDlgItem(dialog_, kControls[i]);
    if (control) SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originals[i]));
  }
  activeRecorder = nullptr;
}

// ---- dialog 101 in process -----------------------------------------------

namespace {

const char kMainClass[] = "nep install test main";

LRESULT CALLBACK TestMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// Each stage needs the one before it. On failure the constructor sets error and returns early,
// leaving later members unset up, so check error before using the dialog.
InProcessInstaller::InProcessInstaller(const std::function<bool(PackageWriter&)>& fill) {
  std::string path = nep_test::WindowsTempPath("package.bin");
  PackageWriter writer;
  if (!writer.create(path, "test") || !fill(writer) || !writer.finish() ||
      !nep_test::ReadFileBytes(path, &bytes_)) {
    error = "package: " + writer.error();
    return;
  }
  ResetSetupState();
  setupState.instance = GetModuleHandleA(nullptr);
  std::string setupDir = nep_test::TestFolder() + "\\";
  strcpy(setupState.setupDir, setupDir.c_str());
  // The archive is opened over bytes_, a member, so that buffer remains in place until the
  // destructor body has destroyed the archive.
  setupState.archive =
      PackageArchive::openMemory(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
  if (!setupState.archive || !ReadRequiredEntries(setupState.archive)) {
    error = "package does not open";
    return;
  }
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = TestMainProc;
  windowClass.hInstance = setupState.instance;
  windowClass.lpszClassName = kMainClass;
  // The result is not checked: a second installer in the same process finds the class already
  // registered, and creating the window works with that registration.
  RegisterClassA(&windowClass);
  mainWindow_ = CreateWindowExA(0, kMainClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                setupState.instance, nullptr);
  setupState.mainWindow = mainWindow_;
  // Comes before the dialog is created, because dialog creation fails when a template names a
  // window class that is not registered.
  RegisterProgressBarClass();
  // A box with an owner or a button besides OK is marked, so that it
  // matches no expected message.
  watcher_.reset(new nep_test::BoxWatcher([this](const nep_test::BoxWatcher::Box& box) {
    messages.push_back(box.caption + "|" + box.text + (box.okOnly ? "" : "|not OK only"));
  }));
  dialog = CreateDialogParamA(setupState.instance, MAKEINTRESOURCEA(IDD_SETUP), mainWindow_,
                              SetupDialogProc, 0);
  if (!dialog) {
    error = "dialog 101 cannot be created";
    return;
  }
  ShowWindow(dialog, SW_SHOWNORMAL);
}

// Queued messages are drained while the windows still exist, and the dialog goes before the main
// window that owns it. The state is reset last, since the lines above still read handles from it.
InProcessInstaller::~InProcessInstaller() {
  finished();
  watcher_.reset();
  if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
  if (mainWindow_) DestroyWindow(mainWindow_);
  if (setupState.logFile >= 0) _close(setupState.logFile);
  PackageArchive::Destroy(setupState.archive);
  if (setupState.progressPicture) DeleteObject(setupState.progressPicture);
  if (setupState.donePicture) DeleteObject(setupState.donePicture);
  ResetSetupState();
}

void InProcessInstaller::type(const std::string& destination) {
  SetDlgItemTextA(dialog, IDC_INSTALL_DIR, destination.c_str());
}

// Imitates a click on the button. SendMessageA returns only after the dialog procedure has handled
// it, so the effects of that handler are visible on return.
void InProcessInstaller::next() {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_NEXT, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_NEXT)));
}

// Handles whatever is queued and returns without waiting, so it can be called repeatedly. A
// WM_CLOSE posted to the main window is swallowed, because DefWindowProcA would destroy the
// window; closePosted_ then stays true for later calls.
bool InProcessInstaller::finished() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.hwnd == mainWindow_ && message.message == WM_CLOSE) {
      closePosted_ = true;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return closePosted_;
}

// ---- the counting heap -----------------------------------------------------

namespace {

size_t liveBytes = 0;
size_t peakBytes = 0;
PackageAllocator previousHeap;
// Room in front of each block for its size. Sixteen bytes, more than the size needs, keep the
// returned pointer as aligned as malloc's for alignments up to 16.
const size_t kHeader = 16;

// Counts the requested size without the header: a request for 100 bytes takes 116 from malloc and
// adds 100 to liveBytes.
void* CountedAllocate(size_t size) {
  uint8_t* block = static_cast<uint8_t*>(malloc(size + kHeader));
  if (!block) return nullptr;
  memcpy(block, &size, sizeof size);
  liveBytes += size;
  if (liveBytes > peakBytes) peakBytes = liveBytes;
  return block + kHeader;
}

void CountedRelease(void* pointer) {
  if (!pointer) return;
  uint8_t* block = static_cast<uint8_t*>(pointer) - kHeader;
  size_t size;
  memcpy(&size, block, sizeof size);
  liveBytes -= size;
  free(block);
}

}  // namespace

// Blocks obtained while this heap is installed must also be released while it is installed. Their
// pointers lie 16 bytes inside the malloc block, and CountedRelease expects that header in front
// of each pointer it gets.
PeakCountingHeap::PeakCountingHeap() {
  liveBytes = peakBytes = 0;
  PackageAllocator counted = {CountedAllocate, CountedRelease};
  previousHeap = SetPackageAllocator(&counted);
}

PeakCountingHeap::~PeakCountingHeap() { SetPackageAllocator(&previousHeap); }
size_t PeakCountingHeap::peak() const { return peakBytes; }
size_t PeakCountingHeap::live() const { return liveBytes; }

// ---- import hooks ------------------------------------------------------------

namespace {

// Import table pages may be read-only, so the page is made writable for the store and then gets
// its former protection back.
void WriteSlot(void** slot, void* value) {
  DWORD old = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

}  // namespace

// Redirects calls the executable makes through its own import table; calls made by other modules
// are unaffected. Slots are matched by address rather than by name, so a function imported by
// ordinal is found too. A slot that already holds another hook no longer matches.
ImportHook::ImportHook(const char* dll, const char* name, void* hook) {
  HMODULE library = GetModuleHandleA(dll);
  original = library ? reinterpret_cast<void*>(GetProcAddress(library, name)) : nullptr;
  if (!original) return;
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  IMAGE_NT_HEADERS* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (IMAGE_IMPORT_DESCRIPTOR* d =
           reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name; ++d) {
    for (void** slot = reinterpret_cast<void**>(base + d->FirstThunk); *slot; ++slot) {
      // At most 8 slots are remembered, and only remembered slots are patched, so the destructor
      // can restore each one.
      if (*slot == original && count_ < 8) slots_[count_++] = slot;
    }
  }
  for (int i = 0; i < count_; ++i) WriteSlot(slots_[i], hook);
}

ImportHook::~ImportHook() {
  for (int i = 0; i < count_; ++i) WriteSlot(slots_[i], original);
}

// ---- the C runtime's heap, watched -------------------------------------------

namespace {

// The watch allocates nothing itself: it runs inside malloc and free.
const int kWatched = 4096;
void* watched[kWatched];
int watchedCount = 0;
bool watchOverflowed = false;
DWORD watchThread = 0;
size_t watchRefusedSize = 0;
bool watchRefused = false;
void*(__cdecl* realMalloc)(size_t) = nullptr;
void(__cdecl* realFree)(void*) = nullptr;

// Fails just the first request of exactly watchRefusedSize bytes on the watched thread; a repeat
// of the same size succeeds. A size of 0 turns refusal off. Other threads bypass the table, which
// therefore needs no lock.
void* __cdecl WatchedMalloc(size_t size) {
  if (GetCurrentThreadId() != watchThread) {
    return realMalloc(size);
  }
  if (watchRefusedSize != 0 && size == watchRefusedSize && !watchRefused) {
    watchRefused = true;
    errno = ENOMEM;
    return nullptr;
  }
  void* block = realMalloc(size);
  if (block && watchedCount < kWatched) {
    watched[watchedCount++] = block;
  } else if (block) {
    watchOverflowed = true;
  }
  return block;
}

// The last entry fills the gap: freeing A from {A, B, C} leaves {C, B}. A block not in the table,
// such as one taken before the watch began, is simply passed on.
void __cdecl WatchedFree(void* block) {
  if (block && GetCurrentThreadId() == watchThread) {
    for (int i = 0; i < watchedCount; ++i) {
      if (watched[i] == block) {
        watched[i] = watched[--watchedCount];
        break;
      }
    }
  }
  realFree(block);
}

}  // namespace

// The table, thread id and real function pointers are set before either hook goes in, since the
// hooks can be called as soon as they are installed.
CrtHeapWatch::CrtHeapWatch(size_t refusedSize) {
  watchedCount = 0;
  watchOverflowed = false;
  watchThread = GetCurrentThreadId();
  watchRefusedSize = refusedSize;
  watchRefused = false;
  HMODULE runtime = GetModuleHandleA("msvcrt.dll");
  realMalloc = reinterpret_cast<void*(__cdecl*)(size_t)>(
      reinterpret_cast<void*>(GetProcAddress(runtime, "malloc")));
  realFree = reinterpret_cast<void(__cdecl*)(void*)>(
      reinterpret_cast<void*>(GetProcAddress(runtime, "free")));
  // The hook that gives back is in place first, so that no block taken
  // through the watch is given back past it.
  giveBack_ = new ImportHook("msvcrt.dll", "free", reinterpret_cast<void*>(WatchedFree));
  take_ = new ImportHook("msvcrt.dll", "malloc", reinterpret_cast<void*>(WatchedMalloc));
}

// Undone in reverse order, so malloc stops adding blocks while free is still watched.
CrtHeapWatch::~CrtHeapWatch() {
  delete take_;
  delete giveBack_;
}

// Returns -1 when the count would mean nothing: a hook found no slot to patch, or the table of
// 4096 blocks overflowed. Otherwise 0 means every block recorded by the watch has been freed.
int CrtHeapWatch::outstanding() const {
  if (!take_->hooked() || !giveBack_->hooked() || watchOverflowed) return -1;
  return watchedCount;
}

bool CrtHeapWatch::refused() const { return watchRefused; }

// ---- installers -------------------------------------------------------------




}  // namespace nep_install_test
