#!/usr/bin/env python3
"""An independent model of the 6502-family instruction line, checked against the formatter.

  disasm6502_model.py CASES SYMBOLS

SYMBOLS holds "R|W ADDRESS NAME" lines; CASES one case a line:
  "MODE FLAGS HEX64|LINE"  MODE 0 6502, 1 65C02, 2 65C816; FLAGS a hex bit set (bit 0 computed
  annotation, 1 recorded annotation, 2 PC, 3 code bytes, 4 labels, 5 lower case, 6 wide
  mnemonic, 7 label namespaces, 8 symbolic operands, 9 global PC); HEX64 the 32-byte record;
  LINE what the formatter wrote.
Memory reads the model makes see mem(a) = ((a * 2654435761) mod 2^32 >> 13) & $FF.

The opcode tables come from the cc65 tools (disasm6502_tools.py: da65 for the 6502 and the
65C02, the assembled 65C816 source); the rest follows the published layout rules. Prints the
first mismatches and exits 1 when there is any."""

import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import disasm6502_tools as tools  # noqa: E402

# ---- tables --------------------------------------------------------------------------------

H2 = "[0-9A-F]{2}"
H4 = "[0-9A-F]{4}"
MODE_OF_SYNTAX = [  # operand shape -> mode
    (r"^$", "imp"), (r"^#\$" + H2 + "$", "imm"), (r"^\$" + H4 + "$", "abs"), (r"^\$" + H2 + "$", "dp"),
    (r"^\$" + H2 + ",X$", "dpx"), (r"^\$" + H2 + ",Y$", "dpy"), (r"^\$" + H4 + ",X$", "absx"),
    (r"^\$" + H4 + ",Y$", "absy"), (r"^\(\$" + H4 + "\)$", "ind"), (r"^\(\$" + H2 + ",X\)$", "dpindx"),
    (r"^\(\$" + H2 + "\),Y$", "dpindy"), (r"^\(\$" + H2 + "\)$", "dpind"), (r"^\(\$" + H4 + ",X\)$", "absindx"),
]
NUM = {"und": 0, "imp": 1, "rel": 2, "rell": 3, "imm": 4, "immA": 5, "immX": 6, "sig": 8, "dp": 9, "dpx": 10,
       "dpy": 11, "abs": 12, "absx": 13, "absy": 14, "ind": 15, "indl": 16, "dpindx": 17, "dpindy": 18, "dpind": 19,
       "absindx": 20, "bit": 21, "bitrel": 22, "long": 23, "longx": 24, "sr": 25, "sry": 26, "dpil": 27, "dpily": 28,
       "blk": 29}
LENGTH = {0: 1, 1: 1, 2: 2, 3: 3, 4: 2, 5: 2, 6: 2, 7: 3, 8: 2, 9: 2, 10: 2, 11: 2, 12: 3, 13: 3, 14: 3, 15: 3,
          16: 3, 17: 2, 18: 2, 19: 2, 20: 3, 21: 2, 22: 3, 23: 4, 24: 4, 25: 2, 26: 2, 27: 2, 28: 2, 29: 3}
BRANCHES = {"BPL", "BMI", "BVC", "BVS", "BCC", "BCS", "BNE", "BEQ", "BRA"}
IMM_INDEX = {"LDX", "LDY", "CPX", "CPY"}
IMM_A = {"ORA", "AND", "EOR", "ADC", "LDA", "CMP", "SBC", "BIT"}


def table_from_da65(cpu):
    table = {}
    for line in tools.da65(cpu):
        op, length, text = line.split(" ", 2)
        op = int(op, 16)
        mnemonic, operand = text.split("|")
        if length == "0":
            table[op] = ("NOP", 0)
            continue
        if mnemonic in BRANCHES:
            mode = 2
        elif mnemonic[:3] in ("RMB", "SMB"):
            mode, mnemonic = 21, mnemonic
        elif mnemonic[:3] in ("BBR", "BBS"):
            mode = 22
        else:
            mode = next(NUM[m] for pattern, m in MODE_OF_SYNTAX if re.match(pattern, operand))
            if mode == 4:
                mode = 6 if mnemonic in IMM_INDEX else 5 if mnemonic in IMM_A else 4
        if mnemonic[:3] in ("RMB", "SMB", "BBR", "BBS"):
            mnemonic = mnemonic[:3]
        table[op] = (mnemonic, mode)
    return table


