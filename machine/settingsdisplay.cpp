// The settings categories of the front end and the machine's output: "environment", "color",
// "view", "inputMaps", "input", "speed", "fullscreen" and "sound".
#include <machine/settingscategories.h>

#include <base/registry.h>
#include <base/text.h>
#include <chips/audio/pokey.h>
#include <chips/video/colorparams.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <machine/settingsvalues.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace qvsettingsvalues;

namespace {

constexpr QVEnumLookupEntry kDisplayLightPenNoiseEntries[] = {
    QVEnumEntry("none", 0), QVEnumEntry("low", 1), QVEnumEntry("high", 2)};
constexpr QVEnumLookupTable kDisplayLightPenNoiseTable = QVMakeEnumLookupTable(kDisplayLightPenNoiseEntries, 0);
constexpr QVEnumLookupEntry kDisplayScreenMaskEntries[] = {
    QVEnumEntry("none", 0), QVEnumEntry("aperture_grille", 1), QVEnumEntry("dot_triad", 2), QVEnumEntry("slot_mask", 3)};
constexpr QVEnumLookupTable kDisplayScreenMaskTable = QVMakeEnumLookupTable(kDisplayScreenMaskEntries, 0);

constexpr float kDisplayPALHueScale = 0.13333334f;
constexpr float kDisplayNoHue = -1e10f;

// Three decimals, halves away from zero.
float DisplayRound3(float v) { return std::round(v * 1000.0f) / 1000.0f; }

// Writes x * scale truncated after adding a half.
void DisplayWriteScaled(KQRegistryKey& key, const char* name, float v, float scale) {
    key.setInt(name, (int)(v * scale + 0.5f));
}

// Takes the stored integer / scale when it lies in lo..hi; a missing value keeps v.
void DisplayReadScaled(KQRegistryKey& key, const char* name, float& v, float scale, int lo, int hi) {
    const int stored = key.getInt(name, -1);
    if (stored >= lo && stored <= hi)
        v = (float)stored / scale;
}

void DisplayWriteNumber(KQRegistryKey& key, const char* name, float v) {
    char text[64];
    snprintf(text, sizeof text, "%g", (double)v);
    key.setString(name, text);
}

// A decimal number stored as text, clamped; untouched when the value is missing.
void DisplayReadNumber(KQRegistryKey& key, const char* name, float& v, float lo, float hi) {
    KQStringA text;
    if (key.getValueType(name) == 0 || !key.getString(name, text))
        return;
    const float parsed = strtof(text.c_str(), nullptr);
    if (std::isfinite(parsed))
        v = std::clamp(parsed, lo, hi);
}

}  // namespace

// ---- environment ------------------------------------------------------------------------------

void QVSettingsExchangeEnvironment(bool write, KQRegistryKey& key) {
    Bool(write, key, "Pause when inactive", [] { return QVUIGetPauseWhenInactive(); },
         [](bool v) { QVUISetPauseWhenInactive(v); });
    if (write) {
        key.setInt("Auto-reset flags", (int)QVUIGetResetFlags());
        key.setInt("Auto-reset flag mask", 7);
        const char* caption = QVUIGetWindowCaptionTemplate();
        if (caption && *caption)
            key.setString("Window caption template", KQTextU8ToW(caption, -1).c_str());
        else
            key.removeValue("Window caption template");
        return;
    }
    // Bits the stored mask does not cover take their defaults: bit 0 set, bits 1 and 2 clear.
    const uint32 flags = (uint32)key.getInt("Auto-reset flags", 0);
    const uint32 mask = (uint32)key.getInt("Auto-reset flag mask", 0);
    QVUISetResetFlags((flags & mask) | (1 & ~mask));
    KQStringW caption;
    key.getString("Window caption template", caption);
    QVUISetWindowCaptionTemplate(KQTextWToU8(caption.c_str(), -1).c_str());
}

// ---- color ------------------------------------------------------------------------------------

