// The product's language, as the user sees it: a German product with two
// texts of its own (language.toml) shows both in the real dialog and its
// uninstaller, from the resources nep-pack replaced. And every built-in
// language fits its controls: each text that a control of dialog 101
// shows is measured with that control's own font against its client
// rectangle, on the dialog made from the installer's own template by the
// dialog manager; the live installer shows the same labels. A glyph the
// font lacks (CJK here, without a CJK font) counts one em, the width of a
// full-width glyph in a font that has it. nep-pack's estimate
// (package/text_room.h) must be at least what is measured.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "pack/languages.h"
#include "package/product_texts.h"
#include "package/text_room.h"
#include "uninstall/uninstall_support.h"

namespace {

std::wstring Utf16(const std::string& utf8) {
  std::vector<wchar_t> text(utf8.size() + 1);
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), int(text.size()));
  return n > 0 ? std::wstring(text.data()) : std::wstring();
}

std::wstring WindowTextW(HWND window) {
  wchar_t text[512] = L"";
  GetWindowTextW(window, text, 512);
  return text;
}

std::string Stage(const std::string& name) {
  return nep_test::WindowsPath(std::string(NEP_LANGUAGE_STAGE) + "/" + name);
}

TEST(LanguageInstaller, GermanAndTheProductsOwnTextsShowInTheDialogAndTheUninstaller) {
  std::string setup = nep_test::WindowsPath(NEP_LANGUAGE_SETUP);
  std::string dest = nep_test::WindowsTempPath("Hallo");
  nep_test::InstallerProcess process;
  ASSERT_TRUE(process.start(setup, "\"" + setup + "\"", nep_test::TestFolder()));
  HWND dialog = process.waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no dialog 101";
  EXPECT_EQ(WindowTextW(dialog), L"Hallo installieren");
  EXPECT_EQ(WindowTextW(GetDlgItem(dialog, 1006)), L"Los");  // the product's own
  EXPECT_EQ(WindowTextW(GetDlgItem(dialog, 1007)), L"Abbrechen");
  EXPECT_EQ(WindowTextW(GetDlgItem(dialog, 1001)), L"\x00C4ndern");
  EXPECT_EQ(WindowTextW(GetDlgItem(dialog, 1023)), L"Zielverzeichnis");
  EXPECT_EQ(WindowTextW(GetDlgItem(dialog, 1002)), L"Desktopsymbole");
  EXPECT_EQ(WindowTextW(GetDlgItem(dialog, 1021)), L"N\x00F6tig");
  ASSERT_TRUE(nep_test::SetControlText(dialog, 1000, dest));
  nep_test::PressButton(dialog, 1006);
  nep_test::MessageBoxInfo box;
  ASSERT_EQ(process.waitForRunEnd(dialog, &box, 30000, " Installation abgeschlossen!"),
            nep_test::kRunCompleted)
      << "no completion view; message: " << box.caption << ": " << box.text;
  EXPECT_EQ(WindowTextW(GetDlgItem(dialog, 1014)), L" Installation abgeschlossen!");
  EXPECT_EQ(WindowTextW(GetDlgItem(dialog, 1007)), L"OK");
  nep_test::PressButton(dialog, 1007);
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  // The uninstaller's Start-menu shortcut is named in German too.
  std::string group = nep_uninstall_test::ShellFolder(CSIDL_PROGRAMS) + "\\Hallo";
  EXPECT_TRUE(nep_test::PathExists(group + "\\Hallo deinstallieren.lnk"));

  nep_uninstall_test::PrivateTempFolder(nep_test::TestFolder());
  nep_uninstall_test::Conversation talk =
      nep_uninstall_test::Uninstall(dest + "\\nep-uninstall.exe", "Hallo", IDYES);
  ASSERT_TRUE(talk.asked) << talk.message;
  EXPECT_EQ(talk.question, "Soll Hallo wirklich entfernt werden?");  // the product's own
  EXPECT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, "Hallo wurde entfernt.");
  EXPECT_FALSE(nep_test::PathExists(dest));
  EXPECT_FALSE(nep_test::PathExists(group));
}

