// How the machine's 256 colours are produced and how the artifacting engine and the screen
// effects are tuned: the colour parameter record and its named form, the colour settings GTIA
// holds (one set per video standard), the screen-effect record, the twelve built-in colour
// presets and the video enumerations with their name tables.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <chips/video/gtiapriority.h>
#include <core/enumtable.h>

enum class QVColorMatchingMode : uint8 {
    kNone = 0,
    kSRGB = 1,      // sRGB primaries, sRGB curve
    kAdobeRGB = 2,  // Adobe RGB (1998) primaries, gamma 2.2
    kGamma22 = 3,   // sRGB primaries, pure 2.2 power curve
    kGamma24 = 4,   // sRGB primaries, pure 2.4 power curve
};

enum class QVMonitorMode : uint8 {
    kColor = 0,
    kPeritel = 1,  // RGB output whose colour comes from the luma bits alone
    kMonoGreen = 2,
    kMonoAmber = 3,
    kMonoBluishWhite = 4,
    kMonoWhite = 5,
};

// Any value from kMonoGreen on is a monochrome monitor.
inline bool QVIsMonochromeMonitor(QVMonitorMode mode) {
    return (uint8)mode >= (uint8)QVMonitorMode::kMonoGreen;
}

enum class QVVideoDeinterlaceMode : uint8 {
    kNone = 0,
    kAdaptiveBob = 1,
};

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVLumaRampMode>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVColorMatchingMode>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVMonitorMode>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVVideoDeinterlaceMode>();

// Angles are in degrees. Copied as a whole.
struct QVColorParams {
    float hue_start;               // NTSC: angle of hue 1; PAL: base angle of every hue
    float hue_range;               // sweep over the 15 chroma hues
    float brightness;              // added to the luma after contrast (1 = white)
    float contrast;                // multiplier of the luma ramp
    float saturation;              // chroma amplitude
    float gamma;                   // each channel is raised to 1 / gamma
    float intensity_scale;         // final multiplier of the channels
    float artifacting_hue;         // angle of the colours NTSC artifacting produces
    float artifacting_saturation;  // strength of artifact colours
    float artifacting_sharpness;
    float matrix_red_shift;        // phase shift of the red colour-difference decoder
    float matrix_red_scale;
    float matrix_green_shift;
    float matrix_green_scale;
    float matrix_blue_shift;
    float matrix_blue_scale;
    bool use_pal_quirks;           // PAL hue model and EBU primaries
    QVLumaRampMode luma_ramp;
    QVColorMatchingMode color_correction;

    // Every float within 1e-5 of the other's (a NaN difference fails) and the three 8-bit
    // fields equal: how stored values are recognised as a built-in preset.
    bool IsSimilar(const QVColorParams& other) const;
};

// An empty tag means custom values.
struct QVNamedColorParams : QVColorParams {
    KQStringA mPresetTag;
};

struct QVColorSettings {
    QVNamedColorParams mNTSCParams;
    QVNamedColorParams mPALParams;
    // False: the NTSC set serves both standards.
    bool mbUsePALParams;
};

// The engine's and the display's screen-effect settings.
struct QVArtifactingParams {
    float mScanlineIntensity;           // brightness of the gap lines, 0..1
    float mDistortionViewAngleX;        // degrees
    float mDistortionYRatio;
    bool mbEnableVignette;
    float mVignetteIntensity;
    bool mbEnableBloom;
    bool mbBloomScanlineCompensation;
    float mBloomRadius;
    float mBloomDirectIntensity;
    float mBloomIndirectIntensity;
    bool mbEnableHDR;
    float mSDRIntensity;                // nits of standard-range white
    float mHDRIntensity;                // nits of high-range white
    bool mbUseSystemSDR;                // take the SDR brightness from the host
    bool mbUseSystemHDR;                // take the HDR brightness from the host

    static QVArtifactingParams GetDefault();
};

unsigned QVGetColorPresetCount();
// The by-index lookups take an index below QVGetColorPresetCount() unchecked.
const char* QVGetColorPresetTagByIndex(unsigned index);
const wchar_t* QVGetColorPresetNameByIndex(unsigned index);
QVColorParams QVGetColorPresetByIndex(unsigned index);
// The preset named by the first token of a comma-separated list that equals a tag exactly;
// all bits set when none does.
unsigned QVGetColorPresetIndexByTag(const char* tags);

// NTSC "default_ntsc", PAL "default_pal", PAL set in use.
QVColorSettings QVGetDefaultColorSettings();
