"""Writes the cartridge image fixtures of the media tests, and the bytes the loader must make
of the rearranged modes, modelled here from the published rules.

.CAR file: "CART", the mapper number (32-bit big-endian), the checksum (32-bit big-endian: the
sum of the ROM bytes; 0 when none is given), four zero bytes, then the ROM. A raw file is the
ROM alone.

Usage: cart_fixtures.py DIR. Prints one line per file: name, CRC-32 and SHA-256 (hex).
"""
import hashlib
import os
import struct
import sys
import zlib


_STEPS = bytes((j * 31) & 0xFF for j in range(256))
_ADD = [bytes((v + c) & 0xFF for v in range(256)) for c in range(256)]


def rom(length, seed):
    """Byte i is (31 i + 7 (i >> 8) + 17 seed + 1) mod 256."""
    blocks = (length + 255) // 256
    return b''.join(_STEPS.translate(_ADD[(b * 7 + seed * 17 + 1) & 0xFF]) for b in range(blocks))[:length]


def car(mapper, data, checksum=None):
    if checksum is None:
        checksum = sum(data) & 0xFFFFFFFF
    return b'CART' + struct.pack('>II', mapper, checksum) + bytes(4) + data


def permute(data, address_map, data_map):
    """Output byte i is the input byte at the address whose bit address_map[n] is bit n of i
    (higher address bits stay), with data bit j moved to bit data_map[j]."""
    def scatter(value, first):
        return sum(((value >> n) & 1) << address_map[first + n]
                   for n in range(min(8, len(address_map) - first)))

    bits = len(address_map)
    low = [scatter(v, 0) for v in range(256)]
    high = [scatter(v, 8) for v in range(1 << (bits - 8))]
    byte = bytes(sum(((v >> j) & 1) << k for j, k in enumerate(data_map)) for v in range(256))
    mask = (1 << bits) - 1
    return bytes(byte[data[(i & ~mask) | low[i & 0xFF] | high[(i & mask) >> 8]]] for i in range(len(data)))


ATRAX_SDX_ADDRESS = [6, 7, 12, 15, 14, 13, 8, 5, 4, 3, 0, 1, 2, 9, 11, 10]
ATRAX_SDX_DATA = [1, 3, 7, 6, 0, 2, 5, 4]
ATRAX_RAW_ADDRESS = [5, 6, 7, 12, 0, 1, 2, 3, 4, 8, 10, 11, 9]
ATRAX_RAW_DATA = [4, 5, 2, 7, 3, 0, 1, 6]


def oss(data, mode):
    """Modes 25 and 55: 28 KiB; $4000-$4FFF $FF; $5000 and $6000 the AND of two 4K banks."""
    b = bytearray(data) + bytes(0x7000 - len(data))
    b[0x4000:0x5000] = b'\xff' * 0x1000
    other = 0x1000 if mode == 25 else 0x2000
    for i in range(0x1000):
        b[0x6000 + i] = b[0x1000 + i] & b[0x2000 + i]
        b[0x5000 + i] = b[i] & b[other + i]
    return bytes(b)


def main():
    out = sys.argv[1]
    files = {}
    expected = {}

    files['ok.car'] = car(1, rom(8192, 1))
    files['zero.car'] = car(2, rom(16384, 2), checksum=0)
    files['wrong.car'] = car(1, rom(8192, 3), checksum=12345)
    files['mapper53.car'] = car(53, rom(8192, 4))
    files['unknown.car'] = car(77, rom(8192, 5))
    files['2k.car'] = car(57, rom(2048, 6))
    files['4k.car'] = car(58, rom(4096, 7))
    files['4kright.car'] = car(59, rom(4096, 8))
    files['sic512.car'] = car(56, rom(131072, 9))
    files['telelink.car'] = car(78, rom(8192, 10))
    for length in (1000, 2048, 3000, 4096, 8192, 16384, 24576, 32768, 40960, 65536, 131072, 524288,
                   1048576, 1048577, 1056769):
        files['raw%d.rom' % length] = rom(length, length & 0xFF)

    files['atrax59.rom'] = rom(65536, 11)
    expected['atrax59.expected'] = permute(files['atrax59.rom'], ATRAX_SDX_ADDRESS, ATRAX_SDX_DATA)
    files['atrax54.rom'] = rom(131072, 12)
    expected['atrax54.expected'] = b''.join(
        permute(files['atrax54.rom'][h:h + 65536], ATRAX_SDX_ADDRESS, ATRAX_SDX_DATA) for h in (0, 65536))
    files['atrax80.rom'] = rom(131072, 13)
    expected['atrax80.expected'] = permute(files['atrax80.rom'], ATRAX_RAW_ADDRESS, ATRAX_RAW_DATA)
    files['oss.rom'] = rom(16384, 14)
    expected['oss25.expected'] = oss(files['oss.rom'], 25)
    expected['oss55.expected'] = oss(files['oss.rom'], 55)

    for name, content in sorted(files.items()):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(content)
        print(name, '%08x' % (zlib.crc32(content) & 0xFFFFFFFF), hashlib.sha256(content).hexdigest())
    for name, content in sorted(expected.items()):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(content)


if __name__ == '__main__':
    main()
