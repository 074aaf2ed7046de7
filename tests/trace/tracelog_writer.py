#!/usr/bin/python3
"""Writes a CPU history recorded on our machine as the two kinds of monitor trace log the import
reads, and what the import should make of them.

Arguments: entries.bin (history records, 32 bytes each, little-endian: cycle, unhalted cycle,
effective address, A, X, Y, S, PC, P, flags, four opcode bytes, eight more), the cycle stamp at
which a frame began, the cycles per frame, and an output folder, which receives:

  registers.log    lines of registers and opcode bytes
                   ("  8  12 A=00 X=00 Y=00 S=FF P=--*--I-- PC=C000: 78 D8 A2")
  disassembly.log  lines of disassembly and registers
                   ("  8  12 C000 SEI                   ; 2cyc ; A=00 S=FF X=00 Y=00 P=--*--I--")
  expected.txt     "cycle <n> <mark>" per instruction: the cycle stamp the log's beam positions
                   give, counting the frames from the first one, and the interrupt the stack
                   shows (1 IRQ, 2 NMI: three bytes pushed since the line before, unless that
                   was BRK or TXS; an NMI's handler starts with BIT NMIST); then the serial bus
                   events the
                   program made by hand, "command|send|receive <start> <end> <value>", and
                   "frames <last line of the last finished frame>".

Both logs also carry lines that match neither layout, which the import skips, and some lines
run on past the layout's last column. Only documented opcodes are written; NOP and SBC #
(which a disassembly names after other opcodes of the same form) must not occur.
"""
import os
import struct
import sys

# Documented opcodes: mnemonic and addressing mode.
OPCODES = {}


def define(mnemonic, *pairs):
    for opcode, mode in pairs:
        OPCODES[opcode] = (mnemonic, mode)


define("ADC", (0x69, "imm"), (0x65, "zp"), (0x75, "zpx"), (0x6D, "abs"), (0x7D, "absx"), (0x79, "absy"),
       (0x61, "indx"), (0x71, "indy"))
define("AND", (0x29, "imm"), (0x25, "zp"), (0x35, "zpx"), (0x2D, "abs"), (0x3D, "absx"), (0x39, "absy"),
       (0x21, "indx"), (0x31, "indy"))
define("ASL", (0x0A, "acc"), (0x06, "zp"), (0x16, "zpx"), (0x0E, "abs"), (0x1E, "absx"))
define("BIT", (0x24, "zp"), (0x2C, "abs"))
for m, o in (("BPL", 0x10), ("BMI", 0x30), ("BVC", 0x50), ("BVS", 0x70), ("BCC", 0x90), ("BCS", 0xB0),
             ("BNE", 0xD0), ("BEQ", 0xF0)):
    define(m, (o, "rel"))
for m, o in (("BRK", 0x00), ("CLC", 0x18), ("CLD", 0xD8), ("CLI", 0x58), ("CLV", 0xB8), ("DEX", 0xCA),
             ("DEY", 0x88), ("INX", 0xE8), ("INY", 0xC8), ("NOP", 0xEA), ("PHA", 0x48), ("PHP", 0x08),
             ("PLA", 0x68), ("PLP", 0x28), ("RTI", 0x40), ("RTS", 0x60), ("SEC", 0x38), ("SED", 0xF8),
             ("SEI", 0x78), ("TAX", 0xAA), ("TAY", 0xA8), ("TSX", 0xBA), ("TXA", 0x8A), ("TXS", 0x9A),
             ("TYA", 0x98)):
    define(m, (o, "imp"))
define("CMP", (0xC9, "imm"), (0xC5, "zp"), (0xD5, "zpx"), (0xCD, "abs"), (0xDD, "absx"), (0xD9, "absy"),
       (0xC1, "indx"), (0xD1, "indy"))
define("CPX", (0xE0, "imm"), (0xE4, "zp"), (0xEC, "abs"))
define("CPY", (0xC0, "imm"), (0xC4, "zp"), (0xCC, "abs"))
define("DEC", (0xC6, "zp"), (0xD6, "zpx"), (0xCE, "abs"), (0xDE, "absx"))
define("EOR", (0x49, "imm"), (0x45, "zp"), (0x55, "zpx"), (0x4D, "abs"), (0x5D, "absx"), (0x59, "absy"),
       (0x41, "indx"), (0x51, "indy"))
