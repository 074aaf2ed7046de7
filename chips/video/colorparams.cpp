/*
 * Holds the constant data behind the colour settings: name tables for four enum types, a table of
 * twelve colour presets, and the default settings built from them. The enum tables reach callers
 * through specialisations of QVGetEnumLookupTable. Presets are addressed by index, and a tag
 * lookup turns a comma-separated preference list into such an index. The default settings copy the
 * first two presets, so table order is part of the contract. All tables are constant, so the
 * lookups share no mutable state.
 */
#include <chips/video/colorparams.h>

#include <cmath>
#include <cstring>

namespace {

constexpr QVEnumLookupEntry kLumaRampEntries[] = {
    QVEnumEntry("linear", QVLumaRampMode::kLinear),
    QVEnumEntry("xl", QVLumaRampMode::kXL),
};
constexpr QVEnumLookupTable kLumaRampTable = QVMakeEnumLookupTable(kLumaRampEntries, QVLumaRampMode::kLinear);

constexpr QVEnumLookupEntry kColorMatchingEntries[] = {
    QVEnumEntry("none", QVColorMatchingMode::kNone),
    QVEnumEntry("srgb", QVColorMatchingMode::kSRGB),
    QVEnumEntry("adobergb", QVColorMatchingMode::kAdobeRGB),
    QVEnumEntry("gamma22", QVColorMatchingMode::kGamma22),
    QVEnumEntry("gamma24", QVColorMatchingMode::kGamma24),
};
constexpr QVEnumLookupTable kColorMatchingTable =
    QVMakeEnumLookupTable(kColorMatchingEntries, QVColorMatchingMode::kNone);

// Amber is listed before green although green has the lower value.
constexpr QVEnumLookupEntry kMonitorModeEntries[] = {
    QVEnumEntry("color", QVMonitorMode::kColor),
    QVEnumEntry("peritel", QVMonitorMode::kPeritel),
    QVEnumEntry("monoamber", QVMonitorMode::kMonoAmber),
    QVEnumEntry("monogreen", QVMonitorMode::kMonoGreen),
    QVEnumEntry("monobluishwhite", QVMonitorMode::kMonoBluishWhite),
    QVEnumEntry("monowhite", QVMonitorMode::kMonoWhite),
};
constexpr QVEnumLookupTable kMonitorModeTable = QVMakeEnumLookupTable(kMonitorModeEntries, QVMonitorMode::kColor);

constexpr QVEnumLookupEntry kDeinterlaceEntries[] = {
    QVEnumEntry("none", QVVideoDeinterlaceMode::kNone),
    QVEnumEntry("adaptivebob", QVVideoDeinterlaceMode::kAdaptiveBob),
};
constexpr QVEnumLookupTable kDeinterlaceTable =
    QVMakeEnumLookupTable(kDeinterlaceEntries, QVVideoDeinterlaceMode::kNone);

// Both strings are literals in the table below, so the pointers handed out by the accessors stay
// valid for the whole run.
struct ColorPreset {
    const char* mpTag;
    const wchar_t* mpName;
    QVColorParams mParams;
};

// Every preset: gamma 1, sharpness 0.5, no red or green phase shift, red scale 1, XL luma ramp.
constexpr QVColorParams Preset(float hueStart, float hueRange, float brightness, float contrast, float saturation,
                               float intensity, float artHue, float artSat, float greenScale, float blueShift,
                               float blueScale, bool pal, QVColorMatchingMode matching) {
    // The initialiser is positional and must follow the member order of QVColorParams. Nearly all
    // values are floats, so two swapped ones would still compile. The literal 1.0f after
    // saturation is gamma, 0.5f is sharpness, then come red shift 0, red scale 1 and green shift
    // 0.
    return QVColorParams{hueStart, hueRange, brightness, contrast,   saturation, 1.0f,
                         intensity, artHue, artSat,     0.5f,       0.0f,       1.0f,
                         0.0f,     greenScale, blueShift, blueScale, pal,       QVLumaRampMode::kXL,
                         matching};
}

// Short names that keep the table rows readable; here kNone means no colour matching, not the
// deinterlace mode of the same name.
constexpr QVColorMatchingMode kNone = QVColorMatchingMode::kNone;
constexpr QVColorMatchingMode kSRGB = QVColorMatchingMode::kSRGB;

// Entries 0 and 1 must stay the NTSC and PAL defaults, because QVGetDefaultColorSettings picks
// them by position. Inserting a row elsewhere shifts the indices of those after it, while tags
// keep identifying the same preset.
const ColorPreset kColorPresets[] = {
    {"default_ntsc", L"Default NTSC (XL)",
     Preset(-57.0f, 406.5f, -0.04f, 1.04f, 0.2f, 1.0f, 252.0f, 1.15f, 1.0f, 0.0f, 1.0f, false, kSRGB)},
    {"default_pal", L"Default PAL",
     Preset(-12.0f, 274.5f, 0.0f, 1.0f, 0.29f, 1.0f, 80.0f, 0.8f, 1.0f, 0.0f, 1.0f, true, kNone)},
    {"ntsc_xl_contemporary", L"NTSC Contemporary (XL)",
     Preset(-33.0f, 360.0f, -0.04f, 1.04f, 0.2f, 1.0f, 252.0f, 1.15f, 1.0f, 0.0f, 1.0f, false, kSRGB)},
    {"ntsc_xe", L"NTSC (XE)",
     Preset(-57.0f, 406.5f, -0.04f, 1.04f, 0.2f, 1.0f, 191.0f, 1.32f, 1.0f, 0.0f, 1.0f, false, kSRGB)},
    {"ntsc_800", L"NTSC (800)",
     Preset(-57.0f, 406.5f, -0.04f, 1.04f, 0.2f, 0.77f, 124.0f, 2.08f, 1.0f, 0.0f, 1.0f, false, kSRGB)},
    {"ntsc_xl_1702", L"NTSC (XL + Commodore 1702 monitor)",
     Preset(-33.0f, 360.0f, 0.0f, 1.08f, 0.3f, 1.0f, 277.0f, 2.13f, 0.6f, -5.5f, 1.56f, false, kNone)},
    {"quelvan320_pal", L"Quelvan 3.20 PAL",
     Preset(-10.0f, 352.5f, 0.0f, 1.0f, 0.29f, 1.0f, 80.0f, 0.8f, 1.0f, 0.0f, 1.0f, true, kNone)},
    {"quelvan310_ntsc", L"Quelvan 3.10 NTSC",
     Preset(-57.0f, 406.5f, -0.04f, 1.04f, 0.2f, 1.0f, 252.0f, 1.15f, 1.0f, 0.0f, 1.5f, false, kNone)},
    {"quelvan280_ntsc", L"Quelvan 2.80 NTSC",
     Preset(-36.0f, 382.5f, -0.08f, 1.08f, 0.33f, 1.0f, 279.0f, 0.68f, 1.0f, 0.0f, 1.0f, false, kNone)},
    {"quelvan250_ntsc", L"Quelvan 2.50 NTSC",
     Preset(-51.0f, 418.5f, 0.0f, 1.0f, 0.29411766f, 1.0f, -96.0f, 2.76f, 1.0f, 0.0f, 1.0f, false, kNone)},
    {"orvane", L"Orvane",
     Preset(-9.36754f, 361.019f, 0.174505f, 0.82371f, 0.21993f, 1.0f, -96.0f, 2.76f, 1.0f, 0.0f, 1.0f, false,
            kNone)},
    // Not flagged PAL although the title says so.
    {"telmishpal", L"TelmishPAL",
     Preset(-14.7889f, 385.155f, 0.057038f, 0.941149f, 0.195861f, 1.0f, 80.0f, 0.8f, 1.0f, 0.0f, 1.0f, false,
            kNone)},
};

constexpr unsigned kColorPresetCount = sizeof kColorPresets / sizeof kColorPresets[0];
// Stops the build when a row is added or removed without updating this number; a changed order
// goes unnoticed.
static_assert(kColorPresetCount == 12);

}  // namespace

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVLumaRampMode>() {
    return kLumaRampTable;
}

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVColorMatchingMode>() {
    return kColorMatchingTable;
}

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVMonitorMode>() {
    return kMonitorModeTable;
}

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVVideoDeinterlaceMode>() {
    return kDeinterlaceTable;
}

