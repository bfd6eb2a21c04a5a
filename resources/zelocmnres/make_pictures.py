#!/usr/bin/env python3
"""Draws the pictures of the shared resource library and writes them beside
this script:

  password.bmp      bitmap 0x5302, the picture of the password pages
  password_alt.bmp  bitmap 0x5303, the alternative password picture
  seal.ico          icon 0x5305, the seal list icon (16 and 32 pixels)
  close.ico         icon 21249, the close button of custom-drawn dialogs
  progress.avi      animation 21252, uncompressed frames of a turning ring
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp24(width, height, pixel):
    """A bottom-up 24-bit BMP file; pixel(x, y) gives (r, g, b)."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = b"".join(struct.pack("BBB", b, g, r) for (r, g, b) in (pixel(x, y) for x in range(width)))
        rows.append(row + b"\x00" * (stride - width * 3))
    bits = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    return head + info + bits


def icon_image(size, pixel):
    """One 32-bit icon image (DIB with an empty AND mask); pixel gives RGBA."""
    rows = []
    for y in range(size - 1, -1, -1):
        rows.append(b"".join(struct.pack("BBBB", b, g, r, a) for (r, g, b, a) in (pixel(x, y, size) for x in range(size))))
    xor = b"".join(rows)
    mask = bytes(((size + 31) // 32) * 4 * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + xor + mask


def write_icon(path, sizes, pixel):
    images = [icon_image(s, pixel) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def key_picture(body, shade):
    """A padlock on a light panel, in the given colours."""
    w, h = 72, 72

    def pixel(x, y):
        # soft vertical panel gradient
        t = y / (h - 1)
        bg = (int(246 - 20 * t), int(248 - 16 * t), 255)
        cx = w // 2
        # shackle: a ring arc above the body
        d = math.hypot(x - cx, y - 30)
        if y <= 30 and 13 <= d <= 18:
            return shade
        if 18 <= y <= 30 and (13 <= abs(x - cx) <= 18):
            return shade
        # body
        if 30 <= y <= 60 and 16 <= x <= w - 17:
            if (x - cx) ** 2 + (y - 42) ** 2 <= 16 or (abs(x - cx) <= 1 and 42 <= y <= 52):
                return (40, 40, 40)
            edge = x in (16, w - 17) or y in (30, 60)
            return shade if edge else body
        return bg

    return bmp24(w, h, pixel)


def seal_pixel(x, y, size):
    c = (size - 1) / 2.0
    d = math.hypot(x - c, y - c)
    r = size / 2.0 - 0.5
    if d > r:
        return (0, 0, 0, 0)
    if d > r - max(1.5, size / 10.0):
        return (200, 24, 24, 255)
    # a five-pointed star in the middle
    ang = math.atan2(y - c, x - c) + math.pi / 2
    k = abs(((ang * 5 / (2 * math.pi)) % 1.0) - 0.5) * 2
    if d < (r * 0.2 + r * 0.42 * k ** 2):
        return (200, 24, 24, 255)
    return (255, 250, 240, 255)


def close_pixel(x, y, size):
    if abs(x - y) <= 1 and 3 <= x <= size - 4 or abs(x + y - (size - 1)) <= 1 and 3 <= x <= size - 4:
        return (70, 70, 70, 255)
    return (0, 0, 0, 0)


def avi(width, height, frames, pixel):
    """An uncompressed 24-bit AVI ('DIB ' frames) without sound."""
    stride = (width * 3 + 3) & ~3
    frame_size = stride * height
    datas = []
    for f in range(frames):
        rows = []
        for y in range(height - 1, -1, -1):
            row = b"".join(struct.pack("BBB", b, g, r) for (r, g, b) in (pixel(x, y, f) for x in range(width)))
            rows.append(row + b"\x00" * (stride - width * 3))
        datas.append(b"".join(rows))

    def chunk(fourcc, data):
        pad = b"\x00" if len(data) % 2 else b""
        return fourcc + struct.pack("<I", len(data)) + data + pad

    def lst(kind, data):
        return chunk(b"LIST", kind + data)

    usec = 100000
    avih = struct.pack("<14I", usec, frame_size * 10, 0, 0x10, frames, 0, 1, frame_size, width, height, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, 1, 10, 0, frames, frame_size,
                       0xFFFFFFFF, 0, 0, 0, width, height)
    strf = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, frame_size, 0, 0, 0, 0)
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_data = b""
    index = b""
    for d in datas:
        index += struct.pack("<4sIII", b"00db", 0x10, 4 + len(movi_data), len(d))
        movi_data += chunk(b"00db", d)
    movi = lst(b"movi", movi_data)
    body = b"AVI " + hdrl + movi + chunk(b"idx1", index)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def spinner_pixel(x, y, frame, frames=12, w=96, h=40):
    cx, cy = 20, h / 2
    for i in range(frames):
        a = 2 * math.pi * i / frames
        px, py = cx + 13 * math.cos(a), cy + 13 * math.sin(a)
        if math.hypot(x - px, y - py) <= 3:
            # the newest dot is seal red, older ones fade to light grey
            t = min((frame - i) % frames, 8) / 8.0
            return (int(200 + 20 * t), int(30 + 190 * t), int(30 + 190 * t))
    # three "document" lines to the right
    if 44 <= x <= 88 and y in (12, 20, 28) and x <= 88 - (y == 28) * 16:
        return (150, 150, 150)
    return (255, 255, 255)


def main():
    with open(os.path.join(HERE, "password.bmp"), "wb") as f:
        f.write(key_picture((214, 160, 40), (120, 80, 10)))
    with open(os.path.join(HERE, "password_alt.bmp"), "wb") as f:
        f.write(key_picture((70, 140, 210), (20, 60, 120)))
    write_icon(os.path.join(HERE, "seal.ico"), (16, 32), seal_pixel)
    write_icon(os.path.join(HERE, "close.ico"), (16,), close_pixel)
    with open(os.path.join(HERE, "progress.avi"), "wb") as f:
        f.write(avi(96, 40, 12, spinner_pixel))


if __name__ == "__main__":
    main()
