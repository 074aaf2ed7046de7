"""An independent reading of the settings file format, for the migration round trip.

  settingsini.py make FILE     writes a settings file with values of every type and escape
  settingsini.py compare A B [alone]
                               prints "ok" when the User\\QuelvanSDL trees of A and B hold the
                               same values (with "alone": and B holds no other tree); else the
                               difference
"""
import re
import sys


def make(path):
    lines = ["; a settings file made by hand", ""]
    lines += ["[User\\QuelvanSDL]", '"Int" = -5', '"Hex" = 0x10', '"Text" = "plain"', ""]
    lines += ["[User\\QuelvanSDL\\Settings\\Deep\\Er]",
              '"Escapes" = "tab\\there \\"quoted\\" back\\\\slash \\u00e9\\u0041B"',
              '"Bin" = [00 7F 80 FF]', '"Empty" = []', '"Big" = 2147483648', ""]
    lines += ["[User\\QuelvanSDL\\Saved filespecs]", '"6c6f6164" = "/home/u/d\\u00e9mo/game.atr"', ""]
    lines += ["[User\\SomethingElse]", '"NotMine" = 1', ""]
    lines += ["[Shared\\Machine]", '"Shared" = 2', ""]
    open(path, "wb").write("\r\n".join(lines).encode("ascii"))


def decode_string(s):
    out, i = [], 0
    simple = {'"': '"', "'": "'", "?": "?", "\\": "\\", "a": "\a", "b": "\b", "f": "\f", "n": "\n",
              "r": "\r", "t": "\t", "v": "\v"}
    while i < len(s):
        c = s[i]
        if c == '"':
            break
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = s[i + 1]
        if e in simple:
            out.append(simple[e])
            i += 2
        elif e in "ux":
            m = re.match(r"[0-9A-Fa-f]{1,4}" if e == "u" else r"[0-9A-Fa-f]{1,100}", s[i + 2:])
            out.append(chr(int(m.group(0), 16) % (1 << 32)))
            i += 2 + len(m.group(0))
        else:
            break
    return "".join(out)


def parse(path):
    values, key = {}, None
    for raw in open(path, "rb").read().decode("latin-1").splitlines():
        line = raw.lstrip(" \t")
        if line.startswith("["):
            key = line[1:line.index("]")]
            continue
        m = re.match(r'"([^"]*)"[ \t]*=[ \t]*(.*)', line)
        if not m or key is None:
            continue
        name, v = m.groups()
        if v.startswith('"'):
            val = ("s", decode_string(v[1:]))
        elif v.startswith("["):
            val = ("b", bytes(int(x, 16) for x in re.findall(r"[0-9A-Fa-f]{2}", v)))
        else:
            n = int(v, 0)
            val = ("i", ((n + (1 << 31)) % (1 << 32)) - (1 << 31))
        values[(key.lower(), name.lower())] = val
    return values


def compare(a, b, alone):
    va, vb = parse(a), parse(b)
    mine = lambda d: {k: v for k, v in d.items() if k[0] == "user\\quelvansdl" or k[0].startswith("user\\quelvansdl\\")}
    if mine(va) != mine(vb):
        print("differ: %r vs %r" % (sorted(mine(va).items()), sorted(mine(vb).items())))
    elif alone and set(vb) != set(mine(vb)):
        print("extra keys: %r" % sorted(set(vb) - set(mine(vb))))
    elif len(mine(va)) != 8:
        print("expected 8 values, read %d" % len(mine(va)))
    else:
        print("ok")


if sys.argv[1] == "make":
    make(sys.argv[2])
else:
    compare(sys.argv[2], sys.argv[3], sys.argv[4:] == ["alone"])
