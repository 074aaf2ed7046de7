# Writes sizes.zip: members whose central directory entries declare other sizes than their
# data holds. python's zipfile writes the archive; struct patches the central entries only
# (the reader trusts nothing else).
#   intact.txt        bytes 0-999 of text.txt, deflated, entry as written
#   short.txt         the same data, entry says 600 bytes with the CRC-32 of the first 600
#   short-stored.txt  stored 1000 bytes, entry says 600 uncompressed with the first 600's CRC
#   long.txt          the same deflated data, entry says 1,400 bytes (CRC of the real 1000)
import struct, zipfile, zlib

text = open('text.txt', 'rb').read()[:1000]
with zipfile.ZipFile('sizes.zip', 'w') as z:
    z.writestr(zipfile.ZipInfo('intact.txt'), text, zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo('short.txt'), text, zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo('short-stored.txt'), text, zipfile.ZIP_STORED)
    z.writestr(zipfile.ZipInfo('long.txt'), text, zipfile.ZIP_DEFLATED)

data = bytearray(open('sizes.zip', 'rb').read())
patches = {
    b'short.txt': (zlib.crc32(text[:600]), 600),
    b'short-stored.txt': (zlib.crc32(text[:600]), 600),
    b'long.txt': (zlib.crc32(text), 1400),
}
pos = 0
while True:
    pos = data.find(b'PK\x01\x02', pos)
    if pos < 0:
        break
    name_length = struct.unpack_from('<H', data, pos + 28)[0]
    name = bytes(data[pos + 46:pos + 46 + name_length])
    if name in patches:
        crc, size = patches[name]
        struct.pack_into('<I', data, pos + 16, crc)
        struct.pack_into('<I', data, pos + 24, size)
    pos += 46
open('sizes.zip', 'wb').write(data)
