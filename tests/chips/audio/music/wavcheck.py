#!/usr/bin/python3
"""Reads a WAVE file with python's wave module and reports its format and spectrum:
channels, rate, sample width, frames, the frequency of the spectral peak and the level (dB
below the peak) of the strongest component more than 50 Hz away from it."""
import sys
import wave

import numpy as np

with wave.open(sys.argv[1], 'rb') as w:
    ch, rate, width, frames = w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes()
    data = np.frombuffer(w.readframes(frames), dtype='<i2').astype(np.float64)
x = data.reshape(-1, ch)[:, 0]
x = x[len(x) // 8: len(x) - len(x) // 8]          # away from the start-up of the filter
spectrum = np.abs(np.fft.rfft(x * np.blackman(len(x))))
freqs = np.fft.rfftfreq(len(x), 1.0 / rate)
peak = int(np.argmax(spectrum))
far = spectrum.copy()
far[np.abs(freqs - freqs[peak]) <= 50] = 0
side = 20 * np.log10(far.max() / spectrum[peak])
print('%d %d %d %d %.1f %.1f %d' % (ch, rate, width, frames, freqs[peak], side, int(np.abs(data).max())))