define("INC", (0xE6, "zp"), (0xF6, "zpx"), (0xEE, "abs"), (0xFE, "absx"))
define("JMP", (0x4C, "abs"), (0x6C, "ind"))
define("JSR", (0x20, "abs"))
define("LDA", (0xA9, "imm"), (0xA5, "zp"), (0xB5, "zpx"), (0xAD, "abs"), (0xBD, "absx"), (0xB9, "absy"),
       (0xA1, "indx"), (0xB1, "indy"))
define("LDX", (0xA2, "imm"), (0xA6, "zp"), (0xB6, "zpy"), (0xAE, "abs"), (0xBE, "absy"))
define("LDY", (0xA0, "imm"), (0xA4, "zp"), (0xB4, "zpx"), (0xAC, "abs"), (0xBC, "absx"))
define("LSR", (0x4A, "acc"), (0x46, "zp"), (0x56, "zpx"), (0x4E, "abs"), (0x5E, "absx"))
define("ORA", (0x09, "imm"), (0x05, "zp"), (0x15, "zpx"), (0x0D, "abs"), (0x1D, "absx"), (0x19, "absy"),
       (0x01, "indx"), (0x11, "indy"))
define("ROL", (0x2A, "acc"), (0x26, "zp"), (0x36, "zpx"), (0x2E, "abs"), (0x3E, "absx"))
define("ROR", (0x6A, "acc"), (0x66, "zp"), (0x76, "zpx"), (0x6E, "abs"), (0x7E, "absx"))
define("SBC", (0xE9, "imm"), (0xE5, "zp"), (0xF5, "zpx"), (0xED, "abs"), (0xFD, "absx"), (0xF9, "absy"),
       (0xE1, "indx"), (0xF1, "indy"))
define("STA", (0x85, "zp"), (0x95, "zpx"), (0x8D, "abs"), (0x9D, "absx"), (0x99, "absy"), (0x81, "indx"),
       (0x91, "indy"))
define("STX", (0x86, "zp"), (0x96, "zpy"), (0x8E, "abs"))
define("STY", (0x84, "zp"), (0x94, "zpx"), (0x8C, "abs"))

LENGTH = {"imp": 1, "acc": 1, "imm": 2, "zp": 2, "zpx": 2, "zpy": 2, "indx": 2, "indy": 2, "rel": 2,
          "abs": 3, "absx": 3, "absy": 3, "ind": 3}


def operand_text(mode, pc, b1, b2):
    word = b1 | (b2 << 8)
    return {
        "imp": "", "acc": "A", "imm": "#$%02X" % b1, "zp": "$%02X" % b1, "zpx": "$%02X,X" % b1,
        "zpy": "$%02X,Y" % b1, "abs": "$%04X" % word, "absx": "$%04X,X" % word, "absy": "$%04X,Y" % word,
        "ind": "($%04X)" % word, "indx": "($%02X,X)" % b1, "indy": "($%02X),Y" % b1,
        "rel": "$%04X" % ((pc + 2 + (b1 - 256 if b1 & 0x80 else b1)) & 0xFFFF),
    }[mode]


FLAG_CHARACTERS = (("N", 0x80), ("V", 0x40), ("*", 0), ("B", 0x10), ("D", 0x08), ("I", 0x04), ("Z", 0x02),
                   ("C", 0x01))


def flags_text(p):
    return "".join("*" if not bit else (c if p & bit else "-") for c, bit in FLAG_CHARACTERS)


JUNK = [
    "",
    "> trace on",
    "  7 110 A=00 X=00 Y=00 S=FF P=--*--I-- PC=C000  no colon here",
    "Monitor: a line of text that is long enough for the second layout but matches no column of it.",
    "123 456 A=ZZ X=00 Y=00 S=FF P=--*--I-- PC=C000: 78 D8 A2",
]


