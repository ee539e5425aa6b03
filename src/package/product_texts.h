/* The texts the installer and the uninstaller show, each known by a key
   named after what it is. The English ones are the programs' own: the
   installer's dialog template and string table (ui/nep_installer.rc) and
   the uninstaller's string table (uninstall/nep_uninstall.rc) are built
   from these defines, and nep-pack replaces those resources with a
   product's own texts (a built-in language, the manifest's [texts]) by
   the same keys and ids. The resource compiler reads the defines only;
   the part below RC_INVOKED is C++.

   A text is shown as the programs show all their texts, through the ANSI
   functions, in the product's code page. Two kinds:
   - a text with a value: it holds "%s" once, where the value goes (the
     application name, a count), so that each language puts it where its
     word order wants it;
   - every other text is shown whole, and the program puts what goes with
     it (a path, a name) before or after it, as the English text shows:
     "Error create file\n in " and the destination. */
#ifndef NEP_PACKAGE_PRODUCT_TEXTS_H
#define NEP_PACKAGE_PRODUCT_TEXTS_H

/* The installer's string table. */
#define NEP_TEXT_CAPTION 1
#define NEP_TEXT_BROWSE_TITLE 2
#define NEP_TEXT_COPY_FILES 3
#define NEP_TEXT_CREATE_SHORTCUTS 4
#define NEP_TEXT_PLACE_TO_DESKTOP 5
#define NEP_TEXT_CREATE_REGISTRY_KEYS 6
#define NEP_TEXT_INSTALL_COMPLETE 7
#define NEP_TEXT_OK 8
#define NEP_TEXT_CORRUPTED 9
#define NEP_TEXT_ERROR_CAPTION 10
#define NEP_TEXT_LOG_NOT_CREATED 11
#define NEP_TEXT_FILE_NOT_CREATED 12
#define NEP_TEXT_KEY_NOT_CREATED 13
#define NEP_TEXT_LEVEL_NOT_CREATED 14
#define NEP_TEXT_DIRECTORY_CAPTION 15
#define NEP_TEXT_DESTINATION_TOO_LONG 16
#define NEP_TEXT_WINDOWS_TOO_OLD 17
#define NEP_INSTALLER_TEXT_COUNT 17

#define NEP_EN_CAPTION "Install %s"
#define NEP_EN_BROWSE_TITLE "for install %s"
#define NEP_EN_COPY_FILES "Copy files"
#define NEP_EN_CREATE_SHORTCUTS "Create Shortcuts"
#define NEP_EN_PLACE_TO_DESKTOP "Place to Desktop"
#define NEP_EN_CREATE_REGISTRY_KEYS "Create Registry Keys"
#define NEP_EN_INSTALL_COMPLETE " Install complete!"
#define NEP_EN_OK "Ok"
#define NEP_EN_CORRUPTED "Setup corrupted"
#define NEP_EN_ERROR_CAPTION "Error"
#define NEP_EN_LOG_NOT_CREATED "\n do'not create!"
#define NEP_EN_FILE_NOT_CREATED "Error create file\n in "
#define NEP_EN_KEY_NOT_CREATED "Error create Key\n in "
#define NEP_EN_LEVEL_NOT_CREATED " - Error Create"
#define NEP_EN_DIRECTORY_CAPTION "Directory"
#define NEP_EN_DESTINATION_TOO_LONG "Destination directory name too long"
#define NEP_EN_WINDOWS_TOO_OLD "This installer needs Windows 10 version 1903 or later."

/* The labels of dialog 101, in its template. */
#define NEP_EN_NEXT "Next"
#define NEP_EN_CANCEL "Cancel"
#define NEP_EN_BROWSE "Browse"
#define NEP_EN_FREE "Free"
#define NEP_EN_PLACE_ICONS "Place Icons on Desktop"
#define NEP_EN_RUN_AFTER "Run after install"
#define NEP_EN_NEED "Need"
#define NEP_EN_DESTINATION "Destination Directory"
#define NEP_EN_NO_FREE_SPACE " Not free space on the disk!"

