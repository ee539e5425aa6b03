/*
 * Keeps messages in the order they were reported and puts them in source order only on request:
 * print formats a sorted copy, so the stored list is unchanged.
 */
#include "pack/diagnostics.h"

#include <algorithm>

void Diagnostics::add(SourcePos pos, bool warning, const std::string& message) {
  Diagnostic d;
  d.pos = pos;
  d.warning = warning;
  d.message = message;
  items_.push_back(d);
}

int Diagnostics::errorCount() const {
  int count = 0;
  for (const Diagnostic& d : items_) count += d.warning ? 0 : 1;
  return count;
}

std::string Diagnostics::format(const Diagnostic& d) const {
  std::string where = file_;
  // Without a line the place is left out: "a.toml: error: ..." instead of "a.toml:3:5: error:
  // ...".
  if (d.pos.line > 0) {
    where += ":" + std::to_string(d.pos.line) + ":" + std::to_string(d.pos.column);
  }
  return where + (d.warning ? ": warning: " : ": error: ") + d.message;
}

std::vector<Diagnostic> Diagnostics::sorted() const {
  std::vector<Diagnostic> sorted = items_;
  // Stable, so messages at the same line and column stay in reporting order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return a.pos.line != b.pos.line ? a.pos.line < b.pos.line : a.pos.column < b.pos.column;
  });
  return sorted;
}

void Diagnostics::print(FILE* out) const {
  for (const Diagnostic& d : sorted()) fprintf(out, "%s\n", format(d).c_str());
}
