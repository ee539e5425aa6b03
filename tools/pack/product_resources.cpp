#include "pack/product_resources.h"

#include <stdlib.h>
#include <string.h>

#include <set>

#include "package/le_vector.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"

namespace {

void Align4(std::vector<uint8_t>* out) {
  while (out->size() % 4) out->push_back(0);
}

// UTF-16 code units of UTF-8 `text` (malformed bytes become U+FFFD).
std::u16string Utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = uint8_t(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                  : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += length;
  }
  return out;
}

void PutWide(std::vector<uint8_t>* out, const std::u16string& text) {
  for (char16_t c : text) Append16(out, c);
  Append16(out, 0);
}

// One node of a version resource:
//   0 2 wLength       the node with its children
//   2 2 wValueLength  in bytes for binary values, in WCHARs for text
//   4 2 wType         0 binary, 1 text
//   6 . szKey         NUL-terminated UTF-16, then padding to 4 bytes
//   . . Value, padding to 4, then the children
// The caller appends value and children, then calls End.
size_t Begin(std::vector<uint8_t>* out, const char* key, uint32_t valueLength, bool text) {
  Align4(out);
  size_t start = out->size();
  Append16(out, 0);
  Append16(out, valueLength);
  Append16(out, text ? 1 : 0);
  PutWide(out, Utf16(key));
  Align4(out);
  return start;
}

void End(std::vector<uint8_t>* out, size_t start) { Put16(out, start, uint32_t(out->size() - start)); }

// "1.2.3" -> {1, 2, 3, 0}; missing parts are 0.
void VersionWords(const std::string& version, uint16_t parts[4]) {
  for (int i = 0; i < 4; ++i) parts[i] = 0;
  size_t start = 0;
  for (int i = 0; i < 4 && start <= version.size(); ++i) {
    size_t end = version.find('.', start);
    if (end == std::string::npos) end = version.size();
    parts[i] = uint16_t(strtoul(version.substr(start, end - start).c_str(), nullptr, 10));
    start = end + 1;
  }
}

}  // namespace

std::vector<uint8_t> BuildVersionResource(const ProductInfo& info) {
  uint16_t v[4];
  VersionWords(info.version, v);
  std::string dotted = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
                       std::to_string(v[2]) + "." + std::to_string(v[3]);
  std::vector<uint8_t> out;
  size_t root = Begin(&out, "VS_VERSION_INFO", 52, false);
  Append32(&out, 0xFEEF04BD);              // dwSignature
  Append32(&out, 0x00010000);              // dwStrucVersion
  Append32(&out, uint32_t(v[0]) << 16 | v[1]);  // file version
  Append32(&out, uint32_t(v[2]) << 16 | v[3]);
  Append32(&out, uint32_t(v[0]) << 16 | v[1]);  // product version
  Append32(&out, uint32_t(v[2]) << 16 | v[3]);
  Append32(&out, 0x3F);                    // dwFileFlagsMask
  Append32(&out, 0);                       // dwFileFlags
  Append32(&out, 0x00040004);              // VOS_NT_WINDOWS32
  Append32(&out, 1);                       // VFT_APP
  Append32(&out, 0);                       // subtype
  Append32(&out, 0);                       // no file date: builds stay reproducible
  Append32(&out, 0);

  size_t strings = Begin(&out, "StringFileInfo", 0, true);
  size_t table = Begin(&out, "040904B0", 0, true);
  const std::pair<const char*, std::string> texts[] = {
      {"CompanyName", info.company},        {"FileDescription", info.description},
      {"FileVersion", dotted},              {"ProductName", info.productName},
      {"ProductVersion", info.version.empty() ? dotted : info.version},
  };
  for (const auto& text : texts) {
    if (text.second.empty()) continue;
    std::u16string value = Utf16(text.second);
    size_t node = Begin(&out, text.first, uint32_t(value.size() + 1), true);
    PutWide(&out, value);
    End(&out, node);
  }
  End(&out, table);
  End(&out, strings);

  size_t vars = Begin(&out, "VarFileInfo", 0, true);
  size_t translation = Begin(&out, "Translation", 4, false);
  Append16(&out, kVersionLanguage);
  Append16(&out, 1200);  // UTF-16
  End(&out, translation);
  End(&out, vars);
  End(&out, root);
  return out;
}

