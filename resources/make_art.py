#!/usr/bin/env python3
"""Draws the library's small pictures: the document icon (resource 101) and
the toolbox bitmap (resource 102).  Run from anywhere; writes beside itself."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def page_pixel(x, y, size):
    """A white page with a folded corner and a red seal ring, on transparency."""
    m = size // 8
    left, right, top, bottom = m, size - m, 0, size - 1
    fold = size // 4
    if not (left <= x <= right and top <= y <= bottom):
        return (0, 0, 0, 0)
    if x > right - fold and y < top + fold and (x - (right - fold)) > (y - top):
        return (0, 0, 0, 0)
    if x in (left, right) or y in (top, bottom) or (x - (right - fold)) == (y - top):
        return (60, 60, 60, 255)
    cx, cy, r = size // 2, size * 5 // 8, size // 4
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    if (r - max(1, size // 16)) ** 2 <= d2 <= r * r:
        return (200, 20, 20, 255)
    if y % max(2, size // 8) == 0 and y < size // 2 and left + 2 <= x <= right - fold:
        return (120, 120, 120, 255)
    return (255, 255, 255, 255)


def dib(size, with_mask):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = b"".join(struct.pack("BBBB", b, g, r, a) for (r, g, b, a) in
                       (page_pixel(x, y, size) for x in range(size)))
        rows.append(row)
    pixels = b"".join(rows)
    height = size * 2 if with_mask else size
    header = struct.pack("<IiiHHIIiiII", 40, size, height, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    mask = b""
    if with_mask:
        stride = ((size + 31) // 32) * 4
        mask = bytes(stride * size)
    return header + pixels + mask


def write_icon(path, sizes):
    images = [dib(s, True) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def write_bitmap(path, size):
    rows = []
    stride = ((size * 3 + 3) // 4) * 4
    for y in range(size - 1, -1, -1):
        row = b""
        for x in range(size):
            r, g, b, a = page_pixel(x, y, size)
            if a == 0:
                r, g, b = 192, 192, 192
            row += struct.pack("BBB", b, g, r)
        rows.append(row + bytes(stride - len(row)))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + pixels)


if __name__ == "__main__":
    write_icon(os.path.join(HERE, "zelodoc.ico"), [16, 32])
    write_bitmap(os.path.join(HERE, "toolbox.bmp"), 16)
