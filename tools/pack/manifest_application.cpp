// [application]: the product's name, where it goes, what runs after it,
// the package's code page and the keys that change the installer itself.
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <toml++/toml.h>

#include "pack/manifest_reader.h"
#include "pack/product_resources.h"
#include "package/code_pages.h"
#include "package/format.h"
#include "package/names.h"
#include "package/package_writer.h"

namespace fs = std::filesystem;

void ManifestReader::checkVersion(const std::string& version, SourcePos pos) {
  int parts = 0;
  size_t start = 0;
  bool ok = !version.empty();
  while (ok && start <= version.size()) {
    size_t end = version.find('.', start);
    if (end == std::string::npos) end = version.size();
    std::string part = version.substr(start, end - start);
    ok = !part.empty() && part.size() <= 5 &&
         part.find_first_not_of("0123456789") == std::string::npos && std::stoul(part) <= 65535;
    ++parts;
    start = end + 1;
  }
  if (!ok || parts > 4) {
    error(pos, "version " + Quoted(version) +
                   " is not one to four numbers of 0 to 65535 separated by dots, e.g. \"1.2.0\"");
  }
}

void ManifestReader::checkIcon(const std::string& path, SourcePos pos) {
  std::vector<uint8_t> bytes;
  std::vector<IconImage> images;
  std::string why;
  if (!ReadWholeFile(path, &bytes)) {
    error(pos, "icon " + Quoted(path) + " cannot be opened; check the path");
  } else if (!ReadIconFile(bytes, &images, &why)) {
    error(pos, "icon " + Quoted(path) + " " + why + "; give a Windows .ico file");
  }
}

// `uninstaller = true`: the uninstaller's file (its host path is filled
// in when building) and its Start-menu shortcut, here in record order.
void ManifestReader::readUninstaller(const ManifestValue& value) {
  if (!value.flag) return;
  const SourcePos pos = value.pos;
  std::string name = NEP_UNINSTALLER_NAME;
  for (const Installed& other : installed_) {
    if (other.key == fold(name)) {
      error(other.pos, Quoted(name) + " is the uninstaller's name; install this file under another one");
    }
  }
  installed_.push_back({name, pos, fold(name)});
  installedLine_.emplace(fold(name), pos.line);
  PlannedRecord& file = add(kTagCopy, pos);
  file.text = name;
  file.uninstaller = true;
  plan_->uninstaller = true;
  if (!appName_.empty()) {
    PlannedRecord& link = add(kTagGroupLink, pos);
    link.text = "Uninstall " + appName_;
    uninstallerLink_ = link.text;
    link.second = name;
  }
}

// The name is read before the other keys, since they use it. A name of
// another type than a string is reported in its turn, as every key's is.
void ManifestReader::readAppName(const toml::table& t) {
  const toml::node* node = t.get("name");
  if (!node) {
    error(PosOf(t.source()), "[application] needs \"name\" = \"...\"");
    return;
  }
  if (!node->is_string()) return;
  std::string text = node->as_string()->get(), ansi;
  SourcePos at = PosOf(node->source());
  plan_->product.productName = text;
  appNameOk_ = toAnsi(text, at, "the application name", &ansi);
  if (!appNameOk_) return;
  appName_ = ansi;
  appNamePos_ = at;
  if (ansi.empty()) {
    error(at, "the application name is empty; give the product's name");
  } else if (!textsGiven_ && ansi.size() > kMaxAppNameLength) {
    error(at, "the application name is " + std::to_string(ansi.size()) +
                  " characters long; the setup dialog shows at most " +
                  std::to_string(kMaxAppNameLength) + " (in \"for install <name>\"); shorten it");
  }
}

void ManifestReader::readAppNameRecords(const ManifestValue& value) {
  if (!appNameOk_) return;
  add(kTagAppName, value.pos).text = appName_;
  add(kTagSum, value.pos);
}

namespace {

// A Windows environment variable written as %NAME%, or an empty text.
std::string VariableIn(const std::string& text) {
  size_t open = text.find('%');
  while (open != std::string::npos) {
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) return "";
    std::string name = text.substr(open + 1, close - open - 1);
    bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return isalnum(uint8_t(c)) || c == '_' || c == '(' || c == ')' || c == ' ';
    });
    if (word) return text.substr(open, close - open + 1);
    open = close;
  }
  return "";
}

}  // namespace

