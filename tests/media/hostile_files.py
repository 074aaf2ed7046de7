#!/usr/bin/python3
"""Hostile files and their valid neighbours, for the tests that open them under a memory limit
and for the fuzz targets' seed corpora.

    hostile_files.py make DIR [NAME...]   the cases (or those named), full size: sparse where the
                                          case is a large file of zeros
    hostile_files.py seeds DIR            the small cases only (each below 300 KB), for fuzz
                                          corpora

The cases follow the published layouts: zip (PKWARE APPNOTE: local headers, central directory,
end record), gzip (RFC 1952), RIFF WAVE, FLAC STREAMINFO, the ATR header, the CAR header, Atari
executables ($FF $FF, start and end addresses), ARC member headers (29 bytes) and the save-state
package (a zip with "savestate.json").
"""

import os
import struct
import sys
import zlib

MB = 1 << 20


# ---- writers ---------------------------------------------------------------------------------

def chunks_of_zeros(total, chunk=4 * MB):
    left = total
    while left > 0:
        n = min(chunk, left)
        yield bytes(n)
        left -= n


def write_sparse(path, head, total, tail=b''):
    """A file of `total` bytes: `head`, zeros (a hole) and `tail` at the end."""
    with open(path, 'wb') as f:
        f.write(head)
        if tail:
            f.seek(total - len(tail))
            f.write(tail)
        else:
            f.truncate(total)


class Member:
    """A zip member: content as bytes or an iterable of chunks, the method (0 stored, 8 deflate),
    and optional sizes to declare in place of the real ones."""

    def __init__(self, name, content, method=8, declared_size=None, declared_packed=None, flags=0):
        self.name = name.encode() if isinstance(name, str) else name
        self.content = content
        self.method = method
        self.declared_size = declared_size
        self.declared_packed = declared_packed
        self.flags = flags


def write_zip(path, members, comment=b''):
    with open(path, 'wb') as f:
        directory = []
        for m in members:
            offset = f.tell()
            header = struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, m.flags, m.method, 0, 0x21, 0, 0, 0,
                                 len(m.name), 0)
            f.write(header + m.name)
            crc = 0
            size = 0
            packed = 0
            comp = zlib.compressobj(9, zlib.DEFLATED, -15) if m.method == 8 else None
            parts = [m.content] if isinstance(m.content, (bytes, bytearray)) else m.content
            for part in parts:
                crc = zlib.crc32(part, crc)
                size += len(part)
                out = comp.compress(part) if comp else part
                f.write(out)
                packed += len(out)
            if comp:
                out = comp.flush()
                f.write(out)
                packed += len(out)
            usize = size if m.declared_size is None else m.declared_size
            csize = packed if m.declared_packed is None else m.declared_packed
            end = f.tell()
            f.seek(offset + 14)
            f.write(struct.pack('<III', crc, csize & 0xFFFFFFFF, usize & 0xFFFFFFFF))
            f.seek(end)
            directory.append(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, m.flags, m.method, 0, 0x21, crc,
                                         csize & 0xFFFFFFFF, usize & 0xFFFFFFFF, len(m.name), 0, 0, 0, 0, 0,
                                         offset) + m.name)
        start = f.tell()
        for entry in directory:
            f.write(entry)
        size = f.tell() - start
        f.write(struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(directory), len(directory), size, start,
                            len(comment)) + comment)


def file_chunks(path, chunk=4 * MB):
    with open(path, 'rb') as f:
        while True:
            data = f.read(chunk)
            if not data:
                return
            yield data


def write_gzip(path, chunks, name=None):
    with open(path, 'wb') as f:
        flags = 0x08 if name else 0
        f.write(bytes([0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3]))
        if name:
            f.write(name.encode() + b'\0')
        comp = zlib.compressobj(9, zlib.DEFLATED, -15)
        crc = 0
        size = 0
        for part in chunks:
            crc = zlib.crc32(part, crc)
            size += len(part)
            f.write(comp.compress(part))
        f.write(comp.flush())
        f.write(struct.pack('<II', crc, size & 0xFFFFFFFF))


def atr_header(data_bytes, sector_size):
    paragraphs = data_bytes // 16
    return struct.pack('<HHHB9x', 0x0296, paragraphs & 0xFFFF, sector_size, (paragraphs >> 16) & 0xFF)


