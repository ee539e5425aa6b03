// The injector against the Windows loader: packages put into copies of the
// resource-rich nep_fixture_target (dialog, icon group of two icons,
// manifest, version information, string tables in two languages, a
// resource with string ids) must come back byte for byte through
// FindResource/LoadResource, every original resource must still be there
// with the same bytes, the header checksum must be what imagehlp
// computes, and the copies must still start.
#include <windows.h>
#include <imagehlp.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "package/pe_resources.h"
#include "support/files.h"
#include "support/samples.h"

#ifndef LOAD_LIBRARY_AS_IMAGE_RESOURCE
// Headers that lack this flag get its documented value here; headers that have it keep their own.
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#endif

namespace {

// The drive is glued to the macro at compile time, so both macros must be string literals that
// hold a path without a drive letter.
const std::string kTarget = "Z:" NEP_FIXTURE_EXE;
const std::string kWork = "Z:" NEP_PE_WORK_DIR;

// The result of CreateDirectoryA is ignored because the directory already exists from the second
// call on. Only the last level is created, so its parent must be there.
std::string WorkPath(const std::string& name) {
  CreateDirectoryA(kWork.c_str(), NULL);
  return kWork + "\\" + name;
}

// The section names of an image, in table order.
std::vector<std::string> SectionNames(const std::vector<uint8_t>& b) {
  std::vector<std::string> names;
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS32 nt;
  if (b.size() < sizeof(dos)) return names;
  memcpy(&dos, b.data(), sizeof(dos));
  // A file too short for its headers gives an empty list, which the callers' section checks then
  // report.
  if (size_t(dos.e_lfanew) + sizeof(nt) > b.size()) return names;
  memcpy(&nt, b.data() + dos.e_lfanew, sizeof(nt));
  // The section table follows the optional header: 4 bytes of signature and 20 of file header make
  // the 24. With e_lfanew 128 and an optional header of 224 bytes, the table starts at 376.
  size_t table = dos.e_lfanew + 24 + nt.FileHeader.SizeOfOptionalHeader;
  for (unsigned i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER h;
    // Each table entry is 40 bytes; a table cut off by the end of the file yields the names read
    // so far.
    if (table + 40 * (i + 1) > b.size()) break;
    memcpy(&h, b.data() + table + 40 * i, sizeof(h));
    // A name of exactly eight characters has no terminator, so the length is bounded instead of
    // relying on a zero byte.
    names.push_back(std::string(reinterpret_cast<const char*>(h.Name), strnlen(reinterpret_cast<const char*>(h.Name), 8)));
  }
  return names;
}

// type, name, language -> bytes, as the loader enumerates them.
typedef std::tuple<std::string, std::string, WORD> ResourceKey;
// The map compares by keys and bytes, so one == between two of these checks types, names,
// languages and contents together.
typedef std::map<ResourceKey, std::vector<uint8_t>> ResourceMap;

// A numeric id is a small number stored in the pointer itself and must not be read as text; id 16
// becomes "#16".
std::string IdText(LPCSTR id) {
  if (IS_INTRESOURCE(id)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(id));
  return id;
}

// One instance travels as the LONG_PTR parameter through all three nested callbacks. Once set,
// failed stays set, so the caller learns of trouble at any depth.
struct Enumeration {
  ResourceMap* resources;
  bool failed;
};

BOOL CALLBACK OnLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR param) {
  Enumeration* e = reinterpret_cast<Enumeration*>(param);
  // The language is passed on explicitly; a plain FindResource would choose one itself and could
  // return the same bytes for both string tables.
  HRSRC found = FindResourceExA(module, type, name, language);
  HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
  const uint8_t* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : NULL;
  DWORD size = found ? SizeofResource(module, found) : 0;
  // A null pointer is a failure only when there are bytes to read, so a resource of size zero is
  // recorded as an empty vector. Returning FALSE ends the languages of this name only.
  if (!bytes && size) {
    e->failed = true;
    return FALSE;
  }
  (*e->resources)[ResourceKey(IdText(type), IdText(name), language)].assign(bytes, bytes + size);
  return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
  if (!EnumResourceLanguagesA(module, type, name, OnLanguage, param)) {
    reinterpret_cast<Enumeration*>(param)->failed = true;
  }
  // The enumeration goes on after a failure, which is carried by the flag and not by the return
  // value.
  return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR param) {
  if (!EnumResourceNamesA(module, type, OnName, param)) {
    reinterpret_cast<Enumeration*>(param)->failed = true;
  }
  return TRUE;
}

