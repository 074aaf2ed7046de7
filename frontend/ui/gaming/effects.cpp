/*
 * Pushes the effect switches and presets held in the mobile UI state to the video chip and the
 * rest of the simulator, and keeps one quick-save file across a suspend. A preset first rewrites
 * the effect fields in the state, then sends them through the same function the single switches
 * use, so state and chip agree. The distortion values to return to live in globals shared by all
 * callers. Saving and restoring meet in the gameLoaded flag: restoring sets it, and saving without
 * it deletes the file instead.
 */
#include "effects.h"

#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/menus/uimenubuilders.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <chips/audio/pokey.h>
#include <chips/video/colorparams.h>
#include <chips/video/gtia.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <cstdio>
#include <unistd.h>

namespace mobileeffects {

// While false, the two floats below are stale and must not be read; InitSavedDistortion fills them
// from the defaults.
bool g_savedDistortionInit = false;
float g_savedDistortionX = 0;
float g_savedDistortionY = 0;

// Runs ahead of each use of the saved pair and does its work once, until
// QVMobileUI_ResetSavedDistortion clears the flag.
void InitSavedDistortion() {
    if (g_savedDistortionInit)
        return;
    const QVArtifactingParams d = QVArtifactingParams::GetDefault();
    g_savedDistortionX = d.mDistortionViewAngleX;
    g_savedDistortionY = d.mDistortionYRatio;
    g_savedDistortionInit = true;
}

// One row of settings that a preset applies together. The single fx value drives four switches, so
// a preset cannot turn on bloom without scanlines.
struct Preset {
    int filter;
    bool fx;  // scanlines, bloom, distortion, aperture grille
    bool vignette;
    bool fastBoot;
    bool interlace;
    bool nonlinear;
    bool driveSounds;
    int effectsMode;
};

// Indexed directly by performancePreset, so the row order is fixed and the range check in
// QVMobileUI_ApplyPerformancePreset must match the number of rows.
constexpr Preset kPresets[3] = {
    {0, false, false, true, false, false, false, 0},  // Efficient: point filter
    {1, false, true, true, false, true, false, 1},    // Balanced: bilinear
    {4, true, true, false, true, true, true, 1},      // Quality: sharp bilinear
};

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }

// The result of unlink is ignored: a file that is already gone is as good as deleted.
void DeleteQuickSave(const KQStringW& path) { unlink(U8(path).c_str()); }

}  // namespace mobileeffects

void QVMobileUI_GetSavedDistortion(float& x, float& y) {
    mobileeffects::InitSavedDistortion();
    x = mobileeffects::g_savedDistortionX;
    y = mobileeffects::g_savedDistortionY;
}

void QVMobileUI_ResetSavedDistortion() { mobileeffects::g_savedDistortionInit = false; }

// Reads the chip's parameter blocks, changes the fields the switches govern and writes the blocks
// back whole, so other values in them survive.
void QVMobileUI_ApplyVisualEffects(QVSimulator& sim, const QVMobileUIState& state) {
    using namespace mobileeffects;
    InitSavedDistortion();
    QVGTIAEmulator& gtia = sim.GetGTIA();
    gtia.SetScanlinesEnabled(state.fxScanlines);

    QVArtifactingParams p = gtia.GetArtifactingParams();
    const QVArtifactingParams d = QVArtifactingParams::GetDefault();
    p.mbEnableBloom = state.fxBloom;
    // A radius above 0 counts as configured and is left alone; otherwise radius and both
    // intensities are replaced together, as one matching set.
    if (state.fxBloom && p.mBloomRadius <= 0) {
        p.mBloomRadius = d.mBloomRadius;
        p.mBloomDirectIntensity = d.mBloomDirectIntensity;
        p.mBloomIndirectIntensity = d.mBloomIndirectIntensity;
    }
    if (state.fxDistortion) {
        // An angle above 0 means distortion is already on, and its current values are kept.
        if (p.mDistortionViewAngleX <= 0) {
            p.mDistortionViewAngleX = g_savedDistortionX > 0 ? g_savedDistortionX : d.mDistortionViewAngleX;
            p.mDistortionYRatio = g_savedDistortionY;
        }
    } else {
        // Saves only a live angle. With 50 and 0.2, switching off stores both and writes zeros;
        // switching off again finds 0 and leaves the stored pair, so switching on brings back 50
        // and 0.2.
        if (p.mDistortionViewAngleX > 0) {
            g_savedDistortionX = p.mDistortionViewAngleX;
            g_savedDistortionY = p.mDistortionYRatio;
        }
        p.mDistortionViewAngleX = 0;
        p.mDistortionYRatio = 0;
    }
    p.mbEnableVignette = state.fxVignette;
    if (state.fxVignette && p.mVignetteIntensity <= 0)
        p.mVignetteIntensity = d.mVignetteIntensity > 0 ? d.mVignetteIntensity : 0.18f;
    gtia.SetArtifactingParams(p);

    KQDScreenMaskParams m = gtia.GetScreenMaskParams();
    const KQDScreenMaskParams dm = QVGTIAEmulator::GetDefaultScreenMaskParams();
    if (state.fxApertureGrille) {
        m.mType = kKQDMaskApertureGrille;
        if (m.mDotPitch <= 0)
            m.mDotPitch = dm.mDotPitch;
        if (m.mOpenness <= 0)
            m.mOpenness = dm.mOpenness;
    } else {
        // Pitch and openness stay in the block, so the grille returns with the same look.
        m.mType = kKQDMaskNone;
    }
    // The chip draws the mask while it is enabled.
    m.mbEnabled = m.mType != kKQDMaskNone;
    gtia.SetScreenMaskParams(m);
}