void ManifestReader::readDestination(const ManifestValue& value) {
  std::string ansi;
  // The installer takes the value.text literally and joins any value.text that is not
  // a full path to its own folder.
  std::string variable = VariableIn(value.text);
  if (!variable.empty()) {
    error(value.pos, "the destination " + Quoted(value.text) + " holds " + variable +
                 ", which the installer takes literally (it expands no variable): it would "
                 "install into a folder of that name beside setup.exe; give a full path such as "
                 "\"C:\\Tools\", or leave the destination out to propose the user's "
                 "application-data folder");
    return;
  }
  bool full = value.text.size() >= 3 && isalpha(uint8_t(value.text[0])) && value.text[1] == ':' &&
              (value.text[2] == '\\' || value.text[2] == '/');
  if (!full) {
    error(value.pos, "the destination " + Quoted(value.text) + " is not a full path (a drive, a colon and a "
                 "backslash): the installer would take it as a folder beside setup.exe; give "
                 "one such as \"C:\\Tools\", or leave the destination out to propose the "
                 "user's application-data folder");
    return;
  }
  if (toAnsi(value.text, value.pos, "the destination", &ansi) && checkShortText(ansi, value.pos, "the destination")) {
    std::string last = ansi;
    while (!last.empty() && (last.back() == '\\' || last.back() == '/')) last.pop_back();
    size_t cut = last.find_last_of("\\/");
    last = cut == std::string::npos ? last : last.substr(cut + 1);
    if (appNameOk_ && !appName_.empty() && fold(last) == fold(appName_)) {
      std::string made = utf8(ansi);
      if (made.back() != '\\' && made.back() != '/') made += "\\";
      diag_->warning(value.pos, "the destination " + Quoted(value.text) + " already ends with the application's "
                        "name, which the installer adds to it: it would install into " +
                        Quoted(made + utf8(appName_)) + "; give the folder above it");
    }
    haveDestination_ = true;
    destination_ = ansi;
    destinationPos_ = value.pos;
    add(kTagDefaultDir, value.pos).text = ansi;
  }
}

void ManifestReader::readRun(const ManifestValue& value) {
  std::string ansi, normalised;
  if (!toAnsi(value.text, value.pos, "the program to run", &ansi)) return;
  if (ansi.find(':') != std::string::npos) {
    normalised = ansi;  // an absolute program outside the install directory
  } else if (!checkRelativePath(ansi, value.pos, "the program to run", &normalised)) {
    return;
  } else {
    references_.push_back({normalised, value.pos, "the program to run"});
    runInstalled_ = normalised;
  }
  if (checkShortText(normalised, value.pos, "the program to run")) add(kTagRun, value.pos).text = normalised;
}

