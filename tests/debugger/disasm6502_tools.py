#!/usr/bin/env python3
"""What Debian's cc65 tools make of the 6502-family opcodes, for the formatter's tests.

  da65 6502x|65c02   every opcode disassembled on its own by da65; one line per opcode:
                     "OP LEN MNEMONIC|OPERAND" (LEN 0: da65 leaves it as data)
  ca65 DIR           a source of every 65C816 opcode in the four M/X widths, assembled by ca65
                     with a listing (in the folder DIR); one line per instruction:
                     "P HEXBYTES MNEMONIC|OPERAND" with the source's own operand

Mnemonics are mapped to the formatter's names, operands written in its syntax ($ numbers in
upper case, labels resolved, the accumulator operand "a" dropped)."""

import os
import re
import subprocess
import sys
import tempfile

# da65's names of the undocumented opcodes and of the 65C02's INC A / DEC A.
DA65_NAMES = {"jam": "KIL", "xaa": "ANE", "tas": "SHS", "axs": "SBX", "alr": "ASR", "ahx": "SHA", "isc": "ISB"}
OPERANDS = bytes([0x34, 0x12, 0x56])


def normalise_operand(text, labels):
    text = text.strip()
    if text == "a":
        return ""
    text = re.sub(r"\bL([0-9A-F]{4})\b", lambda m: labels.get(m.group(0), "$" + m.group(1)), text)
    return text.upper()


def da65(cpu):
    out = []
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "op.bin")
        for op in range(256):
            with open(path, "wb") as f:
                f.write(bytes([op]) + OPERANDS)
            text = subprocess.run(["da65", "--cpu", cpu, "--comments", "4", "-S", "0x2000", path],
                                  check=True, capture_output=True, text=True).stdout
            labels = {}
            first = None
            for line in text.splitlines():
                m = re.match(r"^(L[0-9A-F]{4})\s+:=\s+\$([0-9A-F]{4})", line)
                if m:
                    labels[m.group(1)] = "$" + m.group(2)
                    continue
                m = re.match(r"^\s+(\S+)\s*(.*?)\s*;\s*2000\s+((?:[0-9A-F]{2} )+)", line)
                if m:
                    first = m
                    break
            mnemonic, operand, code = first.group(1), first.group(2), first.group(3).split()
            if mnemonic == ".byte":
                out.append("%02X 0 |" % op)
                continue
            name = DA65_NAMES.get(mnemonic, mnemonic.upper())
            if op == 0xAB and name == "LAX":
                name = "LXA"
            out.append("%02X %d %s|%s" % (op, len(code), name, normalise_operand(operand, labels)))
    return out


# The 65C816 instruction set by opcode: mnemonic and operand, as the source writes it. "#A" and
# "#X" are immediates of the accumulator and index widths, "rel"/"rell" branch targets.
OPS_816 = {}


def define(ops, mnemonic, operand):
    for op in ops:
        OPS_816[op] = (mnemonic, operand)


# The eight accumulator instructions share their columns.
GROUP1 = {"ora": 0x00, "and": 0x20, "eor": 0x40, "adc": 0x60, "sta": 0x80, "lda": 0xA0, "cmp": 0xC0, "sbc": 0xE0}
GROUP1_MODES = {0x01: "($12,x)", 0x03: "$12,s", 0x05: "$12", 0x07: "[$12]", 0x09: "#A", 0x0D: "$1234",
                0x0F: "$123456", 0x11: "($12),y", 0x12: "($12)", 0x13: "($12,s),y", 0x15: "$12,x", 0x17: "[$12],y",
                0x19: "$1234,y", 0x1D: "$1234,x", 0x1F: "$123456,x"}
for name, base in GROUP1.items():
    for low, operand in GROUP1_MODES.items():
        if name == "sta" and operand == "#A":
            continue
        define([base + low], name, operand)
# Read-modify-write and the index-register group.
for name, base in {"asl": 0x00, "rol": 0x20, "lsr": 0x40, "ror": 0x60}.items():
    define([base + 0x06], name, "$12")
    define([base + 0x0A], name, "a")
    define([base + 0x0E], name, "$1234")
    define([base + 0x16], name, "$12,x")
    define([base + 0x1E], name, "$1234,x")
for name, base in {"dec": 0xC0, "inc": 0xE0}.items():
    define([base + 0x06], name, "$12")
    define([base + 0x0E], name, "$1234")
    define([base + 0x16], name, "$12,x")
    define([base + 0x1E], name, "$1234,x")
define([0x3A], "dec", "a")
define([0x1A], "inc", "a")
for name, ops in {"sty": (0x84, 0x8C, 0x94), "stx": (0x86, 0x8E, 0x96), "ldy": (0xA4, 0xAC, 0xB4),
                  "ldx": (0xA6, 0xAE, 0xB6)}.items():
    define([ops[0]], name, "$12")
    define([ops[1]], name, "$1234")
    define([ops[2]], name, "$12,y" if name in ("stx", "ldx") else "$12,x")
define([0xBC], "ldy", "$1234,x")
define([0xBE], "ldx", "$1234,y")
define([0xA0], "ldy", "#X")
define([0xA2], "ldx", "#X")
for name, base in {"cpy": 0xC0, "cpx": 0xE0}.items():
    define([base], name, "#X")
    define([base + 4], name, "$12")
    define([base + 0x0C], name, "$1234")
