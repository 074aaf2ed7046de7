#!/usr/bin/python3
# Checks the CRCs of SD card traffic with crcmod, independently of the emulator: every line of
# the input file is "<kind> <hex bytes>":
#   frame  six-byte command frame or R7 answer: byte 5 = CRC-7 of bytes 0-4 shifted left, OR 1
#   reg    16-byte CSD or CID register: byte 15 = CRC-7 of bytes 0-14 shifted left, OR 1
#   block  512 data bytes and their CRC-16 (XMODEM: poly 0x1021, init 0), big-endian
# Prints "ok <count>" when every line checks, otherwise one line per mismatch.
import sys

import crcmod
import crcmod.predefined

# CRC-7 (x^7 + x^3 + 1) kept in the upper seven bits is the 8-bit CRC of x^8 + x^4 + x: the
# function returns the CRC-7 already shifted left.
crc7 = crcmod.mkCrcFun(0x112, initCrc=0, rev=False)
crc16 = crcmod.predefined.mkCrcFun("xmodem")

bad = []
count = 0
with open(sys.argv[1]) as f:
    for n, line in enumerate(f, 1):
        kind, text = line.split()
        data = bytes.fromhex(text)
        count += 1
        if kind == "frame" and len(data) == 6:
            ok = data[5] == (crc7(data[:5]) | 1)
        elif kind == "reg" and len(data) == 16:
            ok = data[15] == (crc7(data[:15]) | 1)
        elif kind == "block" and len(data) == 514:
            ok = int.from_bytes(data[512:], "big") == crc16(data[:512])
        else:
            ok = False
        if not ok:
            bad.append("line %d: %s %s" % (n, kind, text[:32]))
if bad:
    print("\n".join(bad))
else:
    print("ok %d" % count)
