#!/usr/bin/env python3
"""Independent checks of the sound path, run by the audio tests.

  peak WAV                 the dominant frequency of a float WAV, in Hz
  period WAV START         the shortest period (in samples) of the WAV from sample START on,
                           "silent" when it does not move, "none" without a period below 4,096
  ideal WAV EVENTS         compares the WAV's spectrum below 15 kHz with that of an ideal square
                           wave built at half-cycle resolution from EVENTS (one line a level
                           change: half-cycle offset from the first sample, new level) and
                           decimated with resample_poly; prints "ok" or the worst difference
  kernel FILE              FILE holds "cutoff taps k0 k1 ..." lines: recomputes each kernel,
                           checks DC gain 1 and -6.0 dB at 15 kHz of a 63,920.45 Hz mix
  resample FILE            FILE holds the source floats and the resampler runs; recomputes them
                           in double precision from the kernel table and checks within 1 LSB
  convolve FILE            FILE holds "ir" (16-bit impulse response), "imp" (cycle, volume per
                           impulse, cycles from the first output sample) and "out" (the mixed
                           output) lines: builds the impulse train at 28 cycles a sample with the
                           linear split, convolves it with the first 2,560 response samples
                           / 32,767 by numpy.convolve and prints "ok" or the worst difference
  rfft FILE                FILE holds, per case, "case N FORM", "x" (input), "fwd" (the packed
                           forward transform), "spec" (a packed spectrum) and "inv" (its inverse):
                           checks fwd against numpy.fft.rfft and inv against irfft x N/2, each
                           within 1e-5 x log2 N of the largest value; prints "ok" or the case
"""
import sys

import numpy as np
from scipy.io import wavfile
from scipy.signal import freqz, resample_poly

MIX_RATE = 1789772.5 / 28

# Rows 0-16 of the resampling kernel (units of 1/32768); row 32 - p is row p reversed.
KERNEL_ROWS = [
    [0, 0, 0, 32768, 0, 0, 0, 0],
    [-20, 164, -754, 32708, 830, -182, 24, 0],
    [-38, 312, -1432, 32524, 1732, -384, 52, 0],
    [-52, 440, -2034, 32222, 2708, -600, 86, 0],
    [-62, 550, -2560, 31802, 3750, -832, 122, 0],
    [-70, 642, -3010, 31268, 4856, -1076, 160, -2],
    [-76, 716, -3388, 30624, 6024, -1332, 204, -2],
    [-78, 772, -3696, 29876, 7246, -1598, 250, -4],
    [-80, 814, -3936, 29028, 8516, -1870, 300, -6],
    [-78, 842, -4110, 28088, 9830, -2144, 350, -10],
    [-76, 854, -4222, 27062, 11178, -2420, 404, -14],
    [-72, 856, -4278, 25958, 12556, -2690, 458, -16],
    [-68, 844, -4282, 24784, 13952, -2956, 514, -22],
    [-62, 824, -4236, 23548, 15360, -3208, 568, -26],
    [-56, 796, -4146, 22260, 16770, -3446, 620, -32],
    [-50, 760, -4018, 20930, 18176, -3662, 670, -38],
    [-44, 718, -3856, 19566, 19566, -3856, 718, -44],
]


def read_wav(path):
    rate, x = wavfile.read(path)
    return rate, np.asarray(x, dtype=np.float64)


def peak(args):
    rate, x = read_wav(args[0])
    x = x - x.mean()
    w = np.hanning(len(x))
    spec = np.abs(np.fft.rfft(x * w))
    k = int(np.argmax(spec[1:])) + 1
    # Parabolic interpolation on the log magnitude.
    a, b, c = np.log(spec[k - 1:k + 2] + 1e-30)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    print('%.3f' % ((k + offset) * rate / len(x)))


