#!/usr/bin/env python3
"""What a 16-bit ELF file's DWARF says, read by binutils' readelf and LLVM's llvm-dwarfdump,
which must agree, in the terms of the emulator's symbol store.

  dwarfdump.py READELF LLVM-DWARFDUMP FILE

prints, in hexadecimal:
  "sym NAME LOW LENGTH"       each subprogram that has its own name, a low PC and a high PC, in
                              the order of the units (units of another address size than 2 are
                              left out)
  "at FILE LINE ADDRESS LEN"  the first row at each address of the line tables, a row lasting
                              to the next row of its sequence, rows the next row does not pass
                              dropped, by address (units of another address size left out)
  "first FILE LINE ADDRESS"   the first such row of each line

Exit status 3 with a message when the two tools disagree.
"""
import re
import subprocess
import sys


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def llvm_symbols(dump):
    syms, die, size = [], None, 2

    def close():
        if die and die.get('tag') == 'DW_TAG_subprogram' and size == 2 and \
                {'name', 'low', 'high'} <= die.keys():
            syms.append((die['name'], die['low'], die['high'] - die['low']))

    for line in dump.splitlines():
        unit = re.search(r'Compile Unit:.*addr_size = 0x([0-9a-f]+)', line)
        if unit:
            close()
            die, size = None, int(unit.group(1), 16)
            continue
        tag = re.match(r'0x[0-9a-f]+:\s+(DW_TAG_\w+)', line)
        if tag:
            close()
            die = {'tag': tag.group(1)}
            continue
        attr = re.match(r'\s+(DW_AT_\w+)\s+\((.*)\)$', line)
        if die is not None and attr:
            if attr.group(1) == 'DW_AT_name':
                die['name'] = attr.group(2).strip('"')
            elif attr.group(1) in ('DW_AT_low_pc', 'DW_AT_high_pc'):
                die['low' if attr.group(1) == 'DW_AT_low_pc' else 'high'] = int(attr.group(2), 16)
    close()
    return syms


def readelf_symbols(dump):
    syms, die, size = [], None, 2

    def close():
        if die and die.get('tag') == 'DW_TAG_subprogram' and size == 2 and \
                {'name', 'low', 'length'} <= die.keys():
            syms.append((die['name'], die['low'], die['length']))

    for line in dump.splitlines():
        unit = re.match(r'\s+Pointer Size:\s+(\d+)', line)
        if unit:
            close()
            die, size = None, int(unit.group(1))
            continue
        tag = re.search(r'Abbrev Number: \d+ \((DW_TAG_\w+)\)', line)
        if tag:
            close()
            die = {'tag': tag.group(1)}
            continue
        attr = re.match(r'\s+<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$', line)
        if die is not None and attr:
            value = attr.group(2).strip()
            if attr.group(1) == 'DW_AT_name':
                die['name'] = value.split(': ')[-1]
            elif attr.group(1) == 'DW_AT_low_pc':
                die['low'] = int(value.split()[-1], 16)
            elif attr.group(1) == 'DW_AT_high_pc':
                # A constant is the length, an indexed address the end.
                high = int(value.split()[-1], 16)
                die['length'] = high - die.get('low', 0) if '(index' in value else high
    close()
    return syms


def llvm_rows(dump):
    """Sequences of (file name, line, address) rows, the last row of each its end."""
    seqs, files, rows, size = [], {}, [], 2
    for line in dump.splitlines():
        m = re.match(r'\s+address_size: (\d+)', line)
        if m:
            size, files = int(m.group(1)), {}
            continue
        m = re.match(r'file_names\[\s*(\d+)\]:', line)
        if m:
            index = int(m.group(1))
            continue
        m = re.match(r'\s+name: "(.*)"', line)
        if m:
            files[index] = m.group(1)
            continue
        m = re.match(r'0x([0-9a-f]+)\s+(\d+)\s+\d+\s+(\d+)\s+\d+\s+\d+\s*(.*)$', line)
        if m and size == 2:
            rows.append((files.get(int(m.group(3))), int(m.group(2)), int(m.group(1), 16)))
            if 'end_sequence' in m.group(4):
                seqs.append(rows)
                rows = []
    return seqs


def readelf_rows(dump):
    """(file name, line or None at a sequence's end, address) rows of units of address size 2."""
    rows = []
    for line in dump.splitlines():
        m = re.match(r'(\S+)\s+(\d+|-)\s+(0x[0-9a-f]+)', line)
        if m:
            rows.append((m.group(1), None if m.group(2) == '-' else int(m.group(2)), int(m.group(3), 16)))
    return rows


def main():
    readelf, dwarfdump, path = sys.argv[1:4]
    syms = llvm_symbols(run(dwarfdump, '--debug-info', path))
    other = readelf_symbols(run(readelf, '--debug-dump=info', '-W', path))
    if syms != other:
        print('the tools disagree on the symbols:', syms, other, file=sys.stderr)
        sys.exit(3)
    lines = run(dwarfdump, '--debug-line', path)
    seqs = llvm_rows(lines)
    # readelf prints every unit's rows; compare where all units are of address size 2.
    if all(n == '2' for n in re.findall(r'address_size:\s+(\d+)', lines)):
        flat = [(f, None if i == len(seq) - 1 else l, a) for seq in seqs for i, (f, l, a) in enumerate(seq)]
        other = readelf_rows(run(readelf, '--debug-dump=decodedline', '-W', path))
        if flat != other:
            print('the tools disagree on the rows:', flat, other, file=sys.stderr)
            sys.exit(3)

    out = ['sym %s %x %x' % s for s in syms]
    at, first = {}, {}
    for seq in seqs:
        for (file, line, address), nxt in zip(seq, seq[1:]):
            if file is None or nxt[2] <= address:
                continue
            name = file.replace('/', '\\')
            at.setdefault(address, (name, line & 0xFFFF, nxt[2] - address))
            first.setdefault((name, line & 0xFFFF), address)
    for address, (name, line, length) in sorted(at.items()):
        out.append('at %s %d %x %x' % (name, line, address, length))
    for (name, line), address in first.items():
        out.append('first %s %d %x' % (name, line, address))
    print('\n'.join(out))


main()
