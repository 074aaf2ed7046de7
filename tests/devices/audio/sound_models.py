#!/usr/bin/env python3
"""Independent models of the sound add-on boards, run by the device tests.

  sb1x FILE     FILE holds "ch INDEX START END REPEAT FREQ VOLUME PAN" per running channel,
                "t0 CYCLE", then in order "flush CYCLE" (a catch-up) and "keyoff INDEX" (key
                off and on again at the last catch-up), and "got SIDE CYCLE DELTA" for every
                level step the board produced (SIDE L or R). Steps the 1.x channels every 6
                cycles through sample memory byte(a) = (a * 2654435761 >> 16) & 255 (512 KB,
                read past the top as its copy) and prints "ok" or the first difference
  sidfreq FILE  FILE holds mono samples at 1,789,772.5 / 28 Hz: prints the frequency of the
                strongest spectral peak (Hz, parabolic interpolation)
  sidvoice FILE FILE holds "write SIDCYCLE REG VALUE" lines (register writes, applied after
                that many SID cycles from the cold reset), "gain G" (the float master gain) and
                "got V ..." (the mixed samples, one per 140 fifths of a machine cycle from the
                reset). Runs the three oscillators (24-bit phases, sync, noise, pulse, sawtooth and
                triangle by AND, ring modulation), attack 0 envelopes and the direct path, and
                prints "ok" or the first sample off by more than 1e-5 of full scale
  biquad FILE   FILE holds "REG21 REG22 REG23 REG24 B0 B1 B2 A1 A2" lines: derives each filter
                from the registers (cutoff 30-12,000 Hz, Q from the resonance, low/band/high
                pass as the audio cookbook sums them, feedback damped by 0.99999) and compares
                the responses by scipy.signal.freqz within 0.1 dB (single-precision design
                near 30 Hz) where the response is above -60 dB; also checks a low-pass at its cutoff has gain Q. Prints "ok" or the case
"""
import math
import sys

import numpy as np
from scipy.signal import freqz

MIX_RATE = 1789772.5 / 28


def sb_byte(a):
    a &= 0x7FFFF
    return ((a * 2654435761) >> 16) & 0xFF


def sb1x(args):
    chans = {}
    events = []
    got = {'L': {}, 'R': {}}
    t0 = 0
    with open(args[0]) as f:
        for line in f:
            w = line.split()
            if w[0] == 'ch':
                i, start, end, rep, freq, vol, pan = map(int, w[1:])
                chans[i] = dict(start=start, end=end, rep=rep, freq=freq, vol=vol, pan=pan, p=0, ll=0, lr=0)
            elif w[0] == 't0':
                t0 = int(w[1])
            elif w[0] in ('flush', 'keyoff'):
                events.append((w[0], int(w[1])))
            elif w[0] == 'got':
                d = got[w[1]]
                d[int(w[2])] = d.get(int(w[2]), 0.0) + float(w[3])
    want = {'L': {}, 'R': {}}
    last = t0
    for kind, value in events:
        if kind == 'keyoff':
            chans[value]['p'] = 0
            continue
        elapsed = value - last
        if elapsed < 8:
            continue
        n = elapsed // 6
        for i in sorted(chans):
            c = chans[i]
            for k in range(1, n + 1):
                s = sb_byte(c['start'] + (c['p'] >> 16))
                c['p'] += c['freq']
                if c['p'] >= c['end'] << 16:
                    c['p'] = c['rep'] << 16
                v = s - 128
                left = v * c['vol'] * (255 - c['pan'])
                right = v * c['vol'] * c['pan']
                t = last + 6 * k
                for side, new, key in (('L', left, 'll'), ('R', right, 'lr')):
                    if new != c[key]:
                        want[side][t] = want[side].get(t, 0) + new - c[key]
                        c[key] = new
        last += 6 * n
    for side in 'LR':
        w = {t: v for t, v in want[side].items() if v != 0}
        g = {t: v for t, v in got[side].items() if v != 0}
        for t in sorted(set(w) | set(g)):
            if abs(w.get(t, 0) - g.get(t, 0)) > 0.5:
                print('%s at %d: want %s got %s' % (side, t, w.get(t, 0), g.get(t, 0)))
                return
        if not w:
            print('no steps on side %s' % side)
            return
    print('ok')


def sidfreq(args):
    x = np.loadtxt(args[0])
    x = x - np.mean(x)
    spec = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    k = int(np.argmax(spec[1:])) + 1
    a, b, c = np.log(spec[k - 1:k + 2] + 1e-30)
    delta = 0.5 * (a - c) / (a - 2 * b + c)
    print('%.3f' % ((k + delta) * MIX_RATE / len(x)))


