#!/usr/bin/python3
"""Independent reader of the recorder's AVI files.

  avimodel.py walk FILE         checks the RIFF structure and prints a summary as JSON
  avimodel.py frames FILE OUT   decodes every video chunk (uncompressed, RLE8 or ZMBV) to
                                packed RGB24 frames, top row first, into OUT; an empty chunk
                                repeats the previous frame
  avimodel.py audio FILE OUT    concatenates the audio chunks into OUT

The walker follows every RIFF segment and checks: the first "movi" list on a multiple of
2,048 from 8,192 on (10,240 in the recorder's files, "movi_pos"), the header padded by "JUNK", "avih"/"strh"/"strf" sizes, the "odml"/"dmlh" total, "idx1" offsets
and flags against the chunks actually found, the "INFO" list, and every "indx" super-index and
"ix" sub-index entry landing on a chunk header of the right id and size. Any failed check exits
with status 1 and the reason on stderr.
"""
import json
import mmap
import struct
import sys
import zlib


class Fail(Exception):
    pass


def check(cond, msg):
    if not cond:
        raise Fail(msg)


def read_chunks(data, start, end):
    pos = start
    while pos < end:
        check(pos + 8 <= end, "chunk header past list end at %d" % pos)
        ckid = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        check(pos + 8 + size <= end, "chunk %r at %d overruns its list" % (ckid, pos))
        yield pos, ckid, size
        pos += 8 + size + (size & 1)


def walk(data):
    info = {"segments": [], "chunks": [], "streams": []}
    check(data[0:4] == b"RIFF" and data[8:12] == b"AVI ", "not RIFF AVI")
    riff_size = struct.unpack_from("<I", data, 4)[0]
    first_end = 8 + riff_size
    check(first_end <= len(data), "RIFF size past file end")
    movi_pos = None
    for pos, ckid, size in read_chunks(data, 12, first_end):
        if ckid == b"LIST" and data[pos + 8:pos + 12] == b"hdrl":
            walk_hdrl(data, pos + 12, pos + 8 + size, info)
        elif ckid == b"LIST" and data[pos + 8:pos + 12] == b"movi":
            movi_pos = pos
            info["segments"].append({"riff": 0, "movi": pos, "movi_size": size})
            walk_movi(data, pos + 12, pos + 8 + size, info)
        elif ckid == b"idx1":
            check(movi_pos is not None, "idx1 before movi")
            info["idx1"] = walk_idx1(data, pos + 8, size, movi_pos, info)
        elif ckid == b"LIST" and data[pos + 8:pos + 12] == b"INFO":
            info["info"] = {data[p:p + 4].decode(): data[p + 8:p + 8 + s].rstrip(b"\0").decode("latin-1")
                            for p, c, s in read_chunks(data, pos + 12, pos + 8 + size) if c != b"CSET"}
        elif ckid == b"JUNK":
            check(movi_pos is None, "JUNK after the header in the first segment")
            info["header_junk"] = size
    check(movi_pos is not None and movi_pos >= 8192 and movi_pos % 2048 == 0, "first movi at %s" % movi_pos)
    info["movi_pos"] = movi_pos
    pos = first_end
    while pos < len(data):
        check(data[pos:pos + 4] == b"RIFF" and data[pos + 8:pos + 12] == b"AVIX", "segment %d is not AVIX" % pos)
        size = struct.unpack_from("<I", data, pos + 4)[0]
        end = pos + 8 + size
        check(end <= len(data), "AVIX past file end")
        for p, ckid, s in read_chunks(data, pos + 12, end):
            check(ckid == b"LIST" and data[p + 8:p + 12] == b"movi", "AVIX holds %r" % ckid)
            info["segments"].append({"riff": pos, "movi": p, "movi_size": s})
            walk_movi(data, p + 12, p + 8 + s, info)
        pos = end
    check(pos == len(data), "bytes after the last segment")
    walk_indexes(data, info)
    return info


