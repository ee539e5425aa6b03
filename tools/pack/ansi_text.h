// Texts as the installer shows them: 8-bit ANSI bytes in the code page the
// product is made for (package/code_pages.h; Windows-1252 by default, or
// UTF-8, which is taken as it is once it is checked),
// converted with iconv from the UTF-8 of manifests and host file names,
// and back for showing package texts on the host. The one conversion of
// package texts that nep-pack has.
#ifndef NEP_PACK_ANSI_TEXT_H
#define NEP_PACK_ANSI_TEXT_H

#include <string>

#include "package/code_pages.h"

// Converts UTF-8 `text` to bytes of `codePage` in `*ansi`. Returns false
// when a character has no place in the code page (or is a control
// character other than tab, or the UTF-8 is malformed), with that
// character, as UTF-8, or what it is, in `*bad`.
bool Utf8ToAnsi(const std::string& text, std::string* ansi, std::string* bad,
                int codePage = kDefaultCodePage);

// The reverse. Bytes that the code page leaves undefined, and a lead byte
// without its trail byte, become U+FFFD.
std::string AnsiToUtf8(const std::string& ansi, int codePage = kDefaultCodePage);

// A key for comparing installed names as the Windows file system does,
// without regard to case: the text's characters upper-cased (Unicode's
// simple mapping), as UTF-8. Equal keys: the same name to Windows.
std::string FoldAnsiCase(const std::string& ansi, int codePage = kDefaultCodePage);

// The name of a code page for messages, e.g. "Windows-1251 (Cyrillic)".
std::string CodePageName(int codePage);

#endif
