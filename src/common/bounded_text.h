// Bounded text copies for the installer's fixed-size ANSI buffers. Every
// function keeps the destination terminated and never writes past
// `capacity` bytes (terminator included).
#ifndef NEP_COMMON_BOUNDED_TEXT_H
#define NEP_COMMON_BOUNDED_TEXT_H

#include <stddef.h>
#include <stdint.h>

// Copies `source` into `target`. Returns true when all of it fits; false
// when it does not, and `target` then holds as much as fits. Callers that
// must not cut a path check the result; display texts accept the cut.
bool CopyText(char* target, size_t capacity, const char* source);

// Appends `source` to the text in `target`. Returns true when all of it
// fits; false when it does not, and `target` is then left unchanged.
bool AppendText(char* target, size_t capacity, const char* source);

// `pattern` with `value` in place of its first "%s", as much as fits:
// display texts only (a caption, a title). A pattern without "%s" is
// followed by `value`.
void FillTextValue(char* target, size_t capacity, const char* pattern, const char* value);

// Length of `text`, but at most `capacity`: the scan never reads past
// `capacity` bytes, so a buffer without terminator returns `capacity`.
size_t BoundedLength(const char* text, size_t capacity);

// `value` in decimal digits, without leading zeros, and a terminator, in
// `target`, which holds kDecimalTextSize bytes (ten digits at most);
// returns the number of digits.
enum { kDecimalTextSize = 11 };
size_t DecimalText(uint32_t value, char* target);

#endif
