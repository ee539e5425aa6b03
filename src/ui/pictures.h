// The pictures of dialog 101: made from package entries at dialog
// initialisation, switched in the title control during the installation,
// and deleted with the controls that own them when the dialog ends.
//
// Ownership: a bitmap placed in a picture control belongs to that control
// until it is replaced by the title switch or removed by the clean-up;
// progressPicture and donePicture belong to setupState until their switch.
#ifndef NEP_UI_PICTURES_H
#define NEP_UI_PICTURES_H

#include <windows.h>

struct PackageArchive;

// A device-dependent bitmap, compatible with `dc`, of the picture entry
// `name`; none when the package has no such entry or its layout does not
// fit inside the entry (picture_layout.h) or GDI cannot make it. The entry
// is released whatever happens.
HBITMAP LoadPicture(HDC dc, PackageArchive* archive, const char* name);

// Makes all five bitmaps: progressPicture and donePicture into setupState,
// "title", "pic" and "nep" into controls 1008, 1009 and 1010.
void LoadDialogPictures(HWND dialog);

// Places `picture` in control 1008, deletes what it showed before and
// repaints the control at once. Does nothing for none.
void SwitchTitlePicture(HWND dialog, HBITMAP picture);

// Empties controls 1008, 1009 and 1010 and deletes the bitmaps they held.
void ClearDialogPictures(HWND dialog);

#endif
