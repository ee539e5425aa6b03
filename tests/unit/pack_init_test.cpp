// nep-pack init and the companions nep-pack finds by itself.
// - init writes a manifest for a folder that `build --check` accepts as
//   it stands, installs what the folder holds, runs its one program, and
//   never replaces anything at the manifest's name (a file or a link);
// - the stub, the uninstaller and the schema are found from nep-pack's
//   own folder: ../share/nep as installed, or what the build-tree file
//   beside it names; --version names the version the stub records.
#include <string.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "pack/companions.h"
#include "pack/manifest.h"
#include "pack/starter.h"
#include "pack_stub_fixture.h"
#include "package/pe_resources.h"
#include "package/version_resource.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// nep-pack run as if it lay in `executableDir`.
PackRun PackFrom(const std::string& executableDir, const std::vector<std::string>& args) {
  // Each run gets its own pair of temporary files, so diagnostics and ordinary output can be
  // compared apart once the command has returned.
  PackEnvironment env;
  env.out = tmpfile();
  env.err = tmpfile();
  env.executableDir = executableDir;
  PackRun run;
  run.code = RunPackCommand(args, env);
  run.out = SlurpAndClose(env.out);
  run.err = SlurpAndClose(env.err);
  return run;
}

// Gives each test a scratch folder with a stub and an uninstaller in it. Tests build a source
// folder with Folder(), run the command on it, then load the written manifest and compare the
// planned records.
class PackInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TempDir("pack-init");
    stub = dir + "/stub.exe";
    uninstaller = dir + "/un.exe";
    // The stub is a real, if minimal, PE image, while the uninstaller is just a few bytes that
    // begin with MZ.
    ASSERT_TRUE(WriteFileBytes(stub, MinimalPeImage(false)));
    ASSERT_TRUE(WriteFileBytes(uninstaller, Bytes("MZ uninstaller")));
  }
  // A folder named `name` below dir holding `files` (a trailing '/' makes
  // a folder).
  std::string Folder(const std::string& name, const std::vector<std::string>& files) {
    std::string folder = dir + "/" + name;
    // Clearing first matters when a name is used again: a nep.toml left by an earlier loop pass
    // would make init refuse, and old programs would still be counted.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const std::string& f : files) {
      // back() needs a name that is not empty, so no entry in `files` may be "".
      if (f.back() == '/') {
        fs::create_directories(folder + "/" + f);
      } else {
        // Parents are made on demand: "docs/deep/notes.txt" first creates docs/deep, then the
        // file.
        fs::create_directories(fs::path(folder + "/" + f).parent_path());
        EXPECT_TRUE(WriteFileBytes(folder + "/" + f, Bytes("bytes of " + f)));
      }
    }
    return folder;
  }
  // init, then build --check: both succeed without a diagnostic; the
  // manifest's plan in *plan.
  void InitAndCheck(const std::string& folder, Plan* plan) {
    // The result goes out through a pointer because gtest's ASSERT macros need a function
    // returning void. A failed ASSERT here ends only this helper; the calling test goes on with
    // the plan as it was.
    PackRun init = Pack({"init", folder, "-q"});
    ASSERT_EQ(init.code, kExitOk) << init.err;
    EXPECT_EQ(init.err, "");
    std::string manifest = folder + "/nep.toml";
    PackRun check = Pack({"build", "--check", manifest, "--stub", stub, "--uninstaller", uninstaller});
    EXPECT_EQ(check.code, kExitOk) << check.err << FileText(manifest);
    EXPECT_EQ(check.err, "") << FileText(manifest);
    // The check run yields only a code and text, so the manifest is loaded a second time,
    // directly, to let the test see its records.
    Diagnostics diagnostics(manifest);
    EXPECT_TRUE(LoadManifest(manifest, plan, &diagnostics));
  }
  std::string dir, stub, uninstaller;
};

// Keeps the plan's own order, so a comparison with a list pins the order of the records as well as
// their texts.
std::vector<std::string> Texts(const Plan& plan, EntryTag tag) {
  std::vector<std::string> texts;
  for (const PlannedRecord& r : plan.records) {
    if (r.tag == tag) texts.push_back(r.text);
  }
  return texts;
}

