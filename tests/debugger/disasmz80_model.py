#!/usr/bin/env python3
"""The Z80 formatter against an independent model and two real disassemblers.

  disasmz80_model.py CASES

CASES holds "HEXBYTES|LINE" lines: an instruction at $1000 and what the formatter wrote for it
(upper case, no code bytes). The model (the published instruction set, undocumented forms
included, in the formatter's spelling: Intel numbers, "(IX+05h)", DEFB for what is undefined)
must give every line exactly. The documented instructions are also disassembled by z80dasm and
by binutils' objdump for the Z80; both outputs and the formatter's are brought to one form
(lower case, numbers as decimal values, the "a," of sub/and/xor/or/cp dropped) and compared.
Prints the first mismatches of each check and exits 1 when any check failed."""

import os
import re
import subprocess
import sys
import tempfile

PC = 0x1000

R8 = ["b", "c", "d", "e", "h", "l", "(hl)", "a"]
RP = ["bc", "de", "hl", "sp"]
RP2 = ["bc", "de", "hl", "af"]
CC = ["nz", "z", "nc", "c", "po", "pe", "p", "m"]
ALU = ["add a,", "adc a,", "sub a,", "sbc a,", "and a,", "xor a,", "or a,", "cp a,"]
ALU_IMM = ["add a,#i", "adc a,#i", "sub #i", "sbc a,#i", "and #i", "xor #i", "or #i", "cp #i"]
ROT = ["rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl"]

# Templates use "#" tokens here: #r rel, #p #a #I words, #i #t bytes, #x index name, #X (IX+d).
MAIN = {}
for op in range(0x40, 0x80):
    MAIN[op] = "ld %s,%s" % (R8[(op >> 3) & 7], R8[op & 7])
MAIN[0x76] = "halt"
for op in range(0x80, 0xC0):
    MAIN[op] = ALU[(op >> 3) & 7] + R8[op & 7]
ROW0 = ["nop", "ld bc,#I", "ld (bc),a", "inc bc", "inc b", "dec b", "ld b,#i", "rlca",
        "ex af,af'", "add hl,bc", "ld a,(bc)", "dec bc", "inc c", "dec c", "ld c,#i", "rrca",
        "djnz #r", "ld de,#I", "ld (de),a", "inc de", "inc d", "dec d", "ld d,#i", "rla",
        "jr #r", "add hl,de", "ld a,(de)", "dec de", "inc e", "dec e", "ld e,#i", "rra",
        "jr nz,#r", "ld hl,#I", "ld (#a),hl", "inc hl", "inc h", "dec h", "ld h,#i", "daa",
        "jr z,#r", "add hl,hl", "ld hl,(#a)", "dec hl", "inc l", "dec l", "ld l,#i", "cpl",
        "jr nc,#r", "ld sp,#I", "ld (#a),a", "inc sp", "inc (hl)", "dec (hl)", "ld (hl),#i", "scf",
        "jr c,#r", "add hl,sp", "ld a,(#a)", "dec sp", "inc a", "dec a", "ld a,#i", "ccf"]
for op, text in enumerate(ROW0):
    MAIN[op] = text
for y in range(8):
    MAIN[0xC0 + y * 8] = "ret " + CC[y]
    MAIN[0xC2 + y * 8] = "jp %s,#p" % CC[y]
    MAIN[0xC4 + y * 8] = "call %s,#p" % CC[y]
    MAIN[0xC6 + y * 8] = ALU_IMM[y]
    MAIN[0xC7 + y * 8] = "rst %02xh" % (y * 8)
for p in range(4):
    MAIN[0xC1 + p * 16] = "pop " + RP2[p]
    MAIN[0xC5 + p * 16] = "push " + RP2[p]
