/*
 * Rewrites one terminal line in place to show how far a byte count has come. update records the
 * count and limits how often it is drawn, while finish draws the last count regardless; both have
 * Line compose the text from the time since construction.
 */
#include "pack/progress.h"

ProgressBar::ProgressBar(FILE* out, bool enabled, uint64_t total)
    : out_(out), enabled_(enabled), total_(total), start_(std::chrono::steady_clock::now()) {}

std::string ProgressBar::Bytes(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB"};
  // Division stops at GiB, so 2 TiB shows as "2048.0 GiB".
  int unit = 0;
  while (bytes >= 1024 && unit < 3) bytes /= 1024, ++unit;
  char text[32];
  snprintf(text, sizeof(text), unit ? "%.1f %s" : "%.0f %s", bytes, units[unit]);
  return text;
}

std::string ProgressBar::Line(uint64_t done, uint64_t total, double seconds, int width) {
  double fraction = total ? double(done) / double(total) : 1.0;
  // A count past the total would otherwise write '#' beyond the end of the bar.
  if (fraction > 1) fraction = 1;
  std::string bar(size_t(width), ' ');
  for (int i = 0; i < int(fraction * width); ++i) bar[size_t(i)] = '#';
  std::string line = "[" + bar + "] " + std::to_string(int(fraction * 100)) + "% " +
                     Bytes(double(done)) + " / " + Bytes(double(total));
  if (seconds > 0.2 && done > 0) {
    double rate = double(done) / seconds;
    line += "  " + Bytes(rate) + "/s";
    if (done < total) {
      // Rounds to whole seconds: 300 of 1000 bytes in 2 s leaves 700 / 150 + 0.5, cut to 5.
      long left = long(double(total - done) / rate + 0.5);
      char eta[32];
      snprintf(eta, sizeof(eta), "  %ld:%02ld left", left / 60, left % 60);
      line += eta;
    }
  }
  return line;
}

void ProgressBar::draw(uint64_t done) {
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Carriage return, the line, and erase whatever a longer line left.
  fprintf(out_, "\r%s\033[K", Line(done, total_, seconds, 30).c_str());
  fflush(out_);
  drawn_ = true;
}

void ProgressBar::update(uint64_t done) {
  // Kept even when no redraw follows, because finish draws from it.
  done_ = done;
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  draw(done);
}

void ProgressBar::finish() {
  if (!enabled_) return;
  draw(done_);
  fputc('\n', out_);
}