// The tolerance is absolute, not relative. Floats from 128 upwards are spaced more than 1e-5
// apart, so a hue range of 406.5 matches only itself, while small values such as a saturation of
// 0.2 may differ by rounding. A set containing a NaN is not similar even to itself.
bool QVColorParams::IsSimilar(const QVColorParams& other) const {
    // Both arrays must list the fields in the same order, since the loop compares them purely by
    // position.
    const float a[16] = {hue_start,          hue_range,          brightness,       contrast,
                         saturation,         gamma,              intensity_scale,  artifacting_hue,
                         artifacting_saturation, artifacting_sharpness, matrix_red_shift, matrix_red_scale,
                         matrix_green_shift, matrix_green_scale, matrix_blue_shift, matrix_blue_scale};
    const float b[16] = {other.hue_start,          other.hue_range,          other.brightness,
                         other.contrast,           other.saturation,         other.gamma,
                         other.intensity_scale,    other.artifacting_hue,    other.artifacting_saturation,
                         other.artifacting_sharpness, other.matrix_red_shift, other.matrix_red_scale,
                         other.matrix_green_shift, other.matrix_green_scale, other.matrix_blue_shift,
                         other.matrix_blue_scale};
    for (int i = 0; i < 16; ++i) {
        // Written so that a NaN difference fails.
        if (!(std::fabs(a[i] - b[i]) < 1e-5f))
            return false;
    }
    // The flag and the two enums have no tolerance and must match exactly.
    return use_pal_quirks == other.use_pal_quirks && luma_ramp == other.luma_ramp &&
           color_correction == other.color_correction;
}

