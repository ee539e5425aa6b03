// The manifest checks of nep-pack: each problem a vendor can make gives one
// message at its place in the manifest, all of them in one run, and a good
// manifest becomes package records in the manifest's order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "pack/ansi_text.h"
#include "pack/file_set.h"
#include "pack/manifest.h"
#include "package/code_pages.h"
#include "loaded_manifest.h"
#include "support/samples.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A folder with the files the manifests below name.
std::string Fixture() {
  // The first call makes the folder and later calls return the same path, so the tests of one
  // process share these files. A test that adds something here has to take it away again, as
  // TotalsBeyond32BitsAreRefused does with its "huge" folder.
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = TempDir("pack-manifest");
  fs::create_directories(dir + "/docs/deep");
  // The sizes count, not only the names: 5, 4, 5, 4 and 3 bytes from here down to image.bin.
  // RecordsFollowTheManifest adds them up in totalBytes, and
  // UninstallerSwitchAddsItsFileAndShortcut expects the 5 of a.txt, so a changed text changes
  // those sums.
  WriteFileBytes(dir + "/a.txt", Bytes("alpha"));
  WriteFileBytes(dir + "/b.txt", Bytes("beta"));
  WriteFileBytes(dir + "/docs/guide.txt", Bytes("guide"));
  WriteFileBytes(dir + "/docs/deep/more.txt", Bytes("more"));
  WriteFileBytes(dir + "/docs/deep/image.bin", Bytes("bin"));
  // Four bytes for each pixel, 300 x 50 pixels. The size is chosen against the dialog's places
  // that the cases below name: wider and higher than 260 x 39 and 204 x 31, but only wider than
  // 228 x 86, so one side too large is seen to be enough.
  std::vector<uint8_t> grey(300 * 50 * 4, 128);
  stbi_write_png((dir + "/big.png").c_str(), 300, 50, 4, grey.data(), 300 * 4);
  return dir;
}

// Sources are looked up in the shared fixture folder. Tests that need links, odd names or a tree
// of their own call LoadManifestText or FindSourceFiles with their own folder instead.
Loaded Load(const std::string& text) { return LoadIn(text, Fixture()); }

const std::string kHead = "[application]\nname = \"Demo\"\n";

// One faulty manifest and the single error it must give. The message is checked in two parts, its
// start and a piece of its text, so that a case need not repeat the whole wording.
struct BadCase {
  // Serves as the test's name too, once its other characters have become underscores. Two cases
  // must therefore differ in their letters or digits, not just in punctuation.
  const char* what;
  std::string manifest;
  // Compared with the start of the line, so it has to run through "error: ". A shorter text would
  // still pass and would check less.
  std::string where;     // "nep.toml:line:column: error: "
  std::string contains;  // part of the message
};

// GoogleTest finds this by its name and argument type and prints the case's description with it.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.what; }

class ManifestErrorTest : public ::testing::TestWithParam<BadCase> {};

// Runs once for each entry of kBadCases: the load must fail, with one error, which begins with the
// expected place and holds the expected text.
TEST_P(ManifestErrorTest, GivesOneMessageAtItsPlace) {
  const BadCase& c = GetParam();
  Loaded l = Load(c.manifest);
  EXPECT_FALSE(l.ok);
  std::vector<std::string> lines = l.lines();
  // Counts errors, not lines: many cases install no file and so get a warning about that beside
  // their error. The assertion stops the test here, as the search below relies on there being just
  // one error line to find.
  ASSERT_EQ(l.diagnostics.errorCount(), 1) << ::testing::PrintToString(lines);
  const std::string* line = nullptr;
  for (const std::string& s : lines) {
    // Points into `lines`, which lives until the end of the test. Should several lines match, the
    // last one would win, but the count above has ruled that out.
    if (s.find(": error: ") != std::string::npos) line = &s;
  }
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->substr(0, c.where.size()), c.where) << *line;
  EXPECT_NE(line->find(c.contains), std::string::npos) << *line;
}