// Maps the file for resource access without running its entry point or resolving its imports. The
// handle is fit for resource calls only, and the caller must free it.
HMODULE LoadAsData(const std::string& path) {
  return LoadLibraryExA(path.c_str(), NULL,
                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

// Every resource of the module at `path`, through the loader.
ResourceMap LoaderResources(const std::string& path) {
  ResourceMap resources;
  HMODULE module = LoadAsData(path);
  // The fatal ASSERT macros need a function returning void, so a failure is recorded here and the
  // function leaves by hand.
  EXPECT_NE(module, (HMODULE)NULL) << path << ": error " << GetLastError();
  if (!module) return resources;
  Enumeration e = {&resources, false};
  EXPECT_TRUE(EnumResourceTypesA(module, OnType, reinterpret_cast<LONG_PTR>(&e))) << path;
  EXPECT_FALSE(e.failed) << path;
  // The map stays valid after this because OnLanguage copied the bytes out of the mapped image.
  FreeLibrary(module);
  return resources;
}

// The package as the installer finds it: FindResource by type and id.
std::vector<uint8_t> LoaderPackage(const std::string& path) {
  std::vector<uint8_t> out;
  HMODULE module = LoadAsData(path);
  EXPECT_NE(module, (HMODULE)NULL) << path << ": error " << GetLastError();
  if (!module) return out;
  // The name comes before the type in this call: the package is resource 101 of type "SETUP".
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(101), "SETUP");
  EXPECT_NE(found, (HRSRC)NULL) << path;
  if (found) {
    DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const uint8_t* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : NULL;
    EXPECT_TRUE(bytes != NULL || size == 0);
    if (bytes) out.assign(bytes, bytes + size);
  }
  FreeLibrary(module);
  return out;
}

// A missing module or string gives an empty text, which fails the caller's comparison. Texts
// longer than 255 characters are cut.
std::string LoaderString(const std::string& path, UINT id) {
  HMODULE module = LoadAsData(path);
  char text[256] = {0};
  if (module) {
    LoadStringA(module, id, text, sizeof(text));
    FreeLibrary(module);
  }
  return text;
}

// Starts `exe` and returns its exit code; -1 when it does not start or
// does not end within a minute (then it is ended).
DWORD RunProgram(const std::string& exe) {
  STARTUPINFOA si;
  memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi;
  std::string command = "\"" + exe + "\"";
  // CreateProcessA takes a writable, terminated buffer, so the command is copied. Its quotes keep
  // a path with spaces together as one program name.
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    ADD_FAILURE() << exe << " does not start: error " << GetLastError();
    return DWORD(-1);
  }
  // This value remains after a timeout, so the caller's comparison with 0 fails as well.
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    ADD_FAILURE() << exe << " did not end within a minute";
    TerminateProcess(pi.hProcess, 1);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

// The ASSERT leaves only this helper; the calling test continues with its next step.
void ExpectChecksum(const std::string& path) {
  DWORD header = 0, computed = 0;
  ASSERT_EQ(MapFileAndCheckSumA(const_cast<char*>(path.c_str()), &header, &computed),
            DWORD(CHECKSUM_SUCCESS))
      << path;
  EXPECT_NE(header, 0u) << path;
  EXPECT_EQ(header, computed) << path;
}

// Failures here are not fatal and the output path is returned regardless. The name must differ
// between calls whose outputs are needed together, since both files are named after it in the
// shared work directory.
std::string Inject(const std::string& exe, const std::vector<uint8_t>& package,
                   const std::string& name) {
  std::string packagePath = WorkPath(name + ".package");
  std::string out = WorkPath(name + ".exe");
  EXPECT_TRUE(nep_test::WriteFileBytes(packagePath, package));
  std::string error;
  EXPECT_TRUE(InjectPackageFile(exe, packagePath, out, &error)) << error;
  DeleteFileA(packagePath.c_str());
  return out;
}

// What the target is made of, so that the checks below check something.
TEST(PeInjectLoader, TargetHoldsTheResourcesItShould) {
  ResourceMap original = LoaderResources(kTarget);
  int icons = 0;
  // Types appear as numbers in the keys: 3 is an icon image, while 14 is the group that refers to
  // such images.
  for (const auto& r : original) icons += std::get<0>(r.first) == "#3";
  EXPECT_GE(icons, 2);
  EXPECT_EQ(original.count(ResourceKey("#14", "#200", 0x409)), 1u) << "icon group";
  EXPECT_EQ(original.count(ResourceKey("#5", "#100", 0x409)), 1u) << "dialog";
  EXPECT_EQ(original.count(ResourceKey("#24", "#1", 0x409)), 1u) << "manifest";
  EXPECT_EQ(original.count(ResourceKey("#16", "#1", 0x409)), 1u) << "version";
  // String tables are stored in blocks of 16, and the resource name is the block number: block 1
  // holds ids 0 to 15.
  EXPECT_EQ(original.count(ResourceKey("#6", "#1", 0x409)), 1u) << "strings";
  EXPECT_EQ(original.count(ResourceKey("#6", "#1", 0x407)), 1u) << "German strings";
  EXPECT_EQ(original.count(ResourceKey("NEPFIXTURE", "SAMPLE", 0x409)), 1u) << "string ids";
  // The target must start without a package, or finding one later would prove nothing about the
  // injector.
  EXPECT_EQ(original.count(ResourceKey("SETUP", "#101", 0)), 0u);
  // The case the injector cannot grow in place: .rsrc before .reloc.
  std::vector<std::string> sections = SectionNames(nep_test::FileBytes(kTarget));
  auto rsrc = std::find(sections.begin(), sections.end(), ".rsrc");
  // Fatal, because the next line steps past this iterator.
  ASSERT_NE(rsrc, sections.end());
  EXPECT_NE(rsrc + 1, sections.end()) << ".rsrc is not the last section";
}

TEST(PeInjectLoader, PackageAndEveryOriginalResourceComeBack) {
  // This makes 2101249 bytes, one more than a multiple of 4096, so the package does not end on a
  // page or file alignment boundary.
  std::vector<uint8_t> package = nep_test::SampleBytes((2 << 20) + 4097, 1, false);
  std::string exe = Inject(kTarget, package, "injected");
  std::vector<std::string> sections = SectionNames(nep_test::FileBytes(exe));
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections.back(), ".rsrc") << "a new last section";
  // The old .rsrc keeps its place in the table: a target with five sections must give a copy with
  // six.
  EXPECT_EQ(sections.size(), SectionNames(nep_test::FileBytes(kTarget)).size() + 1);

  EXPECT_TRUE(LoaderPackage(exe) == package) << "the package through FindResource";
  ResourceMap expected = LoaderResources(kTarget);
  expected[ResourceKey("SETUP", "#101", 0)] = package;
  ResourceMap injected = LoaderResources(exe);
  // Equal sizes, together with every expected key being found below, show that no extra resource
  // appeared.
  EXPECT_EQ(injected.size(), expected.size());
  for (const auto& r : expected) {
    auto it = injected.find(r.first);
    ASSERT_NE(it, injected.end()) << std::get<0>(r.first) << "/" << std::get<1>(r.first) << "/"
                                  << std::get<2>(r.first);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(it->second == r.second) << std::get<0>(r.first) << "/" << std::get<1>(r.first);
  }
  EXPECT_EQ(LoaderString(exe, 1), "first string");
  // Id 40 lies in block 3 (40 / 16 + 1), so a second string table is read besides that of id 1.
  EXPECT_EQ(LoaderString(exe, 40), "a string in another block");
  ExpectChecksum(exe);
  EXPECT_EQ(RunProgram(exe), 0u);
}

