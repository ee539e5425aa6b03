// Fixtures for tests under Wine: per-test folders in the build tree and
// checks on what the installer made; with the shared samples (packages in
// memory, pictures, whole files) of support/samples.h.
#ifndef NEP_TESTS_WIN_HARNESS_TEST_PACKAGE_H
#define NEP_TESTS_WIN_HARNESS_TEST_PACKAGE_H

#include <string>

#include "support/box_watcher_win.h"
#include "support/files.h"
#include "support/files_win.h"
#include "support/samples.h"

namespace nep_test {

// A Unix path of the build tree as Windows sees it: "Z:" and backslashes.
std::string WindowsPath(const std::string& unixPath);

// A fresh, empty folder `name` below `root` (created, or emptied first).
std::string FreshFolder(const std::string& root, const std::string& name);

// The current test's own folder below the work root of this build tree,
// emptied at its first use in the test: tests may run in parallel.
std::string TestFolder();
// A path inside TestFolder().
std::string WindowsTempPath(const std::string& name);

// Whole-file helpers for checks on what the installer made.
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool CopyFileTo(const std::string& from, const std::string& to);
// True when the key `subkey` of HKEY_CURRENT_USER exists.
bool UserKeyExists(const std::string& subkey);

// Links of the host's file system, as another user could plant them below
// a destination (Wine 8 makes no link itself: its CreateSymbolicLinkW does
// nothing and "mklink /j" fails). Wine shows a link to a folder with
// FILE_ATTRIBUTE_REPARSE_POINT but opens what it points to, even when
// asked not to; a link to a file shows as a plain file, and deleting it
// deletes what it points to. `link` and `target` are Windows paths on
// drive Z: (the host's root); made with /bin/ln -s, removed with /bin/rm
// (the test's own folder cannot be emptied of them through Wine).
bool MakeHostLink(const std::string& target, const std::string& link);
bool RemoveHostLink(const std::string& link);
// The host's path of a path on drive Z:.
std::string HostPath(const std::string& windowsPath);

}  // namespace nep_test

#endif
