#!/usr/bin/env python3
"""An independent reader of the snapshot disk images that ".dumpsnap" writes.

  snapshot_model.py DISK.atr LOADER.bin
  snapshot_model.py unpack          a stream in hex on standard input -> its bytes in hex

LOADER.bin is the loader image the disk was made from (its table at $300 says where the values
lie). Checks the ATR header, unpacks each segment and prints, one per line:
  memory <hex of the 64 KB the loader puts back; $D000-$D7FF as zeros>
  segment <k> packed|raw <first source> <length> <packed size or 0>
  hardware <hex of the 49-byte register block>
  values <A> <X> <Y> <S-3> <stub place> <PBCTL xor 4> <port B 1> <port B 2> <DMACTL> <NMIEN>
  ratio <the sector ratio>

Stream: records of a token (high nibble literal count, 15 = more; low nibble match length - 4,
15 = more), literal extension bytes (each 255 adds 255 and goes on), the literals, match
extension bytes, then the offset (distance - 1, 16-bit little-endian); the last record has no
match and ends the stream. Matches may overlap the bytes they make.
"""
import sys

RANGES = [  # first source, length, second source, length, staging, base
    (0xC000, 0x1000, 0xD800, 0x2800, 0x4000, 0x4100),
    (0x0A00, 0xB500, 0x0000, 0x0000, 0x0A00, 0x0B00),
    (0x0000, 0x0A00, 0xBF00, 0x0100, 0x4000, 0x4100),
]


def length(data, i, v):
    if v != 15:
        return v, i
    while True:
        b = data[i]
        i += 1
        v += b
        if b != 255:
            return v, i


def unpack(data):
    out = bytearray()
    i = 0
    while True:
        token = data[i]
        i += 1
        n, i = length(data, i, token >> 4)
        assert i + n <= len(data), "literals past the end"
        out += data[i:i + n]
        i += n
        if i == len(data):
            return bytes(out)
        m, i = length(data, i, token & 15)
        m += 4
        distance = (data[i] | data[i + 1] << 8) + 1
        i += 2
        assert distance <= len(out), "match before the start"
        for _ in range(m):
            out.append(out[-distance])


def word(b, k):
    return b[k] | b[k + 1] << 8


def main():
    if sys.argv[1] == "unpack":
        print(unpack(bytes.fromhex(sys.stdin.read().strip())).hex())
        return
    atr = open(sys.argv[1], "rb").read()
    loader = open(sys.argv[2], "rb").read()
    assert atr[0:2] == b"\x96\x02" and word(atr, 4) == 0x80 and not any(atr[6:16]), "ATR header"
    assert word(atr, 2) * 16 == len(atr) - 16, "paragraph count"
    boot = atr[16:16 + 768]
    pos = [word(loader, 0x300 + 2 * k) for k in range(14)]
    stub_length = loader[0x31C]
    memory = bytearray(65536)
    at = 16 + 768
    lines = []
    for k, (s1, l1, s2, l2, staging, base) in enumerate(RANGES):
        d = boot[pos[11] + 6 * k:pos[11] + 6 * k + 6]
        total = l1 + l2
        assert d[0] == staging >> 8 and d[1] == total >> 8
        start = word(d, 4)
        if start:
            block = atr[at:at + d[3] * 256]
            at += d[3] * 256
            assert d[2] * 256 + len(block) == base + total, "the packed block ends at base + total"
            packed = block[start - d[2] * 256:]
            assert not any(block[:start - d[2] * 256]), "padding in front"
            data = unpack(packed)
            lines.append("segment %d packed %04X %d %d" % (k, s1, total, len(packed)))
        else:
            assert d[2] == d[0] and d[3] == d[1]
            data = atr[at:at + total]
            at += total
            lines.append("segment %d raw %04X %d 0" % (k, s1, total))
        assert len(data) == total, "segment size"
        memory[s1:s1 + l1] = data[:l1]
        memory[s2:s2 + l2] = data[l1:]
    assert at == len(atr), "nothing after the segments"
    stub_place = boot[pos[4]]
    stub = memory[0x100 + stub_place:0x100 + stub_place + stub_length]
    values = [stub[(pos[k] - 0x31D)] for k in (0, 1, 2, 3)] + [stub_place] + \
             [stub[pos[k] - 0x31D] for k in (5, 6, 7, 8, 9)]
    sectors = (len(atr) - 16 - 768) // 128
    print("memory " + memory.hex())
    print("\n".join(lines))
    print("hardware " + boot[pos[10]:pos[10] + 49].hex())
    print("values " + " ".join("%d" % v for v in values))
    print("ratio %d %d" % (boot[pos[12]] | boot[pos[13]] << 8, 5120 // sectors))


if __name__ == "__main__":
    main()