void SaveColorParams(KQRegistryKey& key, const QVNamedColorParams& p) {
    key.setString("Preset Tag", p.mPresetTag.c_str());
    float hueStart = p.hue_start;
    if (p.use_pal_quirks)
        hueStart = DisplayRound3(hueStart + 33.0f - p.hue_range * kDisplayPALHueScale);
    QVSettingsSetFloat(key, "Hue Start", hueStart);
    QVSettingsSetFloat(key, "Hue Range", p.hue_range);
    QVSettingsSetFloat(key, "Brightness", p.brightness);
    QVSettingsSetFloat(key, "Contrast", p.contrast);
    QVSettingsSetFloat(key, "Saturation", p.saturation);
    QVSettingsSetFloat(key, "Gamma Correction2", p.gamma);
    QVSettingsSetFloat(key, "Artifact Hue", -p.artifacting_hue);
    QVSettingsSetFloat(key, "Artifact Saturation", p.artifacting_saturation);
    QVSettingsSetFloat(key, "Artifact Sharpness", p.artifacting_sharpness);
    QVSettingsSetFloat(key, "Intensity Scale", p.intensity_scale);
    QVSettingsSetFloat(key, "Red Shift", p.matrix_red_shift);
    QVSettingsSetFloat(key, "Red Scale", p.matrix_red_scale);
    QVSettingsSetFloat(key, "Green Shift", p.matrix_green_shift);
    QVSettingsSetFloat(key, "Green Scale", p.matrix_green_scale);
    QVSettingsSetFloat(key, "Blue Shift", p.matrix_blue_shift);
    QVSettingsSetFloat(key, "Blue Scale", p.matrix_blue_scale);
    key.setInt("PAL quirks", p.use_pal_quirks ? 1 : 0);
    key.setInt("Luma ramp mode", (int)p.luma_ramp);
    key.setString("Color matching mode",
                  QVEnumToString(QVGetEnumLookupTable<QVColorMatchingMode>(), (uint32)p.color_correction));
}

void LoadColorParams(KQRegistryKey& key, QVNamedColorParams& p) {
    p.mPresetTag.clear();
    const bool tagStored = key.getValueType("Preset Tag") != 0;
    key.getString("Preset Tag", p.mPresetTag);
    if (!p.mPresetTag.empty()) {
        const unsigned preset = QVGetColorPresetIndexByTag(p.mPresetTag.c_str());
        if (preset < QVGetColorPresetCount()) {
            (QVColorParams&)p = QVGetColorPresetByIndex(preset);
            return;
        }
    }

    const float hueStart = QVSettingsGetFloat(key, "Hue Start", kDisplayNoHue);
    if (hueStart > kDisplayNoHue) {
        p.hue_start = hueStart;
        p.hue_range = QVSettingsGetFloat(key, "Hue Range", p.hue_range);
        p.brightness = QVSettingsGetFloat(key, "Brightness", p.brightness);
        p.contrast = QVSettingsGetFloat(key, "Contrast", p.contrast);
        p.saturation = QVSettingsGetFloat(key, "Saturation", p.saturation);
        p.gamma = QVSettingsGetFloat(key, "Gamma Correction2", p.gamma);
        p.artifacting_hue = -QVSettingsGetFloat(key, "Artifact Hue", -p.artifacting_hue);
        p.artifacting_saturation = QVSettingsGetFloat(key, "Artifact Saturation", p.artifacting_saturation);
        p.artifacting_sharpness = QVSettingsGetFloat(key, "Artifact Sharpness", p.artifacting_sharpness);
        p.intensity_scale = QVSettingsGetFloat(key, "Intensity Scale", p.intensity_scale);
        p.matrix_red_shift = QVSettingsGetFloat(key, "Red Shift", p.matrix_red_shift);
        p.matrix_red_scale = QVSettingsGetFloat(key, "Red Scale", p.matrix_red_scale);
        p.matrix_green_shift = QVSettingsGetFloat(key, "Green Shift", p.matrix_green_shift);
        p.matrix_green_scale = QVSettingsGetFloat(key, "Green Scale", p.matrix_green_scale);
        p.matrix_blue_shift = QVSettingsGetFloat(key, "Blue Shift", p.matrix_blue_shift);
        p.matrix_blue_scale = QVSettingsGetFloat(key, "Blue Scale", p.matrix_blue_scale);
        p.use_pal_quirks = key.getBool("PAL quirks", p.use_pal_quirks);
        p.luma_ramp = (QVLumaRampMode)key.getEnumInt("Luma ramp mode", 2, (int)p.luma_ramp);
        KQStringA matching;
        key.getString("Color matching mode", matching);
        p.color_correction = (QVColorMatchingMode)QVParseEnum(QVGetEnumLookupTable<QVColorMatchingMode>(),
                                                              matching.span())
                                 .mValue;
        if (p.use_pal_quirks)
            p.hue_start = DisplayRound3(p.hue_start + p.hue_range * kDisplayPALHueScale - 33.0f);
    }

    // Sets saved before presets had tags are recognised by their numbers.
    if (!tagStored) {
        for (unsigned i = 0, n = QVGetColorPresetCount(); i < n; ++i) {
            if (p.IsSimilar(QVGetColorPresetByIndex(i))) {
                p.mPresetTag = QVGetColorPresetTagByIndex(i);
                break;
            }
        }
    }
}

