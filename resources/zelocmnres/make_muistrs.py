#!/usr/bin/env python3
"""Builds the MUISTRS resource of zelocmnres.dll from its UTF-8 source.

    make_muistrs.py strings.txt OUTPUT [--plain]

The source lines are written as UTF-16LE with a byte-order mark and CR LF line
ends (the plain form).  Unless --plain is given, the plain form is stored
compressed: the 8-byte mark "GIF89a" 0x96 0x96, the plain length in bytes
(32-bit little-endian) and a zlib stream of the plain form.
"""
import struct
import sys
import zlib

MARK = b"GIF89a\x96\x96"


def plain_form(source_text):
    lines = source_text.splitlines()
    return b"\xff\xfe" + ("\r\n".join(lines) + "\r\n").encode("utf-16-le")


def compressed_form(plain):
    return MARK + struct.pack("<I", len(plain)) + zlib.compress(plain, 9)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 2:
        sys.exit(__doc__)
    with open(args[0], encoding="utf-8") as f:
        plain = plain_form(f.read())
    data = plain if "--plain" in sys.argv else compressed_form(plain)
    with open(args[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
