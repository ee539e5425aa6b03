/* Dialog 101's layout, in dialog units: x, y, width, height of each
   control. The resource script (ui/nep_installer.rc) builds the dialog
   from these, and nep-pack checks from them that every picture fits its
   place, so the two cannot drift apart. The resource compiler reads the
   defines only; the part below RC_INVOKED is C++. */
#ifndef NEP_PACKAGE_DIALOG_LAYOUT_H
#define NEP_PACKAGE_DIALOG_LAYOUT_H

#define NEP_DIALOG_WIDTH 227
#define NEP_DIALOG_HEIGHT 128

#define NEP_RECT_NEXT 115, 105, 39, 14
#define NEP_RECT_CANCEL 180, 105, 39, 14
#define NEP_RECT_INSTALL_DIR 5, 35, 175, 14
#define NEP_RECT_BROWSE 190, 35, 30, 14
#define NEP_RECT_FREE_LABEL 15, 62, 20, 8
#define NEP_RECT_DESKTOP_ICONS 135, 5, 87, 10
#define NEP_RECT_RUN_AFTER 135, 15, 65, 10
#define NEP_RECT_FREE_SPACE 40, 60, 51, 11
#define NEP_RECT_NEED_LABEL 15, 78, 19, 8
#define NEP_RECT_NEED_SPACE 40, 78, 50, 8
#define NEP_RECT_SIDE_PICTURE 110, 56, 14, 14
#define NEP_RECT_TITLE_PICTURE 2, 1, 14, 14
#define NEP_RECT_SPACE_FRAME 5, 50, 95, 45
#define NEP_RECT_DIR_FRAME 5, 25, 220, 30
#define NEP_RECT_LOGO_PICTURE 5, 100, 20, 20
#define NEP_RECT_SHORTAGE 0, 120, 172, 8
#define NEP_RECT_PROGRESS 0, 90, 227, 10
#define NEP_RECT_STATUS_LINE 0, 68, 227, 10
#define NEP_RECT_ITEM_LINE 0, 79, 227, 10

/* The controls whose labels are the product's texts (package/
   product_texts.h names them); ui/resource_ids.h takes its ids from
   here. */
#define NEP_CONTROL_BROWSE 1001
#define NEP_CONTROL_DESKTOP_ICONS 1002
#define NEP_CONTROL_RUN_AFTER 1003
#define NEP_CONTROL_NEXT 1006
#define NEP_CONTROL_CANCEL 1007
#define NEP_CONTROL_SHORTAGE 1011
#define NEP_CONTROL_FREE_LABEL 1020
#define NEP_CONTROL_NEED_LABEL 1021
#define NEP_CONTROL_DIR_FRAME 1023
#define NEP_CONTROL_STATUS_LINE 1013
#define NEP_CONTROL_ITEM_LINE 1014

#ifndef RC_INVOKED
#include <string.h>

#include "package/format.h"

struct DialogRect {
  int x, y, cx, cy;
};

/* A picture control takes the size of its bitmap, growing right and down
   from its position. Its place is the room it has there without covering
   a control shown at the same time: up to the next control to its right
   and the next one below it.
   - title, and progress and done in its control: up to the check boxes
     (right) and the destination's frame (below); in the progress view the
     lines below it are lower still;
   - side: up to the dialog's right edge and the buttons below it;
   - logo: up to the side picture's left edge, which reaches down to the
     buttons (right), and the shortage line (below). */
struct PicturePlace {
  const char* entryName;  // the package entry shown there
  DialogRect place;
};

constexpr DialogRect kTitlePictureRect = {NEP_RECT_TITLE_PICTURE};
constexpr DialogRect kSidePictureRect = {NEP_RECT_SIDE_PICTURE};
constexpr DialogRect kLogoPictureRect = {NEP_RECT_LOGO_PICTURE};
constexpr DialogRect kDesktopIconsRect = {NEP_RECT_DESKTOP_ICONS};
constexpr DialogRect kDirFrameRect = {NEP_RECT_DIR_FRAME};
constexpr DialogRect kNextRect = {NEP_RECT_NEXT};
constexpr DialogRect kShortageRect = {NEP_RECT_SHORTAGE};

constexpr DialogRect kTitlePlace = {kTitlePictureRect.x, kTitlePictureRect.y,
                                    kDesktopIconsRect.x - kTitlePictureRect.x,
                                    kDirFrameRect.y - kTitlePictureRect.y};
constexpr DialogRect kSidePlace = {kSidePictureRect.x, kSidePictureRect.y,
                                   NEP_DIALOG_WIDTH - kSidePictureRect.x,
                                   kNextRect.y - kSidePictureRect.y};
constexpr DialogRect kLogoPlace = {kLogoPictureRect.x, kLogoPictureRect.y,
                                   kSidePictureRect.x - kLogoPictureRect.x,
                                   kShortageRect.y - kLogoPictureRect.y};

/* Pixels per dialog unit: the dialog's font ("System", 10 points) at 96
   DPI gives base units of 8 pixels across (a dialog unit is a quarter)
   and 15 down under Wine (an eighth); Windows' System font is 16 pixels
   high. Larger DPI settings give larger units, so places computed with
   these are the smallest a dialog has: a picture that fits them fits
   everywhere. */
enum {
  kDialogBaseX = 8,
  kDialogBaseY = 15,
  kPictureFrame = 3,  // WS_EX_DLGMODALFRAME's border on each side, in pixels
};

/* What MapDialogRect does with those base units: rounded to the nearest. */
inline int DialogUnitsToPixelsX(int units) { return (units * kDialogBaseX + 2) / 4; }
inline int DialogUnitsToPixelsY(int units) { return (units * kDialogBaseY + 4) / 8; }

/* The largest bitmap, in pixels, that fits `place`: the place's extent
   from the control's position, less the frame drawn around the bitmap. */
struct PictureRoom {
  int width, height;
};

inline PictureRoom PictureRoomOf(const DialogRect& place) {
  PictureRoom room;
  room.width = DialogUnitsToPixelsX(place.x + place.cx) - DialogUnitsToPixelsX(place.x) -
               2 * kPictureFrame;
  room.height = DialogUnitsToPixelsY(place.y + place.cy) - DialogUnitsToPixelsY(place.y) -
                2 * kPictureFrame;
  return room;
}

/* The place of a picture entry, by its name ("title", "pic", "nep",
   "pic1", "pic2"); false for any other name. */
inline bool FindPicturePlace(const char* entryName, DialogRect* place) {
  static const PicturePlace kPlaces[] = {
      {NEP_PICTURE_TITLE, kTitlePlace}, {NEP_PICTURE_PROGRESS, kTitlePlace},
      {NEP_PICTURE_DONE, kTitlePlace},  {NEP_PICTURE_SIDE, kSidePlace},
      {NEP_PICTURE_LOGO, kLogoPlace},
  };
  for (const PicturePlace& p : kPlaces) {
    if (strcmp(p.entryName, entryName) == 0) {
      *place = p.place;
      return true;
    }
  }
  return false;
}
#endif

#endif