// .ico file:
//   0 2 reserved 0, 2 2 type 1, 4 2 count
//   6 16 each: width, height, colours, reserved, planes (2), bit count (2),
//              bytes in image (4), file offset of the image (4)
bool ReadIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images,
                  std::string* error) {
  images->clear();
  if (file.size() < 6 || Get16(file, 0) != 0 || Get16(file, 2) != 1 || Get16(file, 4) == 0) {
    *error = "is not a Windows .ico file";
    return false;
  }
  uint32_t count = Get16(file, 4);
  if (6 + 16ull * count > file.size()) {
    *error = "is cut short: its image list runs past its end";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    size_t e = 6 + 16 * size_t(i);
    uint32_t size = Get32(file, e + 8), offset = Get32(file, e + 12);
    if (size == 0 || uint64_t(offset) + size > file.size()) {
      *error = "image " + std::to_string(i + 1) + " lies outside the file";
      return false;
    }
    IconImage image;
    image.width = file[e];
    image.height = file[e + 1];
    image.colorCount = file[e + 2];
    image.planes = uint16_t(Get16(file, e + 4));
    image.bitCount = uint16_t(Get16(file, e + 6));
    image.bytes.assign(file.begin() + offset, file.begin() + offset + size);
    images->push_back(std::move(image));
  }
  return true;
}

// RT_GROUP_ICON: the .ico header, then 14-byte entries whose last field is
// the RT_ICON id instead of a file offset.
std::vector<uint8_t> BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId) {
  std::vector<uint8_t> out;
  Append16(&out, 0);
  Append16(&out, 1);
  Append16(&out, uint32_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    out.push_back(image.width);
    out.push_back(image.height);
    out.push_back(image.colorCount);
    out.push_back(0);
    Append16(&out, image.planes);
    Append16(&out, image.bitCount);
    Append32(&out, uint32_t(image.bytes.size()));
    Append16(&out, uint32_t(firstId + i));
  }
  return out;
}

namespace {

std::string IdName(uint32_t id) { return "#" + std::to_string(id); }

// The setting that has Windows run the program with UTF-8 as its ANSI
// code page (Windows 10 version 1903 and later; Wine 8 too), in the
// application's windowsSettings: put into the one there, or in a new
// application element before the manifest's end.
const char kActiveCodePage[] =
    "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
    "</activeCodePage>";

bool AskForUtf8(std::string* manifest, std::string* error) {
  if (manifest->find("<activeCodePage") != std::string::npos) {
    *error = "the stub's manifest (resource 24/1) names an activeCodePage already; use nep-stub.exe";
    return false;
  }
  size_t settings = manifest->find("</windowsSettings>");
  if (settings != std::string::npos) {
    manifest->insert(settings, std::string("  ") + kActiveCodePage + "\n    ");
    return true;
  }
  size_t end = manifest->rfind("</assembly>");
  if (end == std::string::npos) {
    *error = "the stub's manifest (resource 24/1) has no </assembly>; use nep-stub.exe";
    return false;
  }
  manifest->insert(end, std::string("  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
                                    "    <windowsSettings>\n      ") +
                            kActiveCodePage + "\n    </windowsSettings>\n  </application>\n");
  return true;
}

// The RT_ICON ids an RT_GROUP_ICON names (14-byte entries after 6 bytes).
std::vector<uint32_t> GroupIds(const std::vector<uint8_t>& image, const PeResource& group) {
  std::vector<uint32_t> ids;
  if (group.fileOffset + group.size > image.size() || group.size < 6) return ids;
  std::vector<uint8_t> bytes(image.begin() + group.fileOffset,
                             image.begin() + group.fileOffset + group.size);
  uint32_t count = Get16(bytes, 4);
  for (uint32_t i = 0; i < count && 6 + 14 * (i + 1) <= bytes.size(); ++i) {
    ids.push_back(Get16(bytes, 6 + 14 * i + 12));
  }
  return ids;
}

}  // namespace

bool PlanElevation(const std::vector<uint8_t>& image, std::vector<ResourceChange>* changes,
                   std::string* error) {
  return PlanManifest(image, true, false, changes, error);
}

