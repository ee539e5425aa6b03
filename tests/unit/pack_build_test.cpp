// nep-pack from manifest to installer and back: build, inspect and extract
// give back every file byte for byte; the output is the same for any
// thread count and from run to run; the stub's link time and signature are
// removed; the command line's exit codes and help.
#include <stdio.h>
#include <string.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "pack/cli.h"
#include "pack/diagnostics.h"
#include "pack/package_build.h"
#include "pack/package_view.h"
#include "pack_stub_fixture.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The whole file, which must be there.
std::vector<uint8_t> ExistingFileBytes(const std::string& path) {
  // A failed read is reported with EXPECT, because ASSERT returns without a value and cannot stand
  // in a function that returns one. The test therefore goes on with whatever the vector holds, and
  // callers that compare two results need another check that they are not both empty.
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadFileBytes(path, &bytes)) << path;
  return bytes;
}

// Gives each test its own folder with a small product, a stub and a manifest that packs the
// product. Tests may rewrite the manifest or the stub, since SetUp writes both again before the
// next one.
class PackBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests do not overwrite each other's outputs.
    dir = TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    src = dir + "/product";
    // The manifest takes in a whole folder and a wildcard. A file left in the product by an
    // earlier run would be packed too and change the counts below.
    fs::remove_all(src);
    fs::create_directories(src + "/data/deep");
    // The sizes cover the chunk cases: 70000 bytes fit in one chunk, two full chunks and 999 bytes
    // need three, and the empty file needs none, which makes 6 chunks with the two short texts.
    // The accented name is given in UTF-8.
    files = {
        {"app.exe", SampleBytes(70000, 1, false)},
        {"data/big.dat", SampleBytes(kChunkSize * 2 + 999, 2, true)},
        {"data/empty.txt", {}},
        {"data/deep/notes.txt", Bytes("notes\n")},
        {"caf\xC3\xA9.txt", Bytes("accent")},
    };
    for (auto& f : files) ASSERT_TRUE(WriteFileBytes(src + "/" + f.first, f.second));
    stub = dir + "/stub.exe";
    ASSERT_TRUE(WriteFileBytes(stub, MinimalPeImage(false)));
    manifest = dir + "/nep.toml";
    // The order of the entries fixes the record numbers the tests use, and the text is 22 lines
    // long, which the tests that expect a line number in a message count on. The wildcard adds
    // only the accented file, as the other two texts lie below data and come with that folder.
    ASSERT_TRUE(WriteFileBytes(
        manifest, std::string("[application]\nname = 'Round Trip'\nrun = 'app.exe'\n"
                              "[[files]]\nsource = 'product/app.exe'\n"
                              "[[files]]\nsource = 'product/data'\ndestination = 'data'\n"
                              "[[files]]\nsource = 'product/*.txt'\n"
                              "[[shortcuts]]\nname = 'App'\ntarget = 'app.exe'\n"
                              "place = ['menu', 'desktop']\n"
                              "[registry]\nroot = 'HCU'\nkey = 'Software\\Round Trip'\n"
                              "[[registry.values]]\nname = 'Path'\ndata = 'DESTDIR'\n"
                              "[remove]\nfiles = ['app.ini']\n")));
  }
  // The test's folder, the product in it, the plain stub without a signature, and the manifest's
  // path.
  std::string dir, src, stub, manifest;
  // Path below src, with forward slashes, and content of each product file. Extracted trees are
  // compared with this list.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

// Goes once through build, the library's view, inspect in both forms and extract, and checks each
// result against the files SetUp wrote.
TEST_F(PackBuildTest, BuildInspectExtractGivesBackEveryFile) {
  std::string out = dir + "/setup.exe";
  PackRun build = Pack({"build", manifest, "-o", out, "--stub", stub, "-q"});
  ASSERT_EQ(build.code, kExitOk) << build.err;
  EXPECT_EQ(build.out, "");  // quiet

  PackageView view;
  std::string error;
  ASSERT_TRUE(ViewPackage(out, &view, &error)) << error;
  EXPECT_TRUE(view.inExecutable);
  EXPECT_EQ(view.fileCount, 5);
  // The sum is 70000 + 1024999 + 0 + 6 + 6 = 1095011 bytes.
  uint64_t total = 0;
  for (auto& f : files) total += f.second.size();
  EXPECT_EQ(view.fileBytes, total);
  std::vector<std::string> tags;
  for (const ViewedRecord& r : view.records) tags.push_back(r.tag);
  // The five files are records 3 to 7, with data\big.dat as record 4 and data\empty.txt as record
  // 6. The one shortcut gives two records because it names two places, and the checksum comes
  // last.
  EXPECT_EQ(tags, (std::vector<std::string>{"AppN", "SumC", "RunS", "Copy", "Copy", "Copy", "Copy",
                                            "Copy", "Grup", "Desk", "root", "valr", "DelF",
                                            "ChkS"}));
  EXPECT_EQ(view.checksum, PackageView::kChecksumMatches);
  for (const ViewedRecord& r : view.records) EXPECT_TRUE(r.readable) << r.index;
  // Record 1 holds the sum of the file sizes, which it gives as its unpacked size.
  EXPECT_EQ(view.records[1].unpacked, total);
  EXPECT_EQ(view.records[6].fileName, "data\\empty.txt");

  PackRun inspect = Pack({"inspect", out});
  EXPECT_EQ(inspect.code, kExitOk);
  EXPECT_NE(inspect.out.find("\"data\\deep\\notes.txt\", 6 bytes in 1 chunk"), std::string::npos)
      << inspect.out;
  // 1024999 is twice the chunk size of 512000 plus 999, so the third chunk is a short one.
  EXPECT_NE(inspect.out.find("\"data\\big.dat\", 1024999 bytes in 3 chunks"), std::string::npos);
  PackRun json = Pack({"inspect", "--json", out});
  EXPECT_EQ(json.code, kExitOk);
  // The manifest names no code page, so the package's texts are Windows-1252, yet the output has
  // the name in UTF-8 again.
  EXPECT_NE(json.out.find("\"file\": {\"name\": \"caf\xC3\xA9.txt\", \"size\": 6, \"chunks\": 1"),
            std::string::npos) << json.out;

  std::string target = dir + "/extracted";
  // Without this, files from an earlier run could satisfy the comparison below although extract
  // wrote nothing.
  fs::remove_all(target);
  PackRun extract = Pack({"extract", out, target});
  ASSERT_EQ(extract.code, kExitOk) << extract.err;
  EXPECT_EQ(extract.out, "5 files written below " + target + "\n");
  for (auto& f : files) {
    EXPECT_EQ(ExistingFileBytes(target + "/" + f.first), f.second) << f.first;
  }
}

