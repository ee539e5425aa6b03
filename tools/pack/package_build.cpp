/*
 * Turns a plan into a package file and joins it to a stub executable. BuildInstaller prepares the
 * stub in memory, works out its resource changes and the package's place, writes the package
 * straight to that place in a temporary file, completes the rest around it and renames the result.
 * WritePlannedPackage followed by WriteInstaller goes through a separate package file instead.
 * Both routes use PrepareStub, and CheckStub runs it together with the resource planning as a
 * trial that writes nothing.
 */
#include "pack/package_build.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "pack/product_resources.h"
#include "package/entry_kinds.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "package/registry_names.h"

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  FILE* file = fopen(path.c_str(), "wb");
  bool ok = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write.
  if (file && fclose(file) != 0) ok = false;
  if (!ok) {
    *error = path + ": cannot be written";
    remove(path.c_str());
  }
  return ok;
}

bool AddRecord(PackageWriter& w, const PlannedRecord& r) {
  const EntryKind* kind = FindEntryKind(r.tag);
  if (!kind) return false;
  switch (kind->payload) {
    case kPayloadString:
      return w.addString(r.tag, r.text);
    case kPayloadNone:
      return w.addTotal();
    case kPayloadPicture:
      return w.addPicture(r.text, r.dib.data(), r.dib.size());
    case kPayloadFile:
      // Content held in memory wins; only when there is none is the file at hostPath packed.
      if (!r.bytes.empty()) return w.addFileBytes(r.text, r.bytes.data(), r.bytes.size());
      return w.addFile(r.text, r.hostPath);
    case kPayloadShortcut:
      return w.addShortcut(r.tag, r.text, r.second);
    case kPayloadKey:
      return w.addKey(r.text, r.second);
    case kPayloadValue:
      return w.addValue(r.text, r.quoted ? kQuotedStringValueType : kStringValueType, r.second);
    case kPayloadChecksum:
      return false;  // the writer's finish adds it
  }
  return false;
}

}  // namespace

namespace {

// The package of `plan` at byte `base` of the file at `path`; its size in
// *size. On failure nothing is left at `path`.
bool WritePackageAt(const Plan& plan, const std::string& path, uint64_t base,
                    const PackOptions& options, uint64_t* size, std::string* error) {
  PackageWriter w;
  w.setThreads(options.threads);
  // The caller's level wins, then the plan's, then the default. Negative means not given, so 0 is
  // a real choice; with -1 in the options and 6 in the plan, 6 is used.
  w.setLevel(options.level >= 0 ? options.level : plan.level >= 0 ? plan.level : kDefaultPackLevel);
  if (options.progress) w.setProgress(options.progress);
  bool ok = w.createAt(path, base, plan.packageName);
  for (size_t i = 0; ok && i < plan.records.size(); ++i) ok = AddRecord(w, plan.records[i]);
  ok = ok && w.finish();
  // The plan's total was taken earlier: if it says 1000 bytes and the writer counted 1004, a
  // source changed in size, and the finished package is removed.
  if (ok && w.totalBytes() != plan.totalBytes) {
    remove(path.c_str());
    *error = "the source files changed while they were packed; run nep-pack again";
    return false;
  }
  if (!ok) *error = w.error();
  *size = w.size();
  return ok;
}

std::vector<PeResourceEdit> Edits(std::vector<ResourceChange>* changes) {
  return PeEditsOf(changes);
}

}  // namespace

bool WritePlannedPackage(const Plan& plan, const std::string& path, const PackOptions& options,
                         std::string* error) {
  uint64_t size = 0;
  return WritePackageAt(plan, path, 0, options, &size, error);
}

bool PrepareStub(const std::string& stubPath, std::vector<uint8_t>* stub, bool* removedSignature,
                 std::string* error) {
  std::vector<uint8_t>& image = *stub;
  *removedSignature = false;
  if (!ReadWholeFile(stubPath, &image)) {
    *error = stubPath + ": cannot be read; build the stub (make cross) or give --stub";
    return false;
  }
  // The size test comes first, so the two letters are read only from an image long enough to have
  // them.
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
    *error = stubPath + ": not a Windows executable";
    return false;
  }
  if (!IsPe32Executable(image)) {
    *error = stubPath + ": not a 32-bit Windows executable";
    return false;
  }
  return StripSignature(&image, stubPath, removedSignature, error);
}

bool CheckStub(const std::string& stubPath, const ProductInfo& product, std::string* error) {
  std::vector<uint8_t> image;
  std::vector<ResourceChange> changes;
  std::vector<PeResource> resources;
  bool removed = false;
  if (!PrepareStub(stubPath, &image, &removed, error)) return false;
  if (!ListPeResources(image, &resources, error) ||
      !PlanProductResources(image, product, &changes, error)) {
    *error = stubPath + ": " + *error;
    return false;
  }
  return true;
}

bool WriteInstaller(const std::string& stubPath, const std::string& packagePath,
                    const ProductInfo& product, const std::string& outPath,
                    bool* removedSignature, std::string* error) {
  // The injection takes the stub as a file, so the prepared image is put beside the output, as
  // setup.exe.stub for setup.exe, and removed whether or not the injection succeeds.
  std::string prepared = outPath + ".stub";
  std::vector<uint8_t> image;
  std::vector<ResourceChange> changes;
  if (!PrepareStub(stubPath, &image, removedSignature, error) ||
      !WriteBytes(prepared, image, error)) {
    return false;
  }
  bool ok = PlanProductResources(image, product, &changes, error);
  ok = ok && InjectPackageFileWithEdits(prepared, packagePath, Edits(&changes), outPath, error);
  remove(prepared.c_str());
  return ok;
}

// The name stays in the output's own folder, so the final rename need not cross file systems.
std::string InstallerTemporaryPath(const std::string& outPath) { return outPath + ".tmp"; }

bool BuildInstaller(const Plan& plan, const std::string& stubPath, const PackOptions& options,
                    const std::string& outPath, bool* removedSignature, std::string* error) {
  std::vector<uint8_t> image;
  std::vector<ResourceChange> changes;
  if (!PrepareStub(stubPath, &image, removedSignature, error) ||
      !PlanProductResources(image, plan.product, &changes, error)) {
    return false;
  }
  std::vector<PeResourceEdit> edits = Edits(&changes);
  uint64_t offset = 0, size = 0;
  // The offset is worked out from the edits, so they are settled before the package is written,
  // and CompleteInstallerFile must get the same ones for the package to be where it expects it.
  if (!PackageOffsetInInstaller(image, edits, &offset, error)) {
    *error = stubPath + ": " + *error;
    return false;
  }
  const std::string temporary = InstallerTemporaryPath(outPath);
  if (!WritePackageAt(plan, temporary, offset, options, &size, error)) return false;
  bool ok = CompleteInstallerFile(image, edits, temporary, offset, size, error);
  // Until this rename outPath is not touched, so a build that fails earlier leaves a previous
  // installer as it was.
  if (ok && rename(temporary.c_str(), outPath.c_str()) != 0) {
    *error = outPath + ": cannot rename " + temporary + " to it (" + strerror(errno) + ")";
    ok = false;
  }
  if (!ok) remove(temporary.c_str());
  return ok;
}
