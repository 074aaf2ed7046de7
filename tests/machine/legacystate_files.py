#!/usr/bin/python3
"""Writes older chunked save-state files with python's struct module into a folder.

usage: legacystate_files.py DIR

Each file is the 12-byte header followed by chunks of a four-letter id, a little-endian 32-bit
length and the payload; lists are "LIST" chunks whose payload starts with the list type.
"""
import os
import struct
import sys

HEADER = b"QelSave\r\n\x1a\x00\x80"
VERSION = b"Quelvan save state V1"


def chunk(cid, payload):
    assert len(cid) == 4
    return cid + struct.pack("<I", len(payload)) + payload


def lst(kind, *chunks):
    return chunk(b"LIST", kind + b"".join(chunks))


def mach(memory_mode=2, hardware=1, video=0, extra=b""):
    return chunk(b"MACH", chunk(b"HDWR", struct.pack("<B", hardware)) + chunk(b"RAM ", struct.pack("<B", memory_mode)) +
                 chunk(b"VIDO", struct.pack("<B", video)) + extra)


def ram(offset, data):
    return chunk(b"RAM ", struct.pack("<I", offset) + data)


def main():
    out = sys.argv[1]
    arch = lst(b"ARCH", ram(0x600, b"HELLO"))
    files = {
        "good": HEADER + mach() + arch + lst(b"REFS"),
        "private": HEADER + chunk(b"ISVR", VERSION) + mach() + arch + lst(b"QVPR"),
        "other_version": HEADER + chunk(b"ISVR", b"Quelvan save state V2") + mach() + arch + lst(b"QVPR"),
        "relocated": HEADER + mach(memory_mode=4) + lst(b"ARCH", ram(0xFFFE, b"ABCD")),
        "kernel_mismatch": HEADER + mach() + arch + lst(b"REFS", chunk(b"KRNL", struct.pack("<I", 0))),
        "bad_header": b"QelSavf\r\n\x1a\x00\x80" + mach() + arch,
        "short_chunk": HEADER + b"MACH" + struct.pack("<I", 100) + b"HDWR",
        "list_before_mach": HEADER + arch + mach(),
        "private_before_arch": HEADER + chunk(b"ISVR", VERSION) + mach() + lst(b"QVPR") + arch,
        "no_arch": HEADER + mach(),
        "two_machines": HEADER + mach() + arch + mach() + arch,
        "ram_too_long": HEADER + mach() + lst(b"ARCH", ram(0xFFFE, b"ABCD")),
        "memory_mode_15": HEADER + mach(memory_mode=15) + arch,
        "hardware_7": HEADER + mach(hardware=7) + arch,
        "video_5": HEADER + mach(video=5) + arch,
        "soundboard_d400": HEADER + mach(extra=chunk(b"SNBD", struct.pack("<H", 0xD400))) + arch,
        "vbxe_d500": HEADER + mach(extra=chunk(b"VBXE", struct.pack("<HB", 0xD500, 1))) + arch,
        "kernel_5": HEADER + mach(extra=chunk(b"KRNL", struct.pack("<B", 5))) + arch,
        # A machine record that describes nothing: empty, or only an entry no machine wrote.
        "empty_machine": HEADER + chunk(b"MACH", b"") + lst(b"ARCH"),
        "unknown_machine": HEADER + chunk(b"MACH", chunk(b"ZZZZ", b"\x01")) + arch,
    }
    for name, data in files.items():
        with open(os.path.join(out, name + ".qvstate"), "wb") as f:
            f.write(data)


main()
