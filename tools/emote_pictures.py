#!/usr/bin/python3
"""Draws the sixteen emote pictures of online play into tools/emote_pictures/ as emote01.png to
emote16.png: 231 x 234 RGBA, transparent outside the picture, a round face in a colour of its
own with the mood of the message, and the caption on a ribbon below it.

    /usr/bin/python3 tools/emote_pictures.py [output directory]

Needs PIL (python3-pil) and Debian's Roboto font (fonts-roboto-unhinted).
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 231, 234
SCALE = 4  # drawn large, then reduced, for smooth edges
FONT = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"

# (caption, face colour, eyes, mouth, extra mark)
EMOTES = [
    ("Good luck!", (76, 175, 80), "open", "smile", "clover"),
    ("Wait, BRB.", (96, 125, 139), "open", "flat", "clock"),
    ("Sorry!", (121, 134, 203), "sad", "frown", "sweat"),
    ("Thanks!", (255, 167, 38), "happy", "grin", "heart"),
    ("Need help!", (239, 83, 80), "wide", "o", "bang"),
    ("Watch out!", (255, 202, 40), "wide", "o", "warn"),
    ("On my way!", (38, 166, 154), "open", "smile", "arrow"),
    ("Close one!", (171, 71, 188), "wide", "wavy", "sweat"),
    ("I didn't expect that!", (66, 165, 245), "wide", "o", "question"),
    ("Nice move!", (102, 187, 106), "happy", "grin", "star"),
    ("No problem.", (141, 110, 99), "happy", "smile", "check"),
    ("Rematch?", (255, 112, 67), "open", "smirk", "question"),
    ("Respect.", (92, 107, 192), "closed", "smile", "star"),
    ("Well played.", (0, 172, 193), "happy", "smile", "check"),
    ("GG!", (236, 64, 122), "happy", "grin", "star"),
    ("That was fun!", (156, 204, 101), "closed", "grin", "heart"),
]

INK = (33, 33, 33, 255)
WHITE = (255, 255, 255, 255)


def s(v):
    return int(round(v * SCALE))


def darker(c, f=0.7):
    return tuple(int(x * f) for x in c) + (255,)


def draw_eyes(d, kind, cx, cy):
    for side in (-1, 1):
        x = cx + side * 24
        y = cy - 14
        if kind == "open":
            d.ellipse([s(x - 7), s(y - 9), s(x + 7), s(y + 9)], fill=INK)
        elif kind == "wide":
            d.ellipse([s(x - 11), s(y - 12), s(x + 11), s(y + 12)], fill=WHITE, outline=INK, width=s(3))
            d.ellipse([s(x - 5), s(y - 5), s(x + 5), s(y + 5)], fill=INK)
        elif kind == "happy":
            d.arc([s(x - 10), s(y - 6), s(x + 10), s(y + 14)], 200, 340, fill=INK, width=s(5))
        elif kind == "sad":
            d.ellipse([s(x - 6), s(y - 6), s(x + 6), s(y + 8)], fill=INK)
            d.line([s(x - 12 * side), s(y - 18), s(x + 8 * side), s(y - 12)], fill=INK, width=s(4))
        elif kind == "closed":
            d.arc([s(x - 10), s(y - 10), s(x + 10), s(y + 6)], 20, 160, fill=INK, width=s(5))


def draw_mouth(d, kind, cx, cy):
    y = cy + 22
    if kind == "smile":
        d.arc([s(cx - 28), s(y - 22), s(cx + 28), s(y + 12)], 20, 160, fill=INK, width=s(5))
    elif kind == "grin":
        d.chord([s(cx - 30), s(y - 18), s(cx + 30), s(y + 20)], 0, 180, fill=INK)
        d.chord([s(cx - 20), s(y + 2), s(cx + 20), s(y + 18)], 0, 180, fill=(229, 115, 115, 255))
    elif kind == "frown":
        d.arc([s(cx - 24), s(y - 2), s(cx + 24), s(y + 26)], 200, 340, fill=INK, width=s(5))
    elif kind == "flat":
        d.line([s(cx - 20), s(y + 2), s(cx + 20), s(y + 2)], fill=INK, width=s(5))
    elif kind == "o":
        d.ellipse([s(cx - 11), s(y - 8), s(cx + 11), s(y + 16)], fill=INK)
    elif kind == "wavy":
        pts = [(s(cx - 26 + i * 4), s(y + 4 + 5 * math.sin(i * 1.2))) for i in range(14)]
        d.line(pts, fill=INK, width=s(4), joint="curve")
    elif kind == "smirk":
        d.arc([s(cx - 22), s(y - 18), s(cx + 30), s(y + 10)], 10, 120, fill=INK, width=s(5))


def draw_mark(d, kind, x, y):
    """A small sign at the face's upper right corner, centred at (x, y)."""
    if kind == "heart":
        d.ellipse([s(x - 14), s(y - 12), s(x + 1), s(y + 3)], fill=(229, 57, 53, 255))
        d.ellipse([s(x - 1), s(y - 12), s(x + 14), s(y + 3)], fill=(229, 57, 53, 255))
        d.polygon([(s(x - 13), s(y - 2)), (s(x + 13), s(y - 2)), (s(x), s(y + 16))], fill=(229, 57, 53, 255))
    elif kind == "star":
        pts = []
        for i in range(10):
            r = 17 if i % 2 == 0 else 7
            a = -math.pi / 2 + i * math.pi / 5
            pts.append((s(x + r * math.cos(a)), s(y + r * math.sin(a))))
        d.polygon(pts, fill=(255, 235, 59, 255), outline=INK, width=s(2))
    elif kind == "sweat":
        d.polygon([(s(x), s(y - 16)), (s(x - 9), s(y + 2)), (s(x + 9), s(y + 2))], fill=(129, 212, 250, 255))
        d.ellipse([s(x - 9), s(y - 6), s(x + 9), s(y + 12)], fill=(129, 212, 250, 255))
    elif kind in ("bang", "question"):
        d.ellipse([s(x - 17), s(y - 17), s(x + 17), s(y + 17)], fill=WHITE, outline=INK, width=s(3))
        font = ImageFont.truetype(FONT, s(26))
        d.text((s(x), s(y + 1)), "!" if kind == "bang" else "?", font=font, fill=INK, anchor="mm")
    elif kind == "warn":
        d.polygon([(s(x), s(y - 18)), (s(x - 19), s(y + 14)), (s(x + 19), s(y + 14))], fill=(255, 152, 0, 255),
                  outline=INK, width=s(3))
        font = ImageFont.truetype(FONT, s(20))
        d.text((s(x), s(y + 3)), "!", font=font, fill=INK, anchor="mm")
    elif kind == "clock":
        d.ellipse([s(x - 17), s(y - 17), s(x + 17), s(y + 17)], fill=WHITE, outline=INK, width=s(3))
        d.line([s(x), s(y), s(x), s(y - 11)], fill=INK, width=s(3))
        d.line([s(x), s(y), s(x + 9), s(y + 4)], fill=INK, width=s(3))
    elif kind == "check":
        d.ellipse([s(x - 17), s(y - 17), s(x + 17), s(y + 17)], fill=(67, 160, 71, 255))
        d.line([s(x - 9), s(y), s(x - 2), s(y + 8), s(x + 10), s(y - 8)], fill=WHITE, width=s(5), joint="curve")
    elif kind == "arrow":
        d.polygon([(s(x - 16), s(y - 5)), (s(x + 2), s(y - 5)), (s(x + 2), s(y - 14)), (s(x + 18), s(y)),
                   (s(x + 2), s(y + 14)), (s(x + 2), s(y + 5)), (s(x - 16), s(y + 5))], fill=WHITE, outline=INK,
                  width=s(2))
    elif kind == "clover":
        for dx, dy in ((-7, -7), (7, -7), (-7, 7), (7, 7)):
            d.ellipse([s(x + dx - 8), s(y + dy - 8), s(x + dx + 8), s(y + dy + 8)], fill=(46, 125, 50, 255))
        d.line([s(x), s(y), s(x + 6), s(y + 20)], fill=(46, 125, 50, 255), width=s(3))


