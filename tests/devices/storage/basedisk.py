#!/usr/bin/python3
"""Writes a base disk image for the write filter's tests: sector n holds the SHA-256 of
"sector n" repeated to 512 bytes. Usage: basedisk.py OUT SECTORS"""
import hashlib
import sys

with open(sys.argv[1], "wb") as f:
    for n in range(int(sys.argv[2])):
        f.write(hashlib.sha256(b"sector %d" % n).digest() * 16)
