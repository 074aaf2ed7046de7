# Prints what the footer of a VHD file says: disk type, current size and CHS geometry, read from
# the copy at the end of the file (every VHD has one there).
import struct
import sys

data = open(sys.argv[1], "rb").read()
footer = data[-512:]
assert footer[:8] == b"conectix", "no footer"
current = struct.unpack(">Q", footer[48:56])[0]
cyl, heads, spt = struct.unpack(">HBB", footer[56:60])
disk_type = struct.unpack(">I", footer[60:64])[0]
print(f"type={disk_type} size={current} chs={cyl}/{heads}/{spt}")
