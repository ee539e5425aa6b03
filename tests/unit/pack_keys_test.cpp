// The table of manifest keys (kManifestKeys) tells the truth about the
// reader: every key in it is read, and a value of another type than the
// table gives is refused at its line. docs/nep.schema.json is checked
// against the same table by schema_check.py, so editors and nep-pack agree.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/manifest.h"
#include "test_support.h"

namespace {

// The sections of a manifest in the order they are written, each with
// the lines of a valid entry (sources relative to a folder holding
// app.exe).
struct Section {
  const char* table;
  const char* header;
  std::vector<std::string> lines;
};

std::vector<Section> BaseSections() {
  return {
      {"application", "[application]", {"name = \"App\""}},
      {"pictures", "[pictures]", {}},
      {"files", "[[files]]", {"source = \"app.exe\""}},
      {"shortcuts", "[[shortcuts]]", {"name = \"App\"", "target = \"app.exe\"", "place = \"menu\""}},
      {"registry", "[registry]", {"root = \"HCU\"", "key = 'Software\\Vendor\\App'"}},
      {"registry.values", "[[registry.values]]", {"name = \"n\"", "data = \"d\""}},
      {"remove", "[remove]", {}},
  };
}

// A value of a type other than `type`.
const char* WrongValue(ManifestType type) {
  switch (type) {
    case ManifestType::kString: return "7";
    case ManifestType::kInteger: return "\"7\"";
    case ManifestType::kBoolean: return "\"yes\"";
    case ManifestType::kStringList: return "\"a\"";
    case ManifestType::kStringOrList: return "7";
    case ManifestType::kTable: return "7";
    case ManifestType::kTableList: return "7";
    case ManifestType::kIntegerOrString: return "true";
  }
  return "7";
}

// The base manifest with `key` of `table` set to `value`: a top-level key
// replaces its section (and a table list's sub-tables), any other key
// replaces its line or joins its section. *line is the key's line.
std::string ManifestWith(const ManifestKey& key, const std::string& value, int* line) {
  std::string text;
  int lines = 0;
  auto put = [&](const std::string& l) {
    text += l + "\n";
    ++lines;
  };
  std::string top(key.table);
  if (top.empty()) {
    put(std::string(key.key) + " = " + value);
    *line = 1;
  }
  std::string path = top.empty() ? std::string(key.key) : top + "." + key.key;
  for (const Section& s : BaseSections()) {
    std::string table(s.table);
    // A section replaced by the key, and the sections below it.
    if (table == path || table.rfind(path + ".", 0) == 0) continue;
    put(s.header);
    bool placed = false;
    for (const std::string& l : s.lines) {
      if (table == top && l.rfind(std::string(key.key) + " =", 0) == 0) {
        put(std::string(key.key) + " = " + value);
        *line = lines;
        placed = true;
      } else {
        put(l);
      }
    }
    if (table == top && !placed) {
      put(std::string(key.key) + " = " + value);
      *line = lines;
    }
  }
  return text;
}

class PackKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TempDir("pack-keys");
    ASSERT_TRUE(WriteFileBytes(dir + "/app.exe", Bytes("MZ stand-in")));
  }
  std::string dir;
};

// The manifest every case starts from checks clean, so an error in a case
// comes from the key it changes.
TEST_F(PackKeysTest, TheBaseManifestIsClean) {
  Plan plan;
  Diagnostics diagnostics("base.toml");
  std::string text;
  for (const Section& s : BaseSections()) {
    text += std::string(s.header) + "\n";
    for (const std::string& l : s.lines) text += l + "\n";
  }
  EXPECT_TRUE(LoadManifestText(text, "base.toml", dir, &plan, &diagnostics)) << text;
  for (const Diagnostic& d : diagnostics.items()) ADD_FAILURE() << diagnostics.format(d);
}

// Every key of the table, given a value of another type, is refused at
// its own line, once: the reader knows the key and reads it with that type.
TEST_F(PackKeysTest, EveryKeyRefusesAnotherType) {
  ASSERT_GT(kManifestKeyCount, 0u);
  for (size_t i = 0; i < kManifestKeyCount; ++i) {
    const ManifestKey& key = kManifestKeys[i];
    int line = 0;
    std::string text = ManifestWith(key, WrongValue(key.type), &line);
    Plan plan;
    Diagnostics diagnostics("keys.toml");
    LoadManifestText(text, "keys.toml", dir, &plan, &diagnostics);
    int atLine = 0;
    for (const Diagnostic& d : diagnostics.items()) {
      atLine += !d.warning && d.pos.line == line &&
                d.message.find("unknown key") == std::string::npos;
    }
    EXPECT_GE(atLine, 1) << "[" << key.table << "] " << key.key << " = " << WrongValue(key.type)
                         << " is not refused at line " << line << ":\n"
                         << text;
    // Once: a key checked by its type and again by its reader would say it
    // twice. (A section that is no table is also missing: said at line 1.)
    if (*key.table) {
      EXPECT_LE(atLine, 1) << "[" << key.table << "] " << key.key << " = "
                           << WrongValue(key.type) << " is refused more than once at line " << line;
    }
  }
}

// A key that the table does not hold is unknown everywhere, with the
// table's keys as the suggestion list.
TEST_F(PackKeysTest, AKeyOutsideTheTableIsUnknown) {
  ManifestKey stray = {"application", "hotline", ManifestType::kString};
  int line = 0;
  std::string text = ManifestWith(stray, "\"x\"", &line);
  Plan plan;
  Diagnostics diagnostics("keys.toml");
  EXPECT_FALSE(LoadManifestText(text, "keys.toml", dir, &plan, &diagnostics));
  ASSERT_EQ(diagnostics.errorCount(), 1);
  EXPECT_EQ(diagnostics.items()[0].pos.line, line);
  EXPECT_NE(diagnostics.items()[0].message.find("unknown key \"hotline\" in [application]; "
                                                "known keys are name, destination"),
            std::string::npos)
      << diagnostics.items()[0].message;
}

// Each key once: the reader looks keys up by table and name.
TEST(PackKeysTableTest, NoKeyTwice) {
  std::map<std::string, int> seen;
  for (size_t i = 0; i < kManifestKeyCount; ++i) {
    std::string name = std::string(kManifestKeys[i].table) + "." + kManifestKeys[i].key;
    EXPECT_EQ(++seen[name], 1) << name;
  }
}

// The sections and the keys of [application] are read by the reader
// their row names, and only they: a row without one would be known to
// the reader but never read.
TEST(PackKeysTableTest, SectionsAndApplicationKeysNameTheirReader) {
  for (size_t i = 0; i < kManifestKeyCount; ++i) {
    const ManifestKey& k = kManifestKeys[i];
    std::string table = k.table;
    bool reads = table.empty() || table == "application";
    EXPECT_EQ(k.read != nullptr, reads) << "[" << table << "] " << k.key;
  }
}

}  // namespace