def walk_hdrl(data, start, end, info):
    for pos, ckid, size in read_chunks(data, start, end):
        if ckid == b"avih":
            check(size == 56, "avih size %d" % size)
            f = struct.unpack_from("<14I", data, pos + 8)
            info["avih"] = {"usec": f[0], "max_bytes": f[1], "flags": f[3], "frames": f[4],
                            "streams": f[6], "width": f[8], "height": f[9]}
        elif ckid == b"LIST" and data[pos + 8:pos + 12] == b"strl":
            stream = {}
            for p, c, s in read_chunks(data, pos + 12, pos + 8 + size):
                if c == b"strh":
                    check(s == 56, "strh size %d" % s)
                    h = struct.unpack_from("<4s4sIHHIIIIIIII4h", data, p + 8)
                    stream.update(type=h[0].decode(), handler=h[1].decode("latin-1"), scale=h[6], rate=h[7],
                                  length=h[9], bufsize=h[10], samplesize=h[12])
                elif c == b"strf":
                    stream["strf"] = data[p + 8:p + 8 + s].hex()
                elif c == b"JUNK":
                    stream["placeholder"] = s
                    check(not any(data[p + 8:p + 8 + s]), "placeholder JUNK not zero")
                elif c == b"indx":
                    stream["indx_pos"] = p
                    stream["placeholder"] = s
            info["streams"].append(stream)
        elif ckid == b"LIST" and data[pos + 8:pos + 12] == b"odml":
            for p, c, s in read_chunks(data, pos + 12, pos + 8 + size):
                check(c == b"dmlh" and s == 248, "odml holds %r of %d" % (c, s))
                info["dmlh_frames"] = struct.unpack_from("<I", data, p + 8)[0]


def walk_movi(data, start, end, info):
    for pos, ckid, size in read_chunks(data, start, end):
        if ckid[0:2] == b"ix" or ckid == b"JUNK":
            if ckid[0:2] == b"ix":
                info.setdefault("ix", []).append(pos)
            continue
        check(ckid[2:4] in (b"db", b"dc", b"wb"), "unexpected chunk %r" % ckid)
        info["chunks"].append((pos, ckid.decode(), size))