def fitted_font(text, max_width):
    size = 30
    while size > 12:
        font = ImageFont.truetype(FONT, s(size))
        if font.getlength(text) <= s(max_width):
            return font
        size -= 1
    return ImageFont.truetype(FONT, s(12))


def draw_emote(caption, colour, eyes, mouth, mark):
    img = Image.new("RGBA", (s(WIDTH), s(HEIGHT)), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    cx, cy, r = WIDTH / 2, 86, 74
    d.ellipse([s(cx - r), s(cy - r), s(cx + r), s(cy + r)], fill=colour + (255,), outline=darker(colour),
              width=s(5))
    # A soft highlight on the upper left, blended over the face.
    shine = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ImageDraw.Draw(shine).ellipse([s(cx - 48), s(cy - 58), s(cx - 12), s(cy - 34)], fill=(255, 255, 255, 70))
    img.alpha_composite(shine)
    draw_eyes(d, eyes, cx, cy)
    draw_mouth(d, mouth, cx, cy)
    draw_mark(d, mark, cx + 56, cy - 52)
    # The caption ribbon.
    top, bottom = 170, 226
    d.rounded_rectangle([s(6), s(top), s(WIDTH - 6), s(bottom)], radius=s(18), fill=WHITE, outline=darker(colour),
                        width=s(4))
    font = fitted_font(caption, WIDTH - 30)
    d.text((s(WIDTH / 2), s((top + bottom) / 2)), caption, font=font, fill=INK, anchor="mm")
    return img.resize((WIDTH, HEIGHT), Image.LANCZOS)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "emote_pictures")
    os.makedirs(out, exist_ok=True)
    for n, (caption, colour, eyes, mouth, mark) in enumerate(EMOTES):
        draw_emote(caption, colour, eyes, mouth, mark).save(os.path.join(out, "emote%02d.png" % (n + 1)),
                                                             optimize=True)


if __name__ == "__main__":
    main()
