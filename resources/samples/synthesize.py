#!/usr/bin/env python3
"""Synthesises the stock samples (drive, speaker, modem relay and printer sounds) as raw
signed 16-bit little-endian mono PCM at the mixing rate, 63,920.8 Hz. Plain python with a
fixed noise generator, so every build makes the same bytes.

Run: synthesize.py OUTDIR
"""
import math
import os
import struct
import sys

RATE = 63920.8


class Noise:
    """A 32-bit linear congruential generator: white noise in -1..1."""

    def __init__(self, seed):
        self.state = seed

    def __call__(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0


def decay(t, tau):
    return math.exp(-t / tau)


def click(n, seed, tone, tau, noise_mix, body_hz=0.0, body_tau=0.0):
    """A mechanical click: a damped resonance plus a burst of damped noise, and optionally a
    lower body thump."""
    rnd = Noise(seed)
    out = []
    for i in range(n):
        t = i / RATE
        v = (1 - noise_mix) * math.sin(2 * math.pi * tone * t) * decay(t, tau)
        v += noise_mix * rnd() * decay(t, tau * 0.6)
        if body_hz:
            v += 0.6 * math.sin(2 * math.pi * body_hz * t) * decay(t, body_tau)
        out.append(v)
    return out


def hum(n, seed):
    """The spindle: a motor hum of whole-number multiples of 2 Hz (so that the half-second
    sample loops without a seam) with a little brush noise."""
    rnd = Noise(seed)
    out = []
    for i in range(n):
        t = i / RATE
        v = 0.5 * math.sin(2 * math.pi * 288 * t) + 0.25 * math.sin(2 * math.pi * 576 * t)
        v += 0.15 * math.sin(2 * math.pi * 6 * t) * math.sin(2 * math.pi * 144 * t)
        v += 0.08 * rnd()
        out.append(v)
    return out


def impulse(n):
    """The console speaker's impulse response: a sharp edge ringing in a small cone."""
    return [math.sin(2 * math.pi * 3100 * (i / RATE)) * decay(i / RATE, 0.0012) for i in range(n)]


def motor(n, seed, hz):
    """A stepper motor run: a buzz at the step rate with noise, faded in and out."""
    rnd = Noise(seed)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / 0.01, (n / RATE - t) / 0.01)
        buzz = 1.0 if (t * hz) % 1.0 < 0.3 else -0.4
        out.append(env * (0.5 * buzz * decay((t * hz) % 1.0 / hz, 0.002) + 0.2 * rnd()))
    return out


SAMPLES = [
    # resource name, samples, generator
    ('audio_disk_spin', 31960, lambda n: hum(n, 1)),
    ('audio_track_step', 1918, lambda n: click(n, 2, 1900, 0.004, 0.4)),
    ('audio_track_step_2', 3196, lambda n: click(n, 3, 1400, 0.006, 0.5, 180, 0.01)),
    ('audio_track_step_3', 2556, lambda n: click(n, 4, 2300, 0.005, 0.3, 220, 0.008)),
    ('audio_speaker_click', 640, impulse),
    ('audio_1030relay', 1278, lambda n: click(n, 5, 3200, 0.002, 0.6)),
    ('audio_printer_1029_pin', 256, lambda n: click(n, 6, 5200, 0.0006, 0.5)),
    ('audio_printer_1029_platen', 6392, lambda n: motor(n, 7, 120)),
    ('audio_printer_1029_retract', 9588, lambda n: motor(n, 8, 260)),
    ('audio_printer_1029_home', 3196, lambda n: click(n, 9, 900, 0.008, 0.5, 120, 0.02)),
    ('audio_printer_1025_feed', 12784, lambda n: motor(n, 10, 80)),
]


def pcm(values):
    peak = max(abs(v) for v in values) or 1.0
    return b''.join(struct.pack('<h', int(round(v / peak * 30000))) for v in values)


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    for name, n, gen in SAMPLES:
        with open(os.path.join(outdir, name + '.raw'), 'wb') as f:
            f.write(pcm(gen(n)))


if __name__ == '__main__':
    main(sys.argv[1])
