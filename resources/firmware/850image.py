#!/usr/bin/python3
# Finishes the 850's two firmware images after ld65.
#
#   850image.py handler A.bin B.bin DELTA OUT SIZE
#     A and B are the handler linked at two origins DELTA bytes apart (a multiple of 256).
#     Every word whose high byte differs by DELTA / 256 (the low bytes equal) is an address;
#     their offsets go into the relocation table at the offset the image's first word gives,
#     as a count word and one word per address. Any other difference fails, as does an image
#     over SIZE bytes; the output is padded with zeros to SIZE.
#
#   850image.py relocator MAP BIN OUT SIZE
#     Fails when the map gives the CODE segment more than SIZE bytes (the part of the
#     relocator that reaches the computer as boot sectors), else pads BIN to SIZE.
import re
import sys


def fail(text):
    sys.stderr.write("850image: %s\n" % text)
    sys.exit(1)


def handler(a_path, b_path, delta, out_path, size):
    a = open(a_path, "rb").read()
    b = open(b_path, "rb").read()
    if len(a) != len(b):
        fail("the two links differ in length")
    step = delta >> 8
    offsets = []
    i = 0
    while i < len(a):
        if a[i] == b[i]:
            i += 1
            continue
        if i == 0 or a[i - 1] != b[i - 1] or (b[i] - a[i]) & 0xFF != step:
            fail("byte %d differs but is not the high byte of an address" % i)
        offsets.append(i - 1)
        i += 1
    table = a[0] | a[1] << 8
    if table != len(a):
        fail("the table offset %d is not the end of the code (%d)" % (table, len(a)))
    image = bytearray(a)
    image += bytes([len(offsets) & 0xFF, len(offsets) >> 8])
    for o in offsets:
        image += bytes([o & 0xFF, o >> 8])
    if len(image) > size:
        fail("the handler takes %d bytes, more than %d" % (len(image), size))
    image += bytes(size - len(image))
    open(out_path, "wb").write(image)


def relocator(map_path, bin_path, out_path, size):
    text = open(map_path).read()
    m = re.search(r"^CODE\s+([0-9A-F]{6})\s+([0-9A-F]{6})\s+([0-9A-F]{6})", text, re.M)
    if not m:
        fail("no CODE segment in %s" % map_path)
    used = int(m.group(3), 16)
    if used > size:
        fail("the relocator takes %d bytes, more than the %d of its boot sectors" % (used, size))
    data = open(bin_path, "rb").read()
    open(out_path, "wb").write(data + bytes(size - len(data)))


if sys.argv[1] == "handler":
    handler(sys.argv[2], sys.argv[3], int(sys.argv[4], 0), sys.argv[5], int(sys.argv[6]))
elif sys.argv[1] == "relocator":
    relocator(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
else:
    fail("unknown image " + sys.argv[1])
