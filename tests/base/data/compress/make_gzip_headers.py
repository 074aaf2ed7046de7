# Writes gzip members whose headers use the optional fields, with python's zlib for the data.
import struct, sys, zlib

def member(data, flags, extra=b'', name=None, comment=None):
    h = bytearray(b'\x1f\x8b\x08') + bytes([flags]) + struct.pack('<I', 1700000000) + b'\x02\x03'
    if flags & 0x04:
        h += struct.pack('<H', len(extra)) + extra
    if flags & 0x08:
        h += name + b'\x00'
    if flags & 0x10:
        h += comment + b'\x00'
    if flags & 0x02:
        h += struct.pack('<H', zlib.crc32(h) & 0xFFFF)
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    return bytes(h) + body + struct.pack('<II', zlib.crc32(data), len(data) & 0xFFFFFFFF)

text = open('text.txt', 'rb').read()
extra = b'QV' + struct.pack('<H', 596) + bytes(range(256)) * 2 + bytes(84)
open('allflags.gz', 'wb').write(member(text[:3000], 0x1F, extra, b'allflags.txt', b'All four optional header fields.'))
open('emptyname.gz', 'wb').write(member(text[3000:4000], 0x08, name=b''))
