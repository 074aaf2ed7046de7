#!/usr/bin/env python3
"""Builds the legacy chunked save-state fixtures of legacysavestate_test.cpp.

Run from anywhere: python3 make_fixtures.py. The files are written next to this script.

Layout: the 12-byte header, then chunks of <4-letter id><uint32 length><payload>, all
little-endian. The "MACH" payload of these fixtures is the test host's own machine
description: a uint32 count of POKEYs. A "REFS" list holds one 7-bit-length string.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = b"QelSave\x0d\x0a\x1a\x00\x80"
VERSION = b"Quelvan save state V1"


def chunk(cid, payload):
    assert len(cid) == 4
    return cid + struct.pack("<I", len(payload)) + payload


def list_chunk(list_type, *chunks):
    return chunk(b"LIST", list_type + b"".join(chunks))


def machine(pokeys):
    return chunk(b"MACH", struct.pack("<I", pokeys))


def string7(text):
    data = text.encode("utf-8")
    n = len(data)
    out = bytearray()
    while True:
        if n < 0x80:
            out.append(n)
            break
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out) + data


def pokey_arch(base, extra=b""):
    # AUDF1, AUDC1 ... AUDF4, AUDC4, AUDCTL, IRQEN, IRQST, SKCTL
    regs = []
    for i in range(4):
        regs += [base + 0x10 * (i + 1), 0xA1 + i]
    regs += [0x50, 0xC0, 0xF7, 0x13]
    return chunk(b"POKY", bytes(r & 0xFF for r in regs) + extra)


def pokey_private():
    payload = struct.pack("<BB", 0x5A, 0x3F)                 # allpot, kbcode
    payload += struct.pack("<4I", 0, 300, 256, 17)           # timer counters
    payload += struct.pack("<4I", 5, 2, 0xFFFFFFFF, 0)       # borrow counters
    payload += struct.pack("<BB", 7, 21)                     # clock15, clock64
    payload += struct.pack("<H", 600)                        # poly9
    payload += struct.pack("<I", 131071)                     # poly17
    payload += struct.pack("<Q", 0x123456789)                # polyoff
    payload += struct.pack("<BBHI", 20, 40, 511, 131075)     # renderer poly4/5/9/17
    payload += bytes([1, 0, 3, 2, 0xFF, 0])                  # output flip-flops
    payload += bytes([0xDE, 0xAD, 0xBE, 0xEF])               # ignored
    assert len(payload) == 68
    return chunk(b"POKY", payload)


RAM = bytes(range(16))


def full_file(header=HEADER):
    return (header
            + machine(1)
            + chunk(b"JUNK", b"")
            + chunk(b"ISVR", VERSION)
            + list_chunk(b"ARCH",
                         chunk(b"CPU ", b"\x01\x02\x03\x04\x05\x06\x07"),
                         pokey_arch(0, extra=b"\xEE\xEE"),   # two bytes the handler leaves
                         chunk(b"ZERO", b""),
                         chunk(b"RAM ", RAM))
            + list_chunk(b"REFS", string7("disk1.atr"))
            + list_chunk(b"QLVN", pokey_private())
            + b"\x00\x01\x02\x03\x04")                      # fewer than 8 bytes: ignored


def stereo_file(version):
    out = HEADER + machine(2)
    if version is not None:
        out += chunk(b"ISVR", version)
    out += list_chunk(b"ARCH", pokey_arch(0), pokey_arch(1), pokey_arch(2))
    out += list_chunk(b"QLVN", pokey_private(), pokey_private())
    return out


def stereo_one_private():
    # Both POKEYs have registers, only the first has implementation-specific state.
    return (HEADER + machine(2) + chunk(b"ISVR", VERSION)
            + list_chunk(b"ARCH", pokey_arch(0), pokey_arch(1))
            + list_chunk(b"QLVN", pokey_private()))


def main():
    files = {
        "full.bin": full_file(),
        "stereo_no_version.bin": stereo_file(None),
        "stereo_other_version.bin": stereo_file(b"Quelvan save state V2"),
        "stereo_one_private.bin": stereo_one_private(),
        "bad_header.bin": full_file(HEADER[:11] + b"\x81"),
        "list_before_machine.bin": HEADER + list_chunk(b"ARCH", pokey_arch(0)) + machine(1),
        "no_arch.bin": HEADER + machine(1) + chunk(b"ISVR", VERSION),
    }

    # A top-level chunk that claims more bytes than the file holds.
    full = full_file()
    files["truncated.bin"] = full[:len(full) - 30]

    # An implementation-specific POKEY chunk of 40 bytes, followed by a chunk whose bytes the
    # handler must not reach.
    short = HEADER + machine(1) + chunk(b"ISVR", VERSION) + list_chunk(b"ARCH", pokey_arch(0))
    short += list_chunk(b"QLVN", chunk(b"POKY", pokey_private()[8:48]), chunk(b"XTRA", b"\xFF" * 40))
    files["short_private.bin"] = short

    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
