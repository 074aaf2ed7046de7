#!/usr/bin/python3
"""Extracts every file of an ATR disk image holding a DOS 2 or a SpartaDOS file system.

Written from the public descriptions of the two layouts: "Inside Atari DOS" and the DOS 2.0S
manual for DOS 2 (directory in sectors 361-368, 16-byte entries; data sectors of 125 bytes
followed by the file number and the 10-bit link in bytes 125-126 and the byte count in byte
127), and the SpartaDOS file-system description (boot sector bytes 9-10: the root directory's
first sector map; sector maps linking forward and back in bytes 0-3 and listing (S - 4) / 2
data sectors; 23-byte directory entries, the first one of a directory its header).

    diskfs_reader.py dos2|sdfs image.atr outdir

Writes the files under outdir (SpartaDOS folders as subfolders) and prints one line per file:
its path, its size. Exits with 1 on a broken structure.
"""
import os
import sys


def read_atr(path):
    data = open(path, 'rb').read()
    if data[0:2] != b'\x96\x02':
        raise SystemExit('not an ATR file')
    sector_size = data[4] | data[5] << 8
    body = data[16:]

    def sector(n):
        # Double-density images keep their first three sectors at 128 bytes.
        if n < 1:
            raise SystemExit('sector %d' % n)
        if sector_size == 256 and n <= 3:
            off, size = (n - 1) * 128, 128
        elif sector_size == 256:
            off, size = 3 * 128 + (n - 4) * 256, 256
        else:
            off, size = (n - 1) * sector_size, sector_size
        if off + size > len(body):
            raise SystemExit('sector %d past the end' % n)
        return body[off:off + size]

    return sector, sector_size


def dos2(sector, outdir):
    listing = []
    for slot in range(64):
        entry = sector(361 + slot // 8)[(slot % 8) * 16:(slot % 8) * 16 + 16]
        flags = entry[0]
        if flags == 0:
            break
        if flags & 0x80 or not flags & 0x40:
            continue
        start = entry[3] | entry[4] << 8
        name = entry[5:13].decode('ascii').rstrip()
        ext = entry[13:16].decode('ascii').rstrip()
        full = name + ('.' + ext if ext else '')
        data = bytearray()
        n = start
        seen = 0
        while n:
            s = sector(n)
            if s[125] >> 2 != slot:
                raise SystemExit('%s: sector %d has file number %d' % (full, n, s[125] >> 2))
            count = s[127]
            if count > 125:
                raise SystemExit('%s: sector %d byte count %d' % (full, n, count))
            data += s[:count]
            n = (s[125] & 3) << 8 | s[126]
            seen += 1
            if seen > 720:
                raise SystemExit('%s: chain loops' % full)
        open(os.path.join(outdir, full), 'wb').write(data)
        listing.append((full, len(data)))
    return listing


def sdfs(sector, sector_size, outdir):
    per_map = (sector_size - 4) // 2

    def chain(first_map):
        sectors = []
        prev = 0
        m = first_map
        while m:
            s = sector(m)
            if (s[2] | s[3] << 8) != prev:
                raise SystemExit('map %d: back link %d, expected %d' % (m, s[2] | s[3] << 8, prev))
            for i in range(per_map):
                sectors.append(s[4 + 2 * i] | s[5 + 2 * i] << 8)
            prev = m
            m = s[0] | s[1] << 8
        return sectors

    def read(first_map, size):
        data = bytearray()
        for n in chain(first_map):
            if len(data) >= size:
                break
            data += sector(n) if n else bytes(sector_size)
        if len(data) < size:
            raise SystemExit('file ends after %d of %d bytes' % (len(data), size))
        return bytes(data[:size])

    listing = []

    def directory(first_map, parent_map, path):
        head = read(first_map, 23)
        if (head[1] | head[2] << 8) != parent_map:
            raise SystemExit('%s: header names parent %d, expected %d' % (path, head[1] | head[2] << 8, parent_map))
        size = head[3] | head[4] << 8 | head[5] << 16
        raw = read(first_map, size)
        for off in range(23, size - 22, 23):
            e = raw[off:off + 23]
            flags = e[0]
            if not flags & 0x08 or flags & 0x10:
                continue
            name = e[6:14].decode('ascii').rstrip()
            ext = e[14:17].decode('ascii').rstrip()
            full = os.path.join(path, name + ('.' + ext if ext else ''))
            first = e[1] | e[2] << 8
            length = e[3] | e[4] << 8 | e[5] << 16
            if flags & 0x20:
                os.makedirs(os.path.join(outdir, full), exist_ok=True)
                directory(first, first_map, full)
            else:
                data = read(first, length) if first else b''
                if len(data) != length:
                    raise SystemExit('%s: %d bytes, expected %d' % (full, len(data), length))
                open(os.path.join(outdir, full), 'wb').write(data)
                listing.append((full, length))

    boot = sector(1)
    directory(boot[9] | boot[10] << 8, 0, '')
    return listing


def main():
    kind, image, outdir = sys.argv[1:4]
    sector, sector_size = read_atr(image)
    os.makedirs(outdir, exist_ok=True)
    listing = dos2(sector, outdir) if kind == 'dos2' else sdfs(sector, sector_size, outdir)
    for name, size in listing:
        print(name, size)


if __name__ == '__main__':
    main()