const BadCase kBadCases[] = {
    {"unknown key with a likely meaning", kHead + "destinaton = 'C:\\x'\n",
     "nep.toml:3:1: error: ", "unknown key \"destinaton\" in [application]; did you mean \"destination\"?"},
    {"unknown key without one", kHead + "[[files]]\nsource = 'a.txt'\ncolour = 1\n",
     "nep.toml:5:1: error: ", "unknown key \"colour\" in [[files]]; known keys are source, destination, name"},
    {"unknown section", kHead + "[extras]\n", "nep.toml:3:2: error: ", "unknown key \"extras\" in the manifest"},
    // A section's name given a value: the message at the value.
    {"pictures not a table", "pictures = 'a.png'\n" + kHead, "nep.toml:1:12: error: ",
     "\"pictures\" must be a table: write [pictures] on a line of its own"},
    {"registry not a table", "registry = 1\n" + kHead, "nep.toml:1:12: error: ",
     "\"registry\" must be a table: write [registry] on a line of its own"},
    {"remove not a table", "remove = ['a']\n" + kHead, "nep.toml:1:10: error: ",
     "\"remove\" must be a table: write [remove] on a line of its own"},
    {"texts not a table", "texts = true\n" + kHead, "nep.toml:1:9: error: ",
     "\"texts\" must be a table: write [texts] on a line of its own"},
    {"missing source", kHead + "[[files]]\nsource = 'nope.txt'\n",
     "nep.toml:4:10: error: ", "source \"nope.txt\": no such file or folder"},
    {"glob that matches nothing", kHead + "[[files]]\nsource = 'docs/*.pdf'\n",
     "nep.toml:4:10: error: ", "the pattern matches no file"},
    {"application name too long for the dialog",
     "[application]\nname = '" + std::string(68, 'n') + "'\n", "nep.toml:2:8: error: ",
     "68 characters long; the setup dialog shows at most 67"},
    {"character outside the code page", "[application]\nname = 'Snow \xE2\x98\x83'\n",
     "nep.toml:2:8: error: ", "holds \"\xE2\x98\x83\", which the installer's Western (Windows-1252) code page cannot show"},
    {"absolute destination", kHead + "[[files]]\nsource = 'a.txt'\ndestination = 'C:/apps'\n",
     "nep.toml:5:15: error: ", "is absolute"},
    {"destination climbing out", kHead + "[[files]]\nsource = 'a.txt'\ndestination = 'bin/../..'\n",
     "nep.toml:5:15: error: ", "climbs out of the install directory with \"..\""},
    {"two files at one destination",
     kHead + "[[files]]\nsource = 'a.txt'\n[[files]]\nsource = 'b.txt'\nname = 'A.TXT'\n",
     "nep.toml:6:10: error: ", "\"A.TXT\" is installed twice (also from line 4)"},
    {"file name over 255", kHead + "[[files]]\nsource = 'a.txt'\nname = '" + std::string(256, 'f') + "'\n",
     "nep.toml:4:10: error: ", "is 256 characters long; the package holds at most 255"},
    {"package name over 15", kHead + "package = 'sixteen-letters-x'\n",
     "nep.toml:3:11: error: ", "must be at most 15 plain ASCII characters"},
    {"shortcut to a file not installed",
     kHead + "[[files]]\nsource = 'a.txt'\n[[shortcuts]]\nname = 'B'\ntarget = 'b.txt'\nplace = 'menu'\n",
     "nep.toml:7:10: error: ", "shortcut \"B\" points to \"b.txt\", which no [[files]] entry installs"},
    {"program to run not installed", kHead + "run = 'tool.exe'\n",
     "nep.toml:3:7: error: ", "the program to run points to \"tool.exe\""},
    {"shortcut place unknown",
     kHead + "[[files]]\nsource = 'a.txt'\n[[shortcuts]]\nname = 'A'\ntarget = 'a.txt'\nplace = 'taskbar'\n",
     "nep.toml:8:9: error: ", "\"place\" must be \"menu\""},
    {"the same menu shortcut name twice",
     kHead + "[[files]]\nsource = 'a.txt'\n[[shortcuts]]\nname = 'A'\ntarget = 'a.txt'\nplace = 'menu'\n"
     "[[shortcuts]]\nname = 'a'\ntarget = 'a.txt'\nplace = ['menu', 'desktop']\n",
     "nep.toml:10:8: error: ", "a menu shortcut named \"a\" is made twice (also at line 6)"},
    {"a place listed twice",
     kHead + "[[files]]\nsource = 'a.txt'\n[[shortcuts]]\nname = 'A'\ntarget = 'a.txt'\n"
     "place = ['menu', 'desktop', 'desktop']\n",
     "nep.toml:8:29: error: ", "\"place\" lists \"desktop\" twice"},
    {"no place at all",
     kHead + "[[files]]\nsource = 'a.txt'\n[[shortcuts]]\nname = 'A'\ntarget = 'a.txt'\nplace = []\n",
     "nep.toml:8:9: error: ", "\"place\" is an empty list"},
    {"registry root spelled as in the registry editor",
     kHead + "[registry]\nroot = 'HKCU'\nkey = 'Software\\Demo'\n",
     "nep.toml:4:8: error: ", "registry root \"HKCU\" is unknown; use \"HLM\", \"HCR\", \"HCC\", \"HCU\" or \"HU\" (for the current user: \"HCU\")"},
    // The installer writes its log under this name: the file would be
    // written over the open log, in any of the spellings that name it.
    {"a file installed as the uninstall log",
     kHead + "[[files]]\nsource = 'a.txt'\nname = 'uninstall.LOG'\n", "nep.toml:5:8: error: ",
     "is the uninstall log's (UnInstall.log)"},
    {"a file installed as the uninstall log's short name",
     kHead + "[[files]]\nsource = 'a.txt'\nname = 'UNINST~1.LOG'\n", "nep.toml:5:8: error: ",
     "is the uninstall log's (UnInstall.log)"},
    // With a trailing dot it breaks the name rules first.
    {"a file installed as the uninstall log with a trailing dot",
     kHead + "[[files]]\nsource = 'a.txt'\nname = 'UnInstall.log.'\n", "nep.toml:5:8: error: ",
     "has a level that ends in a dot or a blank"},
    // Keys that no uninstaller removes.
    {"another product's key",
     kHead + "[registry]\nroot = 'HCU'\nkey = 'Software\\Microsoft\\Windows\\CurrentVersion\\Run'\n",
     "nep.toml:5:7: error: ", "belongs to the system or to other products"},
    {"a classes key", kHead + "[registry]\nroot = 'HLM'\nkey = 'software\\classes\\.demo'\n",
     "nep.toml:5:7: error: ", "belongs to the system or to other products"},
    {"a key of the classes root", kHead + "[registry]\nroot = 'HCR'\nkey = 'Demo\\Shell'\n",
     "nep.toml:5:7: error: ", "belongs to the system or to other products"},
    {"another product's uninstall entry",
     kHead + "[registry]\nroot = 'HLM'\nkey = 'Software\\Microsoft\\Windows\\CurrentVersion\\"
             "Uninstall\\Other'\n",
     "nep.toml:5:7: error: ", "Uninstall\\Demo\" for the product's Add/Remove Programs entry"},
    {"removal path climbing out", kHead + "[remove]\nfiles = ['../other.ini']\n",
     "nep.toml:4:10: error: ", "climbs out"},
    // Names the installer would refuse as damage: refused here, naming the rule.
    {"installed name of a device", kHead + "[[files]]\nsource = 'a.txt'\nname = 'docs/con.txt'\n",
     "nep.toml:5:8: error: ", "the installed name \"docs/con.txt\" names a device (CON, PRN, AUX, NUL"},
    {"destination level ending in a blank",
     kHead + "[[files]]\nsource = 'a.txt'\ndestination = 'notes. '\n",
     "nep.toml:5:15: error: ", "\"notes. \" has a level that ends in a dot or a blank, which Windows drops"},
    {"installed name of a superscript device",
     kHead + "[[files]]\nsource = 'a.txt'\nname = 'COM\xC2\xB9.txt'\n",
     "nep.toml:5:8: error: ", "names a device"},
    {"installed name with a question mark", kHead + "[[files]]\nsource = 'a.txt'\nname = 'what?.txt'\n",
     "nep.toml:5:8: error: ", "holds a character that Windows does not allow in names"},
    {"removal path of only dots", kHead + "[remove]\ndirectories = ['cache/...']\n",
     "nep.toml:4:16: error: ", "has a level made only of dots and blanks"},
    {"shortcut name of a device",
     kHead + "[[files]]\nsource = 'a.txt'\n[[shortcuts]]\nname = 'NUL'\ntarget = 'a.txt'\nplace = 'menu'\n",
     "nep.toml:6:8: error: ", "shortcut name \"NUL\" names a device"},
    {"value of the wrong type", "[application]\nname = 5\n", "nep.toml:2:8: error: ",
     "\"name\" in [application] must be a string, not an integer"},
    {"name on a folder", kHead + "[[files]]\nsource = 'docs'\nname = 'x'\n",
     "nep.toml:5:8: error: ", "\"name\" renames a single file"},
    {"picture that is no picture", kHead + "[pictures]\ntitle = 'a.txt'\n",
     "nep.toml:4:9: error: ", "picture \"a.txt\" is not a readable PNG, BMP or JPEG picture"},
    {"level above 12", kHead + "level = 13\n", "nep.toml:3:9: error: ",
     "\"level\" in [application] must be a whole number from 0 (no compression) to 12 (smallest), not 13"},
    {"level of the wrong type", kHead + "level = 'best'\n", "nep.toml:3:9: error: ",
     "must be a whole number from 0 (no compression) to 12 (smallest), not a string"},
    {"uninstaller switch of the wrong type", kHead + "uninstaller = 'yes'\n",
     "nep.toml:3:15: error: ", "\"uninstaller\" in [application] must be true or false, not a string"},
    {"a file under the uninstaller's name",
     kHead + "uninstaller = true\n[[files]]\nsource = 'a.txt'\nname = 'NEP-UNINSTALL.EXE'\n",
     "nep.toml:5:10: error: ", "\"NEP-UNINSTALL.EXE\" is installed twice (also from line 3)"},
    {"a menu shortcut under the uninstaller's shortcut name",
     kHead + "uninstaller = true\n[[files]]\nsource = 'a.txt'\n[[shortcuts]]\n"
     "name = 'uninstall demo'\ntarget = 'a.txt'\nplace = 'menu'\n",
     "nep.toml:7:8: error: ", "shortcut \"uninstall demo\" is the uninstaller's Start-menu shortcut"},
    {"application name that cannot name the Start-menu folder",
     "[application]\nname = 'A/B'\n[[files]]\nsource = 'a.txt'\n[[shortcuts]]\nname = 'A'\n"
     "target = 'a.txt'\nplace = 'menu'\n",
     "nep.toml:2:8: error: ", "names the Start-menu folder of its shortcuts, so it must be a plain folder name"},
    {"no application", "[[files]]\nsource = 'a.txt'\n", "nep.toml:1:1: error: ",
     "the manifest has no [application] table"},
    {"not TOML at all", kHead + "files = [\n", "nep.toml:3:11: error: ", "(the manifest is not valid TOML)"},
    {"exclude that is not a list", kHead + "[[files]]\nsource = 'docs'\nexclude = '*.bin'\n",
     "nep.toml:5:11: error: ", "\"exclude\" in [[files]] must be a list of patterns"},
    {"exclude holding a number", kHead + "[[files]]\nsource = 'docs'\nexclude = ['*.bin', 3]\n",
     "nep.toml:5:21: error: ", "\"exclude\" in [[files]] must hold strings, not an integer"},
    {"empty exclude pattern", kHead + "[[files]]\nsource = 'docs'\nexclude = ['']\n",
     "nep.toml:5:12: error: ", "an exclude pattern is empty"},
    {"title larger than its place", kHead + "[pictures]\ntitle = 'big.png'\n",
     "nep.toml:4:9: error: ", "picture \"big.png\" is 300 x 50 pixels, more than the 260 x 39 "
     "its place in the dialog holds; make it smaller, or add fit = true to [pictures]"},
    {"side picture larger than its place", kHead + "[pictures]\nside = 'big.png'\n",
     "nep.toml:4:8: error: ", "more than the 228 x 86 its place in the dialog holds"},
    {"logo larger than its place", kHead + "[pictures]\nlogo = 'big.png'\n",
     "nep.toml:4:8: error: ", "more than the 204 x 31 its place in the dialog holds"},
    {"fit of the wrong type", kHead + "[pictures]\nfit = 'yes'\n",
     "nep.toml:4:7: error: ", "\"fit\" in [pictures] must be true or false, not a string"},
    {"codepage that Windows has not as ANSI code page", kHead + "codepage = 1200\n",
     "nep.toml:3:12: error: ", "or a Windows ANSI code page: 874 (Thai)"},
    {"codepage as a string", kHead + "codepage = '1251'\n",
     "nep.toml:3:12: error: ", "codepage must be \"utf-8\" (any character, on Windows 10 version "
     "1903 and later) or a Windows ANSI code page"},
    {"character outside the chosen code page",
     "[application]\ncodepage = 1251\nname = 'Caf\xC3\xA9'\n", "nep.toml:3:8: error: ",
     "the application name holds \"\xC3\xA9\", which the installer's code page, Windows-1251 "
     "(Cyrillic), cannot show; codepage = \"utf-8\" (Windows 10 version 1903 and later) has it, "
     "or use another character"},
    {"double-byte name with a backslash as second byte",
     "[application]\nname = 'Demo'\ncodepage = 932\n[[files]]\nsource = 'a.txt'\n"
     "name = 'x\xE8\xA1\xA8.txt'\n", "nep.toml:6:8: error: ",
     "the installed name holds \"\xE8\xA1\xA8\", whose second byte in Windows-932 (Japanese, "
     "Shift JIS) is a backslash, where a program that reads the name byte by byte would cut it "
     "in two"},
    // What the installer takes literally, and a vendor would not mean.
    {"destination without a drive", kHead + "destination = 'Tools'\n", "nep.toml:3:15: error: ",
     "the destination \"Tools\" is not a full path (a drive, a colon and a backslash): the "
     "installer would take it as a folder beside setup.exe"},
    {"destination from the drive's current folder", kHead + "destination = 'C:Tools'\n",
     "nep.toml:3:15: error: ", "is not a full path"},
    {"destination of a share", kHead + "destination = '\\\\server\\share'\n",
     "nep.toml:3:15: error: ", "is not a full path"},
    {"destination with a variable", kHead + "destination = '%ProgramFiles%\\Mines'\n",
     "nep.toml:3:15: error: ", "the destination \"%ProgramFiles%\\Mines\" holds %ProgramFiles%, "
     "which the installer takes literally (it expands no variable)"},
    {"shortcut name with its extension",
     kHead + "[[files]]\nsource = 'a.txt'\n[[shortcuts]]\nname = 'Clock.LNK'\ntarget = 'a.txt'\n"
     "place = 'menu'\n",
     "nep.toml:6:8: error: ", "shortcut name \"Clock.LNK\" ends in \".lnk\", which the installer "
     "adds itself: it would become \"Clock.LNK.lnk\""},
    {"a second registry key",
     kHead + "[registry]\nroot = 'HCU'\nkey = 'Software\\A'\n[registry]\nroot = 'HCU'\n",
     "nep.toml:6:1: error: ", "a second [registry]: a package holds one registry key"},
    {"a text without its closing quote", "[application]\nname = \"Demo\n",
     "nep.toml:2:8: error: ", "this text has no closing quote on its line"},
    {"a literal text without its closing quote", kHead + "[[files]]\nsource = 'a.txt\n",
     "nep.toml:4:10: error: ", "this text has no closing quote on its line"},
    {"a character that another code page has", "[application]\nname = '\xD0\x9F\xD0\xBE'\n",
     "nep.toml:2:8: error: ", "which the installer's Western (Windows-1252) code page cannot "
     "show; codepage = 1251 in [application] (Windows-1251 (Cyrillic)) has it, as has codepage = "
     "\"utf-8\" (Windows 10 version 1903 and later), or use another character"},
    // The product's language and texts.
    {"a language nep-pack has no table of", kHead + "language = 'sv'\n", "nep.toml:3:12: error: ",
     "language \"sv\" is not one nep-pack knows: use \"en\", \"de\" (German)"},
    {"a language whose letters the code page lacks", kHead + "language = 'ru'\n",
     "nep.toml:3:12: error: ", "the Russian texts hold \"\xD0\x94\", which Windows-1252 (Western) "
     "cannot show; write codepage = 1251 (Windows-1251 (Cyrillic)) or codepage = \"utf-8\""},
    {"a text nep-pack does not know", kHead + "[texts]\nnex = 'Go'\n", "nep.toml:4:1: error: ",
     "unknown key \"nex\" in [texts]; did you mean \"next\"?"},
    {"a text that must take the name but does not", kHead + "[texts]\ncaption = 'Setup'\n",
     "nep.toml:4:11: error: ", "the text \"caption\" must hold \"%s\" once, where the "
     "application's name goes, e.g. \"Install %s\""},
    {"a text that takes the name twice", kHead + "[texts]\nremoved = '%s, %s'\n",
     "nep.toml:4:11: error: ", "the text \"removed\" must hold \"%s\" once"},
    {"a text of a character the code page lacks", kHead + "[texts]\nnext = '\xE6\xAC\xA1'\n",
     "nep.toml:4:8: error: ", "the text \"next\" holds \"\xE6\xAC\xA1\", which the installer's "
     "Western (Windows-1252) code page cannot show"},
    {"a text longer than the programs hold", kHead + "[texts]\ncorrupted = '" +
     std::string(256, 'x') + "'\n", "nep.toml:4:13: error: ",
     "the text \"corrupted\" is 256 bytes long; the programs hold at most 255"},
    {"a name too long for the language's caption", "[application]\nname = '" +
     std::string(60, 'n') + "'\n[texts]\nbrowse_title = 'Choose the folder of %s now'\n",
     "nep.toml:2:8: error: ", "the application name makes the text \"browse_title\" 85 bytes "
     "long; the installer holds 79"},
    {"codepage by another name", kHead + "codepage = 'utf-16'\n", "nep.toml:3:12: error: ",
     "codepage must be \"utf-8\""},
    {"a control character in a UTF-8 name", "[application]\nname = \"a\\u0007\"\ncodepage = 'utf-8'\n",
     "nep.toml:2:8: error: ", "the application name holds a control character"},
    // A slip in a section's name is one error, not one for each thing the
    // missing section would have held.
    {"a misspelt application table", "[aplication]\nname = 'Demo'\n[[files]]\nsource = 'a.txt'\n",
     "nep.toml:1:2: error: ", "unknown key \"aplication\" in the manifest; did you mean "
     "\"application\"?"},
    {"elevation that is neither user nor admin", kHead + "elevation = 'administrator'\n",
     "nep.toml:3:13: error: ", "elevation must be \"user\" (the installer runs with the user's rights) "
     "or \"admin\" (Windows asks for an administrator first), not \"administrator\""},
    {"elevation of the wrong type", kHead + "elevation = true\n",
     "nep.toml:3:13: error: ", "\"elevation\" in [application] must be a string, not a boolean"},
};

