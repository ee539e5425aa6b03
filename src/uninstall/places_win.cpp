// Logged paths resolved as the installer's calls resolved them, and the
// folders the rules name, held open by handle for the whole removal.
#include "uninstall/uninstall_win.h"

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

size_t ResolveLoggedPath(const char* text, wchar_t* resolved) {
  // Only what the installer can have written: a drive, a colon, and a
  // separator or nothing ("X:" as typed is the drive's root, which the
  // installer joins to names as "X:\name"). A relative text would be
  // resolved against this program's current directory instead.
  if (!IsDriveLetter(text[0]) || text[1] != ':' ||
      (text[2] && text[2] != '\\' && text[2] != '/')) {
    return 0;
  }
  wchar_t wide[kLineCapacity];
  int converted = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, wide,
                                      kLineCapacity - 1);
  if (converted <= 0) return 0;
  if (!text[2]) {
    wide[2] = L'\\';
    wide[3] = 0;
  }
  DWORD length = GetFullPathNameW(wide, kLineCapacity, resolved, nullptr);
  if (length == 0 || length >= kLineCapacity || !IsResolvedDrivePath(resolved, length)) {
    resolved[0] = 0;
    return 0;
  }
  return length;
}

bool OpenPlace(const wchar_t* path, const wchar_t* text, Place* place) {
  place->known = false;
  place->folder.handle = nullptr;
  size_t length = PathLength(text);
  if (length >= kLineCapacity) return false;
  for (size_t i = 0; i <= length; ++i) place->text[i] = text[i];
  place->length = FolderLength(place->text, length);
  place->text[place->length] = 0;
  if (!HoldFolder(path, &place->folder, place->heldPath) ||
      !IdentityOf(place->folder.handle, &place->identity)) {
    ReleaseFolder(&place->folder);
    return false;
  }
  place->known = true;
  return true;
}

void ClosePlace(Place* place) {
  ReleaseFolder(&place->folder);
  place->known = false;
}

void AddWideFailure(FailureReport* report, const wchar_t* path, size_t length, const char* why) {
  char text[kLineCapacity * 2];
  int converted = WideCharToMultiByte(CP_ACP, 0, path, static_cast<int>(length), text,
                                      sizeof text - 1, nullptr, nullptr);
  text[converted > 0 ? converted : 0] = 0;
  AddFailure(report, text, why);
}
