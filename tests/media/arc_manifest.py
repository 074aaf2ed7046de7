"""Writes the manifest of an ARC archive from what nomarch extracts (Debian's nomarch, an
independent reader): one line per member, "name method size sha256 dosdate dostime", the
method, date and time taken from the member headers.

The fixtures in data/arc were made with Debian's arc 5.21: mixed.arc by `arc a` of files that
favour each method (random bytes are stored, runs with $90 are packed, a skewed histogram is
squeezed, text and a 104 KB text/random/text mix are crunched), squashed.arc by `arc aq`.

Usage: arc_manifest.py ARCHIVE > MANIFEST
"""
import hashlib
import struct
import subprocess
import sys


def main():
    path = sys.argv[1]
    data = open(path, 'rb').read()
    pos = 0
    while pos + 29 <= len(data) and data[pos] == 0x1A and data[pos + 1] != 0:
        name = data[pos + 2:pos + 15].split(b'\0')[0].decode()
        csize, date, time, _crc, _usize = struct.unpack('<IHHHI', data[pos + 15:pos + 29])
        out = subprocess.run(['nomarch', '-pU', path, name], capture_output=True, check=True).stdout
        print(name, data[pos + 1], len(out), hashlib.sha256(out).hexdigest(), date, time)
        pos += 29 + csize


if __name__ == '__main__':
    main()
