// Names as the ANSI file functions read them: in the system's ANSI code
// page, where the second byte of a double-byte character may be 0x5C, the
// backslash, and must not be taken for a separator.
#ifndef NEP_COMMON_ANSI_NAMES_H
#define NEP_COMMON_ANSI_NAMES_H

// True when `byte` begins a double-byte character in the system's ANSI
// code page. It has the form of a code page's lead-byte test
// (LeadByteTest, package/code_pages.h), so the name rules and the level
// walk take it.
bool SystemLeadByte(unsigned char byte);

// The first backslash of `text` that is no second byte of a double-byte
// character, or nothing.
const char* NextBackslash(const char* text);

#endif
