#!/usr/bin/env python3
"""Draws the library's small pictures: the document icon (resource 101) and
the toolbox bitmap (resource 102), written beside this file; and, with
`--toolbars OUT-FOLDER`, the toolbar strips (32 x 32 button images in the
normal, hot and disabled looks) and the band background, which the build
writes into its generated folder."""
import hashlib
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


# --- toolbar strips ------------------------------------------------------------

BUTTON = 32


class Glyph:
    """One 32 x 32 button image: RGBA pixels, transparent to begin with."""

    def __init__(self):
        self.px = [[(0, 0, 0, 0)] * BUTTON for _ in range(BUTTON)]

    def put(self, x, y, colour):
        if 0 <= x < BUTTON and 0 <= y < BUTTON:
            self.px[y][x] = colour + (255,) if len(colour) == 3 else colour

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour, fill=None):
        if fill:
            self.fill(x0, y0, x1, y1, fill)
        for x in range(x0, x1 + 1):
            self.put(x, y0, colour)
            self.put(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.put(x0, y, colour)
            self.put(x1, y, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            for dx in range(width):
                for dy in range(width):
                    self.put(int(round(x)) + dx, int(round(y)) + dy, colour)

    def ring(self, cx, cy, r, colour, width=2, fill=None):
        for y in range(BUTTON):
            for x in range(BUTTON):
                d2 = (x - cx) ** 2 + (y - cy) ** 2
                if fill and d2 <= (r - width) ** 2:
                    self.put(x, y, fill)
                elif (r - width) ** 2 < d2 <= r * r:
                    self.put(x, y, colour)

    def arrow(self, x0, y0, x1, y1, colour):
        """A thick line from (x0, y0) with a head at (x1, y1)."""
        self.line(x0, y0, x1, y1, colour, 2)
        dx, dy = x1 - x0, y1 - y0
        length = max((dx * dx + dy * dy) ** 0.5, 1)
        ux, uy = dx / length, dy / length
        for side in (1, -1):
            hx = x1 - 6 * ux + side * 5 * -uy
            hy = y1 - 6 * uy + side * 5 * ux
            self.line(int(round(hx)), int(round(hy)), x1, y1, colour, 2)


INK = (40, 60, 110)
PAPER = (255, 255, 255)
RED = (200, 30, 30)
GREEN = (30, 140, 60)
YELLOW = (240, 200, 60)


def page(g, x0=7, y0=4, x1=24, y1=27):
    g.frame(x0, y0, x1, y1, INK, PAPER)
    for y in range(y0 + 5, y1 - 2, 4):
        g.line(x0 + 3, y, x1 - 3, y, (150, 160, 180))


def magnifier(g, sign=None):
    g.ring(13, 13, 9, INK, 2, (220, 235, 255))
    g.line(19, 19, 27, 27, INK, 3)
    if sign:
        g.line(9, 13, 17, 13, INK, 2)
        if sign == "+":
            g.line(13, 9, 13, 17, INK, 2)


def g_new(g):
    page(g)
    g.fill(20, 2, 28, 10, YELLOW)


def g_open(g):
    g.frame(3, 10, 28, 27, INK, YELLOW)
    g.frame(3, 6, 13, 10, INK, YELLOW)
    g.arrow(16, 20, 24, 4, GREEN)


def g_save(g):
    g.frame(4, 4, 27, 27, INK, (70, 100, 170))
    g.fill(9, 5, 22, 13, PAPER)
    g.fill(10, 19, 21, 26, (200, 200, 200))


def g_print(g):
    g.frame(9, 3, 22, 12, INK, PAPER)
    g.frame(3, 12, 28, 23, INK, (170, 170, 180))
    g.frame(9, 20, 22, 29, INK, PAPER)
    g.put(25, 15, GREEN)


def g_actual(g):
    page(g)
    g.line(11, 14, 14, 11, RED, 2)
    g.line(14, 11, 14, 21, RED, 2)
    g.line(18, 11, 18, 21, RED, 2)


def g_fit_page(g):
    page(g, 9, 7, 22, 24)
    g.arrow(6, 16, 2, 16, RED)
    g.arrow(25, 16, 29, 16, RED)
    g.arrow(16, 5, 16, 1, RED)
    g.arrow(16, 26, 16, 30, RED)


def g_fit_width(g):
    page(g, 9, 4, 22, 27)
    g.arrow(8, 16, 2, 16, RED)
    g.arrow(23, 16, 29, 16, RED)


def g_fit_height(g):
    page(g, 9, 6, 22, 25)
    g.arrow(16, 8, 16, 1, RED)
    g.arrow(16, 23, 16, 30, RED)


def g_zoom_in(g):
    magnifier(g, "+")


def g_zoom_out(g):
    magnifier(g, "-")


def g_bookmarks(g):
    g.frame(5, 3, 26, 28, INK, PAPER)
    g.fill(14, 3, 20, 18, RED)
    g.line(14, 18, 17, 15, PAPER)
    g.line(20, 18, 17, 15, PAPER)


def g_seal_pane(g):
    g.frame(3, 3, 28, 28, INK, PAPER)
    g.line(11, 4, 11, 27, INK)
    g.ring(20, 16, 7, RED, 2)


def g_single(g):
    page(g, 9, 4, 22, 27)


def g_double(g):
    page(g, 2, 5, 14, 26)
    page(g, 17, 5, 29, 26)


def g_previous(g):
    page(g)
    g.arrow(16, 24, 16, 8, GREEN)


def g_next(g):
    page(g)
    g.arrow(16, 8, 16, 24, GREEN)


def g_rotate(left):
    def draw(g):
        page(g, 9, 9, 22, 28)
        if left:
            g.line(24, 8, 10, 3, GREEN, 2)
            g.arrow(13, 3, 4, 8, GREEN)
        else:
            g.line(7, 8, 21, 3, GREEN, 2)
            g.arrow(18, 3, 27, 8, GREEN)
    return draw


def g_handwrite(g):
    g.line(4, 24, 10, 18, INK, 2)
    g.line(10, 18, 14, 24, INK, 2)
    g.line(14, 24, 20, 16, INK, 2)
    g.line(18, 14, 28, 4, RED, 3)


def g_annotation(g):
    g.frame(3, 5, 28, 22, INK, YELLOW)
    g.line(8, 22, 8, 28, INK, 2)
    g.line(8, 28, 14, 22, INK, 2)
    for y in (10, 14, 18):
        g.line(7, y, 24, y, INK)


def g_local_seal(g):
    g.ring(16, 16, 13, RED, 3)
    g.fill(11, 11, 20, 20, RED)


def g_ekey_seal(g):
    g.ring(12, 13, 10, RED, 3)
    g.frame(18, 20, 30, 28, INK, (90, 90, 100))
    g.fill(30, 22, 31, 26, (200, 180, 60))


def g_seal_info(g):
    g.ring(16, 16, 13, INK, 2, (220, 235, 255))
    g.fill(15, 9, 17, 11, INK)
    g.fill(15, 14, 17, 23, INK)


def g_seal_verify(g):
    g.ring(16, 16, 13, RED, 3)
    g.line(9, 16, 14, 22, GREEN, 3)
    g.line(14, 22, 24, 9, GREEN, 3)


def g_seal_delete(g):
    g.ring(16, 16, 13, RED, 3)
    g.line(9, 9, 23, 23, INK, 3)
    g.line(23, 9, 9, 23, INK, 3)


def g_seal_grey(g):
    g.ring(16, 16, 13, (130, 130, 130), 3)
    g.fill(11, 11, 20, 20, (130, 130, 130))


def g_find(g):
    page(g, 4, 3, 20, 26)
    g.ring(19, 18, 7, INK, 2, (220, 235, 255))
    g.line(23, 23, 29, 29, INK, 3)


def g_snapshot(g):
    g.frame(3, 9, 28, 26, INK, (90, 90, 100))
    g.frame(10, 5, 18, 9, INK, (90, 90, 100))
    g.ring(16, 17, 6, PAPER, 2, (120, 170, 230))


# The strips in image order; each list gives the button images of one bar.
STRIPS = {
    "normal": [g_new, g_open, g_save, g_print],
    "viewzoom": [g_actual, g_fit_page, g_fit_width, g_fit_height, g_zoom_in, g_zoom_out, g_bookmarks,
                 g_seal_pane, g_single, g_double, g_previous, g_next, g_rotate(True), g_rotate(False)],
    "sealsign": [g_handwrite, g_annotation, g_local_seal, g_ekey_seal, g_seal_info, g_seal_verify,
                 g_seal_delete, g_seal_grey],
    "toolcmd": [g_find, g_snapshot],
}

HOT_BACK = (250, 247, 141)  # the toolbar's highlight colour
FACE = (236, 233, 216)      # what shows through a 24-bit strip


def look(pixel, kind):
    r, g, b, a = pixel
    if kind == "hot":
        if a == 0:
            return HOT_BACK + (255,)
        return (min(255, r + 25), min(255, g + 25), min(255, b + 25), a)
    if kind == "disabled":
        if a == 0:
            return pixel
        grey = (r * 30 + g * 59 + b * 11) // 100
        grey = 128 + grey // 2
        return (grey, grey, grey, a)
    return pixel


def write_strip(path, glyphs, kind, bits):
    images = []
    for draw in glyphs:
        g = Glyph()
        draw(g)
        images.append(g)
    width = BUTTON * len(images)
    rows = []
    for y in range(BUTTON - 1, -1, -1):  # bottom-up
        row = bytearray()
        for g in images:
            for x in range(BUTTON):
                r, gr, b, a = look(g.px[y][x], kind)
                if bits == 32:
                    # Premultiplied, as image lists blend 32-bit images.
                    row += bytes((b * a // 255, gr * a // 255, r * a // 255, a))
                else:
                    if a == 0:
                        r, gr, b = FACE
                    row += bytes((b, gr, r))
        row += bytes((-len(row)) % 4)
        rows.append(bytes(row))
    write_bmp(path, width, BUTTON, bits, b"".join(rows))


def write_bmp(path, width, height, bits, pixels):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + pixels)


def write_band_background(path):
    """Resource 107: a soft vertical gradient the bands are painted with."""
    width, height = 8, 32
    rows = []
    for y in range(height - 1, -1, -1):
        t = y / (height - 1)
        r = int(250 - 30 * t)
        g = int(250 - 25 * t)
        b = int(252 - 12 * t)
        rows.append(bytes((b, g, r)) * width)
    write_bmp(path, width, height, 24, b"".join(rows))


def write_toolbars(folder):
    os.makedirs(folder, exist_ok=True)
    for name, glyphs in STRIPS.items():
        bits = 24 if name == "toolcmd" else 32
        for kind in ("normal", "hot", "disabled"):
            write_strip(os.path.join(folder, "tb_%s_%s.bmp" % (name, kind)), glyphs, kind, bits)
    write_band_background(os.path.join(folder, "tb_band.bmp"))
    # The resource script includes this header, so that redrawn pictures
    # make it compile again.
    digest = hashlib.sha1()
    for name in sorted(os.listdir(folder)):
        if name.startswith("tb_") and name.endswith(".bmp"):
            with open(os.path.join(folder, name), "rb") as f:
                digest.update(f.read())
    with open(os.path.join(folder, "toolbar_art.h"), "w") as f:
        f.write("// Written by make_art.py with the toolbar pictures: %s\n" % digest.hexdigest())


if __name__ == "__main__":
    import sys
    if len(sys.argv) == 3 and sys.argv[1] == "--toolbars":
        write_toolbars(sys.argv[2])
    else:
        write_icon(os.path.join(HERE, "zelodoc.ico"), [16, 32])
        write_bitmap(os.path.join(HERE, "toolbox.bmp"), 16)