bool PlanManifest(const std::vector<uint8_t>& image, bool admin, bool utf8,
                  std::vector<ResourceChange>* changes, std::string* error) {
  if (!admin && !utf8) return true;
  std::vector<PeResource> resources;
  if (!ListPeResources(image, &resources, error)) return false;
  const std::string type = IdName(kResourceTypeManifest), name = IdName(kProcessManifestId);
  for (const PeResource& r : resources) {
    if (r.type != type || r.name != name) continue;
    if (r.fileOffset + r.size > image.size()) break;
    std::string text(image.begin() + r.fileOffset, image.begin() + r.fileOffset + r.size);
    if (utf8 && !AskForUtf8(&text, error)) return false;
    size_t at = text.find(kLevelAsInvoker);
    if (admin && (at == std::string::npos ||
                  text.find(kLevelAsInvoker, at + 1) != std::string::npos)) {
      break;
    }
    if (admin) text.replace(at, strlen(kLevelAsInvoker), kLevelAdministrator);
    ResourceChange manifest;
    manifest.type = type;
    manifest.name = name;
    manifest.language = r.language;
    manifest.bytes.assign(text.begin(), text.end());
    changes->push_back(std::move(manifest));
    return true;
  }
  *error = !admin ? std::string("the stub has no manifest (resource 24/1) to ask for UTF-8 in; "
                                 "use nep-stub.exe")
                 : std::string("the stub's manifest (resource 24/1) does not hold ") +
                       kLevelAsInvoker +
                       " once, so it cannot be made to ask for an administrator; use nep-stub.exe";
  return false;
}

namespace {

// The stub's icon group replaced by the icon file's images: the group's
// own images go unless another group uses them, and the new ones take the
// lowest ids no other group uses.
// The icon ids of the stub's groups: those of nep's own group (and its
// language), and those of every other group.
void ScanIconGroups(const std::vector<uint8_t>& image, const std::vector<PeResource>& resources,
                    uint16_t* language, std::set<uint32_t>* ours, std::set<uint32_t>* others) {
  const std::string groupType = IdName(kResourceTypeGroupIcon);
  const std::string ourGroup = IdName(kInstallerIconGroup);
  for (const PeResource& r : resources) {
    if (r.type != groupType) continue;
    std::vector<uint32_t> ids = GroupIds(image, r);
    if (r.name == ourGroup) {
      *language = r.language;
      ours->insert(ids.begin(), ids.end());
    } else {
      others->insert(ids.begin(), ids.end());
    }
  }
}

// The lowest id from which `count` ids in a row are free of the other
// groups' ids.
uint32_t FirstFreeIconRun(const std::set<uint32_t>& others, size_t count) {
  uint32_t first = 1;
  for (bool clash = true; clash;) {
    clash = false;
    for (uint32_t i = 0; i < count; ++i) {
      if (others.count(first + i)) {
        first += i + 1;
        clash = true;
        break;
      }
    }
  }
  return first;
}

bool PlanIcon(const std::vector<uint8_t>& image, const std::string& iconPath,
              std::vector<ResourceChange>* changes, std::string* error) {
  std::vector<uint8_t> file;
  std::vector<IconImage> images;
  if (!ReadWholeFile(iconPath, &file)) {
    *error = iconPath + ": cannot be read";
    return false;
  }
  if (!ReadIconFile(file, &images, error)) {
    *error = iconPath + ": " + *error;
    return false;
  }
  std::vector<PeResource> resources;
  if (!ListPeResources(image, &resources, error)) return false;
  const std::string groupType = IdName(kResourceTypeGroupIcon), iconType = IdName(kResourceTypeIcon);
  const std::string ourGroup = IdName(kInstallerIconGroup);
  uint16_t language = kVersionLanguage;
  std::set<uint32_t> ours, others;
  ScanIconGroups(image, resources, &language, &ours, &others);
  for (uint32_t id : ours) {
    if (others.count(id)) continue;
    ResourceChange gone;
    gone.type = iconType;
    gone.name = IdName(id);
    gone.remove = true;
    changes->push_back(std::move(gone));
  }
  uint32_t first = FirstFreeIconRun(others, images.size());
  if (first + images.size() > 0xFFFF) {
    *error = "no free icon ids left in the stub";
    return false;
  }
  for (size_t i = 0; i < images.size(); ++i) {
    ResourceChange icon;
    icon.type = iconType;
    icon.name = IdName(uint32_t(first + i));
    icon.language = language;
    icon.bytes = images[i].bytes;
    changes->push_back(std::move(icon));
  }
  ResourceChange group;
  group.type = groupType;
  group.name = ourGroup;
  group.language = language;
  group.bytes = BuildIconGroup(images, uint16_t(first));
  changes->push_back(std::move(group));
  return true;
}

}  // namespace