def table_816():
    table = {}
    for op, (mnemonic, operand) in tools.OPS_816.items():
        m = mnemonic.upper()
        shapes = {"": 1, "a": 1, "#A": 5, "#X": 6, "#$12": 4, "$12": 9, "$12,x": 10, "$12,y": 11, "$1234": 12,
                  "$1234,x": 13, "$1234,y": 14, "($1234)": 15, "[$1234]": 16, "($12,x)": 17, "($12),y": 18,
                  "($12)": 19, "($1234,x)": 20, "$123456": 23, "$123456,x": 24, "$12,s": 25, "($12,s),y": 26,
                  "[$12]": 27, "[$12],y": 28, "#$12,#$34": 29, "rel": 2, "rell": 3}
        mode = shapes[operand]
        if m in ("COP", "WDM"):
            mode = 8
        table[op] = (m, mode)
    return table


TABLES = {0: table_from_da65("6502x"), 1: table_from_da65("65c02"), 2: table_816()}
# The 65C02 opcodes da65 leaves as data: operands as the core reads them.
for op in (0x02, 0x22, 0x42, 0x62, 0x82, 0xC2, 0xE2):
    TABLES[1][op] = ("NOP", 4)
TABLES[1][0x44] = ("NOP", 9)
for op in (0x54, 0xD4, 0xF4):
    TABLES[1][op] = ("NOP", 10)
for op in (0x5C, 0xDC, 0xFC):
    TABLES[1][op] = ("NOP", 13)

WRITES = set("ASL DCP DEC INC ISB LSR ROL ROR SAX STA STX STY TSB TRB STZ".split())
BYTE_ACCESS = set("PHP PLP PHB PHK PLB".split())
WORD_ACCESS = set("PEI PHD PLD".split())
A_ACCESS = set(("ADC ANC AND ANE ARR ASL ASR BIT CMP DCP DEC EOR INC ISB LAS LAX LDA LSR LXA NOP ORA PHA PLA RLA "
                "ROL ROR RRA SAX SBC SBX SHA SHS SLO SRE STA TSB RMB TRB STZ SMB").split())
X_ACCESS = set("CPX CPY DEX DEY INX INY LDX LDY SHX SHY STX STY".split())
K_BANK = set("BCC BCS BEQ BMI BNE BPL BVC BVS BRA BRL JSR JSL".split())
PREFIX = {0: "", 1: "n:", 2: "v:", 3: "x:", 4: "r:", 5: "rom:", 6: "cart:", 7: "", 8: "t:"}
SIZE = {0: 1 << 24, 1: 1 << 16, 2: 1 << 19, 3: 1 << 24, 4: 1 << 16, 5: 1 << 16, 6: 1 << 28, 7: 1 << 24, 8: 0}


def mem(a):
    return (((a * 2654435761) & 0xFFFFFFFF) >> 13) & 0xFF


class Symbols:
    def __init__(self, path):
        self.tables = {"R": {}, "W": {}}
        with open(path) as f:
            for line in f:
                kind, address, name = line.split()
                self.tables[kind][int(address, 16)] = name
        self.sorted = {k: sorted(v) for k, v in self.tables.items()}

    def nearest(self, address, write):
        kind = "W" if write else "R"
        keys = self.sorted[kind]
        lo, hi = 0, len(keys)
        while lo < hi:
            mid = (lo + hi) // 2
            if keys[mid] <= address:
                lo = mid + 1
            else:
                hi = mid
        if lo == 0:
            return None
        return keys[lo - 1], self.tables[kind][keys[lo - 1]]

    def exact(self, address, write=False):
        found = self.nearest(address, write)
        return found[1] if found and found[0] == address else None


def s8(v):
    return v - 256 if v & 0x80 else v


def s16(v):
    return v - 65536 if v & 0x8000 else v