MAIN.update({0xC9: "ret", 0xD9: "exx", 0xE9: "jp (hl)", 0xF9: "ld sp,hl", 0xC3: "jp #p", 0xD3: "out (#t),a",
             0xDB: "in a,(#t)", 0xE3: "ex (sp),hl", 0xEB: "ex de,hl", 0xF3: "di", 0xFB: "ei", 0xCD: "call #p"})

CB = {}
for op in range(256):
    x, y, z = op >> 6, (op >> 3) & 7, op & 7
    CB[op] = ("%s %s" % (ROT[y], R8[z])) if x == 0 else "%s %d,%s" % (["", "bit", "res", "set"][x], y, R8[z])

ED = {}
for y in range(8):
    ED[0x40 + y * 8] = "in (c)" if y == 6 else "in %s,(c)" % R8[y]
    ED[0x41 + y * 8] = "out (c),0" if y == 6 else "out (c),%s" % R8[y]
    ED[0x42 + y * 8] = ("adc hl,%s" if y & 1 else "sbc hl,%s") % RP[y >> 1]
    ED[0x43 + y * 8] = ("ld %s,(#a)" if y & 1 else "ld (#a),%s") % RP[y >> 1]
    ED[0x44 + y * 8] = "neg"
    ED[0x45 + y * 8] = "reti" if y == 1 else "retn"
    im = ["im 0", None, "im 1", "im 2", "im 0", None, "im 1", "im 2"][y]
    if im:
        ED[0x46 + y * 8] = im
    z7 = ["ld i,a", "ld r,a", "ld a,i", "ld a,r", "rrd", "rld", None, None][y]
    if z7:
        ED[0x47 + y * 8] = z7
for i, names in enumerate([["ldi", "cpi", "ini", "outi"], ["ldd", "cpd", "ind", "outd"],
                           ["ldir", "cpir", "inir", "otir"], ["lddr", "cpdr", "indr", "otdr"]]):
    for j, name in enumerate(names):
        ED[0xA0 + i * 8 + j] = name

INDEX = {}
HALVES = {4: "#xh", 5: "#xl"}
for op in range(0x40, 0x80):
    y, z = (op >> 3) & 7, op & 7
    if op == 0x76:
        continue
    if y == 6 or z == 6:
        INDEX[op] = "ld %s,%s" % ("#X" if y == 6 else R8[y], "#X" if z == 6 else R8[z])
    elif y in HALVES or z in HALVES:
        INDEX[op] = "ld %s,%s" % (HALVES.get(y, R8[y]), HALVES.get(z, R8[z]))
for op in range(0x80, 0xC0):
    z = op & 7
    if z == 6:
        INDEX[op] = ALU[(op >> 3) & 7] + "#X"
    elif z in HALVES:
        INDEX[op] = ALU[(op >> 3) & 7] + HALVES[z]
for op, text in {0x09: "add #x,bc", 0x19: "add #x,de", 0x29: "add #x,#x", 0x39: "add #x,sp", 0x21: "ld #x,#I",
                 0x22: "ld (#a),#x", 0x2A: "ld #x,(#a)", 0x23: "inc #x", 0x2B: "dec #x", 0x24: "inc #xh",
                 0x25: "dec #xh", 0x26: "ld #xh,#i", 0x2C: "inc #xl", 0x2D: "dec #xl", 0x2E: "ld #xl,#i",
                 0x34: "inc #X", 0x35: "dec #X", 0x36: "ld #X,#i", 0xE1: "pop #x", 0xE3: "ex (sp),#x",
                 0xE5: "push #x", 0xE9: "jp (#x)", 0xF9: "ld sp,#x"}.items():
    INDEX[op] = text

INDEX_CB = {}
for op in range(256):
    x, y, z = op >> 6, (op >> 3) & 7, op & 7
    if x == 0:
        INDEX_CB[op] = "%s #X" % ROT[y] if z == 6 else "%s #X,%s" % (ROT[y], R8[z])
    else:
        INDEX_CB[op] = "%s %d,#X" % (["", "bit", "res", "set"][x], y)

