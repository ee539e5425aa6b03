// The progress bar's line for given states: bytes done of the total, the
// rate and the time left, and the byte units.
#include <gtest/gtest.h>

#include "pack/progress.h"

namespace {

TEST(PackProgressTest, LinesForGivenStates) {
  struct Case {
    uint64_t done, total;
    double seconds;
    const char* line;
  };
  const Case cases[] = {
      {0, 1000, 0.0, "[          ] 0% 0 B / 1000 B"},
      {512, 1024, 0.1, "[#####     ] 50% 512 B / 1.0 KiB"},  // too early for a rate
      {10 << 20, 40 << 20, 2.0, "[##        ] 25% 10.0 MiB / 40.0 MiB  5.0 MiB/s  0:06 left"},
      {40 << 20, 40 << 20, 8.0, "[##########] 100% 40.0 MiB / 40.0 MiB  5.0 MiB/s"},
      {0, 0, 0.0, "[##########] 100% 0 B / 0 B"},
      {3ull << 30, 3ull << 30, 30.0, "[##########] 100% 3.0 GiB / 3.0 GiB  102.4 MiB/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressBar::Line(c.done, c.total, c.seconds, 10), c.line);
  }
}

TEST(PackProgressTest, DisabledBarWritesNothing) {
  FILE* out = tmpfile();
  ProgressBar bar(out, false, 100);
  bar.update(50);
  bar.finish();
  EXPECT_EQ(ftell(out), 0L);
  fclose(out);
}

}  // namespace
