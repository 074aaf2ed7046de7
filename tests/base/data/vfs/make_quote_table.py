#!/usr/bin/env python3
# Writes quote_table.txt: the expected percent-encoding of VFS path components, produced by
# python's urllib.parse.quote with the printable ASCII characters that stay unencoded as its
# safe set. One case per line: the input's code points in hex, a tab, the encoded text.
from urllib.parse import quote

SAFE = ' "/:<>\\^`{|}'

cases = [[c] for c in range(0x80)]
cases += [[c] for c in (0x80, 0xFC, 0x7FF, 0x800, 0x20AC, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF,
                        0x10000, 0x1F600, 0x10FFFF)]
for s in ('a b!\u00fc', '50%', 'C:/Games/My Disk (1).atr', 'zip:///d/x!y.zip', '\u65e5\u672c\U0001F3AE.xex',
          '[a]=b&c+d;e@f#g$h\'i*j,k?l', '~_.-09AZaz'):
    cases.append([ord(ch) for ch in s])

with open('quote_table.txt', 'w', encoding='ascii', newline='\n') as f:
    for cps in cases:
        text = ''.join(chr(c) for c in cps)
        f.write(' '.join('%x' % c for c in cps) + '\t' + quote(text, safe=SAFE) + '\n')