/* The uninstaller's string table. */
#define NEP_UTEXT_QUESTION 1
#define NEP_UTEXT_CAPTION 2
#define NEP_UTEXT_LOG_UNREADABLE 3
#define NEP_UTEXT_LOG_DAMAGED 4
#define NEP_UTEXT_LOG_FOREIGN 5
#define NEP_UTEXT_NOTHING_REMOVED 6
#define NEP_UTEXT_REMOVED 7
#define NEP_UTEXT_COULD_NOT_REMOVE 8
#define NEP_UTEXT_MORE 9
#define NEP_UTEXT_LAST_LINE 10
#define NEP_UTEXT_INCOMPLETE 11
#define NEP_UTEXT_NOT_EMPTY 12
#define NEP_UTEXT_IN_USE 13
#define NEP_UTEXT_NOT_PLAIN 14
#define NEP_UTEXT_OUTSIDE 15
#define NEP_UTEXT_THROUGH_LINK 16
#define NEP_UTEXT_HOLDS_LINK 17
#define NEP_UTEXT_NOT_A_FILE 18
#define NEP_UTEXT_NOT_A_DIRECTORY 19
#define NEP_UTEXT_BAD_KEY 20
#define NEP_UTEXT_HAS_SUBKEYS 21
#define NEP_UTEXT_PROTECTED_KEY 22
#define NEP_UTEXT_NOT_PRODUCT_KEY 23
#define NEP_UTEXT_FOREIGN_ENTRY 24
#define NEP_UTEXT_UNREADABLE 25
#define NEP_UNINSTALLER_TEXT_COUNT 25

#define NEP_EN_QUESTION "Remove %s"
#define NEP_EN_UNINSTALL_CAPTION "Uninstall"
#define NEP_EN_LOG_UNREADABLE "\nThe uninstall log cannot be read. Nothing was removed."
#define NEP_EN_LOG_DAMAGED "\nThe uninstall log is damaged. Nothing was removed."
#define NEP_EN_LOG_FOREIGN "\nThis uninstall log belongs to another directory:\n"
#define NEP_EN_NOTHING_REMOVED "\nNothing was removed."
#define NEP_EN_REMOVED "%s has been removed."
#define NEP_EN_COULD_NOT_REMOVE "Could not remove:\n"
#define NEP_EN_MORE "... and %s more\n"
#define NEP_EN_LAST_LINE "The last line of the uninstall log"
#define NEP_EN_INCOMPLETE " (incomplete: not used)"
#define NEP_EN_NOT_EMPTY " (not empty: left in place)"
#define NEP_EN_IN_USE " (in use or access denied)"
#define NEP_EN_NOT_PLAIN " (not a plain absolute path: left alone)"
#define NEP_EN_OUTSIDE " (outside the places the installer writes to: left alone)"
#define NEP_EN_THROUGH_LINK " (reached through a link: left alone)"
#define NEP_EN_HOLDS_LINK " (holds a link that cannot be removed here: left alone)"
#define NEP_EN_NOT_A_FILE " (a directory, named as a file: left alone)"
#define NEP_EN_NOT_A_DIRECTORY " (a file, named as a directory: left alone)"
#define NEP_EN_BAD_KEY " (not a key the installer writes: left alone)"
#define NEP_EN_HAS_SUBKEYS " (holds keys of its own: left alone)"
#define NEP_EN_PROTECTED_KEY " (a key of the system or of other products: left alone)"
#define NEP_EN_NOT_PRODUCT_KEY " (not a product's key below Software of HCU, HLM or HU: left alone)"
#define NEP_EN_FOREIGN_ENTRY \
  " (an Add/Remove Programs entry that does not name this install directory: left alone)"
#define NEP_EN_UNREADABLE " (could not be read again: the rest was not removed)"

/* The name of the uninstaller's Start-menu shortcut, which nep-pack
   writes into the package. */
#define NEP_EN_UNINSTALL_SHORTCUT "Uninstall %s"

#ifndef RC_INVOKED
#include <stddef.h>
#include <stdint.h>

/* The longest text the programs load: 255 bytes in the product's code
   page, and the terminator. */
enum { kProductTextSize = 256, kMaxProductTextBytes = kProductTextSize - 1 };

/* The marker of a text's value. */
#define NEP_TEXT_VALUE "%s"

enum TextProgram { kTextOfInstaller, kTextOfUninstaller, kTextOfPackage };
enum TextPlace {
  kTextInStringTable,  // `id`: its string id
  kTextInDialog,       // `id`: the control of dialog 101 whose label it is
  kTextInRecords,      // a name nep-pack writes into the package; `id` 0
};

struct ProductText {
  const char* key;  // as the manifest's [texts] names it
  TextProgram program;
  TextPlace place;
  uint16_t id;
  bool takesValue;  // holds NEP_TEXT_VALUE exactly once
  const char* english;
  uint16_t control;  // the control of dialog 101 that shows it, or 0 (a message, a caption)
};

extern const ProductText kProductTexts[];
extern const size_t kProductTextCount;

/* The row of `key`, or none. */
const ProductText* FindProductText(const char* key);

/* How often NEP_TEXT_VALUE stands in `text`. */
int CountTextValues(const char* text);

#endif
#endif
