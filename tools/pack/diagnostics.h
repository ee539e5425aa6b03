// Messages about a manifest, collected so that one run reports all of them,
// each as "file:line:column: error: message" (or "warning:"), the message
// saying what to change.
#ifndef NEP_PACK_DIAGNOSTICS_H
#define NEP_PACK_DIAGNOSTICS_H

#include <stdio.h>

#include <string>
#include <vector>

struct SourcePos {
  int line = 0;    // 1-based; 0: the file as a whole
  int column = 0;
};

struct Diagnostic {
  SourcePos pos;
  bool warning = false;
  std::string message;
};

class Diagnostics {
 public:
  explicit Diagnostics(std::string file = "") : file_(std::move(file)) {}
  void error(SourcePos pos, const std::string& message) { add(pos, false, message); }
  void warning(SourcePos pos, const std::string& message) { add(pos, true, message); }

  int errorCount() const;
  const std::vector<Diagnostic>& items() const { return items_; }
  // The items by place in the manifest (messages about the whole file first).
  std::vector<Diagnostic> sorted() const;
  const std::string& file() const { return file_; }
  // One line per message, in source order (errors and warnings mixed).
  std::string format(const Diagnostic& d) const;
  void print(FILE* out) const;

 private:
  void add(SourcePos pos, bool warning, const std::string& message);
  std::string file_;
  std::vector<Diagnostic> items_;
};

#endif
