/*
 * Runs one nep-pack command line and returns its exit status. RunPackCommand looks the first
 * argument up in a table, ParseArgs turns the rest into an Args, WantCount checks how many plain
 * arguments remain, and only then does the command's function run with that Args and the caller's
 * PackEnvironment. Results go to env.out, errors and progress to env.err. The packing, viewing,
 * extracting and checking are done by the functions of the included headers; what is decided here
 * is defaults, the order of checks and the wording. The commands share no global state, so
 * whatever one needs travels in those two arguments or in locals.
 */
#include "pack/cli.h"

#include <stdlib.h>

#include <exception>
#include <new>

#include <filesystem>
#include <thread>

#include "package/nep_version.h"
#include "pack/companions.h"
#include "pack/diagnostics.h"
#include "pack/host.h"
#include "pack/manifest.h"
#include "pack/package_build.h"
#include "pack/package_view.h"
#include "pack/progress.h"
#include "pack/starter.h"
#include "package/code_pages.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"

// Two steps are needed because # takes its argument unexpanded. NEP_STRINGIZE first lets
// NEP_DEFAULT_PACK_LEVEL expand and then passes the result on; used directly, NEP_STRINGIZE_TEXT
// would put the macro's name into the help text.
#define NEP_STRINGIZE_TEXT(x) #x
#define NEP_STRINGIZE(x) NEP_STRINGIZE_TEXT(x)

namespace fs = std::filesystem;

