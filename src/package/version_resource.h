// nep's own version inside its Windows programs: a resource of type
// RCDATA (10) named NEPVERSION whose bytes are the version text, e.g.
// "0.1.0" (no terminator), from the project version in CMakeLists.txt.
// nep-pack --version reads it from the stub it finds. The version resource
// (type 16) cannot carry it: that one describes the vendor's product,
// and nep-pack writes it from the manifest.
#ifndef NEP_PACKAGE_VERSION_RESOURCE_H
#define NEP_PACKAGE_VERSION_RESOURCE_H

#define NEP_VERSION_RESOURCE NEPVERSION      // the name, for the resource compiler
#define NEP_VERSION_RESOURCE_NAME "NEPVERSION"
#define NEP_VERSION_RESOURCE_TYPE 10         // RT_RCDATA
#define NEP_VERSION_MAX_LENGTH 32            // longer texts are not a version

#endif
