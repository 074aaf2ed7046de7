// The tape editor strip's colour tables and its spectrogram: a 128-point FFT of the samples
// around each column, its log power read at one fractional bin per pixel row through a
// Catmull-Rom spline, and a palette that climbs in lightness through the OKLab hues.
#pragma once

#include <base/types.h>
#include <chips/audio/fft.h>

#include <string>

class QVTapeSpectrogram {
public:
    static constexpr uint32 kPoints = 128;
    // The top row's bin, and the bins the area spans from top to bottom.
    static constexpr float kTopBin = 31.999998f;
    static constexpr float kBinSpan = 26.666664f;

    QVTapeSpectrogram();

    QVTapeSpectrogram(const QVTapeSpectrogram&) = delete;
    QVTapeSpectrogram& operator=(const QVTapeSpectrogram&) = delete;

    // Palette indices of the rows of an area areaHeight pixels tall for the kPoints samples
    // centred on a column (samples are overwritten).
    void Column(float* samples, uint32 rows, float areaHeight, uint8* out);

    const uint32* GetPalette() const { return mPalette; }
    const float* GetWindow() const { return mWindow; }

private:
    QVFFTAllocator mAllocator;
    QVFFTBase mFFT;
    alignas(32) float mSpectrum[kPoints];
    float mWindow[kPoints];
    uint32 mPalette[256];
};

// The gray ramp of the zoomed-out bit trace: 2^a + 1 entries for a = min(-zoom, 8), and the
// shift that takes a count of 2^-zoom samples to an entry. Nothing at zoom 0 or above.
void QVTapeDensityPalette(sint32 zoom, uint32 palette[257], sint32& shift);

// The time ruler's tick interval in milliseconds at a zoom: the first of 1, 2, 5, 10 ms ... 30
// min, then hours times 1, 2, 5, 10, ..., whose ticks lie at least 100 pixels apart.
double QVTapeRulerInterval(sint32 zoom);
// A tick's label: hours, minutes, seconds, and milliseconds below a 1,000 ms interval.
std::string QVTapeRulerLabel(uint64 ms, double interval);