// The function at the end turns a description into a test name, as GoogleTest takes only letters,
// digits and underscores there, and no name twice: "level above 12" becomes "level_above_12".
INSTANTIATE_TEST_SUITE_P(Cases, ManifestErrorTest, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                           std::string name = info.param.what;
                           // The cast matters: isalnum is undefined for negative values, which a
                           // plain char can have for bytes from 80 up.
                           for (char& ch : name) ch = isalnum(uint8_t(ch)) ? ch : '_';
                           return name;
                         });

// A wrong place is reported beside the shortcut's other errors, each at
// its line, instead of hiding them.
TEST(ManifestTest, AWrongPlaceHidesNoOtherErrorOfItsShortcut) {
  Loaded l = Load(kHead + "[[files]]\nsource = 'a.txt'\n[[shortcuts]]\nname = 'B'\n"
                  "target = 'b.txt'\nplace = 'taskbar'\n");
  EXPECT_FALSE(l.ok);
  std::vector<std::string> lines = l.lines();
  // Two lines in all, so neither fault may bring a follow-up message or a warning with it. The
  // target's message is expected first, as it stands first in the manifest.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].find("nep.toml:7:10: error: shortcut \"B\" points to \"b.txt\""), 0u) << lines[0];
  EXPECT_EQ(lines[1].find("nep.toml:8:9: error: \"place\" must be"), 0u) << lines[1];
}

// A manifest that installs nothing still loads: the message is a warning and `ok` stays true. It
// has no line of its own to point at, so it is given at 1:1.
TEST(ManifestTest, AManifestWithoutFilesIsWarnedAbout) {
  Loaded l = Load(kHead);
  EXPECT_TRUE(l.ok);
  std::vector<std::string> lines = l.lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].find("nep.toml:1:1: warning: the manifest installs no file"), 0u) << lines[0];
}

// Links in a source folder are followed while they stay inside it; a
// link that leads out, nowhere or into a loop is an error, and a FIFO is
// skipped with a warning: each at the source's line, nothing dropped
// silently.
TEST(ManifestTest, LinksInASourceFolderAreFollowedInsideItOnly) {
  std::string dir = TempDir("pack-manifest-links");
  // Clears what an earlier run may have left. create_symlink throws and mkfifo fails when the name
  // is already there, so a second run in the same folder would not get past the setup.
  fs::remove_all(dir);
  fs::create_directories(dir + "/prod/real");
  fs::create_directories(dir + "/outside");
  ASSERT_TRUE(WriteFileBytes(dir + "/prod/real/file.txt", Bytes("real")));
  ASSERT_TRUE(WriteFileBytes(dir + "/outside/secret.txt", Bytes("secret")));
  // A relative link is resolved from the folder the link lies in, so "real/file.txt" means
  // prod/real/file.txt. This link and the next stay inside the source and are followed; the three
  // after them are the errors.
  fs::create_symlink("real/file.txt", dir + "/prod/linked.txt");
  fs::create_directory_symlink("real", dir + "/prod/alias");
  fs::create_directory_symlink(dir + "/outside", dir + "/prod/out");
  // Leads from prod/real back to prod, the folder that holds it. Followed blindly, it would give
  // real/up/real/up without end.
  fs::create_directory_symlink("..", dir + "/prod/real/up");
  fs::create_symlink("missing", dir + "/prod/dangling");
  // Opening a FIFO to read waits until something writes to it, so the walk has to tell it by its
  // type and pass it by.
  ASSERT_EQ(mkfifo((dir + "/prod/pipe").c_str(), 0600), 0);
  Loaded l;
  // `dir` takes the place of the fixture folder: "prod" is resolved against it. The header is
  // again two lines long, so the source's value stands at 4:10, the place that the messages below
  // share.
  l.ok = LoadManifestText("[application]\nname = 'L'\n[[files]]\nsource = 'prod'\n", "nep.toml", dir,
                          &l.plan, &l.diagnostics);
  EXPECT_FALSE(l.ok);
  std::vector<std::string> installed;
  for (const PlannedRecord& r : l.plan.records) {
    if (r.tag == kTagCopy) installed.push_back(r.text);
  }
  // The plan is looked at although the load failed: errors at some links do not keep the other
  // files out of it. The same file appears three times, as itself, through the file link and
  // through the folder link, since each path gives a name of its own.
  EXPECT_EQ(installed, (std::vector<std::string>{"alias\\file.txt", "linked.txt", "real\\file.txt"}));
  std::vector<std::string> lines = l.lines();
  // Looks for the text anywhere in a message and in any of the lines, so the order of the messages
  // is left open here.
  auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(has("nep.toml:4:10: error: source \"prod\": the link " + dir + "/prod/out leads out of the source folder"))
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(has("nep.toml:4:10: error: source \"prod\": the link " + dir + "/prod/real/up makes a loop"));
  EXPECT_TRUE(has("nep.toml:4:10: error: source \"prod\": the link " + dir + "/prod/dangling leads nowhere"));
  EXPECT_TRUE(has("nep.toml:4:10: warning: source \"prod\": " + dir + "/prod/pipe is a FIFO; skipped"));
  // The folder behind the link that leads out must not even be looked into: its file's name may
  // appear in no message.
  EXPECT_FALSE(has("secret"));
}