def model_line(mode, flags, rec, symbols):
    (cycle, unhalted, ea, a, x, y, s, pc, p, rflags, op, b1, b2, b3, e0, e1, e2, e3, bb, k, d) = struct.unpack(
        "<IIIBBBBHBBBBBBBBBBBBH", rec)
    computed, recorded, show_pc, code_bytes, labels, lower, wide, namespaces, symbolic, global_pc = [
        bool(flags >> i & 1) for i in range(10)]
    e = bool(rflags & 4)
    is816 = mode == 2
    index = mode if mode < 2 else (2 if e else 3 + ((p >> 4) & 3))
    mnemonic, am = TABLES[min(mode, 2)][op]
    length = LENGTH[am]
    if am == 5 and index in (3, 4):
        length = 3
    if am == 6 and index in (3, 5):
        length = 3
    base = e0 | e1 << 8 | e2 << 16 | e3 << 24
    g = (base + pc) & 0xFFFFFFFF
    use_global = global_pc and mode == 0
    line = ""
    if show_pc:
        if is816:
            line += "%02X:%04X: " % (k, pc)
        elif use_global:
            space = g >> 28
            if space == 8:
                line += "t:%02X'%04X: " % ((g >> 16) & 0xFF, g & 0xFFFF)
            elif space == 7:
                line += " %02X'%04X: " % ((g >> 16) & 0xFF, g & 0xFFFF)
            else:
                prefix = PREFIX.get(space, "").ljust(4)
                if g > 0xFFFF and SIZE.get(space, 0) > 0x10000:
                    prefix = prefix[:-2] + "%02X" % ((g >> 16) & 0xFF)
                line += prefix + "%04X: " % (g & 0xFFFF)
        else:
            line += "%04X: " % pc
    insn = bytes([op, b1, b2, b3])
    if code_bytes:
        field = "".join("%02X" % c for c in insn) if length == 4 else " ".join("%02X" % c for c in insn[:length])
        line += field.ljust(10) + "  "
    l0 = len(line)
    if labels:
        laddr = (k << 16 | pc) if is816 else g if use_global else pc
        label = symbols.exact(laddr) or ""
        if label and not namespaces:
            dot = label.find(".")
            if dot >= 0 and dot + 1 < len(label):
                label = label[dot:]
        line += label.ljust(8) if len(label) <= 6 else label + " "
    name = mnemonic.lower() if lower else mnemonic
    if am in (21, 22):
        name += str((op >> 4) & 7)
    line += name.ljust(7 if wide else 3)

    bank = 0
    if is816:
        if mnemonic in ("JMP", "JML"):
            bank = 0 if am in (15, 16) else k << 16
        else:
            bank = (k if mnemonic in K_BANK else bb) << 16
    write = mnemonic in WRITES
    if am > 1:
        line += " "
        if am == 4:
            line += "#$%02X" % b1
        elif am in (5, 6, 7):
            line += "#$%02X%02X" % (b2, b1) if length == 3 else "#$%02X" % b1
        elif am == 8:
            line += "$%02X" % b1
        elif am == 29:
            line += "$%02X,$%02X" % (b2, b1)
        else:
            digits = 6 if am in (23, 24) else 4 if am in (2, 3, 12, 13, 14, 15, 16, 20) else 2
            opening = "(" if am in (15, 17, 18, 19, 20, 26) else "[" if am in (16, 27, 28) else ""
            suffix = {10: ",X", 11: ",Y", 13: ",X", 14: ",Y", 15: ")", 16: "]", 17: ",X)", 18: "),Y", 19: ")",
                      20: ",X)", 24: ",X", 25: ",S", 26: ",S),Y", 27: "]", 28: "],Y", 22: ","}.get(am, "")
            if am == 2:
                v = (pc + 2 + s8(b1)) & 0xFFFF
            elif am == 3:
                v = (pc + 3 + s16(b1 | b2 << 8)) & 0xFFFF
            else:
                v = [0, 0, b1, 0, b1 | b2 << 8, 0, b1 | b2 << 8 | b3 << 16][digits]
            text = "$%0*X" % (digits, v)
            if symbolic and am not in (25, 26) and not (am in (9, 10, 11, 17, 18, 19, 27, 28) and d):
                lookup = v + bank if is816 and digits != 6 else v
                found = symbols.nearest(lookup, write)
                if found:
                    offset = lookup - found[0]
                    text = found[1]
                    if offset:
                        text += "%+d" % offset if abs(offset) <= 9 else "%s$%02X" % ("+" if offset > 0 else "-",
                                                                                     abs(offset))
            line += opening + text + suffix
            if am == 22:
                target = (pc + 3 + s8(b2)) & 0xFFFF
                line += symbols.exact(target) or "$%04X" % target

    column = l0 + 20
    wrap_page = e and (d & 0xFF) == 0
    byte_sized = am in (9, 21, 22, 26, 27, 28) or (am in (10, 11) and wrap_page)
    if recorded and ea != 0xFFFFFFFF:
        if am in (10, 11) or 13 <= am <= 20 or 25 <= am <= 28:
            line = line.ljust(column)
            if is816 and am not in (10, 11, 25):
                line += " ;$%02X:%04X" % ((ea >> 16) & 0xFF, ea & 0xFFFF)
            else:
                line += " ;$%02X" % (ea & 0xFF) if byte_sized else " ;$%04X" % (ea & 0xFFFF)
    elif computed and 9 <= am <= 28 and not (recorded and (15 <= am <= 20 or 26 <= am <= 28)):
        x16 = (e1 << 8 | x) if is816 else x
        y16 = (e2 << 8 | y) if is816 else y
        s16v = (e3 << 8 | s) if is816 else s
        amask = 0xFFFFFF if is816 else 0xFFFF
        pw = 0xFF if wrap_page else 0xFFFF
        w = b1 | b2 << 8

        def word(lo, hi):
            return mem(lo) | mem(hi) << 8

        def dp_pointer():
            return word((d + b1) & 0xFFFF, (((b1 + 1) & pw) + d) & 0xFFFF)

        pushed = None
        if am in (9, 21):
            ea_ = (d + b1) & 0xFFFF
        elif am == 22:
            ea_ = b1
        elif am in (10, 11):
            ea_ = ((((x16 if am == 10 else y16) + b1) & pw) + d) & 0xFFFF
        elif am == 12:
            ea_ = bank | w
        elif am in (13, 14):
            ea_ = ((x16 if am == 13 else y16) + bank + w) & amask
        elif am == 15:
            ea_ = word(w, w + 1) | bank
        elif am == 16:
            ea_ = word(w, (w + 1) & 0xFFFF) | mem((w + 2) & 0xFFFF) << 16
        elif am == 17:
            q = ((x16 + b1) & pw) + d
            hi = (((q & 0xFF00) | ((q + 1) & 0xFF)) & 0xFFFF) if e else (q + 1) & 0xFFFF
            ea_ = bank | word(q & 0xFFFF, hi)
        elif am == 18:
            ea_ = ((y16 | bank) + dp_pointer()) & amask
        elif am == 19:
            if mnemonic == "PEI":
                ea_, pushed = (d + b1) & 0xFFFF, dp_pointer()
            else:
                ea_ = bank | dp_pointer()
        elif am == 20:
            ea_ = bank | word(((x16 + w) & 0xFFFF) | bank, ((x16 + w + 1) & 0xFFFF) | bank)
        elif am == 23:
            ea_ = b1 | b2 << 8 | b3 << 16
        elif am == 24:
            ea_ = (x16 + (b1 | b2 << 8 | b3 << 16)) & 0xFFFFFF
        elif am == 25:
            ea_ = (s16v + b1) & 0xFFFF
        elif am == 26:
            ea_ = ((y16 | bank) + word((s16v + b1) & 0xFFFF, (s16v + b1 + 1) & 0xFFFF)) & amask
        else:
            ptr = word((d + b1) & 0xFFFF, (d + b1 + 1) & 0xFFFF) | mem((d + b1 + 2) & 0xFFFF) << 16
            ea_ = ptr if am == 27 else (y16 + ptr) & 0xFFFFFF
        line = line.ljust(column)
        if is816 and mnemonic != "PEI":
            line += " [$%02X:%04X]" % ((ea_ >> 16) & 0xFF, ea_ & 0xFFFF)
        else:
            line += " [$%02X]" % (ea_ & 0xFF) if byte_sized else " [$%04X]" % (ea_ & 0xFFFF)
        if pushed is not None:
            line += " = $%04X" % pushed
        elif not write:
            is_word = (mnemonic in WORD_ACCESS or (mnemonic in A_ACCESS and index in (3, 4)) or
                       (mnemonic in X_ACCESS and index in (3, 5)))
            if not is_word:
                line += " = $%02X" % mem(ea_)
            elif am in (9, 10, 11, 15, 25):
                line += " = $%02X%02X" % (mem((ea_ + 1) & 0xFFFF), mem(ea_))
            else:
                line += " = $%04X" % word(ea_ & 0xFFFFFF, (ea_ + 1) & 0xFFFFFF)
    return line


def main():
    symbols = Symbols(sys.argv[2])
    bad = 0
    total = 0
    with open(sys.argv[1]) as f:
        for raw in f:
            head, ours = raw.rstrip("\n").split("|", 1)
            mode, flags, rec = head.split()
            expected = model_line(int(mode), int(flags, 16), bytes.fromhex(rec), symbols)
            total += 1
            if expected != ours:
                bad += 1
                if bad <= 20:
                    print("case %s %s %s\n  model: %r\n  ours:  %r" % (mode, flags, rec, expected, ours))
    print("%d cases, %d mismatches" % (total, bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
