// Reading and rewriting the resources of a PE32 (i386) executable, with no
// Windows tool: list them, find the package, and put a package in as
// resource "SETUP"/101.
//
// How an injection lays out the result:
// - The new resource section holds the directory tables, the data entries,
//   the name strings, every kept resource's bytes and, last, the package
//   (every piece 8-byte aligned), so the file form can stream the package.
// - An appended section for a package of 1 MiB or more starts on a 4 KiB
//   boundary of the file (the image's alignment permitting), so that a
//   loader can map it from the file instead of reading it whole into
//   memory at start.
// - When the resource section is a ".rsrc" section that is the last one in
//   memory and in the file and holds nothing else the image points at, it
//   is rebuilt in place (same address, new size). Otherwise a new ".rsrc"
//   section is appended after the last section; the old one stays where it
//   is, so no address inside the image moves, and is renamed ".rsrcold"
//   when it was called ".rsrc". That needs a free, zero-filled slot for one
//   more section header before the first section's data: without one the
//   injection is refused.
// - Bytes after the last section (an overlay, such as the COFF symbol and
//   string tables a linker appends) are kept and moved behind the new
//   section; the COFF symbol table pointer and debug directory entries that
//   point into them are moved with them.
// - An executable with a certificate table (an Authenticode signature) is
//   refused: the signature could not stay valid. Sign the result instead.
// - SizeOfImage, SizeOfInitializedData, the resource data directory and
//   the header checksum are set to match the new image.
//
// Every read of the input is bounds-checked: a damaged image gives an
// error, never a read outside it. Errors start with the file name (or
// "image" for the in-memory forms), e.g.
// "stub.exe: not a PE32 executable (machine 0x8664)".
#ifndef NEP_PACKAGE_PE_RESOURCES_H
#define NEP_PACKAGE_PE_RESOURCES_H

#include <stdint.h>
#include <string>
#include <vector>

// One leaf of a PE resource tree. Type and name are "#<id>" for integer ids, else the string.
struct PeResource { std::string type; std::string name; uint16_t language; uint32_t dataRva; uint32_t size; uint64_t fileOffset; };

// Lists every resource of a PE32 image, in tree order (types, then names,
// then languages, each as stored). String names are given in UTF-8. An
// image without resources yields an empty list. Yields false, with the
// reason in *error, when the image or its resource tree is damaged, or a
// resource's bytes are not all inside the file.
bool ListPeResources(const std::vector<uint8_t>& image, std::vector<PeResource>* out, std::string* error);
// The same over bytes the caller holds (e.g. a mapped file).
bool ListPeResourcesIn(const uint8_t* image, uint64_t length, std::vector<PeResource>* out,
                       std::string* error);

// The resource type of the notices a program carries for the code of
// others in it (their copyright and licence texts, as their licences ask):
// one resource of this type per part, named after it. The stub's
// resources (src/ui/nep_installer.rc) hold libdeflate's.
extern const char kNoticeResourceType[];

// Copies `image` with `package` (size bytes) as resource "SETUP"/101 into *out.
// Every other resource is kept byte for byte. An existing SETUP/101 is
// replaced by the one new leaf, in the language of its first leaf; a new
// one is language neutral (0). Yields false, with *out untouched and the
// reason in *error, when the image is damaged, signed, has no room for the
// section it needs, or the result would not fit 32-bit sizes (the package
// is at most 4 GiB - 1 bytes, and less the bigger the image is).
bool InjectPackageBytes(const std::vector<uint8_t>& image, const void* package, size_t size, std::vector<uint8_t>* out, std::string* error);

// File form: reads the executable at exePath, streams the package file at packagePath into the output
// (the package is copied through in blocks, never held whole in memory: put the package's data last in the new resource section so it can be streamed),
// and writes outPath (written to a temporary name beside it and renamed on success, so a failed run leaves no half-written installer).
// The bytes written are the ones InjectPackageBytes makes. The executable
// is read whole. outPath may name exePath. The temporary file is outPath
// followed by ".tmp"; an existing outPath is replaced.
bool InjectPackageFile(const std::string& exePath, const std::string& packagePath, const std::string& outPath, std::string* error);

