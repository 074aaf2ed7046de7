#!/usr/bin/env python3
"""SAP fixtures and an independent model of the converter's output.

make OUTDIR          assemble data/tune.s with ca65/ld65 and write the fixture SAP files
check SAP XEX        parse the executable ($FFFF, segments, run address) and check it against
                     the SAP file: the patched player bytes, the appended data, and for type R a
                     decode of the stream back to the frames
gme SAP              play the file through libgme (an independent player): prints the peak
"""
import ctypes
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CFG = os.path.join(HERE, '..', '..', '..', '..', 'resources', 'music', 'image.cfg')

# image geometry: main segment first/last, run address, text offsets
IMAGES = {
    'B': dict(first=0x0400, last=0x0591, run=0x0494),
    'C': dict(first=0x1000, last=0x11A0, run=0x1096),
    'DN': dict(first=0x0400, last=0x05B9, run=0x049F),
    'DP': dict(first=0x0400, last=0x05D1, run=0x04B7),
    'DX': dict(first=0x0400, last=0x04B4, run=0x0475),   # type D without PLAYER
    'R': dict(first=0x0800, last=0x0ABC, run=0x088A),
}


def assemble(define):
    with tempfile.TemporaryDirectory() as tmp:
        obj = os.path.join(tmp, 't.o')
        out = os.path.join(tmp, 't.bin')
        subprocess.check_call(['ca65', '-D', define, '-o', obj, os.path.join(HERE, 'data', 'tune.s')])
        subprocess.check_call(['ld65', '-C', CFG, '-o', out, obj])
        data = open(out, 'rb').read()
    return b'\xff\xff' + bytes([0x00, 0x20, (0x2000 + len(data) - 1) & 0xFF, (0x2000 + len(data) - 1) >> 8]) + data


