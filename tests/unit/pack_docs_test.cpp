// The manifests that people copy from stay valid: the complete example of
// docs/manifest.md uses only keys nep-pack knows, with the right types,
// and examples/hello/nep.toml checks clean.
#include <filesystem>

#include <gtest/gtest.h>

#include "pack/manifest.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(PackDocsTest, ManifestDocsExampleUsesKnownKeysOnly) {
  std::string doc = FileText(std::string(NEP_SOURCE_DIR) + "/docs/manifest.md");
  size_t start = doc.find("```toml\n");
  ASSERT_NE(start, std::string::npos);
  start += 8;
  std::string example = doc.substr(start, doc.find("```", start) - start);
  Plan plan;
  Diagnostics diagnostics("manifest.md");
  LoadManifestText(example, "manifest.md", TempDir("pack-docs"), &plan, &diagnostics);
  // Its files and pictures do not exist here; nothing else may be wrong.
  int other = 0;
  for (const Diagnostic& d : diagnostics.items()) {
    bool missing = d.message.find("no such file or folder") != std::string::npos ||
                   d.message.find("cannot be opened") != std::string::npos ||
                   d.message.find("cannot be read (No such file") != std::string::npos ||
                   d.message.find("before the pattern does not exist") != std::string::npos ||
                   d.message.find("which no [[files]] entry installs") != std::string::npos;
    if (!missing) {
      ++other;
      ADD_FAILURE() << diagnostics.format(d);
    }
  }
  EXPECT_EQ(other, 0);
  EXPECT_GT(diagnostics.errorCount(), 0) << "the example's sources should be missing here";
}

TEST(PackDocsTest, ExampleManifestChecksClean) {
  std::string dir = TempDir("pack-docs-hello");
  fs::remove_all(dir + "/hello");
  fs::copy(std::string(NEP_SOURCE_DIR) + "/examples/hello", dir + "/hello",
           fs::copy_options::recursive);
  fs::create_directories(dir + "/hello/build");
  ASSERT_TRUE(WriteFileBytes(dir + "/hello/build/hello.exe", Bytes("MZ stand-in")));
  Plan plan;
  Diagnostics diagnostics(dir + "/hello/nep.toml");
  EXPECT_TRUE(LoadManifest(dir + "/hello/nep.toml", &plan, &diagnostics));
  for (const Diagnostic& d : diagnostics.items()) ADD_FAILURE() << diagnostics.format(d);
  int pictures = 0, files = 0;
  for (const PlannedRecord& r : plan.records) {
    pictures += r.tag == kTagPicture;
    files += r.tag == kTagCopy;
  }
  EXPECT_EQ(pictures, 5);
  EXPECT_EQ(files, 4);  // the uninstaller among them
}

}  // namespace