QVArtifactingParams QVArtifactingParams::GetDefault() {
    QVArtifactingParams p;
    // Clears the whole structure first, so that a field not assigned below reads as zero or false.
    // This relies on the type staying trivially copyable.
    memset(&p, 0, sizeof p);
    p.mScanlineIntensity = 0.75f;
    p.mDistortionViewAngleX = 35.0f;
    p.mDistortionYRatio = 0.9f;
    p.mbEnableVignette = true;
    p.mVignetteIntensity = 0.18f;
    p.mbEnableBloom = true;
    p.mbBloomScanlineCompensation = true;
    p.mBloomRadius = 0.2f;
    p.mBloomDirectIntensity = 1.0f;
    p.mBloomIndirectIntensity = 0.7f;
    p.mbEnableHDR = false;
    p.mSDRIntensity = 200.0f;
    p.mHDRIntensity = 350.0f;
    p.mbUseSystemSDR = false;
    p.mbUseSystemHDR = false;
    return p;
}

unsigned QVGetColorPresetCount() {
    return kColorPresetCount;
}

// The index must be below QVGetColorPresetCount(); the ~0u that the tag lookup returns for no
// match has to be handled before calling this or its two siblings.
const char* QVGetColorPresetTagByIndex(unsigned index) {
    return kColorPresets[index].mpTag;
}

const wchar_t* QVGetColorPresetNameByIndex(unsigned index) {
    return kColorPresets[index].mpName;
}

QVColorParams QVGetColorPresetByIndex(unsigned index) {
    return kColorPresets[index].mParams;
}

// Tries the tags from left to right and returns the index of the first known one, so callers can
// list fallbacks. For "foo,ntsc_xe" the piece "foo" matches nothing and "ntsc_xe" gives 3.
// Matching is case-sensitive and spaces count as part of a tag. An empty string gives ~0u; a null
// pointer is not accepted.
unsigned QVGetColorPresetIndexByTag(const char* tags) {
    const char* p = tags;
    for (;;) {
        const char* end = strchr(p, ',');
        const size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len) {
            for (unsigned i = 0; i < kColorPresetCount; ++i) {
                const char* tag = kColorPresets[i].mpTag;
                // Comparing lengths first makes the match exact: "ntsc_x" does not select
                // "ntsc_xe", and memcmp stays inside both strings.
                if (strlen(tag) == len && !memcmp(tag, p, len))
                    return i;
            }
        }
        if (!end)
            return ~0u;
        // After a trailing comma this points at the terminator; the next pass then sees an empty
        // piece with no comma and returns ~0u.
        p = end + 1;
    }
}

QVColorSettings QVGetDefaultColorSettings() {
    QVColorSettings s;
    // The cast limits the assignment to the QVColorParams base, so the preset tag has to be set
    // separately on the next line. The two must come from the same entry, or the tag would name a
    // preset whose values are not in use.
    static_cast<QVColorParams&>(s.mNTSCParams) = kColorPresets[0].mParams;
    s.mNTSCParams.mPresetTag = kColorPresets[0].mpTag;
    static_cast<QVColorParams&>(s.mPALParams) = kColorPresets[1].mParams;
    s.mPALParams.mPresetTag = kColorPresets[1].mpTag;
    s.mbUsePALParams = true;
    return s;
}
