#!/usr/bin/env python3
"""Tapes for the cassette deck tests, made with the CAS writer of the tape tests, and a reader of
CAS files written by the deck.

    cassette_tapes.py make DIR     writes the tapes and DIR/records.txt
    cassette_tapes.py read FILE    prints each data chunk as "data BAUD GAP_MS HEXBYTES"
    cassette_tapes.py freq F32 A B prints the mean frequency of float32 samples (63,920.45 a
                                   second) between sample positions A and B, from the phase
                                   of the analytic signal

records.txt has one line per standard record of each tape: "TAPE BAUD START END HEXBYTES",
START and END being the tape samples where the record's first byte starts and its last byte
ends on the generator's own timeline.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "media", "tape"))
import cas_files  # noqa: E402


def tape_with_timeline(name, chunks, lines):
    """chunks: (baud, gap_ms, record bytes). Returns the CAS bytes and appends the timeline."""
    data = cas_files.chunk(b"FUJI", name.encode())
    r = cas_files.Renderer()
    min_leader = 10.0
    baud_now = None
    for baud, gap, rec in chunks:
        if baud != baud_now:
            data += cas_files.chunk(b"baud", aux=baud)
            baud_now = baud
        data += cas_files.chunk(b"data", rec, gap)
        r.mark(int(max(gap / 1000, min_leader) * cas_files.SAMPLE_RATE + 0.5))
        min_leader = 0
        start = r.length()
        r.std_bytes(baud, rec)
        end = r.length()
        lines.append(f"{name} {baud} {start} {end} {rec.hex()}")
    return data


def make(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(68)
    lines = []

    def put(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    # A boot tape: header record (flags 0, 3 records, load $0700, init $0706), code, end of file.
    program = bytes([0x00, 0x03, 0x00, 0x07, 0x06, 0x07]) + bytes(rng.randrange(256) for _ in range(300))
    recs = cas_files.records(program)
    for baud in (600, 660):
        chunks = [(baud, 20000 if i == 0 else 250, rec) for i, rec in enumerate(recs)]
        put(f"boot{baud}.cas", tape_with_timeline(f"boot{baud}.cas", chunks, lines))

    # The same with the last data byte of the first record changed (its checksum kept).
    bad = bytearray(recs[0])
    bad[-2] ^= 0x40
    put("corrupt.cas", tape_with_timeline("corrupt.cas", [(600, 20000, bytes(bad))], lines))

    # A second record whose leader is too short to be taken for a record's start.
    put("shortmark.cas", tape_with_timeline("shortmark.cas", [(600, 20000, recs[0]), (600, 5, recs[1])], lines))

    # A tokenised BASIC program's first record: 0, 0, $x0, 1.
    basic = bytes([0, 0, 0x30, 1]) + bytes(rng.randrange(256) for _ in range(200))
    put("basic.cas", tape_with_timeline("basic.cas", [(600, 20000, r) for r in cas_files.records(basic)], lines))

    # A boot tape for the machine: its code at $0706 marks $0600 and returns with carry clear.
    code = bytes([0xA9, 0x42, 0x8D, 0x00, 0x06, 0x18, 0x60])
    program = bytes([0x00, 0x03, 0x00, 0x07, 0x06, 0x07]) + code + bytes((i * 37 + 5) & 0xFF for i in range(300))
    chunks = [(600, 10000 if i == 0 else 250, rec) for i, rec in enumerate(cas_files.records(program))]
    put("machine.cas", tape_with_timeline("machine.cas", chunks, lines))

    # Frames of 0 bits and of 1 bits, for the tones.
    tones = [(600, 12000, bytes(200)), (600, 2000, bytes([0xFF]) * 200)]
    put("tones.cas", tape_with_timeline("tones.cas", tones, lines))

    with open(os.path.join(folder, "records.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    baud = 600
    while pos + 8 <= len(data):
        kind = data[pos:pos + 4]
        length, aux = struct.unpack_from("<HH", data, pos + 4)
        payload = data[pos + 8:pos + 8 + length]
        pos += 8 + length
        if kind == b"baud":
            baud = aux
        elif kind == b"data":
            print(f"data {baud} {aux} {payload.hex()}")


def freq(path, a, b):
    import numpy as np
    from scipy.signal import hilbert
    x = np.fromfile(path, dtype=np.float32).astype(np.float64)
    phase = np.unwrap(np.angle(hilbert(x - x.mean())))
    idx = np.arange(len(x))
    pa, pb = np.interp([a, b], idx, phase)
    print((pb - pa) / (2 * np.pi) / ((b - a) / 63920.45))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "read":
        read(sys.argv[2])
    elif sys.argv[1] == "freq":
        freq(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