void QVSettingsExchangeColor(bool write, KQRegistryKey& key) {
    QVSimulator* sim = QVSettingsGetSimulator();
    if (!sim)
        return;
    QVGTIAEmulator& gtia = sim->GetGTIA();
    if (write) {
        const QVColorSettings settings = gtia.GetColorSettings();
        KQRegistryKey colors(key, "Colors", true);
        KQRegistryKey ntsc(colors, "NTSC", true);
        KQRegistryKey pal(colors, "PAL", true);
        SaveColorParams(ntsc, settings.mNTSCParams);
        SaveColorParams(pal, settings.mPALParams);
        colors.setInt("Use separate color profiles", settings.mbUsePALParams ? 1 : 0);
        return;
    }
    KQRegistryKey colors(key, "Colors", false);
    QVColorSettings settings = QVGTIAEmulator::GetDefaultColorSettings();
    KQRegistryKey ntsc(colors, "NTSC", false);
    KQRegistryKey pal(colors, "PAL", false);
    LoadColorParams(ntsc, settings.mNTSCParams);
    LoadColorParams(pal, settings.mPALParams);
    settings.mbUsePALParams = colors.getBool("Use separate color profiles", settings.mbUsePALParams);
    gtia.SetColorSettings(settings);
}

// ---- view -------------------------------------------------------------------------------------