namespace {

const char kMainHelp[] =
    "Usage: nep-pack COMMAND [OPTIONS]\n"
    "Makes nep installers: one Windows executable that carries the product.\n"
    "\n"
    "Commands:\n"
    "  init [DIR]         write a starter nep.toml for the files in DIR (default .)\n"
    "  build [MANIFEST] [-o OUT.exe] [--stub STUB.exe]\n"
    "                     pack the product a manifest (default nep.toml) describes\n"
    "  inspect FILE [--json]\n"
    "                     list the package of an installer or a package file\n"
    "  extract FILE DIR   write the files an installer holds below DIR\n"
    "  verify FILE        read and check every piece of an installer; write nothing\n"
    "  attach STUB.exe PACKAGE -o OUT.exe\n"
    "                     put a package made elsewhere into a stub\n"
    "\n"
    "Options: --help (also after a command), --version (with the stub's).\n"
    "Exit status: 0 success, 1 the work failed (errors on stderr), 2 bad usage.\n"
    "See nep-pack(1); the manifest is described in nep.toml(5).\n";

const char kInitHelp[] =
    "Usage: nep-pack init [DIR]\n"
    "Writes DIR/nep.toml (DIR: default the current folder), a starter manifest for\n"
    "the files in DIR: the application named after DIR, every file and folder at\n"
    "its top installed, the one .exe there run after installing and given a\n"
    "Start-menu shortcut, the uninstaller, and every other key as a commented\n"
    "example. Never replaces an existing nep.toml.\n"
    "\n"
    "  -q, --quiet  no summary\n"
    "  -h, --help   this help\n";

// Apart from the level, the defaults told here are plain text: setup.exe and nep.toml are set in
// Build, so a change there has to be made here too.
const char kBuildHelp[] =
    "Usage: nep-pack build [MANIFEST] [-o OUT.exe] [--stub STUB.exe] [options]\n"
    "Reads MANIFEST (default: nep.toml in the current folder), checks all of it,\n"
    "packs the files and writes the installer OUT.exe (default: setup.exe).\n"
    "\n"
    "  -o, --output FILE   the installer to write\n"
    "      --stub FILE     the installer stub (default: ../share/nep/nep-stub.exe\n"
    "                      from nep-pack's folder, as installed)\n"
    "      --uninstaller FILE\n"
    "                      the uninstaller that `uninstaller = true` installs\n"
    "                      (default: ../share/nep/nep-uninstall.exe, likewise)\n"
    "      --package-only  write a bare package instead of an installer (for attach)\n"
    "  -j, --threads N     packing threads (default: one per processor); the output\n"
    "                      is the same for any number\n"
    "      --level N       deflate level, 0 (none) to 12 (smallest, slowest); default:\n"
    "                      the manifest's `level`, else " NEP_STRINGIZE(NEP_DEFAULT_PACK_LEVEL) "\n"
    "  -q, --quiet         no progress bar and no summary\n"
    "  -v, --verbose       also list the files that `exclude` patterns leave out\n"
    "      --previous FILE an installer of an earlier version (as `previous` in the\n"
    "                      manifest; may be given more than once)\n"
    "      --check         only check the manifest; write nothing\n"
    "  -h, --help          this help\n";

const char kInspectHelp[] =
    "Usage: nep-pack inspect FILE [--json] [--codepage N]\n"
    "Shows the package header and every directory record of an installer or a\n"
    "package file: tag, name, offset, packed and unpacked size, ratio, content.\n"
    "\n"
    "      --json         the same as one JSON document, for scripts\n"
    "      --codepage N   read its texts in Windows code page N (default: the one\n"
    "                     the package was made for, else 1252)\n"
    "  -h, --help         this help\n";

const char kExtractHelp[] =
    "Usage: nep-pack extract FILE DIR [--codepage N]\n"
    "Writes the file of every \"Copy\" entry of FILE (an installer or a package)\n"
    "below DIR, checking each against its recorded sizes. Nothing is installed\n"
    "and nothing is run.\n"
    "\n"
    "      --codepage N   read its names in Windows code page N (default: the one\n"
    "                     the package was made for, else 1252)\n"
    "  -h, --help         this help\n";

const char kVerifyHelp[] =
    "Usage: nep-pack verify FILE\n"
    "Reads every piece of FILE (an installer or a package): the directory, every\n"
    "entry and every chunk of every file, unpacking each and checking its\n"
    "Adler-32 and its recorded sizes, and every entry as the installer reads it.\n"
    "Nothing is written. Exit status 0 when everything is intact, 1 with each\n"
    "damaged piece, and each entry the installer would refuse, named on stderr.\n"
    "Pieces that other writers stored raw carry no check; their count is shown.\n"
    "The package's checksum, when it carries one, must match every byte.\n"
    "\n"
    "  -q, --quiet  no summary on success\n"
    "  -h, --help   this help\n";

const char kAttachHelp[] =
    "Usage: nep-pack attach STUB.exe PACKAGE -o OUT.exe\n"
    "Writes OUT.exe: STUB.exe with PACKAGE as its package resource. A signature\n"
    "on the stub is removed, so that OUT.exe can be signed afterwards.\n"
    "\n"
    "  -o, --output FILE   the installer to write (required)\n"
    "  -h, --help          this help\n";

// One struct serves every command; a field keeps its default when the option was not given or the
// command does not take it. The defaults are chosen to lie outside what a user can enter:
// --threads starts at 1, so 0 means unset, but 0 is a real --level, so that one needs -1. An empty
// output means a default name to Build and a usage error to Attach.
struct Args {
  std::vector<std::string> positional;
  std::string output, stub, uninstaller;
  std::vector<std::string> previous;  // build --previous, in order
  unsigned threads = 0;
  int level = -1;
  bool help = false, quiet = false, json = false, packageOnly = false, check = false;
  bool verbose = false;
  int codePage = 0;  // inspect, extract: 0 for the one the package records
};

bool IsHelp(const std::string& a) { return a == "-h" || a == "--help"; }

// Reasons that hold texts of a package, one per line, each printed with
// its control characters escaped.
void PrintErrors(const std::string& lines, FILE* err) {
  // Splitting comes before escaping, so that the newlines between reasons still end lines while
  // other control characters are escaped. With "a\nb" (size 3) the passes start at 0 and 2, and
  // the next start, 4, ends the loop. The <= lets an empty text through once, so a failure without
  // a reason still prints a line.
  size_t start = 0;
  while (start <= lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    fprintf(err, "nep-pack: %s\n", PrintableText(lines.substr(start, end - start)).c_str());
    start = end + 1;
  }
}

// The number `n` of the option `option` (--threads, --level or --codepage)
// into `*out`; false, with a message on `err`, when it is not one the
// option takes.
bool ReadNumberOption(const std::string& option, const std::string& n, const std::string& command,
                      Args* out, FILE* err) {
  // strtol leaves `end` at the first character it did not use, so "8x" fails on *end. An empty
  // text leaves *end at the terminating zero and would pass as 0, which is why n.empty() is tested
  // as well. A number too large for long comes back as the largest long and fails the upper limit.
  char* end = nullptr;
  if (option == "-j" || option == "--threads") {
    long count = strtol(n.c_str(), &end, 10);
    if (n.empty() || *end || count < 1 || count > 1024) {
      fprintf(err, "nep-pack %s: --threads takes a number from 1 to 1024, not \"%s\"\n",
              command.c_str(), n.c_str());
      return false;
    }
    out->threads = unsigned(count);
  } else if (option == "--level") {
    // Here 0 is accepted, since it means no compression, so the n.empty() test is what keeps
    // --level "" from being read as level 0.
    long level = strtol(n.c_str(), &end, 10);
    if (n.empty() || *end || level < 0 || level > kMaxPackLevel) {
      fprintf(err, "nep-pack %s: --level takes a number from 0 to %d, not \"%s\"\n",
              command.c_str(), kMaxPackLevel, n.c_str());
      return false;
    }
    out->level = int(level);
  } else {
    // Any option other than the two above is read as a code page, so a new number option needs a
    // branch of its own before this one. At most five characters, all digits, reach atoi, which
    // keeps the value within int: "1252" gives 1252, while "+1252" and "125200" give 0. The 0 then
    // goes through the same test and message as a number that is no known code page.
    int codePage = n.size() <= 5 && !n.empty() &&
                           n.find_first_not_of("0123456789") == std::string::npos
                       ? atoi(n.c_str())
                       : 0;
    if (!IsPackageCodePage(codePage)) {
      fprintf(err, "nep-pack %s: --codepage takes 874, 932, 936, 949, 950, 1250 to 1258 or 65001 (UTF-8), not \"%s\"\n",
              command.c_str(), n.c_str());
      return false;
    }
    out->codePage = codePage;
  }
  return true;
}

// Parses the options `allowed` names (long forms); returns false with a
// message on `err` for anything else.
bool ParseArgs(const std::vector<std::string>& args, size_t first, const std::string& command,
               const std::vector<std::string>& allowed, Args* out, FILE* err) {
  // An option that exists but is not in the command's list fails its branch below and falls
  // through to the "unknown option" message, as --json does after build.
  auto allows = [&](const char* name) {
    for (const std::string& a : allowed) {
      if (a == name) return true;
    }
    return false;
  };
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like, so "-o --check" names an output file called
    // --check. It moves `i` on, and the loop's own ++i then steps past the value. `a` refers to
    // the element and not to the index, so it still names the option afterwards, for the messages
    // and for ReadNumberOption.
    auto value = [&](std::string* into) {
      if (i + 1 >= args.size()) {
        fprintf(err, "nep-pack %s: %s needs a value\n", command.c_str(), a.c_str());
        return false;
      }
      *into = args[++i];
      return true;
    };
    // Parsing goes on after a help option, so an unknown option later in the line is still an
    // error.
    if (IsHelp(a)) {
      out->help = true;
    } else if ((a == "-o" || a == "--output") && allows("--output")) {
      if (!value(&out->output)) return false;
    } else if (a == "--stub" && allows("--stub")) {
      if (!value(&out->stub)) return false;
    } else if (a == "--uninstaller" && allows("--uninstaller")) {
      if (!value(&out->uninstaller)) return false;
    } else if (a == "--previous" && allows("--previous")) {
      // Each --previous adds to the list in the order given; the options that hold a single value
      // keep the last one.
      std::string path;
      if (!value(&path)) return false;
      out->previous.push_back(path);
    } else if (((a == "-j" || a == "--threads") && allows("--threads")) ||
               (a == "--level" && allows("--level"))) {
      std::string n;
      if (!value(&n) || !ReadNumberOption(a, n, command, out, err)) return false;
    } else if ((a == "-q" || a == "--quiet") && allows("--quiet")) {
      out->quiet = true;
    } else if ((a == "-v" || a == "--verbose") && allows("--verbose")) {
      out->verbose = true;
    } else if (a == "--codepage" && allows("--codepage")) {
      std::string n;
      if (!value(&n) || !ReadNumberOption(a, n, command, out, err)) return false;
    } else if (a == "--json" && allows("--json")) {
      out->json = true;
    } else if (a == "--package-only" && allows("--package-only")) {
      out->packageOnly = true;
    } else if (a == "--check" && allows("--check")) {
      // A lone "-" is too short for this test and counts as a plain argument. There is no "--" to
      // end the options, so a file whose name starts with a dash has to be written as ./-name.
      out->check = true;
    } else if (a.size() > 1 && a[0] == '-') {
      fprintf(err, "nep-pack %s: unknown option %s; see nep-pack %s --help\n", command.c_str(),
              a.c_str(), command.c_str());
      return false;
    } else {
      out->positional.push_back(a);
    }
  }
  return true;
}

