#!/usr/bin/env python3
"""What each program is made of, against what its licence file says.

check_licences.py SOURCE NATIVE CROSS

- Every folder under third_party/ holds its licence file.
- For nep-stub.exe and nep-uninstall.exe (CROSS) and nep-pack (NATIVE):
  the parts linked into it, read from the linker's map beside it (the
  archive members and objects whose code it keeps) and, for nep-pack, the
  shared libraries it needs (readelf), are exactly the parts that its
  paragraph of packaging/copyright lists, one " - NAME: ..." line each.
- A part from third_party/ whose licence asks that its notice go with
  every copy ("shall be included in all copies") is carried by the Windows
  programs themselves, as a resource of type NOTICE named after the part,
  byte for byte its licence file; nep-pack carries it in the copyright
  file that is installed with it, whose License paragraphs must then
  include that licence.

Import libraries of Windows' own DLLs are no parts: they name functions of
the system. Prints every finding and "N passed, N failed"."""
import os
import re
import struct
import subprocess
import sys

LICENCE_FILES = ("COPYING", "LICENSE", "LICENSE.txt", "LICENCE", "COPYRIGHT")
# Members of an import library: its head and tail, and one per function.
IMPORT_MEMBER = re.compile(r"^(lib\w+?(s\d+|h|t)|lib\w+_def[sht]\d*)\.o$")
MAP_ITEM = re.compile(r"(\S+?\.a)\(([^)]+)\)|(\S+\.o(?:bj)?)$")

findings = []
passed = 0


def check(ok, text):
    global passed
    if ok:
        passed += 1
    else:
        findings.append(text)


def third_party_parts(source):
    parts = {}
    root = os.path.join(source, "third_party")
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if not os.path.isdir(folder):
            continue
        licence = next((os.path.join(folder, f) for f in LICENCE_FILES
                        if os.path.isfile(os.path.join(folder, f))), None)
        check(licence is not None, "third_party/%s: no licence file (%s)" %
              (name, ", ".join(LICENCE_FILES)))
        sources = set()
        for top, _, files in os.walk(folder):
            sources.update(f for f in files if f.endswith((".c", ".cpp")))
        parts[name] = (licence, sources)
    return parts


def kept_inputs(map_path):
    """(archive or None, member or object) of every input section the
    program keeps: the memory map, after garbage collection."""
    items = set()
    in_map = False
    for line in open(map_path, encoding="utf-8", errors="replace"):
        if line.startswith("Linker script and memory map"):
            in_map = True
            continue
        if not in_map or not line.startswith(" ") or line.startswith("  "):
            continue
        fields = line.split()
        # " .text  0xADDR  0xSIZE  FILE", or the file on a line of its own
        # after a long section name.
        if len(fields) < 3 or not fields[0].startswith(".") or fields[-2] == "0x0":
            continue
        m = MAP_ITEM.search(fields[-1])
        if m:
            items.add((m.group(1), m.group(2)) if m.group(1) else (None, m.group(3)))
    return items


def parts_of(map_path, build_tree, third_party):
    parts = set()
    for archive, member in kept_inputs(map_path):
        path = archive or member
        inside = not os.path.isabs(path) or os.path.realpath(path).startswith(build_tree)
        if inside:
            base = os.path.basename(member)
            base = base[:-4] if base.endswith(".obj") else base[:-2]
            for name, (_, sources) in third_party.items():
                if base in sources:
                    parts.add("third_party/" + name)
            continue
        if archive:
            if IMPORT_MEMBER.match(os.path.basename(member)):
                continue
            parts.add(os.path.basename(archive)[:-2])
        else:
            parts.add(os.path.basename(member))
    return parts


def needed(elf):
    out = subprocess.run(["readelf", "-d", elf], capture_output=True, text=True).stdout
    return {re.sub(r"\.so(\.\d+)*$", "", m) for m in re.findall(r"Shared library: \[([^]]+)\]", out)}


def paragraphs(copyright_text):
    return [p for p in re.split(r"\n\s*\n", copyright_text) if p.strip()]


