#!/usr/bin/env python3
"""Tapes for the console's tape data display, written with the CAS writer of the tape tests.

    tapedata_tapes.py DIR

writes DIR/std.cas (three standard 600-baud records after a leader) with DIR/std.txt, one line
per record: "START END HEXBYTES" (the tape samples where its first byte starts and its last byte
ends), and DIR/framing.cas (at 625 baud: a byte $55 whose stop bit is a 0, then a byte $A5
framed as it should be) with DIR/framing.txt, one line per byte: "STOPSTART STOPEND VALUE", the
samples its stop bit spans.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "media", "tape"))
sys.path.insert(0, os.path.join(HERE, "..", "sio", "cassette"))
import cas_files  # noqa: E402
import cassette_tapes  # noqa: E402

UNIT = cas_files.SAMPLE_RATE / 10000  # samples per 0.1 ms FSK unit
BIT = 16                              # 625 baud: 1.6 ms a bit


def main(folder):
    os.makedirs(folder, exist_ok=True)
    program = bytes((i * 29 + 3) & 0xFF for i in range(150))
    lines = []
    chunks = [(600, 2000 if i == 0 else 250, rec) for i, rec in enumerate(cas_files.records(program))]
    data = cassette_tapes.tape_with_timeline("std.cas", chunks, lines)
    with open(os.path.join(folder, "std.cas"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, "std.txt"), "w") as f:
        for line in lines:
            _, _, start, end, hexbytes = line.split()
            f.write(f"{start} {end} {hexbytes.upper()}\n")

    # Space first: start bit, $55 (LSB first 1,0,1,0,1,0,1,0), a 0 stop bit and one more 0
    # bit, a mark, then $A5 (1,0,1,0,0,1,0,1) with its stop bit and a closing mark.
    values = [BIT] * 8 + [3 * BIT, 200 * BIT] + [BIT, BIT, BIT, BIT, 2 * BIT, BIT, BIT, 200 * BIT]
    gap_ms = 500
    start = int(gap_ms / 1000 * cas_files.SAMPLE_RATE + 0.5)
    second = start + sum(values[:10]) * UNIT
    with open(os.path.join(folder, "framing.cas"), "wb") as f:
        f.write(cas_files.chunk(b"FUJI", b"framing") + cas_files.chunk(b"fsk ", struct.pack(f"<{len(values)}H", *values), gap_ms))
    with open(os.path.join(folder, "framing.txt"), "w") as f:
        for first, value in ((start, 0x55), (second, 0xA5)):
            f.write(f"{int(first + 9 * BIT * UNIT)} {int(first + 10 * BIT * UNIT)} {value:02X}\n")


if __name__ == "__main__":
    main(sys.argv[1])