void QVSettingsExchangeView(bool write, KQRegistryKey& key) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    QVSimulator* sim = QVSettingsGetSimulator();

    Range(write, key, "Display: Filter mode", 5, [&] { return fe.mDisplayFilterMode; },
          [&](int v) { fe.mDisplayFilterMode = v; });
    Int(write, key, "Display: Filter sharpness", [&] { return fe.mViewFilterSharpness; },
        [&](int v) { fe.mViewFilterSharpness = v; });
    Range(write, key, "Display: Stretch mode", 5, [&] { return fe.mDisplayStretchMode; },
          [&](int v) { fe.mDisplayStretchMode = v; });
    struct FlagValue {
        const char* mpName;
        bool QVFrontEndSettings::*mpField;
    };
    static constexpr FlagValue kDisplayFlags[] = {
        {"Display: Show indicators", &QVFrontEndSettings::mbDisplayIndicators},
        {"Display: Indicator margin", &QVFrontEndSettings::mbDisplayPadIndicators},
        {"Display: Auto-hide pointer", &QVFrontEndSettings::mbPointerAutoHide},
        {"Display: Constrain pointer in full screen", &QVFrontEndSettings::mbConstrainMouseFullScreen},
        {"Display: Show target pointer", &QVFrontEndSettings::mbTargetPointerVisible},
        {"Display: Show pad bounds", &QVFrontEndSettings::mbDrawPadBounds},
        {"Display: Show pad pointers", &QVFrontEndSettings::mbDrawPadPointers},
    };
    for (const FlagValue& flag : kDisplayFlags)
        Bool(write, key, flag.mpName, [&] { return fe.*flag.mpField; }, [&](bool v) { fe.*flag.mpField = v; });
    if (write) {
        key.setString("Display: Custom effect path", fe.mCustomEffectPath.c_str());
    } else {
        fe.mCustomEffectPath.clear();
        key.getString("Display: Custom effect path", fe.mCustomEffectPath);
    }
    Float(write, key, "Display: Zoom", [&] { return fe.mDisplayZoom; }, [&](float v) { fe.mDisplayZoom = v; });
    Float(write, key, "Display: Pan X Offset", [&] { return fe.mDisplayPanX; }, [&](float v) { fe.mDisplayPanX = v; });
    Float(write, key, "Display: Pan Y Offset", [&] { return fe.mDisplayPanY; }, [&](float v) { fe.mDisplayPanY = v; });
    Bool(write, key, "View: Auto-hide menu", [&] { return fe.mbMenuAutoHide; }, [&](bool v) { fe.mbMenuAutoHide = v; });
    Bool(write, key, "View: Show FPS", [&] { return fe.mbShowFPS; }, [&](bool v) { fe.mbShowFPS = v; });

    if (sim) {
        QVGTIAEmulator& gtia = sim->GetGTIA();
        Bool(write, key, "View: Vertical sync", [&] { return gtia.IsVSyncEnabled(); },
             [&](bool v) { gtia.SetVSyncEnabled(v, gtia.IsVSyncAdaptive()); });
    }
    if (write) {
        key.setString("View: Alt output name", fe.mAltOutputName.c_str());
    } else {
        fe.mAltOutputName.clear();
        key.getString("View: Alt output name", fe.mAltOutputName);
    }
    Bool(write, key, "View: 80-column view enabled", [&] { return fe.mbAltViewEnabled; },
         [&](bool v) { fe.mbAltViewEnabled = v; });
    Bool(write, key, "View: 80-column view autoswitching enabled", [&] { return fe.mbAltViewAutoswitching; },
         [&](bool v) { fe.mbAltViewAutoswitching = v; });

    if (sim) {
        QVGTIAEmulator& gtia = sim->GetGTIA();
        Range(write, key, "GTIA: Artifacting mode", 7, [&] { return (int)gtia.GetArtifactingMode(); },
              [&](int v) { gtia.SetArtifactingMode((QVArtifactMode)v); });
        Int(write, key, "GTIA: PAL phase", [&] { return gtia.GetPALPhase(); }, [&](int v) { gtia.SetPALPhase(v); });
        Range(write, key, "GTIA: Overscan mode", 5, [&] { return (int)gtia.GetOverscanMode(); },
              [&](int v) { gtia.SetOverscanMode((QVGTIAEmulator::OverscanMode)v); });
        Range(write, key, "GTIA: Vertical overscan mode", 5, [&] { return (int)gtia.GetVerticalOverscanMode(); },
              [&](int v) { gtia.SetVerticalOverscanMode((QVGTIAEmulator::VerticalOverscanMode)v); });
        Bool(write, key, "GTIA: PAL extended height", [&] { return gtia.IsOverscanPALExtended(); },
             [&](bool v) { gtia.SetOverscanPALExtended(v); });
        Bool(write, key, "GTIA: Frame blending", [&] { return gtia.IsFrameBlendingEnabled(); },
             [&](bool v) { gtia.SetFrameBlending(v); });
        Bool(write, key, "GTIA: Linear frame blending", [&] { return gtia.IsLinearFrameBlendingEnabled(); },
             [&](bool v) { gtia.SetLinearFrameBlending(v); });
        Bool(write, key, "GTIA: Mono persistence blending", [&] { return gtia.IsMonoPersistenceBlendingEnabled(); },
             [&](bool v) { gtia.SetMonoPersistenceBlending(v); });
        Bool(write, key, "GTIA: Interlace", [&] { return gtia.IsInterlaceEnabled(); },
             [&](bool v) { gtia.SetInterlaceEnabled(v); });
        Enum(write, key, "GTIA: Deinterlacing mode", QVGetEnumLookupTable<QVVideoDeinterlaceMode>(),
             [&] { return gtia.GetDeinterlaceMode(); },
             [&](uint32 v) { gtia.SetDeinterlaceMode((QVVideoDeinterlaceMode)v); });
        Bool(write, key, "GTIA: Scanlines", [&] { return gtia.AreScanlinesEnabled(); },
             [&](bool v) { gtia.SetScanlinesEnabled(v); });
        Range(write, key, "GTIA: Monitor mode", 6, [&] { return (int)gtia.GetMonitorMode(); },
              [&](int v) { gtia.SetMonitorMode((QVMonitorMode)v); });
        Bool(write, key, "Disk: Sector counter enabled", [&] { return sim->IsDiskSectorCounterEnabled(); },
             [&](bool v) { sim->SetDiskSectorCounterEnabled(v); });
    }
    if (!write)
        QVUIResizeDisplay();

    // Screen effects: reading starts from the defaults, not from the parameters in use.
    if (sim) {
        QVGTIAEmulator& gtia = sim->GetGTIA();
        if (write) {
            const QVArtifactingParams& a = gtia.GetArtifactingParams();
            DisplayWriteScaled(key, "Scanline intensity", a.mScanlineIntensity, 100.0f);
            key.setInt("ScreenFX: Bloom enable", a.mbEnableBloom ? 1 : 0);
            key.setInt("ScreenFX: Bloom scanline compensation", a.mbBloomScanlineCompensation ? 1 : 0);
            DisplayWriteScaled(key, "ScreenFX: Bloom V2.1 radius", a.mBloomRadius, 1000.0f);
            DisplayWriteScaled(key, "ScreenFX: Bloom V2 direct intensity", a.mBloomDirectIntensity, 100.0f);
            DisplayWriteScaled(key, "ScreenFX: Bloom V2 indirect intensity", a.mBloomIndirectIntensity, 100.0f);
            DisplayWriteScaled(key, "ScreenFX: Distortion X View Angle", a.mDistortionViewAngleX, 1.0f);
            DisplayWriteScaled(key, "ScreenFX: Distortion Y Ratio", a.mDistortionYRatio, 100.0f);
            key.setInt("ScreenFX: Vignette enable", a.mbEnableVignette ? 1 : 0);
            DisplayWriteScaled(key, "ScreenFX: Vignette intensity", a.mVignetteIntensity, 100.0f);
            key.setInt("ScreenFX: Enable HDR", a.mbEnableHDR ? 1 : 0);
            DisplayWriteNumber(key, "ScreenFX: SDR intensity", a.mSDRIntensity);
            DisplayWriteNumber(key, "ScreenFX: HDR intensity", a.mHDRIntensity);
            key.setInt("ScreenFX: Use system SDR intensity", a.mbUseSystemSDR ? 1 : 0);
            key.setInt("ScreenFX: Use system SDR intensity as HDR", a.mbUseSystemHDR ? 1 : 0);
        } else {
            QVArtifactingParams a = QVArtifactingParams::GetDefault();
            DisplayReadScaled(key, "Scanline intensity", a.mScanlineIntensity, 100.0f, 0, 100);
            a.mbEnableBloom = key.getBool("ScreenFX: Bloom enable", a.mbEnableBloom);
            a.mbBloomScanlineCompensation =
                key.getBool("ScreenFX: Bloom scanline compensation", a.mbBloomScanlineCompensation);
            DisplayReadScaled(key, "ScreenFX: Bloom V2.1 radius", a.mBloomRadius, 1000.0f, 1, 9999);
            DisplayReadScaled(key, "ScreenFX: Bloom V2 direct intensity", a.mBloomDirectIntensity, 100.0f, 0, 200);
            DisplayReadScaled(key, "ScreenFX: Bloom V2 indirect intensity", a.mBloomIndirectIntensity, 100.0f, 0, 200);
            DisplayReadScaled(key, "ScreenFX: Distortion X View Angle", a.mDistortionViewAngleX, 1.0f, 0, 180);
            DisplayReadScaled(key, "ScreenFX: Distortion Y Ratio", a.mDistortionYRatio, 100.0f, 0, 200);
            a.mbEnableVignette = key.getBool("ScreenFX: Vignette enable", a.mbEnableVignette);
            DisplayReadScaled(key, "ScreenFX: Vignette intensity", a.mVignetteIntensity, 100.0f, 0, 100);
            a.mbEnableHDR = key.getBool("ScreenFX: Enable HDR", a.mbEnableHDR);
            DisplayReadNumber(key, "ScreenFX: SDR intensity", a.mSDRIntensity, 1.0f, 10000.0f);
            DisplayReadNumber(key, "ScreenFX: HDR intensity", a.mHDRIntensity, 1.0f, 10000.0f);
            a.mbUseSystemSDR = key.getBool("ScreenFX: Use system SDR intensity", false);
            a.mbUseSystemHDR = key.getBool("ScreenFX: Use system SDR intensity as HDR", false);
            gtia.SetArtifactingParams(a);
        }
    }

    // The screen mask, read starting from its defaults.
    if (write) {
        key.setString("ScreenFX: Screen mask type", QVEnumToString(kDisplayScreenMaskTable, fe.mScreenMaskType));
        DisplayWriteNumber(key, "ScreenFX: Screen mask ccs per dot", fe.mScreenMaskColorClocksPerDot);
        DisplayWriteNumber(key, "ScreenFX: Screen mask openness", fe.mScreenMaskOpenness);
        key.setInt("ScreenFX: Screen mask intensity compensation", fe.mbScreenMaskIntensityCompensation ? 1 : 0);
    } else {
        const QVFrontEndSettings defaults;
        fe.mScreenMaskType = defaults.mScreenMaskType;
        fe.mScreenMaskColorClocksPerDot = defaults.mScreenMaskColorClocksPerDot;
        fe.mScreenMaskOpenness = defaults.mScreenMaskOpenness;
        KQStringA type;
        if (key.getString("ScreenFX: Screen mask type", type))
            fe.mScreenMaskType = (uint8)QVParseEnum(kDisplayScreenMaskTable, type.span()).mValue;
        DisplayReadNumber(key, "ScreenFX: Screen mask ccs per dot", fe.mScreenMaskColorClocksPerDot, 0.01f, 10.0f);
        DisplayReadNumber(key, "ScreenFX: Screen mask openness", fe.mScreenMaskOpenness, 0.25f, 1.0f);
        fe.mbScreenMaskIntensityCompensation = key.getBool("ScreenFX: Screen mask intensity compensation",
                                                           defaults.mbScreenMaskIntensityCompensation);
    }
}

