// The product's language and its own texts (`language`, [texts]): read as
// they come, made and checked once everything is read.
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "pack/ansi_text.h"
#include "pack/languages.h"
#include "pack/manifest_reader.h"
#include "package/code_pages.h"
#include "package/names.h"
#include "package/product_texts.h"
#include "package/text_room.h"

// `language = "de"`: one of the built-in languages; "en" (the programs'
// own texts) needs none.
void ManifestReader::readLanguage(const ManifestValue& value) {
  languagePos_ = value.pos;
  if (strcasecmp(value.text.c_str(), NEP_ENGLISH_TAG) == 0) return;
  language_ = FindBuiltinLanguage(value.text.c_str());
  if (language_) return;
  std::string known = Quoted(NEP_ENGLISH_TAG);
  for (size_t i = 0; i < kBuiltinLanguageCount; ++i) {
    known += std::string(i + 1 == kBuiltinLanguageCount ? " or " : ", ") +
             Quoted(kBuiltinLanguages[i].tag) + " (" + kBuiltinLanguages[i].name + ")";
  }
  error(value.pos, "language " + Quoted(value.text) + " is not one nep-pack knows: use " + known +
               ", or give every value.text in [texts]");
}

// [texts]: any text of the programs by its key, as a string.
void ManifestReader::readTexts(const ManifestValue& value) {
  const toml::table* t = sectionTable(value.node, "texts", PosOf(value.node.source()));
  if (!t) return;
  std::vector<const char*> keys;
  for (size_t i = 0; i < kProductTextCount; ++i) keys.push_back(kProductTexts[i].key);
  checkKeys(*t, "[texts]", keys);
  for (auto [key, value] : InSourceOrder(*t)) {
    std::string name(key->str());
    if (!FindProductText(name.c_str())) continue;  // reported as unknown
    std::string text;
    SourcePos p;
    if (!getString(*t, name.c_str(), "[texts]", false, &text, &p)) continue;
    textOverrides_[name] = {text, p};
  }
}

// One text in the product's code page: every character there, at most
// 255 bytes, "%s" once where a value goes; one of the manifest's own
// that its control cannot hold is warned about. A built-in language's
// texts are reported once, at `language`.
bool ManifestReader::checkProductText(const ProductText& row, const std::string& utf8,
                                      SourcePos pos, bool own) {
  std::string ansi, bad;
  std::string what = "the text " + Quoted(row.key);
  // Line by line: a text may break its message into lines.
  bool converted = true;
  for (size_t start = 0; converted && start <= utf8.size();) {
    size_t end = std::min(utf8.find('\n', start), utf8.size());
    std::string line;
    converted = own ? toAnsi(utf8.substr(start, end - start), pos, what, &line, false)
                    : Utf8ToAnsi(utf8.substr(start, end - start), &line, &bad, codePage_);
    ansi += line + (end < utf8.size() ? "\n" : "");
    start = end + 1;
  }
  if (own && !converted) return false;
  if (!converted) {
    if (!languageFailed_) {
      std::string other = language_ && language_->codePage != codePage_
                              ? "codepage = " + std::to_string(language_->codePage) + " (" +
                                    CodePageName(language_->codePage) + ") or "
                              : "";
      error(pos, std::string("the ") + language_->name + " texts hold " + bad + ", which " +
                     CodePageName(codePage_) + " cannot show; write " + other +
                     "codepage = \"utf-8\" in [application]");
    }
    languageFailed_ = true;
    return false;
  }
  if (ansi.size() > size_t(kMaxProductTextBytes)) {
    error(pos, what + " is " + std::to_string(ansi.size()) + " bytes long; the programs hold " +
                   "at most " + std::to_string(kMaxProductTextBytes) + ": shorten it");
    return false;
  }
  int values = CountTextValues(utf8.c_str());
  if (row.takesValue && values != 1) {
    error(pos, what + " must hold \"%s\" once, where " +
                   (strcmp(row.key, "and_more") == 0 ? "the number" : "the application's name") +
                   " goes, e.g. " + Quoted(row.english));
    return false;
  }
  if (!row.takesValue && values > 0) {
    diag_->warning(pos, what + " shows \"%s\" as it stands: only " +
                            std::string("caption, browse_title, uninstall_question, removed, "
                                        "and_more and uninstall_shortcut take a value"));
  }
  int room = row.control ? TextRoomOf(row.control) : 0;
  int width = EstimatedTextWidth(utf8.c_str());
  if (own && room > 0 && width > room) {
    diag_->warning(pos, what + " is about " + std::to_string(width) +
                            " pixels wide, more than the " + std::to_string(room) +
                            " its place in the dialog holds: it would be cut; shorten it");
  }
  return true;
}

