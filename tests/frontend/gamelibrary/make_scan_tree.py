"""Builds the folder trees and archives the game library scan tests read.

usage: make_scan_tree.py ROOT

ROOT/tree      a source folder: games, names that are no games, pictures, a symbolic-link
               loop, a link to a file, a .gz that is no zip, and set.zip (folder entries, a
               nested zip, a UTF-8-flagged name, a code-page-437 name, pictures)
ROOT/deep      a chain of 66 nested folders, a game in the 64th and the 65th
ROOT/single    Game.ATR beside GAME.PNG, for a single-file source
Prints the modification time of ROOT/tree in nanoseconds.
"""
import gzip
import io
import os
import sys
import zipfile

root = sys.argv[1]
tree = os.path.join(root, "tree")


def write(path, size, fill=b"\x01"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(fill * size)


write(os.path.join(tree, "Game.atr"), 92176)
write(os.path.join(tree, "game.ATR.bak"), 10)
write(os.path.join(tree, ".hidden.atr"), 10)
write(os.path.join(tree, ".dots", "Hidden.xex"), 10)
write(os.path.join(tree, "Game.png"), 16)
write(os.path.join(tree, "Tune.sap"), 10)
write(os.path.join(tree, "Song.vgz"), 10)
write(os.path.join(tree, "Star_Raiders (1980).car"), 8192)
write(os.path.join(tree, "sub", "Other.xex"), 300)
write(os.path.join(tree, "sub", "deeper", "Mule - Disk 1.atr"), 111)
write(os.path.join(tree, "sub", "deeper", "Mule - Disk 2.atr"), 222)
os.symlink("../..", os.path.join(tree, "sub", "deeper", "loop"))
os.symlink("sub/Other.xex", os.path.join(tree, "Linked.xex"))
os.symlink("missing.atr", os.path.join(tree, "Dangling.atr"))
with open(os.path.join(tree, "fake.gz"), "wb") as f:
    f.write(gzip.compress(b"not a zip archive" * 10))

inner = io.BytesIO()
with zipfile.ZipFile(inner, "w") as z:
    z.writestr("Inner.atr", b"\x02" * 50)

with zipfile.ZipFile(os.path.join(tree, "set.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("Disks/"), b"")
    z.writestr("Disks/Game (Side A).atr", b"\x03" * 1234)
    z.writestr("Disks/cover.png", b"\x04" * 20)
    z.writestr("Disks/Other.png", b"\x04" * 20)
    z.writestr("inner.zip", inner.getvalue())
    z.writestr("\u00dcnic\u00f6de.xex", b"\x05" * 77)  # not ASCII: stored as UTF-8, flag 11
    z.writestr("DosX.rom", b"\x06" * 16)  # becomes DOS\x81 (code page 437) below
    z.writestr("notes.txt", b"hello")
data = open(os.path.join(tree, "set.zip"), "rb").read()
assert data.count(b"DosX.rom") == 2  # the local header and the directory entry
with open(os.path.join(tree, "set.zip"), "wb") as f:
    f.write(data.replace(b"DosX.rom", b"Dos\x81.rom"))

deep = os.path.join(root, "deep")
path = deep
for i in range(1, 66):
    path = os.path.join(path, "d%d" % i)
    if i in (64, 65):
        write(os.path.join(path, "Level%d.xex" % i), 5)

write(os.path.join(root, "single", "Game.ATR"), 720)
write(os.path.join(root, "single", "GAME.PNG"), 5)
write(os.path.join(root, "single", "sub", "game.png"), 5)

for name, ns in (("Game.atr", 1700000000123456789), ("sub/Other.xex", 1600000000000000300),
                 ("sub/deeper/Mule - Disk 1.atr", 1600000000000000001),
                 ("sub/deeper/Mule - Disk 2.atr", 1600000000000000002),
                 ("Star_Raiders (1980).car", 1600000000000000003)):
    os.utime(os.path.join(tree, name), ns=(ns, ns))
print(os.stat(tree).st_mtime_ns)
