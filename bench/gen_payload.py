#!/usr/bin/env python3
"""Writes the benchmark payload: a product tree of about --size megabytes.

Half of the bytes are text-like and compressible, in files of 10 KB to
2 MB (about 500 files for the default 200 MB); the other half are
incompressible, in a few files of 20 to 50 MB. The files lie in a few
nested folders. Everything comes from fixed seeds: the same size gives the
same tree, byte for byte, on every machine.

usage: gen_payload.py OUT_DIR [--size MB] [--seed N]
"""
import argparse
import os
import random
import shutil
import sys

MB = 1000 * 1000
TEXT_MIN, TEXT_MAX = 10 * 1024, 2 * 1024 * 1024
BLOB_MIN, BLOB_MAX = 20 * MB, 50 * MB
# Skews the text sizes towards small files: about 500 files per 100 MB.
TEXT_SKEW = 2.5

FOLDERS = [
    "",
    "bin",
    "docs",
    "docs/manual",
    "docs/manual/chapters",
    "data",
    "data/maps",
    "data/maps/levels/extra",
    "lib/plugins",
]
BLOB_FOLDERS = ["data", "data/maps", "lib"]


WORDS = 4096
ZIPF = []
for rank in range(WORDS):
    ZIPF.append((ZIPF[-1] if ZIPF else 0.0) + 1.0 / (rank + 1))


def vocabulary(rng, count=WORDS):
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    weights = [12, 9, 8, 8, 7, 7, 6, 6, 6, 4, 4, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1]
    words = set()
    while len(words) < count:
        words.add("".join(rng.choices(letters, weights, k=rng.randint(2, 10))))
    return sorted(words)


def text_bytes(rng, words, size):
    """About `size` bytes of lines of words, cut to exactly `size`. Words
    are drawn by Zipf's law, as in natural text."""
    out = []
    have = 0
    while have < size:
        picked = rng.choices(words, cum_weights=ZIPF, k=4096)
        lines = [" ".join(picked[i:i + 12]) for i in range(0, len(picked), 12)]
        block = ("\n".join(lines) + "\n").encode("ascii")
        out.append(block)
        have += len(block)
    return b"".join(out)[:size]


def text_sizes(rng, total):
    sizes = []
    while sum(sizes) < total:
        u = rng.random()
        sizes.append(int(TEXT_MIN * (TEXT_MAX / TEXT_MIN) ** (u ** TEXT_SKEW)))
    # The last file takes only what is left, within the size range.
    sizes[-1] = max(TEXT_MIN, sizes[-1] - (sum(sizes) - total))
    return sizes


def blob_sizes(rng, total):
    sizes = []
    left = total
    while left > 0:
        if left <= BLOB_MAX:
            size = left
        else:
            size = min(rng.randint(BLOB_MIN, BLOB_MAX), left - BLOB_MIN)
        sizes.append(size)
        left -= size
    return sizes


def write_file(root, relative, data):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--size", type=int, default=200, help="megabytes (10^6 bytes)")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    total = args.size * MB
    if args.size < 50:
        sys.exit("gen_payload: --size must be at least 50 (two incompressible files)")

    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    layout = random.Random(args.seed)
    words = vocabulary(random.Random(args.seed + 1))
    text_total = total // 2
    files = 0
    for i, size in enumerate(text_sizes(layout, text_total)):
        folder = layout.choice(FOLDERS)
        ext = layout.choice([".txt", ".xml", ".ini", ".html", ".log"])
        name = os.path.join(folder, "file-%04d%s" % (i, ext))
        write_file(args.out, name, text_bytes(random.Random(args.seed * 1000003 + i), words, size))
        files += 1
    noise = random.Random(args.seed + 2)
    for i, size in enumerate(blob_sizes(layout, total - text_total)):
        folder = BLOB_FOLDERS[i % len(BLOB_FOLDERS)]
        name = os.path.join(folder, "blob-%02d.bin" % i)
        write_file(args.out, name, noise.randbytes(size))
        files += 1
    print("gen_payload: %d files, %d bytes in %s" % (files, total, args.out))


if __name__ == "__main__":
    main()