define([0x24], "bit", "$12")
define([0x2C], "bit", "$1234")
define([0x34], "bit", "$12,x")
define([0x3C], "bit", "$1234,x")
define([0x89], "bit", "#A")
define([0x04], "tsb", "$12")
define([0x0C], "tsb", "$1234")
define([0x14], "trb", "$12")
define([0x1C], "trb", "$1234")
define([0x64], "stz", "$12")
define([0x74], "stz", "$12,x")
define([0x9C], "stz", "$1234")
define([0x9E], "stz", "$1234,x")
for name, op in {"bpl": 0x10, "bmi": 0x30, "bvc": 0x50, "bvs": 0x70, "bra": 0x80, "bcc": 0x90, "bcs": 0xB0,
                 "bne": 0xD0, "beq": 0xF0}.items():
    define([op], name, "rel")
define([0x82], "brl", "rell")
define([0x62], "per", "rell")
define([0x4C], "jmp", "$1234")
define([0x5C], "jmp", "$123456")
define([0x6C], "jmp", "($1234)")
define([0x7C], "jmp", "($1234,x)")
define([0xDC], "jml", "[$1234]")
define([0x20], "jsr", "$1234")
define([0x22], "jsl", "$123456")
define([0xFC], "jsr", "($1234,x)")
define([0xF4], "pea", "$1234")
define([0xD4], "pei", "($12)")
define([0x02], "cop", "$12")
define([0x42], "wdm", "$12")
define([0xC2], "rep", "#$12")
define([0xE2], "sep", "#$12")
define([0x44], "mvp", "#$12,#$34")
define([0x54], "mvn", "#$12,#$34")
for name, op in {"brk": 0x00, "php": 0x08, "phd": 0x0B, "clc": 0x18, "tcs": 0x1B, "plp": 0x28, "pld": 0x2B,
                 "sec": 0x38, "tsc": 0x3B, "rti": 0x40, "pha": 0x48, "phk": 0x4B, "cli": 0x58, "phy": 0x5A,
                 "tcd": 0x5B, "rts": 0x60, "pla": 0x68, "rtl": 0x6B, "sei": 0x78, "ply": 0x7A, "tdc": 0x7B,
                 "dey": 0x88, "txa": 0x8A, "phb": 0x8B, "tya": 0x98, "txs": 0x9A, "txy": 0x9B, "tay": 0xA8,
                 "tax": 0xAA, "plb": 0xAB, "clv": 0xB8, "tsx": 0xBA, "tyx": 0xBB, "iny": 0xC8, "dex": 0xCA,
                 "wai": 0xCB, "cld": 0xD8, "phx": 0xDA, "stp": 0xDB, "inx": 0xE8, "nop": 0xEA, "xba": 0xEB,
                 "sed": 0xF8, "plx": 0xFA, "xce": 0xFB}.items():
    define([op], name, "")


def ca65_816(folder):
    assert len(OPS_816) == 256, len(OPS_816)
    widths = [(0x00, ".a16", ".i16"), (0x10, ".a16", ".i8"), (0x20, ".a8", ".i16"), (0x30, ".a8", ".i8")]
    lines = ['        .setcpu "65816"', "        .smart -", "        .org $2000"]
    expected = []
    pc = 0x2000
    for p, a, i in widths:
        lines += ["        " + a, "        " + i]
        for op in range(256):
            mnemonic, operand = OPS_816[op]
            if operand == "#A":
                operand = "#$1234" if a == ".a16" else "#$12"
            elif operand == "#X":
                operand = "#$1234" if i == ".i16" else "#$12"
            elif operand == "rel":
                operand = "$%04X" % ((pc + 2 + 0x40) & 0xFFFF)
            elif operand == "rell":
                operand = "$%04X" % ((pc + 3 + 0x1234) & 0xFFFF)
            lines.append("        %s %s" % (mnemonic, operand))
            expected.append((p, op, mnemonic, operand))
            pc += 8
            lines.append("        .res $%04X - *" % pc)
    src = os.path.join(folder, "all816.s")
    lst = os.path.join(folder, "all816.lst")
    with open(src, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["ca65", "-l", lst, "-o", os.path.join(folder, "all816.o"), src], check=True)
    listed = []
    with open(lst) as f:
        for line in f:
            m = re.match(r"^([0-9A-F]{6})\s+\d+\s+((?:[0-9A-F]{2} )+)\s+([a-z]{3}\b.*)$", line.rstrip())
            if m and not m.group(3).startswith(".res"):
                listed.append((int(m.group(1), 16), m.group(2).split()))
    assert len(listed) == len(expected), (len(listed), len(expected))
    out = []
    for (address, code), (p, op, mnemonic, operand) in zip(listed, expected):
        assert int(code[0], 16) == op, (hex(address), code, op)
        if operand == "a":
            operand = ""
        elif mnemonic in ("mvn", "mvp"):
            operand = operand.replace("#", "")
        out.append("%02X %04X %s %s|%s" % (p, address & 0xFFFF, "".join(code), mnemonic.upper(), operand.upper()))
    return out


def main():
    if sys.argv[1] == "da65":
        print("\n".join(da65(sys.argv[2])))
    elif sys.argv[1] == "ca65":
        print("\n".join(ca65_816(sys.argv[2])))


if __name__ == "__main__":
    main()
