// Whether a text fits the control of dialog 101 that shows it, told
// without a display: nep-pack warns of a text of its own that would be
// cut. The estimate is in pixels at the dialog's base units
// (dialog_layout.h) and errs on the wide side: each character counts as
// wide as the widest of its kind in the dialog's font (a full-width
// character as one em of that font, or more), so a text the estimate
// passes fits. A Wine test holds the estimate against the real dialog's
// measure of every built-in language.
#ifndef NEP_PACKAGE_TEXT_ROOM_H
#define NEP_PACKAGE_TEXT_ROOM_H

#include <stdint.h>

// The widest `utf8` (UTF-8) can be in the dialog's font, in pixels.
int EstimatedTextWidth(const char* utf8);

// The room a label or line has in control `control` of dialog 101, in
// pixels: its width less what the control draws besides the text (a
// button's edges, a check box's box, a group box's frame). 0 for a
// control that shows no text.
int TextRoomOf(uint16_t control);

#endif
