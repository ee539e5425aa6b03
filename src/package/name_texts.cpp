// The phrases of the name rules, for the writer's and nep-pack's messages;
// a file of its own, so that the installer, which never shows them, does
// not carry them.
#include "package/names.h"

const char* NameFaultText(NameFault fault) {
  switch (fault) {
    case kNameOk: return "is a valid name";
    case kNameEmpty: return "is empty";
    case kNameAbsolute: return "starts with a separator (an absolute path)";
    case kNameEmptyLevel: return "has an empty level (two separators in a row, or one at the end)";
    case kNameColon: return "holds a colon (a drive or a stream name)";
    case kNameParentLevel: return "climbs out of its folder with \"..\"";
    case kNameDotsLevel: return "has a level made only of dots and blanks";
    case kNameTrailingDot:
      return "has a level that ends in a dot or a blank, which Windows drops";
    case kNameDevice:
      return "names a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, "
             "CONOUT$), which Windows opens instead of a file";
    case kNameForbidden:
      return "holds a character that Windows does not allow in names (< > \" | ? * or a "
             "control character)";
    case kNameSeparator: return "holds a separator; it must be one name, not a path";
    case kNameSplitCharacter:
      return "holds a character whose second byte is a backslash, which a program that reads "
             "the name byte by byte takes for a separator";
  }
  return "breaks the name rules";
}
