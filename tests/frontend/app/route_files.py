"""The files the load-route tests open, written from the formats' published layouts.

Loaded and written back:
  boot.atr           a 720-sector single-density ATR whose boot sector writes itself back as
                     sector 2 through the OS disk vector (DSKINV), stores the status at $0601
                     and marks $0600 with $42
  expected.atr       boot.atr as it must read after that write
  marking.car        an 8K cartridge (".car", mapper 1) that stores $5A at $0600 and loops
  good.xex           one segment at $3000: a JMP to itself

Failing, each for a reason the user must be told:
  bad checksum.car   a "CART" header (mapper 1, an 8K cartridge) whose checksum is the ROM's
                     byte sum plus one
  cut.zip            a stored zip member "game.xex" whose local and central headers claim
                     100,000 bytes; the file holds 16 of them, then the directory
  fast.wav           PCM 8-bit mono at 4,000,000,000 samples per second
  empty machine.qvstate
                     the old chunked save-state format: the header, an empty "MACH" record
                     and an empty "ARCH" list
  broken.xex         the segment of good.xex, then one whose end ($2FFF) is below its start
                     ($3500)

ATR: a 16-byte header ($0296, the size in 16-byte paragraphs (low word), the sector size, the
paragraphs' high byte, zeros), then the sectors. Boot sector: flags, sector count, load
address, initialisation address, code from byte 6.

usage: route_files.py OUT_DIR"""
import os
import struct
import sys
import zlib

out = sys.argv[1]


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def car(rom, checksum):
    return b"CART" + struct.pack(">II", 1, checksum) + bytes(4) + rom


SECTORS = 720
SIZE = 128
code = bytes([
    0x00, 0x01, 0x00, 0x30, 0x30, 0x30,  # flags, 1 sector, load $3000, init $3030
    0xA9, 0x57, 0x8D, 0x02, 0x03,        # DCOMND := 'W'
    0xA9, 0x01, 0x8D, 0x01, 0x03,        # DUNIT := 1
    0xA9, 0x00, 0x8D, 0x04, 0x03,        # DBUF := $3000
    0xA9, 0x30, 0x8D, 0x05, 0x03,
    0xA9, 0x02, 0x8D, 0x0A, 0x03,        # DAUX := 2
    0xA9, 0x00, 0x8D, 0x0B, 0x03,
    0x20, 0x53, 0xE4,                    # JSR DSKINV
    0x8C, 0x01, 0x06,                    # STY $0601 (the status)
    0xA9, 0x42, 0x8D, 0x00, 0x06,        # $0600 := $42 (done)
    0x18, 0x60,                          # CLC, RTS (also the initialisation address)
])
boot = code + bytes((i * 11) & 0xFF for i in range(len(code), SIZE))
sectors = [boot] + [bytes([s & 0xFF]) * SIZE for s in range(2, SECTORS + 1)]
paragraphs = SECTORS * SIZE // 16
header = struct.pack("<HHHB9x", 0x0296, paragraphs & 0xFFFF, SIZE, paragraphs >> 16)
write("boot.atr", header + b"".join(sectors))
sectors[1] = boot
write("expected.atr", header + b"".join(sectors))

# LDA #$5A, STA $0600, JMP *; the trailer: start $A000, present, run and init ($A008, an RTS).
rom = bytearray([0xFF] * 8192)
rom[0:9] = bytes([0xA9, 0x5A, 0x8D, 0x00, 0x06, 0x4C, 0x05, 0xA0, 0x60])
rom[-6:] = bytes([0x00, 0xA0, 0x00, 0x04, 0x08, 0xA0])
write("marking.car", car(bytes(rom), sum(rom)))

loop = b"\xff\xff" + struct.pack("<HH", 0x3000, 0x3002) + b"\x4c\x00\x30"
write("good.xex", loop)

blank = bytes([0xFF] * 8192)
write("bad checksum.car", car(blank, sum(blank) + 1))

member = b"\xff\xff\x00\x30\x02\x30\x4c\x00\x30" + bytes(7)
name = b"game.xex"
claimed = 100000
crc = zlib.crc32(member)
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0, crc, claimed, claimed, len(name), 0) + name
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, 0, 0, crc, claimed, claimed, len(name),
                      0, 0, 0, 0, 0, 0) + name
body = local + member
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
write("cut.zip", body + central + end)

rate = 4000000000
samples = bytes([0x80]) * 1000
fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
write("fast.wav", b"RIFF" + struct.pack("<I", 4 + 24 + 8 + len(samples)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) +
      fmt + b"data" + struct.pack("<I", len(samples)) + samples)


def chunk(cid, payload):
    return cid + struct.pack("<I", len(payload)) + payload


write("empty machine.qvstate", b"QelSave\r\n\x1a\x00\x80" + chunk(b"MACH", b"") + chunk(b"LIST", b"ARCH"))

write("broken.xex", loop + struct.pack("<HH", 0x3500, 0x2FFF) + bytes(8))