bool PlanProductResources(const std::vector<uint8_t>& image, const ProductInfo& info,
                          std::vector<ResourceChange>* changes, std::string* error) {
  changes->clear();
  if (!PlanManifest(image, info.admin, info.utf8, changes, error)) return false;
  if (!info.texts.empty() && !PlanProgramTexts(image, info, kTextOfInstaller, changes, error)) {
    return false;
  }
  if (!info.version.empty() || !info.company.empty() || !info.description.empty()) {
    ResourceChange version;
    version.type = IdName(kResourceTypeVersion);
    version.name = IdName(kVersionResourceId);
    version.language = kVersionLanguage;
    version.bytes = BuildVersionResource(info);
    changes->push_back(std::move(version));
  }
  return info.iconPath.empty() || PlanIcon(image, info.iconPath, changes, error);
}

// ---- the programs' texts -------------------------------------------------

namespace {

// UTF-16 of UTF-8 text, as the resources hold texts.
void PutUtf16(std::vector<uint8_t>* out, const std::string& text) {
  for (char16_t c : Utf16(text)) Append16(out, c);
}

// A string table block: 16 strings, each a length in UTF-16 units and its
// units, without terminator; a missing string has length 0.
std::vector<uint8_t> StringBlock(const std::vector<std::u16string>& strings) {
  std::vector<uint8_t> out;
  for (const std::u16string& s : strings) {
    Append16(&out, uint32_t(s.size()));
    for (char16_t c : s) Append16(&out, c);
  }
  return out;
}

// DLGTEMPLATEEX, as the resource compiler writes it (and the dialog
// manager reads it):
//   0 2 dlgVer 1, 2 2 signature 0xFFFF, 4 4 helpID, 8 4 exStyle, 12 4 style,
//  16 2 cDlgItems, 18 8 x y cx cy, 26 . menu, windowClass, title (each
//   0, 0xFFFF and an ordinal, or UTF-16 text with a terminator), then with
//   DS_SETFONT: pointsize, weight (2 each), italic, charset (1 each), the
//   typeface; then the items, each 4-aligned:
//   0 4 helpID, 4 4 exStyle, 8 4 style, 12 8 x y cx cy, 20 4 id,
//  24 . windowClass, title (as above), 2 extraCount and its bytes.
class TemplateReader {
 public:
  TemplateReader(const std::vector<uint8_t>& bytes) : b_(bytes) {}
  bool ok() const { return ok_; }
  size_t at() const { return pos_; }
  void skip(size_t n) { need(n) ? pos_ += n : 0; }
  uint32_t u16() {
    if (!need(2)) return 0;
    uint32_t v = Get16(b_, pos_);
    pos_ += 2;
    return v;
  }
  // A field that is an ordinal or a text: its bytes.
  void field() {
    uint32_t first = u16();
    if (first == 0xFFFF) {
      u16();
      return;
    }
    while (ok_ && first != 0) first = u16();
  }
  void align() { pos_ = (pos_ + 3) & ~size_t(3); }