// Builds with one thread, with the default number and with five. The chunks may then finish in a
// different order, which must not show in the output.
TEST_F(PackBuildTest, OutputIsTheSameForOneAndAllThreadsAndEveryRun) {
  std::string one = dir + "/one.exe", all = dir + "/all.exe", again = dir + "/again.exe";
  ASSERT_EQ(Pack({"build", manifest, "-o", one, "--stub", stub, "-j", "1"}).code, kExitOk);
  ASSERT_EQ(Pack({"build", manifest, "-o", all, "--stub", stub}).code, kExitOk);
  ASSERT_EQ(Pack({"build", manifest, "-o", again, "--stub", stub, "-j", "5"}).code, kExitOk);
  std::vector<uint8_t> a = ExistingFileBytes(one);
  // Two unreadable outputs would compare as equal, so the first must be larger than the noise
  // file, which deflate cannot shrink.
  ASSERT_GT(a.size(), size_t(70000));
  EXPECT_TRUE(a == ExistingFileBytes(all));
  EXPECT_TRUE(a == ExistingFileBytes(again));
  // The COFF file header starts at 0x44, right after the four bytes of the PE signature, and its
  // time stamp is the field at offset 4. A time left there would tie the output to when the stub
  // was linked.
  EXPECT_EQ(Get32(a, 0x44 + 4), 0u) << "the stub's link time stays in the installer";
}

// The installer is written in one pass, the package straight into it:
// the same bytes as the package written alone and then put into the stub
// (attach), for a package of 1 MiB and more (its section on a page of the
// file) and for a small one (moved to its place), on one thread and on
// several; nothing is left beside the output. A build that fails (a source
// file gone) leaves no installer and no temporary file.
TEST_F(PackBuildTest, OnePassGivesTheBytesOfPackageThenAttach) {
  std::string small = dir + "/small.toml", large = dir + "/large.toml";
  ASSERT_TRUE(WriteFileBytes(small, Bytes("[application]\nname = 'Small'\n"
                                     "[[files]]\nsource = 'product/data/deep/notes.txt'\n")));
  // Noise does not shrink, so 1300000 bytes stay above the 1 MiB limit of 1048576 bytes once
  // packed.
  ASSERT_TRUE(WriteFileBytes(dir + "/noise.bin", SampleBytes(1300 * 1000, 9, false)));
  ASSERT_TRUE(WriteFileBytes(large, Bytes("[application]\nname = 'Large'\n"
                                     "[[files]]\nsource = 'noise.bin'\n"
                                     "[[files]]\nsource = 'product/data'\n")));
  // One manifest and whether its package is meant to reach 1 MiB.
  struct Case {
    std::string manifest;
    bool large;
  } cases[] = {{large, true}, {small, false}};
  for (const Case& c : cases) {
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(c.manifest + " -j " + threads);
      std::string onePass = dir + "/one-pass.exe", package = dir + "/package.bin",
                  attached = dir + "/attached.exe";
      ASSERT_EQ(Pack({"build", c.manifest, "-o", onePass, "--stub", stub, "-q", "-j", threads})
                    .code,
                kExitOk);
      // The package alone needs no stub. The attach step brings it in, so this path shares only
      // the packing with the build in one pass.
      ASSERT_EQ(Pack({"build", c.manifest, "--package-only", "-o", package, "-q"}).code, kExitOk);
      ASSERT_EQ(Pack({"attach", stub, package, "-o", attached}).code, kExitOk);
      std::vector<uint8_t> bytes = ExistingFileBytes(onePass);
      // Makes sure that each manifest really reaches the size it stands for. Otherwise both cases
      // could take the same way through the writer and the test would still pass.
      EXPECT_EQ(ExistingFileBytes(package).size() >= 1024 * 1024, c.large);
      EXPECT_TRUE(bytes == ExistingFileBytes(attached));
      EXPECT_FALSE(fs::exists(InstallerTemporaryPath(onePass)));
    }
  }

  // A source file that changed after the plan was made: refused once
  // packed, and neither the installer nor its temporary file is left.
  Plan plan;
  Diagnostics diagnostics;
  // The plan is made while noise.bin still has 1300000 bytes. The next line replaces it with
  // 1200000, so the plan no longer fits the file.
  ASSERT_TRUE(LoadManifest(large, &plan, &diagnostics));
  ASSERT_TRUE(WriteFileBytes(dir + "/noise.bin", SampleBytes(1200 * 1000, 9, false)));
  std::string failed = dir + "/failed.exe", error;
  bool removedSignature = false;
  // Called directly with the old plan, because the build command would read the manifest anew and
  // plan with the changed file.
  EXPECT_FALSE(BuildInstaller(plan, stub, PackOptions(), failed, &removedSignature, &error));
  EXPECT_NE(error.find("changed while they were packed"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(failed));
  EXPECT_FALSE(fs::exists(InstallerTemporaryPath(failed)));
}

// The level: --level over the manifest's `level` over the default; each
// gives its own output, the same for any thread count, and reads back.
TEST_F(PackBuildTest, LevelComesFromTheOptionThenTheManifest) {
  // Compares whole outputs to tell which level was used. That works because the same manifest,
  // stub and level give the same bytes.
  std::string byDefault = dir + "/default.exe", six = dir + "/six.exe", one = dir + "/one.exe";
  ASSERT_EQ(Pack({"build", manifest, "-o", byDefault, "--stub", stub}).code, kExitOk);
  ASSERT_EQ(Pack({"build", manifest, "-o", six, "--stub", stub, "--level", "6", "-j", "1"}).code,
            kExitOk);
  ASSERT_EQ(Pack({"build", manifest, "-o", one, "--stub", stub, "--level", "1"}).code, kExitOk);
  // The two builds differ in thread count as well, so this also holds the thread rule for a level
  // given by option.
  EXPECT_TRUE(ExistingFileBytes(byDefault) == ExistingFileBytes(six)) << "the default level is 6";
  // Needed for the comparisons further down: if levels 1 and 6 gave the same bytes, those could
  // not tell which one had won.
  EXPECT_GT(ExistingFileBytes(one).size(), ExistingFileBytes(six).size());

  std::string levelled = dir + "/levelled.toml";
  std::vector<uint8_t> text = ExistingFileBytes(manifest);
  const std::string head = "[application]\n", level = "level = 1\n";
  // The new line goes in right after the table's header so that it belongs to [application]. If
  // the manifest began differently, it would land in the middle of other text.
  ASSERT_TRUE(std::equal(head.begin(), head.end(), text.begin()));
  text.insert(text.begin() + head.size(), level.begin(), level.end());
  ASSERT_TRUE(WriteFileBytes(levelled, text));
  std::string fromManifest = dir + "/manifest.exe", overridden = dir + "/overridden.exe";
  PackRun run = Pack({"build", levelled, "-o", fromManifest, "--stub", stub});
  ASSERT_EQ(run.code, kExitOk) << run.err;
  EXPECT_TRUE(ExistingFileBytes(fromManifest) == ExistingFileBytes(one));
  // The manifest says 1 and the option says 6, and the output equals the one built with 6.
  ASSERT_EQ(Pack({"build", levelled, "-o", overridden, "--stub", stub, "--level", "6"}).code,
            kExitOk);
  EXPECT_TRUE(ExistingFileBytes(overridden) == ExistingFileBytes(six));
  std::string target = dir + "/extracted-one";
  fs::remove_all(target);
  EXPECT_EQ(Pack({"extract", one, target}).code, kExitOk);
}

