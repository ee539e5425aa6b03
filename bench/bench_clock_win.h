// The clock of the Windows-side benchmark programs: milliseconds from the
// performance counter.
#ifndef NEP_BENCH_BENCH_CLOCK_WIN_H
#define NEP_BENCH_BENCH_CLOCK_WIN_H

#include <windows.h>

inline double Now() {
  static LARGE_INTEGER frequency = {};
  if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * double(t.QuadPart) / double(frequency.QuadPart);
}

#endif