// The chain of folders "d" below `top`, and the file "end.txt" at its end,
// removed from the bottom up, one level at a time (no path is that long).
struct Chain {
  std::string top;
  // Clears a tree left by an earlier run before the test builds its own. The destructor does the
  // same at the end, also when an ASSERT leaves the test early.
  explicit Chain(std::string folder) : top(std::move(folder)) { remove(); }
  ~Chain() { remove(); }
  // Works with open folders in place of paths, since a path to the bottom would be longer than the
  // system accepts. It goes down to the last "d", deletes the file there, then climbs and removes
  // one empty folder at each step. With three levels, `depth` reaches 3 and the second loop runs
  // three times, ending at `top`, which stays. A missing `top` makes the first open fail, and
  // nothing is done.
  void remove() {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    int depth = 0;
    // The child is opened before its parent is closed, so at most two descriptors are in use at
    // any depth. The loop ends when there is no further "d", with `fd` still open on the deepest
    // folder. O_NOFOLLOW keeps the walk, and so the deletion, from passing through a link.
    for (int next; fd >= 0 && (next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW)) >= 0; ++depth) {
      close(fd);
      fd = next;
    }
    if (fd < 0) return;
    // The result is not looked at: after an unfinished run the file may not exist.
    unlinkat(fd, "end.txt", 0);
    for (; depth > 0 && fd >= 0; --depth) {
      // The parent must be opened through the child before the child goes. The folder is then
      // removed from its parent by name, which works only when it is empty: hence from the bottom
      // up. If the parent cannot be opened, `fd` turns negative and the loop stops.
      int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = parent;
      if (fd >= 0) unlinkat(fd, "d", AT_REMOVEDIR);
    }
    if (fd >= 0) close(fd);
  }
};

// A tree deeper than any path the system takes in one piece (30,000
// folders, 60,000 characters) is walked to its end: no false "makes a
// loop", no stack spent per level.
TEST(ManifestTest, DeepFoldersAreWalkedToTheirEnd) {
  const int kDepth = 30000;
  std::string dir = TempDir("pack-manifest-deep");
  // Made before the tree, so that its constructor clears an old one, and as a local object, so
  // that its destructor runs however the test ends.
  Chain chain(dir + "/tree");
  fs::create_directories(chain.top);
  int fd = open(chain.top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each folder is made and opened relative to the one above, for the same reason as in Chain. If
  // a step fails, `next` is -1, the old descriptor is still closed, and the loop ends for the
  // assertion below to report it.
  for (int i = 0; i < kDepth && fd >= 0; ++i) {
    int next = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY) : -1;
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  int file = openat(fd, "end.txt", O_WRONLY | O_CREAT, 0644);
  // Closed before the result of creating the file is checked, so a failure there leaves no folder
  // open.
  close(fd);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "end", 3), 3);
  close(file);
  std::vector<FoundFile> found;
  std::vector<SourceNote> notes;
  std::string error;
  // Calls the folder walk directly. Through a manifest the one file would be refused for its name,
  // as a package holds at most 255 characters and this one has more than 60,000.
  SourceKind kind = FindSourceFiles(dir, "tree", &found, &error, &notes);
  // Messages are cut to 200 characters, as one that names a path of this tree could be 60,000
  // long.
  EXPECT_EQ(kind, SourceKind::kFolder) << error.substr(0, 200);
  EXPECT_TRUE(notes.empty()) << (notes.empty() ? "" : notes[0].text.substr(0, 200));
  std::string expected;
  for (int i = 0; i < kDepth; ++i) expected += "d/";
  ASSERT_EQ(found.size(), 1u);
  // A plain comparison inside EXPECT_TRUE, not EXPECT_EQ: a failure then prints no two strings of
  // 60,000 characters.
  EXPECT_TRUE(found[0].relativePath == expected + "end.txt");
  EXPECT_EQ(found[0].size, 3u);
}

// A loop is a folder that is one of those it lies in, whatever the path to
// it: two links that lead to each other's folders, a link to the top.
// Links that only lead sideways, however often, are followed.
TEST(ManifestTest, LoopsAreToldByIdentity) {
  std::string dir = TempDir("pack-manifest-loops");
  fs::remove_all(dir);
  fs::create_directories(dir + "/prod/x");
  fs::create_directories(dir + "/prod/y");
  ASSERT_TRUE(WriteFileBytes(dir + "/prod/x/a.txt", Bytes("a")));
  ASSERT_TRUE(WriteFileBytes(dir + "/prod/y/b.txt", Bytes("b")));
  // x leads to y and y to x, so neither link is a loop where it is first met: x/to-y is y, which
  // does not hold x. The loop closes one step further, at x/to-y/to-x, which is x again. The third
  // link leads to the source folder itself, which holds whatever is found below it.
  fs::create_directory_symlink("../y", dir + "/prod/x/to-y");
  fs::create_directory_symlink("../x", dir + "/prod/y/to-x");
  fs::create_directory_symlink(dir + "/prod", dir + "/prod/y/top");
  std::vector<FoundFile> found;
  std::vector<SourceNote> notes;
  std::string error;
  ASSERT_EQ(FindSourceFiles(dir, "prod", &found, &error, &notes), SourceKind::kFolder) << error;
  std::vector<std::string> files, texts;
  // Kept in the order the walk gives them, so that order is tested too. The texts of the notes are
  // sorted below, which leaves their order open.
  for (const FoundFile& f : found) files.push_back(f.relativePath);
  for (const SourceNote& n : notes) {
    // A loop is an error, not a warning: a manifest with such a folder does not load.
    EXPECT_TRUE(n.isError);
    texts.push_back(n.text);
  }
  std::sort(texts.begin(), texts.end());
  // Each file is found twice, directly and through the other folder's link. A walk that remembered
  // all folders it had ever visited would lose the second pair; only the folders above the current
  // one may count.
  EXPECT_EQ(files, (std::vector<std::string>{"x/a.txt", "x/to-y/b.txt", "y/b.txt", "y/to-x/a.txt"}));
  const std::string p = dir + "/prod";
  // Four loops from three links, as y's links are met both in y and through x/to-y. A message
  // names the link by the path it was reached on and, in brackets, the folder above that it leads
  // back to.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "the link " + p + "/x/to-y/to-x makes a loop (to " + p + "/x, which holds it)",
                       "the link " + p + "/x/to-y/top makes a loop (to " + p + ", which holds it)",
                       "the link " + p + "/y/to-x/to-y makes a loop (to " + p + "/y, which holds it)",
                       "the link " + p + "/y/top makes a loop (to " + p + ", which holds it)",
                   }));
}

// A link that leads into what an exclude leaves out brings it in under the
// link's name: that is warned about at the source's line, once a link.
TEST(ManifestTest, LinksIntoExcludedPathsAreWarnedAbout) {
  std::string dir = TempDir("pack-manifest-excluded-links");
  fs::remove_all(dir);
  fs::create_directories(dir + "/prod/secret/deep");
  fs::create_directories(dir + "/prod/open");
  ASSERT_TRUE(WriteFileBytes(dir + "/prod/secret/key.txt", Bytes("key")));
  ASSERT_TRUE(WriteFileBytes(dir + "/prod/secret/deep/more.txt", Bytes("more")));
  ASSERT_TRUE(WriteFileBytes(dir + "/prod/open/readme.txt", Bytes("readme")));
  // Two links into "secret", one to the folder and one to a single file. The third link leads to a
  // folder that no case excludes, so it must never be warned about.
  fs::create_directory_symlink("secret", dir + "/prod/public");
  fs::create_symlink("secret/key.txt", dir + "/prod/key-copy.txt");
  fs::create_directory_symlink("open", dir + "/prod/also-open");
  struct Case {
    std::string excludes;
    std::vector<std::string> installed, warnings;
  };
  const std::string p = dir + "/prod";
  // In the first case "secret" removes the folder's own two files, yet both return below public:
  // one warning, which names the first and counts "1 more". In the second only deep is excluded,
  // so public brings back one file and key-copy.txt, whose target is still installed, is not
  // warned about. The third excludes the links as well, and nothing is left to say. The last has a
  // pattern that matches nothing: no link is at fault, and the warning is the pattern's own.
  const Case cases[] = {
      {"'secret'",
       {"also-open\\readme.txt", "key-copy.txt", "open\\readme.txt", "public\\deep\\more.txt",
        "public\\key.txt"},
       {"nep.toml:4:10: warning: source \"prod\": the link " + p + "/key-copy.txt leads to "
        "\"secret/key.txt\", which exclude \"secret\" leaves out, and installs it as "
        "\"key-copy.txt\"; exclude the link too if they should stay out",
        "nep.toml:4:10: warning: source \"prod\": the link " + p + "/public leads to "
        "\"secret/deep/more.txt\", which exclude \"secret\" leaves out, and installs it as "
        "\"public/deep/more.txt\" (and 1 more such file); exclude the link too if they should "
        "stay out"}},
      {"'secret/deep/**'",
       {"also-open\\readme.txt", "key-copy.txt", "open\\readme.txt", "public\\deep\\more.txt",
        "public\\key.txt", "secret\\key.txt"},
       {"nep.toml:4:10: warning: source \"prod\": the link " + p + "/public leads to "
        "\"secret/deep/more.txt\", which exclude \"secret/deep/**\" leaves out, and installs it "
        "as \"public/deep/more.txt\"; exclude the link too if they should stay out"}},
      {"'secret', 'public', 'key-copy.txt'", {"also-open\\readme.txt", "open\\readme.txt"}, {}},
      {"'*.md'",
       {"also-open\\readme.txt", "key-copy.txt", "open\\readme.txt", "public\\deep\\more.txt",
        "public\\key.txt", "secret\\deep\\more.txt", "secret\\key.txt"},
       {"nep.toml:5:12: warning: exclude \"*.md\" matches no file of source \"prod\"; patterns are "
        "matched against paths relative to the source, e.g. \"*.pdb\" or \"tests/**\""}},
  };
  for (const Case& c : cases) {
    Loaded l;
    l.ok = LoadManifestText(kHead + "[[files]]\nsource = 'prod'\nexclude = [" + c.excludes + "]\n",
                            "nep.toml", dir, &l.plan, &l.diagnostics);
    // Links into excluded paths are warnings: the manifest must still load, with the files in its
    // plan.
    ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
    std::vector<std::string> installed;
    for (const PlannedRecord& r : l.plan.records) {
      if (r.tag == kTagCopy) installed.push_back(r.text);
    }
    EXPECT_EQ(installed, c.installed) << c.excludes;
    // Compares all the messages in full, so an extra warning fails the case as surely as a missing
    // one.
    EXPECT_EQ(l.lines(), c.warnings) << c.excludes;
  }
}

