#!/usr/bin/env python3
"""Tape recordings for the decode tests: 600-baud FSK (5,327 Hz mark, 3,995 Hz space) carrying
three records of $55 $55 $FC, 128 bytes and a checksum, after a mark leader.

    tape_recordings.py make DIR

DIR/bytes.bin holds the bytes sent. DIR/manifest.txt has one line per recording: "FILE KIND"
with KIND plain, fast or slow (played 5 % off speed with wow: needs compensation), noise.
Made as WAV at 44.1, 48 and 22.05 kHz, as FLAC (flac), as Ogg Vorbis (oggenc -q 6), and as
stereo with espeak-ng speech on the left. A missing tool exits with 77.
"""
import os
import shutil
import subprocess
import sys

try:
    import numpy as np
    import soundfile
except ImportError as e:
    print(f"missing python module: {e.name}")
    sys.exit(77)

BAUD = 600
MARK = 5327.0
SPACE = 3995.0


def need(*tools):
    for t in tools:
        if shutil.which(t) is None:
            print(f"{t} is missing")
            sys.exit(77)


def tape_bits(records):
    """Bit levels and their durations in seconds."""
    levels = [(1, 0.6)]
    for rec in records:
        for b in rec:
            levels.append((0, 1 / BAUD))
            for k in range(8):
                levels.append(((b >> k) & 1, 1 / BAUD))
            levels.append((1, 1 / BAUD))
        levels.append((1, 0.25))
    return levels


def render(levels, fs, speed=1.0, wow=0.0, noise=0.0, seed=1):
    bounds = np.cumsum([d for _, d in levels])
    bits = np.array([l for l, _ in levels])
    total = bounds[-1] / speed
    n = int(total * fs) + fs // 10
    t = np.arange(n) / fs
    # Tape time runs at speed (1 + wow sin(2 pi 0.5 t)).
    rate = speed * (1 + wow * np.sin(2 * np.pi * 0.5 * t))
    tape_t = np.cumsum(rate) / fs
    idx = np.minimum(np.searchsorted(bounds, tape_t), len(bits) - 1)
    freq = np.where(bits[idx] == 1, MARK, SPACE) * rate
    phase = np.cumsum(2 * np.pi * freq / fs)
    x = 0.5 * np.sin(phase)
    if noise:
        x += noise * np.random.default_rng(seed).standard_normal(n)
    return x


def make(d):
    need("flac", "oggenc", "espeak-ng")
    rng = np.random.default_rng(600)
    records = []
    for _ in range(3):
        body = bytes([0x55, 0x55, 0xFC]) + bytes(rng.integers(0, 256, 128).tolist())
        s = 0
        for b in body:
            s += b
            s = (s & 0xFF) + (s >> 8)
        records.append(body + bytes([s]))
    with open(os.path.join(d, "bytes.bin"), "wb") as f:
        f.write(b"".join(records))
    levels = tape_bits(records)
    lines = []

    def wav(name, x, fs, kind):
        soundfile.write(os.path.join(d, name), np.clip(x, -1, 1), fs, subtype="PCM_16")
        lines.append(f"{name} {kind}")

    wav("t44.wav", render(levels, 44100), 44100, "plain")
    wav("t48.wav", render(levels, 48000), 48000, "plain")
    wav("t22.wav", render(levels, 22050), 22050, "plain")
    wav("noise.wav", render(levels, 44100, noise=0.05), 44100, "noise")
    wav("fast.wav", render(levels, 44100, speed=1.05, wow=0.004), 44100, "fast")
    wav("slow.wav", render(levels, 44100, speed=0.95, wow=0.004), 44100, "slow")

    subprocess.run(["flac", "-s", "-f", "-5", "-o", os.path.join(d, "t44.flac"), os.path.join(d, "t44.wav")], check=True)
    lines.append("t44.flac plain")
    subprocess.run(["oggenc", "-Q", "-q", "6", "-o", os.path.join(d, "t44.ogg"), os.path.join(d, "t44.wav")], check=True)
    lines.append("t44.ogg plain")

    # Speech on the left, data on the right with a little of it leaking into the left.
    speech_path = os.path.join(d, "speech.wav")
    subprocess.run(["espeak-ng", "-w", speech_path, "The quick brown fox jumps over the lazy dog. " * 3], check=True,
                   stdout=subprocess.DEVNULL)
    speech, sfs = soundfile.read(speech_path)
    data = render(levels, 44100)
    t = np.arange(len(data)) / 44100
    speech = np.interp(t, np.arange(len(speech)) / sfs, speech, right=0)
    speech = 0.6 * speech / max(1e-9, np.max(np.abs(speech)))
    stereo = np.stack([speech + 0.15 * data, data], axis=1)
    soundfile.write(os.path.join(d, "speech.wav"), np.clip(stereo, -1, 1), 44100, subtype="PCM_16")
    lines.append("speech.wav speech")

    with open(os.path.join(d, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    {"make": make}[sys.argv[1]](sys.argv[2])
