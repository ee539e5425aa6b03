// Walks a source folder of a manifest: every regular file below it, at any
// depth. A link is followed when it leads to a file or folder inside the
// folder; a link that leads out, dangles or makes a loop is an error note,
// and anything else that is not a file or folder (a FIFO, a socket, a
// device) a warning note: nothing is dropped silently.
//
// The walk is a loop over a stack of folders, never a recursion, so no
// depth can overflow the stack. A loop is told by identity: a folder is on
// the current path when its device and file number are those of one of the
// folders it lies in (through links and bind mounts alike), never by
// depth or by spelling. The POSIX form is in source_walk_posix.cpp.
#ifndef NEP_PACK_SOURCE_WALK_H
#define NEP_PACK_SOURCE_WALK_H

#include <string>
#include <vector>

#include "pack/file_set.h"

// Appends every file below `root` to `*files`, relative paths with '/'.
// False with the reason in `*error` when a folder cannot be read.
bool WalkSourceFolder(const std::string& root, std::vector<FoundFile>* files,
                      std::vector<SourceNote>* notes, std::string* error);

#endif
