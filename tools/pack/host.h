// What nep-pack asks of the system it runs on, behind one function each;
// the POSIX forms are in host_posix.cpp (a Windows build adds its own).
#ifndef NEP_PACK_HOST_H
#define NEP_PACK_HOST_H

#include <string>

// True when standard error is a terminal (the progress bar shows there).
bool ErrorOutputIsTerminal();

// The folder that holds the running program; `argv0` is the fallback.
std::string ProgramFolder(const char* argv0);

#endif
