// [remove]: the folders and files the installer removes from the install
// directory.
#include <string>

#include <toml++/toml.h>

#include "pack/manifest_reader.h"
#include "package/format.h"

namespace {

// [remove]: manifest key, the record each of its paths becomes.
struct RemoveKey {
  const char* key;
  EntryTag tag;
};
const RemoveKey kRemoveKeys[] = {{"directories", kTagDelDir}, {"files", kTagDelFile}};

}  // namespace

// Turns each path of the two lists into a record of its list's tag. A faulty item or list is
// reported and passed over, and the rest are still read.
void ManifestReader::readRemove(const ManifestValue& value) {
  const toml::table* t = sectionTable(value.node, "remove", PosOf(value.node.source()));
  if (!t) return;
  checkKeys(*t, "[remove]", KeysOf("remove"));
  for (auto [key, value] : InSourceOrder(*t)) {
    std::string name(key->str());
    // 0 stands for a key that is in neither row of kRemoveKeys; such a key makes no records.
    EntryTag tag = 0;
    for (const RemoveKey& k : kRemoveKeys) tag = name == k.key ? k.tag : tag;
    if (!tag) continue;
    const toml::array* list = value->as_array();
    if (!list) {
      error(PosOf(value->source()), Quoted(name) + " in [remove] must be a list of strings, e.g. [\"logs\"]");
      continue;
    }
    for (const toml::node& item : *list) {
      SourcePos p = PosOf(item.source());
      if (!item.is_string()) {
        error(p, Quoted(name) + " in [remove] must hold strings, not " + TypeName(item));
        continue;
      }
      std::string ansi, path;
      // The order matters: the path is converted, then normalised, and only the normalised form is
      // measured and stored. The first step to fail ends the chain, so that path gets no record.
      if (toAnsi(item.as_string()->get(), p, "the removal path", &ansi) &&
          checkRelativePath(ansi, p, "the removal path", &path) &&
          checkShortText(path, p, "the removal path")) {
        add(tag, p).text = path;
      }
    }
  }
}