// What the dialog draws besides a label's text, in pixels: a push
// button's edges and focus frame, a check box's box and the gap after it,
// a group box's frame before its caption and as much after it.
int Besides(HWND control) {
  char name[32] = "";
  GetClassNameA(control, name, sizeof name);
  LONG style = GetWindowLongA(control, GWL_STYLE);
  if (lstrcmpiA(name, "Button") != 0) return 0;
  switch (style & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX: return GetSystemMetrics(SM_CXMENUCHECK) + 6;
    case BS_GROUPBOX: return 16;
    default: return 8;
  }
}

// `text` as `control` draws it, in pixels.
int Measure(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  int em = metrics.tmHeight - metrics.tmInternalLeading;
  SIZE size = {};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  int width = size.cx;
  std::vector<WORD> glyphs(text.size() + 1);
  GetGlyphIndicesW(dc, text.c_str(), int(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  for (size_t i = 0; i < text.size(); ++i) {
    bool pair = IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size();
    if (glyphs[i] == 0xFFFF) {
      SIZE box = {};
      GetTextExtentPoint32W(dc, &text[i], pair ? 2 : 1, &box);
      width += em - box.cx;
    }
    if (pair) ++i;
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return width;
}

INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class LanguageFit : public ::testing::TestWithParam<std::string> {};

TEST_P(LanguageFit, EveryTextFitsItsControl) {
  const std::string tag = GetParam();
  const BuiltinLanguage* language = FindBuiltinLanguage(tag.c_str());
  ASSERT_TRUE(language || tag == NEP_ENGLISH_TAG) << tag;
  std::string setup = Stage(tag + "-setup.exe");

  // The live installer shows the language's labels.
  nep_test::InstallerProcess process;
  ASSERT_TRUE(process.start(setup, "\"" + setup + "\"", nep_test::TestFolder()));
  HWND live = process.waitForDialog();
  ASSERT_NE(live, nullptr) << "no dialog 101";

  // The same template, made by the dialog manager here, where its fonts
  // can be asked.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  HMODULE module = LoadLibraryExA(setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HWND dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(101), nullptr, Quiet, 0);
  ASSERT_NE(dialog, nullptr);
  for (size_t i = 0; i < kProductTextCount; ++i) {
    const ProductText& row = kProductTexts[i];
    if (row.program != kTextOfInstaller || !row.control) continue;
    const char* builtin = language ? BuiltinText(*language, row.key) : row.english;
    ASSERT_NE(builtin, nullptr) << row.key;
    std::wstring text = Utf16(builtin);
    if (row.place == kTextInDialog) {
      EXPECT_EQ(WindowTextW(GetDlgItem(live, row.control)), text) << tag << " " << row.key;
      EXPECT_EQ(WindowTextW(GetDlgItem(dialog, row.control)), text) << tag << " " << row.key;
    }
    HWND control = GetDlgItem(dialog, row.control);
    RECT client;
    GetClientRect(control, &client);
    int room = client.right - Besides(control);
    int width = Measure(control, text);
    EXPECT_LE(width, room) << tag << " " << row.key << " \"" << builtin << "\" is cut: " << width
                           << " pixels in " << room;
    EXPECT_GE(EstimatedTextWidth(builtin), width)
        << tag << " " << row.key << ": nep-pack's estimate is below the measure";
  }
  DestroyWindow(dialog);
  FreeLibrary(module);
  nep_test::PressButton(live, 1007);
  DWORD code = 99;
  EXPECT_TRUE(process.waitForExit(&code));
}

std::vector<std::string> BuiltinTags() {
  std::vector<std::string> tags;
  std::stringstream list(NEP_BUILTIN_LANGUAGES);
  for (std::string tag; std::getline(list, tag, ',');) tags.push_back(tag);
  return tags;
}

std::string TagName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Builtin, LanguageFit, ::testing::ValuesIn(BuiltinTags()), TagName);

}  // namespace
