#!/usr/bin/python3
"""A model of the trace channels' reading: tick to time conversion, the iteration from a time
range with the merging of events narrower than the minimum width, the iteration from the event
nearest a time, and the text colour of an event colour.

Input (argument 1), one command per line, doubles as C99 hex floats:
  channel <tick origin> <seconds per tick>
  event <start tick> <end tick>          (in start order; end "open" for an open event)
  query <start time> <end time> <minimum width>
  nearest <time>
  colour <0xRRGGBB>
Output, for each query or nearest: one line per event handed out,
  "<start> <end> <index of the first event> <1 labelled | 0 merged>", then "end";
for each colour: "text <0x000000 | 0xFFFFFF>".
"""
import bisect
import sys

OPEN_END = 1e10
LARGEST = sys.float_info.max


def run(lines):
    origin, spt = 0, 1.0
    events = []  # (start, end)
    out = []

    def emit(pos, iend, width):
        n = len(events)
        while pos < n:
            start, end = events[pos]
            first = pos
            pos += 1
            if start >= iend:
                break
            if end - start >= width:
                out.append("%s %s %d 1" % (start.hex(), end.hex(), first))
                continue
            merged = end
            while pos < n:
                s2, e2 = events[pos]
                if not (e2 <= merged + width) or not (e2 - s2 < width):
                    break
                pos += 1
                merged = e2
                if merged >= iend:
                    break
            out.append("%s %s %d 0" % (start.hex(), merged.hex(), first))
        out.append("end")

    for line in lines:
        w = line.split()
        if not w:
            continue
        if w[0] == "channel":
            origin, spt = int(w[1]), float.fromhex(w[2])
        elif w[0] == "event":
            start = float(int(w[1]) - origin) * spt
            end = OPEN_END if w[2] == "open" else float(int(w[2]) - origin) * spt
            events.append((start, end))
        elif w[0] == "query":
            t0, t1, width = (float.fromhex(x) for x in w[1:4])
            starts = [e[0] for e in events]
            pos = bisect.bisect_left(starts, t0)
            # An event reaching over the left edge is handed out too.
            if pos > 0 and events[pos - 1][1] > t0 - width:
                pos -= 1
            emit(pos, t1, width)
        elif w[0] == "nearest":
            t = float.fromhex(w[1])
            starts = [e[0] for e in events]
            pos = bisect.bisect_left(starts, t)
            if events and pos == len(events):
                pos = len(events) - 1
            emit(pos, LARGEST, 0.0)
        elif w[0] == "colour":
            c = int(w[1], 16)
            # The sign of the 32-bit sum weighs R by 54, G by 183 and B by 19 (of 256).
            s = ((c & 0xFF00FF) * 0x130036 + (c & 0xFF00) * 0xB700) & 0xFFFFFFFF
            out.append("text 0x000000" if s & 0x80000000 else "text 0xFFFFFF")
    return out


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        sys.stdout.write("\n".join(run(f.read().splitlines())) + "\n")
