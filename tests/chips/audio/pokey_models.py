#!/usr/bin/env python3
"""Independent models for the POKEY tests.

poly FILE: each line is "n tap bits", bits a string of 0 and 1 taken from the chip. Checks that
    the bits follow the Fibonacci shift register of x^n + x^tap + 1 (a[i] = a[i-tap] ^ a[i-n])
    and that this polynomial has the maximal period 2^n - 1. Prints "ok" or the first problem.
fnv FILE: FILE holds the text of a determinism fingerprint description; prints the 32-bit
    FNV-1a of the bytes it lists, as 8 hex digits.
"""
import re
import sys


def lfsr_period(n, tap):
    # Run the register from a non-zero state until it comes back.
    state = (1,) + (0,) * (n - 1)
    seq = list(state)
    start = state
    steps = 0
    while True:
        new = seq[-tap] ^ seq[-n]
        seq.append(new)
        seq = seq[-n:]
        steps += 1
        if tuple(seq) == start:
            return steps


def check_poly(path):
    for line in open(path):
        if not line.strip():
            continue
        n, tap, bits = line.split()
        n, tap = int(n), int(tap)
        a = [int(c) for c in bits]
        for i in range(n, len(a)):
            if a[i] != a[i - tap] ^ a[i - n]:
                return "x^%d+x^%d+1: recurrence fails at bit %d" % (n, tap, i)
        period = lfsr_period(n, tap)
        if period != 2 ** n - 1:
            return "x^%d+x^%d+1: period %d" % (n, tap, period)
        if len(a) < 2 * n:
            return "too few bits"
    return "ok"


def fnv(path):
    text = open(path).read().strip()
    parts = text.split(" | slave: ")
    return "%08x" % fingerprint(parts[0], parts[1] if len(parts) > 1 else None)


def fingerprint(text, slave):
    fields = dict(re.findall(r"(\w+)=(\S+)", text))
    data = bytearray()

    def u32(v):
        data.extend(int(v).to_bytes(4, "little"))

    for name in ("poly9", "poly17", "k15dt", "k64dt"):
        u32(fields[name])
    counters = fields["cnt"].split(",")
    borrows = fields["brw"].split(",")
    for c, b in zip(counters, borrows):
        u32(c)
        u32(b)
    audf = fields["AUDF"].split(",")
    audc = fields["AUDC"].split(",")
    for f, c in zip(audf, audc):
        data.append(int(f, 16))
        data.append(int(c, 16))
    for name in ("AUDCTL", "IRQEN", "IRQST", "SKCTL", "SKSTAT", "siSR", "soSR"):
        data.append(int(fields[name], 16))
    for name in ("siC", "soC", "sof", "ssh", "swsb", "sidl", "potC", "potA"):
        data.append(int(fields[name]))
    if fields["slave"] == "1":
        u32(fingerprint(slave, None))

    h = 0x811C9DC5
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h if h else 1


if __name__ == "__main__":
    if sys.argv[1] == "poly":
        print(check_poly(sys.argv[2]))
    elif sys.argv[1] == "fnv":
        print(fnv(sys.argv[2]))
