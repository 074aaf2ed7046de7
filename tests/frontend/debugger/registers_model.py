#!/usr/bin/python3
"""An independent model of the registers pane's text. Reads lines of whitespace-separated fields:

    MODE NAME INSNPC STATEPC PC A X Y S P AH XH YH SH B K D E
         F B C D E H L A2 F2 B2 C2 D2 E2 H2 L2 R I IX IY SP      (the Z80's)
         A B X Y S U CC                                          (the 6809's)

MODE is the disassembly mode (0 6502, 1 65C02, 2 65C816, 3 Z80, 4 8048, 5 8051, 6 6809), all
numbers decimal. Prints each state's text followed by a line "==".
"""
import sys

FIELDS = ('insnpc statepc pc a x y s p ah xh yh sh b k d e '
          'zf zb zc zd ze zh zl za2 zf2 zb2 zc2 zd2 ze2 zh2 zl2 zr zi zix ziy zsp '
          'ma mb mx my ms mu mcc').split()


def flags(value, letters):
    """letters: (bit, letter) pairs in display order."""
    return ''.join(letter if value & bit else '-' for bit, letter in letters)


def text(mode, name, r):
    out = ['Target: %s' % name]
    if mode == 2:
        e = r['e'] != 0
        m8 = bool(r['p'] & 0x20)
        x8 = bool(r['p'] & 0x10)
        out.append('Mode: Emulation' if e else 'Mode: Native (M%d X%d)' % (8 if m8 else 16, 8 if x8 else 16))
        out.append('PC = %02X:%04X (%04X)' % (r['k'], r['pc'], r['insnpc']))
        if e or m8:
            out += ['A  = %02X' % r['a'], 'B  = %02X' % r['ah']]
        else:
            out.append('A  = %04X' % (r['ah'] << 8 | r['a']))
        if e or x8:
            out += ['X  = %02X' % r['x'], 'Y  = %02X' % r['y']]
        else:
            out += ['X  = %04X' % (r['xh'] << 8 | r['x']), 'Y  = %04X' % (r['yh'] << 8 | r['y'])]
        out.append('S  = %02X' % r['s'] if e else 'S  = %04X' % (r['sh'] << 8 | r['s']))
        out.append('P  = %02X' % r['p'])
        if e:
            out.append('     ' + flags(r['p'], [(0x80, 'N'), (0x40, 'V'), (8, 'D'), (4, 'I'), (2, 'Z'), (1, 'C')]))
        else:
            out.append('     ' + flags(r['p'], [(0x80, 'N'), (0x40, 'V'), (0x20, 'M'), (0x10, 'X'), (8, 'D'), (4, 'I'),
                                               (2, 'Z'), (1, 'C')]))
        out += ['E  = %d' % (1 if e else 0), 'D  = %04X' % r['d'], 'B  = %02X' % r['b']]
    elif mode == 3:
        pair = lambda hi, lo: '%04X' % (r[hi] << 8 | r[lo])  # noqa: E731
        out += ['PC = %04X' % r['pc'], 'SP = %04X' % r['zsp'], '', 'A  = %02X' % r['a'],
                'F  = %02X (%s)' % (r['zf'], flags(r['zf'], [(0x80, 'S'), (0x40, 'Z'), (0x10, 'H'), (4, 'P'), (2, 'N'),
                                                               (1, 'C')])),
                'BC = ' + pair('zb', 'zc'), 'DE = ' + pair('zd', 'ze'), 'HL = ' + pair('zh', 'zl'),
                'IX = %04X' % r['zix'], 'IY = %04X' % r['ziy'], '',
                "AF'= " + pair('za2', 'zf2'), "BC'= " + pair('zb2', 'zc2'), "DE'= " + pair('zd2', 'ze2'),
                "HL'= " + pair('zh2', 'zl2'), '', 'I  = %02X' % r['zi'], 'R  = %02X' % r['zr']]
    elif mode == 4:
        out += ['PC  = %04X' % r['pc'], 'PSW = %02X' % r['p'], 'A   = %02X' % r['a']]
    elif mode == 6:
        out += ['PC = %04X' % r['pc'], 'A  = %02X' % r['ma'], 'B  = %02X' % r['mb'], 'X  = %02X' % r['mx'],
                'Y  = %02X' % r['my'], 'U  = %02X' % r['mu'], 'S  = %02X' % r['ms'],
                'CC = %02X (%s)' % (r['mcc'], flags(r['mcc'], [(0x80, 'E'), (0x40, 'F'), (0x20, 'H'), (0x10, 'I'),
                                                                 (8, 'N'), (4, 'Z'), (2, 'V'), (1, 'C')]))]
    else:
        out += ['PC = %04X (%04X)' % (r['statepc'], r['pc']), 'A  = %02X' % r['a'], 'X  = %02X' % r['x'],
                'Y  = %02X' % r['y'], 'S  = %02X' % r['s'], 'P  = %02X' % r['p'],
                '     ' + flags(r['p'], [(0x80, 'N'), (0x40, 'V'), (8, 'D'), (4, 'I'), (2, 'Z'), (1, 'C')])]
    return ''.join(line + '\n' for line in out)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        values = dict(zip(FIELDS, (int(w) for w in words[2:])))
        sys.stdout.write(text(int(words[0]), words[1], values))
        sys.stdout.write('==\n')


if __name__ == '__main__':
    main()
