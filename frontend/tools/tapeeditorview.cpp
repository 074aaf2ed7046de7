/*
 * Turns tape samples and zoom levels into palette indices, colours, tick intervals and labels,
 * without drawing anything itself. The QVTapeSpectrogram constructor prepares the FFT, the window
 * and the palette once, and Column then uses them for one column at a time. Column works in the
 * member buffer mSpectrum, so one object cannot serve two threads at once. The density palette and
 * ruler functions keep no state and depend only on their arguments.
 */
#include "tapeeditorview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Red goes in the lowest byte and alpha in the highest: Opaque(1, 2, 3) is 0xFF030201.
uint32 Opaque(uint32 r, uint32 g, uint32 b) { return 0xFF000000 | (b << 16) | (g << 8) | r; }

// OKLab to linear sRGB, then the sRGB curve, as an opaque colour.
uint32 OKLabColour(double L, double a, double b) {
    const double l1 = L + 0.3963377774 * a + 0.2158037573 * b;
    const double m1 = L - 0.1055613458 * a - 0.0638541728 * b;
    const double s1 = L - 0.0894841775 * a - 1.291485548 * b;
    const double l = l1 * l1 * l1, m = m1 * m1 * m1, s = s1 * s1 * s1;
    const double rgb[3] = {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                           -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                           -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s};
    uint32 c[3];
    for (int i = 0; i < 3; ++i) {
        // Some OKLab colours fall outside sRGB; clamping keeps each channel within 0 to 255 after
        // scaling.
        const double v = std::clamp(rgb[i], 0.0, 1.0);
        const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        c[i] = (uint32)(255.0 * e + 0.5);
    }
    return Opaque(c[0], c[1], c[2]);
}

}  // namespace

QVTapeSpectrogram::QVTapeSpectrogram() {
    mFFT.InitImpl(mAllocator, kPoints, false, true);

    // x * (2 - x) is 0 at i = 0 and peaks at i = 64, so the window is symmetric around the
    // column's centre sample.
    for (uint32 i = 0; i < kPoints; ++i) {
        const float x = (float)i / 64.0f;
        const float y = (4.0f * 3.14159265f) * (4.0f * 3.14159265f) * x * (2.0f - x) / 4.0f;
        mWindow[i] = 0.0003759386f * (1.0f + y + y * y + y * y * y / 4.0f + y * y * y * y / 36.0f);
    }

    // Chroma is 0 at both ends and peaks at 0.125 midway, so the palette runs from black to white
    // with one full turn of hue between.
    for (uint32 i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        const double C = 0.5 * x * (1.0 - x);
        const double h = 2.0 * 3.14159265358979323846 * (x + 0.5);
        mPalette[i] = OKLabColour(x, C * std::cos(h), C * std::sin(h));
    }
}

void QVTapeSpectrogram::Column(float* samples, uint32 rows, float areaHeight, uint8* out) {
    for (uint32 i = 0; i < kPoints; ++i)
        mSpectrum[i] = samples[i] * mWindow[i];
    // Transforms in place; the result is read as interleaved real and imaginary parts, bin k at 2k
    // and 2k + 1.
    mFFT.ForwardImpl(mSpectrum, mSpectrum);

    // Log power of bins 1-63; bin 0 and everything outside count as 0.
    float power[kPoints / 2];
    power[0] = 0;
    for (uint32 k = 1; k < kPoints / 2; ++k) {
        const float re = mSpectrum[2 * k], im = mSpectrum[2 * k + 1];
        // The floor keeps silence from reaching log(0).
        power[k] = std::log(std::max(re * re + im * im, 1e-9f));
    }
    // The spline reads from k - 1 to k + 2, which can pass either end of the array, hence the
    // signed index and the check.
    const auto bin = [&](sint32 k) { return k >= 0 && k < (sint32)(kPoints / 2) ? power[k] : 0.0f; };

    const float step = kBinSpan / areaHeight;
    for (uint32 y = 0; y < rows; ++y) {
        // For an area 100 pixels tall, row 0 reads bin 31.999998 and row 50 about 18.67.
        const float f = kTopBin - (float)y * step;
        const float fl = std::floor(f);
        const sint32 k = (sint32)fl;
        const float t = f - fl;
        const float p0 = bin(k - 1), p1 = bin(k), p2 = bin(k + 1), p3 = bin(k + 2);
        const float v = 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                                (3.0f * (p1 - p2) + p3 - p0) * t * t * t);
        out[y] = (uint8)std::clamp(v * 18.0f, 0.0f, 255.0f);
    }
}

void QVTapeDensityPalette(sint32 zoom, uint32 palette[257], sint32& shift) {
    if (zoom >= 0) {
        shift = 0;
        return;
    }
    // The cap keeps the ramp within 257 entries. At zoom -3, a is 3 and the scale 0.25, so entries
    // 4 to 8 are all white. At zoom -10, a is 8 and the shift 2, taking a count of 1,024 to entry
    // 256.
    const sint32 a = std::min(-zoom, 8);
    const float scale = std::ldexp(1.0f, 1 - a);
    for (sint32 i = 0; i <= (1 << a); ++i) {
        const float x = std::min((float)i * scale, 1.0f);
        const uint32 g = 64 + (uint32)(std::pow(x, 0.45454544f) * 191.0f + 0.5f);
        palette[i] = Opaque(g, g, g);
    }
    shift = -zoom - a;
}

double QVTapeRulerInterval(sint32 zoom) {
    const double pxPerMs = std::ldexp(1.0, zoom) * 31960.223214285714 / 1000.0;
    static const double kIntervals[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 30000,
                                        60000, 120000, 300000, 600000, 1200000, 1800000};
    // At zoom 0 a millisecond is about 32 pixels wide, so 1 and 2 ms are too narrow and 5 ms is
    // chosen.
    for (double v : kIntervals) {
        if (v * pxPerMs >= 100)
            return v;
    }
    // Ends because pxPerMs is positive and h keeps growing.
    for (double h = 3600000;; h *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            if (h * m * pxPerMs >= 100)
                return h * m;
        }
    }
}

// Hours are not wrapped. 3,723,045 ms reads 1:02:03.045 at a fine interval and 1:02:03 at a coarse
// one.
std::string QVTapeRulerLabel(uint64 ms, double interval) {
    char label[48];
    if (interval < 1000)
        snprintf(label, sizeof label, "%u:%02u:%02u.%03u", (unsigned)(ms / 3600000), (unsigned)(ms / 60000 % 60),
                 (unsigned)(ms / 1000 % 60), (unsigned)(ms % 1000));
    else
        snprintf(label, sizeof label, "%u:%02u:%02u", (unsigned)(ms / 3600000), (unsigned)(ms / 60000 % 60),
                 (unsigned)(ms / 1000 % 60));
    return label;
}
