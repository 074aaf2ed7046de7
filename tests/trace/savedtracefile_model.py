#!/usr/bin/python3
"""Independent reader and writer of saved trace files (zip + "trace.json" + binary members).

Usage:
    savedtracefile_model.py read FILE OUT     dump the file's content as text lines into OUT
    savedtracefile_model.py write JOB FILE    write a file from a JSON job

Dump lines (in file order):
    group NAME TYPE
    frames TPS OFFSET,PERIOD,COUNT ...
    channel NAME
    event START END COLOUR LABEL          ticks, colour as 6 hex digits
    video FRAMES PICTURES
    frame TICK INDEX
    picture W H HEX                        the planes Y, Cb, Cr row after row
    cpu ROWS
    entry CYCLE UNHALTED A X Y S P PC IRQ NMI EA OPCODE GPC   (hex; rows decoded by the columns)

The job of 'write' is a JSON object with "tps", "frames" ([offset, period, count] runs) and
optional "groups" ([{name, type, channels: [{name, strings, colors, events: [[start, end, string,
colour index]]}]}]), "cpu" ({width, group_size, codec: "null"|"sparse", columns: [[type,
bit_offset, bit_width]], predictors: [[name, {params}]], entries: [[cycle, unhalted, a, x, y, s,
p, pc, irq, nmi, ea, opcode, gpc]]}) and "video" ({layout: "delta"|"old", frames: [[tick,
index]], pictures: [[w, h, hex]]}).
"""
import json
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from savedtrace_model import Predictor, sparse_decode, sparse_encode  # noqa: E402

PREFIX = 'QVSavedTracePredictor'


def num(v):
    return int(v) if isinstance(v, str) else v


def unzig(v, bits):
    return -(v >> 1) - 1 if v & 1 else v >> 1


def zig(d, bits):
    return ((d << 1) if d >= 0 else (-d << 1) - 1) & ((1 << bits) - 1)


