// Whole files named in UTF-16, for names that the test process's code
// page cannot spell. Win32 only.
#ifndef NEP_TESTS_SUPPORT_FILES_WIN_H
#define NEP_TESTS_SUPPORT_FILES_WIN_H

#include <string>

namespace nep_test {

// The whole file at `path`; empty when it cannot be opened.
std::string FileTextWide(const std::wstring& path);

}  // namespace nep_test

#endif