// The command functions index `positional` without looking at its size; they rely on this check
// having passed with the limits of their table row.
bool WantCount(const Args& a, size_t least, size_t most, const std::string& command, FILE* err) {
  if (a.positional.size() >= least && a.positional.size() <= most) return true;
  fprintf(err, "nep-pack %s: wrong number of arguments; see nep-pack %s --help\n",
          command.c_str(), command.c_str());
  return false;
}

// Every file a build reads.
std::vector<std::string> BuildInputs(const Plan& plan, const std::string& manifest,
                                     const std::string& stub) {
  // The order matters only for the message: OutputIsAnInput names the first input that matches.
  // The uninstaller must have been resolved into the plan before this is called, or its file would
  // not be among the records. Records without a host path have no file to compare and are left
  // out.
  std::vector<std::string> inputs = {manifest};
  if (!stub.empty()) inputs.push_back(stub);
  if (!plan.product.iconPath.empty()) inputs.push_back(plan.product.iconPath);
  for (const PlannedRecord& r : plan.records) {
    if (!r.hostPath.empty()) inputs.push_back(r.hostPath);
  }
  inputs.insert(inputs.end(), plan.previous.begin(), plan.previous.end());
  return inputs;
}

// True when one of `outputs` that exists already is the same file
// (device and inode, through any link or spelling) as one of `inputs`,
// which is named in `*input`: writing it would truncate what is read.
bool OutputIsAnInput(const std::vector<std::string>& outputs,
                     const std::vector<std::string>& inputs, std::string* input) {
  // Only outputs that have an identity are kept, since a file yet to be created cannot be one of
  // the inputs. Inode numbers repeat from one device to another, so both numbers are compared.
  // Comparing path texts instead would miss a hard link, or ./setup.exe against setup.exe.
  std::vector<std::pair<uint64_t, uint64_t>> written;
  uint64_t device = 0, inode = 0;
  for (const std::string& path : outputs) {
    if (FileIdentity(path, &device, &inode)) written.push_back({device, inode});
  }
  if (written.empty()) return false;
  for (const std::string& path : inputs) {
    // An input that cannot be looked up is passed over here; this function reports overlaps only.
    if (!FileIdentity(path, &device, &inode)) continue;
    for (const auto& w : written) {
      if (w.first == device && w.second == inode) {
        *input = path;
        return true;
      }
    }
  }
  return false;
}

