"""A float32 model of the joystick manager's stick and trigger transforms.

Input lines: "S x y deadzone powerbits ox oy" (a stick: doubled SDL values, the manager's two
outputs) or "T value deadzone powerbits raw transformed" (a trigger: SDL value 0-32767).
Power bits are the 32-bit pattern of the float exponent. Out-of-range settings follow the
manager's rules: a dead zone of 65536 or more leaves nothing, a negative one counts as 0, a
power that is not finite counts as 1.0, and results are clamped before truncation.
Prints "ok" when every line matches, else the differing lines.
"""
import sys

import numpy as np

f32 = np.float32


def power_of(bits):
    p = np.array([bits], dtype=np.uint32).view(np.float32)[0]
    return p if np.isfinite(p) else f32(1.0)


def clamp_trunc(v, lo, hi):
    if np.isnan(v):
        return 0
    return int(np.trunc(min(max(v, f32(lo)), f32(hi))))


def stick(x, y, d, bits):
    fx, fy = f32(x), f32(y)
    m = np.sqrt(fx * fx + fy * fy, dtype=np.float32)
    d = max(d, 0)
    if d >= 65536 or m <= f32(d):
        return 0, 0
    s = (m - f32(d)) / (f32(65536 - d) * m)
    f = np.power(m * s, power_of(bits) - f32(1.0), dtype=np.float32) * s
    return (clamp_trunc(f * fx * f32(65536.0), -65536, 65536), clamp_trunc(f * fy * f32(65536.0), -65536, 65536))


def trigger(value, d, bits):
    v = f32(value) / f32(32767.0)
    d = max(d, 0)
    k = f32(d) * f32(1.0 / 65536.0)
    raw = int(np.trunc(v * f32(65536.0)))
    out = 0
    if d < 65536 and v > k:
        out = clamp_trunc(np.power((v - k) / (f32(1.0) - k), power_of(bits), dtype=np.float32) * f32(65536.0), 0, 65536)
    return raw, out


def main():
    bad = 0
    with np.errstate(all='ignore'):
        for line in open(sys.argv[1]):
            kind, *nums = line.split()
            nums = [int(n) for n in nums]
            if kind == 'S':
                want = stick(*nums[:4])
            else:
                want = trigger(*nums[:3])
            got = tuple(nums[-2:])
            if got != want:
                bad += 1
                if bad <= 10:
                    print(f'{line.strip()}: expected {want[0]} {want[1]}')
    print('ok' if not bad else f'{bad} differ')
    return 1 if bad else 0


sys.exit(main())
