// The program that a test package names in "RunS": it writes its current
// directory and its whole command line, one per line, to "marker.out" in
// its current directory, and ends.
#include <windows.h>
#include <stdio.h>

int main() {
  char directory[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof directory, directory);
  FILE* out = fopen("marker.out", "wb");
  if (!out) return 1;
  fprintf(out, "%s\n%s\n", directory, GetCommandLineA());
  fclose(out);
  return 0;
}
