#!/usr/bin/python3
"""An independent model of the call rebuilding of the analyzer's Chrome export (python3 stdlib).

    chromecalls_model.py HISTORY LABELS JSON

HISTORY: a first line "TICK_ORIGIN SECONDS_PER_TICK FRAME_BASE_CYCLE CYCLES_PER_FRAME", then one
line per executed instruction "CYCLE S P FLAGS OPCODE K PC ..." (decimal; FLAGS bit 0 an IRQ
was taken before it, bit 1 an NMI; further numbers are left alone). LABELS: lines "NAME ADDRESS" (hex) of the program's routines
outer, inner, leaf, irq and nmi and of the NMI handler's branches dlihit and vbihit. JSON: the export of that history.

The model follows the stack pointer: a call's first instruction (the one after a JSR, RTS, RTI
or RTL, or an interrupt handler's first) opens a frame when bytes were pushed or the thread
changes; popped slots close the frames that pushed them. Threads: 0 main code, 2 IRQ, 3 NMI
from scanline 248 (vertical blank), 4 NMI before it (display list interrupt). At most 32 frames
are open. Stack-frame nodes are kept per (parent node, bank << 16 | PC).

Checks that the export's CPU begin/end events (pid 1) are the model's, in order, with the same
threads, times and nodes; that its stackFrames are the model's tree; that each begin's name is
its node's; and, against the program, that outer, inner and leaf each run under a routine above
them in that chain (or at the root), that
each thread opens frames only at its handlers, and that every VBI and DLI frame ran the
handler's branch for that kind of NMI. Prints a summary line and
exits 0, or prints the first differences and exits 1.
"""
import json
import sys

MAX_DEPTH = 32
VBLANK_CYCLE = 248 * 114


def model(path):
    with open(path) as f:
        origin, spt, base, per_frame = f.readline().split()
        origin, spt, base, per_frame = int(origin), float(spt), int(base), int(per_frame) or 1
        entries = [tuple(int(v) for v in line.split()[:7]) for line in f if line.strip()]
    marks = [0] * 256
    frames = []  # (node id, thread before it)
    nodes = []  # (parent, key)
    node_ids = {}
    thread = next_thread = 0
    pending = False
    preroll = True
    last_s = entries[0][1] if entries else 0
    out = []
    for index, (cycle, s, p, flags, opcode, bank, pc) in enumerate(entries):
        ts = ((cycle - origin) & 0xFFFFFFFF) * spt * 1e6
        irq, nmi = bool(flags & 1), bool(flags & 2)
        step = pending
        if irq != nmi:
            if irq:
                next_thread = 2
            else:
                next_thread = 4 if (cycle - base) % per_frame < VBLANK_CYCLE else 3
            step = True
        if step:
            delta = (s - last_s) & 0xFF
            delta = delta - 256 if delta >= 128 else delta
            target = len(frames)
            if delta < 0:
                slot = s
                while slot != last_s:
                    marks[slot] = 0
                    slot = (slot + 1) & 0xFF
                opening = True
            else:
                slot = last_s
                while slot != s:
                    if marks[slot]:
                        target = min(target, marks[slot] - 1)
                        marks[slot] = 0
                    slot = (slot + 1) & 0xFF
                opening = next_thread != thread
                if opening and target > 0 and marks[s]:
                    marks[s] = 0
                    target -= 1
            last_s = s
            while len(frames) > target:
                out.append(('E', thread, ts))
                thread = frames.pop()[1]
            pending = False
            if opening and len(frames) < MAX_DEPTH:
                parent = frames[-1][0] if frames else 0
                key = (bank << 16) | pc
                if (parent, key) not in node_ids:
                    nodes.append((parent, key))
                    node_ids[(parent, key)] = len(nodes)
                frames.append((node_ids[(parent, key)], thread))
                marks[s] = len(frames)
                if preroll:
                    preroll = False
                    if ts > 0:
                        out.append(('preroll-B', next_thread, 0.0))
                        out.append(('preroll-E', next_thread, ts))
                out.append(('B', next_thread, ts, node_ids[(parent, key)], index))
                thread = next_thread
        if opcode in (0x20, 0x40, 0x60, 0x6B):
            next_thread = thread if p & 0x04 else 0
            pending = True
    return out, nodes, entries