TEST_F(PackInitTest, ASampleFolderIsInstalledAsItStands) {
  // The accented name goes in as the UTF-8 bytes C3 A9 and must come out of the plan as the single
  // Windows-1252 byte E9; slashes must come out as backslashes.
  std::string folder = Folder("Sample Tool", {"tool.exe", "docs/readme.txt", "docs/deep/notes.txt",
                                              "caf\xC3\xA9.txt"});
  Plan plan;
  InitAndCheck(folder, &plan);
  EXPECT_EQ(plan.product.productName, "Sample Tool");
  EXPECT_EQ(Texts(plan, kTagRun), std::vector<std::string>{"tool.exe"});
  // The uninstaller comes first although the folder holds no such file; the folder's own files
  // follow, sorted by path and not in the order given above.
  EXPECT_EQ(Texts(plan, kTagCopy),
            (std::vector<std::string>{"nep-uninstall.exe", "caf\xE9.txt", "docs\\deep\\notes.txt",
                                      "docs\\readme.txt", "tool.exe"}));
  // The program's shortcut, then the uninstaller's.
  EXPECT_EQ(Texts(plan, kTagGroupLink),
            (std::vector<std::string>{"Uninstall Sample Tool", "Sample Tool"}));
  // The starter manifest asks for no desktop shortcut, only for those in the program group.
  EXPECT_TRUE(Texts(plan, kTagDeskLink).empty());
  EXPECT_TRUE(plan.uninstaller);
}

// What the installer could not carry under its own name is left out with
// the reason, so the manifest still checks clean.
TEST_F(PackInitTest, NamesTheInstallerCannotCarryAreLeftOut) {
  // Several of these names, such as star*.txt and the one with a quote, can be created only where
  // the host's file system allows them, so the test counts on a POSIX one. "void/deeper/" nests an
  // empty folder in another, and the manifest reports the outer one.
  std::string folder = Folder("odd", {"tool.exe", ".git/config", "con.txt", "trailing.",
                                      "\xE8\xA1\xA8.txt", "star*.txt", "UnInstall.log",
                                      "nep-uninstall.exe", "quote\".txt", "kept.txt", "void/deeper/"});
  // Folder() makes only files and folders, so the link is added afterwards. Its relative target is
  // the sibling kept.txt, which exists: a link is left out even when it leads to a good file.
  fs::create_symlink("kept.txt", folder + "/link.txt");
  Plan plan;
  InitAndCheck(folder, &plan);
  // nep-uninstall.exe is listed once, for the uninstaller itself; the folder's file of that name
  // is among those left out.
  EXPECT_EQ(Texts(plan, kTagCopy),
            (std::vector<std::string>{"nep-uninstall.exe", "kept.txt", "tool.exe"}));
  std::string text = FileText(folder + "/nep.toml");
  // The doubled backslashes look for the escaped spelling, a backslash followed by xE8 and so on,
  // not for the raw bytes. Entries that stop at or soon after the parenthesis leave the rest of
  // the wording free.
  for (const char* reason :
       {".git (hidden)", "con.txt (names a device", "\\xE8\\xA1\\xA8.txt (holds",
        "star*.txt (holds a wildcard character)", "UnInstall.log (the uninstall log's name)",
        "nep-uninstall.exe (the uninstaller's name)", "link.txt (neither a file nor a folder)",
        "trailing. (", "quote\".txt (", "void (a folder with no file in it)"}) {
    EXPECT_NE(text.find("#   " + std::string(reason)), std::string::npos) << reason << "\n" << text;
  }
}

