# Sorts each block of lines (blocks separated by an empty line) the way the Add Device menu and
# the extended-command list order labels: bytes compared with ASCII letters folded to lower case.
import sys

blocks = open(sys.argv[1], "rb").read().split(b"\n\n")
out = []
for block in blocks:
    lines = [l for l in block.split(b"\n") if l]
    out.append(b"\n".join(sorted(lines, key=lambda s: s.lower())))
sys.stdout.buffer.write(b"\n\n".join(out))