// The texts of the product: its language's (English where it has none),
// then the manifest's own in their place.
void ManifestReader::finishTexts() {
  if (!customTexts()) return;
  std::vector<std::string>& texts = plan_->product.texts;
  texts.assign(kProductTextCount, std::string());
  for (size_t i = 0; i < kProductTextCount; ++i) {
    const ProductText& row = kProductTexts[i];
    std::string text = row.english;
    const char* builtin = language_ ? BuiltinText(*language_, row.key) : nullptr;
    if (builtin) text = builtin;
    auto own = textOverrides_.find(row.key);
    bool mine = own != textOverrides_.end();
    if (mine) text = own->second.text;
    checkProductText(row, text, mine ? own->second.pos : languagePos_, mine);
    texts[i] = text;
  }
  plan_->product.languageId = language_ ? language_->languageId : 0;
  checkNameInTexts();
  nameUninstallerLink(texts[size_t(FindProductText("uninstall_shortcut") - kProductTexts)]);
}

// The uninstaller's Start-menu shortcut in the product's language.
void ManifestReader::nameUninstallerLink(const std::string& pattern) {
  if (uninstallerLink_.empty() || CountTextValues(pattern.c_str()) != 1) return;
  std::string ansi, bad;
  if (!Utf8ToAnsi(pattern, &ansi, &bad, codePage_)) return;  // reported
  size_t at = ansi.find(NEP_TEXT_VALUE);
  std::string name = ansi.substr(0, at) + appName_ + ansi.substr(at + strlen(NEP_TEXT_VALUE));
  const TextOverride* own = textOverrides_.count("uninstall_shortcut")
                                ? &textOverrides_.at("uninstall_shortcut")
                                : nullptr;
  NameFault fault = CheckLinkName(name.c_str());
  if (fault != kNameOk || name.size() > kMaxShortText) {
    error(own ? own->pos : languagePos_,
          "the uninstaller's shortcut " + Quoted(utf8(name)) + " " +
              (fault != kNameOk ? std::string(NameFaultText(fault)) : "is too long") +
              "; it must be a plain file name");
    return;
  }
  for (PlannedRecord& r : plan_->records) {
    if (r.tag == kTagGroupLink && r.second == NEP_UNINSTALLER_NAME && r.text == uninstallerLink_) {
      r.text = name;
    }
  }
  uninstallerLink_ = name;
}

// The caption and the folder browser's title hold the name in 80 bytes.
void ManifestReader::checkNameInTexts() {
  if (!appNameOk_ || appName_.empty()) return;
  for (const char* key : {"caption", "browse_title"}) {
    const ProductText* row = FindProductText(key);
    std::string ansi, bad;
    const std::string& text = plan_->product.texts[size_t(row - kProductTexts)];
    if (!Utf8ToAnsi(text, &ansi, &bad, codePage_)) continue;  // reported (no line breaks here)
    size_t length = ansi.size() - strlen(NEP_TEXT_VALUE) + appName_.size();
    if (CountTextValues(text.c_str()) == 1 && length > size_t(kMaxNameText)) {
      error(appNamePos_, "the application name makes the text " + Quoted(key) + " " +
                             std::to_string(length) + " bytes long; the installer holds " +
                             std::to_string(kMaxNameText) + ": shorten the name or the text");
    }
  }
}
