#include "package/text_room.h"

#include "package/dialog_layout.h"

namespace {

// Widths in pixels, each a little above its letter's in the dialog's font
// at its 13-pixel em (Wine gives it DejaVu Sans; Windows' System font is
// no wider), from the blank (0x20) to the tilde (0x7E).
const unsigned char kAsciiWidths[95] = {
    //    !  "  #  $  %  &  '  (  )  *  +  ,  -  .  /
    5, 5, 6, 11, 9, 13, 11, 3, 5, 5, 7, 11, 5, 5, 5, 5,
    // 0 to 9, then : ; < = > ? @
    9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 5, 5, 11, 11, 11, 8, 14,
    // A to Z
    9, 9, 9, 10, 8, 8, 10, 10, 4, 4, 9, 8, 12, 10, 10, 8, 10, 9, 9, 8, 10, 9, 13, 9, 8, 9,
    // [ \ ] ^ _ `
    5, 5, 5, 11, 7, 7,
    // a to z
    8, 9, 8, 9, 8, 5, 9, 9, 4, 4, 8, 4, 13, 9, 8, 9, 9, 6, 7, 6, 9, 8, 11, 8, 8, 7,
    // { | } ~
    9, 5, 9, 11};

// Other characters by their kind: a lower-case letter of Latin, Greek or
// Cyrillic, and their wide ones (ж ш щ ы ю м), capitals and their wide
// ones, the ellipsis, a full-width character (CJK, kana, Hangul: one em,
// and more), and anything else.
enum {
  kLower = 9,
  kWideLower = 13,
  kUpper = 11,
  kWideUpper = 14,
  kEllipsis = 13,
  kFullWidth = 15,
  kOther = 11,
};

int OtherWidth(uint32_t cp);

bool IsFullWidth(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
}

int OtherWidth(uint32_t cp) {
  if (IsFullWidth(cp)) return kFullWidth;
  if (cp == 0x2026) return kEllipsis;
  // Cyrillic: the wide letters, then capitals (0x410 to 0x42F) and the rest.
  static const uint32_t kWideCyrillic[] = {0x436, 0x448, 0x449, 0x44B, 0x44E, 0x43C};
  for (uint32_t wide : kWideCyrillic) {
    if (cp == wide) return kWideLower;
    if (cp == wide - 0x20) return kWideUpper;
  }
  if (cp >= 0x410 && cp <= 0x42F) return kUpper;
  if (cp >= 0x430 && cp <= 0x45F) return kLower;
  // Latin-1 and Latin Extended-A: capitals, then small letters.
  if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) || (cp >= 0x100 && cp <= 0x17F && cp % 2 == 0)) {
    return cp == 0xC6 || cp == 0x152 ? kWideUpper : kUpper;
  }
  if ((cp >= 0xDF && cp <= 0xFF) || (cp >= 0x100 && cp <= 0x17F)) {
    return cp == 0xE6 || cp == 0x153 ? kWideLower : kLower;
  }
  return kOther;
}

struct LabelKind {
  uint16_t control;
  DialogRect rect;
  int besides;  // pixels the control draws besides its text
};

// A push button's edges and focus frame; a check box's box and the gap
// after it; a group box's frame before its caption and as much after.
const int kButtonEdges = 8, kCheckBox = 19, kGroupFrame = 16, kSunkenBorder = 2;

}  // namespace

int EstimatedTextWidth(const char* utf8) {
  int width = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    unsigned char lead = *p;
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
    if (lead < 0x80) {
      width += lead >= 0x20 && lead < 0x7F ? int(kAsciiWidths[lead - 0x20]) : int(kOther);
      ++p;
      continue;
    }
    uint32_t cp = lead & (0x7F >> length);
    int k = 1;
    for (; k < length && p[k]; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    p += k;
    width += OtherWidth(cp);
  }
  return width;
}

int TextRoomOf(uint16_t control) {
  static const LabelKind kLabels[] = {
      {NEP_CONTROL_NEXT, {NEP_RECT_NEXT}, kButtonEdges},
      {NEP_CONTROL_CANCEL, {NEP_RECT_CANCEL}, kButtonEdges},
      {NEP_CONTROL_BROWSE, {NEP_RECT_BROWSE}, kButtonEdges},
      {NEP_CONTROL_DESKTOP_ICONS, {NEP_RECT_DESKTOP_ICONS}, kCheckBox},
      {NEP_CONTROL_RUN_AFTER, {NEP_RECT_RUN_AFTER}, kCheckBox},
      {NEP_CONTROL_DIR_FRAME, {NEP_RECT_DIR_FRAME}, kGroupFrame},
      {NEP_CONTROL_FREE_LABEL, {NEP_RECT_FREE_LABEL}, 0},
      {NEP_CONTROL_NEED_LABEL, {NEP_RECT_NEED_LABEL}, 0},
      {NEP_CONTROL_SHORTAGE, {NEP_RECT_SHORTAGE}, 0},
      {NEP_CONTROL_STATUS_LINE, {NEP_RECT_STATUS_LINE}, kSunkenBorder},
      {NEP_CONTROL_ITEM_LINE, {NEP_RECT_ITEM_LINE}, kSunkenBorder},
  };
  for (const LabelKind& label : kLabels) {
    if (label.control != control) continue;
    return DialogUnitsToPixelsX(label.rect.cx) - label.besides;
  }
  return 0;
}
