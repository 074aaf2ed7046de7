#!/usr/bin/python3
# Writes the PNG decoder fixtures of this folder: files made by python3-png (pypng) in every
# colour type and depth, files made by PIL (Pillow), and a few hand-built files with the
# chunks a test needs. Run from anywhere: /usr/bin/python3 make_fixtures.py
#
# The pictures are small and deterministic; the tests compare the decoder with PIL's reading
# of the same files at test time, so nothing here records expected pixels.
import os
import struct
import zlib

import png
from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
W, H = 13, 7


def path(name):
    return os.path.join(here, name)


def value(x, y, k, top):
    """A deterministic sample from 0 to top, spread over the whole range."""
    return ((x * 37 + y * 101 + k * 59 + x * y * 7) * 0x9E3779B1 >> 9) % (top + 1)


def pypng(name, planes, bitdepth, **kw):
    top = (1 << bitdepth) - 1
    rows = [[value(x, y, k, top) for x in range(W) for k in range(planes)] for y in range(H)]
    with open(path(name), 'wb') as f:
        png.Writer(W, H, bitdepth=bitdepth, **kw).write(f, rows)


for d in (1, 2, 4, 8, 16):
    pypng('grey%d.png' % d, 1, d, greyscale=True)
for d in (1, 2, 4, 8):
    n = 1 << d
    palette = [((i * 53) % 256, (i * 97) % 256, (i * 151) % 256) for i in range(n)]
    pypng('palette%d.png' % d, 1, d, palette=palette)
for d in (8, 16):
    pypng('rgb%d.png' % d, 3, d, greyscale=False)
    pypng('rgba%d.png' % d, 4, d, greyscale=False, alpha=True)
    pypng('la%d.png' % d, 2, d, greyscale=True, alpha=True)
pypng('interlaced.png', 3, 8, greyscale=False, interlace=True)

# PIL: its own filters and compression; a palette image with a transparent entry.
rgb = Image.new('RGB', (W, H))
rgb.putdata([(value(x, y, 0, 255), value(x, y, 1, 255), value(x, y, 2, 255)) for y in range(H) for x in range(W)])
rgb.save(path('pil_rgb.png'), optimize=True)
rgb.convert('L').save(path('pil_grey.png'))
rgba = rgb.copy()
rgba.putalpha(Image.new('L', (W, H), 77))
rgba.save(path('pil_rgba.png'))
rgb.quantize(16).save(path('pil_palette_trns.png'), transparency=3)


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))


def handmade(name, width, height, depth, ctype, rows, extra=(), palette=None):
    """rows: the filtered image data (filter bytes included)."""
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, ctype, 0, 0, 0))
    if palette is not None:
        data += chunk(b'PLTE', bytes(palette))
    for kind, body in extra:
        data += chunk(kind, body)
    data += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
    with open(path(name), 'wb') as f:
        f.write(data)


# 4 palette pixels, indices 0-3, with a PLTE of two entries: indices 2 and 3 have no colour.
handmade('palette_short.png', 4, 1, 8, 3, b'\x00\x00\x01\x02\x03', palette=[10, 20, 30, 40, 50, 60])
handmade('palette_missing.png', 4, 1, 8, 3, b'\x00\x00\x01\x02\x03')
handmade('colourtype5.png', 2, 1, 8, 5, b'\x00\x01\x02')
handmade('rgb_depth4.png', 2, 1, 4, 2, b'\x00\x12\x34\x56')
handmade('critical_chunk.png', 1, 1, 8, 0, b'\x00\x80', extra=[(b'ZZZZ', b'data')])
handmade('ancillary_chunk.png', 1, 1, 8, 0, b'\x00\x80', extra=[(b'zzZz', b'data')])
handmade('filter5.png', 2, 2, 8, 0, b'\x00\x01\x02\x05\x03\x04')
handmade('zero_width.png', 0, 5, 8, 0, b'\x00' * 5)
# A row of 2^31 bytes claimed by a tiny file.
handmade('huge_row.png', 0x7FFFFFFF, 1, 16, 6, b'\x00' * 16)
# An image larger than its data could ever inflate to.
handmade('bomb_claim.png', 20000, 20000, 8, 2, b'\x00' * 16)
# Image data one byte longer than the image.
handmade('extra_data.png', 2, 1, 8, 0, b'\x00\x01\x02\x03')