// ---- input ------------------------------------------------------------------------------------

void QVSettingsExchangeInputMaps(bool write, KQRegistryKey& key) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    KQRegistryKey maps(key, "Input maps", write);
    if (fe.mInputMapsExchange)
        fe.mInputMapsExchange(maps, write);
}

void QVSettingsExchangeInput(bool write, KQRegistryKey& key) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    QVSimulator* sim = QVSettingsGetSimulator();

    Bool(write, key, "Mouse: Auto-capture", [&] { return fe.mbMouseAutoCapture; },
         [&](bool v) { fe.mbMouseAutoCapture = v; });
    Bool(write, key, "Mouse: Use raw input API", [&] { return fe.mbRawInput; }, [&](bool v) { fe.mbRawInput = v; });
    struct IntValue {
        const char* mpName;
        int QVFrontEndSettings::*mpField;
    };
    static constexpr IntValue kInputOffsets[] = {
        {"Light Gun: Adjust X 2", &QVFrontEndSettings::mLightGunOffsetX},
        {"Light Gun: Adjust Y 2", &QVFrontEndSettings::mLightGunOffsetY},
        {"Light Pen: Adjust X 2", &QVFrontEndSettings::mLightPenOffsetX},
        {"Light Pen: Adjust Y 2", &QVFrontEndSettings::mLightPenOffsetY},
    };
    for (const IntValue& v : kInputOffsets)
        Int(write, key, v.mpName, [&] { return fe.*v.mpField; }, [&](int x) { fe.*v.mpField = x; });
    Enum(write, key, "Light Pen: Noise Mode", kDisplayLightPenNoiseTable, [&] { return fe.mLightPenNoiseMode; },
         [&](uint32 v) { fe.mLightPenNoiseMode = (uint8)v; });

    if (write) {
        key.setBinary("Keyboard: Custom Layout", (const char*)fe.mCustomKeyMap.data(),
                      (int)(fe.mCustomKeyMap.size() * sizeof(uint32)));
    } else {
        const int length = key.getBinaryLength("Keyboard: Custom Layout");
        if (length >= 0 && length <= 65535 && (length & 3) == 0) {
            kqfastvector<uint32> map;
            map.resize((size_t)length / 4);
            if (key.getBinary("Keyboard: Custom Layout", (char*)map.data(), length))
                fe.mCustomKeyMap = std::move(map);
        }
    }

    QVFrontEndKeyboardOptions& kb = fe.mKeyboard;
    Bool(write, key, "Keyboard: Raw mode", [&] { return kb.mbRawKeys; }, [&](bool v) { kb.mbRawKeys = v; });
    Bool(write, key, "Keyboard: Full raw mode", [&] { return kb.mbFullRawKeys; }, [&](bool v) { kb.mbFullRawKeys = v; });
    Range(write, key, "Keyboard: Arrow key mode", 3, [&] { return kb.mArrowKeyMode; },
          [&](int v) { kb.mArrowKeyMode = v; });
    Range(write, key, "Keyboard: Layout mode", 3, [&] { return kb.mLayoutMode; }, [&](int v) { kb.mLayoutMode = v; });
    Bool(write, key, "Keyboard: Allow shift on cold reset", [&] { return kb.mbAllowShiftOnColdReset; },
         [&](bool v) { kb.mbAllowShiftOnColdReset = v; });
    Bool(write, key, "Keyboard: Enable function keys", [&] { return kb.mbEnableFunctionKeys; },
         [&](bool v) { kb.mbEnableFunctionKeys = v; });
    Bool(write, key, "Keyboard: Allow input map overlap", [&] { return kb.mbAllowInputMapOverlap; },
         [&](bool v) { kb.mbAllowInputMapOverlap = v; });
    Bool(write, key, "Keyboard: Allow input map modifier overlap", [&] { return kb.mbAllowInputMapModifierOverlap; },
         [&](bool v) { kb.mbAllowInputMapModifierOverlap = v; });
    if (!write)
        QVUIInitVirtualKeyMap(kb);

    static constexpr const char* kInputTransformNames[6] = {
        "Input: Stick analog dead zone",   "Input: Stick digital dead zone",   "Input: Stick analog power",
        "Input: Trigger analog dead zone", "Input: Trigger digital dead zone", "Input: Trigger analog power",
    };
    if (fe.mpJoystickTransformsSync)
        fe.mpJoystickTransformsSync(true);
    for (int i = 0; i < 6; ++i)
        Int(write, key, kInputTransformNames[i], [&] { return fe.mJoystickTransforms[i]; },
            [&](int v) { fe.mJoystickTransforms[i] = v; });
    if (!write && fe.mpJoystickTransformsSync)
        fe.mpJoystickTransformsSync(false);

    if (fe.mInputSelectionsExchange) {
        const bool is5200 = sim && sim->GetHardwareMode() == kQVHardwareMode_5200;
        fe.mInputSelectionsExchange(key, write, is5200 ? 5 : 0);
    }

    if (!sim)
        return;
    QVPokeyEmulator& pokey = sim->GetPokey();
    Bool(write, key, "Input: Allow immediate pot updates", [&] { return pokey.IsImmediatePotUpdateEnabled(); },
         [&](bool v) { pokey.SetImmediatePotUpdateEnabled(v); });
    if (IQVLightPenPort* pen = sim->GetLightPenPort())
        Bool(write, key, "Input: Allow immediate light pen updates", [&] { return pen->GetImmediateUpdateEnabled(); },
             [&](bool v) { pen->SetImmediateUpdateEnabled(v); });
    Bool(write, key, "Input: Pot noise enabled", [&] { return sim->GetPotNoiseEnabled(); },
         [&](bool v) { sim->SetPotNoiseEnabled(v); });
}