TEST_F(PackInitTest, SeveralProgramsOrNoneAreLeftToTheVendor) {
  // Each case pairs a folder's files with a comment its manifest must hold. In the first, a.EXE
  // counts as a program despite its capitals and is named before b.exe, though it is given second.
  struct Case {
    std::vector<std::string> files;
    const char* comment;
  };
  const Case cases[] = {
      {{"b.exe", "a.EXE", "readme.txt"}, "# The folder holds several programs: a.EXE, b.exe."},
      {{"readme.txt"}, "# run = \"program.exe\""},
      {{}, "# The folder holds nothing to install yet."},
  };
  for (const Case& c : cases) {
    std::string folder = Folder("programs", c.files);
    // Declared inside the loop so that no pass sees records loaded by the one before.
    Plan plan;
    // Run without -q, unlike in InitAndCheck, because the line reporting what was written is
    // tested here too.
    PackRun init = Pack({"init", folder});
    ASSERT_EQ(init.code, kExitOk) << init.err;
    EXPECT_NE(init.out.find("wrote " + folder + "/nep.toml for programs"), std::string::npos)
        << init.out;
    std::string manifest = folder + "/nep.toml";
    PackRun check = Pack({"build", "--check", manifest, "--stub", stub, "--uninstaller", uninstaller});
    EXPECT_EQ(check.code, kExitOk) << check.err;
    Diagnostics diagnostics(manifest);
    ASSERT_TRUE(LoadManifest(manifest, &plan, &diagnostics));
    // With no single program to choose, nothing is run at the end of the install, yet the manifest
    // must still pass the check above, even for the empty folder.
    EXPECT_TRUE(Texts(plan, kTagRun).empty());
    // Only the uninstaller's shortcut.
    EXPECT_EQ(Texts(plan, kTagGroupLink), std::vector<std::string>{"Uninstall programs"});
    EXPECT_NE(FileText(manifest).find(c.comment), std::string::npos) << FileText(manifest);
  }
}

