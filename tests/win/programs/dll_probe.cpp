// dll_probe [restricted]: loads version.dll by name, as system libraries
// do, after the installer's library search restriction when "restricted"
// is given. Exit code 0 when a version.dll was loaded at all.
#include <windows.h>
#include <string.h>

#include "common/system_api.h"

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "restricted") == 0) RestrictLibrarySearch();
  return LoadLibraryA("version.dll") ? 0 : 1;
}
