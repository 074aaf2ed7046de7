"""Builds the built-in host key maps from published tables and compares them with a dump.

Sources: Microsoft's virtual-key code list (winuser.h names), the keyboard code table and the
ATASCII chart of "Mapping the Atari" (key codes by key name, and which key combination types
each ATASCII character, including the XL international character set's letters).

Input file: one line per option set, "layout fkeys arrowmode: entry entry ..." (hex words).
Prints "ok" and exits 0 when every map matches, else the differences.
"""
import sys

# Microsoft virtual-key codes.
VK = {
    'CANCEL': 0x03, 'BACK': 0x08, 'TAB': 0x09, 'RETURN': 0x0D, 'PAUSE': 0x13, 'CAPITAL': 0x14,
    'ESCAPE': 0x1B, 'SPACE': 0x20, 'END': 0x23, 'HOME': 0x24, 'LEFT': 0x25, 'UP': 0x26,
    'RIGHT': 0x27, 'DOWN': 0x28, 'INSERT': 0x2D, 'DELETE': 0x2E,
    'F1': 0x70, 'F2': 0x71, 'F3': 0x72, 'F4': 0x73, 'F6': 0x75, 'F7': 0x76,
    'OEM_1': 0xBA, 'OEM_PLUS': 0xBB, 'OEM_COMMA': 0xBC, 'OEM_MINUS': 0xBD, 'OEM_PERIOD': 0xBE,
    'OEM_2': 0xBF, 'OEM_3': 0xC0, 'OEM_4': 0xDB, 'OEM_5': 0xDC, 'OEM_6': 0xDD, 'OEM_7': 0xDE,
}
for c in 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789':
    VK[c] = ord(c)

# Keyboard codes (KBCODE bits 0-5) by key, from the keyboard code table.
KEYS = ['L', 'J', ';', 'F1', 'F2', 'K', '+', '*', 'O', None, 'P', 'U', 'RETURN', 'I', '-', '=',
        'V', 'HELP', 'C', 'F3', 'F4', 'B', 'X', 'Z', '4', None, '3', '6', 'ESC', '5', '2', '1',
        ',', 'SPACE', '.', 'N', None, 'M', '/', 'INVERSE', 'R', None, 'E', 'Y', 'TAB', 'T', 'W', 'Q',
        '9', None, '0', '7', 'BACKSPACE', '8', '<', '>', 'F', 'H', 'D', None, 'CAPS', 'G', 'S', 'A']
K = {name: code for code, name in enumerate(KEYS) if name}
SHIFT, CTRL = 0x40, 0x80

# ATASCII: which key combination types each character.
CHARS = {}
for c in 'abcdefghijklmnopqrstuvwxyz':
    CHARS[c] = K[c.upper()]
    CHARS[c.upper()] = K[c.upper()] | SHIFT
for c in '0123456789*+,-./;<=>':
    CHARS[c] = K[c]
CHARS[' '] = K['SPACE']
for c, key in zip('!"#$%&\'@()', '1234567890'):
    CHARS[c] = K[key] | SHIFT
for c, key in [(':', ';'), ('?', '/'), ('[', ','), (']', '.'), ('\\', '+'), ('^', '*'), ('_', '-'),
               ('|', '='), ('~', 'INVERSE')]:
    CHARS[c] = K[key] | SHIFT
CHARS['`'] = K['INVERSE']
# The international character set puts letters on ATASCII 0-26 (Ctrl+, and Ctrl+A to Ctrl+Z),
# 96 (Ctrl+.) and 123 (Ctrl+;).
INTL = 'áùÑÉçôòì£ïüäÖúóöÜâûîéèñêåàÅ'
for i, ch in enumerate(INTL):
    CHARS[ch] = (K[','] if i == 0 else K[chr(ord('A') + i - 1)]) | CTRL
CHARS['¡'] = K['.'] | CTRL
CHARS['Ä'] = K[';'] | CTRL

S_, C_, A_, E_, CH_ = 0x02000000, 0x04000000, 0x08000000, 0x10000000, 0x20000000
MODS4 = [0, S_, C_, C_ | S_]
START, SELECT, OPTION, BREAK = 0x100, 0x101, 0x102, 0x103
EXTENDED_VKS = set(range(0x21, 0x29)) | {0x2D, 0x2E}


def e(vk, mods, result):
    return vk << 9 | mods | result


