#!/usr/bin/python3
"""Double-precision model of the machine's colours, for the video chip tests.

Prints, one item per line:
  matrix <target> <source> m00 m01 ... m22
      the colour-matching matrix target(XYZ->RGB) x source(RGB->XYZ) in row-vector form
      (row j: the output R, G, B contributions of input channel j);
  palette <preset> <monitor> <256 x RRGGBB> [extended] [uncorrected] [uncorrected extended]
      the generated palettes (the uncorrected one without its luma byte);
  tables <preset> <16 luma> <16 x 3 chroma B G R> <31 x 3 artifact B G R>
      the artifacting engine's fixed-point colour tables.

The model follows the published definitions (sRGB curve, Rec. 709 luminance, YIQ-style
decoding, the EBU and NTSC 1953 primaries); everything is computed in float64 with numpy, so a
single-precision implementation may differ by one step wherever a value falls near a rounding
boundary.
"""

import math
import sys

import numpy as np

TO_SRGB = np.array([[3.2404542, -1.5371385, -0.4985314],
                    [-0.969266, 1.8760108, 0.041556],
                    [0.0556434, -0.2040259, 1.0572252]])
TO_ADOBE = np.array([[2.041369, -0.5649464, -0.3446944],
                     [-0.969266, 1.8760108, 0.041556],
                     [0.0134474, -0.1183897, 1.0154096]])
FROM_EBU = np.array([[0.430619, 0.3415419, 0.1783091],
                     [0.2220379, 0.7066384, 0.0713236],
                     [0.0201853, 0.1295504, 0.9390944]])
FROM_NTSC1953 = np.array([[0.6068909, 0.1735011, 0.200348],
                          [0.2989164, 0.586599, 0.1144845],
                          [0.0, 0.0660957, 1.1162243]])

XL_RAMP = [0.0, 0.0658340, 0.1435022, 0.2093362, 0.2750246, 0.3408586, 0.4185267, 0.4843608,
           0.5156392, 0.5814733, 0.6591414, 0.7249754, 0.7906638, 0.8564978, 0.9341660, 1.0]

PAL_PHASES = [(0, 1, 0, 1), (1, 1, 1, 1), (-6, -1, 2, 1), (-5, -1, -5, -1), (-4, -1, -4, -1),
              (-3, -1, -3, -1), (-1, -1, -1, -1), (0, -1, 0, -1), (1, -1, 1, -1), (-6, 1, 2, -1),
              (-4, 1, -4, 1), (-3, 1, -3, 1), (-2, 1, -2, 1), (-1, 1, -1, 1), (0, 1, 0, 1)]

# tag: hue_start, hue_range, brightness, contrast, saturation, intensity, art hue, art sat,
#      green scale, blue shift, blue scale, pal, matching
PRESETS = {
    "default_ntsc": (-57, 406.5, -0.04, 1.04, 0.2, 1, 252, 1.15, 1, 0, 1, False, "srgb"),
    "default_pal": (-12, 274.5, 0, 1, 0.29, 1, 80, 0.8, 1, 0, 1, True, "none"),
    "ntsc_xl_contemporary": (-33, 360, -0.04, 1.04, 0.2, 1, 252, 1.15, 1, 0, 1, False, "srgb"),
    "ntsc_xe": (-57, 406.5, -0.04, 1.04, 0.2, 1, 191, 1.32, 1, 0, 1, False, "srgb"),
    "ntsc_800": (-57, 406.5, -0.04, 1.04, 0.2, 0.77, 124, 2.08, 1, 0, 1, False, "srgb"),
    "ntsc_xl_1702": (-33, 360, 0, 1.08, 0.3, 1, 277, 2.13, 0.6, -5.5, 1.56, False, "none"),
    "quelvan320_pal": (-10, 352.5, 0, 1, 0.29, 1, 80, 0.8, 1, 0, 1, True, "none"),
    "quelvan310_ntsc": (-57, 406.5, -0.04, 1.04, 0.2, 1, 252, 1.15, 1, 0, 1.5, False, "none"),
    "quelvan280_ntsc": (-36, 382.5, -0.08, 1.08, 0.33, 1, 279, 0.68, 1, 0, 1, False, "none"),
    "quelvan250_ntsc": (-51, 418.5, 0, 1, 5 / 17, 1, -96, 2.76, 1, 0, 1, False, "none"),
    "orvane": (-9.36754, 361.019, 0.174505, 0.82371, 0.21993, 1, -96, 2.76, 1, 0, 1, False, "none"),
    "telmishpal": (-14.7889, 385.155, 0.057038, 0.941149, 0.195861, 1, 80, 0.8, 1, 0, 1, False, "none"),
}

