"""Checks a crash report file byte by byte: blocks of a header line, a local time, a phase and a
message, each line ended by a single LF, each block followed by an empty line. Arguments: the
file, then the expected phase and message of each block in order. Prints "ok" or the fault."""
import re
import sys

data = open(sys.argv[1], "rb").read()
expected = sys.argv[2:]
block = re.compile(rb"=== Quelvan crash report ===\nTime:    (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\n"
                   rb"Phase:   ([^\n\r]*)\nMessage: ([^\n\r]*)\n\n")
pos = 0
found = []
while pos < len(data):
    m = block.match(data, pos)
    if not m:
        print("bad block at byte %d: %r" % (pos, data[pos:pos + 40]))
        sys.exit(0)
    found += [m.group(2).decode(), m.group(3).decode()]
    pos = m.end()
print("ok" if found == expected else "blocks %r, expected %r" % (found, expected))
