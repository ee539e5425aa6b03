// The programs' texts from their own string tables. Apart from the rest
// of system_api_win.cpp: LoadStringA imports user32, which a program that
// only restricts its library search (the probe of the tests) must not
// import.
#include "common/system_api.h"

const char* OwnText(char* slots, size_t slotSize, int count, int id) {
  static char none[1];
  if (id < 1 || id > count) return none;
  char* slot = slots + static_cast<size_t>(id - 1) * slotSize;
  if (!slot[0]) {
    LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), slot, static_cast<int>(slotSize));
  }
  return slot;
}
