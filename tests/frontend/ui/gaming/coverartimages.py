"""Cover-art test images made by PIL, and PIL's own reduction of them for comparison.

make DIR      writes the images (and a zip holding one) into DIR
check THUMB SRC
              prints "W H MAXDIFF": the thumbnail's size and the largest channel difference
              between it and SRC laid over the art background and reduced by PIL to that size
md5 TEXT...   prints the lower-case MD5 hex of each UTF-8 text, one a line
"""
import hashlib
import struct
import sys
import zipfile
import zlib

from PIL import Image

BACK = (20, 20, 25)


def gradient(w, h, alpha=False):
    im = Image.new("RGBA" if alpha else "RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            r = (x * 255) // max(1, w - 1)
            g = (y * 255) // max(1, h - 1)
            b = ((x + y) * 255) // max(1, w + h - 2)
            px[x, y] = (r, g, b, (x * 255) // max(1, w - 1)) if alpha else (r, g, b)
    return im


def make(d):
    gradient(640, 400).save(d + "/wide.png")
    gradient(100, 50).save(d + "/small.png")
    gradient(1000, 1).save(d + "/line.png")
    gradient(400, 400).save(d + "/square.jpg", quality=95)
    gradient(333, 777).save(d + "/tall.bmp")
    gradient(200, 150, alpha=True).save(d + "/alpha.png")
    data = open(d + "/wide.png", "rb").read()
    open(d + "/truncated.png", "wb").write(data[: len(data) // 3])
    open(d + "/notimage.png", "wb").write(b"this is not an image at all\n" * 4)
    # A valid small PNG whose header claims 30,000 x 30,000 pixels.
    small = bytearray(open(d + "/small.png", "rb").read())
    original = bytes(small)
    ihdr = bytearray(small[12:29])
    ihdr[4:12] = struct.pack(">II", 30000, 30000)
    small[12:29] = ihdr
    small[29:33] = struct.pack(">I", zlib.crc32(bytes(ihdr)) & 0xFFFFFFFF)
    open(d + "/huge.png", "wb").write(bytes(small))
    with zipfile.ZipFile(d + "/art.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.write(d + "/wide.png", "covers/wide.png")
        # A member of just over 64 MiB: a real PNG followed by zeros.
        z.writestr("covers/big.png", original[:33] + bytes(64 * 1024 * 1024 + 1))


def check(thumb, src):
    t = Image.open(thumb)
    t.load()
    s = Image.open(src).convert("RGBA")
    back = Image.new("RGBA", s.size, BACK + (255,))
    s = Image.alpha_composite(back, s).convert("RGB")
    if s.size != t.size:
        s = s.resize(t.size, Image.BILINEAR)
    t = t.convert("RGB")
    worst = 0
    for a, b in zip(t.getdata(), s.getdata()):
        worst = max(worst, max(abs(a[i] - b[i]) for i in range(3)))
    print(t.size[0], t.size[1], worst)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "md5":
        for text in sys.argv[2:]:
            print(hashlib.md5(text.encode("utf-8")).hexdigest())
