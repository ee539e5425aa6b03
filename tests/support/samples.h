// Samples shared by the native and the Windows-side tests: bytes made
// from a seed, packed DIBs of any depth, and packages written with
// PackageWriter and opened from memory. Portable.
#ifndef NEP_TESTS_SUPPORT_SAMPLES_H
#define NEP_TESTS_SUPPORT_SAMPLES_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

class PackageWriter;
struct PackageArchive;

namespace nep_test {

// Deterministic bytes: `size` of them from `seed`; text-like (words that
// pack well) when `compressible`, else noise. The same bytes either way
// they are asked for.
std::vector<uint8_t> SampleBytes(size_t size, uint32_t seed, bool compressible);
std::string SampleText(size_t size, uint32_t seed, bool compressible);

// A packed DIB: 40-byte header, colour table of `tableEntries` entries
// (colour i is RGB(i, 255 - i, 7 * i)), rows filled with pixel values
// that step along each row: value (x + 3 * y) masked to the depth.
// A negative height gives rows top-down.
std::vector<uint8_t> MakeDib(int width, int height, int depth, uint32_t clrUsed,
                             uint32_t tableEntries);

// A package built by `fill` and opened from memory; the bytes live as long
// as the object. archive is null when building or opening failed.
class MemoryPackage {
 public:
  MemoryPackage(const std::string& path, const std::function<bool(PackageWriter&)>& fill);
  ~MemoryPackage();
  MemoryPackage(const MemoryPackage&) = delete;
  MemoryPackage& operator=(const MemoryPackage&) = delete;

  // Hands the archive to someone who closes it (e.g. ShutDown).
  PackageArchive* release();
  // Damages the stored bytes of record `index` (not yet fetched) so that
  // its fetch fails, as a damaged installer's would.
  void damageEntry(int index);
  PackageArchive* archive = nullptr;
  std::string error;

 private:
  std::vector<uint8_t> bytes_;
};

// Installed names that are awkward but valid (package/names.h): blanks,
// dots, punctuation, Western letters (Windows-1252), device names that
// are not quite devices, levels. The writer and nep-pack take them all,
// and the installer installs them all.
const std::vector<std::string>& AwkwardNames();

}  // namespace nep_test

#endif
