// Products in any language: codepage = "utf-8", language and [texts] as
// nep-pack reads them and puts them into the programs' resources, the
// built-in tables as a whole, and the shared rules both programs load
// their texts by.
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/ansi_text.h"
#include "pack/languages.h"
#include "pack/manifest.h"
#include "pack/product_resources.h"
#include "package/product_texts.h"
#include "package/pe_resources.h"
#include "package/text_room.h"
#include "loaded_manifest.h"
#include "pack_stub_fixture.h"
#include "test_support.h"

namespace {

std::string Folder() {
  static std::string dir;
  if (dir.empty()) {
    dir = TempDir("pack-language");
    WriteFileBytes(dir + "/a.txt", Bytes("alpha"));
  }
  return dir;
}

Loaded Load(const std::string& text) { return LoadIn(text, Folder()); }

std::string TextOf(const Plan& plan, const char* key) {
  const ProductText* row = FindProductText(key);
  if (!row || plan.product.texts.empty()) return "(none)";
  return plan.product.texts[size_t(row - kProductTexts)];
}

// An image whose manifest resource 24/1 is `manifest`.
bool MakeImageWithManifest(const std::string& manifest, std::vector<uint8_t>* image) {
  PeResourceEdit edit;
  edit.type = "#24";
  edit.name = "#1";
  edit.language = 0x0409;
  edit.bytes.assign(manifest.begin(), manifest.end());
  std::string error;
  return InjectPackageBytesWithEdits(MinimalPeImage(false), "p", 1, {edit}, image, &error);
}

std::string Record(const PlannedRecord& r) {
  return std::string(reinterpret_cast<const char*>(&r.tag), 4) + " " + r.text;
}

// UTF-8 keeps every name as written, in any script, and records 65001:
// no warning, since the text shows as meant wherever the installer runs.
TEST(PackUtf8Test, NamesInAnyScriptStayAsWritten) {
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC \xD0\x96 \xCE\xA9 \xD8\xB9 \xF0\x9F\x98\x80";
  Loaded l = Load("[application]\nname = '" + name + "'\ncodepage = 'utf-8'\n[[files]]\n"
                  "source = 'a.txt'\nname = '" + name + "/\xF0\x9F\x98\x80.txt'\n");
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  EXPECT_TRUE(l.lines().empty()) << ::testing::PrintToString(l.lines());
  std::vector<std::string> records;
  for (const PlannedRecord& r : l.plan.records) records.push_back(Record(r));
  EXPECT_EQ(records, (std::vector<std::string>{"AppN " + name, "SumC ", "CodP 65001",
                                               "Copy " + name + "\\\xF0\x9F\x98\x80.txt"}));
  EXPECT_TRUE(l.plan.product.utf8);
  EXPECT_TRUE(l.plan.product.texts.empty());  // the programs keep their own
  // The same number is the same code page.
  Loaded number = Load("[application]\nname = 'x'\ncodepage = 65001\n[[files]]\nsource = 'a.txt'\n");
  EXPECT_TRUE(number.ok && number.plan.product.utf8);
}

// The installer builds every path in 259 bytes: a UTF-8 name takes up to
// four of them a character, and each path over is reported at its line.
TEST(PackUtf8Test, EachPathOverTheLimitIsReportedInBytes) {
  std::string kanji;
  for (int i = 0; i < 75; ++i) kanji += "\xE6\xBC\xA2";  // 225 bytes, 75 characters
  Loaded l = Load("[application]\nname = 'App'\ncodepage = 'utf-8'\n"
                  "[[files]]\nsource = 'a.txt'\nname = 'one-" + kanji + "'\n"
                  "[[files]]\nsource = 'a.txt'\nname = 'two-" + kanji + "'\n"
                  "[[files]]\nsource = 'a.txt'\nname = 'short'\n");
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  std::vector<std::string> lines = l.lines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("nep.toml:5:10: warning: \"one-", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("makes an installed path of about 268 bytes, over the 259"),
            std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("nep.toml:8:10: warning: \"two-", 0), 0u) << lines[1];
}

// language takes a built-in table whole; [texts] overrides single texts;
// the resources carry the language's own id.
TEST(PackLanguageTest, ALanguageAndOverridesMakeEveryText) {
  Loaded l = Load("[application]\nname = 'Demo'\nlanguage = 'DE'\n[[files]]\nsource = 'a.txt'\n"
                  "[texts]\ncancel = 'Ende'\nremoved = '%s ist weg.'\n");
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  EXPECT_TRUE(l.lines().empty()) << ::testing::PrintToString(l.lines());
  ASSERT_EQ(l.plan.product.texts.size(), kProductTextCount);
  EXPECT_EQ(TextOf(l.plan, "next"), "Weiter");
  EXPECT_EQ(TextOf(l.plan, "destination"), "Zielverzeichnis");
  EXPECT_EQ(TextOf(l.plan, "caption"), "%s installieren");
  EXPECT_EQ(TextOf(l.plan, "cancel"), "Ende");
  EXPECT_EQ(TextOf(l.plan, "removed"), "%s ist weg.");
  EXPECT_EQ(l.plan.product.languageId, 0x0407);
  // The uninstaller's Start-menu shortcut speaks the language too.
  Loaded shortcut = Load("[application]\nname = 'Demo'\nlanguage = 'de'\nuninstaller = true\n"
                         "[[files]]\nsource = 'a.txt'\n");
  ASSERT_TRUE(shortcut.ok) << ::testing::PrintToString(shortcut.lines());
  bool found = false;
  for (const PlannedRecord& r : shortcut.plan.records) {
    found = found || (r.tag == kTagGroupLink && r.text == "Demo deinstallieren" &&
                      r.second == "nep-uninstall.exe");
  }
  EXPECT_TRUE(found);

  // [texts] alone: English with the overrides, the stub's own language.
  Loaded own = Load("[application]\nname = 'Demo'\n[[files]]\nsource = 'a.txt'\n[texts]\nok = 'Done'\n");
  ASSERT_TRUE(own.ok) << ::testing::PrintToString(own.lines());
  EXPECT_EQ(TextOf(own.plan, "ok"), "Done");
  EXPECT_EQ(TextOf(own.plan, "next"), "Next");
  EXPECT_EQ(own.plan.product.languageId, 0);
  // "en" names the programs' own texts: nothing changes.
  Loaded english = Load("[application]\nname = 'Demo'\nlanguage = 'en'\n[[files]]\nsource = 'a.txt'\n");
  EXPECT_TRUE(english.ok && english.plan.product.texts.empty());
}

// A text of the manifest's own that its control cannot hold is warned
// about at its line; the built-in ones are measured by the Wine test.
TEST(PackLanguageTest, ATextTooWideForItsControlIsWarnedAbout) {
  Loaded l = Load("[application]\nname = 'Demo'\n[[files]]\nsource = 'a.txt'\n[texts]\n"
                  "browse = 'Choose a folder'\nfree = 'Free'\n");
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  std::vector<std::string> lines = l.lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("nep.toml:6:10: warning: the text \"browse\" is about ", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find("more than the 52 its place in the dialog holds: it would be cut"),
            std::string::npos) << lines[0];
}

// Every built-in language has every text, each a value where English has
// one, within 255 bytes in its own code page and in UTF-8, and shown in
// its own Windows' code page (a Czech product made for 1250 needs no
// UTF-8).
TEST(PackLanguageTest, EveryBuiltInTableIsComplete) {
  ASSERT_EQ(kBuiltinLanguageCount, 12u);
  std::set<std::string> tags;
  for (size_t l = 0; l < kBuiltinLanguageCount; ++l) {
    const BuiltinLanguage& language = kBuiltinLanguages[l];
    EXPECT_TRUE(tags.insert(language.tag).second) << language.tag;
    EXPECT_EQ(language.count, kProductTextCount) << language.tag;
    for (size_t i = 0; i < kProductTextCount; ++i) {
      const ProductText& row = kProductTexts[i];
      const char* text = BuiltinText(language, row.key);
      ASSERT_NE(text, nullptr) << language.tag << " " << row.key;
      EXPECT_EQ(CountTextValues(text), row.takesValue ? 1 : 0) << language.tag << " " << row.key;
      std::string ansi, bad, line;
      std::string all(text);
      for (size_t start = 0; start <= all.size();) {
        size_t end = std::min(all.find('\n', start), all.size());
        EXPECT_TRUE(Utf8ToAnsi(all.substr(start, end - start), &line, &bad, language.codePage))
            << language.tag << " " << row.key << ": " << bad;
        ansi += line + "\n";
        start = end + 1;
      }
      EXPECT_LE(ansi.size() - 1, size_t(kMaxProductTextBytes)) << language.tag << " " << row.key;
      EXPECT_LE(all.size(), size_t(kMaxProductTextBytes)) << language.tag << " " << row.key;
      // The layout of the English text: what the program puts before or
      // after it stands apart in the same way.
      EXPECT_EQ(all.front() == '\n', strlen(row.english) && row.english[0] == '\n')
          << language.tag << " " << row.key;
      EXPECT_EQ(all.back() == '\n', row.english[strlen(row.english) - 1] == '\n')
          << language.tag << " " << row.key;
    }
  }
}

// One row per text: keys and ids are unique per program and place, the
// string ids fit the programs' tables, and the English texts take a value
// exactly where the row says.
TEST(ProductTextsTest, TheTableIsConsistent) {
  std::set<std::string> keys;
  std::set<std::pair<int, int>> ids;
  for (size_t i = 0; i < kProductTextCount; ++i) {
    const ProductText& row = kProductTexts[i];
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_TRUE(ids.insert({row.program * 3 + row.place, row.id}).second) << row.key;
    EXPECT_EQ(CountTextValues(row.english), row.takesValue ? 1 : 0) << row.key;
    EXPECT_EQ(FindProductText(row.key), &row);
    if (row.place == kTextInStringTable) {
      int count = row.program == kTextOfInstaller ? NEP_INSTALLER_TEXT_COUNT
                                                  : NEP_UNINSTALLER_TEXT_COUNT;
      EXPECT_GE(row.id, 1) << row.key;
      EXPECT_LE(row.id, count) << row.key;
    }
    if (row.control) {
      EXPECT_GT(TextRoomOf(row.control), 0) << row.key;
    }
  }
  EXPECT_EQ(ids.size(), kProductTextCount);
  EXPECT_EQ(FindProductText("nope"), nullptr);
}

// The estimate errs wide: each text is at least as wide as the dialog's
// font draws it (Wine's measures of a few, in pixels), and wider texts are
// wider.
TEST(ProductTextsTest, TheWidthEstimateErrsWide) {
  struct Measured {
    const char* text;
    int pixels;
  } kMeasured[] = {{"Next", 31}, {"Place Icons on Desktop", 151}, {"Abbrechen", 69},
                   {"Durchsuchen\xE2\x80\xA6", 97}, {"\xD0\x9E\xD1\x82\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB0", 53},
                   {"Wolne", 41}, {"\xE6\xAC\xA1\xE3\x81\xB8", 26}};
  for (const Measured& m : kMeasured) {
    EXPECT_GE(EstimatedTextWidth(m.text), m.pixels) << m.text;
    EXPECT_LE(EstimatedTextWidth(m.text), m.pixels * 3 / 2) << m.text;
  }
  EXPECT_EQ(EstimatedTextWidth(""), 0);
  EXPECT_LT(EstimatedTextWidth("ill"), EstimatedTextWidth("MWM"));
}

// The manifest of a UTF-8 product asks Windows for UTF-8, beside an
// administrator when both are asked; a stub that asks already is refused.
TEST(PackResourcesTest, TheManifestAsksForUtf8) {
  std::string manifest =
      "<?xml version=\"1.0\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\">\n"
      "  <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n</assembly>\n";
  std::vector<uint8_t> image;
  ASSERT_TRUE(MakeImageWithManifest(manifest, &image));
  std::vector<ResourceChange> changes;
  std::string error;
  ASSERT_TRUE(PlanManifest(image, true, true, &changes, &error)) << error;
  ASSERT_EQ(changes.size(), 1u);
  std::string made(changes[0].bytes.begin(), changes[0].bytes.end());
  EXPECT_NE(made.find("level=\"requireAdministrator\""), std::string::npos) << made;
  size_t setting = made.find(
      "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n    <windowsSettings>\n"
      "      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">"
      "UTF-8</activeCodePage>\n    </windowsSettings>\n  </application>\n</assembly>");
  EXPECT_NE(setting, std::string::npos) << made;
  changes.clear();
  EXPECT_TRUE(PlanManifest(image, false, false, &changes, &error));
  EXPECT_TRUE(changes.empty());
  std::vector<uint8_t> twice;
  ASSERT_TRUE(MakeImageWithManifest(made, &twice));
  EXPECT_FALSE(PlanManifest(twice, false, true, &changes, &error));
  EXPECT_NE(error.find("names an activeCodePage already"), std::string::npos) << error;
}

}  // namespace
