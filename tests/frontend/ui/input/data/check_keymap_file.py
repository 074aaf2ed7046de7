"""Checks an exported keyboard map file with Python's json module.

Usage: check_keymap_file.py FILE EXPECTED
EXPECTED lists the bindings as hexadecimal 32-bit key-map entries separated by commas. Prints
"ok" or the first difference and exits non-zero."""
import json
import sys


def expected_object(entry):
    """The binding object a key-map entry must be written as, members in file order."""
    result = entry & 0x1FF
    key = (entry >> 9) & 0xFFFF
    obj = [("scancode", result)]
    if entry & 0x20000000:
        obj.append(("char", chr(key) if 0x20 <= key <= 0x7E else key))
    else:
        is_name = ord("0") <= key <= ord("9") or ord("A") <= key <= ord("Z")
        obj.append(("vk", chr(key) if is_name else key))
        modifiers = (entry >> 25) & 15
        if modifiers:
            obj.append(("modifiers", modifiers))
    return obj


def main():
    raw = open(sys.argv[1], "rb").read()
    entries = sorted(int(x, 16) for x in sys.argv[2].split(",") if x)
    text = raw.decode("utf-8")
    if not text.endswith("\r\n"):
        sys.exit("no final CR LF")
    if "\n" in text.replace("\r\n", ""):
        sys.exit("a line ends without CR")
    root = json.loads(text, object_pairs_hook=lambda pairs: pairs)
    names = [name for name, _ in root]
    if names != [".comment", ".type", "mappings"]:
        sys.exit("root members %r" % names)
    values = dict(root)
    if values[".comment"] != "Quelvan keyboard map" or values[".type"] != "keymap":
        sys.exit("header values %r" % values)
    got = values["mappings"]
    want = [expected_object(e) for e in entries]
    if got != want:
        sys.exit("mappings %r, expected %r" % (got, want))
    print("ok")


main()