def listed_parts(paragraph):
    return {m.group(1) for m in re.finditer(r"^ - ([^:\s]+):", paragraph, re.M)}


def pe_resources(data):
    """(type, name, bytes) of every resource of a PE file, names as text."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    rva_size = struct.unpack_from("<I", data, opt + 92)[0]
    rsrc_rva = struct.unpack_from("<I", data, opt + 96 + 2 * 8)[0] if rva_size > 2 else 0
    table = opt + optional
    spans = []
    for i in range(sections):
        s = table + 40 * i
        vsize, va, rsize, raw = struct.unpack_from("<IIII", data, s + 8)
        spans.append((va, max(vsize, rsize), raw))

    def at(rva):
        for va, size, raw in spans:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("address outside every section")

    base = at(rsrc_rva)

    def name_of(entry):
        if entry & 0x80000000:
            o = base + (entry & 0x7FFFFFFF)
            (n,) = struct.unpack_from("<H", data, o)
            return data[o + 2:o + 2 + 2 * n].decode("utf-16-le")
        return entry

    def walk(offset, depth, path):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for k in range(named + ids):
            entry, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * k)
            here = path + [name_of(entry)]
            if target & 0x80000000:
                yield from walk(target & 0x7FFFFFFF, depth + 1, here)
            else:
                rva, size = struct.unpack_from("<II", data, base + target)
                yield here[0], here[1], data[at(rva):at(rva) + size]

    return list(walk(0, 0, []))


def main():
    source, native, cross = (os.path.realpath(a) for a in sys.argv[1:4])
    third_party = third_party_parts(source)
    copyright_text = open(os.path.join(source, "packaging", "copyright"), encoding="utf-8").read()
    licences = set(re.findall(r"^License: (\S+)\s*$", copyright_text, re.M))
    programs = [
        ("usr/share/nep/nep-stub.exe", os.path.join(cross, "src/shell/nep-stub.exe"), cross, False),
        ("usr/share/nep/nep-uninstall.exe", os.path.join(cross, "src/uninstall/nep-uninstall.exe"),
         cross, False),
        ("usr/bin/nep-pack", os.path.join(native, "tools/pack/nep-pack"), native, True),
    ]
    for files, binary, tree, elf in programs:
        name = os.path.basename(binary)
        map_path = binary + ".map"
        if not os.path.isfile(map_path):
            check(False, "%s: no linker map at %s" % (name, map_path))
            continue
        linked = parts_of(map_path, tree, third_party)
        if elf:
            linked |= needed(binary)
        paragraph = next((p for p in paragraphs(copyright_text)
                          if re.search(r"^Files: %s\s*$" % re.escape(files), p, re.M)), None)
        if paragraph is None:
            check(False, "packaging/copyright: no paragraph for %s" % files)
            continue
        listed = listed_parts(paragraph)
        for part in sorted(linked - listed):
            check(False, "%s links %s, which packaging/copyright does not list" % (name, part))
        for part in sorted(listed - linked):
            check(False, "packaging/copyright lists %s for %s, which it does not link" %
                  (part, name))
        check(linked == listed, "%s: parts %s" % (name, sorted(linked)))
        resources = None if elf else pe_resources(open(binary, "rb").read())
        for part in sorted(p for p in linked if p.startswith("third_party/")):
            licence, _ = third_party[part.split("/", 1)[1]]
            if not licence:
                continue
            text = open(licence, "rb").read()
            if b"shall be included in all copies" not in b" ".join(text.split()):
                continue
            if elf:
                check("Expat" in licences, "%s carries %s, whose notice packaging/copyright "
                      "must hold (License: Expat)" % (name, part))
                continue
            resource = part.split("/", 1)[1].upper()
            found = [body for rtype, rname, body in resources
                     if rtype == "NOTICE" and rname == resource]
            check(found == [text], "%s carries %s but not its notice as resource NOTICE/%s "
                  "(byte for byte %s)" % (name, part, resource, os.path.relpath(licence, source)))
    for f in findings:
        print(f)
    print("%d passed, %d failed" % (passed, len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
