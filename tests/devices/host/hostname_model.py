#!/usr/bin/env python3
"""An independent model of the host folder name codec.

Input lines on stdin:
  E <hex of the UTF-8 host name>          -> four encodings: short+marks short long+marks long
  P <flags> <hex of the machine name>     -> "fail" or "ok <hex of the UTF-8 path>"
     flags: six 0/1 digits: allow empty, wildcards, path, lower case, long names,
     and whether the prefix "PRE" is given.
One output line per input line, fields separated by spaces (each encoding in hex).
"""
import sys

RESERVED = {"CON", "PRN", "AUX", "NUL"} | {"COM%d" % i for i in range(1, 10)} | {"LPT%d" % i for i in range(1, 10)}
DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUV"


def is_device(name):
    return name.split(".", 1)[0].upper() in RESERVED


def valid_short(b):
    return 65 <= b <= 90 or 48 <= b <= 57 or b == 95


def fnv(h, b):
    return ((h ^ b) * 16777619) & 0xFFFFFFFF


def mark(h):
    f = h ^ (h >> 10) ^ (h >> 20) ^ (h >> 30)
    return "_" + DIGITS[(f >> 5) & 31] + DIGITS[f & 31]


def upper(b):
    return b - 32 if 97 <= b <= 122 else b


def encode(name, marks, long_names):
    data = name.encode("utf-8")
    if data[:1] in (b"!", b"$"):
        data = data[1:]
    h = 2166136261
    marked = False
    if long_names:
        out = ""
        for b in data:
            if not 0x20 <= b <= 0x7B:
                h = fnv(h, b)
                marked = True
                continue
            if len(out) >= 61:
                h = fnv(h, b)
            if len(out) >= 64:
                marked = True
                continue
            out += chr(b)
        if marked and marks:
            out = out[:61] + mark(h)
        return out
    i = data.rfind(b".")
    base, ext = (data, b"") if i < 0 else (data[:i], data[i + 1:])
    out = ""
    for b in base:
        u = upper(b)
        if valid_short(u):
            if len(out) >= 5:
                h = fnv(h, u)
            if len(out) >= 8:
                marked = True
            else:
                out += chr(u)
        else:
            h = fnv(h, u)
            marked = True
    e = ""
    for b in ext:
        u = upper(b)
        if valid_short(u) and len(e) < 3:
            e += chr(u)
        else:
            h = fnv(h, u)
            marked = True
    if marked and marks:
        out = out[:5] + mark(h)
    return out + "." + e


def parse(name, allow_empty, allow_wild, allow_path, lower, long_names, prefix):
    """Returns the path or None. Components are handled as a list."""
    comps = [c for c in prefix.split("\\") if c] if prefix else []
    limit = 64 if long_names else 8
    i = 0
    n = len(name)
    cur = None  # the component being built, or None before its first character
    wild = False
    in_ext = False
    ext_count = name_count = 0

    def finish(last):
        nonlocal cur
        if cur is not None:
            if (not last or not wild) and (is_device(cur) or (last and cur.startswith("!"))):
                cur = "!" + cur
            comps.append(cur)
        cur = None

    while i < n:
        c = name[i]
        nxt = name[i + 1] if i + 1 < n else ""
        if c in "\\>":
            if wild or not allow_path or (in_ext and ext_count == 0):
                return None
            finish(False)
            in_ext = False
            ext_count = name_count = 0
            i += 1
            continue
        if cur is None and c == "." and nxt in ("", "\\", ">"):
            if not allow_path:
                return None
            i += 1
            continue
        if cur is None and c == "." and nxt == "." and (name[i + 2] if i + 2 < n else "") in ("", "\\", ">"):
            if not allow_path:
                return None
            if comps:
                comps.pop()
            i += 3
            continue
        if cur is None:
            cur = ""
        b = ord(c)
        if not long_names:
            if c == ".":
                if in_ext:
                    return None
                in_ext = True
                cur += "."
                i += 1
                continue
            b = upper(b)
            if chr(b) in "*?":
                wild = True
            elif not valid_short(b):
                return None
        else:
            if chr(b) in "*?":
                wild = True
            elif not 0x20 <= b <= 0x7B or chr(b) == "/":
                return None
        if in_ext:
            if ext_count >= 3:
                break
            ext_count += 1
        else:
            if name_count >= limit:
                return None
            name_count += 1
        if not long_names and lower and 65 <= b <= 90:
            b += 32
        cur += chr(b)
        i += 1
    if not allow_empty and name_count == 0 and ext_count == 0:
        return None
    if wild and not allow_wild:
        return None
    finish(True)
    return "\\".join(comps)


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "E":
            name = bytes.fromhex(parts[1]).decode("utf-8") if len(parts) > 1 else ""
            outs = [encode(name, True, False), encode(name, False, False), encode(name, True, True),
                    encode(name, False, True)]
            print(" ".join(o.encode("latin-1").hex() or "-" for o in outs))
        else:
            f = [ch == "1" for ch in parts[1]]
            name = bytes.fromhex(parts[2]).decode("latin-1") if len(parts) > 2 else ""
            r = parse(name, f[0], f[1], f[2], f[3], f[4], "PRE" if f[5] else "")
            print("fail" if r is None else "ok " + (r.encode("utf-8").hex() or "-"))


main()
