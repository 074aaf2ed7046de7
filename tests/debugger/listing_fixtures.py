#!/usr/bin/env python3
"""Assembler listings, label files and a kernel listing in the layouts their tools print, one
fixture per line form and comment command, each with what a reader must take from it.

  listing_fixtures.py DIR    writes DIR/<case>.<ext> and DIR/<case>.expect and prints one
                             "<case> <file>" line per fixture

An .expect file lists, in this order: "range BASE SIZE", "global 0|1", the symbols in file order
as "sym NAME OFFSET", the source lines sorted by file name and offset as "line FILE LINE
OFFSET", and the directives in order as "dir assert|trace OFFSET TEXT" (hexadecimal numbers,
file names with '\\' for '/').

No Debian package writes these files; the layouts follow the assemblers' listings: MADS prints
"%6d %04X %02X ..." code lines (a bank "BB,AAAA", a block "AAAA-BBBB>" and a relocated header
"FFFF> AAAA-BBBB>"), "Source: " and "Macro: " heads and a "Label table:" of "BB AAAA NAME"
lines; xasm prints "AAAA  n  BB" lines without line numbers.
"""
import os
import sys


def mads_line(number, code, text='nop'):
    """A MADS listing line: the line number right-aligned in six columns, the code, a tab and
    the source text."""
    return '%6d %s\t%s' % (number, code, text)


CASES = {}


def case(name, ext, lines, expect):
    CASES[name] = (ext, lines, expect)


# Every code line form; lines without code and comments record nothing.
case('forms', 'lst', [
    'mads 2.1.0 build 8 (23 Dec 19)',
    'Source: D:\\src\\main.asm',
    mads_line(1, '', '; a comment'),
    mads_line(2, '\t\t', 'org $2000'),
    mads_line(12, '2000 A9 00', 'lda #0'),
    mads_line(13, '01,2002 A9 01', 'lda #1'),
    mads_line(14, '2004-2006> 01 02 03', 'dta 1,2,3'),
    mads_line(15, 'FFFF> 2100-2102> 00 01 02'),
    mads_line(16, '02,2200-2202> 00 01'),
    mads_line(17, '2300 EA', 'nop'),
    mads_line(18, '2301 XY', 'not hexadecimal'),
    mads_line(19, '2302-23> 01', 'a short second address is still a block'),
    'Label table:',
    '00 2000\tSTART',
    '01 2002\tBANKED',
    '02 2200 DATA',
    '  2400 NOBANK',
], ['range 0 1000000', 'global 0',
    'sym START 2000', 'sym BANKED 12002', 'sym DATA 22200', 'sym NOBANK 2400',
    'line D:\\src\\main.asm 12 2000', 'line D:\\src\\main.asm 14 2004', 'line D:\\src\\main.asm 15 2100',
    'line D:\\src\\main.asm 17 2300', 'line D:\\src\\main.asm 19 2302', 'line D:\\src\\main.asm 13 12002',
    'line D:\\src\\main.asm 16 22200'])

# An included file returns to its includer where the line numbers say so; a macro's
# expansion and the "Source: " line that ends it are skipped.
case('include', 'lst', [
    'mads 2.1.0',
    'Source: main.asm',
    mads_line(1, '2000 A9 00'),
    mads_line(2, '2002 A9 01'),
    mads_line(3, '', 'icl "inc/sub.asm"'),
    'Source: inc/sub.asm',
    mads_line(1, '2004 EA'),
    mads_line(2, '2005 EA'),
    mads_line(4, '2006 EA'),
    'Macro: twice [Source: main.asm]',
    mads_line(1, '2007 E8'),
    mads_line(2, '2008 E8'),
    'Source: main.asm',
    mads_line(5, '2009 60'),
    'Label table:',
    '00 2000 MAIN',
], ['range 0 1000000', 'global 0', 'sym MAIN 2000',
    'line inc\\sub.asm 1 2004', 'line inc\\sub.asm 2 2005',
    'line main.asm 1 2000', 'line main.asm 2 2002', 'line main.asm 4 2006', 'line main.asm 5 2009'])