// The companion `which` where nep-pack finds it by itself (companions.h),
// in `*path`; false, with every place looked at on `env.err`, when it is
// in no place.
bool FoundCompanion(const PackEnvironment& env, Companion which, const char* option,
                    std::string* path) {
  CompanionSearch search = FindCompanion(env.executableDir, which);
  *path = search.found;
  if (!path->empty()) return true;
  std::string places;
  // The places are joined with commas, the first without one: "a" and "b" become "a, b".
  for (const std::string& p : search.tried) places += (places.empty() ? "" : ", ") + p;
  fprintf(env.err, "nep-pack: no %s: found none at %s; give %s FILE%s; nothing was written\n",
          which == Companion::kStub ? "installer stub" : "uninstaller",
          places.empty() ? "the folder of nep-pack" : places.c_str(), option,
          search.inBuildTree ? ", or build it (make cross)" : "");
  return false;
}

// The uninstaller that `uninstaller = true` installs, resolved into the
// plan, and the stub in `*stub` (unless a bare package is written); false,
// with the reason on `env.err`, when one is missing or unfit.
bool FindBuildCompanions(const Args& a, const PackEnvironment& env, Plan* plan,
                         std::string* stub) {
  // The uninstaller is dealt with before the --package-only return below because a bare package
  // carries it too. A path given with --uninstaller replaces the search, and it is not looked at
  // when the plan asks for no uninstaller.
  if (plan->uninstaller) {
    std::string path = a.uninstaller;
    if (path.empty() && !FoundCompanion(env, Companion::kUninstaller, "--uninstaller", &path)) {
      return false;
    }
    std::string why;
    if (!ResolveUninstaller(plan, path, &why)) {
      fprintf(env.err, "nep-pack: %s; nothing was written\n", why.c_str());
      return false;
    }
  }
  *stub = a.stub;
  // A bare package needs no stub, so none is searched for or checked; `*stub` may still hold what
  // --stub gave, and the callers leave it unused in this case.
  if (a.packageOnly) return true;
  if (stub->empty() && !FoundCompanion(env, Companion::kStub, "--stub", stub)) return false;
  // The error_code form reports trouble as false where the other form would throw, so a missing
  // stub, a folder and an unreadable path all end in the message below.
  std::error_code ec;
  if (!fs::is_regular_file(*stub, ec)) {
    fprintf(env.err, "nep-pack: %s: no installer stub there; nothing was written\n", stub->c_str());
    return false;
  }
  std::string why;
  if (!CheckStub(*stub, plan->product, &why)) {
    fprintf(env.err, "nep-pack: %s; nothing was written\n", why.c_str());
    return false;
  }
  return true;
}

