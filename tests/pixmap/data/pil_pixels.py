#!/usr/bin/python3
# Prints, for each PNG file given, PIL's (Pillow's) reading of it on one line: the RGB bytes of
# its RGB conversion in hex, then its alpha bytes in hex or "-" when it has no alpha channel.
# 16-bit grey, which PIL keeps as integers, gives the high byte of each sample.
import sys
from PIL import Image

for p in sys.argv[1:]:
    with Image.open(p) as im:
        im.load()
        if im.mode in ('I', 'I;16', 'I;16B'):
            grey = bytes(v >> 8 for v in im.getdata())
            rgb = bytes(b for g in grey for b in (g, g, g))
        else:
            rgb = im.convert('RGB').tobytes()
        alpha = im.getchannel('A').tobytes().hex() if im.mode in ('RGBA', 'LA') else '-'
        print(rgb.hex(), alpha)
