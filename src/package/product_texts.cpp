/*
 * Ties each text's key to the program it belongs to, the place it is kept, its id there, its
 * English wording and the dialog control that shows it. Two functions work beside this one
 * read-only table: the first finds a key's row by linear search, the second counts the value
 * markers in a text, a count that can be held against the row's takesValue. Nothing here changes
 * at run time, so the functions can be called in any order.
 */
#include "package/product_texts.h"

#include <string.h>

#include "package/dialog_layout.h"

namespace {

const TextProgram I = kTextOfInstaller;
const TextProgram U = kTextOfUninstaller;
const TextPlace S = kTextInStringTable;
// In a D row the id and the last column name the same control. An S row can name a control too,
// while its id stays a string id: "ok" is string 8 and is shown in NEP_CONTROL_CANCEL.
const TextPlace D = kTextInDialog;
const TextProgram P = kTextOfPackage;
const TextPlace R = kTextInRecords;

}  // namespace

// In the order docs/manifest.md lists them: the dialog's labels, the
// installer's other texts, the uninstaller's.
const ProductText kProductTexts[] = {
    {"next", I, D, NEP_CONTROL_NEXT, false, NEP_EN_NEXT, NEP_CONTROL_NEXT},
    {"cancel", I, D, NEP_CONTROL_CANCEL, false, NEP_EN_CANCEL, NEP_CONTROL_CANCEL},
    {"browse", I, D, NEP_CONTROL_BROWSE, false, NEP_EN_BROWSE, NEP_CONTROL_BROWSE},
    {"destination", I, D, NEP_CONTROL_DIR_FRAME, false, NEP_EN_DESTINATION, NEP_CONTROL_DIR_FRAME},
    {"free", I, D, NEP_CONTROL_FREE_LABEL, false, NEP_EN_FREE, NEP_CONTROL_FREE_LABEL},
    {"need", I, D, NEP_CONTROL_NEED_LABEL, false, NEP_EN_NEED, NEP_CONTROL_NEED_LABEL},
    {"place_icons", I, D, NEP_CONTROL_DESKTOP_ICONS, false, NEP_EN_PLACE_ICONS, NEP_CONTROL_DESKTOP_ICONS},
    {"run_after", I, D, NEP_CONTROL_RUN_AFTER, false, NEP_EN_RUN_AFTER, NEP_CONTROL_RUN_AFTER},
    {"no_free_space", I, D, NEP_CONTROL_SHORTAGE, false, NEP_EN_NO_FREE_SPACE, NEP_CONTROL_SHORTAGE},
    {"caption", I, S, NEP_TEXT_CAPTION, true, NEP_EN_CAPTION, 0},
    {"browse_title", I, S, NEP_TEXT_BROWSE_TITLE, true, NEP_EN_BROWSE_TITLE, 0},
    {"copy_files", I, S, NEP_TEXT_COPY_FILES, false, NEP_EN_COPY_FILES, NEP_CONTROL_STATUS_LINE},
    {"create_shortcuts", I, S, NEP_TEXT_CREATE_SHORTCUTS, false, NEP_EN_CREATE_SHORTCUTS, NEP_CONTROL_STATUS_LINE},
    {"place_to_desktop", I, S, NEP_TEXT_PLACE_TO_DESKTOP, false, NEP_EN_PLACE_TO_DESKTOP, NEP_CONTROL_STATUS_LINE},
    {"create_registry_keys", I, S, NEP_TEXT_CREATE_REGISTRY_KEYS, false,
     NEP_EN_CREATE_REGISTRY_KEYS, NEP_CONTROL_STATUS_LINE},
    {"install_complete", I, S, NEP_TEXT_INSTALL_COMPLETE, false, NEP_EN_INSTALL_COMPLETE, NEP_CONTROL_ITEM_LINE},
    {"ok", I, S, NEP_TEXT_OK, false, NEP_EN_OK, NEP_CONTROL_CANCEL},
    {"corrupted", I, S, NEP_TEXT_CORRUPTED, false, NEP_EN_CORRUPTED, 0},
    {"error_caption", I, S, NEP_TEXT_ERROR_CAPTION, false, NEP_EN_ERROR_CAPTION, 0},
    {"log_not_created", I, S, NEP_TEXT_LOG_NOT_CREATED, false, NEP_EN_LOG_NOT_CREATED, 0},
    {"file_not_created", I, S, NEP_TEXT_FILE_NOT_CREATED, false, NEP_EN_FILE_NOT_CREATED, 0},
    {"key_not_created", I, S, NEP_TEXT_KEY_NOT_CREATED, false, NEP_EN_KEY_NOT_CREATED, 0},
    {"level_not_created", I, S, NEP_TEXT_LEVEL_NOT_CREATED, false, NEP_EN_LEVEL_NOT_CREATED, 0},
    {"directory_caption", I, S, NEP_TEXT_DIRECTORY_CAPTION, false, NEP_EN_DIRECTORY_CAPTION, 0},
    {"destination_too_long", I, S, NEP_TEXT_DESTINATION_TOO_LONG, false,
     NEP_EN_DESTINATION_TOO_LONG, 0},
    {"windows_too_old", I, S, NEP_TEXT_WINDOWS_TOO_OLD, false, NEP_EN_WINDOWS_TOO_OLD, 0},
    {"uninstall_question", U, S, NEP_UTEXT_QUESTION, true, NEP_EN_QUESTION, 0},
    {"uninstall_caption", U, S, NEP_UTEXT_CAPTION, false, NEP_EN_UNINSTALL_CAPTION, 0},
    {"log_unreadable", U, S, NEP_UTEXT_LOG_UNREADABLE, false, NEP_EN_LOG_UNREADABLE, 0},
    {"log_damaged", U, S, NEP_UTEXT_LOG_DAMAGED, false, NEP_EN_LOG_DAMAGED, 0},
    {"log_foreign", U, S, NEP_UTEXT_LOG_FOREIGN, false, NEP_EN_LOG_FOREIGN, 0},
    {"nothing_removed", U, S, NEP_UTEXT_NOTHING_REMOVED, false, NEP_EN_NOTHING_REMOVED, 0},
    {"removed", U, S, NEP_UTEXT_REMOVED, true, NEP_EN_REMOVED, 0},
    {"could_not_remove", U, S, NEP_UTEXT_COULD_NOT_REMOVE, false, NEP_EN_COULD_NOT_REMOVE, 0},
    {"and_more", U, S, NEP_UTEXT_MORE, true, NEP_EN_MORE, 0},
    {"last_line", U, S, NEP_UTEXT_LAST_LINE, false, NEP_EN_LAST_LINE, 0},
    {"incomplete", U, S, NEP_UTEXT_INCOMPLETE, false, NEP_EN_INCOMPLETE, 0},
    {"not_empty", U, S, NEP_UTEXT_NOT_EMPTY, false, NEP_EN_NOT_EMPTY, 0},
    {"in_use", U, S, NEP_UTEXT_IN_USE, false, NEP_EN_IN_USE, 0},
    {"not_plain", U, S, NEP_UTEXT_NOT_PLAIN, false, NEP_EN_NOT_PLAIN, 0},
    {"outside", U, S, NEP_UTEXT_OUTSIDE, false, NEP_EN_OUTSIDE, 0},
    {"through_link", U, S, NEP_UTEXT_THROUGH_LINK, false, NEP_EN_THROUGH_LINK, 0},
    {"holds_link", U, S, NEP_UTEXT_HOLDS_LINK, false, NEP_EN_HOLDS_LINK, 0},
    {"not_a_file", U, S, NEP_UTEXT_NOT_A_FILE, false, NEP_EN_NOT_A_FILE, 0},
    {"not_a_directory", U, S, NEP_UTEXT_NOT_A_DIRECTORY, false, NEP_EN_NOT_A_DIRECTORY, 0},
    {"bad_key", U, S, NEP_UTEXT_BAD_KEY, false, NEP_EN_BAD_KEY, 0},
    {"has_subkeys", U, S, NEP_UTEXT_HAS_SUBKEYS, false, NEP_EN_HAS_SUBKEYS, 0},
    {"protected_key", U, S, NEP_UTEXT_PROTECTED_KEY, false, NEP_EN_PROTECTED_KEY, 0},
    {"not_product_key", U, S, NEP_UTEXT_NOT_PRODUCT_KEY, false, NEP_EN_NOT_PRODUCT_KEY, 0},
    {"foreign_entry", U, S, NEP_UTEXT_FOREIGN_ENTRY, false, NEP_EN_FOREIGN_ENTRY, 0},
    {"unreadable", U, S, NEP_UTEXT_UNREADABLE, false, NEP_EN_UNREADABLE, 0},
    {"uninstall_shortcut", P, R, 0, true, NEP_EN_UNINSTALL_SHORTCUT, 0},
};
// Must stay in this file, after the table: the header declares the array without a bound, so
// sizeof works only where the rows are visible. The rows add up to 9 + 17 + 25 + 1 = 52, and a new
// row is counted by itself.
const size_t kProductTextCount = sizeof kProductTexts / sizeof kProductTexts[0];

// The row returned is part of the static table, so it stays valid for the whole run and is not to
// be freed. `key` must not be null.
const ProductText* FindProductText(const char* key) {
  for (const ProductText& t : kProductTexts) {
    // The comparison is exact, case included: "Next" does not find "next". If two rows had the
    // same key, the later one could not be reached.
    if (strcmp(t.key, key) == 0) return &t;
  }
  return nullptr;
}

// Gives 1 for "Install %s" and 0 for "Next". Only the two characters of the marker count, so "%d"
// adds nothing, and "%%s" still counts as 1 because no escape is recognised.
int CountTextValues(const char* text) {
  int count = 0;
  // Stepping by 2 passes the marker just found. The step cannot leave the string: at worst it
  // lands on the terminator, where strstr finds nothing and the loop ends.
  for (const char* at = strstr(text, NEP_TEXT_VALUE); at; at = strstr(at + 2, NEP_TEXT_VALUE)) {
    ++count;
  }
  return count;
}
