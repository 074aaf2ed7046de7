#!/usr/bin/env python3
"""Makes basicfiles.inc: tokenised BASIC program files for the BASIC cartridge's LOAD/SAVE tests.

The files follow the published SAVE format: a header of seven little-endian words (LOMEM = 0,
VNTP = $0100, the name table's last byte, VVTP, STMTAB, STMCUR, STARP, as if the name table
began at $0100), the variable name table (last character of each name with bit 7, a zero
after the last), the value table (8 bytes: type, number, value), then the lines: number (2),
length (1), statements [offset of the next statement][statement token][operand tokens], the
last statement of a line ended by $16, others by $14. Numbers are $0E and six bytes of decimal
floating point (excess-64 base-100 exponent, five BCD digit pairs); strings $0F, length, text;
variables $80 + number. REM and DATA keep their text up to an EOL byte. The line after the
program is the immediate line (number 32768).

The tokeniser takes statement names as the published rules do: in token order, the first name
the text starts with, or the first whose start the text gives followed by "." (so "." alone is
REM). The lister writes what LIST shows: the number, a blank, each statement's name and a
blank (none for the assignment without LET), the operands with the words GOTO GOSUB TO STEP
THEN NOT OR AND between blanks, numbers as the floating-point package writes them.

  gen_basicfiles.py OUT.inc     the files of the tests, as C++ arrays
  gen_basicfiles.py tokenise    program lines on standard input -> the file, in hex
  gen_basicfiles.py list        a file in hex on standard input -> its LIST lines
"""
import sys
from decimal import Decimal

STATEMENTS = ["REM", "DATA", "INPUT", "COLOR", "LIST", "ENTER", "LET", "IF", "FOR", "NEXT",
              "GOTO", "GO TO", "GOSUB", "TRAP", "BYE", "CONT", "COM", "CLOSE", "CLR", "DEG",
              "DIM", "END", "NEW", "OPEN", "LOAD", "SAVE", "STATUS", "NOTE", "POINT", "XIO",
              "ON", "POKE", "PRINT", "RAD", "READ", "RESTORE", "RETURN", "RUN", "STOP", "POP",
              "?", "GET", "PUT", "GRAPHICS", "PLOT", "POSITION", "DOS", "DRAWTO", "SETCOLOR",
              "LOCATE", "SOUND", "LPRINT", "CSAVE", "CLOAD"]
IMPLIED_LET = 0x36

# Operand tokens in the order a text is matched against them: longer symbols first.
OPERATORS = {"<=": 0x1D, "<>": 0x1E, ">=": 0x1F, "<": 0x20, ">": 0x21, "=": 0x22, "^": 0x23,
             "*": 0x24, "+": 0x25, "-": 0x26, "/": 0x27, "(": 0x2B, ")": 0x2C, ",": 0x12,
             ";": 0x15, "#": 0x1C}
WORDS = {"GOTO": 0x17, "GOSUB": 0x18, "TO": 0x19, "STEP": 0x1A, "THEN": 0x1B, "NOT": 0x28,
         "OR": 0x29, "AND": 0x2A}
FUNCTIONS = ["STR$", "CHR$", "USR", "ASC", "VAL", "LEN", "ADR", "ATN", "COS", "PEEK", "SIN",
             "RND", "FRE", "EXP", "LOG", "CLOG", "SQR", "SGN", "ABS", "INT", "PADDLE", "STICK",
             "PTRIG", "STRIG"]
NUM, STR, COMMA_EOS, EOL_TOKEN, ASSIGN, UPLUS, UMINUS, FN_PAREN = 0x0E, 0x0F, 0x14, 0x16, 0x2D, 0x35, 0x36, 0x3A
STRING_ASSIGN, STRING_COMPARE = 0x2E, 0x12   # string "=", offset of the string comparisons
STRING_PAREN, ARRAY_PAREN, DIM_STRING_PAREN, ARRAY_COMMA = 0x37, 0x38, 0x3B, 0x3C  # DIM array: 0x39
DIMS = (0x10, 0x14)  # COM and DIM


