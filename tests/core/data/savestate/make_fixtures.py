#!/usr/bin/env python3
"""Builds the save-state package fixtures of savestatepackage_test.cpp.

Run from anywhere: python3 make_fixtures.py (needs 7z for deflate64.zip). The files are
written next to this script. "python3 make_fixtures.py hostile" writes only the hostile
packages, from zipfile and 7-Zip output with a fixed date.

Each package holds "savestate.json", an object graph of the test's PackageTestNode records
written with python's json module (large integers as decimal strings, as the format asks),
and "memory.bin", the bytes of the memory buffer that record 2 references by "_path".

The hostile packages are such packages with the sizes of "memory.bin" patched (struct) in
its local header and its central directory entry, as a crafted file would have them:
  hostile_ratio.zip          Deflate, content claimed as 368,050,176 bytes from ~100 stored
  hostile_stored_sizes.zip   stored, content claimed as 368,050,176 bytes, stored bytes 8,000
  hostile_truncated.zip      stored, both sizes 368,050,176: more than the file holds
  hostile_deflate64.zip      "savestate.json" in Deflate and "memory.bin" in Deflate64 (7-Zip),
                             the latter's content claimed as 368,050,176
"""

import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

MEMORY = bytes((i * 7 + 3) & 0xFF for i in range(3000)) + b"\0" * 5000

STATE = {
    "type": "PackageTestNode",
    "objects": [
        {
            "_type": "PackageTestNode",
            "name": "root",
            "wide": "w\u00e9\u4e2d",
            "flag": True,
            "small": -12,
            "big": "-16777216",
            "ubig": "-1",
            "ratio": 0.25,
            "scale": 1.5,
            "values": [1, -2, "16777216"],
            "next": 2,
            "other": 2,
            "memory": 0,
        },
        {
            "_type": "PackageTestNode",
            "name": "child",
            "small": 16777215,
            "next": 1,
            "memory": 3,
        },
        {"_type": "QVSaveStateMemoryBuffer", "_path": "memory.bin"},
    ],
}


def write_zip(name, method):
    with zipfile.ZipFile(os.path.join(HERE, name), "w", method) as z:
        z.writestr("savestate.json", json.dumps(STATE, indent=1, ensure_ascii=False).encode("utf-8"))
        z.writestr("memory.bin", MEMORY)


def write_deflate64():
    """The same members compressed with Deflate64 (zip method 9) by 7-Zip."""
    with tempfile.TemporaryDirectory() as tmp:
        with zipfile.ZipFile(os.path.join(HERE, "python_stored.zip")) as z:
            z.extractall(tmp)
        out = os.path.join(HERE, "deflate64.zip")
        if os.path.exists(out):
            os.remove(out)
        subprocess.run(["7z", "a", "-tzip", "-mm=Deflate64", out, "savestate.json", "memory.bin"],
                       cwd=tmp, check=True, stdout=subprocess.DEVNULL)


CLAIMED = 0x15F00000  # 368,050,176 bytes


# Without the child's reference back to the root: a load that fails half-way leaves records
# that nobody can reach to break a cycle.
HOSTILE_STATE = json.loads(json.dumps(STATE))
HOSTILE_STATE["objects"][1]["next"] = 0


def zip_bytes(method):
    """The two members as zipfile writes them, dated 1 January 2000 so the bytes repeat."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in (("savestate.json", json.dumps(HOSTILE_STATE, indent=1, ensure_ascii=False).encode("utf-8")),
                           ("memory.bin", MEMORY)):
            z.writestr(zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0)), data, compress_type=method)
    return bytearray(out.getvalue())


def patch_sizes(data, name, compressed=None, uncompressed=None):
    """Sets a member's sizes in its local header and its central directory entry."""
    eocd = data.rfind(b"PK\x05\x06")
    count, cd = struct.unpack_from("<H", data, eocd + 10)[0], struct.unpack_from("<I", data, eocd + 16)[0]
    for _ in range(count):
        assert data[cd:cd + 4] == b"PK\x01\x02"
        nlen, xlen, clen = struct.unpack_from("<HHH", data, cd + 28)
        local = struct.unpack_from("<I", data, cd + 42)[0]
        if data[cd + 46:cd + 46 + nlen] == name.encode():
            for at in (cd + 20, local + 18):
                if compressed is not None:
                    struct.pack_into("<I", data, at, compressed)
                if uncompressed is not None:
                    struct.pack_into("<I", data, at + 4, uncompressed)
            return data
        cd += 46 + nlen + xlen + clen
    raise KeyError(name)


def write_hostile():
    fixtures = {
        "hostile_ratio.zip": patch_sizes(zip_bytes(zipfile.ZIP_DEFLATED), "memory.bin", uncompressed=CLAIMED),
        "hostile_stored_sizes.zip": patch_sizes(zip_bytes(zipfile.ZIP_STORED), "memory.bin", uncompressed=CLAIMED),
        "hostile_truncated.zip": patch_sizes(zip_bytes(zipfile.ZIP_STORED), "memory.bin", CLAIMED, CLAIMED),
    }
    # The document with Deflate and the memory with Deflate64, both by 7-Zip, which keeps the
    # method of the member already in the archive when it adds the second.
    with tempfile.TemporaryDirectory() as tmp:
        with zipfile.ZipFile(io.BytesIO(zip_bytes(zipfile.ZIP_STORED))) as z:
            z.extractall(tmp)
        for name in ("savestate.json", "memory.bin"):
            os.utime(os.path.join(tmp, name), (946684800, 946684800))
        out = os.path.join(tmp, "mixed.zip")
        for method, name in (("Deflate", "savestate.json"), ("Deflate64", "memory.bin")):
            subprocess.run(["7z", "a", "-tzip", "-mm=" + method, out, name], cwd=tmp, check=True,
                           stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            fixtures["hostile_deflate64.zip"] = patch_sizes(bytearray(f.read()), "memory.bin", uncompressed=CLAIMED)
    for name, data in fixtures.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if sys.argv[1:] != ["hostile"]:
    write_zip("python_deflated.zip", zipfile.ZIP_DEFLATED)
    write_zip("python_stored.zip", zipfile.ZIP_STORED)
    write_deflate64()
write_hostile()
