#!/usr/bin/env python3
"""Independent reader of compiled compatibility databases.

Reads the image named on the command line, checks its header and the placement of every
table, follows every link, and prints one canonical listing:

    version <n>
    title <name> | <tag key> <tag key> ...
    alias <title name> | <type key>:<value> <type key>:<value> ...   (rules sorted)

Large rule values (types 4-7) are printed as the 64 hex digits of their blob, others as
16 hex digits. Exits non-zero with a message when the image breaks the format.
"""
import struct
import sys

SIGNATURE = b"\x89QVCompatDB\r\n\x1a\n\x00"
TYPE_KEYS = ["cart", "disk", "dosboot", "exe", "cartfilesha256", "diskfilesha256",
             "dosbootfilesha256", "exefilesha256", "tapefilesha256"]
# (header offset of the link, element size)
TABLES = {
    "types": (32, 12), "rules": (40, 16), "aliases": (48, 8), "titles": (56, 12),
    "tags": (64, 4), "taglists": (72, 4), "strings": (80, 1), "blobs": (88, 4),
}
ORDER = ["types", "rules", "titles", "aliases", "tags", "taglists", "blobs", "strings"]


def fail(msg):
    print("compatdb_reader: " + msg, file=sys.stderr)
    sys.exit(1)


def link(data, field):
    return field + struct.unpack_from("<i", data, field)[0]


def cstring(data, start, end):
    nul = data.index(b"\0", start, end)
    return data[start:nul].decode("utf-8")


def main():
    data = open(sys.argv[1], "rb").read()
    if len(data) < 96 or data[:16] != SIGNATURE:
        fail("bad signature")
    version = struct.unpack_from("<I", data, 16)[0]
    if version & ~0xFF != 512:
        fail("bad version %d" % version)
    if data[20:32] != bytes(12):
        fail("reserved bytes not zero")
    t = {}
    for name, (off, size) in TABLES.items():
        start = link(data, off)
        count = struct.unpack_from("<I", data, off + 4)[0]
        if start < 96 or start + count * size > len(data):
            fail("table %s outside the image" % name)
        if name != "strings" and start % 4:
            fail("table %s not aligned" % name)
        t[name] = (start, count)
    # The compiler writes the tables in this order, back to back with 4-byte alignment.
    pos = 96
    for name in ORDER:
        start, count = t[name]
        if name != "strings":
            pos = (pos + 3) & ~3
        if start != pos:
            fail("table %s at %d, expected %d" % (name, start, pos))
        pos += count * TABLES[name][1]
    if pos != len(data):
        fail("image size %d, tables end at %d" % (len(data), pos))

    s_start, s_size = t["strings"]
    s_end = s_start + s_size

    def string_at(target):
        if not s_start <= target < s_end:
            fail("string link outside the string table")
        return cstring(data, target, s_end)

    tags = [string_at(link(data, t["tags"][0] + 4 * i)) for i in range(t["tags"][1])]
    taglist = struct.unpack_from("<%dI" % t["taglists"][1], data, t["taglists"][0])

    titles = []
    for i in range(t["titles"][1]):
        base = t["titles"][0] + 12 * i
        name = string_at(link(data, base))
        lst = link(data, base + 4)
        n = struct.unpack_from("<I", data, base + 8)[0]
        if (lst - t["taglists"][0]) % 4 or lst < t["taglists"][0]:
            fail("tag list link misplaced")
        first = (lst - t["taglists"][0]) // 4
        if first + n > t["taglists"][1]:
            fail("tag list run outside the table")
        titles.append((name, [tags[taglist[first + k]] for k in range(n)]))

    aliases = [struct.unpack_from("<II", data, t["aliases"][0] + 8 * i) for i in range(t["aliases"][1])]
    rules = [struct.unpack_from("<QII", data, t["rules"][0] + 16 * i) for i in range(t["rules"][1])]
    blob_start, blob_words = t["blobs"]
    blobs = [data[blob_start + 32 * i: blob_start + 32 * i + 32] for i in range(blob_words // 8)]
    if blobs != sorted(blobs):
        fail("blobs not sorted")

    rule_type = [None] * len(rules)
    prev_type = -1
    for i in range(t["types"][1]):
        base = t["types"][0] + 12 * i
        rtype, = struct.unpack_from("<I", data, base)
        first = link(data, base + 4)
        count, = struct.unpack_from("<I", data, base + 8)
        if rtype <= prev_type:
            fail("rule types not ascending")
        prev_type = rtype
        if (first - t["rules"][0]) % 16:
            fail("rule run link misplaced")
        r0 = (first - t["rules"][0]) // 16
        values = [rules[r0 + k][0] for k in range(count)]
        if values != sorted(values):
            fail("rules of type %d not sorted" % rtype)
        for k in range(count):
            rule_type[r0 + k] = rtype
    if None in rule_type:
        fail("rule outside every run")

    members = {}
    for i, (value, alias, nxt) in enumerate(rules):
        members.setdefault(alias, []).append(i)
    for alias, idx in members.items():
        # The ring visits the alias's rules in ascending order and closes.
        ring = [idx[0]]
        while rules[ring[-1]][2] != idx[0]:
            ring.append(rules[ring[-1]][2])
            if len(ring) > len(idx):
                fail("ring of alias %d does not close" % alias)
        if ring != idx:
            fail("ring of alias %d is %s, expected %s" % (alias, ring, idx))
        if aliases[alias][0] != len(idx):
            fail("alias %d counts %d rules, has %d" % (alias, aliases[alias][0], len(idx)))

    print("version %d" % version)
    for name, tl in titles:
        print("title %s |%s" % (name, "".join(" " + k for k in tl)))
    for a, (count, title) in enumerate(aliases):
        items = []
        for i in members.get(a, []):
            value, _, _ = rules[i]
            rtype = rule_type[i]
            if 4 <= rtype <= 7:
                if value % 32 or value // 32 >= len(blobs):
                    fail("blob offset %d" % value)
                text = blobs[value // 32].hex().upper()
            else:
                text = "%016X" % value
            items.append("%s:%s" % (TYPE_KEYS[rtype], text))
        print("alias %s |%s" % (titles[title][0], "".join(" " + x for x in sorted(items))))


main()