// A folder that does not exist yet is made, and the user is told: a
// mistyped -o then shows at once. false, with the reason, when it cannot be.
bool MakeOutputFolder(const std::string& output, bool quiet, const PackEnvironment& env) {
  // A bare name such as setup.exe has an empty parent path, meaning the current folder, and needs
  // nothing made.
  std::error_code ec;
  fs::path folder = fs::path(output).parent_path();
  if (folder.empty() || fs::is_directory(folder, ec)) return true;
  // create_directories can also return false with `ec` clear, when it created nothing. That case
  // gets its own wording, because the message of a clear code would speak of success.
  if (!fs::create_directories(folder, ec) || ec) {
    fprintf(env.err, "nep-pack: cannot create the folder %s for the output: %s; nothing was written\n",
            folder.string().c_str(), ec ? ec.message().c_str() : "it is in the way");
    return false;
  }
  if (!quiet) fprintf(env.err, "nep-pack: created the folder %s for the output\n", folder.string().c_str());
  return true;
}

// Packs the plan into `output`, an installer made from `stub` or a bare
// package, with the progress bar and, unless quiet, the summary.
int WriteBuild(const Args& a, const PackEnvironment& env, const Plan& plan,
               const std::string& stub, const std::string& output) {
  // The unset values, 0 threads and level -1, are handed on as they are; choosing the real number
  // is left to the packing code.
  PackOptions options;
  options.threads = a.threads;
  options.level = a.level;
  // The callback holds `bar` by reference, so the bar has to outlive the packing call, as it does
  // by being declared in this function.
  ProgressBar bar(env.err, env.terminal && !a.quiet, plan.totalBytes);
  options.progress = [&bar](uint64_t done) { bar.update(done); };
  std::string error;
  bool removedSignature = false;
  bool ok;
  if (a.packageOnly) {
    ok = WritePlannedPackage(plan, output, options, &error);
  } else {
    ok = BuildInstaller(plan, stub, options, output, &removedSignature, &error);
  }
  // The bar and the messages share env.err, so the bar is finished before either outcome is
  // reported.
  bar.finish();
  if (!ok) {
    fprintf(env.err, "nep-pack: %s\n", error.c_str());
    return kExitFailed;
  }
  // The figures come from reading the finished file back. If that fails, the summary is left out
  // and the command still succeeds, since the output has been written by then.
  if (!a.quiet) {
    if (removedSignature) fprintf(env.err, "nep-pack: removed the stub's signature\n");
    PackageView view;
    if (ViewPackage(output, &view, &error)) {
      fprintf(env.out, "%s: %d files, %s, packed to %s\n", output.c_str(), view.fileCount,
              ProgressBar::Bytes(double(view.fileBytes)).c_str(),
              ProgressBar::Bytes(double(view.filePacked)).c_str());
    }
  }
  return kExitOk;
}

