#!/usr/bin/env python3
"""Prints SipHash-1-3 vectors with 128-bit output for the C++ unit test.

An implementation independent of the C++ one, written from the algorithm's
description. It first checks itself with c = 2, d = 4 against the published
SipHash-2-4 values (key 00..0f, message 00..n-1); the 1-3 form differs only in
the number of rounds, so the values it then prints for c = 1, d = 3 can be
trusted as fixed vectors.
"""

MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def sipround(v):
    v0, v1, v2, v3 = v
    v0 = (v0 + v1) & MASK; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32)
    v2 = (v2 + v3) & MASK; v3 = rotl(v3, 16); v3 ^= v2
    v0 = (v0 + v3) & MASK; v3 = rotl(v3, 21); v3 ^= v0
    v2 = (v2 + v1) & MASK; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32)
    return [v0, v1, v2, v3]


def siphash(c, d, k0, k1, msg, out128):
    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D,
         k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]
    if out128:
        v[1] ^= 0xEE
    tail = len(msg) % 8
    for i in range(0, len(msg) - tail, 8):
        m = int.from_bytes(msg[i:i + 8], "little")
        v[3] ^= m
        for _ in range(c):
            v = sipround(v)
        v[0] ^= m
    b = ((len(msg) & 0xFF) << 56) | int.from_bytes(msg[len(msg) - tail:], "little")
    v[3] ^= b
    for _ in range(c):
        v = sipround(v)
    v[0] ^= b
    v[2] ^= 0xEE if out128 else 0xFF
    for _ in range(d):
        v = sipround(v)
    first = v[0] ^ v[1] ^ v[2] ^ v[3]
    if not out128:
        return first
    v[1] ^= 0xDD
    for _ in range(d):
        v = sipround(v)
    return first, v[0] ^ v[1] ^ v[2] ^ v[3]


KEY = bytes(range(16))
K0 = int.from_bytes(KEY[:8], "little")
K1 = int.from_bytes(KEY[8:], "little")

# Published SipHash-2-4 values for the key 00..0f.
assert siphash(2, 4, K0, K1, b"", False) == 0x726FDB47DD0E0E31
assert siphash(2, 4, K0, K1, bytes(range(15)), False) == 0xA129CA6149BE45E5
first, second = siphash(2, 4, K0, K1, b"", True)
assert first.to_bytes(8, "little") + second.to_bytes(8, "little") == bytes.fromhex(
    "a3817f04ba25a8e66df67214c7550293")

cases = [(K0, K1, bytes(range(n))) for n in (0, 1, 7, 8, 9, 15, 16, 63)]
cases += [(0, 0, b"/index.html"), (0, 0x0123456789ABCDEF, b"/assets/index.js"),
          (0, 0xFFFFFFFFFFFFFFFF, "/locales/de-DE/Grüße.toml".encode())]
for k0, k1, msg in cases:
    first, second = siphash(1, 3, k0, k1, msg, True)
    print(f"{{0x{k0:016x}, 0x{k1:016x}, \"{msg.hex()}\", 0x{first:016x}, 0x{second:016x}}},")
