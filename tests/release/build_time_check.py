#!/usr/bin/env python3
"""Fails when a Windows program carries the time of its link.

The stub goes into every installer nep-pack writes, and the uninstaller
into every one with `uninstaller = true`: with a link time in their
headers, the same sources and manifest would give another installer on
every build of nep. Usage: build_time_check.py PROGRAM.exe...
"""
import struct
import sys


def link_time(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    if data[:2] != b"MZ":
        raise SystemExit("%s: not a PE image" % path)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("%s: no PE header" % path)
    # IMAGE_FILE_HEADER.TimeDateStamp, after the signature, machine and
    # section count.
    return struct.unpack_from("<I", data, pe + 8)[0]


def main():
    failed = False
    for path in sys.argv[1:]:
        stamp = link_time(path)
        if stamp:
            print("%s: carries its link time (0x%08x): link it with --no-insert-timestamp" % (path, stamp))
            failed = True
    if len(sys.argv) < 2:
        raise SystemExit("usage: build_time_check.py PROGRAM.exe...")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