TEST_F(PackBuildTest, SignatureOfTheStubIsRemoved) {
  std::string signedStub = dir + "/signed.exe", out = dir + "/out.exe";
  ASSERT_TRUE(WriteFileBytes(signedStub, MinimalPeImage(true)));
  // Run without -q, since the note about the removed signature is expected on stderr although the
  // build succeeds.
  PackRun build = Pack({"build", manifest, "-o", out, "--stub", signedStub});
  ASSERT_EQ(build.code, kExitOk) << build.err;
  EXPECT_NE(build.err.find("removed the stub's signature"), std::string::npos);
  std::vector<uint8_t> b = ExistingFileBytes(out);
  // The optional header starts at 0x58 and its data directories 96 bytes later. Entry 4, at 4 * 8
  // = 32, is the certificate table: its offset lies at 0xD8 and its size at 0xDC. Both must be
  // zero, or the installer would still point to a signature.
  EXPECT_EQ(Get32(b, 0x58 + 96 + 32), 0u);
  EXPECT_EQ(Get32(b, 0x58 + 96 + 36), 0u);
  uint64_t offset = 0;
  uint32_t size = 0;
  std::string error;
  // The package must still be found by way of the resources once the signature is gone.
  EXPECT_TRUE(FindPackageResource(b, &offset, &size, &error)) << error;
}

// The process manifest of a resource (type 24, name 1), as text.
std::string ProcessManifest(const std::vector<uint8_t>& image) {
  std::vector<PeResource> resources;
  std::string error;
  // Only an EXPECT, as the function returns a value. After a failed listing the loop finds nothing
  // and the result is empty.
  EXPECT_TRUE(ListPeResources(image, &resources, &error)) << error;
  for (const PeResource& r : resources) {
    if (r.type == "#24" && r.name == "#1") {
      // The resource must keep the language it was put in with, 1033.
      EXPECT_EQ(r.language, 1033);
      return std::string(image.begin() + r.fileOffset, image.begin() + r.fileOffset + r.size);
    }
  }
  // An image without the resource gives an empty text, which differs from each text the caller
  // expects and so fails there.
  return "";
}

// elevation = "admin" turns the installer stub's own manifest (the one in
// src/ui) into one that asks for an administrator, and changes nothing
// else in it; "user" and no key leave it as the stub has it.
TEST_F(PackBuildTest, ElevationRewritesTheStubsManifest) {
  std::vector<uint8_t> text;
  // Uses the manifest from the source tree rather than a copy, so a change there that the
  // rewriting cannot handle shows up here.
  ASSERT_TRUE(ReadFileBytes(std::string(NEP_SOURCE_DIR) + "/src/ui/nep_installer.manifest", &text));
  PeResourceEdit edit;
  edit.type = "#24";
  edit.name = "#1";
  edit.language = 1033;
  edit.bytes = text;
  std::vector<uint8_t> withManifest;
  std::string error;
  // An empty package is passed, because only the edit matters: it puts the manifest into the
  // minimal image as resource 24/1.
  ASSERT_TRUE(InjectPackageBytesWithEdits(MinimalPeImage(false), "", 0, {edit}, &withManifest, &error))
      << error;
  std::string manifestStub = dir + "/manifest-stub.exe";
  ASSERT_TRUE(WriteFileBytes(manifestStub, withManifest));
  std::string original(text.begin(), text.end());
  std::string elevated = original;
  size_t at = elevated.find("level=\"asInvoker\"");
  // Must hold before the replacement, since replace throws when its position lies beyond the end.
  // The 17 there is the length of level="asInvoker" with its quotes.
  ASSERT_NE(at, std::string::npos);
  elevated.replace(at, 17, "level=\"requireAdministrator\"");

  std::vector<uint8_t> manifestBytes = ExistingFileBytes(manifest);
  std::string base(manifestBytes.begin(), manifestBytes.end());
  // The line added to the manifest and the whole process manifest that the installer must then
  // carry.
  struct Case {
    const char* line;
    std::string expected;
  } cases[] = {{"", original}, {"elevation = 'user'\n", original}, {"elevation = 'admin'\n", elevated}};
  for (const Case& c : cases) {
    // Each case starts from the unchanged text, so the keys do not pile up. The line goes in front
    // of "run = ", which lies in the [application] table.
    std::string edited = base;
    edited.insert(edited.find("run = "), c.line);
    ASSERT_TRUE(WriteFileBytes(manifest, Bytes(edited)));
    std::string out = dir + "/elevation.exe";
    PackRun build = Pack({"build", manifest, "-o", out, "--stub", manifestStub, "-q"});
    ASSERT_EQ(build.code, kExitOk) << build.err;
    EXPECT_EQ(ProcessManifest(ExistingFileBytes(out)), c.expected) << c.line;
  }
  // A stub without such a manifest cannot be elevated: refused, nothing written.
  std::string out = dir + "/refused.exe";
  // The manifest file still holds the last case, elevation = 'admin', and the plain stub has no
  // such resource. Moving this build in front of the loop would make it succeed.
  PackRun refused = Pack({"build", manifest, "-o", out, "--stub", stub, "-q"});
  EXPECT_EQ(refused.code, kExitFailed);
  EXPECT_NE(refused.err.find("the stub's manifest (resource 24/1) does not hold level=\"asInvoker\" once"),
            std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(out));
}

