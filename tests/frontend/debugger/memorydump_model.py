#!/usr/bin/python3
"""An independent model of the memory pane's dump over the bytes tests/frontend/debugger/roms/
mempane.s writes (python3 stdlib only).

    memorydump_model.py START COLUMNS ROWS PASS [PREVIOUS_PASS]

Prints the dump of ROWS rows of COLUMNS hexadecimal bytes from START (hexadecimal) with the
ATASCII column, as the kernel leaves memory after pass PASS: one line per row, "AAAA:" and then
each byte as two digits, followed by "*" when it differs from the same byte after PREVIOUS_PASS
(the window the pane took at the stop before), and "|characters|" (32-126 as themselves, others
"."). Bytes outside $0600-$09FF are not modelled and print as "??".
"""
import sys


def byte_after(address, pass_number):
    if not 0x0600 <= address < 0x0A00:
        return None
    page, i = (address >> 8) - 6, address & 0xFF
    value = i + 0x40 * page
    if i % 8 == 0:
        value += 0x13 * pass_number
    return value & 0xFF


def main():
    start, columns, rows, now = int(sys.argv[1], 16), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    before = int(sys.argv[5]) if len(sys.argv) > 5 else None
    for r in range(rows):
        row = start + r * columns
        cells, chars = [], ''
        for c in range(columns):
            value = byte_after(row + c, now)
            if value is None:
                cells.append('??')
                chars += '?'
                continue
            changed = before is not None and byte_after(row + c, before) != value
            cells.append('%02X%s' % (value, '*' if changed else ''))
            chars += chr(value) if 32 <= value <= 126 else '.'
        print('%04X: %s |%s|' % (row, ' '.join(cells), chars))


if __name__ == '__main__':
    main()
