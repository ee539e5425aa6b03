// Texts as the installer shows them: 8-bit ANSI in the Western code page
// (Windows-1252), converted from the UTF-8 of manifests and host file names.
#ifndef NEP_PACK_ANSI_TEXT_H
#define NEP_PACK_ANSI_TEXT_H

#include <string>

// Converts UTF-8 `text` to Windows-1252 bytes in `*ansi`. Yields false when
// a character has no place in the code page (or is a control character, or
// the UTF-8 is malformed), with that character, as UTF-8, in `*bad`.
bool Utf8ToAnsi(const std::string& text, std::string* ansi, std::string* bad);

// The reverse, for showing package texts on the host and naming extracted
// files. Bytes that the code page leaves undefined become U+FFFD.
std::string AnsiToUtf8(const std::string& ansi);

// Upper-case form for comparing installed names as the Windows file
// system does (ASCII and Latin-1 letters).
std::string FoldAnsiCase(const std::string& ansi);

#endif
