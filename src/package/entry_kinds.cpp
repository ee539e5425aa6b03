/*
 * Ties each entry tag to its payload layout and record label in one constant table, searched from
 * the top by tag. The rows handed out are the table's own, so callers neither free nor change
 * them.
 */
#include "package/entry_kinds.h"

#include <stddef.h>

namespace {

// "CodP" is labelled "Remove", as packages have always labelled it.
const EntryKind kEntryKinds[] = {
    {kTagAppName, kPayloadString, NEP_LABEL_APPLICATION},
    {kTagSum, kPayloadNone, NEP_LABEL_COPY},
    {kTagDefaultDir, kPayloadString, "Directory"},
    {kTagPicture, kPayloadPicture, nullptr},
    {kTagCopy, kPayloadFile, NEP_LABEL_COPY},
    {kTagGroupLink, kPayloadShortcut, NEP_LABEL_SHORTCUT},
    {kTagDeskLink, kPayloadShortcut, NEP_LABEL_SHORTCUT},
    {kTagRoot, kPayloadKey, "Registry"},
    {kTagValue, kPayloadValue, "Registry"},
    {kTagDelDir, kPayloadString, "Remove"},
    {kTagDelFile, kPayloadString, "Remove"},
    {kTagRun, kPayloadString, NEP_LABEL_APPLICATION},
    {kTagCodePage, kPayloadString, "Remove"},
    {kTagChecksum, kPayloadChecksum, NEP_LABEL_CHECKSUM},
};

}  // namespace

// Callers must handle two kinds of null: no row for an unknown tag, and a picture's row whose
// label is null.
const EntryKind* FindEntryKind(EntryTag tag) {
  for (const EntryKind& kind : kEntryKinds) {
    if (kind.tag == tag) return &kind;
  }
  return nullptr;
}
