#!/usr/bin/python3
"""A model of the Corvus controller's block addressing and drive-parameter block.

  corvus_model.py params          the 129-byte reply to command $10 (status first), in hex
  corvus_model.py address IN      IN: lines "cmd a" for reads ($N2); prints per line
                                  "status sector offset size" (sector and offset -1 when the
                                  status is not 0)
"""
import sys

USER_START, USER_SECTORS, PHYSICAL = 80, 11540, 20 * 2 * 306
SHIFT = {0: 1, 1: 2, 2: 1, 3: 0}
SIZE = {0: 256, 1: 128, 2: 256, 3: 512}


def params():
    r = bytearray(129)
    r[1:33] = b"V17.3 CORVUS SYSTEMS 20-NOV-81  "
    r[33] = 1
    r[34] = 20
    r[35] = 2
    r[36:38] = (306).to_bytes(2, "little")
    r[38:41] = USER_SECTORS.to_bytes(3, "little")
    r[57] = 1
    r[106] = 1
    r[107:110] = PHYSICAL.to_bytes(3, "little")
    return bytes(r)


def address(cmd, a):
    n = cmd >> 4
    s, size = SHIFT[n], SIZE[n]
    if a >= USER_SECTORS * 2 ** s:
        return 0x8E, -1, -1, size
    return 0, a // 2 ** s + USER_START, (a % 2 ** s) * size, size


if sys.argv[1] == "params":
    print(params().hex())
else:
    for line in open(sys.argv[2]):
        cmd, a = (int(v, 0) for v in line.split())
        print("%d %d %d %d" % address(cmd, a))