TEST(PeInjectLoader, InjectingAgainReplacesThePackageInPlace) {
  std::string first = Inject(kTarget, nep_test::SampleBytes(300000, 2, false), "first");
  // Much smaller than the first package, so the file can only shrink as checked below if the old
  // package's space is given up.
  std::vector<uint8_t> package = nep_test::SampleBytes(12345, 3, false);
  std::string second = Inject(first, package, "second");
  EXPECT_EQ(SectionNames(nep_test::FileBytes(second)), SectionNames(nep_test::FileBytes(first)))
      << "the last .rsrc is rebuilt, no section is added";
  EXPECT_LT(nep_test::FileBytes(second).size(), nep_test::FileBytes(first).size());
  EXPECT_TRUE(LoaderPackage(second) == package);
  // Built from the untouched target rather than from the first copy, so a resource lost in either
  // injection shows up.
  ResourceMap expected = LoaderResources(kTarget);
  expected[ResourceKey("SETUP", "#101", 0)] = package;
  EXPECT_TRUE(LoaderResources(second) == expected);
  ExpectChecksum(second);
  EXPECT_EQ(RunProgram(second), 0u);
}

TEST(PeInjectLoader, EmptyPackageIsAResourceOfSizeZero) {
  std::string exe = Inject(kTarget, {}, "empty");
  HMODULE module = LoadAsData(exe);
  ASSERT_NE(module, (HMODULE)NULL);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(101), "SETUP");
  // SizeofResource also returns 0 on failure, so only this check tells an empty package from a
  // missing one.
  EXPECT_NE(found, (HRSRC)NULL);
  EXPECT_EQ(SizeofResource(module, found), 0u);
  FreeLibrary(module);
  EXPECT_EQ(RunProgram(exe), 0u);
}

// Not run with the others: the setup of the wrestool test, which reads the
// copy and the package this leaves at NEP_WRESTOOL_COPY.
TEST(WrestoolCopy, WritesAnInjectedCopy) {
  const std::string copy = "Z:" NEP_WRESTOOL_COPY;
  CreateDirectoryA(kWork.c_str(), NULL);  // this may be the first test to run
  std::vector<uint8_t> package = nep_test::SampleBytes(70001, 4, false);
  // Inject is not used here because it deletes the package file, which has to stay beside the
  // copy.
  ASSERT_TRUE(nep_test::WriteFileBytes(copy + ".package", package));
  std::string error;
  ASSERT_TRUE(InjectPackageFile(kTarget, copy + ".package", copy, &error)) << error;
  EXPECT_TRUE(LoaderPackage(copy) == package);
}

}  // namespace