def period(args):
    _, x = read_wav(args[0])
    x = x[int(args[1]):]
    if x.max() - x.min() < 1e-6:
        print('silent')
        return
    n = len(x)
    for p in range(1, min(4096, n // 2)):
        if np.max(np.abs(x[p:] - x[:n - p])) < 1e-4:
            print(p)
            return
    print('none')


def ideal(args):
    _, x = read_wav(args[0])
    events = np.loadtxt(args[1], ndmin=2)
    n = len(x)
    ideal = np.zeros(n * 56)
    level = 0.0
    last = 0
    for h, v in events:
        h = int(h)
        if h >= len(ideal):
            break
        ideal[last:max(h, 0)] = level
        last = max(h, 0)
        level = v
    ideal[last:] = level
    y = resample_poly(ideal, 1, 56)

    # Steady part only: skip the start of the block and the filters' edges.
    x = x[256:-256]
    y = y[256:-256]
    w = np.hanning(len(x))
    fx = np.abs(np.fft.rfft((x - x.mean()) * w))
    fy = np.abs(np.fft.rfft((y - y.mean()) * w))
    freqs = np.fft.rfftfreq(len(x), 1 / MIX_RATE)
    band = (freqs > 20) & (freqs < 15000)
    # The ideal's spectral lines in the band (local maxima within 50 dB of the strongest),
    # each compared with the rendered line at the same place.
    floor = fy[band].max() * 10 ** (-50 / 20)
    lines = [k for k in np.nonzero(band)[0][1:-1]
             if fy[k] > floor and fy[k] >= fy[k - 1] and fy[k] >= fy[k + 1]]
    worst = 0.0
    where = 0.0
    for k in lines:
        d = 20 * np.log10(fx[k - 2:k + 3].max() / fy[k - 2:k + 3].max())
        if abs(d) > abs(worst):
            worst, where = d, freqs[k]
    energy = 10 * np.log10(np.sum(fx[band] ** 2) / np.sum(fy[band] ** 2))
    if lines and abs(worst) < 0.2 and abs(energy) < 0.2:
        print('ok')
    else:
        print('%d lines, worst %.3f dB at %.1f Hz, band energy %.3f dB' % (len(lines), worst, where, energy))


def kernel(args):
    with open(args[0]) as f:
        for line in f:
            fields = line.split()
            cutoff = np.float32(fields[0])
            n = int(fields[1])
            got = np.array([float(v) for v in fields[2:]])
            taps = []
            for i in range(1, n):
                t = np.float32(i * np.pi)
                w = 0.42 + 0.5 * np.cos(t / n) + 0.08 * np.cos(2 * t / n)
                taps.append(np.sin(2 * t * cutoff) / (2 * t * cutoff) * w)
            s = 0.5 + sum(taps)
            want = np.array([0.5 / s] + [v * 0.5 / s for v in taps])
            if np.max(np.abs(got[:n] - want)) > 1e-6 or np.any(got[n:] != 0):
                print('kernel %d differs: %s' % (n, np.max(np.abs(got[:n] - want))))
                return
            full = np.concatenate([got[n - 1:0:-1], got[:1], got[1:n]])
            _, h = freqz(full, worN=[0.0, 2 * np.pi * 15000 / MIX_RATE])
            dc = abs(h[0])
            db = 20 * np.log10(abs(h[1]))
            if abs(dc - 1) > 1e-6 or abs(db + 6.0) > 0.1:
                print('kernel %d: DC gain %.7f, %.3f dB at 15 kHz' % (n, dc, db))
                return
    print('ok')


def resample(args):
    rows = [np.array(r, dtype=np.float64) / 32768 for r in KERNEL_ROWS]
    rows += [rows[32 - p][::-1] for p in range(17, 33)]
    with open(args[0]) as f:
        src = np.array([float(v) for v in f.readline().split()])
        add = np.array([float(v) for v in f.readline().split()])
        for line in f:
            fields = line.split()
            name, pos, step, interp = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
            got = np.array([int(v) for v in fields[4:]])
            out = []
            p = pos
            frames = len(got) // (1 if name == 'mono' else 2)
            for i in range(frames):
                base = p >> 32
                phase = (p >> 27) & 31
                if interp:
                    fr = (p & 0x7FFFFFF) / 2.0 ** 27
                    taps = rows[phase] * (1 - fr) + rows[phase + 1] * fr
                else:
                    taps = rows[phase]
                v = float(np.dot(taps, src[base:base + 8]))
                if name == 'mono':
                    vals = [v]
                elif name == 'add':
                    vals = [v + add[i], v + 2 * add[i]]
                else:
                    vals = [v, v]
                for u in vals:
                    out.append(min(32767, max(-32768, round(u * 32767))))
                p += step
            diff = np.max(np.abs(np.array(out) - got))
            if diff > 1:
                print('%s at %d step %d: off by %d' % (name, pos, step, diff))
                return
    print('ok')


def convolve(args):
    rows = {}
    with open(args[0]) as f:
        for line in f:
            name, *vals = line.split()
            rows[name] = [float(v) for v in vals]
    ir = np.array(rows['ir'][:2560]) / 32767.0
    out = np.array(rows['out'])
    train = np.zeros(len(out) + 2)
    imp = rows['imp']
    for cycle, volume in zip(imp[0::2], imp[1::2]):
        k, frac = divmod(int(cycle), 28)
        train[k] += volume * (1 - frac / 28.0)
        train[k + 1] += volume * frac / 28.0
    want = np.convolve(train, ir)[:len(out)]
    diff = np.max(np.abs(want - out))
    scale = max(1.0, np.max(np.abs(want)))
    if diff > 2e-5 * scale:
        print('worst difference %g at %d' % (diff, int(np.argmax(np.abs(want - out)))))
        return
    print('ok')


def rfft_check(args):
    cases = []
    with open(args[0]) as f:
        for line in f:
            name, *vals = line.split()
            if name == 'case':
                cases.append({'n': int(vals[0]), 'form': vals[1]})
            else:
                cases[-1][name] = np.array([float(v) for v in vals])
    for c in cases:
        n = c['n']
        tol = 1e-5 * np.log2(n)
        X = np.fft.rfft(c['x'])
        packed = np.empty(n)
        packed[0] = X[0].real
        packed[1] = X[n // 2].real
        packed[2::2] = X[1:n // 2].real
        packed[3::2] = X[1:n // 2].imag
        if np.max(np.abs(packed - c['fwd'])) > tol * np.max(np.abs(packed)):
            print('forward N=%d %s off by %g' % (n, c['form'], np.max(np.abs(packed - c['fwd']))))
            return
        s = c['spec']
        S = np.empty(n // 2 + 1, dtype=complex)
        S[0] = s[0]
        S[n // 2] = s[1]
        S[1:n // 2] = s[2::2] + 1j * s[3::2]
        want = np.fft.irfft(S, n) * n / 2
        if np.max(np.abs(want - c['inv'])) > tol * np.max(np.abs(want)):
            print('inverse N=%d %s off by %g' % (n, c['form'], np.max(np.abs(want - c['inv']))))
            return
    print('ok')


def main():
    commands = {'peak': peak, 'period': period, 'ideal': ideal, 'kernel': kernel, 'resample': resample,
                'convolve': convolve, 'rfft': rfft_check}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        print(__doc__.strip())
        return 2
    commands[sys.argv[1]](sys.argv[2:])
    return 0


if __name__ == '__main__':
    sys.exit(main())
