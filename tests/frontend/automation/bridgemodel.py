#!/usr/bin/python3
"""Independent checks of the bridge's codecs, with Python's own modules (stdlib only).

  bridgemodel.py base64 FILE   FILE holds records (4-byte little-endian length, bytes); prints
                               base64.b64encode of each, one line per record.
  bridgemodel.py json FILE     reads the reply lines of FILE, parses each with the strict
                               json.loads (UTF-8 strictly decoded first) and prints, per line, the
                               "error" member as the code points in hex, or "ok".
"""
import base64
import json
import struct
import sys


def encode_records(path):
    data = open(path, 'rb').read()
    pos = 0
    while pos < len(data):
        (length,) = struct.unpack_from('<I', data, pos)
        pos += 4
        print(base64.b64encode(data[pos:pos + length]).decode('ascii'))
        pos += length


def parse_replies(path):
    for raw in open(path, 'rb').read().split(b'\n')[:-1]:
        reply = json.loads(raw.decode('utf-8', errors='strict'))
        if reply.get('ok') is False:
            print(' '.join('%x' % ord(c) for c in reply['error']))
        else:
            print('ok')


if __name__ == '__main__':
    if sys.argv[1] == 'base64':
        encode_records(sys.argv[2])
    elif sys.argv[1] == 'json':
        parse_replies(sys.argv[2])
    else:
        sys.exit('unknown mode ' + sys.argv[1])
