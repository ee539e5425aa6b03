// Writes the package that a checked plan describes, and the installer:
// the stub with that package as its resource.
#ifndef NEP_PACK_PACKAGE_BUILD_H
#define NEP_PACK_PACKAGE_BUILD_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "pack/manifest.h"

struct PackOptions {
  unsigned threads = 0;  // 0: one per processor
  int level = -1;        // deflate level; -1: the manifest's, else the default
  std::function<void(uint64_t done)> progress;  // file bytes packed so far
};

// Writes the package at `path`. A file that changed size since the plan
// was made is an error. Yields false with the reason in `*error`; no file
// is left behind then.
bool WritePlannedPackage(const Plan& plan, const std::string& path, const PackOptions& options,
                         std::string* error);

// The stub made ready for a package: its link time set to zero (so builds
// are reproducible) and a signature removed (so the installer can be
// signed afterwards). `*removedSignature` tells whether there was one.
bool PrepareStub(const std::string& stubPath, std::vector<uint8_t>* image, bool* removedSignature,
                 std::string* error);

// Everything about the stub that could stop an installer from being made,
// checked before any packing: it is a 32-bit Windows executable whose
// resources can be read and take the product's version and icon.
bool CheckStub(const std::string& stubPath, const ProductInfo& product, std::string* error);

// The installer of `plan` in one pass: the stub made ready (PrepareStub),
// the product's resources, and the package written straight into the
// installer's file (PackageOffsetInInstaller), on the threads `options`
// asks for. The bytes are those of WritePlannedPackage and WriteInstaller
// in turn, for any thread count. Written to InstallerTemporaryPath and
// renamed to `outPath` on success; on failure nothing is left.
bool BuildInstaller(const Plan& plan, const std::string& stubPath, const PackOptions& options,
                    const std::string& outPath, bool* removedSignature, std::string* error);
std::string InstallerTemporaryPath(const std::string& outPath);

// Stub plus package into `outPath` (replaced only on success), with the
// product's version resource and icon when `product` gives them.
bool WriteInstaller(const std::string& stubPath, const std::string& packagePath,
                    const ProductInfo& product, const std::string& outPath,
                    bool* removedSignature, std::string* error);

#endif
