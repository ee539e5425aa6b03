#!/usr/bin/env python3
"""Draws the example's five dialog pictures as PNG files and its icon, the
same bytes on every run (no randomness, no time stamps):
python3 make_pictures.py DIR.

The title and its two variants are smooth, photo-like gradients, so the
packer's palette reduction has real work to do."""
import math
import struct
import sys
import zlib


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type: none
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


# The title and its two variants fill their place in the dialog across and
# down (docs/manifest.md gives the places' sizes).
TITLE = (256, 39)


def clamp(v):
    return max(0, min(255, int(round(v))))


def sky(hue_shift):
    # A sunset-like sky over hills: gradients in every direction.
    def pixel(x, y):
        w, h = TITLE
        t = y / (h - 1)
        r = 40 + 180 * (1 - t) + 30 * math.sin(x / 23.0 + hue_shift)
        g = 60 + 120 * (1 - t) * (x / w) + 20 * hue_shift
        b = 160 + 90 * t - 40 * math.cos(x / 41.0)
        hill = h * 0.75 + 6 * math.sin(x / 17.0 + hue_shift * 2)
        if y > hill:
            r, g, b = 30 + x / 8, 90 + 40 * math.sin(x / 9.0), 40
        return bytes((clamp(r), clamp(g), clamp(b)))
    return pixel


def side(x, y):
    # Concentric rings.
    d = math.hypot(x - 90, y - 42)
    v = 0.5 + 0.5 * math.cos(d / 4.0)
    return bytes((clamp(60 + 150 * v), clamp(120 + 100 * (1 - v)), clamp(200)))


def logo(x, y):
    # A filled circle on white.
    inside = math.hypot(x - 14.5, y - 14.5) < 13
    return bytes((0, 102, 204)) if inside else bytes((255, 255, 255))


def ico(path, size, pixel):
    # One 32-bit image: BITMAPINFOHEADER (height doubled for the mask), the
    # BGRA rows bottom-up, then the AND mask (all zero: alpha decides).
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            r, g, b, a = pixel(x, y)
            rows.extend((b, g, r, a))
    mask = bytes(((size + 31) // 32) * 4 * size)
    image = header + bytes(rows) + mask
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, 1) + entry + image)


def icon_pixel(x, y):
    # A blue disc with a white highlight, transparent around it.
    d = math.hypot(x - 15.5, y - 15.5)
    if d > 15:
        return (0, 0, 0, 0)
    light = max(0.0, 1 - math.hypot(x - 11, y - 10) / 9)
    return (clamp(20 + 200 * light), clamp(90 + 160 * light), clamp(210 + 45 * light), 255)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    png(out + "/title.png", *TITLE, sky(0.0))
    png(out + "/progress.png", *TITLE, sky(1.0))
    png(out + "/done.png", *TITLE, sky(2.0))
    png(out + "/side.png", 180, 84, side)
    png(out + "/logo.png", 30, 30, logo)
    ico(out + "/hello.ico", 32, icon_pixel)


if __name__ == "__main__":
    main()
