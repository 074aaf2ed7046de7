#!/usr/bin/env python3
"""An independent model of the Bit 3 Full-View 80's picture for its machine tests.

  bit3_model.py frame CHARSET OUT COLUMNS ROWS LINES START R10 R11 CURSOR BLINK_ON [PNG]
      writes the frame that the boot program of roms/bit3boot.s leaves in video memory should
      give with those controller settings: 8 x COLUMNS pixels by ROWS x LINES, COLUMNS bytes per
      line (most significant bit leftmost, 1 = white); PNG also gets it as a picture
  bit3_model.py png RAW WIDTH HEIGHT PNG
      turns such a frame file into a picture, to look at

CHARSET is the card's 2 KB character ROM: 128 characters of 16 scan lines, the leftmost pixel
in bit 0; codes 128-255 show codes 0-127 inverted, and no glyph has scan lines from 16 on
(they are blank). Video memory is 2 KB of spaces holding the program's lines as they are (bit 7
for inverse), in rows of 80 characters; the screen shows COLUMNS x ROWS codes from START,
wrapping at 2 KB. The cursor (R10 bits 6-5: steady, off, blinking every 16 or 32 fields, shown
when BLINK_ON is 1; lines R10 & 31 to R11 & 31, wrapping past the last line of the row) inverts
its cell at address CURSOR when that lies on the screen.
"""
import sys

LINES = [
    (0, 0, b"QUELVAN BIT 3 FULL-VIEW 80"),
    (1, 5, b"Transparent port writes"),
    (3, 8, b"INVERSE " + bytes([ord(c) | 0x80 for c in "TEXT"])),
    (12, 30, b"lower case, digits 0123456789"),
    (23, 72, b"LAST ROW"),
    (24, 0, b"ROW 25 of the 80 x 25 screen"),
]


def video_memory():
    vram = bytearray(b" " * 2048)
    for row, col, text in LINES:
        for i, c in enumerate(text):
            vram[row * 80 + col + i] = c
    return vram


def glyph_row(charset, code, line):
    """The 8 pixels (leftmost first) of scan line `line` of a character."""
    if line >= 16:
        return [0] * 8
    bits = charset[(code & 0x7F) * 16 + line]
    pixels = [(bits >> b) & 1 for b in range(8)]
    return [p ^ 1 for p in pixels] if code & 0x80 else pixels


def cursor_lines(r10, r11, lines, blink_on):
    mode = (r10 >> 5) & 3
    if mode == 1 or (mode >= 2 and not blink_on):
        return []
    first, last = r10 & 31, r11 & 31
    out = []
    for j in range(lines):
        on = first <= j <= last if first <= last else (j >= first or j <= last)
        if on:
            out.append(j)
    return out


def frame(charset, columns, rows, lines, start, r10, r11, cursor, blink_on):
    vram = video_memory()
    pixels = [[0] * (8 * columns) for _ in range(rows * lines)]
    for row in range(rows):
        for col in range(columns):
            code = vram[(start + row * columns + col) % 2048]
            for line in range(lines):
                pixels[row * lines + line][col * 8:col * 8 + 8] = glyph_row(charset, code, line)
    if columns:
        offset = (cursor - start) % 16384
        crow, ccol = offset // columns, offset % columns
        if crow < rows:
            for line in cursor_lines(r10, r11, lines, blink_on):
                for b in range(8):
                    pixels[crow * lines + line][ccol * 8 + b] ^= 1
    return pixels


def pack(pixels):
    out = bytearray()
    for line in pixels:
        for x in range(0, len(line), 8):
            v = 0
            for b in range(8):
                v = v << 1 | line[x + b]
            out.append(v)
    return bytes(out)


def unpack(raw, width, height):
    pitch = width // 8
    return [[(raw[y * pitch + x // 8] >> (7 - x % 8)) & 1 for x in range(width)] for y in range(height)]


def write_png(pixels, path):
    from PIL import Image
    height = len(pixels)
    width = len(pixels[0]) if height else 0
    im = Image.new("L", (width, height))
    im.putdata([255 * p for line in pixels for p in line])
    im.save(path)


def main(argv):
    if len(argv) >= 12 and argv[1] == "frame":
        with open(argv[2], "rb") as f:
            charset = f.read()
        args = [int(a, 0) for a in argv[4:12]]
        pixels = frame(charset, *args[:7], blink_on=bool(args[7]))
        with open(argv[3], "wb") as f:
            f.write(pack(pixels))
        if len(argv) > 12:
            write_png(pixels, argv[12])
        return 0
    if len(argv) == 6 and argv[1] == "png":
        with open(argv[2], "rb") as f:
            write_png(unpack(f.read(), int(argv[3]), int(argv[4])), argv[5])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
