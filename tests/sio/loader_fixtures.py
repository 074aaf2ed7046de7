#!/usr/bin/env python3
"""Makes the loader tests' files from their public descriptions.

  loader_fixtures.py bas OUT   a tokenised BASIC program (SAVE format)
  loader_fixtures.py xex OUT   an executable with a load segment, an init segment and RUNAD

The BASIC file follows the published description of the SAVE format: a 14-byte header of seven
words (LOMEM, VNTP, VNTD, VVTP, STMTAB, STMCUR, STARP, all but LOMEM relative to a base of
$0100 less the header), the variable name table, its $00 end, the variable value table (8 bytes
per variable), then the statement table. Each line is [number lo][number hi][line length], then
per statement [offset of its end][token][operands], the last one ending in the EOL operator $16.
Numbers are $0E and six bytes of BCD floating point (excess-64 base-100 exponent).
"""
import sys

STATEMENTS = {"REM": 0x00, "GOTO": 0x0A, "END": 0x15, "POKE": 0x1F}
OP_NUMBER, OP_COMMA, OP_EOL = 0x0E, 0x12, 0x16


def bcd_float(value):
    """The six-byte decimal float of a non-negative integer."""
    if value == 0:
        return bytes(6)
    digits = str(value)
    if len(digits) % 2:
        digits = "0" + digits
    exponent = 64 + len(digits) // 2 - 1
    pairs = [int(digits[i:i + 2]) for i in range(0, len(digits), 2)][:5]
    pairs += [0] * (5 - len(pairs))
    return bytes([exponent] + [(p // 10) << 4 | (p % 10) for p in pairs])


def tokenise_statement(text):
    word, _, rest = text.strip().partition(" ")
    out = bytearray([STATEMENTS[word]])
    if word == "REM":
        out += rest.encode("ascii") + b"\x9b"
        return out, True
    args = rest.split(",") if rest.strip() else []
    for i, arg in enumerate(args):
        if i:
            out.append(OP_COMMA)
        out.append(OP_NUMBER)
        out += bcd_float(int(arg))
    return out, False


def tokenise_line(number, text):
    body = bytearray()
    statements = text.split(":")
    for i, stmt in enumerate(statements):
        start = 3 + len(body)
        tokens, is_rem = tokenise_statement(stmt)
        if not is_rem and i == len(statements) - 1:
            tokens.append(OP_EOL)
        elif not is_rem:
            tokens.append(0x14)  # ':' between statements
        end = start + 1 + len(tokens)
        body += bytes([end]) + tokens
    return bytes([number & 0xFF, number >> 8, 3 + len(body)]) + bytes(body)


def basic_program(lines):
    statements = b"".join(tokenise_line(n, t) for n, t in lines)
    statements += bytes([0x00, 0x80, 0x00])  # the immediate line 32768, left empty
    vnt = 0x0100
    vntd = vnt          # no variables: the table is its $00 end byte
    vvt = vntd + 1
    stmtab = vvt
    stmcur = stmtab + len(statements) - 3
    starp = stmtab + len(statements)
    # All addresses are relative to VNTP = $0100 as saved.
    header = [0, 0x0100, vntd, vvt, stmtab, stmcur, starp]
    out = bytearray()
    for w in header:
        out += bytes([w & 0xFF, w >> 8])
    out += b"\x00" + statements
    return bytes(out)


def segment(start, data, header=False):
    end = start + len(data) - 1
    out = bytearray(b"\xff\xff" if header else b"")
    out += bytes([start & 0xFF, start >> 8, end & 0xFF, end >> 8]) + bytes(data)
    return out


def executable():
    # $3000: LDA #$5A / STA $0600 / LDA $0601 / STA $0602 / JMP $300B (spin)
    main = [0xA9, 0x5A, 0x8D, 0x00, 0x06, 0xAD, 0x01, 0x06, 0x8D, 0x02, 0x06, 0x4C, 0x0B, 0x30]
    # $3100: init: LDA #$17 / STA $0601 / RTS
    init = [0xA9, 0x17, 0x8D, 0x01, 0x06, 0x60]
    out = segment(0x3000, main, header=True)
    out += segment(0x3100, init)
    out += segment(0x02E2, [0x00, 0x31])
    out += segment(0x02E0, [0x00, 0x30])
    return bytes(out)


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "bas":
        data = basic_program([(10, "REM LOADED BY THE TEST"), (20, "POKE 1536,42:POKE 1537,7"), (30, "END")])
    elif kind == "xex":
        data = executable()
    else:
        raise SystemExit("unknown kind " + kind)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