// Every check comes before the first write: the manifest, then the uninstaller and stub, then the
// overlap of outputs and inputs. That order is what makes the "nothing was written" in the
// messages true, so a new step that writes belongs after the --check return.
int Build(const Args& a, const PackEnvironment& env) {
  std::string manifest = a.positional.empty() ? "nep.toml" : a.positional[0];
  Diagnostics diagnostics(manifest);
  Plan plan;
  bool ok = LoadManifest(manifest, &plan, &diagnostics, a.previous);
  // Printed before `ok` is looked at, so that whatever was noted during a successful load is shown
  // as well.
  diagnostics.print(env.err);
  if (!ok) {
    fprintf(env.err, "nep-pack: %d error%s in %s; nothing was written\n", diagnostics.errorCount(),
            diagnostics.errorCount() == 1 ? "" : "s", manifest.c_str());
    return kExitFailed;
  }
  std::string stub;
  if (!FindBuildCompanions(a, env, &plan, &stub)) return kExitFailed;
  if (a.verbose) {
    for (const ExcludedFile& e : plan.excluded) {
      fprintf(env.out, "excluded %s (exclude \"%s\", %s:%d)\n", e.hostPath.c_str(),
              e.pattern.c_str(), manifest.c_str(), e.pos.line);
    }
  }
  std::string output = a.output.empty() ? (a.packageOnly ? "package.bin" : "setup.exe") : a.output;
  std::string input;
  std::vector<std::string> outputs = {output};
  // An installer build also uses a temporary path beside the output, so an input lying under that
  // name has to be caught too.
  if (!a.packageOnly) outputs.push_back(InstallerTemporaryPath(output));
  if (OutputIsAnInput(outputs, BuildInputs(plan, manifest, a.packageOnly ? "" : stub), &input)) {
    fprintf(env.err, "nep-pack: the output %s is the input %s; nothing was written\n",
            output.c_str(), input.c_str());
    return kExitFailed;
  }
  // With --check the companions and the overlap have been tested as well, so it fails when no stub
  // can be found, unless --package-only is given. The output folder is not created.
  if (a.check) return kExitOk;
  if (!MakeOutputFolder(output, a.quiet, env)) return kExitFailed;
  return WriteBuild(a, env, plan, stub, output);
}

int Init(const Args& a, const PackEnvironment& env) {
  std::string dir = a.positional.empty() ? "." : a.positional[0];
  std::string path, summary, error;
  // A schema that is not found is no error here: `found` is then empty and is passed on as it is.
  std::string schema = FindCompanion(env.executableDir, Companion::kSchema).found;
  if (!WriteStarterManifest(dir, schema, &path, &summary, &error)) {
    fprintf(env.err, "nep-pack init: %s; nothing was written\n", error.c_str());
    return kExitFailed;
  }
  if (!a.quiet) {
    fprintf(env.out, "wrote %s %s\ncheck it with: nep-pack build --check %s\n",
            path.c_str(), summary.c_str(), path.c_str());
  }
  return kExitOk;
}