def sidvoice(args):
    writes = []
    gain = 0.0
    got = []
    with open(args[0]) as f:
        for line in f:
            w = line.split()
            if w[0] == 'write':
                writes.append((int(w[1]), int(w[2]), int(w[3])))
            elif w[0] == 'gain':
                gain = float(w[1])
            elif w[0] == 'got':
                got = [float(v) for v in w[1:]]
    regs = [0] * 25
    phase = [0, 0, 0]
    prev = [0, 0, 0]
    noise = [1, 1, 1]
    level = [0, 0, 0]
    counter = [0, 0, 0]
    attack_rate = -(-(1 << 32) // 9)
    out = []
    acc = 0.0
    pos = 0
    cycle = 0
    wi = 0
    while len(out) < len(got):
        while wi < len(writes) and writes[wi][0] <= cycle:
            regs[writes[wi][1]] = writes[wi][2]
            wi += 1
        total = 0
        for v in range(3):
            r = regs[7 * v:7 * v + 7]
            src = (v + 2) % 3
            old = phase[v]
            new = (old + ((r[0] | r[1] << 8) << 8)) & 0xFFFFFFFF
            if r[4] & 2 and phase[src] < prev[src]:
                new = 0
            prev[v], phase[v] = old, new
            ctl = r[4]
            wave = 0
            if not ctl & 8:
                wave = 0xFF
                if ctl & 0x80:
                    if new < old:
                        n = noise[v]
                        noise[v] = ((n << 1) | (((n >> 22) ^ (n >> 17)) & 1)) & 0x7FFFFF
                    wave = noise[v] & 0xFF
                if ctl & 0x40 and new < ((r[3] & 15) << 28 | r[2] << 20):
                    wave = 0
                if ctl & 0x20:
                    wave &= new >> 24
                if ctl & 0x10:
                    top = new >> 31
                    if ctl & 4:
                        top ^= phase[src] >> 31
                    tri = (new >> 23) & 0xFF
                    wave &= tri ^ 0xFF if top else tri
            if ctl & 1 and level[v] < 255:
                counter[v] += attack_rate
                if counter[v] >= 1 << 32:
                    counter[v] -= 1 << 32
                    level[v] += 1
            total += (wave - 128) * level[v]
        e = float(np.float32(total) * np.float32(gain))
        if 140 - pos > 9:
            acc += e
            pos += 9
        else:
            f = (140 - pos) / 9
            out.append(acc + f * e)
            acc = (1 - f) * e
            pos -= 131
        cycle += 1
    scale = 3 * 128 * 255 * 15.6 * gain
    for i, (w, g) in enumerate(zip(out, got)):
        if abs(w - g) > 1e-5 * scale:
            print('sample %d: want %g got %g' % (i, w, g))
            return
    if max(abs(v) for v in got) < 0.01 * scale:
        print('silent')
        return
    print('ok')


def biquad(args):
    for line in open(args[0]):
        r21, r22, r23, r24, b0, b1, b2, a1, a2 = line.split()
        r21, r22, r23, r24 = int(r21), int(r22), int(r23), int(r24)
        got_b = [float(b0), float(b1), float(b2)]
        got_a = [1.0, -float(a1), -float(a2)]
        cutoff = r22 * 8 + (r21 & 7)
        fc = 30 + (12000 - 30) * cutoff / 2047
        w0 = 2 * math.pi * fc / 63920
        q = (r23 >> 4) / 15 + 0.71
        alpha = math.sin(w0) / (2 * q)
        c = math.cos(w0)
        b = np.zeros(3)
        if r24 & 0x10:
            b += [(1 - c) / 2, 1 - c, (1 - c) / 2]
        if r24 & 0x20:
            b += [q * alpha, 0, -q * alpha]
        if r24 & 0x40:
            b += [(1 + c) / 2, -(1 + c), (1 + c) / 2]
        a0 = 1 + alpha
        want_b = b / a0
        want_a = [1.0, -0.99999 * 2 * c / a0, 0.99999 * (1 - alpha) / a0]
        freqs = np.concatenate([np.geomspace(5, 31000, 400), [fc]])
        _, hw = freqz(want_b, want_a, worN=freqs, fs=63920)
        _, hg = freqz(got_b, got_a, worN=freqs, fs=63920)
        dw = 20 * np.log10(np.abs(hw) + 1e-12)
        dg = 20 * np.log10(np.abs(hg) + 1e-12)
        audible = dw > -60
        if np.any(np.abs(dw[audible] - dg[audible]) > 0.1):
            print('response differs for %s' % line.strip())
            return
        if r24 & 0x70 == 0x10 and fc > 100 and abs(abs(hw[-1]) / q - 1) > 0.02:
            print('low-pass gain at the cutoff is not Q for %s' % line.strip())
            return
    print('ok')


def main():
    commands = {'sb1x': sb1x, 'sidfreq': sidfreq, 'sidvoice': sidvoice, 'biquad': biquad}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        print(__doc__.strip())
        return 2
    commands[sys.argv[1]](sys.argv[2:])
    return 0


if __name__ == '__main__':
    sys.exit(main())