# The newest include record expecting a line number may be of the current file; the search
# goes on to an older one of another file.
case('reinclude', 'lst', [
    'mads 2.1.0',
    'Source: top.asm',
    mads_line(1, '2000 EA'),
    mads_line(2, '', 'icl "part.asm"'),
    'Source: part.asm',
    mads_line(1, '2001 EA'),
    mads_line(2, '', 'icl "part.asm"'),
    'Source: part.asm',
    mads_line(1, '2002 EA'),
    mads_line(3, '2003 EA'),
    mads_line(4, '2004 EA'),
], ['range 0 1000000', 'global 0',
    'line part.asm 1 2001', 'line part.asm 1 2002', 'line top.asm 1 2000', 'line top.asm 3 2003',
    'line top.asm 4 2004'])

# A high-level source position names the next code line only; lines of the form without
# line numbers record nothing on their own.
case('hll', 'lst', [
    'mads 2.1.0',
    'Source: out.asm',
    mads_line(1, '', '; ### "src/game.c" (42)'),
    mads_line(2, '3000 A9 00'),
    mads_line(3, '3002 A9 01'),
    mads_line(4, '', ';\t###   other.c   (7)  '),
    mads_line(5, '3004 EA'),
    mads_line(6, '', '; ### "broken.c" 9'),
    mads_line(7, '3005 EA'),
    'Source: more.asm',
    mads_line(1, '3006 EA'),
    mads_line(2, '', '; ### "x.c" (0)'),
    mads_line(3, '3007 EA'),
], ['range 0 1000000', 'global 0',
    'line more.asm 1 3006', 'line other.c 7 3004', 'line src\\game.c 42 3000', 'line x.c 0 3007'])

# xasm's forms: an address without a line number, and a line number with an address.
case('xasm', 'lst', [
    'xasm 3.1.0',
    'Source: prog.asx',
    '2000  1  A9 00\tlda #0',
    '12 2002 A9 01 \tlda #1',
    '    3 \t\t; ### "prog.c" (5)',
    '2004  1  EA \tnop',
    '2005  2  EA \tnop',
], ['range 0 1000000', 'global 0', 'line prog.asx 12 2002', 'line prog.c 5 2004'])

# Assertions and traces take the address of the next code line; one that no code follows,
# an empty one and a misspelt one are dropped.
case('directives', 'lst', [
    'mads 2.1.0',
    'Source: d.asm',
    mads_line(1, '', '; ##ASSERT a == 1 '),
    mads_line(2, '', ';##TRACE\tcount=%d x'),
    mads_line(3, '', '; ##ASSERT   '),
    mads_line(4, '', '; ##ASSERTx>0'),
    mads_line(5, '3000 A9 00'),
    mads_line(6, '', '; ##TRACE done'),
    mads_line(7, '3002 60'),
    mads_line(8, '', '; ##ASSERT never'),
], ['range 0 1000000', 'global 0', 'line d.asm 5 3000', 'line d.asm 7 3002',
    'dir assert 3000 a == 1', 'dir trace 3000 count=%d x', 'dir trace 3002 done'])

# Bank commands: cartridge, RAM, extended memory and default banks; labels outside the bank
# window name plain CPU addresses, line and directive addresses are relocated as they are.
case('bankcommands', 'lst', [
    'mads 2.1.0',
    'Source: b.asm',
    mads_line(1, '', '; ##BANK 3 cart 5'),
    mads_line(2, '', '; ##BANK 3 cart 6 '),
    mads_line(3, '', '; ##BANK 300 ram'),
    mads_line(4, '', '; ##BANK $04 RAM'),
    mads_line(5, '', '; ##BANK 5 ext $10'),
    mads_line(6, '', '; ##BANK 6\tdefault'),
    mads_line(7, '', '; ##BANK 7 cart 256'),
    mads_line(8, '', '; ##BANK 8 rom 1'),
    mads_line(9, '', '; ##TRACE banked'),
    mads_line(10, '03,C000 EA'),
    mads_line(11, '04,1234 EA'),
    'Label table:',
    '03 A123 FOO',
    '03 C000 BAR',
    '04 1234 INRAM',
    '05 4100 EXTIN',
    '05 8000 EXTOUT',
    '06 2000 DEF',
    '07 A000 SEVEN',
    '00 0100 PLAIN',
], ['range 0 ffffffff', 'global 0',
    'sym FOO 8005a123', 'sym BAR c000', 'sym INRAM 40001234', 'sym EXTIN 70104100', 'sym EXTOUT 8000',
    'sym DEF 2000', 'sym SEVEN 7a000', 'sym PLAIN 100',
    'line b.asm 11 40001234', 'line b.asm 10 8005c000',
    'dir trace 8005c000 banked'])