void QVMobileUI_ApplyVisualEffects(const QVMobileUIState& state) {
    if (QVSimulator* sim = QVSettingsGetSimulator())
        QVMobileUI_ApplyVisualEffects(*sim, state);
}

void QVMobileUI_ApplyPerformancePreset(QVSimulator& sim, QVUIState& ui, QVMobileUIState& state) {
    using namespace mobileeffects;
    // Checked before the table is indexed or any field is changed.
    if (state.performancePreset > 2)
        return;
    const Preset& p = kPresets[state.performancePreset];
    state.fxScanlines = state.fxBloom = state.fxDistortion = state.fxApertureGrille = p.fx;
    state.fxVignette = p.vignette;
    QVUISetDisplayFilterMode(p.filter);
    // Must follow the assignments to the state above, because the chip is set from those fields.
    QVMobileUI_ApplyVisualEffects(sim, state);
    sim.SetFastBootEnabled(p.fastBoot);
    QVGTIAEmulator& gtia = sim.GetGTIA();
    gtia.SetInterlaceEnabled(p.interlace);
    sim.GetPokey().SetNonlinearMixingEnabled(p.nonlinear);
    sim.SetAudioMonitorEnabled(false);
    QVUISetDriveSoundsEnabled(p.driveSounds);
    if (ui.screenEffectsMode != 2)
        ui.screenEffectsMode = p.effectsMode;

    // Preset 0 turns artifacting off; the others only replace kNone by kAuto. Going from kAuto to
    // preset 0 gives kNone, then preset 1 gives kAuto again, while any other mode survives presets
    // 1 and 2.
    const QVArtifactMode old = gtia.GetArtifactingMode();
    QVArtifactMode mode = old;
    if (state.performancePreset == 0)
        mode = QVArtifactMode::kNone;
    else if (old == QVArtifactMode::kNone)
        mode = QVArtifactMode::kAuto;
    if (mode == old)
        return;
    gtia.SetArtifactingMode(mode);
    try {
        QVSaveSettings(kQVSettingsCategory_View);
        QVRegistryFlushToDisk();
    } catch (...) {
        // A preset still applies when the settings cannot be written.
    }
}

void QVMobileUI_ApplyPerformancePreset(QVMobileUIState& state) {
    // Without a simulator even the fields in the state stay as they were.
    if (QVSimulator* sim = QVSettingsGetSimulator())
        QVMobileUI_ApplyPerformancePreset(*sim, QVUIMenuState(), state);
}

void QVMobileUI_ApplyStartupEffects(QVSimulator& sim, QVUIState& ui, QVMobileUIState& state) {
    if (!QVUIIsGamingMode())
        return;
    // The stored switches go first. Presets 0 to 2 then overwrite them, while with a custom preset
    // they stand.
    QVMobileUI_ApplyVisualEffects(sim, state);
    QVMobileUI_ApplyPerformancePreset(sim, ui, state);
}

void QVMobileUI_SaveSuspendState(QVSimulator& sim, const QVMobileUIState& state) {
    // With the option off nothing is touched, not even an existing file.
    if (!state.autoSaveOnSuspend)
        return;
    const KQStringW path = QuickSaveStatePath();
    if (!state.gameLoaded) {
        // An old state must not come back without its game.
        QVMobileUI_ClearSuspendState();
        return;
    }
    try {
        sim.SaveState(path.c_str());
    } catch (const KQException& e) {
        fprintf(stderr, "[mobile] SaveState(%s) failed: %s\n", mobileeffects::U8(path).c_str(), e.c_str());
    } catch (...) {
        fprintf(stderr, "[mobile] SaveState threw unknown exception\n");
    }
}

void QVMobileUI_ClearSuspendState() {
    const KQStringW path = QuickSaveStatePath();
    if (KQDoesPathExist(path.c_str()))
        mobileeffects::DeleteQuickSave(path);
}

bool QVMobileUI_RestoreSuspendState(QVSimulator& sim, QVMobileUIState& state) {
    const KQStringW path = QuickSaveStatePath();
    if (!state.autoRestoreOnStart || !KQDoesPathExist(path.c_str()))
        return false;
    try {
        QVImageLoadContext context;
        // A load that returns false keeps the file; only an exception reaches the deletion at the
        // end. In both cases gameLoaded is unchanged.
        if (!sim.Load(path.c_str(), kQVMediaWriteMode_ReadOnly, &context))
            return false;
        sim.Resume();
        state.gameLoaded = true;
        return true;
    } catch (const KQException& e) {
        fprintf(stderr, "[mobile] LoadState(%s) failed: %s\n", mobileeffects::U8(path).c_str(), e.c_str());
    } catch (...) {
        fprintf(stderr, "[mobile] LoadState threw unknown exception\n");
    }
    mobileeffects::DeleteQuickSave(path);
    return false;
}
