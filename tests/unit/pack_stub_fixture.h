// Fixtures shared by the nep-pack tests: nep-pack run in process with its
// output captured (the smallest stub it takes: MinimalPeImage of
// support/pe_image.h).
#ifndef NEP_TESTS_UNIT_PACK_STUB_FIXTURE_H
#define NEP_TESTS_UNIT_PACK_STUB_FIXTURE_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "pack/cli.h"
#include "package/le_vector.h"
#include "support/pe_image.h"

using nep_test::MinimalPeImage;


struct PackRun {
  int code = -1;
  std::string out, err;
};

inline std::string SlurpAndClose(FILE* f) {
  std::string text;
  rewind(f);
  char block[4096];
  size_t got;
  while ((got = fread(block, 1, sizeof(block), f)) > 0) text.append(block, got);
  fclose(f);
  return text;
}

// Runs nep-pack with `args`, stdout and stderr captured.
inline PackRun Pack(const std::vector<std::string>& args) {
  PackEnvironment env;
  env.out = tmpfile();
  env.err = tmpfile();
  PackRun run;
  run.code = RunPackCommand(args, env);
  run.out = SlurpAndClose(env.out);
  run.err = SlurpAndClose(env.err);
  return run;
}

#endif
