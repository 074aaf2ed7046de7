#!/usr/bin/env python3
"""Writes firmware images for the identification tests into a folder, with a manifest.

usage: firmware_images.py OUTDIR [KNOWN_TABLE]

KNOWN_TABLE is a text file of "size crc32" lines (hex CRC); for each line an image of that size
whose CRC-32 is that value is written as known_<line>.rom (the CRC is forced through the last
four bytes). Besides, operating-system images built from the published layout of the 400/800
and XL systems (vectors at $FFFA-$FFFF, five device handler tables at $E400-$E44F holding
routine addresses minus one, sixteen JMP vectors at $E450-$E47F, a character set beginning with
the blank glyph at $E000) and Happy 810 drive images (3 KB functional ROM with the serial number
in the word at $3FE) are written with their expected identification.

Manifest lines: file, expected result (0, 1, 2), expected type name or '-', expected name or '-'.
"""
import random
import struct
import sys
import zlib

CRC_POLY = 0xEDB88320
TABLE = []
for i in range(256):
    v = i
    for _ in range(8):
        v = (v >> 1) ^ (CRC_POLY if v & 1 else 0)
    TABLE.append(v)
TOP_BYTE_INDEX = {TABLE[i] >> 24: i for i in range(256)}


def force_crc(data: bytearray, target: int) -> None:
    """Rewrites the last four bytes so that zlib.crc32(data) == target."""
    state = zlib.crc32(bytes(data[:-4])) ^ 0xFFFFFFFF
    want = target ^ 0xFFFFFFFF
    indices = []
    s = want
    for _ in range(4):
        k = TOP_BYTE_INDEX[s >> 24]
        indices.append(k)
        s = ((s ^ TABLE[k]) << 8) & 0xFFFFFFFF
    indices.reverse()
    out = []
    for k in indices:
        out.append((state ^ k) & 0xFF)
        state = (state >> 8) ^ TABLE[k]
    data[-4:] = bytes(out)
    assert zlib.crc32(bytes(data)) == target


def os_image(size: int, rng: random.Random, bad_vector=None, charset_byte=0) -> bytes:
    """An operating system image of 10 KB ($D800-$FFFF) or 16 KB ($C000-$FFFF)."""
    base = 0x10000 - size
    img = bytearray(rng.randrange(256) for _ in range(size))

    def put_word(addr, value):
        struct.pack_into('<H', img, addr - base, value)

    def routine():
        return rng.randrange(0xE480, 0xFFF0)

    for table in range(0xE400, 0xE450, 0x10):
        for entry in range(8):
            put_word(table + 2 * entry, routine() - 1)
    for jump in range(0xE450, 0xE480, 3):
        img[jump - base] = 0x4C
        put_word(jump + 1, routine())
    for addr in range(0xE000, 0xE008):
        img[addr - base] = 0
    img[0xE000 - base] = charset_byte
    for vector in (0xFFFA, 0xFFFC, 0xFFFE):
        put_word(vector, routine())
    if bad_vector is not None:
        put_word(bad_vector[0], bad_vector[1])
    return bytes(img)


def happy_functional(rng: random.Random, serial: int) -> bytearray:
    part = bytearray(rng.randrange(256) for _ in range(0xC00))
    part[0x3FE:0x400] = b'\0\0'
    force_crc(part, 0xE52A98B2)
    part[0x3FE:0x400] = struct.pack('<H', serial)
    return part


def main():
    out = sys.argv[1]
    manifest = []

    def write(name, data, result, type_name='-', label='-'):
        with open(f'{out}/{name}', 'wb') as f:
            f.write(data)
        manifest.append(f'{name}\t{result}\t{type_name}\t{label}')

    rng = random.Random(6133)
    if len(sys.argv) > 2:
        with open(sys.argv[2]) as f:
            for index, line in enumerate(f):
                size, crc = line.split()
                data = bytearray(rng.randrange(256) for _ in range(int(size)))
                force_crc(data, int(crc, 16))
                write(f'known_{index}.rom', bytes(data), 2, '-', str(index))

    write('os800.rom', os_image(0x2800, rng), 1, 'kernel800_osb')
    write('osxl.rom', os_image(0x4000, rng), 1, 'kernelxl')
    # An XL system may point into $C000-$CFFF, a 400/800 one may not.
    write('osxl_low.rom', os_image(0x4000, rng, bad_vector=(0xFFFC, 0xC123)), 1, 'kernelxl')
    write('os800_low.rom', os_image(0x2800, rng, bad_vector=(0xFFFC, 0xC123)), 0)
    for vector, target in ((0xFFFA, 0xD000), (0xFFFC, 0xD400), (0xFFFE, 0xD7FF)):
        write(f'os800_io_{vector:04X}.rom', os_image(0x2800, rng, bad_vector=(vector, target)), 0)
        write(f'osxl_io_{vector:04X}.rom', os_image(0x4000, rng, bad_vector=(vector, target)), 0)
    # A handler entry of $CFFF is the routine at $D000; one of $D7FF the routine at $D800.
    write('osxl_handler_io.rom', os_image(0x4000, rng, bad_vector=(0xE422, 0xCFFF)), 0)
    write('osxl_handler_edge.rom', os_image(0x4000, rng, bad_vector=(0xE422, 0xD7FF)), 1, 'kernelxl')
    write('osxl_charset.rom', os_image(0x4000, rng, charset_byte=0x18), 0)
    bad_jump = bytearray(os_image(0x4000, rng))
    bad_jump[0x1800 + 0xE47D - 0xD800] = 0x20
    write('osxl_jsr.rom', bytes(bad_jump), 0)

    serial = 0x1234
    part = happy_functional(rng, serial)
    write('happy_3k.rom', bytes(part + part), 2, 'happy810',
          'Happy 810 firmware (pre-v7 serial $1234; 3K functional-only)')
    other = bytearray(part)
    other[5] ^= 1
    write('happy_3k_halves.rom', bytes(part + other), 0)

    prefix = bytearray(rng.randrange(256) for _ in range(0x400))
    force_crc(prefix, 0x6AC58569)
    write('happy_4k_original.rom', bytes(prefix + part), 2, 'happy810',
          'Happy 810 firmware (pre-v7 serial $1234; 4K original)')
    prefix[0] ^= 0x80
    write('happy_4k_other.rom', bytes(prefix + part), 2, 'happy810',
          'Happy 810 firmware (pre-v7 serial $1234; 4K non-original)')
    write('happy_8k.rom', bytes(prefix + part) * 2, 2, 'happy810',
          'Happy 810 firmware (pre-v7 serial $1234; 4K non-original)')
    write('happy_8k_halves.rom', bytes(prefix + part) + bytes(prefix + other), 0)
    broken = bytearray(part)
    broken[0x800] ^= 1
    write('happy_4k_broken.rom', bytes(prefix + broken), 0)
    write('odd_size.rom', bytes(3000), 0)

    with open(f'{out}/manifest.txt', 'w') as f:
        f.write('\n'.join(manifest) + '\n')


if __name__ == '__main__':
    main()
