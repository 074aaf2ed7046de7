#!/usr/bin/env python3
"""A model of the emulator's own symbol file format, for the tests to compare against.

  nativesymbols.py read FILE...     per file "== FILE", then "ok" and one "flags address length
                                    name" line per symbol (decimal flags, hexadecimal numbers, the
                                    length as a 16-bit store keeps it), or "error LINE"
  nativesymbols.py write FILE       writes the symbols given on standard input as
                                    "flags address length name" lines (decimal flags, hex
                                    numbers) the way the emulator saves them
  nativesymbols.py cases DIR N SEED writes N files of random valid and broken lines, case*.sym

The format: the signature line, then sections; only lines of the section named exactly
"symbols" hold symbols: a flags word (r, w, x), blanks, the address, a comma right after it, the
length (hexadecimal as C's strtoul reads them), blanks, a name without blanks or ';', and
optionally blanks and a ';' comment.
"""
import random
import sys

SIGNATURE = b'Quelvan symbol file'
C_SPACE = b' \t\n\v\f\r'


def split_lines(data):
    """Lines without terminators; LF, CR, CR LF and LF CR each end one line."""
    lines, cur, i = [], bytearray(), 0
    while i < len(data):
        c = data[i]
        if c in (10, 13):
            lines.append(bytes(cur))
            cur = bytearray()
            other = 13 if c == 10 else 10
            if i + 1 < len(data) and data[i + 1] == other:
                i += 1
        else:
            cur.append(c)
        i += 1
    if cur:
        lines.append(bytes(cur))
    return lines


def strtoul16(s, i):
    """(value kept to 32 bits, index after the number) or None when no digit converts."""
    j = i
    while j < len(s) and s[j] in C_SPACE:
        j += 1
    neg = False
    if j < len(s) and s[j] in b'+-':
        neg = s[j] == ord('-')
        j += 1
    hexdigits = b'0123456789abcdefABCDEF'
    if s[j:j + 2] in (b'0x', b'0X') and j + 2 < len(s) and s[j + 2] in hexdigits:
        j += 2
    start = j
    while j < len(s) and s[j] in hexdigits:
        j += 1
    if j == start:
        return None
    v = int(s[start:j], 16)
    if v > 2 ** 64 - 1:
        v = 2 ** 64 - 1
    elif neg:
        v = (2 ** 64 - v) % 2 ** 64
    return v & 0xFFFFFFFF, j


def parse_symbol(s):
    i = 0
    while i < len(s) and s[i] not in b' \t':
        i += 1
    if i == len(s):
        return None
    word = s[:i]
    flags = (1 if b'r' in word else 0) | (2 if b'w' in word else 0) | (4 if b'x' in word else 0)
    if not flags:
        return None
    while s[i:i + 1] in (b' ', b'\t'):
        i += 1
    got = strtoul16(s, i)
    if not got or s[got[1]:got[1] + 1] != b',':
        return None
    address = got[0]
    got = strtoul16(s, got[1] + 1)
    if not got:
        return None
    length, i = got
    while s[i:i + 1] in (b' ', b'\t'):
        i += 1
    start = i
    while i < len(s) and s[i] not in b' \t;':
        i += 1
    if i == start:
        return None
    name = s[start:i]
    while s[i:i + 1] in (b' ', b'\t'):
        i += 1
    if i < len(s) and s[i] != ord(';'):
        return None
    return flags, address, length if length < 0x10000 else 0, name


def read(data):
    lines = split_lines(data)
    if not lines or not lines[0].startswith(SIGNATURE):
        return b'not a symbol file'
    out, in_symbols = [b'ok'], False
    for number, line in enumerate(lines[1:], start=2):
        line = line.split(b'\0')[0]
        s = line.lstrip(b' \t')
        if not s or s[0] == ord(';'):
            continue
        if s[0] == ord('['):
            close = s.find(b']', 1)
            if close < 0:
                return b'error %d' % number
            in_symbols = s[1:close] == b'symbols'
            continue
        if not in_symbols:
            continue
        sym = parse_symbol(s)
        if sym is None:
            return b'error %d' % number
        out.append(b'%d %x %x ' % sym[:3] + sym[3])
    return b'\n'.join(out)


