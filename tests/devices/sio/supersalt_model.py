#!/usr/bin/python3
"""A model of the SuperSALT fixture's bus and conversion as the probe (roms/saltprobe.s) reads
them. Usage: supersalt_model.py FLAGS V... (a V of 1 turns the motor on for the rest); prints
per value "masked plain trigger": port A with the command line asserted (the bus AND the
conversion of channel V mod 16), without it, and TRIG0."""
import sys

BASE = [213, 213, 213, 213, 213, 213, 0, 0, 0, 0, 0, 213, 213, 106, 106, 0]


def adc(channel, flags, motor):
    r = BASE[channel]
    if channel in (4, 5) and not flags & 1:
        r = 0
    if channel in (9, 10) and not flags & 1:
        r = 213
    if channel == 11:
        r = 213 if motor else 8
    if channel == 12 and not flags & 2:
        r = 0
    if channel in (13, 14) and not flags & 4:
        r = 31
    return r


flags = int(sys.argv[1])
motor = False
for v in (int(a, 0) for a in sys.argv[2:]):
    if v == 1:
        motor = True
        continue
    # Ports 3 and 4 absent: their lines read high, so the bus is port A.
    print(v & adc(v & 15, flags, motor), v, 0 if not motor else 1)
