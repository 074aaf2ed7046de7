#!/usr/bin/python3
# Independent model of the file viewer's six modes. For each file named on the command line and
# each mode 0..6 it writes "<length>\n" and then the view's UTF-8 bytes.
import struct
import sys

LOW = [0x2665, 0x251C, 0x2595, 0x2518, 0x2524, 0x2510, 0x2571, 0x2572,
       0x25E2, 0x2597, 0x25E3, 0x259D, 0x2598, 0x2594, 0x2582, 0x2596,
       0x2663, 0x250C, 0x2500, 0x253C, 0x2022, 0x2584, 0x258E, 0x252C,
       0x2534, 0x258C, 0x2514, 0x241B, 0x2191, 0x2193, 0x2190, 0x2192]
SPECIAL = {0x60: 0x2666, 0x7B: 0x2660, 0x7D: 0x21B0, 0x7E: 0x25C0, 0x7F: 0x25B6}

STMT = ("ERROR -|.IF|.ELSE|.ENDIF|.MACRO|.ENDM|.TITLE||.PAGE|.WORD|.ERROR|.BYTE|.SBYTE|.DBYTE|.END|"
        ".OPT|.TAB|.INCLUDE|.DS|.ORG|.EQU|BRA|TRB|TSB|.FLOAT|.CBYTE|;|.LOCAL|.SET|*=|=|.=|JSR|JMP|DEC|"
        "INC|LDX|LDY|STX|STY|CPX|CPY|BIT|BRK|CLC|CLD|CLI|CLV|DEX|DEY|INX|INY|NOP|PHA|PHP|PLA|PLP|RTI|"
        "RTS|SEC|SED|SEI|TAX|TAY|TSX|TXA|TXS|TYA|BCC|BCS|BEQ|BMI|BNE|BPL|BVC|BVS|ORA|AND|EOR|ADC|STA|"
        "LDA|CMP|SBC|ASL|ROL|LSR|ROR|@|STZ|DEA|INA|PHX|PHY|PLX|PLY").split("|")
assert len(STMT) == 96
STMT[88] = ""  # token 88 never reaches the table: it opens a comment

OPER = {11: "%$", 12: "%", 13: "*", 18: "+", 19: "-", 20: "*", 21: "/", 22: "&", 24: "=",
        25: "<=", 26: ">=", 27: "<>", 28: ">", 29: "<", 30: "-", 31: "[", 32: "]", 36: "!",
        37: "%", 39: "\\", 47: ".REF", 48: ".DEF", 49: ".NOT", 50: ".AND", 51: ".OR", 52: "<",
        53: ">", 54: ",X)", 55: "),Y", 56: ",Y", 57: ",X", 58: ")", 61: ",", 62: "#", 63: "A",
        64: "(", 65: '"', 69: "NO", 70: "OBJ", 71: "ERR", 72: "EJECT", 73: "LIST", 74: "XREF",
        75: "MLIST", 76: "CLIST", 77: "NUM"}


def text_view(data, width):
    out, col = [], 0
    for b in data:
        if b == 0x9B:
            out.append("\n")
            col = 0
            continue
        if width is not None and col == width:
            out.append("\n")
            col = 0
        c = b & 0x7F
        out.append(chr(LOW[c]) if c < 32 else chr(SPECIAL.get(c, c)))
        col += 1
    return "".join(out)


def hex_view(data):
    lines = []
    for off in range(0, len(data), 16):
        chunk = data[off:off + 16]
        cells = ["%02X " % b for b in chunk] + ["   "] * (16 - len(chunk))
        chars = "".join(chr(b) if 32 <= b < 127 else "." for b in chunk)
        lines.append("%06X: %s %s |%s|\n" % (off, "".join(cells[:8]), "".join(cells[8:]), chars))
    return "".join(lines)


