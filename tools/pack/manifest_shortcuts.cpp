// [[shortcuts]]: the shortcuts made in the Start menu and on the desktop.
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "pack/manifest_reader.h"
#include "package/format.h"
#include "package/names.h"

namespace {

// A guess for the length of the Start menu's Programs folder, where menu
// shortcuts go, on a typical machine.
const size_t kTypicalProgramsLength =
    sizeof("C:\\users\\username\\Start Menu\\Programs") - 1;

}  // namespace

// A value of another shape is refused as a whole; otherwise each table is read by itself, and a
// faulty shortcut does not stop those after it.
void ManifestReader::readShortcuts(const ManifestValue& value) {
  const toml::array* list = value.node.as_array();
  if (!list || !list->is_array_of_tables()) {
    error(PosOf(value.node.source()), "\"shortcuts\" must be a list of tables: write each as [[shortcuts]]");
    return;
  }
  for (const toml::node& entry : *list) readShortcut(*entry.as_table());
}

// Reads name, target and place separately before deciding, so one run reports the faults of all
// three. Records are made only when all are good.
void ManifestReader::readShortcut(const toml::table& t) {
  const std::string where = "[[shortcuts]]";
  checkKeys(t, where, KeysOf("shortcuts"));
  std::string name, target, nameAnsi, targetAnsi, targetName;
  SourcePos namePos, targetPos;
  bool ok = readLinkName(t, &name, &nameAnsi, &namePos);
  bool targetOk = getString(t, "target", where, true, &target, &targetPos) &&
                  toAnsi(target, targetPos, "the shortcut target", &targetAnsi) &&
                  checkRelativePath(targetAnsi, targetPos, "the shortcut target", &targetName) &&
                  checkShortText(targetName, targetPos, "the shortcut target");
  std::vector<EntryTag> tags;
  bool placeOk = readLinkPlaces(t, &tags);
  // The target is checked whatever is wrong with the place.
  if (targetOk) references_.push_back({targetName, targetPos, "shortcut " + Quoted(name)});
  // Only menu shortcuts are compared, by folded name, so "Tool" and "TOOL" clash if fold makes
  // them equal. emplace keeps the entry already there, which gives the line of the first shortcut
  // for the message.
  if (ok && placeOk && std::find(tags.begin(), tags.end(), EntryTag(kTagGroupLink)) != tags.end()) {
    auto added = menuLinkLine_.emplace(fold(nameAnsi), namePos.line);
    if (!added.second) {
      error(namePos, "a menu shortcut named " + Quoted(name) + " is made twice (also at line " +
                         std::to_string(added.first->second) +
                         "); the second would replace the first: give it another name");
      placeOk = false;
    }
  }
  if (!ok || !targetOk || !placeOk) return;
  // Programs folder, backslash, application name, backslash, shortcut name and the 4 of ".lnk".
  // The typical folder has 37 characters, so "Tool" of an application named "Product" gives 37 + 1
  // + 7 + 1 + 4 + 4 = 54.
  size_t linkPath = kTypicalProgramsLength + 1 + appName_.size() + 1 + nameAnsi.size() + 4;
  if (linkPath + kPathWarnMargin > size_t(kPathLimit)) {
    diag_->warning(namePos, "shortcut " + Quoted(name) + " makes a path of about " +
                                std::to_string(linkPath) +
                                " characters in the Start menu, near or over the 259 that "
                                "Windows allows; shorten it");
  }
  // A shortcut for both places becomes two records with the same name and target, differing in
  // their tag.
  for (EntryTag tag : tags) {
    PlannedRecord& r = add(tag, namePos);
    r.text = nameAnsi;
    r.second = targetName;
  }
}

// The shortcut's `name`: a plain file name in the code page, without the
// ".lnk" that the installer adds. false (with the error given) otherwise.
bool ManifestReader::readLinkName(const toml::table& t, std::string* name, std::string* ansi,
                                  SourcePos* pos) {
  if (!getString(t, "name", "[[shortcuts]]", true, name, pos) ||
      !toAnsi(*name, *pos, "the shortcut name", ansi)) {
    return false;
  }
  // Checks the converted name, since that is the form stored in the record.
  NameFault fault = CheckLinkName(ansi->c_str());
  if (fault != kNameOk) {
    error(*pos, "shortcut name " + Quoted(*name) + " " + NameFaultText(fault) +
                    "; it must be a plain file name");
    return false;
  }
  // The size test comes first because the pointer would otherwise lie before the start of a
  // shorter name. Case is ignored, so "Tool.LNK" is refused too.
  if (ansi->size() >= 4 && strcasecmp(ansi->c_str() + ansi->size() - 4, ".lnk") == 0) {
    error(*pos, "shortcut name " + Quoted(*name) + " ends in \".lnk\", which the installer "
                    "adds itself: it would become " + Quoted(*name + ".lnk") +
                    "; leave the extension out");
    return false;
  }
  return checkShortText(*ansi, *pos, "the shortcut name");
}

// The shortcut's `place`: "menu", "desktop" or a list of them, each once,
// as the tags of its records. false (with the errors given) otherwise.
bool ManifestReader::readLinkPlaces(const toml::table& t, std::vector<EntryTag>* tags) {
  const toml::node* place = t.get("place");
  // Without a "place" key the error points at the shortcut's table instead.
  SourcePos placePos = place ? PosOf(place->source()) : PosOf(t.source());
  std::vector<std::pair<std::string, SourcePos>> places;
  bool ok = true;
  if (!place) {
    error(placePos, "[[shortcuts]] needs \"place\" = \"menu\", \"desktop\" or [\"menu\", \"desktop\"]");
    ok = false;
  } else if (place->is_string()) {
    places.push_back({place->as_string()->get(), placePos});
  } else if (place->is_array()) {
    for (const toml::node& p : *place->as_array()) {
      // An item that is no string becomes "?", which matches no place, so the loop below reports
      // it at its own position along with the misspelt ones.
      places.push_back({p.is_string() ? p.as_string()->get() : std::string("?"), PosOf(p.source())});
    }
    if (places.empty()) {
      error(placePos, "\"place\" is an empty list, so the shortcut would be made nowhere; "
                      "write \"menu\", \"desktop\" or both");
      ok = false;
    }
  } else {
    // Any other type, such as a number, takes the same way to the error below.
    places.push_back({"?", placePos});
  }
  // Goes on after an error so that each wrong item is reported. `tags` may then hold the good ones
  // although the result is false, so the caller must look at the result first.
  for (const auto& p : places) {
    EntryTag tag = p.first == "menu" ? EntryTag(kTagGroupLink)
                 : p.first == "desktop" ? EntryTag(kTagDeskLink) : EntryTag(0);
    if (!tag) {
      error(p.second, "\"place\" must be \"menu\" (the Start menu's program folder), "
                      "\"desktop\", or a list of both, not " + Quoted(p.first));
      ok = false;
    } else if (std::find(tags->begin(), tags->end(), tag) != tags->end()) {
      // A repeated place would otherwise give two records alike: ["menu", "menu"] adds the tag
      // once and fails on the second item.
      error(p.second, "\"place\" lists " + Quoted(p.first) + " twice; write each place once");
      ok = false;
    } else {
      tags->push_back(tag);
    }
  }
  return ok;
}
