#include "test_package.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <set>

#include <gtest/gtest.h>

#include "package_archive.h"
#include "package_writer.h"

namespace nep_test {

namespace {

// Listed and removed through the wide functions with paths built from the
// wide names: an ANSI listing converts a name outside the code page
// best-fit (a full-width backslash comes back as "\\"), and a path rebuilt
// from it can name something outside the folder.
void DeleteTreeWide(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        DeleteTreeWide(child);
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(child.c_str());
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

void DeleteTree(const std::string& path) {
  wchar_t wide[32768];
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, 32768) > 0) DeleteTreeWide(wide);
}

void CreateTree(const std::string& path) {
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  }
}

void Put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  memcpy(out->data() + at, &value, 4);
}

}  // namespace

std::string WindowsPath(const std::string& unixPath) {
  std::string out = "Z:" + unixPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string FreshFolder(const std::string& root, const std::string& name) {
  std::string path = root + "\\" + name;
  DeleteTree(path);
  CreateTree(path);
  return path;
}

std::string TestFolder() {
  static std::set<std::string> made;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "none";
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  std::string root = WindowsPath(NEP_STUB_WORK_DIR);
  if (made.insert(name).second) return FreshFolder(root, name);
  return root + "\\" + name;
}

std::string WindowsTempPath(const std::string& name) { return TestFolder() + "\\" + name; }

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CopyFileTo(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

bool ReadFileBytes(const std::string& path, std::string* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, n);
  fclose(file);
  return true;
}

std::vector<uint8_t> MakeDib(int width, int height, int depth, uint32_t clrUsed,
                             uint32_t tableEntries) {
  size_t stride = ((static_cast<size_t>(width) * depth + 31) / 32) * 4;
  size_t rows = height < 0 ? -height : height;
  std::vector<uint8_t> dib(40 + 4 * tableEntries + stride * rows);
  Put32(&dib, 0, 40);
  Put32(&dib, 4, static_cast<uint32_t>(width));
  Put32(&dib, 8, static_cast<uint32_t>(height));
  dib[12] = 1;
  dib[14] = static_cast<uint8_t>(depth);
  Put32(&dib, 32, clrUsed);
  for (uint32_t i = 0; i < tableEntries; ++i) {
    uint8_t* quad = &dib[40 + 4 * i];
    quad[0] = static_cast<uint8_t>(7 * i);   // blue
    quad[1] = static_cast<uint8_t>(255 - i); // green
    quad[2] = static_cast<uint8_t>(i);       // red
  }
  uint8_t* bits = dib.data() + 40 + 4 * tableEntries;
  for (size_t y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t value = static_cast<uint32_t>(x + 3 * y);
      size_t bit = static_cast<size_t>(x) * depth;
      uint8_t* row = bits + y * stride;
      if (depth >= 8) {
        for (int b = 0; b < depth / 8; ++b) row[bit / 8 + b] = static_cast<uint8_t>(value >> (8 * b));
      } else {
        uint32_t mask = (1u << depth) - 1;
        int shift = 8 - depth - static_cast<int>(bit % 8);
        row[bit / 8] |= static_cast<uint8_t>((value & mask) << shift);
      }
    }
  }
  return dib;
}

MemoryPackage::MemoryPackage(const std::string& path,
                             const std::function<bool(PackageWriter&)>& fill) {
  PackageWriter writer;
  if (!writer.create(path, "test") || !fill(writer) || !writer.finish()) {
    error = "package: " + writer.error();
    return;
  }
  if (!ReadWholeFile(path, &bytes_)) {
    error = "cannot read " + path;
    return;
  }
  archive = PackageArchive::openMemory(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
  if (!archive) error = "package does not open";
}

MemoryPackage::~MemoryPackage() { PackageArchive::Destroy(archive); }

void MemoryPackage::damageEntry(int index) {
  const DirectoryRecord& record = archive->records[index];
  size_t start = archive->dataBase + record.dataOffset;
  for (size_t i = 0; i < record.packedSize && start + i < bytes_.size(); ++i) {
    bytes_[start + i] ^= 0x5A;
  }
}

PackageArchive* MemoryPackage::release() {
  PackageArchive* out = archive;
  archive = nullptr;
  return out;
}

}  // namespace nep_test
