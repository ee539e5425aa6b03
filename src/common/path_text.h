// Texts joined from parts: whole on the heap, or bounded in the caller's
// fixed buffer and refused, not cut, when they do not fit. Portable.
#ifndef NEP_COMMON_PATH_TEXT_H
#define NEP_COMMON_PATH_TEXT_H

#include <stddef.h>

// `first`, `separator` and `second` joined, on the heap; none only when
// memory runs out. "%s\%s" is JoinText(dir, "\\", name).
char* JoinText(const char* first, const char* separator, const char* second);
void FreeText(char* text);

// `dir`, one backslash and `name` ("%s\%s") in `target`. Returns false when
// the whole text and its terminator do not fit in `capacity` bytes;
// `target` then holds an empty text.
bool JoinPathBounded(char* target, size_t capacity, const char* dir, const char* name);

#endif