def main():
    data = open(sys.argv[1], "rb").read()
    base, per_frame, folder = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    lines_a, lines_b, expected = [], [], []
    first_frame = None
    previous_line = None
    previous_op = previous_s = None
    frame_base = last_frame_line = 0
    pending = {}
    receive_end = send_end = 0
    command_start = None
    events = []
    for n in range(len(data) // 32):
        cycle, _, _, a, x, y, s, pc, p, _, op, b1, b2 = struct.unpack_from("<IIIBBBBHBB3B", data, n * 32)
        mnemonic, mode = OPCODES[op]
        assert op not in (0xEA, 0xE9), "NOP and SBC # import as other opcodes"
        rel = (cycle - base) & 0xFFFFFFFF
        rel = rel - (1 << 32) if rel & 0x80000000 else rel
        frame, position = divmod(rel, per_frame)
        if first_frame is None:
            first_frame = frame
        line, beam = divmod(position, 114)
        size = LENGTH[mode]
        ops = [b1 if size > 1 else None, b2 if size > 2 else None]
        flags = flags_text(p)
        lines_a.append("%3d %3d A=%02X X=%02X Y=%02X S=%02X P=%s PC=%04X: %02X %s %s" % (
            line, beam, a, x, y, s, flags, pc, op, *("%02X" % v if v is not None else "  " for v in ops)))
        lines_b.append("%3d %3d %04X %s %-18s; %dcyc ; A=%02X S=%02X X=%02X Y=%02X P=%s" % (
            line, beam, pc, mnemonic, operand_text(mode, pc, b1, b2), 2 + n % 6, a, s, x, y, flags))
        if n % 7 == 3:
            lines_a[-1] += "   (more after the last column)"
            lines_b[-1] += " extra"
        if n % 1000 == 10:
            lines_a.append(JUNK[n // 1000 % len(JUNK)])
            lines_b.append(JUNK[(n // 1000 + 2) % len(JUNK)])

        # The stamp the beam positions give: a lower line than the one before starts a frame.
        if previous_line is not None and line < previous_line:
            frame_base += 29868 if previous_line <= 288 else 35568
            last_frame_line = previous_line
        previous_line = line
        t = frame_base + line * 114 + beam
        assert t == rel - first_frame * per_frame
        mark = 0
        if previous_op not in (None, 0x00, 0x9A) and (previous_s - s) & 0xFF == 3:
            mark = 2 if (op, b1, b2) == (0x2C, 0x0F, 0xD4) else 1
        previous_op, previous_s = op, s
        expected.append("cycle %d %d" % (t & 0xFFFFFFFF, mark))

        # Serial traffic by hand, at the stack level of each line.
        value_of = {"A": a, "X": x, "Y": y}
        if s in pending:
            start = max(receive_end, t - 1864, 0)
            end = min(start + 932, t)
            receive_end = end
            if start < end:
                events.append("receive %d %d %d" % (start, end, value_of[pending[s]]))
            del pending[s]
        address = (b1 | (b2 << 8)) if size == 3 else None
        stored = {0x8D: "A", 0x8E: "X", 0x8C: "Y"}.get(op)
        loaded = {0xAD: "A", 0xAE: "X", 0xAC: "Y"}.get(op)
        if stored and address == 0xD20D:
            start = max(send_end, t)
            send_end = start + 932
            events.append("send %d %d %d" % (start, send_end, value_of[stored]))
        elif stored and address is not None and address >> 8 == 0xD3 and address & 3 == 3:
            value = value_of[stored]
            if (value >> 3) & 7 == 6:
                if command_start is None:
                    command_start = t
            elif command_start is not None:
                events.append("command %d %d 0" % (command_start, t))
                command_start = None
        if loaded and address == 0xD20D:
            pending[s] = loaded

    expected += events
    expected.append("frames %d" % last_frame_line)
    for name, lines in (("registers.log", lines_a), ("disassembly.log", lines_b)):
        with open(os.path.join(folder, name), "w", newline="\n") as f:
            f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, "expected.txt"), "w") as f:
        f.write("\n".join(expected) + "\n")


if __name__ == "__main__":
    main()
