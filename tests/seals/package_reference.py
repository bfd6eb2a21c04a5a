#!/usr/bin/env python3
"""Independent writer of seal packages and key information records.

Built from the byte layouts alone (CRC-32 from zlib, the digests from
digest_vectors.py beside this file), so that the C++ reader is checked against
something other than its own writer.

    package_reference.py package VERSION OUT NAME OWNER SERIAL PASSWORD IMAGE
        VERSION 0 or 1: NAME and OWNER must be ASCII (the upper case of other
        ANSI text is the platform's); VERSION 2: any text (UTF-16 names).
    package_reference.py keyinfo OUT USER FLAGS [TOKEN_SERIAL]
        A 320-byte key information record; USER is written in code page 936.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from digest_vectors import VARIANT_SHA1_START, sha1, variant_md5  # noqa: E402


def crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (0xEDB88320 ^ (c >> 1)) if c & 1 else c >> 1
        table.append(c)
    return table


TABLE = crc_table()


def scramble(data):
    n = len(data)
    return bytes(b ^ (TABLE[(n - 1 - i) % 256] & 0xFF) for i, b in enumerate(data))


def field(data, size):
    assert len(data) < size, "text too long for its field"
    return data + b"\x00" * (size - len(data))


def package(version, name, owner, serial, password, image):
    pw = password.encode("ascii")
    if version in (0, 1):
        n, o = name.encode("ascii"), owner.encode("ascii")
        text = (n + o).strip(b" \t\n\v\f\r") + pw
        digest = variant_md5(text.upper()).hex().upper().encode()
        body = (field(n, 100) + field(o, 50) + field(digest, 40) + field(serial.encode(), 50) + b"\x00" * 52
                + image)
        body = scramble(body)
        return b"ZELOESP\x00" + struct.pack("<II", version, zlib.crc32(body)) + body
    n, o = name.encode("utf-16-le"), owner.encode("utf-16-le")
    digest = variant_md5(n + o + pw).hex().upper().encode()
    body = (field(n, 202)[:200] + field(o, 202)[:200] + field(digest, 40) + field(serial.encode(), 50)
            + b"\x00" * 54 + image)
    body = scramble(body)
    return b"ZELOESP\x00" + struct.pack("<III", 2, 936, zlib.crc32(body)) + body


def keyinfo(user, flags, token_serial):
    text = user.encode("gbk")
    if token_serial is not None:
        text += token_serial.upper().encode("ascii")
    check = sha1(text + b"PLOVERHAVENS", VARIANT_SHA1_START).hex().upper().encode()
    return field(user.encode("gbk"), 252) + struct.pack("<I", flags) + field(check, 64)


def main():
    args = sys.argv[1:]
    if args[0] == "package":
        with open(args[7], "rb") as f:
            image = f.read()
        data = package(int(args[1]), args[3], args[4], args[5], args[6], image)
        out = args[2]
    elif args[0] == "keyinfo":
        data = keyinfo(args[2], int(args[3]), args[4] if len(args) > 4 else None)
        out = args[1]
    else:
        sys.exit("unknown command " + args[0])
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
