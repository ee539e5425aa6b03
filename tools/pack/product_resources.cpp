#include "pack/product_resources.h"

#include <stdlib.h>
#include <string.h>

#include <set>

#include "package/package_writer.h"
#include "package/pe_resources.h"

namespace {

void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void Set16(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  (*out)[at] = uint8_t(v);
  (*out)[at + 1] = uint8_t(v >> 8);
}

void Align4(std::vector<uint8_t>* out) {
  while (out->size() % 4) out->push_back(0);
}

uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | uint32_t(b[at + 1]) << 8; }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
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
  for (char16_t c : text) Put16(out, c);
  Put16(out, 0);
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
  Put16(out, 0);
  Put16(out, valueLength);
  Put16(out, text ? 1 : 0);
  PutWide(out, Utf16(key));
  Align4(out);
  return start;
}

void End(std::vector<uint8_t>* out, size_t start) { Set16(out, start, uint32_t(out->size() - start)); }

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
  Put32(&out, 0xFEEF04BD);              // dwSignature
  Put32(&out, 0x00010000);              // dwStrucVersion
  Put32(&out, uint32_t(v[0]) << 16 | v[1]);  // file version
  Put32(&out, uint32_t(v[2]) << 16 | v[3]);
  Put32(&out, uint32_t(v[0]) << 16 | v[1]);  // product version
  Put32(&out, uint32_t(v[2]) << 16 | v[3]);
  Put32(&out, 0x3F);                    // dwFileFlagsMask
  Put32(&out, 0);                       // dwFileFlags
  Put32(&out, 0x00040004);              // VOS_NT_WINDOWS32
  Put32(&out, 1);                       // VFT_APP
  Put32(&out, 0);                       // subtype
  Put32(&out, 0);                       // no file date: builds stay reproducible
  Put32(&out, 0);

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
  Put16(&out, kVersionLanguage);
  Put16(&out, 1200);  // UTF-16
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
  Put16(&out, 0);
  Put16(&out, 1);
  Put16(&out, uint32_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    out.push_back(image.width);
    out.push_back(image.height);
    out.push_back(image.colorCount);
    out.push_back(0);
    Put16(&out, image.planes);
    Put16(&out, image.bitCount);
    Put32(&out, uint32_t(image.bytes.size()));
    Put16(&out, uint32_t(firstId + i));
  }
  return out;
}

namespace {

std::string IdName(uint32_t id) { return "#" + std::to_string(id); }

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
  std::vector<PeResource> resources;
  if (!ListPeResources(image, &resources, error)) return false;
  const std::string type = IdName(kResourceTypeManifest), name = IdName(kProcessManifestId);
  for (const PeResource& r : resources) {
    if (r.type != type || r.name != name) continue;
    if (r.fileOffset + r.size > image.size()) break;
    std::string text(image.begin() + r.fileOffset, image.begin() + r.fileOffset + r.size);
    size_t at = text.find(kLevelAsInvoker);
    if (at == std::string::npos || text.find(kLevelAsInvoker, at + 1) != std::string::npos) break;
    text.replace(at, strlen(kLevelAsInvoker), kLevelAdministrator);
    ResourceChange manifest;
    manifest.type = type;
    manifest.name = name;
    manifest.language = r.language;
    manifest.bytes.assign(text.begin(), text.end());
    changes->push_back(std::move(manifest));
    return true;
  }
  *error = std::string("the stub's manifest (resource 24/1) does not hold ") + kLevelAsInvoker +
           " once, so it cannot be made to ask for an administrator; use nep-stub.exe";
  return false;
}

bool PlanProductResources(const std::vector<uint8_t>& image, const ProductInfo& info,
                          std::vector<ResourceChange>* changes, std::string* error) {
  changes->clear();
  if (info.admin && !PlanElevation(image, changes, error)) return false;
  if (!info.version.empty() || !info.company.empty() || !info.description.empty()) {
    ResourceChange version;
    version.type = IdName(kResourceTypeVersion);
    version.name = IdName(kVersionResourceId);
    version.language = kVersionLanguage;
    version.bytes = BuildVersionResource(info);
    changes->push_back(std::move(version));
  }
  if (info.iconPath.empty()) return true;

  std::vector<uint8_t> file;
  std::vector<IconImage> images;
  if (!ReadWholeFile(info.iconPath, &file)) {
    *error = info.iconPath + ": cannot be read";
    return false;
  }
  if (!ReadIconFile(file, &images, error)) {
    *error = info.iconPath + ": " + *error;
    return false;
  }
  std::vector<PeResource> resources;
  if (!ListPeResources(image, &resources, error)) return false;
  const std::string groupType = IdName(kResourceTypeGroupIcon), iconType = IdName(kResourceTypeIcon);
  const std::string ourGroup = IdName(kInstallerIconGroup);
  uint16_t language = kVersionLanguage;
  std::set<uint32_t> ours, others;
  for (const PeResource& r : resources) {
    if (r.type != groupType) continue;
    std::vector<uint32_t> ids = GroupIds(image, r);
    if (r.name == ourGroup) {
      language = r.language;
      ours.insert(ids.begin(), ids.end());
    } else {
      others.insert(ids.begin(), ids.end());
    }
  }
  for (uint32_t id : ours) {
    if (others.count(id)) continue;
    ResourceChange gone;
    gone.type = iconType;
    gone.name = IdName(id);
    gone.remove = true;
    changes->push_back(std::move(gone));
  }
  // The lowest ids no other group uses, in a run when possible.
  uint32_t first = 1;
  for (bool clash = true; clash;) {
    clash = false;
    for (uint32_t i = 0; i < images.size(); ++i) {
      if (others.count(first + i)) {
        first += i + 1;
        clash = true;
        break;
      }
    }
  }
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