 private:
  bool need(size_t n) {
    ok_ = ok_ && pos_ + n <= b_.size();
    return ok_;
  }
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The dialog with each labelled control's title replaced by `labels`
// (control id -> UTF-8 text); everything else as it stands.
bool RelabelDialog(const std::vector<uint8_t>& dialog,
                   const std::vector<std::pair<uint16_t, std::string>>& labels,
                   std::vector<uint8_t>* out, std::string* error) {
  TemplateReader r(dialog);
  r.skip(12);
  uint32_t styleLow = r.u16(), styleHigh = r.u16();
  uint32_t count = r.u16();
  r.skip(8);
  r.field();
  r.field();
  r.field();
  if ((styleLow | styleHigh << 16) & 0x40 /* DS_SETFONT */) {
    r.skip(6);
    r.field();
  }
  if (!r.ok() || Get16(dialog, 0) != 1 || Get16(dialog, 2) != 0xFFFF) {
    *error = "the stub's dialog 101 is not an extended dialog template; use nep-stub.exe";
    return false;
  }
  out->assign(dialog.begin(), dialog.begin() + r.at());
  for (uint32_t i = 0; i < count; ++i) {
    r.align();
    Align4(out);
    size_t start = r.at();
    r.skip(20);
    uint32_t id = r.ok() ? Get32(dialog, r.at()) : 0;
    r.skip(4);
    r.field();  // the class
    size_t titleAt = r.at();
    r.field();
    size_t titleEnd = r.at();
    uint32_t extra = r.u16();
    r.skip(extra);
    if (!r.ok()) {
      *error = "the stub's dialog 101 is cut short; use nep-stub.exe";
      return false;
    }
    const std::string* label = nullptr;
    for (const auto& l : labels) label = l.first == id ? &l.second : label;
    out->insert(out->end(), dialog.begin() + start, dialog.begin() + titleAt);
    if (label) {
      PutUtf16(out, *label);
      Append16(out, 0);
    } else {
      out->insert(out->end(), dialog.begin() + titleAt, dialog.begin() + titleEnd);
    }
    out->insert(out->end(), dialog.begin() + titleEnd, dialog.begin() + r.at());
  }
  return true;
}

}  // namespace

bool PlanProgramTexts(const std::vector<uint8_t>& image, const ProductInfo& info,
                      TextProgram program, std::vector<ResourceChange>* changes,
                      std::string* error) {
  std::vector<PeResource> resources;
  if (!ListPeResources(image, &resources, error)) return false;
  // The leaves keep the stub's language unless the product names one.
  uint16_t language = info.languageId;
  std::vector<std::vector<std::u16string>> blocks;
  std::vector<std::pair<uint16_t, std::string>> labels;
  for (size_t i = 0; i < kProductTextCount && i < info.texts.size(); ++i) {
    const ProductText& row = kProductTexts[i];
    if (row.program != program) continue;
    if (row.place == kTextInDialog) {
      labels.push_back({row.id, info.texts[i]});
      continue;
    }
    size_t block = row.id / 16;
    if (blocks.size() <= block) blocks.resize(block + 1, std::vector<std::u16string>(16));
    blocks[block][row.id % 16] = Utf16(info.texts[i]);
  }
  for (size_t block = 0; block < blocks.size(); ++block) {
    bool any = false;
    for (const std::u16string& s : blocks[block]) any = any || !s.empty();
    if (!any) continue;
    ResourceChange change;
    change.type = IdName(kResourceTypeString);
    change.name = IdName(uint32_t(block + 1));
    change.language = language;
    for (const PeResource& r : resources) {
      if (!language && r.type == change.type && r.name == change.name) change.language = r.language;
    }
    if (!change.language) change.language = kVersionLanguage;
    change.bytes = StringBlock(blocks[block]);
    changes->push_back(std::move(change));
  }
  if (labels.empty()) return true;
  for (const PeResource& r : resources) {
    if (r.type != IdName(kResourceTypeDialog) || r.name != IdName(kSetupDialogId)) continue;
    if (r.fileOffset + r.size > image.size()) break;
    std::vector<uint8_t> dialog(image.begin() + r.fileOffset, image.begin() + r.fileOffset + r.size);
    ResourceChange change;
    change.type = r.type;
    change.name = r.name;
    change.language = language ? language : r.language;
    if (!RelabelDialog(dialog, labels, &change.bytes, error)) return false;
    changes->push_back(std::move(change));
    return true;
  }
  *error = "the stub has no dialog 101 to put the product's texts in; use nep-stub.exe";
  return false;
}

bool PlanUninstallerResources(const std::vector<uint8_t>& image, const ProductInfo& info,
                              std::vector<ResourceChange>* changes, std::string* error) {
  changes->clear();
  if (!PlanManifest(image, false, info.utf8, changes, error)) return false;
  return info.texts.empty() || PlanProgramTexts(image, info, kTextOfUninstaller, changes, error);
}

std::vector<PeResourceEdit> PeEditsOf(std::vector<ResourceChange>* changes) {
  std::vector<PeResourceEdit> edits;
  for (ResourceChange& change : *changes) {
    PeResourceEdit edit;
    edit.type = change.type;
    edit.name = change.name;
    edit.language = change.language;
    edit.remove = change.remove;
    edit.bytes = std::move(change.bytes);
    edits.push_back(std::move(edit));
  }
  return edits;
}
