#!/usr/bin/env python3
"""Independent reference for the two variant digests.

Implements the SHA-1 and MD5 compression functions from their standards, checks
them against hashlib with the standard starting values, then prints, for each
length given on the command line, one line:

    <length> <VariantSha1 text> <VariantMd5 text>

over the input bytes (i * 7 + 3) & 0xFF, i = 0 .. length - 1.
"""
import hashlib
import math
import struct
import sys

M32 = 0xFFFFFFFF


def rotl(x, n):
    return ((x << n) | (x >> (32 - n))) & M32


def sha1_compress(h, block):
    w = list(struct.unpack(">16I", block))
    for i in range(16, 80):
        w.append(rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1))
    a, b, c, d, e = h
    for i in range(80):
        if i < 20:
            f, k = (b & c) | (~b & d), 0x5A827999
        elif i < 40:
            f, k = b ^ c ^ d, 0x6ED9EBA1
        elif i < 60:
            f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
        else:
            f, k = b ^ c ^ d, 0xCA62C1D6
        a, b, c, d, e = (rotl(a, 5) + (f & M32) + e + k + w[i]) & M32, a, rotl(b, 30), c, d
    return [(x + y) & M32 for x, y in zip(h, (a, b, c, d, e))]


def sha1(data, start):
    padded = data + b"\x80" + b"\x00" * ((55 - len(data)) % 64) + struct.pack(">Q", len(data) * 8)
    h = list(start)
    for i in range(0, len(padded), 64):
        h = sha1_compress(h, padded[i:i + 64])
    return struct.pack(">5I", *h)


MD5_T = [int(abs(math.sin(i + 1)) * 2 ** 32) & M32 for i in range(64)]
MD5_S = [7, 12, 17, 22] * 4 + [5, 9, 14, 20] * 4 + [4, 11, 16, 23] * 4 + [6, 10, 15, 21] * 4


def md5_compress(h, block):
    x = struct.unpack("<16I", block)
    a, b, c, d = h
    for i in range(64):
        if i < 16:
            f, k = (b & c) | (~b & d), i
        elif i < 32:
            f, k = (d & b) | (~d & c), (5 * i + 1) % 16
        elif i < 48:
            f, k = b ^ c ^ d, (3 * i + 5) % 16
        else:
            f, k = c ^ (b | (~d & M32)), (7 * i) % 16
        a, d, c, b = d, c, b, (b + rotl((a + (f & M32) + MD5_T[i] + x[k]) & M32, MD5_S[i])) & M32
    return [(p + q) & M32 for p, q in zip(h, (a, b, c, d))]


def md5_standard(data):
    padded = data + b"\x80" + b"\x00" * ((55 - len(data)) % 64) + struct.pack("<Q", len(data) * 8)
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for i in range(0, len(padded), 64):
        h = md5_compress(h, padded[i:i + 64])
    return struct.pack("<4I", *h)


def variant_md5(data):
    start = [0x5D31A8E4 ^ 0x9A9A9A9A, 0xB72C0F93 ^ 0x3C3C3C3C, 0x4A96E1D7 ^ 0x6B6B6B6B, 0xE0385B2C ^ 0xD5D5D5D5]
    blocks = len(data) // 64 + 1
    padded = data + b"\x00" * (blocks * 64 - len(data))
    h = start
    for i in range(0, len(padded), 64):
        h = md5_compress(h, padded[i:i + 64])
    return struct.pack("<4I", *h)


VARIANT_SHA1_START = [0x3B9C5E21, 0xD4A17F08, 0x6E2B93C5, 0x81F4D6A7, 0x2C7E0B59]
STANDARD_SHA1_START = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]


def pattern(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def main():
    for n in (0, 3, 55, 56, 63, 64, 65, 200):
        data = pattern(n)
        assert sha1(data, STANDARD_SHA1_START) == hashlib.sha1(data).digest(), "sha1 self-check"
        assert md5_standard(data) == hashlib.md5(data).digest(), "md5 self-check"
    for arg in sys.argv[1:]:
        data = pattern(int(arg))
        print(arg, sha1(data, VARIANT_SHA1_START).hex().upper(), variant_md5(data).hex().upper())


if __name__ == "__main__":
    main()