// The notices a stub carries for the code of others in it (the real stub:
// libdeflate's copyright and permission notice) stay in every installer
// built from it, and inspect shows each one whole, in text and in JSON.
TEST_F(PackBuildTest, InspectShowsTheNoticesTheStubCarries) {
  std::vector<uint8_t> copying;
  ASSERT_TRUE(ReadFileBytes(std::string(NEP_SOURCE_DIR) + "/third_party/libdeflate/COPYING",
                            &copying));
  std::string text(copying.begin(), copying.end());
  PeResourceEdit edit;
  // The type marks the resource as a notice, and its name is what inspect prints as the notice's
  // title.
  edit.type = kNoticeResourceType;
  edit.name = "LIBDEFLATE";
  edit.bytes = copying;
  std::vector<uint8_t> withNotice;
  std::string error;
  ASSERT_TRUE(InjectPackageBytesWithEdits(MinimalPeImage(false), "", 0, {edit}, &withNotice, &error))
      << error;
  std::string noticeStub = dir + "/notice-stub.exe";
  ASSERT_TRUE(WriteFileBytes(noticeStub, withNotice));
  std::string out = dir + "/setup.exe";
  PackRun build = Pack({"build", manifest, "-o", out, "--stub", noticeStub, "-q"});
  ASSERT_EQ(build.code, kExitOk) << build.err;

  PackageView view;
  ASSERT_TRUE(ViewPackage(out, &view, &error)) << error;
  ASSERT_EQ(view.notices.size(), 1u);
  EXPECT_EQ(view.notices[0].name, "LIBDEFLATE");
  // The text must come back byte for byte, with nothing trimmed or cut.
  EXPECT_EQ(view.notices[0].text, text);

  PackRun listing = Pack({"inspect", out});
  ASSERT_EQ(listing.code, kExitOk) << listing.err;
  // Each line of the notice is indented by four spaces, and an empty line becomes four spaces as
  // well. The size in the heading is that of the text without the indent.
  EXPECT_NE(listing.out.find("notice of LIBDEFLATE (" + std::to_string(text.size()) +
                             " bytes):\n    Copyright 2016 Eric Biggers\n    \n"
                             "    Permission is hereby granted"),
            std::string::npos)
      << listing.out;
  // The last line of the notice, which shows that the listing does not stop early.
  EXPECT_NE(listing.out.find("    SOFTWARE.\n"), std::string::npos);
  PackRun json = Pack({"inspect", out, "--json"});
  ASSERT_EQ(json.code, kExitOk) << json.err;
  EXPECT_NE(json.out.find("\"notices\": [{\"name\": \"LIBDEFLATE\", \"text\": \"Copyright 2016 "
                          "Eric Biggers\\u000a\\u000aPermission"),
            std::string::npos)
      << json.out;

  // A stub without notices lists no notice.
  PackageView plain;
  std::string plainOut = dir + "/plain.exe";
  ASSERT_EQ(Pack({"build", manifest, "-o", plainOut, "--stub", stub, "-q"}).code, kExitOk);
  ASSERT_TRUE(ViewPackage(plainOut, &plain, &error)) << error;
  EXPECT_TRUE(plain.notices.empty());
}

// Builds the same product by both ways and compares the results, here with the full fixture and
// its shortcuts and registry values.
TEST_F(PackBuildTest, AttachPutsABarePackageIntoAStub) {
  std::string package = dir + "/product.pkg", out = dir + "/attached.exe", built = dir + "/built.exe";
  ASSERT_EQ(Pack({"build", manifest, "--package-only", "-o", package, "-q"}).code, kExitOk);
  ASSERT_EQ(Pack({"attach", stub, package, "-o", out}).code, kExitOk);
  ASSERT_EQ(Pack({"build", manifest, "-o", built, "--stub", stub, "-q"}).code, kExitOk);
  EXPECT_TRUE(ExistingFileBytes(out) == ExistingFileBytes(built));
  PackageView view;
  std::string error;
  // A bare package can be viewed like an installer. Only inExecutable tells the two apart.
  ASSERT_TRUE(ViewPackage(package, &view, &error)) << error;
  EXPECT_FALSE(view.inExecutable);
  EXPECT_EQ(view.fileCount, 5);
}

