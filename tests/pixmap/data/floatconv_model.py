"""Independent model of the pipeline's byte, half-float and float conversions in numpy float32
and float16, and of the sRGB curve of IEC 61966-2-1.

Argument: a file of float32 samples. Prints, one value a line, in this order:
  256 float32 bit patterns of c * 0.003921569 (float32 product), c = 0..255;
  65536 float32 bit patterns of every half-float bit pattern widened;
  for each sample: its half-float bit pattern (round to nearest even), its byte
    (trunc(v * 255 + 0.5) in float32, clamped, NaN 0) and its byte through the sRGB encoding
    curve (power 0.41666666 rounded to float32, then the same byte conversion);
  256 float32 bit patterns of the sRGB decoding curve of c / 255 in double precision.
"""
import sys

import numpy as np

f32 = np.float32


def to_byte(v):
    with np.errstate(invalid="ignore", over="ignore"):
        t = v * f32(255) + f32(0.5)
    out = np.zeros(v.shape, dtype=np.int64)
    ok = t >= 1
    out[ok] = np.minimum(np.trunc(t[ok].astype(np.float64)), 255).astype(np.int64)
    return out


def power_f32(v, e):
    # The power in double precision, rounded once to float32: numpy's own float32 power uses
    # vector routines on some processors (AVX-512) that are a unit in the last place off.
    with np.errstate(invalid="ignore", over="ignore", divide="ignore"):
        return np.power(v.astype(np.float64), np.float64(e)).astype(f32)


def srgb_encode(v):
    with np.errstate(invalid="ignore", over="ignore", divide="ignore"):
        e = np.where(v < f32(0.0031308), v * f32(12.92),
                     f32(1.055) * power_f32(v, f32(0.41666666)) - f32(0.055)).astype(f32)
    e = np.where(v >= f32(1), f32(1), e)
    e = np.where(v >= f32(0), e, f32(0))
    e = np.where(np.isnan(v), f32(0), e)
    return to_byte(e.astype(f32))


def main():
    samples = np.fromfile(sys.argv[1], dtype=np.float32)
    lines = []
    c = np.arange(256, dtype=np.float32)
    lines += [str(int(x)) for x in (c * f32(0.003921569)).view(np.uint32)]
    halves = np.arange(65536, dtype=np.uint32).astype(np.uint16).view(np.float16)
    lines += [str(int(x)) for x in halves.astype(np.float32).view(np.uint32)]
    with np.errstate(over="ignore"):
        h = samples.astype(np.float16).view(np.uint16)
    b = to_byte(samples)
    s = srgb_encode(samples)
    for i in range(len(samples)):
        lines.append("%d %d %d" % (h[i], b[i], s[i]))
    v = np.arange(256) / 255.0
    curve = np.where(np.arange(256) <= 10, v / 12.92, ((v + 0.055) / 1.055) ** 2.4).astype(np.float32)
    lines += [str(int(x)) for x in curve.view(np.uint32)]
    sys.stdout.write("\n".join(lines) + "\n")


main()
