"""Python's own codec as the model of host text: each input line is a byte string in hex; each
output line gives the code points of bytes.decode("utf-8", "surrogateescape") in hex, then "|",
then the UTF-8 of bytes.decode("utf-8", "backslashreplace") in hex."""
import sys

with open(sys.argv[1]) as f:
    for line in f:
        data = bytes.fromhex(line.strip())
        points = " ".join("%x" % ord(c) for c in data.decode("utf-8", "surrogateescape"))
        shown = data.decode("utf-8", "backslashreplace").encode("utf-8").hex()
        print(points + "|" + shown)
