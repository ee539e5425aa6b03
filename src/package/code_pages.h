// The Windows ANSI code pages a package's texts may be written in, and
// what the installer's byte-wise path handling asks of them. The installer
// shows its texts and makes its paths through the system's ANSI code
// page; nep-pack converts a manifest's texts into the one the product is
// made for. Plain C-style functions: the installer may use them too.
#ifndef NEP_PACKAGE_CODE_PAGES_H
#define NEP_PACKAGE_CODE_PAGES_H

#include <stdint.h>

enum {
  kDefaultCodePage = 1252,  // Western, where no other is named
  // UTF-8: the installer runs with it as its ANSI code page where its
  // manifest asks for that (Windows 10 version 1903 and later).
  kUtf8CodePage = 65001,
};

// 874 (Thai), 932 (Japanese), 936 (Simplified Chinese), 949 (Korean),
// 950 (Traditional Chinese), 1250 to 1258, and UTF-8 (65001).
bool IsPackageCodePage(int codePage);

// The text of a "CodP" entry names UTF-8: "65001".
bool IsUtf8CodePageText(const char* text);

// 932, 936, 949 and 950: a character is one byte or a lead byte and a
// trail byte.
bool IsDoubleByteCodePage(int codePage);

// Whether `byte` starts a two-byte character in `codePage` (never in a
// single-byte code page).
bool IsLeadByte(int codePage, uint8_t byte);

// The same as a test of one code page: the installer's is the system's
// own, nep-pack's that of its code page.
typedef bool (*LeadByteTest)(unsigned char byte);
// The test of `codePage`; none for a single-byte code page.
LeadByteTest LeadByteTestOf(int codePage);

// In a double-byte code page a backslash byte (0x5C) can also be the
// second byte of a character (e.g. U+8868 in 932 is 0x95 0x5C). The
// installer takes such a character whole, but a program that reads names
// byte by byte cuts it in two there, so nep-pack refuses such a name.
// Yields the offset of the first such byte in the `length` bytes of
// `text`, or -1.
int32_t FindTrailBackslash(int codePage, const char* text, uint32_t length);

#endif
