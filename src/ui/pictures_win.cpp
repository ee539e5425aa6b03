#include "ui/pictures.h"

#include "package/entry_text.h"
#include "package/format.h"
#include "package/package_archive.h"
#include "shell/setup_state.h"
#include "ui/picture_layout.h"
#include "ui/resource_ids.h"

HBITMAP LoadPicture(HDC dc, PackageArchive* archive, const char* name) {
  if (!archive) return nullptr;
  int32_t index = archive->findName(name);
  if (index < 0) return nullptr;
  const uint8_t* entry = archive->fetchByName(name);
  if (!entry) return nullptr;
  HBITMAP bitmap = nullptr;
  uint32_t bits = 0;
  if (FindPictureBits(entry, EntryPayloadSize(archive, index), &bits) == kPictureOk) {
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(entry);
    bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, entry + bits, info,
                            DIB_RGB_COLORS);
  }
  archive->releaseByName(name);
  return bitmap;
}

namespace {

// A picture control sizes its window, frame included, to the bitmap, and
// Wine's then draws the bitmap stretched into the smaller client area: with
// the frame of WS_EX_DLGMODALFRAME, 3 pixels a side, one row and column in
// every few is dropped and merged with its neighbour (a grid of dark dots).
// So the window is grown by the frame, making the client area exactly the
// bitmap's size and the drawing one to one. Where the control already does
// this, nothing changes.
void FitControlToBitmap(HWND control, HBITMAP bitmap) {
  BITMAP info;
  RECT window, client;
  if (!control || GetObjectA(bitmap, sizeof info, &info) != sizeof info ||
      !GetWindowRect(control, &window) || !GetClientRect(control, &client)) {
    return;
  }
  int frameX = (window.right - window.left) - (client.right - client.left);
  int frameY = (window.bottom - window.top) - (client.bottom - client.top);
  SetWindowPos(control, nullptr, 0, 0, info.bmWidth + frameX, info.bmHeight + frameY,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives `bitmap` to `control`; returns the bitmap it showed until then.
HBITMAP PlaceBitmap(HWND dialog, int control, HBITMAP bitmap) {
  HBITMAP previous = reinterpret_cast<HBITMAP>(SendDlgItemMessageA(
      dialog, control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  if (bitmap) FitControlToBitmap(GetDlgItem(dialog, control), bitmap);
  return previous;
}

void PlacePicture(HWND dialog, HDC dc, int control, const char* name) {
  HBITMAP bitmap = LoadPicture(dc, setupState.archive, name);
  if (bitmap) PlaceBitmap(dialog, control, bitmap);
}

}  // namespace

void LoadDialogPictures(HWND dialog) {
  HDC dc = GetDC(dialog);
  setupState.progressPicture = LoadPicture(dc, setupState.archive, NEP_PICTURE_PROGRESS);
  setupState.donePicture = LoadPicture(dc, setupState.archive, NEP_PICTURE_DONE);
  PlacePicture(dialog, dc, IDC_TITLE_PICTURE, NEP_PICTURE_TITLE);
  PlacePicture(dialog, dc, IDC_SIDE_PICTURE, NEP_PICTURE_SIDE);
  PlacePicture(dialog, dc, IDC_LOGO_PICTURE, NEP_PICTURE_LOGO);
  ReleaseDC(dialog, dc);
}

void SwitchTitlePicture(HWND dialog, HBITMAP picture) {
  if (!picture) return;
  HBITMAP previous = PlaceBitmap(dialog, IDC_TITLE_PICTURE, picture);
  if (previous) DeleteObject(previous);
  HWND control = GetDlgItem(dialog, IDC_TITLE_PICTURE);
  InvalidateRect(control, nullptr, FALSE);
  UpdateWindow(control);
}

void ClearDialogPictures(HWND dialog) {
  static const int kControls[] = {IDC_TITLE_PICTURE, IDC_SIDE_PICTURE, IDC_LOGO_PICTURE};
  for (int control : kControls) {
    HBITMAP previous = PlaceBitmap(dialog, control, nullptr);
    if (previous) DeleteObject(previous);
  }
}
