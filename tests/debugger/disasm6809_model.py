#!/usr/bin/env python3
"""An independent model of the 6809 formatter, from the published instruction set.

  disasm6809_model.py CASES

CASES holds "FLAGS HEX32|LINE" lines: FLAGS a hex bit set (bit 0 annotate, 1 code bytes,
2 lower case), HEX32 the 32-byte history record (A in the A slot, B in AH, X, Y, S in their
slots with the high bytes in XH, YH, SH, U in D, DP in K, CC in P, the fifth instruction byte in
B), LINE the formatter's text. Prints the first mismatches and exits 1 when there is any."""

import struct
import sys

# mnemonic: {mode: opcode}; pages $10 and $11 as 0x10nn and 0x11nn.
IMM8, IMM16, DIR, EXT, IDX, REL8, REL16, LIST, PAIR, INH = range(10)
OPS = {}


def add(name, mode, code):
    OPS[code] = (name, mode)


for name, base in [("NEG", 0x00), ("COM", 0x03), ("LSR", 0x04), ("ROR", 0x06), ("ASR", 0x07), ("ASL", 0x08),
                   ("ROL", 0x09), ("DEC", 0x0A), ("INC", 0x0C), ("TST", 0x0D), ("JMP", 0x0E), ("CLR", 0x0F)]:
    add(name, DIR, base)
    add(name, IDX, 0x60 + base)
    add(name, EXT, 0x70 + base)
    if name != "JMP":
        add(name + "A", INH, 0x40 + base)
        add(name + "B", INH, 0x50 + base)
ACC_A = ["SUBA", "CMPA", "SBCA", "SUBD", "ANDA", "BITA", "LDA", "STA", "EORA", "ADCA", "ORA", "ADDA", "CMPX", "JSR",
         "LDX", "STX"]
ACC_B = ["SUBB", "CMPB", "SBCB", "ADDD", "ANDB", "BITB", "LDB", "STB", "EORB", "ADCB", "ORB", "ADDB", "LDD", "STD",
         "LDU", "STU"]
WIDE = {"SUBD", "CMPX", "LDX", "ADDD", "LDD", "LDU"}
for names, base in [(ACC_A, 0x80), (ACC_B, 0xC0)]:
    for low, name in enumerate(names):
        if name not in ("STA", "STB", "JSR", "STX", "STD", "STU"):
            add(name, IMM16 if name in WIDE else IMM8, base + low)
        add(name, DIR, base + 0x10 + low)
        add(name, IDX, base + 0x20 + low)
        add(name, EXT, base + 0x30 + low)
add("BSR", REL8, 0x8D)
for i, name in enumerate(["BRA", "BRN", "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ", "BVC", "BVS", "BPL", "BMI", "BGE",
                          "BLT", "BGT", "BLE"]):
    add(name, REL8, 0x20 + i)
    if i:
        add("L" + name, REL16, 0x1020 + i)
for code, name, mode in [(0x12, "NOP", INH), (0x13, "SYNC", INH), (0x16, "LBRA", REL16), (0x17, "LBSR", REL16),
                         (0x19, "DAA", INH), (0x1A, "ORCC", IMM8), (0x1C, "ANDCC", IMM8), (0x1D, "SEX", INH),
                         (0x1E, "EXG", PAIR), (0x1F, "TFR", PAIR), (0x30, "LEAX", IDX), (0x31, "LEAY", IDX),
                         (0x32, "LEAS", IDX), (0x33, "LEAU", IDX), (0x34, "PSHS", LIST), (0x35, "PULS", LIST),
                         (0x36, "PSHU", LIST), (0x37, "PULU", LIST), (0x39, "RTS", INH), (0x3A, "ABX", INH),
                         (0x3B, "RTI", INH), (0x3C, "CWAI", IMM8), (0x3D, "MUL", INH), (0x3F, "SWI", INH),
                         (0x103F, "SWI2", INH), (0x113F, "SWI3", INH)]:
    add(name, mode, code)
for name, page, low, store in [("CMPD", 0x10, 0x83, False), ("CMPY", 0x10, 0x8C, False), ("LDY", 0x10, 0x8E, False),
                               ("STY", 0x10, 0x8F, True), ("LDS", 0x10, 0xCE, False), ("STS", 0x10, 0xCF, True),
                               ("CMPU", 0x11, 0x83, False), ("CMPS", 0x11, 0x8C, False)]:
    for column, mode in enumerate([IMM16, DIR, IDX, EXT]):
        if not (store and mode == IMM16):
            add(name, mode, page << 8 | (low + column * 0x10))

EXTRA = {IMM8: 1, IMM16: 2, DIR: 1, EXT: 2, IDX: 1, REL8: 1, REL16: 2, LIST: 1, PAIR: 1, INH: 0}
PAIRS = ["D", "X", "Y", "U", "S", "PC", "6", "7", "A", "B", "CCR", "DPR", "12", "13", "14", "15"]
LIST_NAMES = ["CCR", "A", "B", "DPR", "X", "Y", "U", "PC"]