class Reader:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path)
        doc = json.loads(self.zip.read('trace.json'))
        self.objs = doc['objects']
        self.out = []

    def obj(self, ref):
        ref = num(ref)
        return self.objs[ref - 1] if ref else None

    def member(self, ref):
        o = self.obj(ref)
        if o is None:
            return None
        if '_path' in o:
            return self.zip.read(o['_path'])
        return bytes(num(b) for b in o.get('data', []))

    def run(self):
        root = self.objs[0]
        assert root['_type'] == 'QVSavedTraceRoot'
        for gref in root['groups']:
            g = self.obj(gref)
            self.out.append('group %s %s' % (g['name'], g['type']))
            for cref in g['channels']:
                c = self.obj(cref)
                d = self.obj(c['detail'])
                t = d['_type']
                if t == 'QVSavedTraceFrameChannelDetail':
                    runs = ' '.join('%d,%d,%d' % (num(b['offset']), num(b['period']), num(b['count']))
                                    for b in d['frame_boundaries'])
                    self.out.append('frames %r %s' % (float(d['ticks_per_second']), runs))
                elif t == 'QVSavedTraceEventChannelDetail':
                    self.events(c, d)
                elif t == 'QVSavedTraceVideoChannelDetail':
                    self.video(d)
                elif t == 'QVSavedTraceCPUChannelDetail':
                    self.cpu(d)

    def events(self, c, d):
        self.out.append('channel %s' % c['name'])
        data = self.member(d['event_buffer']) if num(d.get('event_buffer', 0)) else b''
        assert len(data) % 20 == 0
        colours = [num(x) for x in d['color_table']]
        strings = d['string_table']
        end = ci = si = 0
        for i in range(0, len(data), 20):
            ds, length, idx = struct.unpack_from('<QqI', data, i)
            start = end + unzig(ds, 64)
            end = start + length
            ci = (ci + unzig(idx >> 24, 8)) & 0xFF
            si += unzig(idx & 0xFFFFFF, 24)
            self.out.append('event %d %d %06X %s' % (start, end, colours[ci], strings[si]))

    def video(self, d):
        nf, npic, per = num(d['frame_count']), num(d['frame_buffer_count']), num(d['frame_buffers_per_group'])
        self.out.append('video %d %d' % (nf, npic))
        fi = self.member(d['frame_info'])
        bi = self.member(d['frame_buffer_info'])
        groups = [self.member(r) for r in d['frame_buffer_groups']]
        delta = d['format'] == 'yv12_delta'
        work = None
        pics = []
        for i in range(npic):
            data = groups[i // per]
            if delta:
                w, h, off, x1, y1, x2, y2 = struct.unpack_from('<HHIHHHH', bi, i * 16)
                mode = data[off]
                pos = off + 1
                if work is None or work[0] != (w, h):
                    assert mode == 0 and (x1, y1, x2, y2) == (0, 0, w, h)
                    work = [(w, h), bytearray(w * h), bytearray(w * h // 4), bytearray(w * h // 4)]
                for p in range(3):
                    s = 1 if p else 0
                    pw = w >> s
                    for y in range(y1 >> s, y2 >> s):
                        n = (x2 - x1) >> s
                        at = y * pw + (x1 >> s)
                        src = data[pos:pos + n]
                        pos += n
                        if mode:
                            for k in range(n):
                                work[p + 1][at + k] ^= src[k]
                        else:
                            work[p + 1][at:at + n] = src
                pics.append((w, h, bytes(work[1] + work[2] + work[3])))
            else:
                w, h, off, size = struct.unpack_from('<HHII', bi, i * 12)
                pics.append((w, h, bytes(data[off:off + size])))
        tick = index = 0
        for i in range(nf):
            dt, di = struct.unpack_from('<qi', fi, i * 12)
            tick += dt
            index += di
            self.out.append('frame %d %d' % (tick, index))
        for w, h, b in pics:
            self.out.append('picture %d %d %s' % (w, h, b.hex()))

    def cpu(self, d):
        rows_total = num(d['row_count'])
        width = num(d['byte_count'])
        gsize = num(d['row_group_size'])
        self.out.append('cpu %d' % rows_total)
        preds = []
        for r in d['predictors']:
            o = self.obj(r)
            preds.append(Predictor(o['_type'][len(PREFIX):],
                                   {k: num(v) for k, v in o.items() if not k.startswith('_')}))
        codec = self.obj(d['codec'])['_type']
        cols = [(c['type'], num(c['bit_offset']), num(c['bit_width'])) for c in d['columns']]
        ext = {}
        for b, bref in enumerate(d['blocks']):
            block = self.member(bref)
            n = min(gsize, rows_total - b * gsize)
            if codec == 'QVSavedTraceCodecSparse':
                rows = sparse_decode(block, width, n)
            else:
                assert len(block) == n * width
                rows = [bytearray(block[i * width:(i + 1) * width]) for i in range(n)]
            for p in preds:
                p.reset()
                p.run(rows, False)
            for row in rows:
                self.out.append(self.entry(row, cols, ext))

    @staticmethod
    def entry(row, cols, ext):
        bits = int.from_bytes(row, 'little')
        f = {'a': 0, 'x': 0, 'y': 0, 's': 0, 'p': 0x30, 'pc': 0, 'irq': 0, 'nmi': 0, 'effective_address': 0xFFFFFFFF,
             'opcode': 0, 'global_pc_base': 0, 'cycle': 0, 'unhalted_cycle': 0}
        for t, off, w in cols:
            v = (bits >> off) & ((1 << w) - 1)
            if t in ('cycle', 'unhalted_cycle'):
                prev, high = ext.get(t, (0, 0))
                if w < 32 and v < prev:
                    high += 1 << w
                ext[t] = (v, high)
                v = (v + high) & 0xFFFFFFFF
            if t != 'none':
                f[t] = v
        ea = f['effective_address']
        return 'entry %X %X %X %X %X %X %X %X %X %X %X %X %X' % (
            f['cycle'], f['unhalted_cycle'], f['a'], f['x'], f['y'], f['s'], f['p'], f['pc'], f['irq'], f['nmi'], ea,
            f['opcode'], f['global_pc_base'])


class Writer:
    def __init__(self):
        self.objs = []
        self.members = {}

    def add(self, o):
        self.objs.append(o)
        return len(self.objs)

    def member(self, name, data):
        base, ext = os.path.splitext(name)
        n, k = name, 1
        while n in self.members:
            n = '%s%d%s' % (base, k, ext)
            k += 1
        self.members[n] = bytes(data)
        return self.add({'_type': 'QVSaveStateMemoryBuffer', '_path': n})

    def group(self, name, typ, details):
        g = {'_type': 'QVSavedTraceGroup', 'name': name, 'channels': [], 'type': typ}
        ref = self.add(g)
        for cname, detail in details:
            c = {'_type': 'QVSavedTraceChannel', 'name': cname, 'detail': 0}
            g['channels'].append(self.add(c))
            c['detail'] = detail()
        return ref

    def write(self, job, path):
        root = {'_type': 'QVSavedTraceRoot', 'groups': []}
        self.add(root)

        def frames():
            return self.add({'_type': 'QVSavedTraceFrameChannelDetail', 'ticks_per_second': job['tps'],
                             'frame_boundaries': [{'offset': o, 'period': p, 'count': c} for o, p, c in job['frames']]})
        root['groups'].append(self.group('Frames', 'none', [('Frames', frames)]))
        if 'cpu' in job:
            root['groups'].append(self.group('CPU', 'none', [('CPU History', lambda: self.cpu(job['cpu']))]))
        if 'video' in job:
            root['groups'].append(self.group('Video', 'none', [('Video', lambda: self.video(job['video']))]))
        for g in job.get('groups', []):
            root['groups'].append(self.group(g['name'], g['type'],
                                             [(c['name'], (lambda c=c: self.events(c))) for c in g['channels']]))
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:
            z.writestr('trace.json', json.dumps({'type': 'QVSavedTraceRoot', 'objects': self.objs}))
            for n, data in self.members.items():
                z.writestr(n, data)

    def events(self, c):
        d = {'_type': 'QVSavedTraceEventChannelDetail', 'string_table': c['strings'], 'color_table': c['colors'],
             'event_buffer': 0}
        ref = self.add(d)
        out = bytearray()
        end = ci = si = 0
        for s, e, si2, ci2 in c['events']:
            out += struct.pack('<QqI', zig(s - end, 64), e - s,
                               (zig(((ci2 - ci + 128) & 0xFF) - 128, 8) << 24) | zig(si2 - si, 24))
            end, ci, si = e, ci2, si2
        if out:
            d['event_buffer'] = self.member('eventdata.bin', out)
        return ref

    def video(self, v):
        pics = v['pictures']
        old = v['layout'] == 'old'
        per = 64
        d = {'_type': 'QVSavedTraceVideoChannelDetail', 'format': '' if old else 'yv12_delta',
             'frame_count': len(v['frames']), 'frame_buffer_count': len(pics), 'frame_buffers_per_group': per}
        ref = self.add(d)
        fi = bytearray()
        tick = index = 0
        for t, i in v['frames']:
            fi += struct.pack('<qi', t - tick, i - index)
            tick, index = t, i
        bi = bytearray()
        groups = []
        for i, (w, h, hexbytes) in enumerate(pics):
            if i % per == 0:
                groups.append(bytearray())
            data = bytes.fromhex(hexbytes)
            g = groups[-1]
            if old:
                bi += struct.pack('<HHII', w, h, len(g), len(data))
                g += data
            else:
                # Every picture raw and whole: a writer need not code differences.
                bi += struct.pack('<HHIHHHH', w, h, len(g), 0, 0, w, h)
                g.append(0)
                g += data
        d['frame_info'] = self.member('frameinfo.bin', fi)
        d['frame_buffer_info'] = self.member('framebufferinfo.bin', bi)
        d['frame_buffer_groups'] = [self.member('framedata.bin', g) for g in groups]
        return ref

    def cpu(self, c):
        width, gsize, entries = c['width'], c['group_size'], c['entries']
        d = {'_type': 'QVSavedTraceCPUChannelDetail', 'row_count': len(entries), 'row_group_size': gsize}
        ref = self.add(d)
        d['predictors'] = [self.add(dict({'_type': PREFIX + n}, **p)) for n, p in c['predictors']]
        d['codec'] = self.add({'_type': 'QVSavedTraceCodecSparse' if c['codec'] == 'sparse' else 'QVSavedTraceCodecNull'})
        d['columns'] = [{'type': t, 'bit_offset': o, 'bit_width': w} for t, o, w in c['columns']]
        d['byte_count'] = width
        names = ['cycle', 'unhalted_cycle', 'a', 'x', 'y', 's', 'p', 'pc', 'irq', 'nmi', 'effective_address', 'opcode',
                 'global_pc_base']
        blocks = []
        for g in range(0, len(entries), gsize):
            rows = []
            for e in entries[g:g + gsize]:
                f = dict(zip(names, e))
                bits = 0
                for t, o, w in c['columns']:
                    if t != 'none':
                        bits |= (f[t] & ((1 << w) - 1)) << o
                rows.append(bytearray(bits.to_bytes(width, 'little')))
            preds = [Predictor(n, p) for n, p in c['predictors']]
            for p in reversed(preds):
                p.reset()
                p.run(rows, True)
            if c['codec'] == 'sparse':
                block = sparse_encode(rows, width)
            else:
                block = b''.join(rows)
            blocks.append(self.member('cpu-history-block.bin', block))
        d['blocks'] = blocks
        return ref


def main():
    if sys.argv[1] == 'read':
        r = Reader(sys.argv[2])
        r.run()
        with open(sys.argv[3], 'w') as o:
            o.write('\n'.join(r.out) + '\n')
    else:
        Writer().write(json.load(open(sys.argv[2])), sys.argv[3])


if __name__ == '__main__':
    main()
