"""An independent model of two more disk layouts, written from their public descriptions, for
the file-system tests.

Atari DOS 3 (the DOS 3 reference manual): 128-byte sectors, 1,024-byte blocks of eight sectors
from sector 25 (block b = sectors 25 + 8b ...), a file allocation table in sector 24 (byte b is
the next block of b, $FD ends a chain, $FE is free), directory sectors 16-23 of 16-byte
entries (flags, 8+3 name, block count, first block, 16-bit size), the first 16 bytes of sector
16 being the volume header (byte 14 the block count, byte 15 $A5). Flags $C0 = in use.

CP/M 2.2 (Digital Research's CP/M 2.2 manuals, directory format), as stored on Atari CP/M
disks: 256-byte sectors whose bytes are all complemented, 36 system sectors, 1 KiB blocks of
four sectors, the 64-entry directory in blocks 0-1. Entry: user (E5 free), 8+3 name, EX, S1,
S2, RC, 16 one-byte block numbers; extent = S2 * 32 + EX, RC = 128-byte records in the extent.
Text ends at the first ^Z ($1A) of the last record.

Usage:
  dos3cpm_model.py make DIR    writes dos3.atr, dos3ed.atr and cpm.atr and prints
                               "image F name size sha256" lines for them
  dos3cpm_model.py read IMAGE  prints "F name size sha256" for each file (DOS 3 for 128-byte
                               sectors, CP/M for 256-byte ones)
"""
import hashlib
import os
import sys

from dosfs_model import blank, read_atr, write_atr


def pseudo(seed, n):
    out = bytearray()
    x = seed * 2654435761 & 0xFFFFFFFF
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 16 & 0xFF)
    return bytes(out)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def name83(name):
    base, _, ext = name.partition('.')
    return base.ljust(8).encode() + ext.ljust(3).encode()


def join83(raw):
    base = raw[:8].decode('latin-1').rstrip(' ')
    ext = raw[8:11].decode('latin-1').rstrip(' ')
    return base + ('.' + ext if ext else '')


# ---------------------------------------------------------------- DOS 3

