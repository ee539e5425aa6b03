// Whole files read and written by the tests of both trees. A short read
// or a short write is a failure. Portable.
#ifndef NEP_TESTS_SUPPORT_FILES_H
#define NEP_TESTS_SUPPORT_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace nep_test {

// The whole file at `path`; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string* bytes);
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes);
// The whole file at `path`; empty when it cannot be read.
std::string FileText(const std::string& path);
std::vector<uint8_t> FileBytes(const std::string& path);

// Writes `bytes` as the whole file at `path`; false when any of it is not
// written.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace nep_test

#endif
