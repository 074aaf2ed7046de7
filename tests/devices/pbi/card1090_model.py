#!/usr/bin/env python3
"""An independent model of the 80-column card's picture for its machine tests.

  card1090_model.py frame CHARSET START OUT [PNG]
      writes the 640 x 192 frame that the boot program of roms/card1090boot.s should give, as
      80 bytes per line (most significant bit leftmost, 1 = white), with the display starting
      at video memory address START; PNG also gets it as a picture
  card1090_model.py signon CHARSET OUT [PNG]
      the same for the screen that the firmware roms/card1090pbi.s leaves after the system's
      bus scan: its two sign-on lines, the cursor at address 160, the display from 0
  card1090_model.py png RAW PNG
      turns such a frame file into a picture, to look at

CHARSET is the card's 2 KB character ROM: 8 bytes per character, one per scan line; codes
128-255 show codes 0-127 inverted. The video memory holds the program's text lines as screen
codes (ATASCII $00-$1F + $40, $20-$5F - $20, $60-$7F unchanged, bit 7 kept) on a cleared
(all 0) 2 KB, 80 characters per row; 24 rows are shown from START, wrapping at 2 KB. The
cursor (scan lines 6 and 7, address 165) inverts its cell when it lies on the screen.
"""
import sys

LINES = [
    (0, 0, b"QUELVAN 1090 80-COLUMN CARD"),
    (1, 5, b"HELLO"),
    (2, 0, b"CURSOR AT COLUMN 5:"),
    (3, 8, b"INVERSE " + bytes([ord(c) | 0x80 for c in "TEXT"])),
    (12, 30, b"lower case, digits 0123456789"),
    (23, 72, b"LAST ROW"),
]
CURSOR_ADDRESS = 165
SIGNON = [
    (0, 0, b"QUELVAN 1090 80-COLUMN FIRMWARE"),
    (1, 0, b"80 X 24 TEXT READY"),
]
SIGNON_CURSOR = 160
CURSOR_LINES = (6, 7)


def screen_code(c):
    low = c & 0x7F
    if low < 0x20:
        low += 0x40
    elif low < 0x60:
        low -= 0x20
    return low | (c & 0x80)


def video_memory(lines):
    vram = bytearray(2048)
    for row, col, text in lines:
        for i, c in enumerate(text):
            vram[row * 80 + col + i] = screen_code(c)
    return vram


def frame(charset, start, lines=LINES, cursor=CURSOR_ADDRESS):
    glyphs = bytearray(charset[:1024]) + bytes(b ^ 0xFF for b in charset[:1024])
    vram = video_memory(lines)
    pixels = [[0] * 640 for _ in range(192)]
    for row in range(24):
        for col in range(80):
            code = vram[(start + row * 80 + col) % 2048]
            for line in range(8):
                bits = glyphs[code * 8 + line]
                for b in range(8):
                    pixels[row * 8 + line][col * 8 + b] = (bits >> (7 - b)) & 1
    offset = (cursor - start) % 16384
    crow, ccol = offset // 80, offset % 80
    if crow < 24:
        for line in CURSOR_LINES:
            for b in range(8):
                pixels[crow * 8 + line][ccol * 8 + b] ^= 1
    return pixels


def pack(pixels):
    out = bytearray()
    for line in pixels:
        for x in range(0, 640, 8):
            v = 0
            for b in range(8):
                v = v << 1 | line[x + b]
            out.append(v)
    return bytes(out)


def unpack(raw):
    return [[(raw[y * 80 + x // 8] >> (7 - x % 8)) & 1 for x in range(640)] for y in range(192)]


def write_png(pixels, path):
    from PIL import Image
    im = Image.new("L", (640, 192))
    im.putdata([255 * p for line in pixels for p in line])
    im.save(path)


def main(argv):
    if len(argv) >= 5 and argv[1] == "frame":
        with open(argv[2], "rb") as f:
            charset = f.read()
        pixels = frame(charset, int(argv[3], 0))
        with open(argv[4], "wb") as f:
            f.write(pack(pixels))
        if len(argv) > 5:
            write_png(pixels, argv[5])
        return 0
    if len(argv) >= 4 and argv[1] == "signon":
        with open(argv[2], "rb") as f:
            charset = f.read()
        pixels = frame(charset, 0, SIGNON, SIGNON_CURSOR)
        with open(argv[3], "wb") as f:
            f.write(pack(pixels))
        if len(argv) > 4:
            write_png(pixels, argv[4])
        return 0
    if len(argv) == 4 and argv[1] == "png":
        with open(argv[2], "rb") as f:
            write_png(unpack(f.read()), argv[3])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
