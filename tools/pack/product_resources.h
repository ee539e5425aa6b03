// The installer's own resources that a manifest may set: the version
// resource (VS_VERSIONINFO, type 16, name 1) from the product's version,
// company and description, and the icon images of icon group 200 (types
// 14 and 3) from an .ico file.
#ifndef NEP_PACK_PRODUCT_RESOURCES_H
#define NEP_PACK_PRODUCT_RESOURCES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/manifest.h"
#include "package/pe_resources.h"
#include "package/product_texts.h"

enum {
  kResourceTypeIcon = 3,
  kResourceTypeGroupIcon = 14,
  kResourceTypeVersion = 16,
  kInstallerIconGroup = 200,
  kVersionResourceId = 1,
  kVersionLanguage = 0x0409,  // US English, as the installer's own texts
  kResourceTypeManifest = 24,
  kProcessManifestId = 1,     // the manifest Windows reads when starting the program
  kResourceTypeDialog = 5,
  kResourceTypeString = 6,
  kSetupDialogId = 101,
};

// VS_VERSIONINFO with fixed file and product versions from `info.version`
// ("1.2.3" means 1.2.3.0), file flags 0, no file date, and one string
// table (language 0409, code page 1200) with CompanyName, FileDescription,
// FileVersion, ProductName and ProductVersion (empty texts left out).
std::vector<uint8_t> BuildVersionResource(const ProductInfo& info);

// One image of an icon, as the RT_ICON resource holds it.
struct IconImage {
  uint8_t width = 0, height = 0, colorCount = 0;
  uint16_t planes = 0, bitCount = 0;
  std::vector<uint8_t> bytes;
};

// Reads an .ico file: its images in file order. Returns false with the
// reason when it is not an icon file or an image lies outside it.
bool ReadIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images,
                  std::string* error);

// The RT_GROUP_ICON resource naming `images` as RT_ICON ids
// firstId, firstId + 1, ...
std::vector<uint8_t> BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId);

// A change to the stub's resources: `type`/`name` ("#<id>" for ids) gets
// one leaf of `language` with `bytes`, or is removed.
struct ResourceChange {
  std::string type;
  std::string name;
  uint16_t language = 0;
  bool remove = false;
  std::vector<uint8_t> bytes;
};

// The changes as the injector takes them (their bytes moved there).
std::vector<PeResourceEdit> PeEditsOf(std::vector<ResourceChange>* changes);

// The execution levels of the stub's manifest: it asks for none
// (asInvoker); with elevation = "admin" its one occurrence becomes a
// request for an administrator.
inline constexpr char kLevelAsInvoker[] = "level=\"asInvoker\"";
inline constexpr char kLevelAdministrator[] = "level=\"requireAdministrator\"";

// The change that makes the stub's process manifest ask for an
// administrator (its language kept). Returns false with the reason when the
// stub has no manifest 24/1 holding kLevelAsInvoker exactly once.
bool PlanElevation(const std::vector<uint8_t>& image, std::vector<ResourceChange>* changes,
                   std::string* error);

// The change of the program's manifest 24/1 (its language kept) that asks
// for an administrator (`admin`) and for UTF-8 as the program's ANSI code
// page (`utf8`: an activeCodePage element in its windowsSettings). None
// when neither is asked. Returns false with the reason when the manifest
// is missing, or cannot take what is asked.
bool PlanManifest(const std::vector<uint8_t>& image, bool admin, bool utf8,
                  std::vector<ResourceChange>* changes, std::string* error);

// The changes that put `info.texts` of `program` into its resources: every
// string table block that holds one of its texts, rebuilt whole, and for
// the installer dialog 101 with its labels replaced (every other byte of
// the template kept). The leaves take `info.languageId`, or keep the
// program's own language when it is 0.
bool PlanProgramTexts(const std::vector<uint8_t>& image, const ProductInfo& info,
                      TextProgram program, std::vector<ResourceChange>* changes,
                      std::string* error);

// What the uninstaller `image` that an installer carries takes of the
// product: its manifest's UTF-8 and its texts. No change for a product
// without them.
bool PlanUninstallerResources(const std::vector<uint8_t>& image, const ProductInfo& info,
                              std::vector<ResourceChange>* changes, std::string* error);

// The changes that give the stub `image` the elevation `info.admin` and
// the code page `info.utf8` ask for (PlanManifest), its texts
// (PlanProgramTexts), the product's version resource
// (when the manifest gives a version, company or description) and the
// images of `info.iconPath` in icon group 200: the group's old RT_ICON
// images go unless another group uses them, and the new images take the
// lowest ids no other group uses. Returns false with the reason when the
// stub's resources or the icon file cannot be read.
bool PlanProductResources(const std::vector<uint8_t>& image, const ProductInfo& info,
                          std::vector<ResourceChange>* changes, std::string* error);

#endif
