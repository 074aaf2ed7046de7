#!/usr/bin/env python3
"""Builds the save-state package fixtures of savestatepackage_test.cpp.

Run from anywhere: python3 make_fixtures.py (needs 7z for deflate64.zip). The files are
written next to this script.

Each package holds "savestate.json", an object graph of the test's PackageTestNode records
written with python's json module (large integers as decimal strings, as the format asks),
and "memory.bin", the bytes of the memory buffer that record 2 references by "_path".
"""

import json
import os
import subprocess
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


write_zip("python_deflated.zip", zipfile.ZIP_DEFLATED)
write_zip("python_stored.zip", zipfile.ZIP_STORED)

# The same members compressed with Deflate64 (zip method 9) by 7-Zip.
with tempfile.TemporaryDirectory() as tmp:
    with zipfile.ZipFile(os.path.join(HERE, "python_stored.zip")) as z:
        z.extractall(tmp)
    out = os.path.join(HERE, "deflate64.zip")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["7z", "a", "-tzip", "-mm=Deflate64", out, "savestate.json", "memory.bin"],
                   cwd=tmp, check=True, stdout=subprocess.DEVNULL)