TEST_F(PackInitTest, NothingAtTheManifestsNameIsReplaced) {
  std::string folder = Folder("taken", {"tool.exe"});
  std::string manifest = folder + "/nep.toml";
  ASSERT_TRUE(WriteFileBytes(manifest, Bytes("# the vendor's own\n")));
  PackRun again = Pack({"init", folder});
  EXPECT_EQ(again.code, kExitFailed);
  EXPECT_EQ(again.err, "nep-pack init: " + manifest + ": exists already; nothing was written\n");
  EXPECT_EQ(FileText(manifest), "# the vendor's own\n");
  // A link, even one that leads nowhere, is not written through.
  fs::remove(manifest);
  // exists() follows links and so says false for one that leads nowhere. A test of the name by
  // that alone would miss the link, and writing would then create the file at its far end.
  fs::create_symlink(dir + "/elsewhere.toml", manifest);
  // Removes a target an earlier run may have left, so the link surely dangles; removing a file
  // that is not there is no error.
  fs::remove(dir + "/elsewhere.toml");
  EXPECT_EQ(Pack({"init", folder}).code, kExitFailed);
  EXPECT_FALSE(fs::exists(dir + "/elsewhere.toml"));
  PackRun missing = Pack({"init", dir + "/no-such-folder"});
  EXPECT_EQ(missing.code, kExitFailed);
  EXPECT_NE(missing.err.find("no-such-folder: not a folder"), std::string::npos) << missing.err;
  // Two folders are a mistake in the command line and give the usage code, unlike the failures
  // above, where the arguments were well formed.
  EXPECT_EQ(Pack({"init", "a", "b"}).code, kExitUsage);
  PackRun help = Pack({"init", "--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_EQ(help.out.find("Usage: nep-pack init [DIR]"), 0u) << help.out;
  EXPECT_NE(Pack({"--help"}).out.find("  init [DIR]"), std::string::npos);
}

// The starter shows every key the reader knows (kManifestKeys), set or as
// a commented example: a key added to the reader belongs in it too.
TEST_F(PackInitTest, TheStarterShowsEveryKey) {
  // The text is made directly, without a folder on disk; the empty last argument means that no
  // schema is named.
  std::string text = StarterManifest("App", {{"app.exe", StarterEntry::kFile}}, "");
  for (size_t i = 0; i < kManifestKeyCount; ++i) {
    const ManifestKey& k = kManifestKeys[i];
    std::string table = k.table;
    std::string path = table.empty() ? k.key : table + "." + k.key;
    // A key counts as shown in any of three forms: set, commented out, or as a table header. The
    // leading newline ties it to the start of a line, so a longer key that ends in the same
    // letters does not match. The header form also finds "[[path]]", which contains "[path]".
    bool shown = text.find("\n" + std::string(k.key) + " = ") != std::string::npos ||
                 text.find("\n# " + std::string(k.key) + " = ") != std::string::npos ||
                 text.find("[" + path + "]") != std::string::npos;
    EXPECT_TRUE(shown) << "nep-pack init's starter (tools/pack/starter.cpp) does not show "
                       << (table.empty() ? "" : "[" + table + "] ") << k.key;
  }
  EXPECT_EQ(text.find("#:schema"), std::string::npos);
  // The schema line must be the very first in the file, hence the comparison with offset 0.
  EXPECT_EQ(StarterManifest("App", {}, "/usr/share/nep/nep.schema.json").find(
                "#:schema /usr/share/nep/nep.schema.json\n"),
            0u);
}

TEST(PackStarterNameTest, TheApplicationIsNamedAfterTheFolder) {
  const struct {
    const char* folder;
    const char* name;
  } cases[] = {
      {"Sample Tool", "Sample Tool"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},            // Windows-1252 holds it
      {"a<b>c:d|e?f*g\"h", "abcdefgh"},          // what Windows refuses in a name
      {"  padded. .", "padded"},                 // Windows drops the end's dots and blanks
      {"con", "My Application"},                 // a device
      {"\xE8\xA1\xA8", "My Application"},        // nothing Windows-1252 holds
      {"", "My Application"},
      {"\xFF\xFE", "My Application"},            // no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(StarterAppName(c.folder), c.name) << c.folder;
  // Eighty letters must be cut to the limit, which holds only while kMaxAppNameLength is no more
  // than 80.
  std::string longName(80, 'n');
  EXPECT_EQ(StarterAppName(longName), std::string(kMaxAppNameLength, 'n'));
}

// A stub that records nep's version as the real one does.
std::vector<uint8_t> StubWithVersion(const std::string& version) {
  std::vector<uint8_t> out;
  std::string error;
  PeResourceEdit edit;
  // A numeric resource type is passed as text, a '#' followed by the decimal number.
  edit.type = "#" + std::to_string(NEP_VERSION_RESOURCE_TYPE);
  edit.name = NEP_VERSION_RESOURCE_NAME;
  edit.language = 0x0409;
  // The version is stored as bare characters, with no terminating zero.
  edit.bytes.assign(version.begin(), version.end());
  std::vector<uint8_t> package = Bytes("package");
  EXPECT_TRUE(InjectPackageBytesWithEdits(MinimalPeImage(false), package.data(), package.size(), {edit},
                                          &out, &error))
      << error;
  return out;
}

TEST_F(PackInitTest, CompanionsAreFoundFromNepPacksOwnFolder) {
  // As installed: PREFIX/bin/nep-pack, PREFIX/share/nep/...
  std::string prefix = dir + "/prefix";
  // The first checks expect to find nothing, so companions left here by an earlier run would break
  // them.
  fs::remove_all(prefix);
  fs::create_directories(prefix + "/bin");
  fs::create_directories(prefix + "/share/nep");
  std::string bin = prefix + "/bin";
  // Missing companions are reported but are no failure for --version; for build, below, they are.
  PackRun none = PackFrom(bin, {"--version"});
  EXPECT_EQ(none.code, kExitOk);
  EXPECT_EQ(none.out, "nep-pack " + std::string(NEP_VERSION_FOR_TESTS) +
                          "\nstub: none found\nuninstaller none found\n");
  std::string sample = Folder("built", {"tool.exe"});
  ASSERT_EQ(Pack({"init", sample, "-q"}).code, kExitOk);
  // The uninstaller is given by hand so that the stub alone is missing. The path in the message
  // has bin/.. already folded away.
  PackRun noStub = PackFrom(bin, {"build", "--check", sample + "/nep.toml", "--uninstaller", uninstaller});
  EXPECT_EQ(noStub.code, kExitFailed);
  EXPECT_EQ(noStub.err, "nep-pack: no installer stub: found none at " + prefix +
                            "/share/nep/nep-stub.exe; give --stub FILE; nothing was written\n");

  ASSERT_TRUE(WriteFileBytes(prefix + "/share/nep/nep-stub.exe", StubWithVersion("9.8.7")));
  ASSERT_TRUE(WriteFileBytes(prefix + "/share/nep/nep-uninstall.exe", Bytes("MZ uninstaller")));
  ASSERT_TRUE(WriteFileBytes(prefix + "/share/nep/nep.schema.json", Bytes("{}")));
  PackRun found = PackFrom(bin, {"--version"});
  EXPECT_EQ(found.out, "nep-pack " + std::string(NEP_VERSION_FOR_TESTS) + "\nstub 9.8.7 " + prefix +
                           "/share/nep/nep-stub.exe\nuninstaller " + prefix +
                           "/share/nep/nep-uninstall.exe\n");
  // Neither --stub nor --uninstaller is given, so success shows that both were found.
  EXPECT_EQ(PackFrom(bin, {"build", "--check", sample + "/nep.toml"}).code, kExitOk);
  std::string another = Folder("another", {"tool.exe"});
  ASSERT_EQ(PackFrom(bin, {"init", another, "-q"}).code, kExitOk);
  EXPECT_EQ(FileText(another + "/nep.toml").find("#:schema " + prefix + "/share/nep/nep.schema.json\n"), 0u);

  // In a build tree: the file beside nep-pack names them, relative to it.
  std::string tree = dir + "/tree/native/tools/pack";
  fs::remove_all(dir + "/tree");
  fs::create_directories(tree);
  fs::create_directories(dir + "/tree/win32");
  ASSERT_TRUE(WriteFileBytes(dir + "/tree/win32/nep-stub.exe", StubWithVersion("1.2.3")));
  // Paths count from the folder holding this file: three steps up from tree/native/tools/pack is
  // tree, giving tree/win32/nep-stub.exe. The file names an un.exe that is never created, so the
  // uninstaller stays missing.
  ASSERT_TRUE(WriteFileBytes(tree + "/" NEP_BUILD_TREE_FILE,
                        Bytes("stub ../../../win32/nep-stub.exe\nuninstaller ../../../win32/un.exe\n")));
  PackRun inTree = PackFrom(tree, {"--version"});
  EXPECT_EQ(inTree.out, "nep-pack " + std::string(NEP_VERSION_FOR_TESTS) + "\nstub 1.2.3 " + dir +
                            "/tree/win32/nep-stub.exe\nuninstaller none found\n");
  // The message lists the places in the order tried, first the installed layout seen from this
  // folder, then the path the build-tree file names.
  PackRun noUninstaller = PackFrom(tree, {"build", "--check", sample + "/nep.toml"});
  EXPECT_EQ(noUninstaller.code, kExitFailed);
  EXPECT_EQ(noUninstaller.err, "nep-pack: no uninstaller: found none at " + dir +
                                   "/tree/native/tools/share/nep/nep-uninstall.exe, " + dir +
                                   "/tree/win32/un.exe; give --uninstaller FILE, or build it "
                                   "(make cross); nothing was written\n");
}

TEST_F(PackInitTest, AStubsVersionIsReadOnlyWhenItIsOne) {
  struct Case {
    std::string recorded;
    const char* read;
  };
  const Case cases[] = {
      {"0.1.0", "0.1.0"},
      {"2.0.0-rc1", "2.0.0-rc1"},
      {"", ""},                                  // nothing recorded
      {"1.0\x1b[2J", ""},                        // a control sequence is no version
      {std::string(NEP_VERSION_MAX_LENGTH + 1, '1'), ""},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/versioned.exe";
    // An empty entry stands for an image with no version resource at all, not for one holding a
    // resource of zero length.
    ASSERT_TRUE(WriteFileBytes(path, c.recorded.empty() ? MinimalPeImage(false) : StubWithVersion(c.recorded)));
    // Starting from "stale" shows that the reader clears the result itself. A missing or unfit
    // version still returns true with empty text; false is kept for files that cannot be read as a
    // stub.
    std::string version = "stale", error;
    EXPECT_TRUE(ReadStubVersion(path, &version, &error)) << error;
    EXPECT_EQ(version, c.read) << c.recorded;
  }
  std::string version, error;
  ASSERT_TRUE(WriteFileBytes(dir + "/not-pe.exe", Bytes("not an executable")));
  EXPECT_FALSE(ReadStubVersion(dir + "/not-pe.exe", &version, &error));
  EXPECT_FALSE(ReadStubVersion(dir + "/missing.exe", &version, &error));
  // `error` is shared by both calls, so the exact match also shows that the second message
  // replaces whatever the first one left.
  EXPECT_EQ(error, dir + "/missing.exe: cannot be read");
}

}  // namespace