def bcd_float(text):
    """Six bytes of decimal floating point for a non-negative decimal text."""
    v = Decimal(text)
    if v == 0:
        return bytes(6)
    e = 0
    while v >= 100:
        v /= 100
        e += 1
    while v < 1:
        v *= 100
        e -= 1
    digits = []
    for _ in range(5):
        d = int(v)
        digits.append(d)
        v = (v - d) * 100
    assert v == 0, text
    return bytes([64 + e] + [(d // 10) << 4 | d % 10 for d in digits])


class Program:
    def __init__(self):
        self.names = []

    def variable(self, name):
        if name not in self.names:
            self.names.append(name)
        return 0x80 + self.names.index(name)

    def statement(self, text, i):
        """Tokens of the statement at text[i:]; returns (tokens, next index, ends the line)."""
        while text[i] == " ":
            i += 1
        token = IMPLIED_LET
        for n, name in enumerate(STATEMENTS):
            if text.startswith(name, i):
                token, i = n, i + len(name)
                break
            k = next((k for k in range(len(name)) if text.startswith(name[:k] + ".", i)), None)
            if k is not None:
                token, i = n, i + k + 1
                break
        out = bytearray([token])
        if token in (0, 1):
            return out + text[i:].lstrip(" ").encode() + b"\x9b", len(text), True
        assigns = token in (6, 8, IMPLIED_LET)
        operand = function = string = False
        parens = []  # per open parenthesis: (an array's, makes a string)
        while True:
            while i < len(text) and text[i] == " ":
                i += 1
            if i == len(text):
                return out + bytes([EOL_TOKEN]), i, True
            c = text[i]
            if c == ":":
                return out + bytes([COMMA_EOS]), i + 1, False
            if c == '"':
                end = text.index('"', i + 1)
                out += bytes([STR, end - i - 1]) + text[i + 1:end].encode()
                i, operand, function, string = end + 1, True, False, True
                continue
            if c.isdigit() or c == ".":
                j = i
                while j < len(text) and (text[j].isdigit() or text[j] in ".E"):
                    j += 1
                    if text[j - 1] == "E" and text[j] in "+-":
                        j += 1
                out += bytes([NUM]) + bcd_float(text[i:j])
                i, operand, function, string = j, True, False, False
                continue
            word = next((w for w in list(WORDS) + FUNCTIONS if text.startswith(w, i)), None)
            if word in WORDS:
                out.append(WORDS[word])
                i += len(word)
                operand = function = string = False
                if word == "THEN" and not text[i:].lstrip(" ")[:1].isdigit():
                    return out, i, False
                continue
            if word:
                out.append(0x3D + FUNCTIONS.index(word))
                i, operand, function, string = i + len(word), False, word, False
                continue
            symbol = next((s for s in OPERATORS if text.startswith(s, i)), None)
            if symbol:
                t = OPERATORS[symbol]
                now_string = False
                if symbol == "=" and assigns:
                    t, assigns = (STRING_ASSIGN if string else ASSIGN), False
                elif 0x1D <= t <= 0x22:
                    t += STRING_COMPARE if string else 0
                elif symbol in "+-" and not operand:
                    t = UPLUS if symbol == "+" else UMINUS
                elif symbol == "(":
                    if string:
                        t = DIM_STRING_PAREN if token in DIMS else STRING_PAREN
                    elif function:
                        t = FN_PAREN
                    parens.append((False, string or function in ("STR$", "CHR$")))
                elif symbol == ")":
                    now_string = parens.pop()[1]
                elif symbol == "," and parens and parens[-1][0]:
                    t = ARRAY_COMMA
                out.append(t)
                i += len(symbol)
                operand, function, string = symbol == ")", False, now_string
                continue
            assert c.isalpha(), text
            j = i + 1
            while j < len(text) and (text[j].isalpha() or text[j].isdigit()):
                j += 1
            kind = text[j] if text[j:j + 1] in ("$", "(") else ""
            out.append(self.variable(text[i:j] + kind))
            i = j + len(kind)
            operand, function, string = kind != "(", False, kind == "$"
            if kind == "(":
                out.append(ARRAY_PAREN + (token in DIMS))
                parens.append((True, False))

    def line(self, number, text):
        body = bytearray()
        i, done = 0, False
        while not done:
            tokens, i, done = self.statement(text, i)
            body += bytes([3 + len(body) + 1 + len(tokens)]) + tokens
        return bytes([number & 0xFF, number >> 8, 3 + len(body)]) + body


def program_file(lines, immediate=bytes([0x00, 0x80, 6, 6, 0x15, 0x16]), values=None):
    p = Program()
    statements = b"".join(p.line(n, t) for n, t in lines)
    vnt = b"".join(n[:-1].encode() + bytes([ord(n[-1]) | 0x80]) for n in p.names) + b"\x00"
    types = {"$": 0x80, "(": 0x40}
    vvt = b"".join(bytes([types.get(name[-1], 0), k]) + (values or {}).get(name, bytes(6))
                   for k, name in enumerate(p.names))
    vntp = 0x100
    vvtp = vntp + len(vnt)
    stmtab = vvtp + len(vvt)
    stmcur = stmtab + len(statements)
    starp = stmcur + len(immediate)
    header = b"".join(bytes([w & 0xFF, w >> 8]) for w in (0, vntp, vvtp - 1, vvtp, stmtab, stmcur, starp))
    return header + vnt + vvt + statements + immediate


def fasc(b):
    """A number's text as the floating-point package writes it (FASC)."""
    if b[0] & 0x7F == 0:
        return "0"
    sign = "-" if b[0] & 0x80 else ""
    e = (b[0] & 0x7F) - 64           # value = p1.p2p3p4p5 x 100^e
    digits = "".join("%02x" % x for x in b[1:])
    if 0 <= e <= 4:
        whole, frac = digits[:2 * e + 2].lstrip("0"), digits[2 * e + 2:].rstrip("0")
        return sign + whole + ("." + frac if frac else "")
    if e == -1:
        return sign + "0." + digits.rstrip("0")
    lead = 1 if digits[0] == "0" else 0
    sig = digits[lead:].rstrip("0")
    x = 2 * e + 1 - lead
    return sign + sig[0] + ("." + sig[1:] if len(sig) > 1 else "") + "E%s%02d" % ("+" if x >= 0 else "-", abs(x))


WORD_TOKENS = set(WORDS.values())


def list_lines(data):
    """The LIST lines of a file's program."""
    w = [data[k] | data[k + 1] << 8 for k in range(0, 14, 2)]
    base = 14 - w[1]
    vnt = data[base + w[1]:base + w[3]]
    names, cur = [], ""
    for b in vnt[:-1]:
        cur += chr(b & 0x7F)
        if b & 0x80:
            names.append(cur)
            cur = ""
    ops = {v: k for k, v in list(OPERATORS.items()) + list(WORDS.items())}
    ops.update({ASSIGN: "=", UPLUS: "+", UMINUS: "-", FN_PAREN: "(", STRING_ASSIGN: "=", STRING_PAREN: "(",
                ARRAY_PAREN: "", ARRAY_PAREN + 1: "", DIM_STRING_PAREN: "(", ARRAY_COMMA: ",", COMMA_EOS: ":",
                EOL_TOKEN: ""})
    ops.update({t + STRING_COMPARE: k for k, t in OPERATORS.items() if 0x1D <= t <= 0x22})
    ops.update({0x3D + n: f for n, f in enumerate(FUNCTIONS)})
    out, pos = [], base + w[4]
    while True:
        number, length = data[pos] | data[pos + 1] << 8, data[pos + 2]
        if number >= 0x8000:
            return out
        text, p = "%d " % number, 3
        while p < length:
            end, token, q = data[pos + p], data[pos + p + 1], p + 2
            if token != IMPLIED_LET:
                text += ("ERROR -" if token == 0x37 else STATEMENTS[token]) + " "
            if token in (0, 1, 0x37):
                text += data[pos + q:pos + length - 1].decode("latin-1")
                break
            while q < end:
                t = data[pos + q]
                q += 1
                if t == NUM:
                    text += fasc(data[pos + q:pos + q + 6])
                    q += 6
                elif t == STR:
                    n = data[pos + q]
                    text += '"%s"' % data[pos + q + 1:pos + q + 1 + n].decode("latin-1")
                    q += 1 + n
                elif t >= 0x80:
                    text += names[t - 0x80]
                elif t in WORD_TOKENS:
                    text += ("" if text.endswith(" ") else " ") + ops[t] + " "
                else:
                    text += ops[t]
            p = end
        out.append(text)
        pos += length


LOAD_PROGRAM = [
    (10, "REM LOADED PROGRAM"),
    (20, "A=5:B=A*2-1"),
    (30, "FOR I=1 TO 3:PRINT I;:NEXT I"),
    (40, "PRINT"),
    (50, "IF A>4 THEN PRINT \"BIG\";B"),
    (60, "ON 2 GOSUB 100,200"),
    (70, "PRINT INT(7/2),ABS(-3);-2.5E-3"),
    (80, "END"),
    (100, "PRINT \"ONE\":RETURN"),
    (200, "PRINT \"TWO\":RETURN"),
]

# What the program loader's fixture writes: no variables, the immediate line left empty.
POKE_PROGRAM = [(10, "REM LOADED BY THE TEST"), (20, "POKE 1536,42:POKE 1537,7"), (30, "END")]

SAVE_PROGRAM = [
    (10, "X=1:Y=-X+PEEK(20)"),
    (20, "IF X<>Y AND NOT X>=2 THEN 40"),
    (30, "FOR K=10 TO 1 STEP -3:PRINT K;\",\";:NEXT K"),
    (40, "GOSUB 60:REM A:B"),
    (50, "? 1E+10,\"\";USR(1536,2)"),
    (60, "X=X/2^Y:RETURN"),
    (70, "DIM A$(9),M(2,3):A$=\"AB\":A$(2,2)=CHR$(M(1,2))"),
    (80, "IF A$<>STR$(X) OR A$(1,1)=\"A\" THEN M(0,LEN(A$))=ASC(A$)"),
]


# Names of several letters and digits: numbers, a string and an array.
NAMES_PROGRAM = [
    (10, "COUNT=0:SUM2=0:DIM NAME$(12),GRID(2,3)"),
    (20, "FOR IDX=1 TO 4:COUNT=COUNT+1:SUM2=SUM2+IDX*IDX:NEXT IDX"),
    (30, "NAME$=\"QUELVAN\":GRID(2,3)=SUM2-COUNT:X=7:XY=X*2"),
    (40, "PRINT COUNT;\" \";SUM2;\" \";NAME$(1,3);GRID(2,3);\" \";XY;X"),
]


def c_bytes(name, data):
    rows = [", ".join("0x%02X" % b for b in data[k:k + 16]) for k in range(0, len(data), 16)]
    return "static const uint8 %s[] = {\n    %s,\n};\n" % (name, ",\n    ".join(rows))


def c_lines(name, lines):
    return "static const char* const %s[] = {\n%s};\n" % (
        name, "".join('    "%s",\n' % l.replace('"', '\\"') for l in lines))


def main():
    if sys.argv[1] == "tokenise":
        lines = []
        for line in sys.stdin.read().splitlines():
            number, _, text = line.partition(" ")
            lines.append((int(number), text))
        print(program_file(lines).hex())
        return
    if sys.argv[1] == "list":
        print("\n".join(list_lines(bytes.fromhex(sys.stdin.read().strip()))))
        return
    save_lines = SAVE_PROGRAM
    saved = program_file(save_lines)
    # The reading side, on the file made here: the lines come back with the same tokens.
    assert [l.rstrip() for l in list_lines(saved)] == ["%d %s" % line for line in SAVE_PROGRAM], list_lines(saved)
    names = program_file(NAMES_PROGRAM)
    assert [l.rstrip() for l in list_lines(names)] == ["%d %s" % line for line in NAMES_PROGRAM], list_lines(names)
    parts = [
        "// Generated by gen_basicfiles.py; do not edit.\n",
        c_bytes("kLoadProgramFile", program_file(LOAD_PROGRAM)),
        c_bytes("kPokeProgramFile", program_file(POKE_PROGRAM, immediate=bytes([0x00, 0x80, 0x00]))),
        c_lines("kSaveProgramText", ["%d %s" % (n, t) for n, t in save_lines]),
        c_bytes("kSaveProgramFile", saved),
        c_bytes("kNamesProgramFile", program_file(NAMES_PROGRAM)),
        c_lines("kNamesProgramText", ["%d %s" % (n, t) for n, t in NAMES_PROGRAM]),
    ]
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(parts))


if __name__ == "__main__":
    main()
