#!/usr/bin/env python3
"""The 8051 and 8048 formatter against Debian's tools.

  disasmmcs_tools.py source8051 DIR    one sdas8051 source line per opcode, assembled with a
                                       listing in DIR; prints "ADDRESS HEXBYTES|CANONICAL" with
                                       the canonical form of the source line
  disasmmcs_tools.py check8051 DIR CASES
                                       CASES: "HEXBYTES|LINE" lines the formatter wrote for the
                                       listing's instructions at their addresses
  disasmmcs_tools.py check8048 CASES   CASES: "HEXBYTES|LINE" for every opcode at address 0,
                                       each disassembled by d48 on its own

Canonical form: lower case, one blank after the mnemonic, numbers as decimal values, names of
special function registers by the address sdas8051's symbol table gives them, register-bank
names (RBnRm) and bit names ("20H.7", "PSW.7") as the addresses they stand for, relative
targets ("." forms) resolved. Prints the first mismatches and exits 1 when there is any."""

import os
import re
import subprocess
import sys
import tempfile

# sdas8051 source text per opcode: D direct, B bit, I immediate, W 16-bit, R relative target.
S8051 = {0x00: "nop", 0x02: "ljmp W", 0x03: "rr a", 0x04: "inc a", 0x05: "inc D", 0x10: "jbc B,R",
         0x12: "lcall W", 0x13: "rrc a", 0x14: "dec a", 0x15: "dec D", 0x20: "jb B,R", 0x22: "ret", 0x23: "rl a",
         0x24: "add a,#I", 0x25: "add a,D", 0x30: "jnb B,R", 0x32: "reti", 0x33: "rlc a", 0x34: "addc a,#I",
         0x35: "addc a,D", 0x40: "jc R", 0x42: "orl D,a", 0x43: "orl D,#I", 0x44: "orl a,#I", 0x45: "orl a,D",
         0x50: "jnc R", 0x52: "anl D,a", 0x53: "anl D,#I", 0x54: "anl a,#I", 0x55: "anl a,D", 0x60: "jz R",
         0x62: "xrl D,a", 0x63: "xrl D,#I", 0x64: "xrl a,#I", 0x65: "xrl a,D", 0x70: "jnz R", 0x72: "orl c,B",
         0x73: "jmp @a+dptr", 0x74: "mov a,#I", 0x75: "mov D,#I", 0x80: "sjmp R", 0x82: "anl c,B",
         0x83: "movc a,@a+pc", 0x84: "div ab", 0x85: "mov D,E", 0x90: "mov dptr,#W", 0x92: "mov B,c",
         0x93: "movc a,@a+dptr", 0x94: "subb a,#I", 0x95: "subb a,D", 0xA0: "orl c,/B", 0xA2: "mov c,B",
         0xA3: "inc dptr", 0xA4: "mul ab", 0xB0: "anl c,/B", 0xB2: "cpl B", 0xB3: "cpl c", 0xB4: "cjne a,#I,R",
         0xB5: "cjne a,D,R", 0xC0: "push D", 0xC2: "clr B", 0xC3: "clr c", 0xC4: "swap a", 0xC5: "xch a,D",
         0xD0: "pop D", 0xD2: "setb B", 0xD3: "setb c", 0xD4: "da a", 0xD5: "djnz D,R", 0xE0: "movx a,@dptr",
         0xE2: "movx a,@r0", 0xE3: "movx a,@r1", 0xE4: "clr a", 0xE5: "mov a,D", 0xF0: "movx @dptr,a",
         0xF2: "movx @r0,a", 0xF3: "movx @r1,a", 0xF4: "cpl a", 0xF5: "mov D,a"}
for base, ind, reg in [(0x06, "inc @rN", "inc rN"), (0x16, "dec @rN", "dec rN"), (0x26, "add a,@rN", "add a,rN"),
                       (0x36, "addc a,@rN", "addc a,rN"), (0x46, "orl a,@rN", "orl a,rN"),
                       (0x56, "anl a,@rN", "anl a,rN"), (0x66, "xrl a,@rN", "xrl a,rN"),
                       (0x76, "mov @rN,#I", "mov rN,#I"), (0x86, "mov D,@rN", "mov D,rN"),
                       (0x96, "subb a,@rN", "subb a,rN"), (0xA6, "mov @rN,D", "mov rN,D"),
                       (0xB6, "cjne @rN,#I,R", "cjne rN,#I,R"), (0xC6, "xch a,@rN", "xch a,rN"),
                       (0xD6, "xchd a,@rN", "djnz rN,R"), (0xE6, "mov a,@rN", "mov a,rN"),
                       (0xF6, "mov @rN,a", "mov rN,a")]:
    for n in range(2):
        S8051[base + n] = ind.replace("N", str(n))
    for n in range(8):
        S8051[base + 2 + n] = reg.replace("N", str(n))

REGISTERS = {"a", "c", "ab", "dptr", "pc"} | {"r%d" % n for n in range(8)}
DIRECTS = [0x07, 0x90, 0x55, 0xD0, 0xF1, 0x1F, 0x83, 0xC8]
BITS = [0x07, 0x7F, 0xD7, 0x88, 0xE3, 0x20, 0x9B, 0x40]
IMMS = [0x12, 0xA5, 0x00, 0xFF]