def wav_header(rate, channels, bits, data_bytes):
    align = channels * bits // 8
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * align, align, bits)
    riff = min(4 + 8 + len(fmt) + 8 + data_bytes, 0xFFFFFFFF)
    return b'RIFF' + struct.pack('<I', riff) + b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + \
        b'data' + struct.pack('<I', min(data_bytes, 0xFFFFFFFF))


def xex(segments):
    out = b'\xFF\xFF'
    for start, data in segments:
        out += struct.pack('<HH', start, start + len(data) - 1) + data
    return out


def arc_member(name, data, method=2, declared_size=None, crc=0):
    size = len(data) if declared_size is None else declared_size
    return bytes([0x1A, method]) + name.encode().ljust(13, b'\0')[:13] + struct.pack('<IHHHI', len(data), 0, 0, crc,
                                                                                      size) + data


def crc8(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def utf8_number(n):
    if n < 0x80:
        return bytes([n])
    if n < 0x800:
        return bytes([0xC0 | n >> 6, 0x80 | n & 0x3F])
    return bytes([0xE0 | n >> 12, 0x80 | n >> 6 & 0x3F, 0x80 | n & 0x3F])


def flac_silence(rate, frames, block=65535, total=0):
    """A mono 16-bit FLAC stream of `frames` blocks of silence, each one CONSTANT subframe;
    STREAMINFO declares `total` samples (0: unknown)."""
    info = struct.pack('>HH', block, block) + bytes(6) + \
        struct.pack('>Q', rate << 44 | 0 << 41 | 15 << 36 | total) + bytes(16)
    out = [b'fLaC', bytes([0x80]) + struct.pack('>I', len(info))[1:], info]
    for n in range(frames):
        header = bytes([0xFF, 0xF8, 0x70, 0x08]) + utf8_number(n) + struct.pack('>H', block - 1)
        header += bytes([crc8(header)])
        frame = header + bytes([0x00, 0x00, 0x00])
        out.append(frame + struct.pack('>H', crc16(frame)))
    return b''.join(out)


def car(mode, data, checksum=None):
    total = sum(data) & 0xFFFFFFFF if checksum is None else checksum
    return b'CART' + struct.pack('>II', mode, total) + bytes(4) + data


def savestate_zip(path, document, extra=()):
    write_zip(path, [Member('savestate.json', document)] + list(extra))


# ---- the cases -------------------------------------------------------------------------------
# Each writer makes one file at the path it is given. Cases marked large write hundreds of
# megabytes (most of them as holes, or packed) and are left out of the seeds.

CASES = {}


def case(name, large=False):
    def register(fn):
        CASES[name] = (fn, large)
        return fn
    return register


def nested_zip(path, levels, stored_payload):
    """`levels` zips, each holding the one inside as a stored member, around a stored payload; the
    outermost is deflated."""
    level = path + '.0.tmp'
    write_zip(level, [Member('bomb.atr', stored_payload, method=0)])
    for depth in range(1, levels):
        nxt = path + '.%d.tmp' % depth
        write_zip(nxt, [Member('level%d.zip' % depth, file_chunks(level), method=0)])
        os.unlink(level)
        level = nxt
    write_zip(path, [Member('level%d.zip' % levels, file_chunks(level))])
    os.unlink(level)


# Zip members that claim more than they hold, and hold more than any image of their kind.
@case('zip-declares-4g.zip')
def _(p):
    write_zip(p, [Member('game.atr', atr_header(92160, 128) + bytes(92160), declared_size=0xFFFFFFF0)])


@case('zip-stored-declares-4g.zip')
def _(p):
    write_zip(p, [Member('game.xex', xex([(0x2000, b'\x60')]), method=0, declared_size=0xFFFFFFF0,
                         declared_packed=0xFFFFFFF0)])


@case('zip-bomb-240m.zip', large=True)
def _(p):
    write_zip(p, [Member('bomb.atr', [atr_header(240 * MB, 256)] + list(chunks_of_zeros(240 * MB)))])


# A zip whose only member is another archive, and one packed within another eight times over,
# every level a stored copy of the one inside.
@case('zip-of-zip.zip')
def _(p):
    inner = p + '.tmp'
    write_zip(inner, [Member('prog.xex', xex([(0x2000, b'\xA9\x01\x60')]))])
    write_zip(p, [Member('inner.zip', open(inner, 'rb').read())])
    os.unlink(inner)


@case('zip-nested-8.zip', large=True)
def _(p):
    nested_zip(p, 8, [atr_header(240 * MB, 256)] + list(chunks_of_zeros(240 * MB)))


# Gzip: a stream that inflates past every image, and gzip inside gzip.
@case('gzip-bomb-1g.atr.gz', large=True)
def _(p):
    write_gzip(p, [atr_header(1024 * MB, 256)] + list(chunks_of_zeros(1024 * MB)))


@case('gzip-nested-12.gz')
def _(p):
    gz = p + '.tmp'
    write_gzip(gz, [xex([(0x2000, b'\x60')])], name='prog.xex')
    for depth in range(12):
        write_gzip(gz + '.x', [open(gz, 'rb').read()], name='level%d.gz' % depth)
        os.replace(gz + '.x', gz)
    os.replace(gz, p)


# Disks whose headers or lengths lie, and the largest real disk: 65,535 sectors of 256 bytes.
@case('atr-paragraphs-lie.atr')
def _(p):
    with open(p, 'wb') as f:
        f.write(atr_header(0xFFFFF0, 128) + bytes(128 * 720))


@case('atr-2g-sparse.atr', large=True)
def _(p):
    write_sparse(p, atr_header(0xFFFFF0, 128), 2048 * MB)


@case('atx-200m-sparse.atx', large=True)
def _(p):
    write_sparse(p, b'AT8X' + struct.pack('<HHI', 1, 1, 48) + bytes(36), 200 * MB)


@case('dcm-200m-sparse.dcm', large=True)
def _(p):
    write_sparse(p, bytes([0xFA, 0x01, 0x00]), 200 * MB)


@case('pro-200m-sparse.pro', large=True)
def _(p):
    write_sparse(p, bytes([0, 0, ord('P'), ord('3')]) + bytes(12), 200 * MB)


@case('atr-largest-valid.atr', large=True)
def _(p):
    n = 3 * 128 + 65532 * 256
    write_sparse(p, atr_header(n, 256), 16 + n, b'\x01')


# ARC archives: a member declaring 4 GB, and members adding up to more than a disk holds.
@case('arc-declares-4g.arc')
def _(p):
    with open(p, 'wb') as f:
        f.write(arc_member('HUGE.COM', b'\x01\x02\x03', declared_size=0xFFFFFFF0) + b'\x1A\x00')


@case('arc-many-large.arc')
def _(p):
    with open(p, 'wb') as f:
        f.write(b''.join(arc_member('F%d.DAT' % i, b'', declared_size=6 * MB) for i in range(200)) + b'\x1A\x00')


# Cartridges.
@case('car-mode-lies.car')
def _(p):
    with open(p, 'wb') as f:
        f.write(car(0x7FFFFFFF, bytes(8192)))


@case('bin-5g-sparse.bin', large=True)
def _(p):
    write_sparse(p, b'', 5120 * MB)


@case('car-2g-sparse.car', large=True)
def _(p):
    write_sparse(p, car(1, b''), 2048 * MB)


# Names that a shell or a text would take apart.
for _name in ('name with\nnewline and \'quotes\'.xex', 'x' * 240 + '.xex', '-dash.xex'):
    case(_name)(lambda p: open(p, 'wb').write(xex([(0x2000, b'\x60')])))


# Executables.
@case('xex-segment-lies.xex')
def _(p):
    with open(p, 'wb') as f:
        f.write(b'\xFF\xFF' + struct.pack('<HH', 0x2000, 0xFFFF) + bytes(16))


@case('xex-3g-sparse.xex', large=True)
def _(p):
    write_sparse(p, xex([(0x2000, b'\x60')]), 3072 * MB)


# Tapes: WAV and FLAC headers that declare days of sound, a sparse WAV of 2 GB, a WAV at an
# absurd rate, three hours of FLAC that do not say how long they are, CAS chunks that lie, and
# two hours of tape, the longest that loads.
@case('wav-declares-4g.wav')
def _(p):
    with open(p, 'wb') as f:
        f.write(wav_header(44100, 1, 8, 0xFFFFFF00) + bytes(44100))


@case('wav-rate-4g.wav')
def _(p):
    with open(p, 'wb') as f:
        f.write(wav_header(0xFFFFFFF0, 1, 8, 44100) + bytes(44100))


@case('wav-2g-sparse.wav', large=True)
def _(p):
    write_sparse(p, wav_header(44100, 1, 8, 2048 * MB - 44), 2048 * MB)


@case('wav-two-hours-valid.wav', large=True)
def _(p):
    seconds = 7200
    with open(p, 'wb') as f:
        f.write(wav_header(44100, 1, 8, 44100 * seconds))
        # A quiet square wave, so that it is not silence.
        second = bytes((128 + (8 if (i // 18) & 1 else -8)) for i in range(44100))
        for _ in range(seconds):
            f.write(second)


@case('flac-declares-days.flac')
def _(p):
    streaminfo = struct.pack('>HH', 4096, 4096) + bytes(6) + \
        struct.pack('>Q', (44100 << 44) | (0 << 41) | (15 << 36) | 0xFFFFFFFFF) + bytes(16)
    with open(p, 'wb') as f:
        f.write(b'fLaC' + bytes([0x80]) + struct.pack('>I', len(streaminfo))[1:] + streaminfo)


@case('flac-undeclared-3h.flac')
def _(p):
    with open(p, 'wb') as f:
        f.write(flac_silence(44100, 3 * 3600 * 44100 // 65535 + 1))


@case('cas-chunks-lie.cas')
def _(p):
    with open(p, 'wb') as f:
        f.write(b'FUJI' + struct.pack('<HH', 0, 0))
        for _ in range(64):
            f.write(b'baud' + struct.pack('<HH', 0, 600))
            f.write(b'data' + struct.pack('<HH', 0xFFFF, 0xFFFF) + bytes(16))


# Save states: records that are one 300 MB string, records of 16 MB of zeros (24 times as much
# as their text once read), members that claim or hold more than any machine's memory.
STATE_HEAD = b'{"type":"QVSaveState","objects":[{"_type":'


@case('savestate-string-300m.zip', large=True)
def _(p):
    savestate_zip(p, [STATE_HEAD + b'"QVSaveState","x":"'] + [b'A' * (4 * MB)] * 75 + [b'"}]}'])


@case('savestate-string.zip')
def _(p):
    savestate_zip(p, [STATE_HEAD + b'"QVSaveState","x":"'] + [b'A' * MB] * 2 + [b'"}]}'])


@case('savestate-zeros-16m.zip', large=True)
def _(p):
    savestate_zip(p, [STATE_HEAD + b'"QVSaveStateMemoryBuffer","data":['] + [b'0,' * MB] * 16 + [b'0]}]}'])


@case('savestate-member-declares-4g.zip')
def _(p):
    savestate_zip(p, STATE_HEAD + b'"QVSaveStateMemoryBuffer","_path":"memory.bin"}]}',
                  [Member('memory.bin', bytes(65536), declared_size=0x17FFFFFF)])


@case('savestate-block-32m.zip')
def _(p):
    savestate_zip(p, STATE_HEAD + b'"QVSaveStateMemoryBuffer","_path":"memory.bin"}]}',
                  [Member('memory.bin', list(chunks_of_zeros(32 * MB)))])


@case('savestate-member-200m.zip', large=True)
def _(p):
    savestate_zip(p, STATE_HEAD + b'"QVSaveStateMemoryBuffer","_path":"memory.bin"}]}',
                  [Member('memory.bin', list(chunks_of_zeros(200 * MB)))])


def make(out, full, wanted=()):
    """Writes the cases (only those in `wanted` when it names any; without `full` only the small
    ones); returns their names."""
    made = []
    for name, (writer, large) in CASES.items():
        if (wanted and name not in wanted) or (large and not full):
            continue
        writer(os.path.join(out, name))
        made.append(name)
    missing = set(wanted) - set(made)
    if missing:
        raise SystemExit('unknown cases: %s' % ', '.join(sorted(missing)))
    return made


def main():
    mode, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    made = make(out, mode == 'make', set(sys.argv[3:]))
    print(len(made), 'files')


if __name__ == '__main__':
    main()
