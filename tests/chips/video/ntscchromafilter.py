#!/usr/bin/python3
# Frequency response of the high-quality NTSC chroma low-pass, from the impulse response the
# engine built (the taps on the command line), against the filter as designed: the FIR
# (1, 0.9732321, 0.9732321, 1) followed by the pole at 0.12784104, scaled by 0.25 / 4.5249367.
# Prints: the largest deviation between the two responses over 1025 frequencies, the gain at
# DC, the gain at the Nyquist frequency, the -3 dB frequency and the frequency of the stopband
# null as fractions of Nyquist, and the peak of the stopband lobe beyond the null against DC.
import sys

import numpy as np
from scipy import signal

taps = np.array([float(t) for t in sys.argv[1:]], dtype=np.float64)
grid = np.linspace(0.0, np.pi, 1025)
w, built = signal.freqz(taps, worN=grid)
_, design = signal.freqz(np.array([1.0, 0.9732321, 0.9732321, 1.0]) * (0.25 / 4.5249367),
                         [1.0, -0.12784104], worN=grid)
mag = np.abs(built)
half_power = w[np.argmax(mag < mag[0] / np.sqrt(2.0))] / np.pi
null = int(np.argmax((mag[1:-1] < mag[:-2]) & (mag[1:-1] < mag[2:]))) + 1
print("%.9g %.9g %.9g %.9g %.9g %.9g" % (np.max(np.abs(built - design)), mag[0], mag[-1], half_power,
                                          w[null] / np.pi, np.max(mag[null:]) / mag[0]))