def natural():
    out = []
    rows = [('TAB', 'TAB', [0, SHIFT, CTRL, CTRL | SHIFT]),
            ('BACK', 'BACKSPACE', [0, SHIFT, CTRL, CTRL | SHIFT]),
            ('RETURN', 'RETURN', [0, SHIFT, CTRL, CTRL | SHIFT]),
            ('ESCAPE', 'ESC', [0, SHIFT, CTRL, CTRL | SHIFT]),
            ('END', 'INVERSE', [0, SHIFT, CTRL, CTRL | SHIFT]),
            ('F6', 'HELP', [0, SHIFT, CTRL, None]),
            ('CAPITAL', 'CAPS', [0, SHIFT, CTRL, CTRL | SHIFT])]
    for vk, key, masks in rows:
        for mods, m in zip(MODS4, masks):
            if m is not None:
                out.append(e(VK[vk], mods, K[key] | m))
    for mods, m in zip(MODS4, [0, SHIFT, CTRL, CTRL | SHIFT]):
        out.append(e(VK['RETURN'], mods | E_, K['RETURN'] | m))
    # Ctrl combinations of punctuation keys (result codes as typed).
    for vk, ctrl, ctrlshift in [('OEM_1', K[';'] | CTRL, None), ('OEM_PLUS', K['+'] | CTRL, None),
                                ('OEM_4', K[','] | CTRL | SHIFT, K[','] | CTRL | SHIFT),
                                ('OEM_5', K['ESC'] | CTRL, K['ESC'] | CTRL | SHIFT),
                                ('OEM_6', K['.'] | CTRL | SHIFT, K['.'] | CTRL | SHIFT),
                                ('OEM_COMMA', K[','] | CTRL, None), ('OEM_PERIOD', K['.'] | CTRL, None),
                                ('OEM_2', K['/'] | CTRL, K['/'] | CTRL | SHIFT)]:
        out.append(e(VK[vk], C_, ctrl))
        if ctrlshift is not None:
            out.append(e(VK[vk], C_ | S_, ctrlshift))
    for vk, codes in [('HOME', [K['<'] | SHIFT, K['<'] | SHIFT, K['<'] | CTRL, K['<'] | CTRL | SHIFT]),
                      ('DELETE', [K['BACKSPACE'] | CTRL, K['BACKSPACE'] | SHIFT, K['BACKSPACE'] | CTRL | SHIFT,
                                  K['BACKSPACE'] | CTRL | SHIFT]),
                      ('INSERT', [K['>'] | CTRL, K['>'] | SHIFT, K['>'] | CTRL | SHIFT, K['>'] | CTRL | SHIFT]),
                      ('SPACE', [None, K['SPACE'] | SHIFT, K['SPACE'] | CTRL, K['SPACE'] | CTRL | SHIFT])]:
        for mods, code in zip(MODS4, codes):
            if code is not None:
                out.append(e(VK[vk], mods, code))
    for c in 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789':
        out.append(e(VK[c], C_, K[c] | CTRL))
        if c not in 'BCJKLVXZ':
            out.append(e(VK[c], C_ | S_, K[c] | CTRL | SHIFT))
    out.append(e(VK['0'], A_ | C_ | S_, K['0'] | CTRL | SHIFT))
    return out


def raw():
    # US key positions to the emulated keyboard's positions; * marks keys without Ctrl+Shift.
    pairs = [('L', 'L*'), ('J', 'J*'), ('OEM_1', ';*'), ('K', 'K*'), ('OEM_7', '+*'), ('OEM_5', '**'),
             ('V', 'V*'), ('F6', 'HELP*'), ('C', 'C*'), ('B', 'B*'), ('X', 'X*'), ('Z', 'Z*'),
             ('OEM_4', '-'), ('OEM_6', '='), ('RETURN', 'RETURN'), ('ESCAPE', 'ESC'), ('OEM_COMMA', ','),
             ('SPACE', 'SPACE'), ('OEM_PERIOD', '.'), ('OEM_2', '/'), ('END', 'INVERSE'), ('TAB', 'TAB'),
             ('BACK', 'BACKSPACE'), ('OEM_MINUS', '<'), ('OEM_PLUS', '>'), ('CAPITAL', 'CAPS')]
    pairs += [(c, c) for c in 'OPUINMREYTWQFHDGS A'.replace(' ', '')]
    pairs += [(c, c) for c in '0123456789']
    out = []
    for vk, target in pairs:
        short = target.endswith('*') and target != '*'
        key = K[target[:-1] if short else target]
        for ext in ([0, E_] if vk == 'RETURN' else [0]):
            for i, mods in enumerate(MODS4[:3] if short else MODS4):
                out.append(e(VK[vk], mods | ext, key + 0x40 * i))
    out.append(e(VK['0'], A_ | C_ | S_, K['0'] | CTRL | SHIFT))
    return out


def build(layout, fkeys, arrowmode):
    out = []
    for w in (raw() if layout == 1 else natural()):
        out.append(w | (E_ if (w >> 9) & 0xFFFF in EXTENDED_VKS else 0))
    for vk in ['F7', 'PAUSE', 'CANCEL']:
        out += [e(VK[vk], m, BREAK) for m in MODS4]
    if fkeys:
        for vk, key in [('F1', 'F1'), ('F2', 'F2'), ('F3', 'F3'), ('F4', 'F4')]:
            out += [e(VK[vk], m, K[key] | x) for m, x in zip(MODS4[:3], [0, SHIFT, CTRL])]
    else:
        for vk, r in [('F2', START), ('F3', SELECT), ('F4', OPTION)]:
            out += [e(VK[vk], m, r) for m in MODS4]
    masks = [[CTRL, CTRL | SHIFT, 0, SHIFT], [CTRL, SHIFT, CTRL, CTRL | SHIFT], [0, SHIFT, CTRL, CTRL | SHIFT]][arrowmode]
    for vk, key in [('UP', '-'), ('DOWN', '='), ('LEFT', '+'), ('RIGHT', '*')]:
        for m, mask in zip(MODS4, masks):
            for alt in (0, A_):
                out.append(e(VK[vk], m | alt | E_, K[key] | mask))
    for ch, code in CHARS.items():
        out.append(e(ord(ch), CH_, code))
    empty = {i for i, name in enumerate(KEYS) if name is None}
    return sorted(w for w in out if (w & 0x3F) not in empty)


def main():
    bad = 0
    assert len(CHARS) == 122, len(CHARS)
    for line in open(sys.argv[1]):
        head, _, body = line.partition(':')
        layout, fkeys, arrowmode = (int(x) for x in head.split())
        got = [int(x, 16) for x in body.split()]
        want = build(layout, fkeys, arrowmode)
        if got != want:
            bad += 1
            print(f'{head}: {len(got)} entries, expected {len(want)}')
            for w in sorted(set(want) - set(got))[:10]:
                print(f'  missing {w:08x}')
            for w in sorted(set(got) - set(want))[:10]:
                print(f'  extra   {w:08x}')
    print('ok' if not bad else f'{bad} maps differ')
    return 1 if bad else 0


sys.exit(main())
