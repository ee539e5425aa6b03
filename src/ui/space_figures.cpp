/*
 * Turns byte counts into kilobyte figures, decides whether space is short, and writes a figure as
 * fixed-width text. The number and the "?" pass through one padding helper, so both line up. A
 * separate routine shortens a path level by level.
 */
#include "ui/space_figures.h"

#include "common/bounded_text.h"

SpaceFigures ComputeSpaceFigures(bool freeKnown, uint64_t freeBytes, uint32_t totalBytes) {
  SpaceFigures figures = {};
  figures.freeKnown = freeKnown;
  figures.needKB = totalBytes / 1024;
  if (!freeKnown) return figures;
  uint64_t freeKB = freeBytes / 1024;
  figures.freeKB = freeKB > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(freeKB);
  // Tests the unclamped freeKB: 10239 free bytes give 9 KB, short of a 10240-byte need of 10 KB.
  figures.shortage = freeKB < figures.needKB;
  return figures;
}

namespace {

// `digits` right-aligned in a field of eight, then "kb".
void FormatField(const char* digits, size_t length, char* text, size_t capacity) {
  // Ten digits get no padding and fill 13 of the 16 characters with "kb" and the NUL.
  char field[kFigureTextSize];
  size_t n = 0;
  for (size_t pad = length; pad < 8; ++pad) field[n++] = ' ';
  for (size_t i = 0; i < length; ++i) field[n++] = digits[i];
  field[n++] = 'k';
  field[n++] = 'b';
  field[n] = 0;
  CopyText(text, capacity, field);
}

}  // namespace

void FormatKilobytes(uint32_t kb, char* text, size_t capacity) {
  char digits[kDecimalTextSize];
  size_t length = DecimalText(kb, digits);
  FormatField(digits, length, text, capacity);
}

void FormatFreeFigure(const SpaceFigures& figures, char* text, size_t capacity) {
  if (figures.freeKnown) {
    FormatKilobytes(figures.freeKB, text, capacity);
  } else {
    FormatField("?", 1, text, capacity);
  }
}

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

bool CutToParentDirectory(char* path) {
  size_t length = BoundedLength(path, static_cast<size_t>(-1));
  size_t end = length;
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  // Each true result is shorter than its input, so repeated calls end here.
  if (end == 0) return false;
  path[end] = 0;
  return true;
}