// nep-pack's version, and the stub and the uninstaller it finds by itself
// with the version the stub records.
int Version(const PackEnvironment& env) {
  // Missing companions, or a stub that cannot be read, are part of the answer and go to env.out;
  // the status is kExitOk in each case.
  fprintf(env.out, "nep-pack %s\n", NEP_VERSION_TEXT);
  CompanionSearch stub = FindCompanion(env.executableDir, Companion::kStub);
  std::string version, error;
  if (stub.found.empty()) {
    fprintf(env.out, "stub: none found\n");
  } else if (!ReadStubVersion(stub.found, &version, &error)) {
    fprintf(env.out, "stub: %s\n", PrintableText(error).c_str());
  } else {
    fprintf(env.out, "stub %s %s\n", version.empty() ? "(no version recorded)" : version.c_str(),
            stub.found.c_str());
  }
  CompanionSearch uninstaller = FindCompanion(env.executableDir, Companion::kUninstaller);
  fprintf(env.out, "uninstaller %s\n",
          uninstaller.found.empty() ? "none found" : uninstaller.found.c_str());
  return kExitOk;
}

int Inspect(const Args& a, const PackEnvironment& env) {
  PackageView view;
  std::string error;
  if (!ViewPackage(a.positional[0], &view, &error, a.codePage)) {
    PrintErrors(error, env.err);
    return kExitFailed;
  }
  if (a.json) {
    PrintPackageJson(view, env.out);
  } else {
    PrintPackageText(view, env.out);
  }
  return kExitOk;
}

int Extract(const Args& a, const PackEnvironment& env) {
  std::string error;
  ExtractOptions options;
  options.codePage = a.codePage;
  int count = ExtractPackage(a.positional[0], a.positional[1], options, &error);
  // Only a negative count means failure; a package without files to extract gives 0 and succeeds.
  if (count < 0) {
    PrintErrors(error, env.err);
    return kExitFailed;
  }
  if (!a.quiet) fprintf(env.out, "%d files written below %s\n", count, a.positional[1].c_str());
  return kExitOk;
}

int Verify(const Args& a, const PackEnvironment& env) {
  VerifyReport report;
  std::string error;
  const std::string& path = a.positional[0];
  // There are two kinds of failure: false means that the check could not be carried out, with the
  // reason in `error`, while damage that was found is listed in report.failures after a true
  // return. Both end in kExitFailed.
  if (!VerifyPackage(path, &report, &error)) {
    PrintErrors(error, env.err);
    return kExitFailed;
  }
  // Notes are printed even with --quiet and do not change the exit status; only failures do.
  for (const std::string& note : report.notes) PrintErrors(path + ": " + note, env.err);
  for (const std::string& failure : report.failures) PrintErrors(path + ": " + failure, env.err);
  if (!report.failures.empty()) {
    fprintf(env.err, "nep-pack: %s: damaged (%zu finding%s)\n", path.c_str(),
            report.failures.size(), report.failures.size() == 1 ? "" : "s");
    return kExitFailed;
  }
  if (!a.quiet) {
    fprintf(env.out, "%s: intact: %u records, %d files, %llu chunks, %llu bytes checked%s",
            path.c_str(), report.records, report.files, (unsigned long long)report.chunks,
            (unsigned long long)report.fileBytes,
            report.checksum ? ", the package's checksum matches" : "");
    if (report.rawPieces) {
      fprintf(env.out, "; %llu pieces stored raw carry no check",
              (unsigned long long)report.rawPieces);
    }
    fprintf(env.out, "\n");
  }
  return kExitOk;
}