void ManifestReader::readPackageName(const ManifestValue& value) {
  bool ascii = std::all_of(value.text.begin(), value.text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (!ascii || value.text.size() >= size_t(kNameFieldSize)) {
    error(value.pos, "package name " + Quoted(value.text) + " must be at most 15 plain ASCII characters; shorten it");
  } else {
    plan_->packageName = value.text;
  }
}

void ManifestReader::readVersion(const ManifestValue& value) {
  checkVersion(value.text, value.pos);
  plan_->product.version = value.text;
}

void ManifestReader::readCompany(const ManifestValue& value) {
  plan_->product.company = value.text;
  companyPos_ = value.pos;
}

void ManifestReader::readDescription(const ManifestValue& value) {
  plan_->product.description = value.text;
}

void ManifestReader::readIcon(const ManifestValue& value) {
  std::string path = (fs::path(plan_->baseDir) / value.text).string();
  checkIcon(path, value.pos);
  plan_->product.iconPath = path;
}

void ManifestReader::readElevation(const ManifestValue& value) {
  if (value.text == "admin") {
    plan_->product.admin = true;
  } else if (value.text != "user") {
    error(value.pos, "elevation must be \"user\" (the installer runs with the user's rights) or "
             "\"admin\" (Windows asks for an administrator first), not " + Quoted(value.text));
  }
}

// `codepage` is read before anything else: every text is converted into it.
void ManifestReader::readCodePage(const toml::table& root) {
  const toml::table* application = root.get_as<toml::table>("application");
  const toml::node* node = application ? application->get("codepage") : nullptr;
  if (!node) return;
  const toml::value<int64_t>* number = node->as_integer();
  const toml::value<std::string>* name = node->as_string();
  if (name && strcasecmp(name->get().c_str(), "utf-8") == 0) {
    codePage_ = kUtf8CodePage;
  } else if (!number || !IsPackageCodePage(int(number->get())) ||
             number->get() != int(number->get())) {
    error(PosOf(node->source()),
          "codepage must be \"utf-8\" (any character, on Windows 10 version 1903 and later) "
          "or a Windows ANSI code page: 874 (Thai), 932 (Japanese), 936 (Simplified Chinese), "
          "949 (Korean), 950 (Traditional Chinese) or 1250 to 1258 (e.g. 1251 for Cyrillic), "
          "written as a number");
    return;
  } else {
    codePage_ = int(number->get());
  }
  SetNameCodePage(codePage_);
}

// The package records its code page unless it is the default one, so that
// a package for Windows-1252 stays as it always was.
void ManifestReader::readCodePageRecord(const ManifestValue& value) {
  if (codePage_ == kDefaultCodePage) return;
  add(kTagCodePage, value.pos).text = std::to_string(codePage_);
  // UTF-8 shows as meant on any Windows that runs the installer in it;
  // on an older one the installer says so and does nothing.
  plan_->product.utf8 = codePage_ == kUtf8CodePage;
  if (plan_->product.utf8) return;
  diag_->warning(value.pos, "the installer shows its texts as meant only on a Windows whose ANSI code "
                    "page (the language for non-Unicode programs) is " + CodePageName(codePage_) +
                    "; on any other, names and texts come out as other characters");
}

// `level = N`: the deflate level of every packed piece.
void ManifestReader::readLevel(const ManifestValue& value) {
  const toml::value<int64_t>* number = value.node.as_integer();
  if (!number || number->get() < 0 || number->get() > kMaxPackLevel) {
    error(value.pos, "\"level\" in [application] must be a whole number from 0 (no compression) to " +
                   std::to_string(kMaxPackLevel) + " (smallest), not " +
                   (number ? std::to_string(number->get()) : TypeName(value.node)));
    return;
  }
  plan_->level = int(number->get());
}

void ManifestReader::readApplication(const ManifestValue& section) {
  const toml::table* t = sectionTable(section.node, "application", section.pos);
  if (!t) return;
  haveApplication_ = true;
  const std::string where = "[application]";
  checkKeys(*t, where, KeysOf("application"));
  readAppName(*t);
  for (auto [key, node] : InSourceOrder(*t)) {
    const ManifestKey* row = FindKey("application", std::string(key->str()));
    if (!row) continue;  // reported as unknown
    ManifestValue value{*node, PosOf(node->source()), std::string(), false};
    // A string or a boolean is checked here; a reader checks any other type.
    bool typed = row->type == ManifestType::kString    ? stringOf(*node, row->key, where, &value.text)
                 : row->type == ManifestType::kBoolean ? flagOf(*node, row->key, where, &value.flag)
                                                       : true;
    if (typed && row->read) (this->*row->read)(value);
  }
}

namespace {

// A destination such as C:\Program Files\... or c:/windows: the folders
// of the system that only an administrator may write to.
bool IsSystemFolder(const std::string& ansi) {
  if (ansi.size() < 3 || ansi[1] != ':' || (ansi[2] != '\\' && ansi[2] != '/')) return false;
  size_t end = ansi.find_first_of("\\/", 3);
  std::string level = ansi.substr(3, end == std::string::npos ? std::string::npos : end - 3);
  while (!level.empty() && level.back() == ' ') level.pop_back();  // the installer drops them
  for (const char* system : {"Program Files", "Program Files (x86)", "Windows"}) {
    if (strcasecmp(level.c_str(), system) == 0) return true;
  }
  return false;
}

}  // namespace

// Without elevation the installer has the user's rights, which do not
// reach the system's folders or the machine's part of the registry (an
// administrator's neither, under UAC): the install would end in an error.
void ManifestReader::checkElevation() {
  if (plan_->product.admin) return;
  if (haveDestination_ && IsSystemFolder(destination_)) {
    diag_->warning(destinationPos_,
                   "the destination " + Quoted(utf8(destination_)) +
                       " is a system folder, which only an administrator may write to; add "
                       "elevation = \"admin\" to [application], or leave the destination out "
                       "to propose the user's own application-data folder");
  }
  if (machineKey_) {
    diag_->warning(machineKeyPos_,
                   "a key below \"HLM\" can be made only by an administrator; add elevation = "
                   "\"admin\" to [application], or use \"HCU\" for the current user");
  }
}
