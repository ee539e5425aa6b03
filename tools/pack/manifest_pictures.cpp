// [pictures]: the five pictures of the setup dialog, each converted to the
// size of its place.
#include <string>
#include <vector>

#include <filesystem>

#include <toml++/toml.h>

#include "pack/manifest_reader.h"
#include "pack/picture.h"
#include "package/dialog_layout.h"
#include "package/format.h"

namespace fs = std::filesystem;

namespace {

// The five pictures: manifest key, package name.
struct PictureKey {
  const char* key;
  const char* name;
};
const PictureKey kPictures[] = {
    {"title", NEP_PICTURE_TITLE},       {"side", NEP_PICTURE_SIDE},
    {"logo", NEP_PICTURE_LOGO},         {"progress", NEP_PICTURE_PROGRESS},
    {"done", NEP_PICTURE_DONE},
};

}  // namespace

// Works through the table in the manifest's order and plans one kTagPicture record for each
// picture that loads. A picture in error is skipped on its own, so one run reports the faults of
// all five.
void ManifestReader::readPictures(const ManifestValue& value) {
  const toml::table* t = sectionTable(value.node, "pictures", PosOf(value.node.source()));
  if (!t) return;
  checkKeys(*t, "[pictures]", KeysOf("pictures"));
  // Read ahead of the loop because "fit" may stand after the pictures it applies to. A value of
  // the wrong type is reported and leaves false, and the pictures are still checked.
  bool fit = false;
  if (const toml::node* value = t->get("fit")) {
    if (const toml::value<bool>* flag = value->as_boolean()) {
      fit = flag->get();
    } else {
      error(PosOf(value->source()), "\"fit\" in [pictures] must be true or false, not " + TypeName(*value));
    }
  }
  for (auto [key, value] : InSourceOrder(*t)) {
    std::string name(key->str());
    const PictureKey* picture = nullptr;
    // Stays nullptr for a key that names no picture. "fit" is such a key, so the loop passes over
    // it without an error.
    for (const PictureKey& p : kPictures) picture = name == p.key ? &p : picture;
    if (!picture) continue;
    std::string text;
    SourcePos p;
    if (!getString(*t, picture->key, "[pictures]", false, &text, &p)) continue;
    // A relative path counts from the manifest's base directory; with the / of std::filesystem, an
    // absolute one replaces that directory.
    std::string path = (fs::path(plan_->baseDir) / text).string();
    DialogRect place;
    if (!FindPicturePlace(picture->name, &place)) continue;  // each picture has its place
    PictureRoom room = PictureRoomOf(place);
    PictureSize original, made;
    std::vector<uint8_t> dib;
    std::string why;
    if (!LoadPictureDib(path, PictureSize{room.width, room.height}, fit, &dib, &original, &made, &why)) {
      error(p, "picture " + Quoted(text) + " " + why);
      continue;
    }
    if (made.width != original.width || made.height != original.height) {
      diag_->warning(p, "picture " + Quoted(text) + " is " + std::to_string(original.width) + " x " +
                            std::to_string(original.height) + " pixels, more than the " +
                            std::to_string(room.width) + " x " + std::to_string(room.height) +
                            " its place in the dialog holds: scaled down to " +
                            std::to_string(made.width) + " x " + std::to_string(made.height));
    }
    PlannedRecord& r = add(kTagPicture, p);
    r.text = picture->name;
    r.hostPath = path;
    // The pixels are moved, not copied; dib is declared afresh in each round, so nothing reads it
    // afterwards.
    r.dib = std::move(dib);
  }
}