def exe_view(data):
    if data[:2] == b"\xff\xff":
        out, p = ["Atari executable file\n\n"], 2
    else:
        out, p = ["Not a standard Atari executable (no $FFFF header)\n\n"], 0
    seg = 0
    while len(data) - p >= 4:
        if data[p:p + 2] == b"\xff\xff":
            p += 2
            if len(data) - p < 4:
                break
        start, end = struct.unpack_from("<HH", data, p)
        if end < start:
            out.append("Segment %d: $%04X-$%04X (invalid range)\n" % (seg, start, end))
            break
        size = end - start + 1
        body = data[p + 4:]
        note = ""
        if len(body) >= 2 and (start, end) in ((0x2E0, 0x2E1), (0x2E2, 0x2E3)):
            note = "  [%s $%04X]" % ("RUN" if start == 0x2E0 else "INIT", body[0] | body[1] << 8)
        out.append("Segment %d: $%04X-$%04X (%d bytes)%s\n" % (seg, start, end, size, note))
        if len(body) < size:
            out.append("  (truncated: %d bytes remaining, segment needs %d)\n" % (len(body), size))
            break
        p += 4 + size
        seg += 1
    return "".join(out)


def shown(bs):
    return "".join(chr(b) if 32 <= b <= 126 else "<$%02X>" % b for b in bs)


def mac65_line(text, line):
    # text: the view so far, as a list of strings; returns nothing, appends to it.
    def tail_is_space():
        for s in reversed(text):
            if s:
                return s[-1] == " "
        return False

    num = line[0] | line[1] << 8
    head = "0" if num == 0 else ("%02d" % num if num < 100 else ("%04d" % num if num < 10000 else "%06d" % num))
    text.append(head + " ")
    col = len(head) + 1
    stmt_pending, literal, i, n = True, False, 3, len(line)
    while i < n:
        t = line[i]
        if literal:
            text.append(shown(line[i:]))
            return
        if t >= 0x80:
            k = t - 0x80
            if i + 1 + k > n:
                return
            text.append(shown(line[i + 1:i + 1 + k]))
            col += k
            i += 1 + k
        elif stmt_pending and t == 88:
            literal = True
            i += 1
        elif stmt_pending:
            if col < 9:
                text.append(" " * (9 - col))
                col = 9
            if not tail_is_space():
                text.append(" ")
            word = STMT[t] if t < 96 else ""
            text.append(word + " ")
            col += len(word) + 1
            stmt_pending = False
            i += 1
        else:
            rest = n - i - 1
            if t == 5 and rest >= 2:
                s, i = "$%04X" % (line[i + 1] | line[i + 2] << 8), i + 3
            elif t == 6 and rest >= 1:
                s, i = "$%02X" % line[i + 1], i + 2
            elif t == 7 and rest >= 2:
                s, i = str(line[i + 1] | line[i + 2] << 8), i + 3
            elif t == 8 and rest >= 1:
                s, i = str(line[i + 1]), i + 2
            elif t == 10 and rest >= 1:
                s, i = shown(line[i + 1:i + 2]), i + 2
                col -= len(s) - 1
            elif t == 59:
                literal = True
                i += 1
                if col < 21:
                    text.append(" " * (21 - col))
                    col = 21
                if not tail_is_space():
                    text.append("  ")
                    col += 2
                continue
            else:
                s, i = OPER.get(t, ""), i + 1
            text.append(s)
            col += len(s)


def mac65_view(data):
    if len(data) < 4 or data[0] != 0xFE or data[1] != 0xFE:
        return "[Invalid MAC/65 source file]\n"
    left = min(data[2] | data[3] << 8, len(data)) - 4
    text, p = [], 4
    while left >= 3:
        size = data[p + 2]
        if size < 3 or size > left:
            text.append("[Invalid line header]\n")
            break
        mac65_line(text, data[p:p + size])
        text.append("\n")
        left -= size
        p += size
    return "".join(text)


def view(data, mode):
    if not data:
        return ""
    if mode in (0, 1):
        return text_view(data, None)
    if mode == 2:
        return text_view(data, 38)
    if mode == 3:
        return hex_view(data)
    if mode == 4:
        return exe_view(data)
    if mode == 5:
        return mac65_view(data)
    return "(unknown view mode)"


def main():
    out = sys.stdout.buffer
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        for mode in range(7):
            b = view(data, mode).encode("utf-8")
            out.write(b"%d\n" % len(b))
            out.write(b)


main()