def write(path, symbols):
    out = [SIGNATURE, b'', b'[symbols]']
    for flags, address, length, name in symbols:
        cut = name.split(b' ')[0].split(b'\t')[0].split(b'\r')[0].split(b'\n')[0]
        if not flags & 7 or not cut or cut.startswith(b';'):
            continue
        word = (b'r' if flags & 1 else b'') + (b'w' if flags & 2 else b'') + (b'x' if flags & 4 else b'')
        out.append(word + b' %04x,%x ' % (address, length) + cut)
    with open(path, 'wb') as f:
        f.write(b''.join(line + b'\r\n' for line in out))


def random_line(rng):
    """A symbol line, valid or broken in one of the ways the format can break."""
    if rng.random() < 0.75:
        return (rng.choice([b'r', b'w', b'x', b'rw', b'rwx', b'xr', b'r-x', b'wx!']) + rng.choice([b' ', b'\t', b'  ']) +
                rng.choice([b'2000', b'0x2000', b'D800', b'-1', b'+10', b'ffffffff', b'123456789', b'0x', b'0']) + b',' +
                rng.choice([b'1', b'10', b' 2', b'\v3', b'10000', b'0', b'-1', b'0x7']) + rng.choice([b' ', b'\t', b'']) +
                rng.choice([b'START', b'a_b', b'x.y', b'A;B', b'\xe9t\xe9', b'N' * 40]) +
                rng.choice([b'', b'', b' ; note', b';c', b'  ', b'\t;']))
    flags = rng.choice([b'r', b'w', b'x', b'rw', b'rwx', b'xr', b'R', b'q', b'r-x', b'wx!', b''])
    blank = rng.choice([b' ', b'\t', b'  ', b' \t', b''])
    address = rng.choice([b'2000', b'0x2000', b'D800', b'-1', b'+10', b'ffffffff', b'123456789', b'', b'zz',
                          b'0x', b'0'])
    comma = rng.choice([b',', b',', b',', b' ,', b''])
    length = rng.choice([b'1', b'10', b' 2', b'\v3', b'10000', b'0', b'', b'-1', b'0x7'])
    gap = rng.choice([b' ', b'\t', b'', b'  '])
    name = rng.choice([b'START', b'a_b', b'x.y', b'', b'A;B', b'\xe9t\xe9', b'N' * 40])
    tail = rng.choice([b'', b'', b' ; note', b';c', b' B', b'  ', b'\t;'])
    return flags + blank + address + comma + length + gap + name + tail


def cases(folder, count, seed):
    rng = random.Random(seed)
    for n in range(count):
        lines = [SIGNATURE + rng.choice([b'', b' v2', b'!'])]
        if rng.random() < 0.7:
            lines.append(b'[symbols]')
        for _ in range(rng.randint(1, 12)):
            kind = rng.random()
            if kind < 0.12:
                lines.append(rng.choice([b'[symbols]', b'[Symbols]', b'[symbols] ; on', b' [symbols]x', b'[other]',
                                         b'[symbols', b'[]']))
            elif kind < 0.2:
                lines.append(rng.choice([b'', b'   ', b'; comment', b'\t;x y']))
            else:
                lines.append(random_line(rng))
        eol = rng.choice([b'\r\n', b'\n', b'\r', b'\n\r'])
        with open('%s/case%03d.sym' % (folder, n), 'wb') as f:
            f.write(eol.join(lines) + rng.choice([eol, b'']))


def main():
    if sys.argv[1] == 'read':
        for path in sys.argv[2:]:
            with open(path, 'rb') as f:
                sys.stdout.buffer.write(b'== ' + path.encode() + b'\n' + read(f.read()) + b'\n')
    elif sys.argv[1] == 'write':
        symbols = []
        for line in sys.stdin.buffer.read().split(b'\n'):
            if line:
                flags, address, length, name = line.split(b' ', 3)
                symbols.append((int(flags), int(address, 16), int(length, 16), name))
        write(sys.argv[2], symbols)
    elif sys.argv[1] == 'cases':
        cases(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))


main()
