#!/usr/bin/python3
"""A model of the SuperSALT fixture's bus, conversion and pattern generator.

  supersalt_model.py FLAGS V...        as the probe (roms/saltprobe.s) reads the bus values V
                                       (a V of 1 turns the motor on for the rest): per value
                                       "masked plain trigger", port A with the command line
                                       asserted (the bus AND the conversion of channel V mod 16),
                                       without it, and TRIG0
  supersalt_model.py periods SEND V... per bus value "period bittime sync": the generator's
                                       byte period (0: none), the bit time it sends 0x55 at and
                                       whether it sends synchronously, for a computer transmit
                                       bit time SEND"""
import sys

PER_BYTE = [11932, 5966, 2983, 1491, 746, 373, 1491, 0, 95455, 47727, 23864, 11932, 5966, 2983, 11932, 0]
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


if sys.argv[1] == "periods":
    send = int(sys.argv[2])
    for v in (int(a, 0) for a in sys.argv[3:]):
        f = 0 if v & 2 else (10 * send if v & 1 else PER_BYTE[v >> 4])
        print(f, f // 16, 0 if v & 1 else 1)
    sys.exit(0)

flags = int(sys.argv[1])
motor = False
for v in (int(a, 0) for a in sys.argv[2:]):
    if v == 1:
        motor = True
        continue
    # Ports 3 and 4 absent: their lines read high, so the bus is port A.
    print(v & adc(v & 15, flags, motor), v, 0 if not motor else 1)
