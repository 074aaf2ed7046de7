#!/usr/bin/python3
# Damaged copies of a PNG file for the decoder tests, each named for the result the decoder
# must give: NAME_CODE.png in the output folder.
#
# A bit flipped in the type, data or CRC of any chunk: 12 (bad checksum). The file cut short at
# every length: 1 inside the signature; 2 when a chunk header is complete but its data runs
# past the end; otherwise the walk ends quietly after the last whole chunk, giving 3 without a
# header, 8 without the complete image data, and 0 when only IEND is lost.
import os
import struct
import sys

src, out = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()

chunks = []  # (start, length, type)
at = 8
while at < len(data):
    n, = struct.unpack('>I', data[at:at + 4])
    chunks.append((at, n, data[at + 4:at + 8]))
    at += 12 + n


def write(name, code, blob):
    with open(os.path.join(out, '%s_%d.png' % (name, code)), 'wb') as f:
        f.write(blob)


for i, (start, n, kind) in enumerate(chunks):
    for offset in (4, 4 + 4 + n // 2, 8 + n):  # type, middle of the data (or CRC), CRC
        for bit in (0, 7):
            blob = bytearray(data)
            blob[start + offset] ^= 1 << bit
            write('flip%d_%d_%d' % (i, offset, bit), 12, bytes(blob))

for cut in range(len(data)):
    if cut < 8:
        code = 1
    else:
        whole = [c for c in chunks if c[0] + 12 + c[1] <= cut]
        partial = [c for c in chunks if c[0] < cut < c[0] + 12 + c[1]]
        if partial and cut - partial[0][0] >= 12:
            code = 2
        elif not any(c[2] == b'IHDR' for c in whole):
            code = 3
        elif sum(c[1] for c in whole if c[2] == b'IDAT') != sum(c[1] for c in chunks if c[2] == b'IDAT'):
            code = 8
        else:
            code = 0
    write('cut%d' % cut, code, data[:cut])
