// Test support for the install run: dialog 101 created in the test's own
// process with the real template and SetupDialogProc, a recorder of what
// its controls receive, a counting package heap, and installers built from
// packages that a test may damage before they are put into the stub.
#ifndef NEP_TESTS_WIN_INSTALL_SUPPORT_H
#define NEP_TESTS_WIN_INSTALL_SUPPORT_H

#include <windows.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "package/format.h"

class PackageWriter;
struct PackageArchive;

namespace nep_install_test {

// One thing a control of the dialog received, in the order received.
struct ControlEvent {
  int id;
  std::string kind;  // "show", "hide", "text", "range", "pos", "image", "pbm"
  std::string text;  // "text": the new text
  uint32_t value;    // "range": upper limit; "pos": position; "pbm": message
  uint32_t lower;    // "range": lower limit (wParam)
  bool operator==(const ControlEvent& other) const;
};
std::string Describe(const std::vector<ControlEvent>& events);
void PrintTo(const ControlEvent& event, std::ostream* out);

ControlEvent Shown(int id);
ControlEvent Hidden(int id);
ControlEvent Text(int id, const std::string& text);
ControlEvent Range(uint32_t upper);
ControlEvent Pos(uint32_t position);
ControlEvent Image();  // a bitmap placed in control 1008

// What the controls receive when the run switches to its progress view:
// the 13 choice-page controls hidden in order, the progress picture (when
// the package has one), the three progress controls shown and "Copy files".
std::vector<ControlEvent> ProgressViewEvents(bool picture = true);
// ... and when it ends in the completion view.
void AppendCompletionView(std::vector<ControlEvent>* events);

// Subclasses every control of dialog 101 (1000 to 1014, 1020 to 1023) and
// records visibility changes, new texts, progress-bar messages and new
// title pictures until it goes away. One at a time.
class DialogRecorder {
 public:
  explicit DialogRecorder(HWND dialog);
  ~DialogRecorder();
  DialogRecorder(const DialogRecorder&) = delete;
  DialogRecorder& operator=(const DialogRecorder&) = delete;
  std::vector<ControlEvent> events;

 private:
  HWND dialog_;
};

// Dialog 101 in this process over a package built by `fill`: setupState
// holds the package, its "AppN" and "SumC", a hidden main window and the
// dialog. The destination is typed into control 1000 by next().
class InProcessInstaller {
 public:
  explicit InProcessInstaller(const std::function<bool(PackageWriter&)>& fill);
  ~InProcessInstaller();
  InProcessInstaller(const InProcessInstaller&) = delete;
  InProcessInstaller& operator=(const InProcessInstaller&) = delete;

  // Types `destination` into control 1000 (installDir follows it).
  void type(const std::string& destination);
  // Sends command 1006; returns once the dialog has handled it (the run
  // has ended).
  void next();
  // True when FinishSetup has posted WM_CLOSE to the main window.
  bool finished();

  HWND dialog = nullptr;
  std::string error;  // why the dialog could not be made
  // Every message box shown meanwhile, as "caption|text"; a watcher
  // thread presses OK on each as soon as it shows, so a run that shows one
  // cannot hang. Read it once the run has ended.
  std::vector<std::string> messages;

 private:
  std::vector<uint8_t> bytes_;
  HWND mainWindow_ = nullptr;
  std::unique_ptr<nep_test::BoxWatcher> watcher_;
  bool closePosted_ = false;
};

// While alive, the package heap counts its live bytes and their peak.
class PeakCountingHeap {
 public:
  PeakCountingHeap();
  ~PeakCountingHeap();
  size_t peak() const;
  size_t live() const;
};

// While it lives, every import slot of this program that holds `name` of
// `dll` holds `hook` instead: the run's own calls to the C runtime or the
// system then meet what a test wants them to (a refused write, a
// process that is not started).
class ImportHook {
 public:
  ImportHook(const char* dll, const char* name, void* hook);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;
  bool hooked() const { return count_ > 0; }
  void* original = nullptr;  // the function itself

 private:
  void** slots_[8] = {};
  int count_ = 0;
};

// While alive, follows the blocks that this thread takes from the C
// runtime's heap through the program's imports (malloc) and gives back
// (free), and refuses the first block of `refusedSize` bytes when one is
// named (0: refuses nothing), as a heap without room would.
class CrtHeapWatch {
 public:
  explicit CrtHeapWatch(size_t refusedSize = 0);
  ~CrtHeapWatch();
  CrtHeapWatch(const CrtHeapWatch&) = delete;
  CrtHeapWatch& operator=(const CrtHeapWatch&) = delete;
  // Blocks taken meanwhile and not given back; -1 when more were held at
  // once than the watch can follow.
  int outstanding() const;
  bool refused() const;  // the block of refusedSize was asked for

 private:
  ImportHook* take_;
  ImportHook* giveBack_;
};

// Installers and samples from the harness.
using nep_test::DamageChunk;
using nep_test::DamagePackedEntry;
using nep_test::MakeInstaller;
using nep_test::ReadFileBytes;
using nep_test::SampleText;
using nep_test::WriteFileBytes;

}  // namespace nep_install_test

#endif
