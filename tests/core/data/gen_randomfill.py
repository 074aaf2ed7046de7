#!/usr/bin/env python3
"""Prints the expected values of randomfill_test.cpp.

An independent model of the memory generator and of the seed table:
  - the state is one 32-bit word; a byte step outputs the low byte b and sets the state to
    ror(state, 8) ^ (b << 22) ^ (b << 18) ^ (b << 17); a word step outputs the whole state
    (stored little-endian) and applies twice the half-word step: with h the low 16 bits,
    state = ror(state, 16) ^ (h << 10) ^ (h << 9) ^ (h << 14);
  - a block of up to 7 bytes takes byte steps only; a longer one takes a word step for every
    whole word from its first byte and byte steps for the last 0 to 3 bytes;
  - the seed table: an eight-word SHA-256 chaining state starting as the master (0 counts as 1)
    and seven zeros takes one compression of 64 zero bytes at a time; its nonzero words, in
    order, fill the nine seeds. The compression function is written out from FIPS 180-4 and
    checked first against hashlib's SHA-256 of a one-block message.

Run: python3 gen_randomfill.py  (prints the values; no input).
"""
import hashlib
import struct

M32 = 0xFFFFFFFF


def ror(x, n):
    return ((x >> n) | (x << (32 - n))) & M32


def byte_step(state):
    b = state & 0xFF
    return b, (ror(state, 8) ^ (b << 22) ^ (b << 18) ^ (b << 17)) & M32


def word_step(state):
    out = state
    for _ in range(2):
        h = state & 0xFFFF
        state = (ror(state, 16) ^ (h << 10) ^ (h << 9) ^ (h << 14)) & M32
    return out, state


def fill8(n, state):
    out = bytearray()
    for _ in range(n):
        b, state = byte_step(state)
        out.append(b)
    return bytes(out), state


def fill32(n, state):
    out = bytearray()
    for _ in range(n):
        w, state = word_step(state)
        out += struct.pack("<I", w)
    return bytes(out), state


def fill(n, state):
    if n <= 7:
        return fill8(n, state)
    words, state = fill32(n // 4, state)
    tail, state = fill8(n % 4, state)
    return words + tail, state


K = [
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]
IV = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]


def compress(h, block):
    w = list(struct.unpack(">16I", block))
    for t in range(16, 64):
        s0 = ror(w[t - 15], 7) ^ ror(w[t - 15], 18) ^ (w[t - 15] >> 3)
        s1 = ror(w[t - 2], 17) ^ ror(w[t - 2], 19) ^ (w[t - 2] >> 10)
        w.append((w[t - 16] + s0 + w[t - 7] + s1) & M32)
    a, b, c, d, e, f, g, hh = h
    for t in range(64):
        t1 = (hh + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) + K[t] + w[t]) & M32
        t2 = ((ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) & M32
        a, b, c, d, e, f, g, hh = (t1 + t2) & M32, a, b, c, (d + t1) & M32, e, f, g
    return [(x + y) & M32 for x, y in zip(h, [a, b, c, d, e, f, g, hh])]


def check_compress():
    msg = b"abc"
    block = msg + b"\x80" + b"\0" * (55 - len(msg)) + struct.pack(">Q", len(msg) * 8)
    digest = b"".join(struct.pack(">I", x) for x in compress(IV, block))
    assert digest == hashlib.sha256(msg).digest()


def seeds(master):
    h = [master or 1] + [0] * 7
    out = []
    while len(out) < 9:
        h = compress(h, b"\0" * 64)
        out += [x for x in h if x][: 9 - len(out)]
    return out


def hexbytes(b):
    return ", ".join("0x%02X" % x for x in b)


def main():
    check_compress()

    print("ByteAndWordStepsFromOneSeed")
    b, s = fill8(4, 0x12345678)
    print("  bytes 4 from 0x12345678: {%s} -> 0x%08X" % (hexbytes(b), s))
    w, s = fill32(1, 0x12345678)
    print("  word 1 from 0x12345678: 0x%08X -> 0x%08X" % (struct.unpack("<I", w)[0], s))
    w, s = fill32(4, 0x12345678)
    print("  words 4 from 0x12345678: {%s} -> 0x%08X" % (hexbytes(w), s))

    print("BlockContentsIgnoreHostAlignment")
    for n in (19, 7, 0):
        b, s = fill(n, 0xDEADBEEF)
        print("  %d from 0xDEADBEEF: {%s} -> 0x%08X" % (n, hexbytes(b), s))

    print("SeedTable")
    for master in (0x12345678, 1):
        print("  master 0x%08X: {%s}" % (master, ", ".join("0x%08X" % x for x in seeds(master))))


main()
