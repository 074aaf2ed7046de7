"""Draws the on-screen keyboard's picture (1022 x 446) from the key table in
uivirtualkeyboard.cpp: each key a rounded rectangle with its label, in the table's places.

Usage: /usr/bin/python3 virtualkeyboard_picture.py OUTPUT.png   (needs Pillow)"""
import os
import re
import sys

from PIL import Image, ImageDraw, ImageFont

W, H = 1022, 446
HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf"

ROW = re.compile(r'\{([0-9.]+)f, ([0-9.]+)f, ([0-9.]+)f, ([0-9.]+)f, ([^,]+), (\d+), [^"]*"([^"]+)"\}')


def keys():
    text = open(os.path.join(HERE, "uivirtualkeyboard.cpp"), encoding="utf-8").read()
    found = [(float(a), float(b), float(c), float(d), int(f), label)
             for a, b, c, d, _code, f, label in ROW.findall(text)]
    assert len(found) == 62, len(found)
    return found


def main():
    image = Image.new("RGB", (W, H), (48, 40, 36))
    draw = ImageDraw.Draw(image)
    fonts = {size: ImageFont.truetype(FONT, size) for size in (11, 14, 20)}
    for x0, y0, x1, y1, flags, label in keys():
        box = (round(x0 * W) + 1, round(y0 * H) + 1, round(x1 * W) - 2, round(y1 * H) - 2)
        if flags & (2 | 8):  # console keys and Reset: the function-key strip
            fill, ink = (200, 120, 40), (30, 20, 10)
        elif flags & 4:  # Break
            fill, ink = (90, 80, 74), (240, 236, 228)
        else:
            fill, ink = (70, 62, 58), (240, 236, 228)
        draw.rounded_rectangle(box, radius=6, fill=fill, outline=(20, 16, 14), width=2)
        font = fonts[20] if len(label) == 1 else fonts[14] if len(label) <= 6 else fonts[11]
        cx, cy = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
        draw.text((cx, cy), label, font=font, fill=ink, anchor="mm")
    image.convert("P", palette=Image.ADAPTIVE, colors=16).convert("RGB").save(sys.argv[1], optimize=True)


main()
