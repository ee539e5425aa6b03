// The system-library loader (common/system_api.h) in the test's own
// process: COM started at the first use of the shell or of COM, no
// function from a library that is not in its table, and item lists given
// back to the shell's allocator.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/system_api.h"

namespace {

// COM for the installer's one thread, in the single-threaded apartment,
// before the first use of the shell or of COM, whichever comes first (the
// default folder, the browser, the links): CoInitialize then finds it
// done and returns S_FALSE. Each test runs in a process of its own, so
// nothing used either before.
struct FirstUseCase {
  const char* name;
  SystemLibrary library;
  const char* function;
};

void PrintTo(const FirstUseCase& c, std::ostream* out) { *out << c.name; }

class FirstUse : public ::testing::TestWithParam<FirstUseCase> {};

TEST_P(FirstUse, InitialisesCom) {
  ASSERT_TRUE(SystemProc(GetParam().library, GetParam().function));
  HRESULT again = CoInitialize(nullptr);
  EXPECT_EQ(again, S_FALSE);
  if (SUCCEEDED(again)) CoUninitialize();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstUse,
    ::testing::Values(FirstUseCase{"shell32", kShell32, "SHGetMalloc"},
                      FirstUseCase{"ole32", kOle32, "CoCreateInstance"}),
    [](const ::testing::TestParamInfo<FirstUseCase>& info) { return std::string(info.param.name); });

TEST(SystemApi, UnknownLibraryYieldsNoFunction) {
  EXPECT_FALSE(SystemProc(static_cast<SystemLibrary>(kSystemLibraryCount), "SHGetMalloc"));
  EXPECT_FALSE(SystemProc(static_cast<SystemLibrary>(-1), "SHGetMalloc"));
}

// Watches the frees of COM's task allocator, which the shell hands out
// item lists from.
class FreeSpy : public IMallocSpy {
 public:
  std::vector<void*> freed;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* block) override { return block; }
  void* STDMETHODCALLTYPE PreFree(void* block, BOOL) override {
    freed.push_back(block);
    return block;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** out, BOOL) override {
    *out = block;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override { return block; }
  void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

// An item list the shell gave out goes back to the shell's allocator
// (the dialog's default folder, the browser, the links each take one);
// a null one is a no-op.
TEST(SystemApi, ItemListGoesBackToTheShellsAllocator) {
  LPITEMIDLIST items = nullptr;
  ASSERT_EQ(SysSHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &items), S_OK);
  ASSERT_TRUE(items);
  FreeSpy spy;
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
  SysFreeItemList(nullptr);
  EXPECT_TRUE(spy.freed.empty());
  SysFreeItemList(items);
  CoRevokeMallocSpy();
  EXPECT_EQ(spy.freed, std::vector<void*>{items});
}

}  // namespace
