#!/usr/bin/env python3
"""Writes a bootable ATR image: three boot sectors whose code reads sectors 4.. through the
OS's serial routine (SIOV) into $3000 and marks $0600 with $42 (or $EE and the failing status in
$0601). Sector k (from 4) holds (k * 7 + i * 13) & $FF at byte i.

usage: make_boot_atr.py OUT.atr SECTOR_SIZE(128|256) SECTORS_TO_READ
"""
import struct
import sys


def boot_code(sector_size, count):
    lo, hi = sector_size & 0xFF, sector_size >> 8
    last = 4 + count
    code = bytes([
        0xA9, 0x31, 0x8D, 0x00, 0x03,        # DDEVIC := $31
        0xA9, 0x01, 0x8D, 0x01, 0x03,        # DUNIT := 1
        0xA9, 0x52, 0x8D, 0x02, 0x03,        # DCOMND := 'R'
        0xA9, 0x00, 0x8D, 0x04, 0x03,        # DBUF := $3000
        0xA9, 0x30, 0x8D, 0x05, 0x03,
        0xA9, 0x07, 0x8D, 0x06, 0x03,        # DTIMLO := 7
        0xA9, lo, 0x8D, 0x08, 0x03,          # DBYT := sector size
        0xA9, hi, 0x8D, 0x09, 0x03,
        0xA9, 0x04, 0x8D, 0x0A, 0x03,        # DAUX := 4
        0xA9, 0x00, 0x8D, 0x0B, 0x03,
        # loop:
        0xA9, 0x40, 0x8D, 0x03, 0x03,        # DSTATS := $40 (data to the computer); SIOV
                                             # leaves the status there
        0x20, 0x59, 0xE4,                    # JSR SIOV
        0xC0, 0x01,                          # CPY #1
        0xD0, 0x00,                          # BNE fail (patched below)
        0x18,                                # CLC
        0xAD, 0x04, 0x03, 0x69, lo, 0x8D, 0x04, 0x03,   # DBUF += sector size
        0xAD, 0x05, 0x03, 0x69, hi, 0x8D, 0x05, 0x03,
        0xEE, 0x0A, 0x03,                    # INC DAUX1
        0xAD, 0x0A, 0x03, 0xC9, last,        # LDA DAUX1 / CMP #last
        0xD0, 0x00,                          # BNE loop (patched below)
        0xA9, 0x42, 0x8D, 0x00, 0x06,        # mark $0600
        0x18, 0x60,                          # CLC, RTS
        # fail:
        0x8C, 0x01, 0x06,                    # STY $0601
        0xA9, 0xEE, 0x8D, 0x00, 0x06,
        0x18, 0x60,
    ])
    code = bytearray(code)
    loop = code.index(bytes([0xA9, 0x40, 0x8D, 0x03, 0x03]))
    bne_fail = loop + 10
    fail = len(code) - 10
    code[bne_fail + 1] = fail - (bne_fail + 2)
    bne_loop = code.index(bytes([0xC9, last])) + 2
    code[bne_loop + 1] = (loop - (bne_loop + 2)) & 0xFF
    code = bytes(code)
    init = 0x0706 + len(code) - 1            # the final RTS
    return bytes([0x00, 0x03, 0x00, 0x07, init & 0xFF, init >> 8]) + code


def main():
    out, sector_size, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    total = 720
    boot = boot_code(sector_size, count).ljust(384, b"\0")
    body = bytearray(boot)
    for k in range(4, total + 1):
        body += bytes(((k * 7 + i * 13) & 0xFF) for i in range(sector_size))
    paragraphs = len(body) // 16
    header = struct.pack("<HHHHB7x", 0x0296, paragraphs & 0xFFFF, sector_size, paragraphs >> 16, 0)
    assert len(header) == 16
    with open(out, "wb") as f:
        f.write(header + bytes(body))


if __name__ == "__main__":
    main()
