#!/usr/bin/python3
"""A model of the CPU history channel's block index and packed size.

Arguments: entries.bin (the history records in order, 32 bytes each, little-endian: cycle,
unhalted cycle, effective address, A, X, Y, S, PC, P, flags, four opcode bytes, eight more) and
queries.txt, one per line, doubles as C99 hex floats:
  spt <seconds per tick>
  start <time>            the start time of each block of 64 records, in order
  iterate <time> <offset> -> "cursor <n>"   (StartHistoryIteration)
  find <cursor> <time>    -> "offset <n>"   (FindEvent)
  time <cursor> <offset>  -> "time <hex>"   (GetEventTime)
  packed <blocks>         -> "packed <n>"   the coded bytes of the first blocks
"""
import bisect
import struct
import sys

BLOCK = 64
INT32_MAX = 2**31 - 1


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def ticks_into(start, time, spt):
    # Rounded to the nearest tick, truncated like a C cast, capped at the largest 32-bit value.
    return min(int((time - start) / spt + 0.5), INT32_MAX)


def encode_block(records):
    """The byte code of one block: per record a 32-bit mask of the bytes that differ from their
    prediction, then those bytes. Cycles become differences first."""
    out = 0
    previous = bytes(32)
    table = [0] * 16
    last_ea = [0, 0, 0]
    halted_before = unhalted_before = 0
    for raw in records:
        cur = bytearray(raw)
        cycle, unhalted = struct.unpack_from("<II", cur, 0)
        halted = (cycle - unhalted) & 0xFFFFFFFF
        struct.pack_into("<II", cur, 0, (halted - halted_before) & 0xFFFFFFFF,
                         (unhalted - unhalted_before) & 0xFFFFFFFF)
        halted_before, unhalted_before = halted, unhalted
        predicted = bytearray(previous)
        pc_low = cur[16]
        for k in range(3):
            predicted[20 + k] = table[(pc_low + k) & 15]
        none = cur[11] & 0x80
        for k in range(3):
            predicted[8 + k] = 0xFF if none else last_ea[k]
        out += 4 + sum(1 for j in range(32) if cur[j] != predicted[j])
        for k in range(3):
            table[(pc_low + k) & 15] = cur[20 + k]
        if not none:
            last_ea = list(cur[8:11])
        previous = bytes(cur)
    return out


def main():
    data = open(sys.argv[1], "rb").read()
    records = [data[i:i + 32] for i in range(0, len(data), 32)]
    cycles = [struct.unpack_from("<I", r, 0)[0] for r in records]
    total = len(records)
    starts = []
    spt = 1.0
    out = []

    def count_in(b):
        return total - b * BLOCK if b == len(starts) - 1 else BLOCK

    def offset_in(b, i):
        return s32(cycles[b * BLOCK + i] - cycles[b * BLOCK])

    def entry_time(index):
        b = index // BLOCK
        return starts[b] + float(offset_in(b, index % BLOCK)) * spt

    for line in open(sys.argv[2]).read().splitlines():
        w = line.split()
        if not w:
            continue
        if w[0] == "spt":
            spt = float.fromhex(w[1])
        elif w[0] == "start":
            starts.append(float.fromhex(w[1]))
        elif w[0] == "iterate":
            time, offset = float.fromhex(w[1]), int(w[2])
            if time <= 0 or total == 0:
                out.append("cursor %d" % min(max(offset, 0), total))
                continue
            b = bisect.bisect_left(starts, time)
            if b == 0:
                out.append("cursor 0")
                continue
            b -= 1
            target = ticks_into(starts[b], time, spt)
            pos = 0
            while pos < count_in(b) and offset_in(b, pos) < target:
                pos += 1
            out.append("cursor %d" % min(max(b * BLOCK + pos + offset, 0), total))
        elif w[0] == "find":
            cursor, time = int(w[1]), float.fromhex(w[2])
            first = cursor // BLOCK
            b = bisect.bisect_right(starts, time, lo=min(first, len(starts))) - 1
            if b < first:
                out.append("offset 0")
                continue
            target = ticks_into(starts[b], time, spt)
            last = max(i for i in range(count_in(b)) if offset_in(b, i) <= target)
            index = b * BLOCK + last
            out.append("offset %d" % (index - cursor if index >= cursor else 0))
        elif w[0] == "time":
            cursor, offset = int(w[1]), int(w[2])
            if total == 0:
                out.append("time %s" % 0.0.hex())
                continue
            out.append("time %s" % entry_time(min(cursor + offset, total - 1)).hex())
        elif w[0] == "packed":
            blocks = int(w[1])
            out.append("packed %d" % sum(encode_block(records[b * BLOCK:(b + 1) * BLOCK]) for b in range(blocks)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