int Attach(const Args& a, const PackEnvironment& env) {
  // ParseArgs knows no required options, so the need for -o is tested here, and it counts as bad
  // usage rather than failed work.
  if (a.output.empty()) {
    fprintf(env.err, "nep-pack attach: give the installer to write with -o OUT.exe\n");
    return kExitUsage;
  }
  PackageView view;
  std::string error;
  // Two cases share this branch, told apart by `error`: it is empty when the file was read well
  // but turned out to be an installer. The joined text is a temporary that lives until the fprintf
  // call ends, so its c_str() stays valid for the call.
  if (!ViewPackage(a.positional[1], &view, &error) || view.inExecutable) {
    fprintf(env.err, "nep-pack: %s\n",
            error.empty() ? (a.positional[1] + ": an installer, not a bare package").c_str()
                          : error.c_str());
    return kExitFailed;
  }
  std::string input;
  if (OutputIsAnInput({a.output, a.output + ".stub"}, {a.positional[0], a.positional[1]}, &input)) {
    fprintf(env.err, "nep-pack: the output %s is the input %s; nothing was written\n",
            a.output.c_str(), input.c_str());
    return kExitFailed;
  }
  bool removedSignature = false;
  // Attach reads no manifest, so there is no product data to give and a default ProductInfo stands
  // in its place.
  if (!WriteInstaller(a.positional[0], a.positional[1], ProductInfo(), a.output,
                      &removedSignature, &error)) {
    fprintf(env.err, "nep-pack: %s\n", error.c_str());
    return kExitFailed;
  }
  if (removedSignature) fprintf(env.err, "nep-pack: removed the stub's signature\n");
  return kExitOk;
}

}  // namespace

int RunPackCommand(const std::vector<std::string>& args, const PackEnvironment& env) {
  // The same help text goes to env.err with a usage status here, and to env.out with success when
  // it was asked for.
  if (args.empty()) {
    fputs(kMainHelp, env.err);
    return kExitUsage;
  }
  const std::string& command = args[0];
  if (IsHelp(command)) {
    fputs(kMainHelp, env.out);
    return kExitOk;
  }
  if (command == "--version") return Version(env);
  // One row describes a command completely. `options` holds long names, and each needs a branch in
  // ParseArgs as well: a name listed only here would still be refused as unknown. `least` and
  // `most` must cover every positional index that `run` uses without a test.
  struct Command {
    const char* name;
    const char* help;
    std::vector<std::string> options;
    size_t least, most;
    int (*run)(const Args&, const PackEnvironment&);
  };
  const Command commands[] = {
      {"init", kInitHelp, {"--quiet"}, 0, 1, Init},
      {"build", kBuildHelp,
       {"--output", "--stub", "--uninstaller", "--previous", "--threads", "--level", "--quiet",
        "--verbose", "--package-only", "--check"},
       0, 1, Build},
      {"inspect", kInspectHelp, {"--json", "--codepage"}, 1, 1, Inspect},
      {"extract", kExtractHelp, {"--quiet", "--codepage"}, 2, 2, Extract},
      {"verify", kVerifyHelp, {"--quiet"}, 1, 1, Verify},
      {"attach", kAttachHelp, {"--output"}, 2, 2, Attach},
  };
  for (const Command& c : commands) {
    if (command != c.name) continue;
    Args parsed;
    if (!ParseArgs(args, 1, command, c.options, &parsed, env.err)) return kExitUsage;
    // Help is looked at before the arguments are counted, so "nep-pack extract --help" works
    // without FILE and DIR.
    if (parsed.help) {
      fputs(c.help, env.out);
      return kExitOk;
    }
    if (!WantCount(parsed, c.least, c.most, command, env.err)) return kExitUsage;
    // Nothing a package or a manifest holds may end the process: memory
    // that cannot be had, or any other exception, is a failure like any.
    try {
      // std::bad_alloc derives from std::exception, so its handler has to stay first to be
      // reached. Both handlers fall out of the try block to the kExitFailed below.
      return c.run(parsed, env);
    } catch (const std::bad_alloc&) {
      fprintf(env.err, "nep-pack %s: not enough memory for this input; nothing more was done\n",
              command.c_str());
    } catch (const std::exception& e) {
      fprintf(env.err, "nep-pack %s: %s\n", command.c_str(), PrintableText(e.what()).c_str());
    }
    return kExitFailed;
  }
  fprintf(env.err, "nep-pack: unknown command \"%s\"; see nep-pack --help\n", command.c_str());
  return kExitUsage;
}
