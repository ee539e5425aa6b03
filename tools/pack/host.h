// What nep-pack asks of the system it runs on, behind one function each;
// the POSIX forms are in host_posix.cpp (a Windows build adds its own).
#ifndef NEP_PACK_HOST_H
#define NEP_PACK_HOST_H

#include <stdint.h>

#include <string>

// True when standard error is a terminal (the progress bar shows there).
bool ErrorOutputIsTerminal();

// The folder that holds the running program; `argv0` is the fallback.
std::string ProgramFolder(const char* argv0);

// The device and file number of the file at `path` (through links), which
// tell two spellings of one file apart from two files; false when there is
// no such file.
bool FileIdentity(const std::string& path, uint64_t* device, uint64_t* inode);

// Creates the file `path` holding `bytes`, only when nothing stands at
// that name (not even a link); a short write removes it again. Returns
// false with the reason.
bool CreateNewFile(const std::string& path, const std::string& bytes, std::string* error);

#endif
