// Free space for the choice page.
#ifndef NEP_UI_FREE_SPACE_H
#define NEP_UI_FREE_SPACE_H

#include <stdint.h>

// Bytes available to the caller on the disk of `directory`. A destination
// that does not exist yet is measured at its nearest existing parent; a
// text without a colon (relative to the installer's directory, which is
// the current one) ends the search at the current directory. False when
// no figure can be had.
bool QueryFreeSpace(const char* directory, uint64_t* freeBytes);

#endif
