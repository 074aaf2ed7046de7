"""Writes a cartridge image whose every 256-byte page starts with 'Q' 'C' and its image offset
/ 256 (24-bit little-endian); the other bytes of a page are (page ^ offset) & 255.

    makecart.py --mode N [--car] [--size BYTES] OUT

The image is what the cartridge slot should see after loading: for the modes whose dumps the
loader reorders (59, 54, 80) the file holds the reordering's inverse. With --car the file gets
the 16-byte header: "CART", the mapper number and the byte sum (both big-endian), four zeros.
Prints the CRC-32 of the file in hex.
"""
import argparse
import struct
import sys
import zlib

# .CAR mapper numbers of the modes the tests write.
MAPPERS = {1: 1, 2: 2, 3: 12, 4: 13, 5: 14, 25: 3, 40: 11, 54: 49, 59: 48, 69: 57, 70: 58, 71: 59, 80: 68}
SIZES = {1: 0x2000, 2: 0x4000, 3: 0x8000, 4: 0x10000, 5: 0x20000, 25: 0x4000, 40: 0x10000, 54: 0x20000,
         59: 0x10000, 69: 0x800, 70: 0x1000, 71: 0x1000, 80: 0x20000}

# Atrax SDX: output address bit n comes from input address bit m; input data bit j goes to
# output bit k.
SDX_ADDRESS = {0: 6, 1: 7, 2: 12, 3: 15, 4: 14, 5: 13, 6: 8, 7: 5, 8: 4, 9: 3, 10: 0, 11: 1, 12: 2, 13: 9,
               14: 11, 15: 10}
SDX_DATA = {0: 1, 1: 3, 2: 7, 3: 6, 4: 0, 5: 2, 6: 5, 7: 4}
# Atrax 128K raw order: bits 13-16 of the address stay.
RAW_ADDRESS = {0: 5, 1: 6, 2: 7, 3: 12, 4: 0, 5: 1, 6: 2, 7: 3, 8: 4, 9: 8, 10: 10, 11: 11, 12: 9}
RAW_DATA = {0: 4, 1: 5, 2: 2, 3: 7, 4: 3, 5: 0, 6: 1, 7: 6}


def tagged(size):
    out = bytearray(size)
    for o in range(size):
        page, low = o >> 8, o & 255
        out[o] = [ord('Q'), ord('C'), page & 255, (page >> 8) & 255, (page >> 16) & 255][low] if low < 5 \
            else (page ^ o) & 255
    return out


def encode(decoded, address_map, data_map, bits):
    """The dump whose reordering gives `decoded`: dump[s(i)] carries decoded[i]'s bits back."""
    mask = (1 << bits) - 1
    inverse_table = []
    for v in range(256):
        d = 0
        for j, k in data_map.items():
            if v >> k & 1:
                d |= 1 << j
        inverse_table.append(d)
    dump = bytearray(len(decoded))
    for i in range(len(decoded)):
        low = i & mask
        s = 0
        for n, m in address_map.items():
            if low >> n & 1:
                s |= 1 << m
        dump[(i & ~mask) | s] = inverse_table[decoded[i]]
    return dump


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--mode', type=int, required=True)
    p.add_argument('--car', action='store_true')
    p.add_argument('--size', type=int)
    p.add_argument('out')
    a = p.parse_args()
    image = tagged(a.size or SIZES[a.mode])
    if a.mode == 59:
        image = encode(image, SDX_ADDRESS, SDX_DATA, 16)
    elif a.mode == 54:
        image = encode(image[:0x10000], SDX_ADDRESS, SDX_DATA, 16) + encode(image[0x10000:], SDX_ADDRESS, SDX_DATA, 16)
    elif a.mode == 80:
        image = encode(image, RAW_ADDRESS, RAW_DATA, 13)
    data = bytes(image)
    if a.car:
        data = b'CART' + struct.pack('>II', MAPPERS[a.mode], sum(image) & 0xFFFFFFFF) + bytes(4) + data
    with open(a.out, 'wb') as f:
        f.write(data)
    sys.stdout.write('%08x' % zlib.crc32(data))


if __name__ == '__main__':
    main()
