#!/usr/bin/env python3
"""An independent model of the History pane's tape columns, for its tests.

Reads lines "RUNNING T NOW OFFSET POSITION STOPCYCLE STOPPOSITION" (decimal; RUNNING 0 or 1, T
and NOW machine cycles modulo 2^32, OFFSET signed) and prints for each "SAMPLES SECONDS" with
17 significant digits. One tape sample lasts 56 machine cycles of 1,789,772.5 a second; with the
motor running a stamp is placed relative to now and the current sample's phase, with it stopped
every stamp at or after the stop shows the stop position and earlier ones lie before it."""

import sys

CYCLES_PER_SECOND = 1789772.5
SAMPLES_PER_SECOND = 31960.22265625


def signed32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def columns(running, t, now, offset, position, stop_cycle, stop_position):
    if running:
        d = signed32(t + offset - now)
        return position + d / 56.0, position / SAMPLES_PER_SECOND + d / CYCLES_PER_SECOND
    d = signed32(t - stop_cycle)
    if d >= 0:
        return float(stop_position), stop_position / SAMPLES_PER_SECOND
    return stop_position + d / 56.0, stop_position / SAMPLES_PER_SECOND + d / CYCLES_PER_SECOND


for line in sys.stdin:
    fields = [int(x) for x in line.split()]
    if len(fields) == 7:
        samples, seconds = columns(*fields)
        print("%.17g %.17g" % (samples, seconds))
