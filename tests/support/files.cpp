/*
 * Reads and writes whole files in binary mode, without newline translation. The string and vector
 * forms share one reader and one writer.
 */
#include "support/files.h"

#include <stdio.h>

namespace nep_test {

namespace {

template <typename Bytes>
bool ReadWhole(const std::string& path, Bytes* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, file)) > 0) bytes->insert(bytes->end(), block, block + n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  bool ok = !ferror(file);
  fclose(file);
  return ok;
}

bool WriteWhole(const std::string& path, const void* bytes, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  // Nothing is passed to fwrite for size 0, as an empty vector's data may be null.
  bool ok = size == 0 || fwrite(bytes, 1, size, file) == size;
  // fclose comes first so that the file is closed even after a short write; it also flushes, so
  // its failure counts.
  return fclose(file) == 0 && ok;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string* bytes) { return ReadWhole(path, bytes); }

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  return ReadWhole(path, bytes);
}

std::string FileText(const std::string& path) {
  std::string text;
  if (!ReadFileBytes(path, &text)) text.clear();
  return text;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes)) bytes.clear();
  return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  return WriteWhole(path, bytes.data(), bytes.size());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteWhole(path, bytes.data(), bytes.size());
}

}  // namespace nep_test