def canonical(text, address, names=None):
    text = re.sub(r"\s+", " ", text.strip().lower())
    mnemonic, _, ops = text.partition(" ")
    ops = ops.replace(" ", "")
    ops = re.sub(r"\.([+-]\d+)", lambda m: str(address + int(m.group(1))), ops)
    if names:
        def bit(m):
            byte = m.group(1)
            base = int(byte[:-1], 16) if byte.endswith("h") else names[byte]
            return str((base - 0x20) * 8 + int(m.group(2)) if base < 0x80 else base + int(m.group(2)))
        ops = re.sub(r"\b([0-9a-f]+h|[a-z][a-z0-9]*)\.([0-7])\b", bit, ops)
        ops = re.sub(r"\brb([0-3])r([0-7])\b", lambda m: str(int(m.group(1)) * 8 + int(m.group(2))), ops)
        ops = re.sub(r"\b([a-z][a-z0-9]*)\b",
                     lambda m: str(names[m.group(1)]) if m.group(1) in names and m.group(1) not in REGISTERS
                     else m.group(1), ops)

    def number(m):
        t = m.group(0)
        if t.startswith("0x"):
            return str(int(t, 16))
        if t.endswith("h"):
            return str(int(t[:-1], 16))
        return str(int(t))
    ops = re.sub(r"(?<![a-z0-9])(0x[0-9a-f]+|[0-9][0-9a-f]*h|\d+)(?![0-9a-z])", number, ops)
    return (mnemonic + " " + ops).strip()


def source8051(folder):
    lines = ["\t.area CODE (ABS)", "\t.org 0x1000"]
    order = []
    for op in sorted(S8051):
        if (op & 0x1F) in (0x01, 0x11):
            continue
        k = op % 8
        text = S8051[op]
        text = text.replace("#W", "#0x1234").replace("W", "0x%04x" % (0x2345 + op))
        text = text.replace("D,E", "0x%02x,0x%02x" % (DIRECTS[k], DIRECTS[(k + 3) % 8]))
        text = text.replace("D", "0x%02x" % DIRECTS[k]).replace("B", "0x%02x" % BITS[k])
        text = text.replace("#I", "#0x%02x" % IMMS[op % 4]).replace("R", ".+%d" % (5 + op % 7))
        lines.append("\t" + text)
        order.append((op, text))
    src = os.path.join(folder, "all8051.asm")
    with open(src, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["sdas8051", "-l", "-o", os.path.join(folder, "all8051.rel"), src], check=True,
                   capture_output=True)
    listed = []
    with open(os.path.join(folder, "all8051.lst")) as f:
        for line in f:
            m = re.match(r"^\s+([0-9A-F]{6}) ((?:[0-9A-F]{2} )+)\s*\[\s*\d+\]\s+\d+\s+(.*)$", line.rstrip())
            if m:
                listed.append((int(m.group(1), 16), m.group(2).split(), m.group(3)))
    assert len(listed) == len(order), (len(listed), len(order))
    out = []
    for (address, code, text), (op, source) in zip(listed, order):
        assert int(code[0], 16) == op, (hex(address), code, source)
        expected = canonical(source, address)
        if expected.startswith("mov dptr,#"):
            expected = expected.replace("#", "")  # the formatter writes MOV DPTR,nnnnH
        out.append("%04X %s|%s" % (address, "".join(code), expected))
    return out


def symbol_names(folder):
    names = {}
    with open(os.path.join(folder, "all8051.lst")) as f:
        for line in f:
            for m in re.finditer(r"\b([A-Z][A-Z0-9]*)\s*=\s*([0-9A-F]{6})\s", line):
                names[m.group(1).lower()] = int(m.group(2), 16)
    return names


def check8051(folder, cases_path):
    names = symbol_names(folder)
    expected = {}
    for line in source8051(folder):
        head, text = line.split("|")
        address, code = head.split()
        expected[code.lower()] = (int(address, 16), text)
    bad = total = 0
    with open(cases_path) as f:
        for line in f:
            code, ours = line.rstrip("\n").split("|", 1)
            address, text = expected[code]
            got = canonical(ours.split(":", 1)[1], address, names)
            total += 1
            if got != text:
                bad += 1
                if bad <= 20:
                    print("8051 %s\n  sdas: %r\n  ours: %r (%s)" % (code, text, got, ours))
    print("8051: %d compared, %d mismatches" % (total, bad))
    return bad == 0 and total > 200


def check8048(cases_path):
    bad = total = 0
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "op.bin")
        with open(cases_path) as f:
            for line in f:
                code, ours = line.rstrip("\n").split("|", 1)
                with open(path, "wb") as out:
                    out.write(bytes.fromhex(code))
                # d48 takes a bare file name only: it runs in the folder.
                subprocess.run(["d48", "-d", "op.bin"], capture_output=True, check=True, cwd=d)
                with open(os.path.join(d, "op.d48")) as result:
                    first = next((x for x in result if "; 0000 -" in x), None)
                if first is None:
                    continue  # d48 drops a leading NOP as padding
                text = re.sub(r"^X[0-9a-f]{4}:", "", first.split(";")[0]).strip()
                if ours.split(":", 1)[1].strip().lower().startswith("defb") or not re.match(r"^[a-z]", text):
                    continue  # undefined here, or left as data by d48
                text = re.sub(r"\bx([0-9a-f]{4})\b", lambda m: str(int(m.group(1), 16)), text.lower())
                a, b = canonical(ours.split(":", 1)[1], 0), canonical(text, 0)
                total += 1
                if a != b:
                    bad += 1
                    if bad <= 20:
                        print("8048 %s\n  d48:  %r\n  ours: %r" % (code, b, a))
    print("8048: %d compared, %d mismatches" % (total, bad))
    return bad == 0 and total > 200


def main():
    if sys.argv[1] == "source8051":
        print("\n".join(source8051(sys.argv[2])))
    elif sys.argv[1] == "check8051":
        sys.exit(0 if check8051(sys.argv[2], sys.argv[3]) else 1)
    elif sys.argv[1] == "check8048":
        sys.exit(0 if check8048(sys.argv[2]) else 1)


if __name__ == "__main__":
    main()