def exported(path):
    with open(path, encoding='utf-8') as f:
        doc = json.load(f)
    calls = []
    names = {}
    for e in doc['traceEvents']:
        if e.get('pid') != 1 or e['ph'] not in ('B', 'E'):
            continue
        if e.get('name') == 'preroll':
            calls.append(('preroll-' + e['ph'], e['tid'], float(e['ts'])))
        elif e['ph'] == 'B':
            calls.append(('B', e['tid'], float(e['ts']), e['sf']))
            names.setdefault(e['sf'], set()).add(e['name'])
        else:
            calls.append(('E', e['tid'], float(e['ts'])))
    return calls, doc['stackFrames'], names


def same(model_event, export_event):
    a, b = model_event[:4], export_event
    return a[0] == b[0] and a[1] == b[1] and '%.2f' % a[2] == '%.2f' % b[2] and a[3:] == b[3:]


def main():
    history, labels_path, json_path = sys.argv[1:4]
    want, nodes, entries = model(history)
    got, frames, names = exported(json_path)
    labels = {}
    with open(labels_path) as f:
        for line in f:
            name, address = line.split()
            labels[name] = int(address, 16)
    failures = []
    for i in range(min(len(want), len(got))):
        if not same(want[i], got[i]):
            failures.append('call event %d: model %r, export %r' % (i, want[i], got[i]))
            break
    if len(want) != len(got):
        failures.append('%d call events in the model, %d in the export' % (len(want), len(got)))
    if len(frames) != len(nodes):
        failures.append('%d stack-frame nodes in the model, %d in the export' % (len(nodes), len(frames)))
    key_names = {}
    for i, (parent, key) in enumerate(nodes, 1):
        node = frames.get(str(i))
        if node is None:
            failures.append('node %d missing' % i)
            continue
        if node.get('parent', 0) != parent:
            failures.append('node %d: parent %r, model %d' % (i, node.get('parent'), parent))
        if key_names.setdefault(key, node['name']) != node['name']:
            failures.append('node %d: key %06X named %r and %r' % (i, key, node['name'], key_names[key]))
        if names.get(i, {node['name']}) != {node['name']}:
            failures.append('node %d: begins named %r, node %r' % (i, names[i], node['name']))
    # The program's own structure: main code calls outer, outer inner, inner leaf. A call whose
    # first instruction was interrupted, or that began before the trace, has no frame, so its
    # callee sits under the frame above it: a routine's parent is one higher in that chain, or
    # the root. The handlers run on their threads, and the NMI's kind is the one the handler's
    # own test of NMIST found.
    pc_of = {i: key & 0xFFFF for i, (parent, key) in enumerate(nodes, 1)}
    pc_of[0] = None
    chain = [labels['outer'], labels['inner'], labels['leaf']]
    for i, (parent, key) in enumerate(nodes, 1):
        pc = key & 0xFFFF
        if pc in chain and parent and (pc_of[parent] not in chain or chain.index(pc_of[parent]) >= chain.index(pc)):
            failures.append('node %d: %04X called from %04X' % (i, pc, pc_of[parent]))
    handlers = {0: ('outer', 'inner', 'leaf'), 2: ('irq',), 3: ('nmi',), 4: ('nmi',)}
    opened = {}
    for c in want:
        if c[0] != 'B':
            continue
        tid, pc, index = c[1], pc_of[c[3]], c[4]
        opened[tid] = opened.get(tid, 0) + 1
        if pc not in [labels[h] for h in handlers.get(tid, ())]:
            failures.append('thread %d opened a frame at %04X' % (tid, pc))
        if tid in (3, 4):
            after = [e[6] for e in entries[index:index + 4]]
            kind = 'vbihit' if tid == 3 else 'dlihit'
            if len(after) == 4 and labels[kind] not in after:
                failures.append('an NMI on thread %d at entry %d ran %r, not %s' % (tid, index, after, kind))
    for tid in (2, 3, 4):
        if not opened.get(tid):
            failures.append('thread %d opened no frame' % tid)
    for what in failures[:10]:
        print('FAILED: ' + what)
    if failures:
        for i, (parent, key) in enumerate(nodes, 1):
            print('node %d: parent %d, key %06X' % (i, parent, key))
    begins = sum(1 for c in want if c[0] == 'B')
    print('insns=%d calls=%d begins=%d nodes=%d irq=%d vbi=%d dli=%d' % (
        len(entries), len(want), begins, len(nodes), opened.get(2, 0), opened.get(3, 0), opened.get(4, 0)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
