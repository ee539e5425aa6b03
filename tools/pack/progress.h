// A one-line progress bar on a terminal: bytes done of the total, rate and
// time left, redrawn at most ten times a second. Silent when disabled.
#ifndef NEP_PACK_PROGRESS_H
#define NEP_PACK_PROGRESS_H

#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <string>

class ProgressBar {
 public:
  ProgressBar(FILE* out, bool enabled, uint64_t total);
  void update(uint64_t done);
  // Draws the final state and ends the line.
  void finish();

  // "12.3 MiB" and the like.
  static std::string Bytes(double bytes);
  // The bar's text for a state, without the terminal control characters.
  static std::string Line(uint64_t done, uint64_t total, double seconds, int width);

 private:
  void draw(uint64_t done);
  FILE* out_;
  bool enabled_;
  uint64_t total_;
  uint64_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool drawn_ = false;
};

#endif
