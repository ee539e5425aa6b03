// A manifest read from text by nep-pack's reader, with its messages as
// nep-pack prints them: what the manifest tests look at.
#ifndef NEP_TESTS_UNIT_LOADED_MANIFEST_H
#define NEP_TESTS_UNIT_LOADED_MANIFEST_H

#include <string>
#include <vector>

#include "pack/manifest.h"

struct Loaded {
  Plan plan;
  Diagnostics diagnostics{"nep.toml"};
  bool ok = false;
  // Every message, "nep.toml:line:column: error: ...", in source order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Diagnostic& d : diagnostics.sorted()) out.push_back(diagnostics.format(d));
    return out;
  }
};

// `text` as the manifest "nep.toml" of the folder `baseDir`, with the
// installers of earlier versions that --previous names.
inline Loaded LoadIn(const std::string& text, const std::string& baseDir,
                     const std::vector<std::string>& previous = {}) {
  Loaded l;
  l.ok = LoadManifestText(text, "nep.toml", baseDir, &l.plan, &l.diagnostics, previous);
  return l;
}

#endif
