#!/usr/bin/env python3
"""An independent model of the VHD format, written from Microsoft's published description of
the Virtual Hard Disk image format (version 1.0): footer and dynamic header checksums, the CHS
rule of its appendix, a reader of fixed, dynamic and differencing images, and damaged copies
of an image for the tests of the image reader.

  vhd_model.py chs SECTORS            -> "cylinders heads sectors"
  vhd_model.py toraw IMAGE OUT        -> the disk contents as a raw file
  vhd_model.py check IMAGE            -> "ok" when footer (and header) checksums hold
  vhd_model.py mutate IMAGE OUT KIND  -> a damaged copy (see KINDS)
"""
import struct
import sys


def checksum(record, field):
    total = sum(b for i, b in enumerate(record) if not field <= i < field + 4)
    return (~total) & 0xFFFFFFFF


def footer_of(data):
    if data[-511:-503] == b"conectix":
        return bytearray(data[-511:] + b"\0"), len(data) - 511
    return bytearray(data[-512:]), len(data) - 512


def header_of(data, footer):
    offset = struct.unpack(">Q", footer[16:24])[0]
    return bytearray(data[offset:offset + 1024]), offset


def chs(total_sectors):
    # Appendix "CHS Calculation" of the format document.
    if total_sectors > 65535 * 16 * 255:
        total_sectors = 65535 * 16 * 255
    if total_sectors >= 65535 * 16 * 63:
        spt, heads = 255, 16
        cth = total_sectors // spt
    else:
        spt = 17
        cth = total_sectors // spt
        heads = (cth + 1023) // 1024
        if heads < 4:
            heads = 4
        if cth >= heads * 1024 or heads > 16:
            spt, heads = 31, 16
            cth = total_sectors // spt
        if cth >= heads * 1024:
            spt, heads = 63, 16
            cth = total_sectors // spt
    return cth // heads, heads, spt


def read_image(path):
    data = open(path, "rb").read()
    footer, _ = footer_of(data)
    assert footer[:8] == b"conectix", "cookie"
    assert struct.unpack(">I", footer[64:68])[0] == checksum(footer, 64), "footer checksum"
    size = struct.unpack(">Q", footer[48:56])[0]
    dtype = struct.unpack(">I", footer[60:64])[0]
    if dtype == 2:
        return (data[:size] + bytes(max(0, size - len(data))))[:size]
    header, _ = header_of(data, footer)
    assert header[:8] == b"cxsparse", "header cookie"
    assert struct.unpack(">I", header[36:40])[0] == checksum(header, 36), "header checksum"
    table = struct.unpack(">Q", header[16:24])[0]
    entries, block = struct.unpack(">II", header[28:36])
    parent = None
    if dtype == 4:
        for i in range(8):
            loc = header[576 + 24 * i:600 + 24 * i]
            if loc[:4] == b"W2ku":
                length, off = struct.unpack(">I", loc[8:12])[0], struct.unpack(">Q", loc[16:24])[0]
                parent = read_image(data[off:off + length].decode("utf-16-le"))
        assert parent is not None, "parent locator"
    bitmap_size = ((block // 512 + 7) // 8 + 511) // 512 * 512
    out = bytearray(size)
    for b in range(entries):
        entry = struct.unpack(">I", data[table + 4 * b:table + 4 * b + 4])[0]
        for s in range(block // 512):
            at = b * block + s * 512
            if at >= size:
                break
            present = False
            if entry != 0xFFFFFFFF:
                bm = data[entry * 512 + s // 8]
                present = bool(bm & (0x80 >> (s % 8)))
            if present:
                src = entry * 512 + bitmap_size + s * 512
                out[at:at + 512] = data[src:src + 512]
            elif parent is not None:
                out[at:at + 512] = parent[at:at + 512]
    return bytes(out)


def refresh_footer(data, footer, pos):
    struct.pack_into(">I", footer, 64, checksum(footer, 64))
    data[pos:pos + 512] = footer[:len(data) - pos]
    if struct.unpack(">I", footer[60:64])[0] != 2:
        data[0:512] = footer


def refresh_header(data, header, offset):
    struct.pack_into(">I", header, 36, checksum(header, 36))
    data[offset:offset + 1024] = header


KINDS = ("footer511", "badchecksum", "badcookie", "version2", "features0", "batpasteof", "maxentries1")


def mutate(src, dst, kind):
    data = bytearray(open(src, "rb").read())
    footer, pos = footer_of(data)
    if kind == "footer511":
        # Older writers leave the footer's last (reserved) byte out.
        del data[-1]
    elif kind == "badchecksum":
        data[pos + 64] ^= 0x01
    elif kind == "badcookie":
        data[pos] = ord("C")
    elif kind == "version2":
        struct.pack_into(">I", footer, 12, 0x00020000)
        refresh_footer(data, footer, pos)
    elif kind == "features0":
        struct.pack_into(">I", footer, 8, 0)
        refresh_footer(data, footer, pos)
    elif kind in ("batpasteof", "maxentries1"):
        header, offset = header_of(data, footer)
        if kind == "maxentries1":
            struct.pack_into(">I", header, 28, struct.unpack(">I", header[28:32])[0] + 1)
            refresh_header(data, header, offset)
        else:
            table = struct.unpack(">Q", header[16:24])[0]
            struct.pack_into(">I", data, table, (len(data) + 512) // 512)
    else:
        raise SystemExit("unknown kind " + kind)
    open(dst, "wb").write(data)


def main(argv):
    if argv[1] == "chs":
        print("%d %d %d" % chs(int(argv[2])))
    elif argv[1] == "toraw":
        open(argv[3], "wb").write(read_image(argv[2]))
    elif argv[1] == "check":
        read_image(argv[2])
        print("ok")
    elif argv[1] == "mutate":
        mutate(argv[2], argv[3], argv[4])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
