"""Checks the frame a --autotest script saved: the program's whole 1280 x 720 window with the
booted disk's white screen in the middle, between the black bars beside the picture.
usage: autotestframe_check.py FRAME.bmp
Exits 0 when the frame is as expected; prints what differs otherwise."""
import sys

from PIL import Image

frame = Image.open(sys.argv[1]).convert('RGB')
problems = []
if frame.size != (1280, 720):
    problems.append('size %dx%d' % frame.size)
else:
    # The screen effects' scanlines darken every other line: the mean stays well above grey.
    middle = list(frame.crop((540, 260, 740, 460)).convert('L').getdata())
    mean = sum(middle) / len(middle)
    if mean < 150:
        problems.append('the middle is not white: mean grey %.1f' % mean)
    for x in (40, 1240):
        pixel = frame.getpixel((x, 360))
        if max(pixel) > 30:
            problems.append('no black bar at x=%d: %r' % (x, pixel))
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
