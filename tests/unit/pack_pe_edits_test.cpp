// Resource edits made while the package goes in (the injector's edit
// form), and the version resource and icon that nep-pack puts into an
// installer through them.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "pack/product_resources.h"
#include "pack_stub_fixture.h"
#include "package/format.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "test_support.h"

namespace {

// Turns an image's resources into strings such as "#16/#1/1033:ver" (type, name, language, then
// content), so that both tests can compare a whole resource tree as plain text. The content is cut
// straight out of the image, with fileOffset as an index into the file's bytes. A failed listing
// is only recorded, and whatever was gathered is still returned.
std::vector<std::string> Listing(const std::vector<uint8_t>& image) {
  std::vector<PeResource> resources;
  std::string error;
  EXPECT_TRUE(ListPeResources(image, &resources, &error)) << error;
  std::vector<std::string> out;
  for (const PeResource& r : resources) {
    out.push_back(r.type + "/" + r.name + "/" + std::to_string(r.language) + ":" +
                  std::string(image.begin() + long(r.fileOffset),
                              image.begin() + long(r.fileOffset + r.size)));
  }
  return out;
}

// The content ends at the first zero byte because strlen measures it, so this suits text only.
// Binary content, such as the icon groups further down, needs an edit whose bytes are assigned
// directly.
PeResourceEdit Put(const char* type, const char* name, uint16_t language, const char* bytes) {
  PeResourceEdit e;
  e.type = type;
  e.name = name;
  e.language = language;
  e.bytes.assign(bytes, bytes + strlen(bytes));
  return e;
}

// Sets no language: the "removed" case takes out a resource put under 1033 by type and name alone.
PeResourceEdit Remove(const char* type, const char* name) {
  PeResourceEdit e;
  e.type = type;
  e.name = name;
  e.remove = true;
  return e;
}

TEST(PackPeEditsTest, EditsReplaceAddAndRemoveResources) {
  const std::string package = "PKG";
  struct Case {
    const char* what;
    std::vector<PeResourceEdit> edits;
    std::vector<std::string> listing;  // besides SETUP/101
  };
  // Edits apply in order, and a resource is identified by type and name without its language:
  // putting #16/#1 under 1033 and then under 7 leaves only the one under 7. Removing an absent
  // resource is no error.
  const Case cases[] = {
      {"none", {}, {}},
      {"added", {Put("#16", "#1", 1033, "ver")}, {"#16/#1/1033:ver"}},
      {"replaced by the later edit",
       {Put("#16", "#1", 1033, "old"), Put("#16", "#1", 7, "new")}, {"#16/#1/7:new"}},
      {"named types and names", {Put("MYTYPE", "Thing", 0, "x")}, {"MYTYPE/Thing/0:x"}},
      {"removed", {Put("#3", "#1", 1033, "a"), Put("#3", "#2", 1033, "b"), Remove("#3", "#1")},
       {"#3/#2/1033:b"}},
      {"removing what is not there", {Remove("#3", "#9")}, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(InjectPackageBytesWithEdits(MinimalPeImage(false), package.data(), package.size(),
                                            c.edits, &out, &error))
        << c.what << ": " << error;
    std::vector<std::string> listing = Listing(out);
    std::vector<std::string> expected = c.listing;
    // The package itself goes in as SETUP/#101 with language 0 whatever the edits are, so even the
    // case without edits lists one entry.
    expected.push_back("SETUP/#101/0:PKG");
    // Both sides are sorted, so the order of the resource directory does not matter here.
    std::sort(listing.begin(), listing.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing, expected) << c.what;
  }
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(InjectPackageBytesWithEdits(MinimalPeImage(false), package.data(), package.size(),
                                           {Put("SETUP", "#101", 0, "no")}, &out, &error));
  EXPECT_EQ(error, "image: the package resource cannot be edited");
}

TEST(PackPeEditsTest, BuildWritesVersionAndIconIntoTheInstaller) {
  std::string dir = TempDir("pack-pe-edits");
  // A stub with icon group 200 of two images, and another group using id 2.
  std::vector<uint8_t> groupOf12 = {0, 0, 1, 0, 2, 0, 16, 16, 0, 0, 1, 0, 32, 0, 1, 0, 0, 0, 1, 0,
                                    16, 16, 0, 0, 1, 0, 32, 0, 1, 0, 0, 0, 2, 0};
  // A group is a 6-byte header (0, type 1, image count) and 14 bytes per image, ending in a 4-byte
  // data size and a 2-byte icon id. Here that is size 1 and id 2, which matches the one-byte
  // "#3/#2" resource.
  std::vector<uint8_t> groupOf2 = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 1, 0, 0, 0, 2, 0};
  std::vector<PeResourceEdit> stubResources = {Put("#3", "#1", 1033, "1"), Put("#3", "#2", 1033, "2")};
  PeResourceEdit g200, g300;
  g200.type = g300.type = "#14";
  g200.name = "#200";
  g300.name = "#300";
  g200.language = g300.language = 1033;
  g200.bytes = groupOf12;
  g300.bytes = groupOf2;
  stubResources.push_back(g200);
  stubResources.push_back(g300);
  std::vector<uint8_t> stub;
  std::string error;
  ASSERT_TRUE(InjectPackageBytesWithEdits(MinimalPeImage(false), "x", 1, stubResources, &stub, &error))
      << error;
  ASSERT_TRUE(WriteFileBytes(dir + "/stub.exe", stub));
  // A 6-byte header and one 16-byte entry put the image at offset 22, with a size of 3. Its
  // content is no real picture, so the build has to carry it over as it is.
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 3, 0, 0, 0, 22, 0, 0, 0,
                              'i', 'c', 'o'};
  ASSERT_TRUE(WriteFileBytes(dir + "/app.ico", ico));
  ASSERT_TRUE(WriteFileBytes(dir + "/a.txt", Bytes("a")));
  ASSERT_TRUE(WriteFileBytes(
      dir + "/nep.toml",
      std::string("[application]\nname = 'Versioned'\nversion = '3.1.4'\ncompany = 'Ex\xC3\xA4mple'\n"
                  "description = 'A test'\nicon = 'app.ico'\n[[files]]\nsource = 'a.txt'\n")));
  std::string out = dir + "/setup.exe";
  PackRun run = Pack({"build", dir + "/nep.toml", "-o", out, "--stub", dir + "/stub.exe", "-q"});
  ASSERT_EQ(run.code, kExitOk) << run.err;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(out, &bytes));
  std::vector<std::string> listing = Listing(bytes);
  // Sorting as text fixes the indices used below: "#14" and "#16" come before "#3", and "SETUP"
  // comes after every "#".
  std::sort(listing.begin(), listing.end());
  // These values repeat nep.toml. The expected bytes come from the same builders, so the
  // comparison shows that they arrive unchanged in the installer; the format itself is checked by
  // windres at the end.
  ProductInfo info;
  info.version = "3.1.4";
  info.company = "Ex\xC3\xA4mple";
  info.description = "A test";
  info.productName = "Versioned";
  std::vector<IconImage> images;
  ASSERT_TRUE(ReadIconFile(ico, &images, &error));
  std::vector<uint8_t> group = BuildIconGroup(images, 1);
  std::vector<uint8_t> version = BuildVersionResource(info);
  // Icon 1 belonged to group 200 alone and is gone; 2 stays for group
  // 300; the new image takes id 1 again. The package is the last entry.
  ASSERT_EQ(listing.size(), 6u) << ::testing::PrintToString(listing);
  EXPECT_EQ(listing[0], "#14/#200/1033:" + std::string(group.begin(), group.end()));
  EXPECT_EQ(listing[1], "#14/#300/1033:" + std::string(groupOf2.begin(), groupOf2.end()));
  EXPECT_EQ(listing[2], "#16/#1/1033:" + std::string(version.begin(), version.end()));
  EXPECT_EQ(listing[3], "#3/#1/1033:ico");
  EXPECT_EQ(listing[4], "#3/#2/1033:2");
  // Only the 13 characters of "SETUP/#101/0:" are compared, as the package's content is not
  // spelled out here. With six entries in all, the stub's own package "x" has been replaced, not
  // kept beside the new one.
  EXPECT_EQ(listing[5].substr(0, 13), "SETUP/#101/0:");

  // The version resource as a resource compiler reads it back.
  if (system("command -v i686-w64-mingw32-windres >/dev/null 2>&1") != 0) return;
  std::string rc = dir + "/out.rc";
  ASSERT_EQ(system(("i686-w64-mingw32-windres -i " + out + " -O rc -o " + rc).c_str()), 0);
  std::vector<uint8_t> text;
  ASSERT_TRUE(ReadFileBytes(rc, &text));
  std::string decompiled(text.begin(), text.end());
  // The three-part version 3.1.4 gets a fourth part of 0. In Translation, 0x409 is language 1033
  // and 1200 is the UTF-16 code page.
  for (const char* line : {"FILEVERSION 3, 1, 4, 0", "VALUE \"FileDescription\", \"A test\"",
                           "VALUE \"ProductName\", \"Versioned\"", "VALUE \"ProductVersion\", \"3.1.4\"",
                           "VALUE \"Translation\", 0x409, 1200"}) {
    EXPECT_NE(decompiled.find(line), std::string::npos) << line << "\n" << decompiled;
  }
}

}  // namespace