TOKEN_BYTES = {"r": 1, "p": 2, "a": 2, "I": 2, "i": 1, "t": 1, "x": 0, "X": 1}


def intel(value, digits):
    text = "%0*X" % (digits, value)
    return ("0" + text if text[0] in "ABCDEF" else text) + "H"


def model(code):
    op = code[0]
    if op == 0xCB:
        text, prefix = CB.get(code[1]), 2
    elif op == 0xED:
        text, prefix = ED.get(code[1]), 2
    elif op in (0xDD, 0xFD):
        if code[1] == 0xCB:
            text, prefix = INDEX_CB.get(code[3]), 3
        elif code[1] in (0xDD, 0xED, 0xFD):
            text, prefix = None, 1
        else:
            text, prefix = INDEX.get(code[1], MAIN.get(code[1])), 2
    else:
        text, prefix = MAIN.get(op), 1
    head = "%04X:   " % PC
    if text is None:
        return head + "DEFB    " + intel(op, 2), 1
    tokens = re.findall(r"#(.)", text)
    length = prefix + sum(TOKEN_BYTES[t] for t in tokens)
    last = code[length - 1]
    reg = "IX" if op == 0xDD else "IY"

    def token(t):
        if t == "r":
            return intel((PC + length + (last - 256 if last & 0x80 else last)) & 0xFFFF, 4)
        if t in "paI":
            return intel(code[length - 2] | last << 8, 4)
        if t in "it":
            return intel(last, 2)
        if t == "x":
            return reg
        d = code[2] - 256 if code[2] & 0x80 else code[2]
        return "(%s%s%02Xh)" % (reg, "-" if d < 0 else "+", abs(d))

    parts = re.split(r"(#.)", text)
    mnemonic, _, rest = parts[0].partition(" ")
    out = head + mnemonic.upper()
    if _ or len(parts) > 1:
        out = out.ljust(len(head) + 8) if len(mnemonic) < 8 else out + " "
    out += rest.upper()
    for piece in parts[1:]:
        out += token(piece[1]) if piece.startswith("#") and len(piece) == 2 else piece.upper()
    return out, length


DOCUMENTED_ED = set([0x40, 0x48, 0x50, 0x58, 0x60, 0x68, 0x78, 0x41, 0x49, 0x51, 0x59, 0x61, 0x69, 0x79,
                     0x42, 0x4A, 0x52, 0x5A, 0x62, 0x6A, 0x72, 0x7A, 0x43, 0x53, 0x73, 0x4B, 0x5B, 0x7B,
                     0x44, 0x45, 0x4D, 0x46, 0x56, 0x5E, 0x47, 0x4F, 0x57, 0x5F, 0x67, 0x6F] +
                    [0xA0 + i * 8 + j for i in range(4) for j in range(4)])
DOCUMENTED_INDEX = set([0x09, 0x19, 0x21, 0x22, 0x23, 0x29, 0x2A, 0x2B, 0x34, 0x35, 0x36, 0x39, 0x46, 0x4E, 0x56,
                        0x5E, 0x66, 0x6E, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x77, 0x7E, 0x86, 0x8E, 0x96, 0x9E,
                        0xA6, 0xAE, 0xB6, 0xBE, 0xE1, 0xE3, 0xE5, 0xE9, 0xF9])


def documented(code):
    op = code[0]
    if op == 0xCB:
        return not 0x30 <= code[1] <= 0x37
    if op == 0xED:
        return code[1] in DOCUMENTED_ED
    if op in (0xDD, 0xFD):
        if code[1] == 0xCB:
            return code[3] & 7 == 6 and code[3] != 0x36
        return code[1] in DOCUMENTED_INDEX
    return True