# A directive that no code line follows has no address, even where bank 0 is relocated.
case('bankdirective', 'lst', [
    'mads 2.1.0',
    'Source: z.asm',
    mads_line(1, '', '; ##BANK 0 ram'),
    mads_line(2, '2000 EA'),
    mads_line(3, '', '; ##ASSERT never'),
    'Label table:',
    '00 2000 ZERO',
], ['range 0 ffffffff', 'global 0', 'sym ZERO 40002000', 'line z.asm 2 40002000'])

# Bank labels in the label table, and the mark that makes bank 0's labels global.
case('banklabels', 'lab.lst', [
    'mads 2.1.0',
    'Label table:',
    '03 0005 __QVBANK_03_CART',
    '04 0000 __QVBANK_04_RAM',
    '07 0000 __qvbank_07_shared',
    '07 0000 __QVBANK_07_SHARED',
    '08 0000 __QVBANK_08_EXT',
    '00 0000 __QVBANK_00_GLOBAL',
    '09 0100 __QVBANK_09_RAM',
    '0A 0000 __QVBANK_0a_RAMX',
    '03 A000 C3',
    '04 0010 R4',
    '07 A800 S7',
    '08 4000 E8',
    '09 0001 NINE',
], ['range 0 ffffffff', 'global 1',
    'sym __qvbank_07_shared 0', 'sym __QVBANK_09_RAM 90100', 'sym __QVBANK_0a_RAMX a0000',
    'sym C3 8005a000', 'sym R4 40000010', 'sym S7 8100a800', 'sym E8 71004000', 'sym NINE 90001'])

# A listing without "Source: " lines still has its label table.
case('labelsonly', 'lst', [
    'mads 2.1.0',
    '     1 2000 A9 00',
    'Label table:',
    '00 2000 ONLY',
], ['range 0 1000000', 'global 0', 'sym ONLY 2000'])

case('cc65labels', 'lbl', [
    'al 002000 .__STARTUP__',
    'al 00A123 ._main',
    'al 2345 plain',
    'al 000010\t.zp\tjunk',
    'xx 002000 .no',
    'al zzzz .bad',
], ['range 0 10000', 'global 0', 'sym __STARTUP__ 2000', 'sym _main a123', 'sym plain 2345', 'sym zp 10'])

case('labels', 'lab', [
    '002000 START',
    '00A000 .dotted',
    'D800\tAFP extra',
    'zzzz bad',
    '',
], ['range 0 10000', 'global 0', 'sym START 2000', 'sym .dotted a000', 'sym AFP d800'])


def kernel_line(number, address, byte, label, pad=2):
    head = '   ' + ' ' * pad + '%d  %s  %s' % (number, address, byte)
    return head + ' ' * (33 - len(head)) + label


# The operating system's source listing: the label at the 34th column, letters only.
case('kernel', 'lst', [
    kernel_line(1234, 'E456', '4C', 'CIOV     JMP CIO'),
    kernel_line(99, 'd800', 'a9', 'AFP1     LDA #0'),
    kernel_line(1, 'F000', '00', 'x.y'),
    kernel_line(5, 'F100', '00', '1ABC'),
    kernel_line(6, 'F200', '00', 'SHORT')[:32],
    kernel_line(7, 'F300', '00', 'NOTHREE', pad=0)[1:],
    '   12   F400  00' + ' ' * 17 + 'THREESPACES',
    kernel_line(8, 'F4G0', '00', 'BADHEX'),
    kernel_line(9, 'C000', '00', 'LOW'),
], ['range d800 2800', 'global 0', 'sym CIOV e456', 'sym AFP d800', 'sym x f000', 'sym LOW c000'])


def main():
    folder = sys.argv[1]
    for name, (ext, lines, expect) in CASES.items():
        path = os.path.join(folder, name + '.' + ext)
        with open(path, 'w', encoding='latin-1', newline='') as f:
            f.write('\r\n'.join(lines) + '\r\n')
        with open(os.path.join(folder, name + '.expect'), 'w') as f:
            f.write('\n'.join(expect) + '\n')
        print(name, path)


main()
