#!/usr/bin/env python3
"""Seeds for the compatibility database fuzz target: small compiled images (mode byte 0) and
editable databases (mode byte 1), written into the folder named on the command line."""
import hashlib
import json
import os
import struct
import sys

SIG = b"\x89QVCompatDB\r\n\x1a\n\x00"


def image(titles, tags, rules, blobs):
    """titles: [(name, [tag index])]; rules: {type: [(value, alias, next)]};
    aliases are one per title. Tables in the compiler's order."""
    types = sorted(rules)
    out = {}
    body = bytearray()

    def place(name, data, align=4):
        while (96 + len(body)) % align:
            body.append(0)
        out[name] = 96 + len(body)
        body.extend(data)

    rule_bytes = bytearray()
    index = bytearray()
    for t in types:
        index += struct.pack("<IiI", t, 0, len(rules[t]))
        for v, a, n in rules[t]:
            rule_bytes += struct.pack("<QII", v, a, n)
    strings = bytearray()
    name_at = []
    for name, _ in titles:
        name_at.append(len(strings))
        strings += name.encode() + b"\0"
    tag_at = []
    for key in tags:
        tag_at.append(len(strings))
        strings += key.encode() + b"\0"
    lists = bytearray()
    list_at = []
    for _, tl in titles:
        list_at.append(len(lists) // 4)
        lists += struct.pack("<%dI" % len(tl), *tl)
    place("types", index)
    place("rules", rule_bytes)
    place("titles", bytes(12 * len(titles)))
    place("aliases", b"".join(struct.pack("<II", 1, i) for i in range(len(titles))))
    place("tags", bytes(4 * len(tags)))
    place("lists", lists)
    place("blobs", b"".join(sorted(blobs)))
    place("strings", strings, 1)
    img = bytearray(SIG + struct.pack("<I", 512) + bytes(12)) + bytearray(64) + body

    def link(field, target):
        struct.pack_into("<i", img, field, target - field)

    pos = out["rules"]
    for i, t in enumerate(types):
        link(out["types"] + 12 * i + 4, pos)
        pos += 16 * len(rules[t])
    for i in range(len(titles)):
        link(out["titles"] + 12 * i, out["strings"] + name_at[i])
        link(out["titles"] + 12 * i + 4, out["lists"] + 4 * list_at[i])
        struct.pack_into("<I", img, out["titles"] + 12 * i + 8, len(titles[i][1]))
    for i in range(len(tags)):
        link(out["tags"] + 4 * i, out["strings"] + tag_at[i])
    counts = [("types", len(types)), ("rules", len(rule_bytes) // 16), ("aliases", len(titles)),
              ("titles", len(titles)), ("tags", len(tags)), ("lists", len(lists) // 4),
              ("strings", len(strings)), ("blobs", 8 * len(blobs))]
    for i, (name, count) in enumerate(counts):
        link(32 + 8 * i, out[name])
        struct.pack_into("<I", img, 36 + 8 * i, count)
    return bytes(img)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    d1 = hashlib.sha256(b"one").digest()
    d2 = hashlib.sha256(b"two").digest()
    blobs = sorted([d1, d2])
    seeds = {
        "empty.img": image([], [], {}, []),
        "one.img": image([("Title", [0, 1])], ["basic", "custom"], {0: [(7, 0, 0)]}, []),
        "two.img": image([("A", [0]), ("B", [])], ["50hz"],
                         {5: [(0, 0, 0), (32, 1, 1)], 8: [(12345, 1, 2)]}, blobs),
    }
    for name, data in seeds.items():
        open(os.path.join(folder, name), "wb").write(b"\0" + data)
    edb = {".type": "compatdb", "titles": [
        {"name": "Game", "aliases": [{"rules": [{"type": "diskfilesha256", "value": d1.hex()},
                                                {"type": "cart", "value": "1F"}]},
                                     {"rules": [{"type": "tapefilesha256", "value": d2.hex()}]}],
         "tags": ["basic", "osb"]}],
        "tags": [{"key": "basic", "displayname": "BASIC"}, {"key": "osb", "displayname": "OS-B"}]}
    open(os.path.join(folder, "edb.json"), "wb").write(b"\1" + json.dumps(edb).encode())


main()