TEST(ManifestTest, ReportsEveryErrorInOneRun) {
  Loaded l = Load(
      "[application]\nname = 'Demo'\nrn = 'x'\n"
      "[[files]]\nsource = 'missing.txt'\n"
      "[[shortcuts]]\nname = 'S'\ntarget = 'nowhere.exe'\nplace = 'menu'\n");
  EXPECT_FALSE(l.ok);
  ASSERT_EQ(l.diagnostics.errorCount(), 3) << ::testing::PrintToString(l.lines());
  std::vector<int> lines;
  // Takes every diagnostic, not just the errors. With three lines expected, a warning beside the
  // three errors would fail the comparison as well. The lines are sorted because this test leaves
  // the order of the messages open.
  for (const Diagnostic& d : l.diagnostics.items()) lines.push_back(d.pos.line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<int>{3, 5, 8}));
}

TEST(ManifestTest, TotalsBeyond32BitsAreRefused) {
  // Lies inside the shared fixture folder, since Load looks for its sources there.
  std::string dir = Fixture() + "/huge";
  fs::create_directories(dir);
  // Sparse files: their sizes are all the check looks at.
  std::ofstream(dir + "/whole.bin").close();
  std::ofstream(dir + "/half1.bin").close();
  std::ofstream(dir + "/half2.bin").close();
  // 0x100000000 is 4294967296, one byte more than 32 bits can count, so this file is refused by
  // itself. Each half is 2415919104 bytes and fits, but together they are 4831838208. Added up in
  // 32 bits that would wrap round to 536870912 and seem small enough.
  fs::resize_file(dir + "/whole.bin", 0x100000000ull);
  fs::resize_file(dir + "/half1.bin", 0x90000000ull);
  fs::resize_file(dir + "/half2.bin", 0x90000000ull);
  Loaded whole = Load(kHead + "[[files]]\nsource = 'huge/whole.bin'\n");
  Loaded halves = Load(kHead + "[[files]]\nsource = 'huge/half*.bin'\n");
  // Removed before the assertions, which could end the test and leave the big files in the folder
  // that other tests use. The results are already held in `whole` and `halves`.
  fs::remove_all(dir);
  ASSERT_EQ(whole.diagnostics.errorCount(), 1);
  EXPECT_NE(whole.lines()[0].find("is 4 GiB or larger"), std::string::npos) << whole.lines()[0];
  ASSERT_EQ(halves.diagnostics.errorCount(), 1);
  // The place has no line: the sum belongs to all the files, not to one entry.
  EXPECT_EQ(halves.lines()[0],
            "nep.toml: error: the files add up to 4831838208 bytes; a package counts at most "
            "4294967295: split the product");
}

// Two warnings in a manifest that is otherwise good. The root in small letters, 'hcu', is taken
// too and must bring no message.
TEST(ManifestTest, WarnsAboutPathsNearTheLimitAndMisplacedKeywords) {
  // 134 characters with the extension. The destination has 103, "C:\" and 100 letters; the
  // installer adds the application's name to it. So 103 + 1 + 4 + 1 + 134 gives the 243 that the
  // warning speaks of, the ones being separators.
  std::string longName = std::string(130, 'x') + ".txt";
  Loaded l = Load("[application]\nname = 'Demo'\ndestination = 'C:\\" + std::string(100, 'd') +
                  "'\n[[files]]\nsource = 'a.txt'\nname = '" + longName +
                  "'\n[registry]\nroot = 'hcu'\nkey = 'Software\\Demo'\n"
                  "[[registry.values]]\nname = 'p'\ndata = 'at DESTDIR'\n");
  EXPECT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  std::vector<std::string> lines = l.lines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("nep.toml:5:10: warning: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("about 243 characters, near the 259"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("nep.toml:12:8: warning: \"DESTDIR\" is replaced only at the very start"),
            std::string::npos) << lines[1];
}