def dos3_write(count, files, deleted=()):
    sectors = blank(128, count)
    blocks = (count - 24) // 8
    fat = bytearray(128)
    for b in range(blocks):
        fat[b] = 0xFE
    entries = []
    nextblock = 0
    for name, data in files:
        need = max(1, (len(data) + 1023) // 1024)
        chain = list(range(nextblock, nextblock + need))
        nextblock += need
        for i, b in enumerate(chain):
            fat[b] = chain[i + 1] if i + 1 < len(chain) else 0xFD
            part = data[i * 1024:(i + 1) * 1024]
            for s in range(8):
                piece = part[s * 128:(s + 1) * 128]
                if piece:
                    sectors[24 + 8 * b + s][:len(piece)] = piece
        flags = 0x82 if name in deleted else 0xC0
        if name in deleted:
            for b in chain:
                fat[b] = 0xFE
        entries.append(bytes([flags]) + name83(name) + bytes([need, chain[0], len(data) & 0xFF, len(data) >> 8 & 0xFF]))
    sectors[15][14] = blocks
    sectors[15][15] = 0xA5
    for i, e in enumerate(entries):
        slot = i + 1
        sectors[15 + slot // 8][(slot % 8) * 16:(slot % 8) * 16 + 16] = e
    sectors[23][:] = fat
    sectors[0][:10] = bytes([0x01, 0x09, 0x00, 0x32, 0x06, 0x32, 0xA2, 0x00, 0x38, 0x60])
    return sectors


def dos3_read(sectors):
    fat = sectors[23]
    blocks = sectors[15][14]
    out = []
    for i in range(63):
        slot = i + 1
        e = sectors[15 + slot // 8][(slot % 8) * 16:(slot % 8) * 16 + 16]
        if e[0] == 0:
            break
        if not e[0] & 0x40:
            continue
        count = e[12]
        size = e[14] | e[15] << 8
        while size <= (count - 1) * 1024 and count:
            size += 65536
        if size > count * 1024:
            size = e[14] | e[15] << 8
        data = bytearray()
        b = e[13]
        while True:
            for s in range(8):
                data += sectors[24 + 8 * b + s][:128]
            if fat[b] == 0xFD:
                break
            b = fat[b]
        out.append((join83(e[1:12]), bytes(data[:size])))
    assert blocks in (87, 127)
    return out


# ---------------------------------------------------------------- CP/M

def cpm_write(count, files):
    """files: (user, name, data, first extent) - a file may be given in parts, each part its
    own extents starting at 'first extent' (so a file can be split across user numbers)."""
    sectors = blank(256, count)
    direc = bytearray(b'\xE5' * 2048)
    nextblock = 2
    slot = 0
    for user, name, data, first in files:
        padded = data + b'\x1A' * (-len(data) % 128)
        records = max(1, len(padded) // 128)
        if not data:
            padded = b'\x1A' * 128
        blocks = []
        for k in range((records + 7) // 8):
            blk = padded[k * 1024:(k + 1) * 1024]
            blk = blk + b'\x1A' * (1024 - len(blk))
            for s in range(4):
                sectors[36 + 4 * nextblock + s][:] = blk[s * 256:(s + 1) * 256]
            blocks.append(nextblock)
            nextblock += 1
        for x in range((len(blocks) + 15) // 16):
            ext = first + x
            rc = min(128, records - x * 128)
            nums = blocks[x * 16:(x + 1) * 16]
            e = bytes([user]) + name83(name) + bytes([ext & 0x1F, 0, ext >> 5, rc]) + bytes(nums).ljust(16, b'\0')
            direc[slot * 32:slot * 32 + 32] = e
            slot += 1
    for s in range(8):
        sectors[36 + s][:] = direc[s * 256:(s + 1) * 256]
    sectors[0][:4] = bytes([0xF3, 0x22, 0x55, 0x7F])
    return [bytearray(b ^ 0xFF for b in s) if i >= 3 else s for i, s in enumerate(sectors)]


def cpm_read(sectors):
    plain = [bytes(b ^ 0xFF for b in s) for s in sectors]
    direc = b''.join(plain[36:44])
    files = {}
    order = []
    for i in range(64):
        e = direc[i * 32:i * 32 + 32]
        if e[0] > 15:
            continue
        key = e[1:12]
        if key not in files:
            files[key] = {}
            order.append(key)
        files[key][(e[14] & 0x0F) * 32 + (e[12] & 0x1F)] = e
    out = []
    for key in order:
        exts = files[key]
        data = bytearray()
        for x in sorted(exts):
            e = exts[x]
            rc = min(e[15], 128)
            part = bytearray()
            for b in e[16:16 + (rc + 7) // 8]:
                for s in range(4):
                    part += plain[36 + 4 * b + s]
            data += part[:rc * 128]
        # ^Z padding of the last record
        tail = len(data) - 128 if len(data) >= 128 else 0
        end = len(data)
        while end > tail and data[end - 1] == 0x1A:
            end -= 1
        out.append((join83(key), bytes(data[:end])))
    return out


def make(out):
    texts = b'HELLO FROM DOS 3\x9b' * 20
    big = pseudo(3, 64 * 1024 - 100)  # 64 blocks: bit 6 of the count byte is set
    dos3 = [('README.TXT', texts), ('EMPTY', b''), ('GONE.DAT', pseudo(4, 3000)), ('BIG.DAT', big),
            ('EXACT.BIN', pseudo(5, 2048))]
    write_atr(os.path.join(out, 'dos3.atr'), 128, dos3_write(720, dos3, deleted=('GONE.DAT',)))
    write_atr(os.path.join(out, 'dos3ed.atr'), 128, dos3_write(1040, [('ONE.COM', pseudo(6, 90000 % 65536))]))

    text = b'10 PRINT "CP/M"\r\n20 GOTO 10\r\n' * 9  # padded with ^Z
    two = pseudo(7, 16385)
    split = pseudo(8, 16384 + 700)
    cpm = [(0, 'TEXT.TXT', text, 0), (0, 'TWO.DAT', two, 0), (0, 'EMPTY.TXT', b'', 0),
           (0, 'SPLIT.COM', split[:16384], 0), (3, 'SPLIT.COM', split[16384:], 1),
           (5, 'ZEND.BIN', pseudo(9, 300) + b'\x1A' * 20, 0)]
    write_atr(os.path.join(out, 'cpm.atr'), 256, cpm_write(720, cpm))
    for image in ('dos3.atr', 'dos3ed.atr', 'cpm.atr'):
        for line in read(os.path.join(out, image)):
            print(image, line)


def read(path):
    size, sectors = read_atr(path)
    files = cpm_read(sectors) if size == 256 else dos3_read(sectors)
    return ['F %s %d %s' % (name, len(data), sha(data)) for name, data in files]


def main():
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    else:
        for line in read(sys.argv[2]):
            print(line)


if __name__ == '__main__':
    main()