PHOSPHORS = {"monogreen": 0x00FF20, "monoamber": 0xFCCA03, "monobluishwhite": 0x8AC2FF, "monowhite": 0xFFFFFF}


def srgb_decode(v):
    return v / 12.92 if v < 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def srgb_encode(x):
    return 12.92 * x if x < 0.0031308 else 1.055 * x ** (1 / 2.4) - 0.055


def luminance(c):
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]


def matching_matrix(target, source):
    """Row-vector form: a row vector of linear source RGB times this matrix gives target RGB."""
    return (target @ source).T


def quantize(c):
    # numpy rounds halves to even.
    return int(np.clip(np.round(c * 255.0), 0, 255))


def quantize_ext(c):
    return int(np.clip(np.round(c * 127.0 + 64.0), 0, 255))


def pack(channels, q):
    r, g, b = (q(c) for c in channels)
    return (r << 16) | (g << 8) | b


def mono_tint(monitor):
    rgb = PHOSPHORS[monitor]
    c = [((rgb >> s) & 0xFF) / 255.0 for s in (16, 8, 0)]
    lin = [srgb_decode(v) for v in c]
    y = luminance(lin)
    return [v / y for v in lin]


def desaturate(c):
    y = luminance(c)
    k = min(max(2.0 * (1.0 - y), 0.0), 1.0)
    return [y + k * (v - y) for v in c]


def chroma_vectors(p, scale_by_saturation=True):
    hue_start, hue_range, _, _, sat = p[0], p[1], p[2], p[3], p[4]
    pal = p[11]
    h0 = math.radians(hue_start)
    step = math.radians(hue_range) / 15
    out = [(0.0, 0.0)]
    for n in range(1, 16):
        if pal:
            a, b, c, d = PAL_PHASES[n - 1]
            i = 0.5 * (b * math.cos(h0 + a * step) + d * math.cos(h0 + c * step))
            q = 0.5 * (b * math.sin(h0 + a * step) + d * math.sin(h0 + c * step))
        else:
            h = h0 + (n - 1) * step
            i, q = math.cos(h), math.sin(h)
        s = sat if scale_by_saturation else 1.0
        out.append((i * s, q * s))
    return out


def decoder(p, base_i, base_q, intensity=1.0):
    shifts = (0.0, 0.0, p[9])
    scales = (1.0, p[8], p[10])
    ci, cq = [], []
    for ch in range(3):
        phi = math.radians(shifts[ch])
        ci.append((base_i[ch] * math.cos(phi) - base_q[ch] * math.sin(phi)) * scales[ch] * intensity)
        cq.append((base_i[ch] * math.sin(phi) + base_q[ch] * math.cos(phi)) * scales[ch] * intensity)
    return ci, cq


