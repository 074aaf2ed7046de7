#!/usr/bin/python3
"""Checks a file against the documented fields of the Chrome Trace Event Format (python3 stdlib).

    chrometrace_check.py FILE

Strict JSON (no NaN or Infinity); "traceEvents" a list and "stackFrames" an object; each event
with "ph" in M, C, B, E, integer "pid" and "tid", a numeric "ts" (microseconds) on every event
but the metadata; B and E balanced per (pid, tid) as a stack, an E never before its B, frames
left open only at the end; every "sf" a key of "stackFrames" and every "parent" one too.
Prints a summary line "events=N B=N E=N open=N frames=N" and exits 0, or prints what failed and
exits 1.
"""
import json
import sys


def fail(what):
    print('FAILED: ' + what)
    sys.exit(1)


def reject_constant(name):
    raise ValueError('not JSON: ' + name)


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        doc = json.load(f, parse_constant=reject_constant)
    events = doc.get('traceEvents')
    frames = doc.get('stackFrames')
    if not isinstance(events, list) or not isinstance(frames, dict):
        fail('traceEvents or stackFrames missing')
    for key, node in frames.items():
        if not isinstance(node, dict) or 'name' not in node:
            fail('stack frame %s without a name' % key)
        if 'parent' in node and str(node['parent']) not in frames:
            fail('stack frame %s has an unknown parent %r' % (key, node['parent']))
    stacks = {}
    begins = ends = 0
    for i, e in enumerate(events):
        ph = e.get('ph')
        if ph not in ('M', 'C', 'B', 'E'):
            fail('event %d: ph %r' % (i, ph))
        if type(e.get('pid')) is not int or type(e.get('tid')) is not int:
            fail('event %d: pid/tid not integers: %r' % (i, e))
        if ph == 'M':
            continue
        ts = e.get('ts')
        if type(ts) not in (int, float) or ts < 0:
            fail('event %d: ts %r' % (i, ts))
        stack = stacks.setdefault((e['pid'], e['tid']), [])
        if ph == 'B':
            begins += 1
            if 'sf' in e and str(e['sf']) not in frames:
                fail('event %d: sf %r not in stackFrames' % (i, e['sf']))
            stack.append(ts)
        elif ph == 'E':
            ends += 1
            if not stack:
                fail('event %d: E without a B on %r' % (i, (e['pid'], e['tid'])))
            if ts < stack[-1]:
                fail('event %d: E at %r before its B at %r' % (i, ts, stack[-1]))
            stack.pop()
    still_open = sum(len(s) for s in stacks.values())
    print('events=%d B=%d E=%d open=%d frames=%d' % (len(events), begins, ends, still_open, len(frames)))
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except ValueError as e:
        fail(str(e))
