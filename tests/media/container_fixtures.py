"""Writes the gzip and zip fixtures of the media tests with Python's gzip and zipfile modules.

Usage: container_fixtures.py DIR [--large] [--package PACKAGE]. --large writes the gzip
streams around the 64 MiB limit; --package (a zip-packaged save state) archives that hold its
members beside other files.
"""
import gzip
import io
import os
import struct
import sys
import zipfile


def atr(sectors=720):
    data = bytes(((n * 7 + j) & 0xFF) for n in range(sectors) for j in range(128))
    paragraphs = len(data) // 16
    return struct.pack('<BBHHB9x', 0x96, 0x02, paragraphs & 0xFFFF, 128, paragraphs >> 16) + data


XEX = b'\xff\xff\x00\x20\x01\x20\xaa\xbb'


def gz(data, name=''):
    """A gzip stream; without a name the header has none."""
    out = io.BytesIO()
    with gzip.GzipFile(filename=name, mode='wb', fileobj=out, mtime=0) as f:
        f.write(data)
    return out.getvalue()


def zipped(members, compression=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', compression) as z:
        for name, data in members:
            z.writestr(name, data)
    return out.getvalue()


def main():
    out = sys.argv[1]
    args = sys.argv[2:]
    files = {}
    disk = atr()
    files['plain.atr'] = disk
    files['game.atz'] = gz(disk)
    files['game.atr.gz'] = gz(disk)
    files['data.xyz'] = gz(XEX)
    files['noname'] = gz(XEX)
    files['named.gz'] = gz(bytes(92160), name='inner.xfd')
    files['music.vgz'] = gz(b'Vgm ' + bytes(60))
    files['mixed.zip'] = zipped([('readme.txt', b'text'), ('dir/game.xex', XEX), ('second.atr', disk)])
    files['disks.zip'] = zipped([('readme.txt', b'text'), ('game.atz', gz(disk))])
    files['nothing.zip'] = zipped([('readme.txt', b'text')])
    files['empty.zip'] = zipped([])
    files['pack.zip.gz'] = gz(zipped([('game.xex', XEX)]))

    # A member whose directory entry claims 300 MB: refused before it is unpacked.
    big = bytearray(zipped([('big.atr', disk)], zipfile.ZIP_STORED))
    central = big.index(b'PK\x01\x02')
    struct.pack_into('<I', big, central + 24, 300 * 1024 * 1024)
    files['bigmember.zip'] = bytes(big)

    # Containers inside containers: three levels load, four are too deep.
    for levels in (3, 4):
        data = disk
        for _ in range(levels):
            data = gz(data)
        files['nested%d.gz' % levels] = data
    # Alternating: a gzipped disk, in a zip as a .atz member, gzipped, and so on.
    for levels, name in ((3, 'alternating3.gz'), (4, 'alternating4.zip')):
        data = disk
        for level in range(levels):
            data = gz(data) if level % 2 == 0 else zipped([('level%d.atz' % level, data)])
        files[name] = data
    # Archives that hold only archives: the first one is searched, a text file beside it or not,
    # and within the nesting limit.
    inner = zipped([('readme.txt', b'text'), ('game.xex', XEX)])
    files['only_archive.zip'] = zipped([('inner.zip', inner)])
    files['archive_beside_text.zip'] = zipped([('readme.txt', b'text'), ('more.zip', inner), ('second.gz', gz(disk))])
    files['archives_too_deep.zip'] = zipped([('a.zip', zipped([('b.zip', zipped([('c.zip', inner)]))]))])

    # Around the 64 MiB limit of a gzip stream's contents.
    if '--large' in args:
        for name, length in (('limit_minus1.gz', 64 * 1024 * 1024 - 1), ('limit.gz', 64 * 1024 * 1024),
                             ('limit_plus1.gz', 64 * 1024 * 1024 + 1)):
            files[name] = gz(bytes(length))

    if '--package' in args:
        with zipfile.ZipFile(args[args.index('--package') + 1]) as package:
            members = [(i.filename, package.read(i.filename)) for i in package.infolist()]
        # The save state stands last, behind listed file types.
        files['state_last.zip'] = zipped([('game.atr', disk), ('game.xex', XEX)] + members)
        # Only in a folder: it does not count.
        files['state_folder.zip'] = zipped([('folder/' + name, data) for name, data in members] + [('game.xex', XEX)])

    for name, content in sorted(files.items()):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(content)
        print(name, len(content))


if __name__ == '__main__':
    main()
