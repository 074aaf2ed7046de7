# Writes crossref.gz: two gzip members in which the second member's Deflate data refers back
# into the first member's bytes (compressed with them as a preset dictionary). Each member
# is a Deflate stream of its own, so gzip rejects the second one.
import struct, zlib

def member(data, zdict=None):
    h = b'\x1f\x8b\x08\x00' + struct.pack('<I', 0) + b'\x02\x03'
    c = zlib.compressobj(9, zlib.DEFLATED, -15, zdict=zdict) if zdict else zlib.compressobj(9, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    return h + body + struct.pack('<II', zlib.crc32(data), len(data))

text = open('text.txt', 'rb').read()[:1000]
open('crossref.gz', 'wb').write(member(text) + member(text, zdict=text))