// ---- speed and full screen --------------------------------------------------------------------

void QVSettingsExchangeSpeed(bool write, KQRegistryKey& key) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    const int percent = (int)std::lround((fe.mSpeedModifier + 1.0f) * 100.0f);
    if (write)
        key.setInt("Speed: Frame rate modifier", percent);
    else
        fe.mSpeedModifier = (float)key.getInt("Speed: Frame rate modifier", percent) / 100.0f - 1.0f;
    Range(write, key, "Speed: Frame rate mode", 3, [&] { return fe.mFrameRateMode; },
          [&](int v) { fe.mFrameRateMode = v; });
    BoolOr(write, key, "Speed: VSync adaptive", false, [&] { return fe.mbFrameRateVSyncAdaptive; },
           [&](bool v) { fe.mbFrameRateVSyncAdaptive = v; });
    Bool(write, key, "Turbo mode", [&] { return fe.mbTurbo; }, [&](bool v) { fe.mbTurbo = v; });
    Bool(write, key, "Speed: Enable rewind recording", [&] { return fe.mbRewindEnabled; },
         [&](bool v) { fe.mbRewindEnabled = v; });
}

void QVSettingsExchangeFullScreen(bool write, KQRegistryKey& key) {
    BoolOr(write, key, "Display: Full screen", false, [] { return QVUIGetFullscreen(); },
           [](bool v) { QVSetFullscreen(v); });
}

