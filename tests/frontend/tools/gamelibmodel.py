#!/usr/bin/env python3
"""The Game Library window's shown order, modelled independently.

tree DIR: writes the game tree the window tests scan (ATR disks, executables, a cartridge).
order FILE: FILE has one game per line, "name<TAB>type<TAB>last<TAB>plays<TAB>variants"; prints,
for every filter and sort line of FILE's header ("# filter column descending"), the sort keys of
the games shown, in order, one line per query.
"""
import os
import sys


def atr(sectors=720):
    paragraphs = sectors * 128 // 16
    header = bytes([0x96, 0x02, paragraphs & 0xFF, (paragraphs >> 8) & 0xFF, 0x80, 0x00,
                    (paragraphs >> 16) & 0xFF]) + bytes(9)
    return header + bytes(sectors * 128)


def tree(root):
    files = {
        "Alpha Run.atr": atr(),
        "Zork - Disk 1.atr": atr(),
        "Zork - Disk 2.atr": atr(),
        "Bolt.xex": bytes([0xFF, 0xFF, 0x00, 0x20, 0x00, 0x20, 0x60]),
        "sub/Éclair.atr": atr(),
        "sub/eclair Deluxe.atr": atr(),
        "sub/Mixed Case Quest.car": b"CART" + bytes(12) + bytes(8192),
        "notes.txt": b"not a game",
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def fold(s):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in s)


def key(game, column):
    name, typ, last, plays, variants = game
    if column == 0:
        return fold(name)  # strcasecmp: bytes with ASCII letters folded
    if column == 1:
        return typ
    if column == 2:
        return last
    if column == 3:
        return plays
    return -variants  # more variants first when ascending


def order(path):
    games, queries = [], []
    with open(path, "rb") as f:
        for line in f.read().split(b"\n"):
            if not line:
                continue
            if line.startswith(b"# "):
                parts = line[2:].split(b"\t")
                queries.append((parts[0], int(parts[1]), parts[2] == b"1"))
                continue
            name, typ, last, plays, variants = line.split(b"\t")
            games.append((name, int(typ), int(last), int(plays), int(variants)))
    for flt, column, descending in queries:
        shown = [g for g in games if fold(flt) in fold(g[0])]
        keys = sorted((key(g, column) for g in shown), reverse=descending)
        print(" ".join(k.hex() if isinstance(k, bytes) else str(k) for k in keys))


if __name__ == "__main__":
    if sys.argv[1] == "tree":
        tree(sys.argv[2])
    else:
        order(sys.argv[2])
