#!/usr/bin/env python3
"""Independent model of the cheat files.

    cheatfile.py parse FILE     prints one line "addr value bits enabled" per cheat (decimal),
                                or "error line N" / "error signature" / "a8t N offsets..."
    cheatfile.py write FILE     reads cheats "addr value bits enabled" from standard input and
                                writes a cheat file with extra comments, blank lines and other
                                sections around them, as a person might edit it
    cheatfile.py a8t FILE COUNT ADDR...   writes a search-result file holding COUNT in its count
                                byte and one 4-byte entry per ADDR
"""
import re
import struct
import sys

SIGNATURE = b";Quelvan cheat file"


def parse(path):
    data = open(path, "rb").read()
    if data[:4] == b"A8T\x01":
        count = data[20]
        entries = data[21:21 + 4 * count]
        if len(entries) < 4 * count:
            return ["error a8t"]
        addrs = sorted({struct.unpack_from("<H", entries, 4 * i)[0] for i in range(count)})
        return ["a8t " + " ".join(str(a) for a in addrs if a < 49152)]
    if data[:19] != SIGNATURE:
        return ["error signature"]
    out = []
    section = False
    for n, raw in enumerate(re.split(rb"\r\n|\n", data), 1):
        line = raw.decode("latin-1").lstrip(" \t")
        if not line or line.startswith(";"):
            continue
        if line.startswith("["):
            end = line.find("]", 1)
            if end < 0:
                return out + ["error line %d" % n]
            section = line[1:end] == "cheats"
            continue
        if not section:
            continue
        # sscanf: key word, one character, "$" and a hex address ...
        m = re.match(r"(\S+)\s*(\S)?", line)
        key, sep = m.group(1), m.group(2)
        rest = line[m.end():]
        a = re.match(r"\s*\$\s*([0-9A-Fa-f]+)", rest) if sep else None
        if not a:
            continue  # fewer than two fields
        if sep != "=":
            return out + ["error line %d" % n]
        if key != "lock":
            continue
        f = re.match(r",\s*\$\s*([0-9A-Fa-f]+),\s*([+-]?\d+),\s*([+-]?\d+)", rest[a.end():])
        if not f or rest[a.end() + f.end():]:
            return out + ["error line %d" % n]
        addr, value = int(a.group(1), 16), int(f.group(1), 16)
        bits, enabled = int(f.group(2)), int(f.group(3))
        if bits not in (8, 16):
            continue
        out.append("%d %d %d %d" % (addr & 0xFFFFFFFF, value & 0xFFFF, bits, 1 if enabled else 0))
    return out


def write(path, cheats):
    lines = [SIGNATURE.decode(), "; edited by hand", "", "[other]", "lock = $0001, $01, 8, 1", "",
             "  [cheats]  ; the list"]
    for addr, value, bits, enabled in cheats:
        lines.append("\tlock =$%x, $%X, %d, %d" % (addr, value, bits, enabled))
        lines.append("Lock = $0002, $02, 8, 1")
        lines.append("lock = $0003, $03, 12, 1")
    lines.append("[Cheats]")
    lines.append("lock = $0004, $04, 8, 1")
    open(path, "wb").write("\n".join(lines).encode() + b"\n")


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "parse":
        for line in parse(path):
            print(line)
    elif cmd == "write":
        write(path, [tuple(int(x) for x in l.split()) for l in sys.stdin if l.strip()])
    elif cmd == "a8t":
        count = int(sys.argv[3])
        body = b"".join(struct.pack("<HH", int(a), 0xBEEF) for a in sys.argv[4:])
        open(path, "wb").write(b"A8T\x01" + bytes(16) + bytes([count]) + body)


main()