// A change to the other resources of an image, made while the package goes
// in: `type`/`name` ("#<id>" for integer ids, as PeResource gives them)
// gets one leaf of `language` holding `bytes`, replacing all its leaves; or,
// with `remove`, is taken out with all its languages (nothing happens when
// it is not there). SETUP itself cannot be edited.
struct PeResourceEdit {
  std::string type;
  std::string name;
  uint16_t language = 0;
  bool remove = false;
  std::vector<uint8_t> bytes;
};

// InjectPackageBytes and InjectPackageFile with `edits` applied in order
// before the package goes in; every other resource is kept byte for byte.
bool InjectPackageBytesWithEdits(const std::vector<uint8_t>& image, const void* package,
                                 size_t size, const std::vector<PeResourceEdit>& edits,
                                 std::vector<uint8_t>* out, std::string* error);
bool InjectPackageFileWithEdits(const std::string& exePath, const std::string& packagePath,
                                const std::vector<PeResourceEdit>& edits,
                                const std::string& outPath, std::string* error);

// `image` with `edits` applied to its resources and nothing put in: the
// same layout as an injection (the resource section rebuilt in place, or
// a new one appended), every other byte kept, the checksum set.
bool EditPeResourcesBytes(const std::vector<uint8_t>& image,
                          const std::vector<PeResourceEdit>& edits, std::vector<uint8_t>* out,
                          std::string* error);

// An installer in one pass, with no second copy of its package: the
// package is written straight into the installer's file at the offset
// PackageOffsetInInstaller gives (where a package of kPageAlignedPackage
// bytes or more starts in `image` with `edits`), then
// CompleteInstallerFile writes everything around it: the headers and the
// resource directory before it, the padding and the image's overlay after
// it, and the checksum. The file is then byte for byte what
// InjectPackageBytesWithEdits makes of the same package; a smaller package,
// whose section starts elsewhere, is moved to its place. Yields false with
// the reason in *error; the caller removes the file then.
bool PackageOffsetInInstaller(const std::vector<uint8_t>& image,
                              const std::vector<PeResourceEdit>& edits, uint64_t* offset,
                              std::string* error);
bool CompleteInstallerFile(const std::vector<uint8_t>& image,
                           const std::vector<PeResourceEdit>& edits, const std::string& path,
                           uint64_t offset, uint64_t packageSize, std::string* error);

// Finds SETUP/101 in an image: its file offset and size (for tools that examine an installer).
// Takes the first language when there are several. Yields false, with the
// reason in *error, when there is none or the image is damaged.
bool FindPackageResource(const std::vector<uint8_t>& image, uint64_t* fileOffset, uint32_t* size, std::string* error);
// The same over bytes the caller holds (e.g. a mapped file).
bool FindPackageResourceIn(const uint8_t* image, uint64_t length, uint64_t* fileOffset,
                           uint32_t* size, std::string* error);

// True when `image` starts as a 32-bit Windows executable (PE32, i386)
// does: "MZ", the PE signature, the machine and the optional header's
// magic.
bool IsPe32Executable(const std::vector<uint8_t>& image);

// An executable made ready to take a package: its link time set to 0 (so
// that builds are reproducible) and its signature (the certificate table,
// which must end the file) removed, so that the result can be signed.
// `*removed` tells whether there was one. False with "<label>: <reason>"
// in `*error` when its headers cannot be read or the signature lies
// elsewhere.
bool StripSignature(std::vector<uint8_t>* image, const std::string& label, bool* removed,
                    std::string* error);

// The header checksum of a PE image: the 16-bit one's complement sum of
// the file's little-endian 16-bit words (an odd last byte padded with
// zero), with the checksum field itself counted as zero, plus the file
// length. `checksumOffset` is the file offset of that field.
uint32_t PeChecksum(const std::vector<uint8_t>& image, uint64_t checksumOffset);

#endif