def canonical(text, address=PC):
    """Lower case, single blanks, numbers as decimal, relative "$+n" resolved."""
    text = text.strip().lower()
    text = re.sub(r"\s+", " ", text)
    mnemonic, _, operands = text.partition(" ")
    operands = operands.replace(" ", "")
    operands = re.sub(r"\$([+-]\d+)", lambda m: str(address + int(m.group(1))), operands)

    def number(m):
        t = m.group(0)
        if t.startswith("0x"):
            return str(int(t, 16))
        if t.endswith("h"):
            return str(int(t[:-1], 16))
        return str(int(t))
    operands = re.sub(r"(?<![a-z])(0x[0-9a-f]+|[0-9][0-9a-f]*h|\d+)(?![0-9a-z])", number, operands)
    if mnemonic in ("sub", "and", "xor", "or", "cp") and operands.startswith("a,"):
        operands = operands[2:]
    return (mnemonic + " " + operands).strip()


def tool_lines(kind, code_bytes):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "code.bin")
        with open(path, "wb") as f:
            f.write(code_bytes)
        if kind == "z80dasm":
            text = subprocess.run(["z80dasm", "-a", "-g", "0x%x" % PC, path], capture_output=True, text=True,
                                  check=True).stdout
            out = []
            for line in text.splitlines():
                m = re.match(r"^\t([a-z].*?)\s*;([0-9a-f]{4})", line)
                if m and not m.group(1).startswith(("org", "defb")):
                    out.append((int(m.group(2), 16), m.group(1)))
                elif m:
                    out.append((int(m.group(2), 16), None))
            return out
        text = subprocess.run(["z80-unknown-coff-objdump", "-D", "-b", "binary", "-m", "z80",
                               "--adjust-vma=0x%x" % PC, path], capture_output=True, text=True, check=True).stdout
        out = []
        for line in text.splitlines():
            m = re.match(r"^\s*([0-9a-f]+):\t(?:[0-9a-f]{2} )+\s*\t(.*)$", line)
            if m:
                out.append((int(m.group(1), 16), m.group(2)))
        return out


def main():
    cases = []
    with open(sys.argv[1]) as f:
        for line in f:
            code, ours = line.rstrip("\n").split("|", 1)
            cases.append((bytes.fromhex(code), ours))
    failed = False
    bad = 0
    for code, ours in cases:
        expected, _ = model(code)
        if expected != ours:
            bad += 1
            if bad <= 20:
                print("model %s\n  model: %r\n  ours:  %r" % (code.hex(), expected, ours))
    print("model: %d cases, %d mismatches" % (len(cases), bad))
    failed |= bad > 0

    # Each documented instruction on its own, one after another, each at $1000 for the tools:
    # they are disassembled as one stream with an offset per instruction.
    chosen = [(code[:model(code)[1]], ours) for code, ours in cases if documented(code) and model(code)[0] == ours]
    for kind in ("z80dasm", "objdump"):
        stream = b"".join(code for code, _ in chosen)
        got = {address: text for address, text in tool_lines(kind, stream)}
        bad = 0
        address = PC
        compared = 0
        for code, ours in chosen:
            theirs = got.get(address)
            if theirs is None:
                bad += 1
                if bad <= 20:
                    print("%s %s: nothing at %04X" % (kind, code.hex(), address))
            else:
                a = canonical(ours.split(":", 1)[1], PC)
                b = canonical(theirs, address)
                # Relative targets: the tool's are for the instruction at its stream address.
                if code[0] in (0x10, 0x18, 0x20, 0x28, 0x30, 0x38):
                    b = re.sub(r"\d+$", lambda m: str(int(m.group(0)) - address + PC), b)
                compared += 1
                if a != b:
                    bad += 1
                    if bad <= 20:
                        print("%s %s\n  tool: %r (%s)\n  ours: %r" % (kind, code.hex(), b, theirs, a))
            address += len(code)
        print("%s: %d compared, %d mismatches" % (kind, compared, bad))
        failed |= bad > 0 or compared < 600
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