def walk_idx1(data, start, size, movi_pos, info):
    first_riff_end = 8 + struct.unpack_from("<I", data, 4)[0]
    firsts = [c for c in info["chunks"] if c[0] < first_riff_end]
    check(size == 16 * len(firsts), "idx1 holds %d entries for %d chunks" % (size // 16, len(firsts)))
    flags = []
    for i, (pos, ckid, csize) in enumerate(firsts):
        e_id, e_flags, e_off, e_size = struct.unpack_from("<4sIII", data, start + 16 * i)
        check(e_id.decode() == ckid and e_off == pos - (movi_pos + 8) and e_size == csize,
              "idx1 entry %d does not match its chunk" % i)
        check(e_flags in (0, 0x10), "idx1 flags %x" % e_flags)
        flags.append(e_flags)
    return flags


def walk_indexes(data, info):
    chunks = {c[0]: c for c in info["chunks"]}
    info["indexed"] = {}
    for stream in info["streams"]:
        if "indx_pos" not in stream:
            continue
        p = stream["indx_pos"]
        longs, sub, itype, used, ckid = struct.unpack_from("<HBBI4s", data, p + 8)
        check(longs == 4 and itype == 0, "indx header")
        covered = []
        for i in range(used):
            qw, size, duration = struct.unpack_from("<QII", data, p + 32 + 16 * i)
            check(data[qw:qw + 2] == b"ix" and data[qw + 2:qw + 4] == ckid[0:2], "indx entry %d not on an ix chunk" % i)
            n = struct.unpack_from("<I", data, qw + 12)[0]
            check(size == 8 * n + 32, "indx entry size")
            check(struct.unpack_from("<I", data, qw + 4)[0] == 8 * n + 24, "ix size")
            check(data[qw + 16:qw + 20] == ckid, "ix chunk id")
            base = struct.unpack_from("<Q", data, qw + 20)[0]
            total = 0
            for k in range(n):
                off, s = struct.unpack_from("<II", data, qw + 32 + 8 * k)
                header = base - 8 + off
                check(header in chunks and chunks[header][1] == ckid.decode(), "ix entry off a chunk header")
                check(chunks[header][2] == s & 0x7FFFFFFF, "ix entry size")
                check(off < 2 ** 32, "ix offset")
                covered.append((header, s >> 31))
                total += s & 0x7FFFFFFF
            expected = total // stream["samplesize"] if stream["samplesize"] else n
            check(duration == expected, "indx duration %d, expected %d" % (duration, expected))
        mine = [c[0] for c in info["chunks"] if c[1] == ckid.decode()]
        check([c[0] for c in covered] == mine, "indx of %s does not cover its chunks in order" % ckid)
        info["indexed"][ckid.decode()] = len(covered)


def decode_rle8(buf, prev, w, h):
    img = bytearray(prev)
    x, y = 0, h - 1
    i = 0
    while i < len(buf):
        n, c = buf[i], buf[i + 1]
        i += 2
        if n:
            img[y * w + x:y * w + x + n] = bytes([c]) * n
            x += n
        elif c == 0:
            x, y = 0, y - 1
        elif c == 1:
            break
        elif c == 2:
            x += buf[i]
            y -= buf[i + 1]
            i += 2
        else:
            img[y * w + x:y * w + x + c] = buf[i:i + c]
            x += c
            i += c + (c & 1)
    return img


class ZMBV:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.z = None
        self.frame = None
        self.palette = None
        self.bpp = 1

    def decode(self, buf):
        flags = buf[0]
        if flags & 1:
            check(buf[1:4] == b"\x00\x01\x01" and buf[5:7] == b"\x10\x10", "ZMBV key header")
            self.bpp = {4: 1, 8: 4}[buf[4]]
            check(buf[7:9] == b"\x78\xda", "ZMBV zlib header")
            self.z = zlib.decompressobj()
            raw = self.z.decompress(buf[7:])
            if self.bpp == 1:
                self.palette = raw[:768]
                raw = raw[768:]
            n = self.w * self.h * self.bpp
            self.frame = bytearray(raw[:n])
            check(len(raw) == n, "ZMBV key payload %d bytes" % len(raw))
            return
        raw = self.z.decompress(buf[1:])
        bw, bh = (self.w + 15) // 16, (self.h + 15) // 16
        nb = bw * bh
        table = raw[:(2 * nb + 3) & ~3]
        data = memoryview(raw)[(2 * nb + 3) & ~3:]
        prev = bytes(self.frame)
        out = self.frame
        stride = self.w * self.bpp
        d = 0
        for b in range(nb):
            bx, by = b % bw, b // bw
            dx = struct.unpack("b", bytes([table[2 * b] & 0xFE]))[0] >> 1
            dy = struct.unpack("b", bytes([table[2 * b + 1]]))[0] >> 1
            has = table[2 * b] & 1
            x0, y0 = bx * 16, by * 16
            cw, ch = min(16, self.w - x0), min(16, self.h - y0)
            for yy in range(ch):
                for xx in range(cw):
                    sx, sy = x0 + xx + dx, y0 + yy + dy
                    if 0 <= sx < self.w and 0 <= sy < self.h:
                        px = prev[(sy * self.w + sx) * self.bpp:(sy * self.w + sx + 1) * self.bpp]
                    else:
                        px = bytes(self.bpp)
                    o = (y0 + yy) * stride + (x0 + xx) * self.bpp
                    out[o:o + self.bpp] = px
                if has:
                    o = (y0 + yy) * stride + x0 * self.bpp
                    for k in range(cw * self.bpp):
                        out[o + k] ^= data[d + k]
                    d += cw * self.bpp
        check(d == len(data), "ZMBV inter payload %d of %d bytes used" % (d, len(data)))

    def rgb(self):
        if self.bpp == 1:
            return b"".join(self.palette[3 * i:3 * i + 3] for i in self.frame)
        f = self.frame
        return b"".join(bytes((f[i + 2], f[i + 1], f[i])) for i in range(0, len(f), 4))


def frames(data, out):
    info = walk(data)
    strf = bytes.fromhex(info["streams"][0]["strf"])
    w, h, _, bits, comp = struct.unpack_from("<iiHHI", strf, 4)
    palette = strf[40:]
    pal = [palette[4 * i:4 * i + 3][::-1] for i in range(len(palette) // 4)]
    vids = [c for c in info["chunks"] if c[1][2:] in ("db", "dc")]
    zmbv = ZMBV(w, h)
    prev_index = bytes(w * h)
    last = None
    with open(out, "wb") as f:
        for pos, ckid, size in vids:
            buf = data[pos + 8:pos + 8 + size]
            if size == 0:
                check(last is not None, "first video chunk is empty")
                f.write(last)
                continue
            if comp == 0:
                stride = (w * bits // 8 + 3) & ~3
                rows = [buf[(h - 1 - y) * stride:(h - 1 - y) * stride + w * bits // 8] for y in range(h)]
                if bits == 8:
                    last = b"".join(b"".join(pal[i] for i in r) for r in rows)
                else:
                    last = b"".join(bytes(x for p in range(0, len(r), 3) for x in (r[p + 2], r[p + 1], r[p]))
                                    for r in rows)
            elif comp == 1:
                prev_index = decode_rle8(buf, prev_index, w, h)
                last = b"".join(pal[i] for i in prev_index)
            else:
                zmbv.decode(buf)
                last = zmbv.rgb()
            f.write(last)


def audio(data, out):
    info = walk(data)
    with open(out, "wb") as f:
        for pos, ckid, size in info["chunks"]:
            if ckid.endswith("wb"):
                f.write(data[pos + 8:pos + 8 + size])


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    try:
        if cmd == "walk":
            info = walk(data)
            info["chunks"] = len(info["chunks"])
            info["ix"] = len(info.get("ix", []))
            print(json.dumps(info))
        elif cmd == "frames":
            frames(data, sys.argv[3])
        elif cmd == "audio":
            audio(data, sys.argv[3])
    except Fail as e:
        print("avimodel: " + str(e), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