def r_frames(n, stereo):
    frames = bytearray()
    for f in range(n):
        regs = [0] * 9
        if f < 40:
            regs[0] = (f * 7) & 0xFF      # AUDF1 moving
            regs[1] = 0xA0 | (f % 16)      # AUDC1 volume ramp
        elif f < 210:
            regs[0] = 0x40                 # a held note: a long unchanged stretch
            regs[1] = 0xA6
        else:
            regs[0] = 0x40
            regs[1] = 0xA6
            regs[8] = 0x01 if (f // 3) % 2 else 0x00   # AUDCTL toggling
            regs[6] = 0x00 if f % 5 else 0x10
        second = [0] * 9
        if stereo:
            second[2] = (f * 3) & 0xFF
            second[3] = 0xC4
        frames += bytes(regs) + (bytes(second) if stereo else b'')
    return bytes(frames)


def write_sap(path, lines, data):
    with open(path, 'wb') as f:
        f.write(b'SAP\r\n' + b''.join(l.encode('latin-1') + b'\r\n' for l in lines) + b'\r\n' + data)


def make(outdir):
    os.makedirs(outdir, exist_ok=True)
    b, c, d = assemble('TYPE_B'), assemble('TYPE_C'), assemble('TYPE_D')
    write_sap(os.path.join(outdir, 'b.sap'),
              ['AUTHOR "Quelvan tests"', 'NAME "Counting tune B"', 'SONGS 3', 'DEFSONG 1', 'TYPE B',
               'INIT 2000', 'PLAYER 2003', 'FASTPLAY 156'], b)
    write_sap(os.path.join(outdir, 'c.sap'),
              ['AUTHOR "Quelvan tests"', 'NAME "Counting tune C"', 'SONGS 12', 'DEFSONG 10', 'TYPE C',
               'MUSIC 2345', 'PLAYER 2000', 'NTSC'], c)
    write_sap(os.path.join(outdir, 'd.sap'),
              ['AUTHOR "Quelvan tests"', 'NAME "A rather long name for a type D tune"', 'TYPE D', 'INIT 2000',
               'PLAYER 2003'], d)
    write_sap(os.path.join(outdir, 'dntsc.sap'),
              ['NAME "D at 60 Hz"', 'TYPE D', 'INIT 2000', 'PLAYER 2003', 'NTSC'], d)
    write_sap(os.path.join(outdir, 'dnoplayer.sap'),
              ['NAME "D without a player"', 'TYPE D', 'INIT 2000', 'NTSC'], d)
    write_sap(os.path.join(outdir, 'r.sap'), ['NAME "Frames"', 'TYPE R'], r_frames(300, False))
    write_sap(os.path.join(outdir, 'rstereo.sap'), ['NAME "Frames"', 'TYPE R', 'STEREO', 'NTSC'],
              r_frames(300, True))


def parse_sap(data):
    pos = 0
    tags = {}
    while True:
        if data[pos:pos + 2] == b'\xff\xff':
            break
        cr = data.index(b'\r', pos)
        line = data[pos:cr].decode('latin-1')
        pos = cr + 2
        if not line:
            break
        tag, _, value = line.partition(' ')
        tags[tag] = value
    return tags, data[pos:]


def parse_xex(x):
    assert x[:2] == b'\xff\xff', 'no $FFFF marker'
    pos = 2
    segs = []
    while pos < len(x):
        if x[pos:pos + 2] == b'\xff\xff':
            pos += 2
            continue
        first = x[pos] | x[pos + 1] << 8
        last = x[pos + 2] | x[pos + 3] << 8
        assert last >= first and pos + 4 + last - first + 1 <= len(x), 'broken segment'
        segs.append((first, last, x[pos + 4:pos + 5 + last - first]))
        pos += 5 + last - first
    return segs


def internal(text):
    return bytes(c ^ (0x40, 0x20, 0x60, 0x00)[(c >> 5) & 3] for c in text.encode('latin-1'))


def digits(v, blank):
    return bytes([0 if blank and v < 10 else 0x10 + v // 10, 0x10 + v % 10])


def speed_of(tags):
    if 'FASTPLAY' in tags:
        fp = int(tags['FASTPLAY'])
        return 255 if fp > 511 else fp // 2
    return 131 if 'NTSC' in tags else 156


def decode_r(stream, stereo, calls):
    """The player's decoder: returns the shadow registers after each call."""
    pos = 0
    st = [dict(cnt=1, idx=0, ring=[0] * 16, regs=[0] * 9) for _ in range(2)]
    out = []
    for _ in range(calls):
        frame = []
        for p in range(2 if stereo else 1):
            s = st[p]
            s['cnt'] -= 1
            if s['cnt'] == 0:
                b = stream[pos]; pos += 1
                if b & 0x80:
                    s['cnt'], cmd = 1, b & 0x7F
                else:
                    s['cnt'], cmd = b, stream[pos]; pos += 1
                if cmd == 1:
                    pos = 0
                    for t in st:
                        t.update(cnt=1, idx=0, ring=[0] * 16)
                elif cmd:
                    ctl = cmd & 1
                    if cmd == 2:
                        mask, ctl = 0xFF, 1
                    elif cmd in (4, 5):
                        mask = stream[pos]; pos += 1
                        s['ring'][s['idx']] = mask
                        s['idx'] = (s['idx'] + 1) & 15
                    else:
                        assert 0x60 <= cmd <= 0x7F, 'bad command %02X' % cmd
                        mask = s['ring'][(s['idx'] + ((cmd >> 1) & 15)) & 15]
                    if ctl:
                        s['regs'][8] = stream[pos]; pos += 1
                    for i in range(7, -1, -1):
                        if mask & (1 << i):
                            s['regs'][i] = stream[pos]; pos += 1
            frame += s['regs']
        out.append(bytes(frame))
    return out


def check(sap_path, xex_path):
    tags, data = parse_sap(open(sap_path, 'rb').read())
    segs = parse_xex(open(xex_path, 'rb').read())
    t = tags['TYPE']
    if t == 'D':
        key = 'DX' if 'PLAYER' not in tags else 'DN' if 'NTSC' in tags else 'DP'
    else:
        key = t
    geo = IMAGES[key]
    first, last, img = segs[0]
    assert (first, last) == (geo['first'], geo['last']), 'main segment %04X-%04X' % (first, last)
    assert segs[1][:2] == (0x2E0, 0x2E1), 'run segment missing'
    run = segs[1][2][0] | segs[1][2][1] << 8
    assert run == geo['run'], 'run address %04X' % run
    img = b'\0' * 6 + img   # image offsets count from the file start
    name = tags.get('NAME', '""')[1:-1]
    author = tags.get('AUTHOR', '""')[1:-1][:30]
    word = lambda o: img[o] | img[o + 1] << 8
    if t in 'BC':
        sh = 2 if t == 'C' else 0
        assert img[25 + sh:25 + sh + len(name[:30])] == internal(name[:30]), 'name'
        assert img[65 + sh:65 + sh + len(author)] == internal(author), 'author'
        songs = int(tags.get('SONGS', '1'))
        assert img[108 + sh:110 + sh] == digits(songs, True), 'song count digits'
        assert (img[12], img[13], img[14]) == (speed_of(tags), int(tags.get('DEFSONG', '0')), songs)
        if t == 'B':
            assert word(7) == int(tags['INIT'], 16) and word(10) == int(tags['PLAYER'], 16)
        else:
            p = int(tags['PLAYER'], 16)
            assert word(7) == p + 3 and word(10) == p + 6 and word(15) == int(tags['MUSIC'], 16)
    elif t == 'D':
        assert img[22:46] == internal(name[:24]).ljust(24, b'\0'), 'name cut to 24'
        assert img[46:52] == internal('(NTSC)' if 'NTSC' in tags else '(PAL) ')
        assert img[62:62 + len(author)] == internal(author)
        assert word(7) == int(tags['INIT'], 16)
        if 'PLAYER' in tags:
            assert word(10) == int(tags['PLAYER'], 16)
        else:   # the second jump goes to an RTS of the image
            assert img[word(10) - first + 6] == 0x60, 'no-player jump'
    if t in 'BCD':
        body = b''.join(bytes([a & 0xFF, a >> 8, b & 0xFF, b >> 8]) + d for a, b, d in segs[2:])
        assert b'\xff\xff' + body == data, 'appended data differs'
    else:
        stereo = 'STEREO' in tags
        assert img[6] == speed_of(tags) and img[7] == (0x80 if stereo else 0)
        assert img[120:124] == internal('NTSC' if 'NTSC' in tags else 'PAL ')
        assert len(segs) == 3 and segs[2][0] == 0x1000
        stream = segs[2][2]
        size = 18 if stereo else 9
        frames = [data[i:i + size] for i in range(0, len(data) // size * size, size)]
        decoded = decode_r(stream, stereo, len(frames) + 1 + len(frames))
        assert decoded[:len(frames)] == frames, 'decoded frames differ'
        # after the restart frame the stream plays again from the top
        assert decoded[len(frames) + 1:] == frames, 'restart'
        secs = (speed_of(tags) * 2 * len(frames) + 15627) // 15628
        assert img[109:117] == bytes([0x10 + secs // 36000 % 10, 0x10 + secs // 3600 % 10, 0x1A]) + \
            digits(secs // 60 % 60, False) + b'\x1a' + digits(secs % 60, False), 'total time'
    print('ok')


def gme(sap_path):
    lib = ctypes.CDLL('libgme.so.0')
    lib.gme_open_file.restype = ctypes.c_char_p
    lib.gme_start_track.restype = ctypes.c_char_p
    emu = ctypes.c_void_p()
    err = lib.gme_open_file(sap_path.encode(), ctypes.byref(emu), 44100) or \
        lib.gme_start_track(emu, 0)
    if err:
        print('error', err.decode())
        return
    buf = (ctypes.c_short * 44100)()
    lib.gme_play(emu, 44100, buf)
    print('peak', max(abs(v) for v in buf))
    lib.gme_delete(emu)


if __name__ == '__main__':
    {'make': make, 'check': check, 'gme': gme}[sys.argv[1]](*sys.argv[2:])
