// The two space figures of the choice page and the choice between "Next"
// and the shortage line. Portable: the free byte count comes from the
// caller (free_space_win.cpp).
#ifndef NEP_UI_SPACE_FIGURES_H
#define NEP_UI_SPACE_FIGURES_H

#include <stddef.h>
#include <stdint.h>

struct SpaceFigures {
  bool freeKnown;   // the free space of the destination's disk could be had
  uint32_t freeKB;  // shown figure: whole kilobytes, at most 0xFFFFFFFF
  uint32_t needKB;  // totalBytes / 1024
  bool shortage;    // free < need in whole kilobytes, compared in 64 bits
};

// freeBytes is only read when freeKnown is set. A figure that cannot be
// had is no shortage: the user may still try. The shown free figure
// saturates at the largest 32-bit count instead of wrapping, and the
// comparison uses the full 64-bit count, so a disk with more than 4 TiB
// free is never short.
SpaceFigures ComputeSpaceFigures(bool freeKnown, uint64_t freeBytes, uint32_t totalBytes);

enum { kFigureTextSize = 16 };  // "%8ukb" of a 32-bit count: at most 12 + NUL

// `kb` as "%8ukb": right-aligned in eight characters, then "kb".
void FormatKilobytes(uint32_t kb, char* text, size_t capacity);

// The free figure of 1004: the count, or "?" in its place when unknown.
void FormatFreeFigure(const SpaceFigures& figures, char* text, size_t capacity);

// Cuts `path` to its parent directory, for the search of the nearest
// existing level: trailing separators (backslash or slash) are dropped,
// then everything after the last separator; that separator stays.
// "c:\a\b" -> "c:\a\", "c:\a\" -> "c:\", "c:\" -> false. Returns false,
// changing nothing, when no parent is left.
bool CutToParentDirectory(char* path);

#endif
