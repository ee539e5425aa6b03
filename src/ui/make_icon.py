#!/usr/bin/env python3
"""Writes the installer's icon: one .ico with three 32x32 images, at 4, 8
and 1 bits per pixel, of a blue box with a white arrow pointing down into
it. Run by the build: make_icon.py OUTPUT.ico"""
import struct
import sys

SIZE = 32
CLEAR, EDGE, BODY, SHADE, ARROW = range(5)


def pixel_class(x, y):
    """The drawing, top row first: what stands at pixel (x, y)."""
    inside = 3 <= x <= 28 and 9 <= y <= 29
    corner = (x in (3, 28)) and (y in (9, 29))
    # The arrow: a shaft from the top and a head that ends inside the box.
    shaft = 13 <= x <= 18 and 2 <= y <= 15
    head = 15 <= y <= 24 and abs(2 * x - 31) <= 2 * (24 - y) + 1
    if shaft or head:
        edge_shaft = shaft and (x in (13, 18) or y == 2) and not (15 <= y)
        edge_head = head and abs(2 * x - 31) > 2 * (24 - y) - 2
        return EDGE if edge_shaft or edge_head else ARROW
    if not inside or corner:
        return CLEAR
    if x in (3, 28) or y in (9, 29):
        return EDGE
    return SHADE if y >= 24 or x >= 25 else BODY


VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]

# Colour index of each class, per depth; transparent pixels carry 0.
INDEX = {
    4: {CLEAR: 0, EDGE: 0, BODY: 12, SHADE: 4, ARROW: 15},
    8: {CLEAR: 0, EDGE: 0, BODY: 16, SHADE: 17, ARROW: 15},
    1: {CLEAR: 0, EDGE: 0, BODY: 0, SHADE: 0, ARROW: 1},
}


def palette(depth):
    if depth == 1:
        return [(0, 0, 0), (255, 255, 255)]
    if depth == 4:
        return VGA
    # The 256-colour image uses 18 colours: its table holds just those
    # (biClrUsed), which keeps the image 952 bytes smaller than a full one.
    return VGA + [(40, 90, 200), (20, 45, 120)]


def image(depth):
    stride = (SIZE * depth + 31) // 32 * 4
    mask_stride = (SIZE + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):  # rows bottom-up
        bits = 0
        row = bytearray()
        used = 0
        mask_row = bytearray(mask_stride)
        for x in range(SIZE):
            cls = pixel_class(x, y)
            bits = (bits << depth) | INDEX[depth][cls]
            used += depth
            if used == 8:
                row.append(bits)
                bits, used = 0, 0
            if cls == CLEAR:
                mask_row[x // 8] |= 0x80 >> (x % 8)
        row += bytes(stride - len(row))
        xor += row
        mask += mask_row
    colours = palette(depth)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    used = len(colours) if len(colours) < 1 << depth else 0  # 0: the full table
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, depth, 0,
                         len(xor) + len(mask), 0, 0, used, 0)
    return header + table + bytes(xor) + bytes(mask), len(colours)


def main():
    images = [image(depth) + (depth,) for depth in (4, 8, 1)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for data, colours, depth in images:
        count = 1 << depth if depth < 8 else 0  # the depth's colours; 0 for 256
        out += struct.pack("<BBBBHHII", SIZE, SIZE, count, 0, 1, depth, len(data), offset)
        offset += len(data)
    for data, _, _ in images:
        out += data
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