TEST_F(PackBuildTest, ManifestErrorsWriteNothing) {
  ASSERT_TRUE(WriteFileBytes(
      manifest, FileText(manifest) + "[pictures]\ntitle = 'missing.png'\nbanner = 'x.png'\n"));
  std::string out = dir + "/never.exe";
  PackRun build = Pack({"build", manifest, "-o", out, "--stub", stub});
  EXPECT_EQ(build.code, kExitFailed);
  EXPECT_NE(build.err.find(manifest + ":24:9: error: picture \"missing.png\" cannot be opened"),
            std::string::npos) << build.err;
  EXPECT_NE(build.err.find(manifest + ":25:1: error: unknown key \"banner\""), std::string::npos);
  // Both errors come from one run: reading goes on after the first one, and the closing line
  // counts them.
  EXPECT_NE(build.err.find("2 errors in " + manifest + "; nothing was written"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(InstallerTemporaryPath(out)));
}

// -o into a folder that does not exist: made, and said so (not with -q);
// a file where the folder should be: refused before anything is packed.
TEST_F(PackBuildTest, OutputFolderIsMadeAndSaidSo) {
  std::string out = dir + "/new/deeper/setup.exe";
  // The folder must be gone first, or nothing would be created and the message would not appear.
  fs::remove_all(dir + "/new");
  PackRun build = Pack({"build", manifest, "-o", out, "--stub", stub});
  ASSERT_EQ(build.code, kExitOk) << build.err;
  EXPECT_NE(build.err.find("nep-pack: created the folder " + dir + "/new/deeper for the output\n"),
            std::string::npos) << build.err;
  EXPECT_TRUE(fs::is_regular_file(out));
  PackRun again = Pack({"build", manifest, "-o", out, "--stub", stub});
  // The folder is there now, so the second build must not claim to have made it.
  EXPECT_EQ(again.err.find("created the folder"), std::string::npos) << again.err;
  // Removed again so that the quiet build really has a folder to make and its silence means
  // something.
  fs::remove_all(dir + "/new");
  PackRun quiet = Pack({"build", manifest, "-o", out, "--stub", stub, "-q"});
  EXPECT_EQ(quiet.err, "");
  // A plain file with the name of the wanted folder, so creating the folder must fail.
  ASSERT_TRUE(WriteFileBytes(dir + "/in-the-way", Bytes("a file")));
  std::string blocked = dir + "/in-the-way/setup.exe";
  PackRun refused = Pack({"build", manifest, "-o", blocked, "--stub", stub, "-q"});
  EXPECT_EQ(refused.code, kExitFailed);
  EXPECT_NE(refused.err.find("nep-pack: cannot create the folder " + dir + "/in-the-way for the output"),
            std::string::npos) << refused.err;
}

// --verbose names each excluded file with its pattern and line.
TEST_F(PackBuildTest, VerboseListsTheExcludedFiles) {
  std::vector<uint8_t> bytes = ExistingFileBytes(manifest);
  std::string text(bytes.begin(), bytes.end());
  text.replace(text.find("destination = 'data'\n"), 21, "destination = 'data'\nexclude = ['*.txt']\n");
  ASSERT_TRUE(WriteFileBytes(manifest, Bytes(text)));
  std::string out = dir + "/verbose.exe";
  PackRun plain = Pack({"build", manifest, "-o", out, "--stub", stub});
  ASSERT_EQ(plain.code, kExitOk) << plain.err;
  // Without the option the list is left out, although the files are excluded all the same.
  EXPECT_EQ(plain.out.find("excluded"), std::string::npos) << plain.out;
  PackRun verbose = Pack({"build", manifest, "-o", out, "--stub", stub, "--verbose"});
  ASSERT_EQ(verbose.code, kExitOk) << verbose.err;
  // The pattern has no folder in it and still meets notes.txt one folder further down.
  EXPECT_NE(verbose.out.find("excluded " + src + "/data/deep/notes.txt (exclude \"*.txt\", " +
                             manifest + ":9)\n"), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find("excluded " + src + "/data/empty.txt (exclude \"*.txt\", " +
                             manifest + ":9)\n"), std::string::npos) << verbose.out;
  PackageView view;
  std::string error;
  ASSERT_TRUE(ViewPackage(out, &view, &error)) << error;
  // The exclude belongs to its own [[files]] entry alone, so the accented text that the wildcard
  // entry brings in stays.
  EXPECT_EQ(view.fileCount, 3);  // app.exe, data/big.dat, café.txt
}

// A package made for UTF-8 says so, and inspect and extract read its
// names back as they were written, in any script.
TEST_F(PackBuildTest, InspectAndExtractReadNamesOfAUtf8Package) {
  // Three scripts' worth of characters, the last of them outside the Basic Multilingual Plane with
  // four bytes in UTF-8. No single one of the older Windows code pages holds them together.
  const std::string file = "\xE6\x97\xA5-\xD0\x96-\xF0\x9F\x98\x80.txt";  // 日-Ж-😀.txt
  fs::create_directories(dir + "/utf8");
  ASSERT_TRUE(WriteFileBytes(dir + "/utf8/" + file, Bytes("utf-8")));
  // Hides the fixture's member of the same name for the rest of this test, so the build below uses
  // this manifest.
  std::string manifest = dir + "/utf8.toml";
  ASSERT_TRUE(WriteFileBytes(manifest, Bytes("[application]\nname = 'App'\ncodepage = 'utf-8'\n"
                                        "[[files]]\nsource = 'utf8'\n")));
  // A stub with a manifest to ask for UTF-8 in.
  PeResourceEdit edit;
  edit.type = "#24";
  edit.name = "#1";
  edit.bytes = Bytes("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"></assembly>");
  std::vector<uint8_t> image;
  std::string error;
  // The stub gets a one-byte package "p" along with the manifest. The package read back below must
  // be the new one and not this one.
  ASSERT_TRUE(InjectPackageBytesWithEdits(MinimalPeImage(false), "p", 1, {edit}, &image, &error)) << error;
  std::string utf8Stub = dir + "/utf8-stub.exe";
  ASSERT_TRUE(WriteFileBytes(utf8Stub, image));
  std::string out = dir + "/utf8.exe";
  PackRun build = Pack({"build", manifest, "-o", out, "--stub", utf8Stub, "-q"});
  ASSERT_EQ(build.code, kExitOk) << build.err;
  PackRun inspect = Pack({"inspect", out});
  EXPECT_NE(inspect.out.find("texts in UTF-8"), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("\"" + file + "\", 5 bytes"), std::string::npos) << inspect.out;
  PackRun json = Pack({"inspect", out, "--json"});
  EXPECT_NE(json.out.find("\"codePage\": 65001,"), std::string::npos) << json.out;
  ASSERT_EQ(Pack({"extract", out, dir + "/utf8-out", "-q"}).code, kExitOk);
  // Looked up under the UTF-8 name, so both the name and the content have to survive the round
  // trip.
  EXPECT_EQ(ExistingFileBytes(dir + "/utf8-out/" + file), Bytes("utf-8"));
}

// A package made for Windows-1251 says so, and inspect and extract read
// its names back in it (or in the code page asked for).
TEST_F(PackBuildTest, InspectAndExtractReadNamesInThePackagesCodePage) {
  // In Windows-1251 the four letters are the bytes F4 E0 E9 EB. The package stores them that way,
  // while the manifest and the outputs here use UTF-8.
  const std::string file = "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt";  // файл.txt
  fs::create_directories(dir + "/cyrillic");
  ASSERT_TRUE(WriteFileBytes(dir + "/cyrillic/" + file, Bytes("cyrillic")));
  std::string cyrillic = dir + "/cyrillic.toml";
  ASSERT_TRUE(WriteFileBytes(cyrillic, Bytes("[application]\nname = 'App'\ncodepage = 1251\n"
                                        "[[files]]\nsource = 'cyrillic'\n")));
  std::string out = dir + "/cyrillic.exe";
  PackRun build = Pack({"build", cyrillic, "-o", out, "--stub", stub, "-q"});
  ASSERT_EQ(build.code, kExitOk) << build.err;
  PackRun inspect = Pack({"inspect", out});
  EXPECT_NE(inspect.out.find("texts in Windows-1251 (Cyrillic)"), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("\"" + file + "\", 8 bytes"), std::string::npos) << inspect.out;
  PackRun json = Pack({"inspect", out, "--json"});
  EXPECT_NE(json.out.find("\"codePage\": 1251,"), std::string::npos) << json.out;
  // JSON output gives the name converted to UTF-8, not as the bytes stored in the package.
  EXPECT_NE(json.out.find("{\"name\": \"" + file + "\""), std::string::npos) << json.out;

  ASSERT_EQ(Pack({"extract", out, dir + "/as-made", "-q"}).code, kExitOk);
  EXPECT_EQ(ExistingFileBytes(dir + "/as-made/" + file), Bytes("cyrillic"));
  // The same bytes read as Windows-1252: ôàéë.txt.
  ASSERT_EQ(Pack({"extract", out, dir + "/as-western", "--codepage", "1252", "-q"}).code, kExitOk);
  // F4 E0 E9 EB mean other letters in Windows-1252, so --codepage overrides the page the package
  // names. Only the file name changes, the content stays the same.
  EXPECT_EQ(ExistingFileBytes(dir + "/as-western/\xC3\xB4\xC3\xA0\xC3\xA9\xC3\xAB.txt"), Bytes("cyrillic"));
  // A page outside the supported list is a mistake on the command line, hence kExitUsage rather
  // than kExitFailed.
  PackRun bad = Pack({"inspect", out, "--codepage", "65000"});
  EXPECT_EQ(bad.code, kExitUsage);
  EXPECT_NE(bad.err.find("--codepage takes 874, 932, 936, 949, 950, 1250 to 1258 or 65001 "
                         "(UTF-8), not \"65000\""),
            std::string::npos) << bad.err;
  // The code page travels in a record of its own with this tag.
  EXPECT_NE(inspect.out.find("CodP"), std::string::npos);
  // Without the key, the package stays as before: no "CodP" record.
  std::string western = dir + "/western.exe";
  ASSERT_EQ(Pack({"build", manifest, "-o", western, "--stub", stub, "-q"}).code, kExitOk);
  PackRun westernView = Pack({"inspect", western});
  EXPECT_EQ(westernView.out.find("CodP"), std::string::npos) << westernView.out;
  EXPECT_NE(westernView.out.find("texts in Windows-1252 (Western)"), std::string::npos);
}

TEST_F(PackBuildTest, ABadStubIsRefusedBeforePacking) {
  std::string bad = dir + "/bad.exe", out = dir + "/never.exe";
  std::vector<uint8_t> notPe32 = MinimalPeImage(false);
  // The optional header starts at 0x58 with its magic, low byte first: 0B 02 is 0x020B, where a
  // 32-bit image has 0x010B.
  notPe32[0x58] = 0x0B, notPe32[0x59] = 0x02;  // the PE32+ magic of 64-bit images
  ASSERT_TRUE(WriteFileBytes(bad, notPe32));
  PackRun build = Pack({"build", manifest, "-o", out, "--stub", bad});
  EXPECT_EQ(build.code, kExitFailed);
  // Compared as a whole, so nothing else may be printed. A message from packing would show here.
  EXPECT_EQ(build.err, "nep-pack: " + bad + ": not a 32-bit Windows executable; nothing was written\n");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(InstallerTemporaryPath(out)));
}

TEST_F(PackBuildTest, UninstallerIsInstalledWhenAskedFor) {
  std::vector<uint8_t> bytes = ExistingFileBytes(manifest);
  std::string text(bytes.begin(), bytes.end());
  // The key has to follow directly after the run line to stay inside [application]. The 16 is the
  // length of that line with its line end.
  text.replace(text.find("run = 'app.exe'\n"), 16, "run = 'app.exe'\nuninstaller = true\n");
  ASSERT_TRUE(WriteFileBytes(manifest, std::vector<uint8_t>(text.begin(), text.end())));
  std::vector<uint8_t> uninstaller = SampleBytes(3000, 21, false);
  ASSERT_TRUE(WriteFileBytes(dir + "/un.exe", uninstaller));
  std::string out = dir + "/with-uninstaller.exe";
  // A path with no file behind it is an error when the manifest asks for an uninstaller, not a
  // reason to build without one.
  PackRun missing = Pack({"build", manifest, "-o", out, "--stub", stub, "--uninstaller", dir + "/no.exe"});
  EXPECT_EQ(missing.code, kExitFailed);
  EXPECT_NE(missing.err.find("no uninstaller there"), std::string::npos) << missing.err;
  PackRun build = Pack({"build", manifest, "-o", out, "--stub", stub, "--uninstaller", dir + "/un.exe", "-q"});
  ASSERT_EQ(build.code, kExitOk) << build.err;
  PackageView view;
  std::string error;
  ASSERT_TRUE(ViewPackage(out, &view, &error)) << error;
  // The uninstaller takes record 3, in front of the product's own files, and its shortcut record
  // 4. The records after them move up, so the numbers used by other tests do not hold for this
  // package.
  EXPECT_EQ(view.records[3].fileName, "nep-uninstall.exe");
  EXPECT_EQ(view.records[3].fileSize, uninstaller.size());
  // The shortcut's name is made from the application's name, "Round Trip".
  EXPECT_EQ(view.records[4].summary, "\"Uninstall Round Trip\" -> \"nep-uninstall.exe\" (Start menu)");
  std::string target = dir + "/with-uninstaller";
  fs::remove_all(target);
  ASSERT_EQ(Pack({"extract", out, target}).code, kExitOk);
  EXPECT_EQ(ExistingFileBytes(target + "/nep-uninstall.exe"), uninstaller);
}

TEST_F(PackBuildTest, CheckWritesNothing) {
  std::string out = dir + "/checked.exe";
  // Output and stub are both given, so nothing but --check keeps the installer from being written.
  PackRun check = Pack({"build", manifest, "--check", "-o", out, "--stub", stub});
  EXPECT_EQ(check.code, kExitOk) << check.err;
  EXPECT_EQ(check.err, "");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(PackBuildTest, ExtractRefusesADamagedChunk) {
  std::string package = dir + "/product.pkg";
  ASSERT_EQ(Pack({"build", manifest, "--package-only", "-o", package, "-q"}).code, kExitOk);
  std::vector<uint8_t> bytes = ExistingFileBytes(package);
  // The second chunk of data\big.dat (record 4), which is packed.
  PackageArchive* archive = PackageArchive::openMemory(bytes.data(), uint32_t(bytes.size()));
  ASSERT_NE(archive, nullptr);
  // The entry's bytes are looked at only while the archive is open. The offset needed later is
  // copied out before Destroy.
  const uint8_t* entry = archive->fetch(4);
  ASSERT_NE(entry, nullptr);
  // An entry is a length byte, the name, fixed fields and then 16 bytes for each chunk. The name
  // data\big.dat makes entry[0] 12, and the final 16 steps over chunk 0 to reach chunk 1.
  size_t chunk = entry[0] + kFileEntryFixedSize + 16;
  // Within the 16 bytes of a chunk its tag comes first and its offset in the package at 4.
  uint32_t offset = Get32(std::vector<uint8_t>(entry + chunk, entry + chunk + 16), 4);
  PackageArchive::Destroy(archive);
  // Changes a byte inside the chunk's stored data, leaving the directory and the entry intact, so
  // the package still opens and only this chunk is bad.
  bytes[offset + 40] ^= 0x55;
  ASSERT_TRUE(WriteFileBytes(package, bytes));
  PackRun extract = Pack({"extract", package, dir + "/damaged"});
  EXPECT_EQ(extract.code, kExitFailed);
  EXPECT_NE(extract.err.find("\"data\\big.dat\": chunk 1 is damaged"), std::string::npos)
      << extract.err;
  // Chunk 0 is intact, yet no file with only that part may remain.
  EXPECT_FALSE(fs::exists(dir + "/damaged/data/big.dat"));
  // This file comes after the damaged one in the package, so extract goes on with the rest and
  // still exits with a failure.
  EXPECT_TRUE(fs::exists(dir + "/damaged/data/deep/notes.txt"));
}

// An output that is one of the inputs of build or attach (under its own
// name or through a link) is refused before anything is written: the
// input keeps its bytes.
TEST_F(PackBuildTest, AnOutputThatIsAnInputIsRefused) {
  std::string app = src + "/app.exe", link = dir + "/link-to-app.exe";
  // Creating a link fails when the name is taken, as it would be by an earlier run.
  fs::remove(link);
  fs::create_symlink(app, link);
  std::string package = dir + "/product.pkg";
  ASSERT_EQ(Pack({"build", manifest, "--package-only", "-o", package, "-q"}).code, kExitOk);
  // Copies of the inputs from before the refused runs, compared at the end.
  std::vector<uint8_t> before = ExistingFileBytes(app), stubBefore = ExistingFileBytes(stub);
  std::vector<uint8_t> packageBefore = ExistingFileBytes(package);
  // A stub under the name the installer is written to before it is
  // complete.
  std::string tmpOwner = dir + "/owner.exe", tmpStub = InstallerTemporaryPath(tmpOwner);
  ASSERT_TRUE(WriteFileBytes(tmpStub, stubBefore));
  // A command line and the input that the message must name.
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  // Covers a source file, the same file through a link, the stub, the manifest and, for attach,
  // both inputs. With --check nothing would be written, yet the clash is still reported.
  const Case cases[] = {
      {{"build", manifest, "--package-only", "-o", app, "-q"}, app},
      {{"build", manifest, "--package-only", "-o", link, "-q"}, app},
      {{"build", manifest, "-o", stub, "--stub", stub, "-q"}, stub},
      {{"build", manifest, "-o", tmpOwner, "--stub", tmpStub, "-q"}, tmpStub},
      {{"build", manifest, "-o", dir + "/nep.toml", "--stub", stub, "-q"}, manifest},
      {{"build", manifest, "--check", "--package-only", "-o", app}, app},
      {{"attach", stub, package, "-o", package}, package},
      {{"attach", stub, package, "-o", stub}, stub},
  };
  for (const Case& c : cases) {
    PackRun run = Pack(c.args);
    EXPECT_EQ(run.code, kExitFailed) << ::testing::PrintToString(c.args);
    // For the link the message names the file it leads to, since c.input is the input's own path
    // and not the one given with -o.
    EXPECT_NE(run.err.find("is the input " + c.input + "; nothing was written"), std::string::npos)
        << run.err;
  }
  EXPECT_EQ(ExistingFileBytes(app), before);
  EXPECT_EQ(ExistingFileBytes(stub), stubBefore);
  EXPECT_EQ(ExistingFileBytes(package), packageBefore);
  EXPECT_FALSE(fs::exists(InstallerTemporaryPath(stub)));
  // Here the temporary name is itself the input, so the file must still be there and unchanged,
  // whereas beside the stub no temporary file may appear.
  EXPECT_EQ(ExistingFileBytes(tmpStub), stubBefore);
}

// The stored range of chunk `c` of record `i` of a package.
void ChunkRange(const std::vector<uint8_t>& package, int i, uint32_t c, uint32_t* offset,
                uint32_t* packed) {
  // A failed ASSERT leaves only this function, not the test. The caller therefore sets both
  // results to zero beforehand and checks the size afterwards.
  PackageArchive* archive = PackageArchive::openMemory(package.data(), uint32_t(package.size()));
  ASSERT_NE(archive, nullptr);
  const uint8_t* entry = archive->fetch(i);
  ASSERT_NE(entry, nullptr);
  // Copies the 16 bytes of chunk c, which follow the name and the fixed fields. The offset is at 4
  // and the stored size at 12.
  std::vector<uint8_t> chunk(entry + entry[0] + kFileEntryFixedSize + 16 * c,
                             entry + entry[0] + kFileEntryFixedSize + 16 * (c + 1));
  *offset = Get32(chunk, 4);
  *packed = Get32(chunk, 12);
  PackageArchive::Destroy(archive);
}

// One changed byte anywhere in the data of a package nep-pack built is
// found: verify names what is damaged and exits 1, extract names the
// entry, exits 1 and leaves no partial file. app.exe is noise that
// deflate cannot shrink (record 3, one chunk); "Round Trip" is the
// application name (record 0).
TEST_F(PackBuildTest, AChangedByteIsFoundByVerifyAndExtract) {
  std::string package = dir + "/product.pkg";
  ASSERT_EQ(Pack({"build", manifest, "--package-only", "-o", package, "-q"}).code, kExitOk);
  std::vector<uint8_t> intact = ExistingFileBytes(package);
  PackRun good = Pack({"verify", package});
  EXPECT_EQ(good.code, kExitOk) << good.err;
  // The byte count is 70000 + 1024999 + 6 + 6 = 1095011, the unpacked size of the files.
  EXPECT_EQ(good.out, package + ": intact: 14 records, 5 files, 6 chunks, " +
                          std::to_string(70000 + kChunkSize * 2 + 999 + 6 + 6) +
                          " bytes checked, the package's checksum matches\n");
  uint32_t appOffset = 0, appPacked = 0;
  ChunkRange(intact, 3, 0, &appOffset, &appPacked);
  // The stored chunk must be larger than its 70000 bytes. Noise that cannot shrink is still kept
  // in packed form, with a check, and not raw, where a changed byte could go unseen.
  ASSERT_GT(appPacked, 70000u) << "the noise was packed smaller than itself";
  PackageArchive* archive = PackageArchive::openMemory(intact.data(), uint32_t(intact.size()));
  ASSERT_NE(archive, nullptr);
  // A byte in the middle of the stored application name.
  uint32_t appName = archive->records[0].dataOffset + archive->records[0].packedSize / 2;
  uint32_t directory = archive->directoryOffset + 4;
  // A reference into the archive, so what is needed from it is computed before Destroy. The
  // checksum is the last record, and the tag is checked because the offset means nothing in
  // another kind of record.
  const DirectoryRecord& sum = archive->records[archive->recordCount - 1];
  ASSERT_EQ(sum.tag, kTagChecksum);
  uint32_t sumValue = sum.dataOffset + 8;
  PackageArchive::Destroy(archive);
  const char kSumFinding[] = "the package's checksum does not match its bytes";

  // The byte to change and what each command must then say.
  struct Case {
    const char* what;
    uint32_t at;
    const char* verifyFinding;  // on verify's stderr
    const char* extractFinding;  // on extract's stderr; null: extract is not run
  };
  const Case cases[] = {
      {"a byte of the noise file", appOffset + 35000, "\"app.exe\": chunk 0 is damaged",
       "\"app.exe\": chunk 0 is damaged"},
      {"its last byte (the check)", appOffset + appPacked - 1, "\"app.exe\": chunk 0 is damaged",
       "\"app.exe\": chunk 0 is damaged"},
      {"the application name", appName, "record 0 (AppN): its stored bytes cannot be read", nullptr},
      {"the checksum's value", sumValue, kSumFinding, nullptr},
      {"the directory", directory, "the package is damaged", "the package is damaged"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = intact;
    // Flips a single bit of an otherwise intact copy, so each case holds exactly one error.
    bytes[c.at] ^= 0x20;
    ASSERT_TRUE(WriteFileBytes(package, bytes));
    PackRun verify = Pack({"verify", package});
    EXPECT_EQ(verify.code, kExitFailed) << c.what;
    // The line that calls a package intact goes to stdout and must not appear beside an error.
    EXPECT_EQ(verify.out, "") << c.what;
    EXPECT_NE(verify.err.find(c.verifyFinding), std::string::npos) << c.what << "\n" << verify.err;
    // Every change but one that leaves the package unopenable is also
    // met by the checksum.
    if (c.at != directory) {
      EXPECT_NE(verify.err.find(kSumFinding), std::string::npos) << c.what << "\n" << verify.err;
    }
    if (!c.extractFinding) continue;
    std::string target = dir + "/changed";
    fs::remove_all(target);
    PackRun extract = Pack({"extract", package, target});
    EXPECT_EQ(extract.code, kExitFailed) << c.what;
    EXPECT_NE(extract.err.find(c.extractFinding), std::string::npos) << c.what << extract.err;
    // In the cases run here either the chunk of app.exe is bad or the package does not open, so
    // the file must be missing in both.
    EXPECT_FALSE(fs::exists(target + "/app.exe")) << c.what;
  }
}

// A package of another writer that stores pieces raw (sizes equal) is
// read exactly as before: verify passes and says what it could not check,
// extract gives back the raw bytes.
TEST_F(PackBuildTest, RawPiecesOfOtherWritersAreStillRead) {
  // Put together by hand, because packages from nep-pack itself carry checks and cannot show this
  // case. Each append gives the offset that the later parts refer to, so the chunk comes before
  // its entry.
  HandPackage hand;
  std::vector<uint8_t> content = SampleBytes(3000, 7, false);
  uint32_t chunkAt = hand.append(content);
  // The explicit length of 7 keeps the closing zero byte: one length byte, five letters of the
  // name and the zero.
  std::vector<uint8_t> entry = Bytes(std::string("\x05raw.b\0", 7));
  // File size, number of chunks, then the one chunk: tag, offset and its two sizes. Both sizes are
  // 3000, and being equal marks the chunk as raw.
  for (uint32_t v : {uint32_t(content.size()), 1u, uint32_t(kTagChunk), chunkAt,
                     uint32_t(content.size()), uint32_t(content.size())}) {
    // Low byte first: 3000 is 0x0BB8 and becomes B8 0B 00 00. The six numbers bring the entry to 7
    // + 24 = 31 bytes.
    for (int k = 0; k < 4; ++k) entry.push_back(uint8_t(v >> (8 * k)));
  }
  uint32_t entryAt = hand.append(entry);
  std::vector<uint8_t> appName = Bytes(std::string("\x04Raw\0", 5));
  uint32_t appAt = hand.append(appName);
  // Equal sizes make this record raw too, as is the file's entry below.
  hand.addRecord(kTagAppName, "Application", appAt, 5, 5);
  hand.addRecord(kTagSum, "Copy", 0, 3000, 3000);
  hand.addRecord(kTagCopy, "Copy", entryAt, uint32_t(entry.size()), uint32_t(entry.size()));
  std::string package = dir + "/raw.pkg";
  ASSERT_TRUE(WriteFileBytes(package, hand.finish()));
  PackRun verify = Pack({"verify", package});
  EXPECT_EQ(verify.code, kExitOk) << verify.err;
  // The raw pieces are the three appended above: the chunk, the entry and the application name.
  // The package has no checksum record, so the line does not speak of one.
  EXPECT_EQ(verify.out, package + ": intact: 3 records, 1 files, 1 chunks, 3000 bytes checked; "
                                  "3 pieces stored raw carry no check\n");
  std::string target = dir + "/raw";
  fs::remove_all(target);
  PackRun extract = Pack({"extract", package, target});
  ASSERT_EQ(extract.code, kExitOk) << extract.err;
  EXPECT_EQ(ExistingFileBytes(target + "/raw.b"), content);
}

// Runs the commands without any package: misuse must give kExitUsage, while a file that cannot be
// opened gives kExitFailed.
TEST(PackCommandLineTest, ExitCodesAndHelp) {
  // A command line, its exit code and a part of what it prints.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* inOutput;  // text expected on stdout (code 0) or stderr
  };
  // An empty command line prints the same usage text as --help, but as an error. The numbers are
  // tried just outside their range (0 threads, levels 13 and -1) and with a letter behind them,
  // and -j is reported under its long name.
  const Case cases[] = {
      {{"--help"}, kExitOk, "Usage: nep-pack COMMAND"},
      {{"--version"}, kExitOk, "nep-pack "},
      {{"build", "--help"}, kExitOk, "Usage: nep-pack build"},
      {{"inspect", "-h"}, kExitOk, "Usage: nep-pack inspect"},
      {{"extract", "--help"}, kExitOk, "Usage: nep-pack extract"},
      {{"attach", "--help"}, kExitOk, "Usage: nep-pack attach"},
      {{"verify", "--help"}, kExitOk, "Usage: nep-pack verify"},
      {{"verify"}, kExitUsage, "wrong number of arguments"},
      {{"verify", "/nonexistent/setup.exe"}, kExitFailed, "cannot be read"},
      {{}, kExitUsage, "Usage: nep-pack COMMAND"},
      {{"frobnicate"}, kExitUsage, "unknown command \"frobnicate\""},
      {{"inspect"}, kExitUsage, "wrong number of arguments"},
      {{"build", "--bogus"}, kExitUsage, "unknown option --bogus"},
      {{"build", "-j", "0"}, kExitUsage, "--threads takes a number from 1 to 1024"},
      {{"build", "--level", "13"}, kExitUsage, "--level takes a number from 0 to 12, not \"13\""},
      {{"build", "--level", "-1"}, kExitUsage, "--level takes a number from 0 to 12"},
      {{"build", "--level", "6x"}, kExitUsage, "--level takes a number from 0 to 12"},
      {{"build", "--level"}, kExitUsage, "--level needs a value"},
      {{"attach", "a.exe", "b.pkg"}, kExitUsage, "give the installer to write with -o"},
      {{"inspect", "/nonexistent/setup.exe"}, kExitFailed, "cannot be read"},
      {{"build", "/nonexistent/nep.toml"}, kExitFailed, "/nonexistent/nep.toml: error: cannot be opened"},
  };
  for (const Case& c : cases) {
    PackRun run = Pack(c.args);
    EXPECT_EQ(run.code, c.code) << ::testing::PrintToString(c.args);
    // Help and version belong on stdout and complaints on stderr, so text on the wrong stream
    // fails the case.
    const std::string& text = c.code == kExitOk ? run.out : run.err;
    EXPECT_NE(text.find(c.inOutput), std::string::npos) << ::testing::PrintToString(c.args) << text;
  }
}

}  // namespace
