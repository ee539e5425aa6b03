#!/usr/bin/env python3
"""Checks the dependency rules of docs/architecture.md over the sources.

usage: check_dependencies.py SOURCE_DIR

Every project include names its module ("package/format.h"); a part may
include only the parts it is allowed to use, and link only their
libraries. Exits 1 and names each broken rule, file and line.
"""
import os
import re
import sys

# Part of each folder, and the parts each part may use (itself included).
PARTS = {
    "src/common": "common",
    "src/package": "package",
    "src/shell": "installer",
    "src/ui": "installer",
    "src/install": "installer",
    "src/uninstall": "uninstall",
    "tools/pack": "pack",
}
MAY_USE = {
    "common": {"common"},
    "package": {"package"},
    "installer": {"common", "package", "installer"},
    "uninstall": {"common", "package", "uninstall"},
    "pack": {"package", "pack"},
}
# Include prefix -> part.
INCLUDE_PART = {
    "common": "common",
    "package": "package",
    "shell": "installer",
    "ui": "installer",
    "install": "installer",
    "uninstall": "uninstall",
    "pack": "pack",
}
# Library -> part, for the link rules.
LIBRARY_PART = {
    "nep_common": "common",
    "nep_package_reader": "package",
    "nep_package_tools": "package",
    "nep_installer_core": "installer",
    "nep_installer": "installer",
    "nep_installer_resources": "installer",
    "nep_uninstall_core": "uninstall",
    "nep_pack_core": "pack",
}
# Win32 in the portable parts: in src/package only the one file that
# locates a module's resource; in src/common its Win32 files (*_win.cpp)
# and the header of the system-library loader.
WIN32_HEADERS = {"windows.h", "commctrl.h", "shlobj.h", "objbase.h", "shellapi.h"}
PACKAGE_WIN32 = {"src/package/resource_reader_win.cpp"}
COMMON_WIN32 = {"src/common/system_api.h", "src/common/nt_calls.h"}


def may_use_win32(rel, part):
    if part == "package":
        return rel in PACKAGE_WIN32
    return rel.endswith("_win.cpp") or rel in COMMON_WIN32

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]')


def part_of(path):
    for folder, part in PARTS.items():
        if path.startswith(folder + "/"):
            return part
    return None


def check_includes(root, rel, part, faults):
    with open(os.path.join(root, rel), encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = "%s:%d" % (rel, number)
            if kind == "<":
                if name.lower() in WIN32_HEADERS and part in ("package", "common") and \
                        not may_use_win32(rel, part):
                    faults.append("%s: <%s> in portable code of %s" % (where, name, part))
                continue
            if "/" not in name:
                faults.append('%s: "%s" names no module (write "module/%s")' % (where, name, name))
                continue
            used = INCLUDE_PART.get(name.split("/")[0])
            if used is None:
                faults.append('%s: "%s" is no module of the product' % (where, name))
            elif used not in MAY_USE[part]:
                faults.append('%s: %s may not include "%s" (%s)' % (where, part, name, used))


LINK = re.compile(r"target_link_libraries\s*\(([^)]*)\)", re.S)


def check_links(root, rel, part, faults):
    with open(os.path.join(root, rel)) as f:
        text = f.read()
    for m in LINK.finditer(text):
        words = m.group(1).split()
        number = text.count("\n", 0, m.start()) + 1
        for word in words[1:]:
            used = LIBRARY_PART.get(word)
            if used is not None and used not in MAY_USE[part]:
                faults.append("%s:%d: %s links %s (%s)" % (rel, number, words[0], word, used))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    faults = []
    for folder, part in PARTS.items():
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                rel = os.path.relpath(os.path.join(directory, name), root)
                if name.endswith((".h", ".cpp", ".c")):
                    check_includes(root, rel, part, faults)
                elif name == "CMakeLists.txt":
                    check_links(root, rel, part, faults)
    for fault in faults:
        print("dependency rule broken: " + fault)
    if faults:
        print("(the rules: docs/architecture.md)")
        return 1
    print("dependency rules kept: %d parts" % len(MAY_USE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
