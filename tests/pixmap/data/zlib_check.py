#!/usr/bin/python3
# Inflates every NAME.z in the folder given with Python's zlib (header, Deflate data and
# Adler-32 all checked) and compares the result with NAME.raw. Prints the failing names, one a
# line, and nothing when all agree.
import os
import sys
import zlib

folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    if not name.endswith('.z'):
        continue
    base = name[:-2]
    try:
        data = zlib.decompress(open(os.path.join(folder, name), 'rb').read())
        if data != open(os.path.join(folder, base + '.raw'), 'rb').read():
            print(base, 'differs')
    except zlib.error as e:
        print(base, e)