// ---- sound ------------------------------------------------------------------------------------

void QVSettingsExchangeSound(bool write, KQRegistryKey& key) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    QVSimulator* sim = QVSettingsGetSimulator();

    // The audio output's values, kept in the front end's record while there is no simulator.
    IQVAudioOutput* audio = sim ? sim->GetAudioOutput() : nullptr;
    if (write) {
        QVSettingsSetFloat(key, "Audio: Volume", audio ? audio->GetVolume() : fe.mVolume);
    } else {
        const float volume = QVSettingsGetFloat(key, "Audio: Volume", 0.5f);
        fe.mVolume = volume >= 0.0f && volume <= 1.0f ? volume : 0.5f;
        if (audio)
            audio->SetVolume(fe.mVolume);
    }
    BoolOr(write, key, "Audio: Mute", false, [&] { return audio ? audio->GetMute() : fe.mbMute; },
           [&](bool v) {
               fe.mbMute = v;
               if (audio)
                   audio->SetMute(v);
           });
    IntOr(write, key, "Audio: Latency", 80, [&] { return audio ? audio->GetLatency() : fe.mLatency; },
          [&](int v) {
              fe.mLatency = v;
              if (audio)
                  audio->SetLatency(v);
          });
    IntOr(write, key, "Audio: Extra buffer", 100, [&] { return audio ? audio->GetExtraBuffer() : fe.mExtraBuffer; },
          [&](int v) {
              fe.mExtraBuffer = v;
              if (audio)
                  audio->SetExtraBuffer(v);
          });
    RangeOr(write, key, "Audio: Api", 5, 0, [&] { return audio ? audio->GetApi() : fe.mAudioApi; },
            [&](int v) {
                fe.mAudioApi = v;
                if (audio)
                    audio->SetApi(v);
            });

    if (sim) {
        QVSimulator& s = *sim;
        QVPokeyEmulator& pokey = s.GetPokey();
        BoolOr(write, key, "Audio: Show debug info", false, [&] { return s.IsAudioStatusEnabled(); },
               [&](bool v) { s.SetAudioStatusEnabled(v); });
        BoolOr(write, key, "Audio: Monitor enabled", false, [&] { return s.IsAudioMonitorEnabled(); },
               [&](bool v) { s.SetAudioMonitorEnabled(v); });
        BoolOr(write, key, "Audio: Scope enabled", false, [&] { return s.IsAudioScopeEnabled(); },
               [&](bool v) { s.SetAudioScopeEnabled(v); });
        BoolOr(write, key, "Audio: Downmix stereo to mono", false, [&] { return pokey.IsStereoAsMonoEnabled(); },
               [&](bool v) { pokey.SetStereoAsMonoEnabled(v); });
        Bool(write, key, "Audio: Non-linear mixing", [&] { return pokey.IsNonlinearMixingEnabled(); },
             [&](bool v) { pokey.SetNonlinearMixingEnabled(v); });
        BoolOr(write, key, "Audio: Speaker filter enabled", false, [&] { return pokey.IsSpeakerFilterEnabled(); },
               [&](bool v) { pokey.SetSpeakerFilterEnabled(v); });
        BoolOr(write, key, "Audio: Serial noise enabled", true, [&] { return pokey.IsSerialNoiseEnabled(); },
               [&](bool v) { pokey.SetSerialNoiseEnabled(v); });
    }
    Bool(write, key, "Cassette: Load data as audio", [&] { return fe.mbCassetteLoadDataAsAudio; },
         [&](bool v) { fe.mbCassetteLoadDataAsAudio = v; });
    Bool(write, key, "Disk: Drive sounds", [&] { return fe.mbDriveSounds[0]; },
         [&](bool v) { std::fill(std::begin(fe.mbDriveSounds), std::end(fe.mbDriveSounds), v); });

    // The mix levels take any stored bits.
    for (int mix = 0; mix < 2; ++mix) {
        const char* name = mix ? "Audio: Covox volume" : "Audio: Drive sounds volume";
        if (write)
            QVSettingsSetFloat(key, name, fe.mMixLevels[mix]);
        else
            fe.mMixLevels[mix] = BitsFloat((uint32)key.getInt(name, (int)FloatBits(mix ? 1.0f : 0.8f)));
    }
}
