// The languages whose texts nep-pack carries itself: `language = "de"`
// takes every text of the installer and the uninstaller from one of these
// tables (package/product_texts.h names them by key), and [texts] overrides
// any of them. English, the programs' own, needs no table.
#ifndef NEP_PACK_LANGUAGES_H
#define NEP_PACK_LANGUAGES_H

#include <stddef.h>
#include <stdint.h>

struct LanguageText {
  const char* key;
  const char* text;  // UTF-8
};

struct BuiltinLanguage {
  const char* tag;         // as the manifest names it, e.g. "pt-BR"
  const char* name;        // in English, for messages
  uint16_t languageId;     // of the resources that carry its texts
  int codePage;            // the Windows ANSI code page of its own systems
  const LanguageText* texts;
  size_t count;
};

extern const BuiltinLanguage kBuiltinLanguages[];
extern const size_t kBuiltinLanguageCount;

// The language of `tag`, compared without regard to case; nullptr for any other.
const BuiltinLanguage* FindBuiltinLanguage(const char* tag);

// Its text of `key`, or nullptr.
const char* BuiltinText(const BuiltinLanguage& language, const char* key);

// English: the tag that names the programs' own texts.
#define NEP_ENGLISH_TAG "en"

#endif