def generate(tag, monitor):
    p = PRESETS[tag]
    brightness, contrast, intensity = p[2], p[3], p[5]
    matching = p[12]
    ci, cq = decoder(p, (0.956, -0.272, -1.107), (0.621, -0.647, 1.704))

    matrix = None
    if monitor == "color" and matching != "none":
        target = TO_ADOBE if matching == "adobergb" else TO_SRGB
        matrix = matching_matrix(target, FROM_EBU if p[11] else FROM_NTSC1953)

    pal, ext, unc, unc_ext = [], [], [], []
    if monitor == "peritel":
        for index in range(256):
            j = (index & 15) >> 1
            b0, b1, b2 = j & 1, (j >> 1) & 1, (j >> 2) & 1
            rgb = (b0 + 0.11 * b1 + 0.11 * b2, 0.47 * b1 + 0.91 * b2, 0.99 * b1 + 0.34 * b2)
            xs = [v * contrast + brightness for v in rgb]
            xs = [x * intensity for x in xs]
            n = [min(max(int(x * 255 + 0.5), 0), 255) for x in xs]
            e = [min(max(int((x * 127 / 255 + 64 / 255) * 255 + 0.5), 0), 255) for x in xs]
            pal.append((n[0] << 16) | (n[1] << 8) | n[2])
            ext.append((e[0] << 16) | (e[1] << 8) | e[2])
        return pal, ext, pal, ext

    mono = monitor != "color"
    tint = mono_tint(monitor) if mono else None
    tint_srgb = [srgb_encode(v) for v in tint] if mono else None
    chroma = chroma_vectors(p)
    for index in range(256):
        n, m = index >> 4, index & 15
        y = XL_RAMP[m] * contrast + brightness
        if mono:
            v = y
            if n:
                v = ((max(0.0, y - 0.125) ** 2.4 + max(0.0, y + 0.125) ** 2.4) * 0.5) ** (1 / 2.4)
            signal = [v * t for t in tint_srgb]
            out = [max(c, 0.0) * intensity for c in signal]
            out = [srgb_encode(c) for c in desaturate([srgb_decode(c) for c in out])]
        else:
            i, q = chroma[n]
            signal = [y + i * ci[ch] + q * cq[ch] for ch in range(3)]
            out = signal
            if matrix is not None:
                lin = np.array([max(c, 0.0) ** 2.2 for c in signal]) @ matrix
                if matching == "srgb":
                    out = [srgb_encode(c) for c in lin]
                elif matching == "gamma24":
                    out = [max(c, 0.0) ** (1 / 2.4) for c in lin]
                else:
                    out = [max(c, 0.0) ** (1 / 2.2) for c in lin]
            out = [max(c, 0.0) * intensity for c in out]
        pal.append(pack(out, quantize))
        ext.append(pack(out, quantize_ext))
        unc.append(pack(signal, quantize))
        unc_ext.append(pack(signal, quantize_ext))
    return pal, ext, unc, unc_ext


def engine_tables(tag):
    p = PRESETS[tag]
    brightness, contrast, sat, intensity = p[2], p[3], p[4], p[5]
    ci, cq = decoder(p, (0.9563, -0.2721, -1.107), (0.621, -0.6474, 1.7046), intensity)

    def rs16(v):
        return int(np.clip(np.round(v), -32768, 32767))

    luma = [int(np.round((XL_RAMP[m] * contrast * intensity + brightness * intensity) * 16320)) + 32 for m in range(16)]
    chroma = []
    for n, (i, q) in enumerate(chroma_vectors(p, False)):
        if not p[11] and n:
            h = (p[0] / 360 + p[1] / 5400 * (n - 1)) * 2 * math.pi
            i, q = math.cos(h), math.sin(h)
        vals = [(i * ci[ch] + q * cq[ch]) * sat * 16320 for ch in range(3)]
        chroma.append([rs16(vals[2]), rs16(vals[1]), rs16(vals[0])])
    a = math.radians(p[6])
    art = [(ci[ch] * math.cos(a) + cq[ch] * math.sin(a)) * 16320 * (5 / 17) / 15 * p[7] for ch in range(3)]
    artifact = [[rs16(art[2] * (j - 15)), rs16(art[1] * (j - 15)), rs16(art[0] * (j - 15))] for j in range(31)]
    return luma, chroma, artifact


def main():
    out = sys.stdout
    for tname, target in (("srgb", TO_SRGB), ("adobergb", TO_ADOBE)):
        for sname, source in (("ebu", FROM_EBU), ("ntsc1953", FROM_NTSC1953)):
            m = matching_matrix(target, source)
            out.write("matrix %s %s %s\n" % (tname, sname, " ".join("%.9g" % v for v in m.flatten())))
    for tag in PRESETS:
        for monitor in ["color"] + (["peritel"] + list(PHOSPHORS) if tag == "default_ntsc" else []):
            pal, ext, unc, unc_ext = generate(tag, monitor)
            out.write("palette %s %s %s\n" % (tag, monitor, " ".join("%06X" % c for c in pal + ext + unc + unc_ext)))
        luma, chroma, artifact = engine_tables(tag)
        flat = luma + [v for row in chroma for v in row] + [v for row in artifact for v in row]
        out.write("tables %s %s\n" % (tag, " ".join(str(v) for v in flat)))


if __name__ == "__main__":
    main()