// A destination that already names the application gets its name twice;
// another installer's tokens in value data are stored as written.
TEST(ManifestTest, WarnsAboutWhatTheInstallerTakesLiterally) {
  Loaded l = Load("[application]\nname = 'Mines'\ndestination = 'C:\\Games\\mines\\'\n"
                  "[[files]]\nsource = 'a.txt'\n[registry]\nroot = 'HCU'\nkey = 'Software\\Mines'\n"
                  "[[registry.values]]\nname = 'Path'\ndata = '$INSTDIR\\a.txt'\n"
                  "[[registry.values]]\nname = 'Other'\ndata = 'at ${APPDIR}'\n"
                  "[[registry.values]]\nname = 'Plain'\ndata = 'costs $5 or $_'\n");
  EXPECT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  std::vector<std::string> lines = l.lines();
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  // rfind with position 0 can match only at the start of the line, so a result of 0 means that the
  // line begins with this text.
  EXPECT_EQ(lines[0].rfind("nep.toml:3:15: warning: the destination \"C:\\Games\\mines\\\" already "
                           "ends with the application's name, which the installer adds to it: it "
                           "would install into \"C:\\Games\\mines\\Mines\"", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("nep.toml:11:8: warning: \"$INSTDIR\" is stored as written: the "
                           "installer replaces only \"DESTDIR\"", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("nep.toml:14:8: warning: \"${APPDIR}\" is stored as written", 0), 0u)
      << lines[2];
}

// The application's name may end in a dot: the Start-menu folder is made
// without it, and logged with it.
TEST(ManifestTest, AnApplicationNameEndingInADotNamesTheMenuFolder) {
  // An installed name with a level that ends in a dot is an error, as kBadCases shows. The
  // application's name is treated otherwise: it may end so even where a menu shortcut makes a
  // folder of it, and no message of any kind is expected.
  Loaded l = Load("[application]\nname = 'Acme Inc.'\n[[files]]\nsource = 'a.txt'\n"
                  "[[shortcuts]]\nname = 'A'\ntarget = 'a.txt'\nplace = 'menu'\n");
  EXPECT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  EXPECT_EQ(l.lines(), std::vector<std::string>{});
}

// A name of 200 characters is accepted as it is: what is warned about is the length of the whole
// path in the Start menu, at the line of the shortcut's name.
TEST(ManifestTest, WarnsAboutLongShortcutPaths) {
  Loaded l = Load(kHead + "[[files]]\nsource = 'a.txt'\n[[shortcuts]]\nname = '" +
                  std::string(200, 's') + "'\ntarget = 'a.txt'\nplace = 'menu'\n");
  EXPECT_TRUE(l.ok);
  ASSERT_EQ(l.lines().size(), 1u);
  EXPECT_EQ(l.lines()[0].rfind("nep.toml:6:8: warning: shortcut \"sss", 0), 0u) << l.lines()[0];
  EXPECT_NE(l.lines()[0].find("about 247 characters in the Start menu"), std::string::npos);
}

// Without elevation = "admin", a system folder as destination and a key
// below HLM are warned about at their lines; with it, or elsewhere, not.
TEST(ManifestTest, WarnsAboutWhatOnlyAnAdministratorMayWrite) {
  struct Case {
    // `elevation` holds its value with the quotes, ready to paste into the manifest; empty leaves
    // the key out.
    std::string elevation, destination, root;
    std::vector<std::string> warnings;  // "line:column"
  };
  // The system folder is recognized in any letter case, with either slash, on any drive, and with
  // a blank after its name. It has to be the whole first level of the path: "Program Files Extra"
  // is another folder, and one below C:\Tools is no system folder. The third case breaks both
  // rules at once and gets both warnings; the last is the same kind of target with an
  // administrator's installer, and gets none.
  const Case cases[] = {
      {"", "C:\\Program Files", "HCU", {"3:15"}},
      {"", "d:/program files (x86)/Vendor", "HCU", {"3:15"}},
      {"'user'", "C:\\Windows \\Apps", "hlm", {"3:15", "8:8"}},
      {"", "C:\\Program Files Extra", "HLM", {"8:8"}},
      {"", "C:\\Tools\\Program Files", "HCU", {}},
      {"", "D:\\Tools", "HCU", {}},
      {"'admin'", "C:\\Program Files", "HLM", {}},
  };
  for (const Case& c : cases) {
    std::string text = "[application]\nname = 'Demo'\ndestination = '" + c.destination + "'\n" +
                       (c.elevation.empty() ? "\n" : "elevation = " + c.elevation + "\n") +
                       "[[files]]\nsource = 'a.txt'\n[registry]\nroot = '" + c.root +
                       "'\nkey = 'Software\\Demo'\n";
    Loaded l = Load(text);
    ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
    std::vector<std::string> places;
    for (const std::string& line : l.lines()) {
      ASSERT_NE(line.find(": warning: "), std::string::npos) << line;
      // Cuts the place out of the message: "nep.toml:" is 9 characters long, so "nep.toml:3:15:
      // warning" leaves "3:15".
      places.push_back(line.substr(9, line.find(": warning") - 9));
      // Each warning must name the setting that would settle it, whether it is about the folder or
      // the key.
      EXPECT_NE(line.find("elevation = \"admin\""), std::string::npos) << line;
    }
    EXPECT_EQ(places, c.warnings) << c.destination << " " << c.root;
    EXPECT_EQ(l.plan.product.admin, c.elevation == "'admin'");
  }
}

// exclude patterns against the fixture's docs/guide.txt, docs/deep/more.txt
// and docs/deep/image.bin: what is left, what is listed as excluded, and
// the warnings at their lines.
TEST(ManifestTest, ExcludeLeavesOutWhatItsPatternsMatch) {
  struct Case {
    // `source` is pasted between quotes by the loop, `excludes` brings its own quotes, since it
    // may hold several patterns.
    std::string source, excludes;
    std::vector<std::string> installed, excluded, warnings;
  };
  // A pattern without a slash is tried at every level, so "*.bin" finds deep/image.bin, and one
  // that names a folder takes all below it. In the fifth case guide.txt is counted for the first
  // pattern, so "guide.*" at column 25 and "*.pdb" at 36 have matched nothing and are both warned
  // about. Where the patterns leave nothing of a source, the warning stands at the source, 4:10,
  // instead; for the manifest that is not an error.
  const Case cases[] = {
      {"docs", "'*.bin'", {"deep\\more.txt", "guide.txt"}, {"docs/deep/image.bin"}, {}},
      {"docs", "'deep'", {"guide.txt"}, {"docs/deep/image.bin", "docs/deep/more.txt"}, {}},
      {"docs", "'deep/*.txt', 'deep\\\\image.bin'", {"guide.txt"},
       {"docs/deep/image.bin", "docs/deep/more.txt"}, {}},
      {"docs", "'deep/**'", {"guide.txt"}, {"docs/deep/image.bin", "docs/deep/more.txt"}, {}},
      {"docs", "'guide.txt', 'guide.*', '*.pdb'", {"deep\\image.bin", "deep\\more.txt"},
       {"docs/guide.txt"}, {"5:25", "5:36"}},  // a file counts for its first pattern only
      {"docs/**/*.txt", "'more*'", {"guide.txt"}, {"docs/deep/more.txt"}, {}},
      {"docs", "'*'", {}, {"docs/deep/image.bin", "docs/deep/more.txt", "docs/guide.txt"},
       {"4:10"}},
      {"a.txt", "'*.txt'", {}, {"a.txt"}, {"4:10"}},
  };
  for (const Case& c : cases) {
    Loaded l = Load(kHead + "[[files]]\nsource = '" + c.source + "'\nexclude = [" + c.excludes + "]\n");
    ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
    std::vector<std::string> installed, excluded, warnings;
    for (const PlannedRecord& r : l.plan.records) {
      if (r.tag == kTagCopy) installed.push_back(r.text);
    }
    for (const ExcludedFile& e : l.plan.excluded) {
      // The plan gives the full path on the packing machine. It is made relative to the fixture
      // folder, with forward slashes, so that the expected names do not depend on where the
      // temporary folder lies.
      excluded.push_back(fs::relative(e.hostPath, Fixture()).generic_string());
      // An excluded file points to the line of the patterns, not to that of the source.
      EXPECT_EQ(e.pos.line, 5);
    }
    std::sort(excluded.begin(), excluded.end());
    for (const std::string& line : l.lines()) {
      warnings.push_back(line.substr(9, line.find(": warning") - 9));
    }
    EXPECT_EQ(installed, c.installed) << c.source << " " << c.excludes;
    EXPECT_EQ(excluded, c.excluded) << c.source << " " << c.excludes;
    EXPECT_EQ(warnings, c.warnings) << c.source << " " << c.excludes;
  }
}

// fit = true (anywhere in [pictures]) scales what does not fit its place,
// with a warning at the picture's line, and leaves the rest as it is.
TEST(ManifestTest, FitScalesPicturesDownToTheirPlaces) {
  // `fit` stands after the picture it applies to, so the pictures cannot be judged until the whole
  // table is read.
  Loaded l = Load(kHead + "[pictures]\nprogress = 'big.png'\nfit = true\n[[files]]\nsource = 'a.txt'\n");
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  ASSERT_EQ(l.lines().size(), 1u);
  // The smaller of the two factors decides, so that both sides fit and the shape is kept: 260 /
  // 300 is 0.867, 39 / 50 is 0.78, and 300 x 0.78 gives a width of 234 at the full height of 39.
  EXPECT_EQ(l.lines()[0], "nep.toml:4:12: warning: picture \"big.png\" is 300 x 50 pixels, more "
                          "than the 260 x 39 its place in the dialog holds: scaled down to 234 x 39");
  // The last record is the Copy of a.txt, whose table follows [pictures]; the picture is the one
  // before it.
  ASSERT_EQ(l.plan.records[l.plan.records.size() - 2].tag, kTagPicture);
  const std::vector<uint8_t>& dib = l.plan.records[l.plan.records.size() - 2].dib;
  // 40 bytes is the size of a BITMAPINFOHEADER, with which a DIB begins: the width is at byte 4
  // and the height at byte 8, lowest byte first.
  ASSERT_GE(dib.size(), 40u);
  EXPECT_EQ(dib[4] | dib[5] << 8, 234);
  // A negative height in a DIB means that its rows run from the top down. The highest byte is made
  // unsigned before it is shifted, as FF moved up by 24 bits does not fit an int.
  EXPECT_EQ(int32_t(dib[8] | dib[9] << 8 | dib[10] << 16 | uint32_t(dib[11]) << 24), -39);
}

// The switch gives the package a file and a menu shortcut that the manifest does not list. The
// manifest's own desktop shortcut may point to that file although no [[files]] entry installs it.
TEST(ManifestTest, UninstallerSwitchAddsItsFileAndShortcut) {
  // The switch stands before the name on purpose: the shortcut's "Uninstall Demo" needs a name
  // that is read one line later.
  Loaded l = Load("[application]\nuninstaller = true\nname = 'Demo'\n"
                  "[[shortcuts]]\nname = 'Remove'\ntarget = 'nep-uninstall.exe'\nplace = 'desktop'\n");
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  ASSERT_EQ(l.plan.records.size(), 5u);
  EXPECT_TRUE(l.plan.uninstaller);
  // The switch's two records come first, where its key stands; the name follows, and the desktop
  // link of the later table is last.
  EXPECT_EQ(l.plan.records[0].tag, kTagCopy);
  EXPECT_EQ(l.plan.records[0].text, "nep-uninstall.exe");
  EXPECT_TRUE(l.plan.records[0].uninstaller);
  EXPECT_EQ(l.plan.records[1].tag, kTagGroupLink);
  EXPECT_EQ(l.plan.records[1].text, "Uninstall Demo");
  EXPECT_EQ(l.plan.records[1].second, "nep-uninstall.exe");
  EXPECT_EQ(l.plan.records[2].tag, kTagAppName);
  EXPECT_EQ(l.plan.records[4].tag, kTagDeskLink);

  std::string error;
  // The plan is loaded without knowing which program will be packed as the uninstaller; this call
  // supplies it. A path without a file makes it return false with a message that says what to do.
  EXPECT_FALSE(ResolveUninstaller(&l.plan, Fixture() + "/none.exe", &error));
  EXPECT_EQ(error, Fixture() + "/none.exe: no uninstaller there; build it (make cross) or give "
                               "--uninstaller");
  // The same plan can be tried again after a failure. Here a.txt plays the uninstaller: its path
  // goes into the Copy record, and its 5 bytes are the package's total.
  ASSERT_TRUE(ResolveUninstaller(&l.plan, Fixture() + "/a.txt", &error)) << error;
  EXPECT_EQ(l.plan.records[0].hostPath, Fixture() + "/a.txt");
  EXPECT_EQ(l.plan.totalBytes, 5u);
}

// Tables and keys stand in an unusual order here, [remove] first and `run` before `name`, to show
// that the records take their order from the manifest and not from a fixed list.
TEST(ManifestTest, RecordsFollowTheManifest) {
  Loaded l = Load(
      "[remove]\ndirectories = ['logs']\nfiles = ['x.ini']\n"
      "[application]\nrun = 'bin/a.txt'\nname = 'D\xC3\xA9mo'\ndestination = 'C:\\Apps'\n"
      "[[files]]\nsource = 'docs'\ndestination = 'manual'\n"
      "[[files]]\nsource = 'a.txt'\ndestination = 'bin'\n"
      "[[files]]\nsource = 'docs/**/*.txt'\ndestination = 'texts'\n"
      "[[shortcuts]]\nname = 'A'\ntarget = 'bin\\a.txt'\nplace = ['desktop', 'menu']\n"
      "[registry]\nkey = 'Software\\D'\nroot = 'HLM'\n"
      "[[registry.values]]\nname = 'Dir'\ndata = 'DESTDIR'\n");
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  struct Want {
    EntryTag tag;
    std::string text, second;
  };
  const Want want[] = {
      {kTagDelDir, "logs", ""},
      {kTagDelFile, "x.ini", ""},
      {kTagRun, "bin\\a.txt", ""},
      {kTagAppName, "D\xE9mo", ""},
      {kTagSum, "", ""},
      {kTagDefaultDir, "C:\\Apps", ""},
      {kTagCopy, "manual\\deep\\image.bin", ""},
      {kTagCopy, "manual\\deep\\more.txt", ""},
      {kTagCopy, "manual\\guide.txt", ""},
      {kTagCopy, "bin\\a.txt", ""},
      {kTagCopy, "texts\\deep\\more.txt", ""},
      {kTagCopy, "texts\\guide.txt", ""},
      {kTagDeskLink, "A", "bin\\a.txt"},
      {kTagGroupLink, "A", "bin\\a.txt"},
      {kTagRoot, "HLM", "Software\\D"},
      {kTagValue, "Dir", "DESTDIR"},
  };
  // Must stop the test on a mismatch, as the loop below uses the same index for both lists.
  ASSERT_EQ(l.plan.records.size(), sizeof(want) / sizeof(want[0]));
  for (size_t i = 0; i < l.plan.records.size(); ++i) {
    EXPECT_EQ(l.plan.records[i].tag, want[i].tag) << i;
    EXPECT_EQ(l.plan.records[i].text, want[i].text) << i;
    EXPECT_EQ(l.plan.records[i].second, want[i].second) << i;
  }
  // One number for each Copy record, in their order. A file installed under two names counts
  // twice, as guide.txt and more.txt do here: 26 bytes from files that hold 17.
  EXPECT_EQ(l.plan.totalBytes, 3u + 4 + 5 + 5 + 4 + 5);
  EXPECT_EQ(l.plan.packageName, "Dmo");  // the ASCII part of the name
}

// Expected bytes from the code pages' published tables.
TEST(AnsiTextTest, ConvertsWhatTheCodePageHolds) {
  struct Case {
    int codePage;
    const char* utf8;
    // When false, the text must be refused as a whole; `ansi` is then left unchecked, as it holds
    // no result.
    bool ok;
    const char* ansi;
  };
  const Case cases[] = {
      {1252, "plain", true, "plain"},
      {1252, "caf\xC3\xA9 \xE2\x82\xAC", true, "caf\xE9 \x80"},  // é and the euro sign
      {1252, "\xE2\x80\x9Cq\xE2\x80\x9D", true, "\x93q\x94"},
      {1252, "\xE2\x98\x83", false, ""},   // a snowman
      {1252, "\x01", false, ""},           // a control character
      {1252, "\xC3", false, ""},           // cut UTF-8
      {1252, "\xD0\x96", false, ""},       // Cyrillic Zhe
      {1251, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", true, "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {1251, "caf\xC3\xA9", false, ""},    // no é in Cyrillic
      {1250, "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD", true, "\x8Elu\x9Dou\xE8k\xFD"},
      {1253, "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", true, "\xD9\xEC\xDD\xE3\xE1"},
      {874, "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", true, "\xE4\xB7\xC2"},
      {932, "\xE6\x97\xA5\xE6\x9C\xAC", true, "\x93\xFA\x96\x7B"},    // 日本
      {932, "\xE3\x83\x9D", true, "\x83\x7C"},                        // ポ: trail byte '|'
      {936, "\xE4\xB8\xAD\xE6\x96\x87", true, "\xD6\xD0\xCE\xC4"},    // 中文
      {949, "\xED\x95\x9C\xEA\xB5\xAD", true, "\xC7\xD1\xB1\xB9"},    // 한국
      {950, "\xE4\xB8\xAD\xE6\x96\x87", true, "\xA4\xA4\xA4\xE5"},    // 中文
      {932, "\xF0\x9F\x98\x80", false, ""},                           // an emoji
  };
  for (const Case& c : cases) {
    std::string ansi, bad;
    EXPECT_EQ(Utf8ToAnsi(c.utf8, &ansi, &bad, c.codePage), c.ok) << c.codePage << " " << c.utf8;
    if (c.ok) {
      EXPECT_EQ(ansi, c.ansi) << c.codePage << " " << c.utf8;
      // The way back must give the very bytes it began with, so each good case tests both
      // directions.
      EXPECT_EQ(AnsiToUtf8(ansi, c.codePage), c.utf8) << c.codePage;
    }
  }
  // Bytes the code page leaves undefined, and a lead byte cut off.
  EXPECT_EQ(AnsiToUtf8("a\x81" "b", 1252), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(AnsiToUtf8("a\x95", 932), "a\xEF\xBF\xBD");
  // Case is folded by characters, never inside a double-byte one: ア
  // (83 41) and ヂ (83 61) differ although their trail bytes are 'A', 'a'.
  EXPECT_EQ(FoldAnsiCase("Caf\xE9.txt"), FoldAnsiCase("CAF\xC9.TXT"));
  EXPECT_EQ(FoldAnsiCase("\xEF\xF0\xE8", 1251), FoldAnsiCase("\xCF\xD0\xC8", 1251));
  EXPECT_NE(FoldAnsiCase("\x83\x41", 932), FoldAnsiCase("\x83\x61", 932));
  // After a double-byte character folding goes on as usual: 83 41 stays whole, and the z behind it
  // still equals Z.
  EXPECT_EQ(FoldAnsiCase("\x83\x41z", 932), FoldAnsiCase("\x83\x41Z", 932));
}

// The backslash bytes that are the second byte of a character: 表 in 932
// (95 5C), 許 in 950 (B3 5C), 乗 in 936 (81 5C); none in single-byte code
// pages, where 5C is always a backslash.
TEST(AnsiTextTest, FindsBackslashesInsideDoubleByteCharacters) {
  struct Case {
    int codePage;
    std::string text;
    // The index of the trail byte, counted from 0, or -1 where each backslash is a character of
    // its own. In "x\" followed by 95 5C the backslash at 1 is real, so the answer is 3.
    int32_t at;
  };
  // The text must be read from its start to tell lead bytes from trail bytes. In 83 7C 5C the 7C
  // completes the first character, which leaves the 5C a real backslash. The same bytes 95 5C are
  // one character in 932 and two in 1252.
  const Case cases[] = {
      {932, "\x95\x5C", 1},       {932, "a\\b", -1},          {932, "x\\\x95\x5C", 3},
      {932, "\x83\x7C\\", -1},    {932, "\x95", -1},          {950, "\xB3\x5C", 1},
      {936, "\x81\x5C", 1},       {949, "\xC7\xD1\\", -1},    {1251, "\xDC\x5C", -1},
      {1252, "\x95\x5C", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTrailBackslash(c.codePage, c.text.data(), uint32_t(c.text.size())), c.at)
        << c.codePage << " " << ::testing::PrintToString(c.text);
  }
  // Only the bytes of the text count: a lead byte at its end stands alone,
  // whatever follows it in memory.
  EXPECT_EQ(FindTrailBackslash(932, "\x95\x5C", 1), -1);
}

// codepage = N: every text in that code page, the package says so ("CodP"
// where the key stands), and a warning says where the texts show as meant.
TEST(ManifestTest, CodePageConvertsEveryTextAndIsRecorded) {
  // The name comes before the codepage key and is converted with it all the same. The shortcut's
  // target is written in capitals and still finds the installed file, so names are compared by the
  // letters of the chosen code page.
  Loaded l = Load("[application]\nname = '\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82'\n"
                  "codepage = 1251\n[[files]]\nsource = 'a.txt'\n"
                  "name = '\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt'\n"
                  "[[shortcuts]]\nname = '\xD0\xA4'\ntarget = '\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.TXT'\n"
                  "place = 'menu'\n");
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  ASSERT_EQ(l.lines().size(), 1u) << ::testing::PrintToString(l.lines());
  EXPECT_EQ(l.lines()[0].rfind("nep.toml:3:12: warning: the installer shows its texts as meant only "
                               "on a Windows whose ANSI code page (the language for non-Unicode "
                               "programs) is Windows-1251 (Cyrillic)", 0), 0u) << l.lines()[0];
  std::vector<std::string> records;
  for (const PlannedRecord& r : l.plan.records) {
    // A tag is a number whose four bytes in memory are readable letters. They are taken as they
    // lie there, so the list below can name the records "AppN" or "CodP".
    records.push_back(std::string(reinterpret_cast<const char*>(&r.tag), 4) + " " + r.text +
                      (r.second.empty() ? "" : " " + r.second));
  }
  // The blank after "SumC" is the separator before an empty text. The link keeps the target in the
  // manifest's capitals, although the Copy record has small letters.
  EXPECT_EQ(records, (std::vector<std::string>{"AppN \xCF\xF0\xE8\xE2\xE5\xF2", "SumC ",
                                               "CodP 1251", "Copy \xF4\xE0\xE9\xEB.txt",
                                               "Grup \xD4 \xD4\xC0\xC9\xCB.TXT"}));
  EXPECT_EQ(l.plan.packageName, "");  // no ASCII in the name
}

TEST(ManifestTest, DoubleByteNamesKeepTheirTrailBytesApart) {
  // ポ ends in '|' (7C) and ア, ヂ in 'A', 'a': neither a forbidden
  // character nor the same name.
  Loaded l = Load("[application]\nname = 'Demo'\ncodepage = 932\n[[files]]\nsource = 'a.txt'\n"
                  "name = '\xE3\x83\x9D.txt'\n[[files]]\nsource = 'a.txt'\nname = '\xE3\x82\xA2'\n"
                  "[[files]]\nsource = 'a.txt'\nname = '\xE3\x83\x82'\n");
  // The three entries share one source file. That is allowed: what may not occur twice is the
  // installed name.
  EXPECT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  EXPECT_EQ(l.diagnostics.errorCount(), 0);
}
// The pattern must cover the whole path. A star stays within its level, while "**" standing as a
// level covers any number of them; inside a level, as in "a**b", two stars act like one. A set
// that is never closed matches nothing, not even its own text.
TEST(GlobTest, MatchesLevelsAsDocumented) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"*.txt", "a.txt", true},          {"*.txt", "d/a.txt", false},
      {"**/*.txt", "a.txt", true},       {"**/*.txt", "d/e/a.txt", true},
      {"d/?.txt", "d/a.txt", true},      {"d/?.txt", "d/ab.txt", false},
      {"[ab].txt", "b.txt", true},       {"[!ab].txt", "b.txt", false},
      {"[a-c]*", "cat", true},           {"d/**", "d/e/f", true},
      // '*' takes any run within a level, nothing across one.
      {"*", "a", true},                  {"*", "", false},
      {"a*", "a", true},                 {"*a", "ba", true},
      {"*a*", "bbb", false},             {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyyb", false},       {"*.*", ".txt", true},
      {"a**b", "axxb", true},            {"a?c", "a/c", false},
      {"*", "d/a.txt", false},           {"*/*", "d/a.txt", true},
      // Sets: ranges, negation, ']' first taken as itself, '-' at the end.
      {"[]]", "]", true},                {"[a-]", "-", true},
      {"[!a-c]x", "dx", true},           {"[!a-c]x", "bx", false},
      {"[^a]", "b", true},               {"x[ab", "x[ab", false},
      {"*[ab", "x[ab", false},           {"[a-c][0-9]", "b7", true},
      // "**" as a level: any number of levels, none too.
      {"**", "x/y", true},               {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},       {"a/**/b", "a/x/c", false},
      {"**/b/**", "a/b/c", true},        {"**/b/**", "a/c", false},
      {"a/**", "a", true},               {"**/x/**/y", "x/q/x/r/y", true},
      {"**/x/**/y", "x/q/x/r/z", false}, {"d/**/*.txt", "d/e/f/g.bin", false},
  };
  for (const Case& c : cases) EXPECT_EQ(GlobMatches(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

// A pattern that makes a backtracking matcher try every way to split the
// name (each '*' against each position: far beyond any run time for 250
// characters and twelve stars) is answered at once, within the test's
// time limit, with the right answer, in a level and across levels.
TEST(GlobTest, AnyPatternIsAnsweredAtOnce) {
  // Twelve stars over 250 equal letters can be placed in about 10 to the 20th ways. A missing "b"
  // at the end would make a matcher that tries them one by one go through them all before it could
  // say no.
  std::string stars, name(250, 'a'), deepStars, deep;
  for (int i = 0; i < 12; ++i) stars += "*a";
  for (int i = 0; i < 12; ++i) deepStars += "**/a/";
  // The "a" is made a std::string because two plain literals cannot be added. The result is 200
  // levels, "a/a/a" and so on, with no slash at either end.
  for (int i = 0; i < 200; ++i) deep += (i ? "/" : "") + std::string("a");
  // Both answers are asked for: the same stars fail without the final "b" and match with it. The
  // last three lines repeat this across levels, where in the final one "ab" would match "*b" but
  // is not the last level.
  EXPECT_FALSE(GlobMatches(stars + "*b", name));
  EXPECT_TRUE(GlobMatches(stars + "*b", name + "b"));
  EXPECT_TRUE(GlobMatches(stars + "*", name));
  EXPECT_FALSE(GlobMatches(deepStars + "b", deep));
  EXPECT_TRUE(GlobMatches(deepStars + "b", deep + "/b"));
  EXPECT_FALSE(GlobMatches(deepStars + "*b", deep + "/ab/a"));
}

// The same through a manifest: an exclude pattern and a source glob of that
// kind against a file of 190 characters (short enough for no warning of
// its own).
TEST(ManifestTest, ExcludesAndGlobsOfManyStarsAnswerAtOnce) {
  std::string dir = TempDir("pack-manifest-stars");
  fs::remove_all(dir);
  fs::create_directories(dir + "/docs");
  ASSERT_TRUE(WriteFileBytes(dir + "/docs/" + std::string(190, 'a'), Bytes("a")));
  std::string stars;
  for (int i = 0; i < 12; ++i) stars += "*a";
  Loaded l;
  l.ok = LoadManifestText(kHead + "[[files]]\nsource = 'docs'\nexclude = ['" + stars + "*b']\n"
                          "[[files]]\nsource = 'docs/" + stars + "*b'\n",
                          "nep.toml", dir, &l.plan, &l.diagnostics);
  EXPECT_FALSE(l.ok);
  std::vector<std::string> lines = l.lines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].find("nep.toml:5:12: warning: exclude \"" + stars + "*b\" matches no file"), 0u)
      << lines[0];
  EXPECT_EQ(lines[1].find("nep.toml:7:10: error: source \"docs/" + stars +
                          "*b\": the pattern matches no file"), 0u) << lines[1];
}

// The product's own Add/Remove Programs entry is the one key below
// Software\Microsoft a manifest may name, whatever the order of its tables.
TEST(Manifest, AcceptsTheProductsOwnUninstallEntry) {
  // The key is allowed because its last level is the application's name, in any letter case,
  // though that name comes only in the table after it. Only `ok` is checked: the manifest installs
  // no file and its entry has no values, and both of these bring warnings.
  Loaded l = Load(
      "[registry]\nroot = 'HLM'\nkey = 'Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
      "demo'\n[application]\nname = \"Demo\"\n");
  EXPECT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
}

// A key that nep-uninstall would leave where it is, and an Add/Remove
// Programs entry that names no install directory, are warned about at the
// key's line; a product's key and an entry with its InstallLocation or
// UninstallString are not.
TEST(Manifest, WarnsAboutAKeyTheUninstallerLeaves) {
  struct Case {
    const char* root;
    // Pasted into a TOML string in double quotes, where a backslash is an escape. It is therefore
    // doubled once for TOML and again for C++: four here are one in the key.
    const char* key;
    const char* values;  // [[registry.values]] tables
    const char* warning;  // nullptr: no warning
  };
  // An uninstall entry escapes the warning through a value that begins with DESTDIR, which becomes
  // the install directory. A fixed folder in InstallLocation does not count, as the user may
  // install elsewhere. The name of the value is matched in any letter case, as "installlocation"
  // shows.
  const Case cases[] = {
      {"HCU", "Software\\\\Demo", "", nullptr},
      {"HU", ".DEFAULT\\\\Software\\\\Demo", "", nullptr},
      {"HCC", "Software\\\\Demo", "", "nep-uninstall leaves registry key \"Software\\Demo\" below HCC"},
      {"HCU", "Software\\\\Windows\\\\Demo", "", "nep-uninstall leaves registry key"},
      {"HCU", "Control Panel\\\\Demo", "", "nep-uninstall leaves registry key"},
      {"HCU", "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Demo", "",
       "only when it names the install directory"},
      {"HCU", "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Demo",
       "[[registry.values]]\nname = 'InstallLocation'\ndata = 'C:\\\\Demo'\n",
       "only when it names the install directory"},
      {"HCU", "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Demo",
       "[[registry.values]]\nname = 'installlocation'\ndata = 'DESTDIR'\n", nullptr},
      {"HCU", "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Demo",
       "[[registry.values]]\nname = 'UninstallString'\ndata = 'DESTDIR\\\\nep-uninstall.exe'\n", nullptr},
  };
  for (const Case& c : cases) {
    Loaded l = Load(kHead + "[[files]]\nsource = 'a.txt'\n[registry]\nroot = '" + c.root +
                    "'\nkey = \"" + c.key + "\"\n" + c.values);
    ASSERT_TRUE(l.ok) << c.key << ::testing::PrintToString(l.lines());
    // For these no message at all is allowed, not just none about the key.
    if (!c.warning) {
      EXPECT_TRUE(l.lines().empty()) << c.key << ::testing::PrintToString(l.lines());
      continue;
    }
    ASSERT_EQ(l.lines().size(), 1u) << c.key << ::testing::PrintToString(l.lines());
    EXPECT_EQ(l.lines()[0].rfind("nep.toml:7:7: warning: ", 0), 0u) << l.lines()[0];
    EXPECT_NE(l.lines()[0].find(c.warning), std::string::npos) << l.lines()[0];
  }
}

// The awkward but valid names that the installer installs
// (tests/win/install/install_names_test.cpp): nep-pack takes every one as
// an installed name, as it is.
std::string Utf8FromWestern(const std::string& ansi) {
  // Each byte of the upper half becomes two. E9 (é) gives C0 | 3 = C3 and 80 | 29 = A9, the UTF-8
  // form of U+00E9. This holds only where the byte equals the character's number; 80, the euro
  // sign in Windows-1252, would come out wrong, so names with bytes from 80 to 9F must not be
  // passed.
  std::string out;
  for (char c : ansi) {
    // A char may be signed. Without the cast E9 would be negative, count as less than 80 and be
    // copied as it is.
    uint8_t b = uint8_t(c);
    if (b < 0x80) {
      out += c;
    } else {  // the table holds only A0 to FF, where Windows-1252 is Latin-1
      out += char(0xC0 | (b >> 6));
      out += char(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// Writes a TOML string in double quotes, since one in single quotes has no escapes and could not
// hold a name with a single quote in it. Backslashes and double quotes are escaped: a"b becomes
// "a\"b". Control characters are not, so the text must hold none.
std::string TomlBasic(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST(ManifestNames, AwkwardButValidNamesAreTaken) {
  std::string manifest = kHead;
  // Every entry installs the same a.txt under another name. The names must stay distinct as
  // Windows compares them, or the manifest would fail for a file installed twice.
  for (const std::string& name : nep_test::AwkwardNames()) {
    manifest += "[[files]]\nsource = 'a.txt'\nname = " + TomlBasic(Utf8FromWestern(name)) + "\n";
  }
  Loaded l = Load(manifest);
  ASSERT_TRUE(l.ok) << ::testing::PrintToString(l.lines());
  EXPECT_EQ(l.diagnostics.errorCount(), 0);
  std::vector<std::string> installed;
  for (const PlannedRecord& r : l.plan.records) {
    if (r.tag == kTagCopy) installed.push_back(r.text);
  }
  // The names went from Western bytes to UTF-8 and through the manifest, and must come back as the
  // same bytes and in the same order.
  EXPECT_EQ(installed, nep_test::AwkwardNames());
}

}  // namespace
