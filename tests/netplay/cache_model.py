#!/usr/bin/env python3
"""Independent CRC-32 checks for the online-play game cache tests.

  cache_model.py forge OUT SIZE SEED CRC   writes SIZE seeded bytes whose zlib.crc32 is CRC (hex)
  cache_model.py crc FILE...               prints zlib.crc32 of each file as eight hex digits
"""
import random
import sys
import zlib


def forge(prefix: bytes, target: int) -> bytes:
    # crc32(prefix + x) is affine in the 32 bits of x: solve the linear system over GF(2).
    base = zlib.crc32(prefix + b"\0\0\0\0")
    columns = []
    for bit in range(32):
        x = (1 << bit).to_bytes(4, "little")
        columns.append(zlib.crc32(prefix + x) ^ base)
    want = target ^ base
    # Gaussian elimination: rows are output bits, columns the input bits.
    rows = []
    for out_bit in range(32):
        row = 0
        for in_bit in range(32):
            if columns[in_bit] >> out_bit & 1:
                row |= 1 << in_bit
        rows.append([row, want >> out_bit & 1])
    solution = 0
    pivots = []
    r = 0
    for col in range(32):
        pivot = next((i for i in range(r, 32) if rows[i][0] >> col & 1), None)
        if pivot is None:
            continue
        rows[r], rows[pivot] = rows[pivot], rows[r]
        for i in range(32):
            if i != r and rows[i][0] >> col & 1:
                rows[i][0] ^= rows[r][0]
                rows[i][1] ^= rows[r][1]
        pivots.append(col)
        r += 1
    for i, col in enumerate(pivots):
        if rows[i][1]:
            solution |= 1 << col
    out = prefix + solution.to_bytes(4, "little")
    assert zlib.crc32(out) == target
    return out


def main() -> int:
    if sys.argv[1] == "forge":
        out, size, seed, crc = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5], 16)
        rng = random.Random(seed)
        prefix = bytes(rng.randrange(256) for _ in range(size - 4))
        with open(out, "wb") as f:
            f.write(forge(prefix, crc))
        return 0
    if sys.argv[1] == "crc":
        for path in sys.argv[2:]:
            with open(path, "rb") as f:
                print("%08X" % zlib.crc32(f.read()))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