def signed(v, bits):
    return v - (1 << bits) if v >> (bits - 1) & 1 else v


def model(flags, rec):
    (cycle, unhalted, ea, a, x, y, s, pc, cc, rflags, o0, o1, o2, o3, b, xh, yh, sh, b5, dp, u) = struct.unpack(
        "<IIIBBBBHBBBBBBBBBBBBH", rec)
    annotate, code_bytes, lower = flags & 1, flags & 2, flags & 4
    code = [o0, o1, o2, o3, b5]
    if o0 in (0x10, 0x11):
        key, nops = o0 << 8 | o1, 2
    else:
        key, nops = o0, 1
    entry = OPS.get(key)
    length = nops
    if entry:
        length += EXTRA[entry[1]]
        if entry[1] == IDX:
            post = code[nops]
            if post & 0x9F in (0x88, 0x8C, 0x98, 0x9C):
                length += 1
            elif post & 0x9F in (0x89, 0x8D, 0x99, 0x9D, 0x9F):
                length += 2
    line = "%04X:" % pc
    if code_bytes:
        line = (line + " " + "".join("%02X" % c for c in code[:length])).ljust(24)
    else:
        line += "   "
    if not entry:
        return line + ("fcb     $%02X" if lower else "FCB     $%02X") % o0
    name, mode = entry
    line += name.lower() if lower else name
    if mode == INH:
        return line
    line = line.ljust(len(line) - len(name) + 8)
    ops = code[nops:]
    xv, yv, sv = x | xh << 8, y | yh << 8, s | sh << 8
    word = ops[0] << 8 | ops[1]
    target = None
    if mode == IMM8:
        line += "#$%02X" % ops[0]
    elif mode == IMM16:
        line += "#$%04X" % word
    elif mode == DIR:
        line += "$%02X" % ops[0]
        if dp:
            target = dp << 8 | ops[0]
    elif mode == EXT:
        line += "$%04X" % word
    elif mode == REL8:
        line += "$%04X" % ((pc + length + signed(ops[0], 8)) & 0xFFFF)
    elif mode == REL16:
        line += "$%04X" % ((pc + length + signed(word, 16)) & 0xFFFF)
    elif mode == PAIR:
        line += PAIRS[ops[0] >> 4] + "," + PAIRS[ops[0] & 15]
    elif mode == LIST:
        order = range(8) if key in (0x34, 0x36) else range(7, -1, -1)
        names = [("S" if bit == 6 and key in (0x36, 0x37) else LIST_NAMES[bit]) for bit in order if ops[0] >> bit & 1]
        line += ",".join(names)
    else:
        post = ops[0]
        r = "XYUS"[post >> 5 & 3]
        rv = [xv, yv, u, sv][post >> 5 & 3]
        o8 = signed(ops[1], 8)
        o16 = ops[1] << 8 | ops[2]
        if not post & 0x80:
            off = signed(post & 0x1F, 5)
            line += "%d,%s" % (off, r)
            target = rv + off
        else:
            forms = {0x00: (",%s+" % r, rv), 0x01: (",%s++" % r, rv), 0x02: (",-%s" % r, rv - 1),
                     0x03: (",--%s" % r, rv - 2), 0x04: (",%s" % r, rv), 0x05: ("B,%s" % r, rv + b),
                     0x06: ("A,%s" % r, rv + a), 0x08: ("%d,%s" % (o8, r), rv + o8),
                     0x09: ("$%04X,%s" % (o16, r), rv + o16), 0x0B: ("D,%s" % r, rv + (a << 8 | b)),
                     0x0C: ("%d,PCR" % o8, pc + length + o8), 0x0D: ("$%04X,PCR" % o16, pc + length + o16),
                     0x11: ("[,%s++]" % r, None), 0x13: ("[,--%s]" % r, None), 0x14: ("[,%s]" % r, None),
                     0x15: ("[B,%s]" % r, None), 0x16: ("[A,%s]" % r, None), 0x18: ("[%d,%s]" % (o8, r), None),
                     0x19: ("[$%04X,%s]" % (o16, r), None), 0x1B: ("[D,%s]" % r, None),
                     0x1C: ("[%d,PCR]" % o8, None), 0x1D: ("[$%04X,PCR]" % o16, None), 0x1F: ("[$%04X]" % o16, None)}
            text, target = forms.get(post & 0x1F, ("<invalid:$%02X>" % post, None))
            line += text
    if annotate and target is not None:
        line += " " * max(2, 44 - len(line)) + ";$%04X" % (target & 0xFFFF)
    return line


def main():
    bad = total = 0
    with open(sys.argv[1]) as f:
        for raw in f:
            head, ours = raw.rstrip("\n").split("|", 1)
            flags, rec = head.split()
            expected = model(int(flags, 16), bytes.fromhex(rec))
            total += 1
            if expected != ours:
                bad += 1
                if bad <= 20:
                    print("case %s %s\n  model: %r\n  ours:  %r" % (flags, rec, expected, ours))
    print("%d cases, %d mismatches" % (total, bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
