// The installer's whole use of an open package, over arbitrary resource
// bytes; shared by the two archive targets.
#ifndef NEP_TESTS_FUZZ_ARCHIVE_WALK_H
#define NEP_TESTS_FUZZ_ARCHIVE_WALK_H

#include <stddef.h>
#include <stdint.h>

// Opens `data` as a package resource and does with it what the installer
// does; stops the run when a property breaks.
void WalkPackage(const uint8_t* data, size_t size);

#endif
