#!/usr/bin/python3
"""An independent reader of the bridge's PNG files (python3 stdlib only).

    pngmodel.py FILE.png OUT.rgb

Checks the signature, every chunk's CRC (zlib.crc32), an IHDR of 8-bit truecolour without
interlace, one IDAT and a final IEND; walks the zlib stream block by block, each block stored
(BTYPE 0) with its length and complement, BFINAL on the last alone; then lets zlib inflate the
stream (Adler-32 checked) and requires filter byte 0 on every row. Writes the pixels as
red, green, blue bytes to OUT.rgb and prints "WIDTHxHEIGHT BLOCKS". Exits 1 with a reason when
anything is off.
"""
import struct
import sys
import zlib


def fail(why):
    print('FAILED: ' + why)
    sys.exit(1)


def main(path, out):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        fail('signature')
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            fail('CRC of ' + kind.decode('latin-1'))
        chunks.append((kind, body))
        pos += 12 + length
    if pos != len(data) or [k for k, _ in chunks] != [b'IHDR', b'IDAT', b'IEND'] or chunks[2][1]:
        fail('chunk layout %r' % [k for k, _ in chunks])
    width, height, depth, colour, comp, filt, interlace = struct.unpack('>IIBBBBB', chunks[0][1])
    if (depth, colour, comp, filt, interlace) != (8, 2, 0, 0, 0):
        fail('IHDR %r' % ((depth, colour, comp, filt, interlace),))
    stream = chunks[1][1]
    if stream[:2] != b'\x78\x01':
        fail('zlib header %s' % stream[:2].hex())
    p, blocks, raw = 2, 0, b''
    while True:
        header = stream[p]
        n, complement = struct.unpack('<HH', stream[p + 1:p + 5])
        if header & 6 or n ^ complement != 0xFFFF:
            fail('block %d header %02x %04x %04x' % (blocks, header, n, complement))
        raw += stream[p + 5:p + 5 + n]
        p += 5 + n
        blocks += 1
        if header & 1:
            break
        if n != 65535:
            fail('short block %d before the last' % blocks)
    if p + 4 != len(stream) or struct.unpack('>I', stream[p:])[0] != zlib.adler32(raw):
        fail('Adler-32 or trailing bytes')
    if zlib.decompress(stream) != raw:
        fail('zlib disagrees')
    row = 1 + 3 * width
    if len(raw) != height * row or any(raw[y * row] != 0 for y in range(height)):
        fail('rows')
    with open(out, 'wb') as f:
        for y in range(height):
            f.write(raw[y * row + 1:(y + 1) * row])
    print('%dx%d %d' % (width, height, blocks))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
