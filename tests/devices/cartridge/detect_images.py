"""Raw cartridge images with set evidence for the mode detection test.

Usage: detect_images.py OUTDIR  -- writes one .rom file per case.
"""
import os
import sys


def image(size, fill=0):
    return bytearray([fill]) * size


def put(img, at, data):
    img[at:at + len(data)] = bytes(data)


def main(out):
    cases = {}

    # An 8K image without hits; the byte at $1FFD below 8 marks it as an 800 cartridge.
    img = image(0x2000)
    img[0x1FFD] = 0x00
    img[0x1FFF] = 0xA0
    cases['plain8k'] = img

    # The same decided by ten JSR $E456 at odd offsets instead.
    img = image(0x2000)
    img[0x1FFD] = 0xFF
    img[0x1FFF] = 0xA0
    for i in range(10):
        put(img, 0x101 + 7 * i, [0x20, 0x56, 0xE4])
    cases['jsr10'] = img

    # Nine are not enough: no platform, so "5200 8K" ties with "8K".
    img = bytearray(cases['jsr10'])
    put(img, 0x101 + 7 * 9, [0, 0, 0])
    cases['jsr9'] = img

    # 40K: only the Bounty Bob modes, never scored.
    cases['bb40k'] = image(0xA000)

    # 8K + 256 bytes, no platform: only the Telelink.
    img = image(0x2100)
    img[0x1FFD] = 0xFF
    cases['telelink'] = img

    # 64K with LDA #3 / STA $D500 ten times and every 8K bank ending in $A0.
    img = image(0x10000)
    for bank in range(8):
        img[bank * 0x2000 + 0x1FFF] = 0xA0
    for i in range(10):
        put(img, 0x200 + 16 * i, [0xA9, 0x03, 0x8D, 0x00, 0xD5])
    cases['xegs64k'] = img

    # 16K 5200 image starting at $8000 with six stores to $C010 at offset 0 (the one-chip
    # view) and six to $E800 elsewhere.
    img = image(0x4000)
    for i in range(6):
        put(img, 3 * i, [0x8D, 0x10, 0xC0])
        put(img, 0x1000 + 3 * i, [0x8D, 0x00, 0xE8])
    put(img, 0x3FFE, [0x00, 0x80])
    cases['onechip'] = img

    # The same code where the two-chip view finds it.
    img = image(0x4000)
    for i in range(6):
        put(img, 0x2000 + 3 * i, [0x8D, 0x10, 0xC0])
        put(img, 0x1000 + 3 * i, [0x8D, 0x00, 0xE8])
    put(img, 0x3FFE, [0x00, 0x80])
    cases['twochip'] = img

    # 512K + 8K: the Corina with its EEPROM.
    cases['corina'] = image(0x82000)

    for name, data in cases.items():
        with open(os.path.join(out, name + '.rom'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
