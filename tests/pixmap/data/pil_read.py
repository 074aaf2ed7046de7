#!/usr/bin/python3
# Reads PNG files with PIL (Pillow) and prints one line per file: width, height, mode, the
# pixel aspect ratio PIL found (pHYs; "-" without one) and the RGB bytes in hex.
import sys
from PIL import Image

for path in sys.argv[1:]:
    with Image.open(path) as im:
        im.load()
        aspect = im.info.get('aspect')
        aspect = '-' if aspect is None else '%d:%d' % (int(aspect[0]), int(aspect[1]))
        print(im.width, im.height, im.mode, aspect, im.convert('RGB').tobytes().hex())
