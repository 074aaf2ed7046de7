/*
 * Draws the Adjust Screen Effects window and holds the begin, Escape and widget reporting helpers
 * for the screen tool windows. Each frame reads the chip's effect parameters and mask into local
 * copies, lets the tab pages edit those copies and raise a changed flag, and writes a copy back
 * only if its flag is set. The scanline switch is the exception and goes to the chip at once. Mask
 * changes go both to the chip and to the front end settings. The last distortion values live in
 * file variables, so that switching distortion off and on again brings them back.
 */
#include <frontend/ui/uiscreenfx.h>

#include <chips/video/colorparams.h>
#include <chips/video/gtia.h>
#include <core/videodisplay.h>
#include <frontend/display/displaybackend.h>
#include <frontend/ui/uicalibrate.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uishaderparams.h>
#include <frontend/ui/uistate.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace uiscreenfx {

// Null by default; QVUIScreenToolRecord then does nothing.
QVUIScreenToolRecorder g_pRecorder = nullptr;

// What the distortion checkbox restores. The starting values must match those in
// QVUIResetSavedDistortion.
float g_savedDistortionX = 35.0f;
float g_savedDistortionY = 0.9f;

// Indexed by the numeric value of KQDScreenMaskType, which the mask page casts in both directions,
// so the order here must follow that enum.
constexpr const char* kMaskTypes[] = {"None", "Aperture grille (vertical)", "Dot mask", "Slot mask"};

// The bloom slider runs from this value to its negative, which makes the radius go from 0.1 to 10
// with 1.0 in the middle.
constexpr float kLnTenth = -2.3025851f;  // ln 0.1
// Lower end of the dot pitch slider; the upper end is 0, so the pitch runs from 0.125 to 1.
constexpr float kLnEighth = -2.0794415f;  // ln 0.125

// The mask as this window edits it: the video chip's mask with the intensity compensation the
// front end keeps beside it.
struct MaskCopy {
    KQDScreenMaskParams mParams;
    bool mbCompensation = true;
};

// The compensation flag comes from the front end settings and everything else from the chip, so
// both sources are needed for a full picture.
MaskCopy ReadMask(const QVGTIAEmulator& gtia) {
    MaskCopy m;
    m.mParams = gtia.GetScreenMaskParams();
    m.mbCompensation = QVGetFrontEndSettings().mbScreenMaskIntensityCompensation;
    return m;
}

// A freshly constructed settings object supplies the default of the compensation flag without
// touching the live settings.
MaskCopy DefaultMask() {
    MaskCopy m;
    m.mParams = QVGTIAEmulator::GetDefaultScreenMaskParams();
    m.mbCompensation = QVFrontEndSettings().mbScreenMaskIntensityCompensation;
    return m;
}

// The chip draws the mask while enabled; the front end's copy is what the settings store.
void WriteMask(QVGTIAEmulator& gtia, MaskCopy m) {
    // The enabled flag is derived from the type here, so callers set only the type and the two
    // cannot disagree. The mask is taken by value, which leaves the caller's copy unchanged.
    m.mParams.mbEnabled = m.mParams.mType != kKQDMaskNone;
    gtia.SetScreenMaskParams(m.mParams);
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    fe.mScreenMaskType = (uint8)m.mParams.mType;
    fe.mScreenMaskColorClocksPerDot = m.mParams.mDotPitch;
    fe.mScreenMaskOpenness = m.mParams.mOpenness;
    fe.mbScreenMaskIntensityCompensation = m.mbCompensation;
}

// This and the next wrappers report the widget right after drawing it, because the recorder reads
// the rectangle of ImGui's last item. Anything drawn in between would be reported instead.
bool Checkbox(const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    QVUIScreenToolRecord(label);
    return changed;
}

// The empty format leaves the slider without a number of its own; the caption above it shows the
// value.
bool SliderInt(const char* id, int* value, int lo, int hi) {
    const bool changed = ImGui::SliderInt(id, value, lo, hi, "");
    QVUIScreenToolRecord(id);
    return changed;
}

bool SliderFloat(const char* id, float* value, float lo, float hi, const char* format = "") {
    const bool changed = ImGui::SliderFloat(id, value, lo, hi, format);
    QVUIScreenToolRecord(id);
    return changed;
}

// The tab is reported whether or not it is selected. When this returns true, the caller must end
// the item with EndTabItem.
bool Tab(const char* label) {
    const bool open = ImGui::BeginTabItem(label);
    QVUIScreenToolRecord(label);
    if (open)
        ImGui::Spacing();
    return open;
}

void RenderMainPage(QVGTIAEmulator& gtia, QVArtifactingParams& a, bool& changed) {
    bool scanlines = gtia.AreScanlinesEnabled();
    if (Checkbox("Enable Scanlines", &scanlines)) {
        // Goes to the chip directly, not through the changed flag, since the switch is not part of
        // the artifacting parameters. The display is resized straight after it.
        gtia.SetScanlinesEnabled(scanlines);
        QVUIResizeDisplay();
    }
    ImGui::BeginDisabled(!scanlines);
    ImGui::Text("Scanline Intensity: %d%%", (int)(a.mScanlineIntensity * 100.0f + 0.5f));
    // The slider has nine stops of 12.5%, and the nearest one is shown. An intensity of 0.8 gives
    // 6.9 and so stop 6, while the caption still says 80%; the value becomes 0.75 only if the
    // slider is moved to that stop.
    int position = std::clamp((int)(a.mScanlineIntensity * 8.0f + 0.5f), 0, 8);
    if (SliderInt("##ScanlineInt", &position, 0, 8)) {
        a.mScanlineIntensity = (float)position * 0.125f;
        changed = true;
    }
    ImGui::EndDisabled();

    ImGui::Spacing();
    // There is no separate on/off flag: an angle of zero means distortion is off.
    bool distortion = a.mDistortionViewAngleX > 0.0f;
    if (Checkbox("Enable Distortion", &distortion)) {
        if (distortion) {
            a.mDistortionViewAngleX = g_savedDistortionX > 0.0f ? g_savedDistortionX : 35.0f;
            a.mDistortionYRatio = g_savedDistortionY;
        } else {
            // Both values are saved before they are zeroed, or switching back on would have
            // nothing to restore.
            if (a.mDistortionViewAngleX > 0.0f) {
                g_savedDistortionX = a.mDistortionViewAngleX;
                g_savedDistortionY = a.mDistortionYRatio;
            }
            a.mDistortionViewAngleX = 0.0f;
            a.mDistortionYRatio = 0.0f;
        }
        changed = true;
    }
    ImGui::BeginDisabled(!distortion);
    ImGui::Text("Distortion X View Angle: %.0f\xC2\xB0", a.mDistortionViewAngleX);
    if (SliderFloat("##DistortionX", &a.mDistortionViewAngleX, 0.0f, 120.0f)) {
        // Dragging to zero switches distortion off from the next frame. The zero is not
        // remembered, so the checkbox later brings back the last positive angle.
        if (a.mDistortionViewAngleX > 0.0f)
            g_savedDistortionX = a.mDistortionViewAngleX;
        changed = true;
    }
    ImGui::Text("Distortion Y Ratio: %.0f%%", a.mDistortionYRatio * 100.0f);
    float ratio = a.mDistortionYRatio * 100.0f;
    if (SliderFloat("##DistortionY", &ratio, 0.0f, 200.0f)) {
        a.mDistortionYRatio = ratio / 100.0f;
        g_savedDistortionY = a.mDistortionYRatio;
        changed = true;
    }
    ImGui::EndDisabled();
}

// A percentage slider over value x 100 (0..200) with its caption.
void PercentSlider(const char* caption, const char* id, float& value, bool& changed) {
    // The caption is a format string that must take one floating point value. It shows the raw
    // factor while the slider works in percent: 1.25 reads 1.25 and sits at 125.
    ImGui::Text(caption, value);
    float shown = value * 100.0f;
    if (SliderFloat(id, &shown, 0.0f, 200.0f)) {
        value = shown / 100.0f;
        changed = true;
    }
}

void RenderBloomPage(QVArtifactingParams& a, bool& changed) {
    // The checkbox stands on the right of |= so that it is drawn every frame. Writing changed ||
    // Checkbox(...) would skip the widget once something had changed.
    changed |= Checkbox("Enable Bloom", &a.mbEnableBloom);
    ImGui::BeginDisabled(!a.mbEnableBloom);
    // The floor keeps the logarithm finite for a radius of zero. It applies to the display only;
    // the stored radius changes when the slider is moved.
    const float radius = std::max(0.1f, a.mBloomRadius);
    ImGui::Text("Radius: %.2f", radius);
    float logRadius = std::log(radius);
    // The slider works on the natural logarithm, giving small radii as much travel as large ones.
    // Slider value 0 is radius 1.0, and the number inside the slider is the logarithm, not the
    // radius.
    if (SliderFloat("##BloomRadius", &logRadius, kLnTenth, -kLnTenth, "%.2f")) {
        a.mBloomRadius = std::exp(logRadius);
        changed = true;
    }
    PercentSlider("Direct Intensity: %.2f", "##BloomDirect", a.mBloomDirectIntensity, changed);
    PercentSlider("Indirect Intensity: %.2f", "##BloomIndirect", a.mBloomIndirectIntensity, changed);
    changed |= Checkbox("Scanline Compensation", &a.mbBloomScanlineCompensation);
    ImGui::EndDisabled();
}

// Shown, never edited: the copies below are thrown away.
void RenderHDRPage(const QVArtifactingParams& a) {
    ImGui::TextColored(ImVec4(0.7f, 0.7f, 0.7f, 1.0f),
                       "HDR support requires platform-specific display capabilities.\n"
                       "This feature is not yet available in the SDL3 build.");
    ImGui::Spacing();
    ImGui::BeginDisabled(true);
    QVArtifactingParams shown = a;
    Checkbox("Enable HDR", &shown.mbEnableHDR);
    Checkbox("Use System SDR Brightness", &shown.mbUseSystemSDR);
    Checkbox("Use System HDR Brightness", &shown.mbUseSystemHDR);
    ImGui::Text("SDR Brightness: %.0f nits", shown.mSDRIntensity);
    SliderFloat("##SDRBright", &shown.mSDRIntensity, 80.0f, 500.0f);
    ImGui::Text("HDR Brightness: %.0f nits", shown.mHDRIntensity);
    SliderFloat("##HDRBright", &shown.mHDRIntensity, 80.0f, 1000.0f);
    ImGui::Spacing();
    ImGui::TextUnformatted("Monitor: (not available)");
    ImGui::TextUnformatted("Current Mode: SDR");
    ImGui::EndDisabled();
}

void RenderMaskPage(const QVGTIAEmulator& gtia, MaskCopy& m, bool& changed) {
    KQDScreenMaskParams& p = m.mParams;
    // A type beyond the table is shown as the last entry instead of reading past the array.
    const int type = std::min((int)p.mType, 3);
    const bool open = ImGui::BeginCombo("Mask Type", kMaskTypes[type]);
    QVUIScreenToolRecord("Mask Type");
    if (open) {
        for (int i = 0; i < 4; ++i) {
            if (ImGui::Selectable(kMaskTypes[i], i == type) && i != type) {
                // Coming from None with no usable pitch, the new mask would start with a pitch of
                // zero, so pitch, openness and compensation take their defaults. A pitch already
                // above zero is kept, which preserves the user's values across a detour through
                // None.
                if (type == 0 && i != 0 && !(p.mDotPitch > 0.0f)) {
                    const KQDScreenMaskParams d = gtia.GetDefaultScreenMaskParams();
                    p.mDotPitch = d.mDotPitch;
                    p.mOpenness = d.mOpenness;
                    m.mbCompensation = DefaultMask().mbCompensation;
                }
                p.mType = (KQDScreenMaskType)i;
                changed = true;
            }
            QVUIScreenToolRecord(kMaskTypes[i]);
        }
        ImGui::EndCombo();
    }
    ImGui::BeginDisabled(p.mType == kKQDMaskNone);
    // A pitch below 0.01 is displayed as 0.125. Nothing is written back until the slider moves.
    const float pitch = p.mDotPitch < 0.01f ? 0.125f : p.mDotPitch;
    ImGui::Text("Dot Pitch: %.2f color clocks", pitch);
    // Pitches between 0.01 and 0.125 put the slider at its left end while the caption shows the
    // real value, for example 0.05.
    float logPitch = std::log(std::max(0.125f, pitch));
    if (SliderFloat("##DotPitch", &logPitch, kLnEighth, 0.0f, "%.2f")) {
        // The upper limit holds the result at 1.0 should exp round slightly above it.
        p.mDotPitch = std::clamp(std::exp(logPitch), 0.01f, 1.0f);
        changed = true;
    }
    ImGui::Text("Openness: %.0f%%", p.mOpenness * 100.0f);
    float openness = p.mOpenness * 100.0f;
    if (SliderFloat("##Openness", &openness, 25.0f, 100.0f)) {
        p.mOpenness = openness / 100.0f;
        changed = true;
    }
    changed |= Checkbox("Intensity Compensation", &m.mbCompensation);
    ImGui::EndDisabled();
}

void RenderVignettePage(QVArtifactingParams& a, bool& changed) {
    changed |= Checkbox("Enable Vignette", &a.mbEnableVignette);
    ImGui::BeginDisabled(!a.mbEnableVignette);
    ImGui::Text("Intensity: %.0f%%", a.mVignetteIntensity * 100.0f);
    // The chip keeps a fraction and the slider shows percent, so 0.18 appears as 18.
    float intensity = a.mVignetteIntensity * 100.0f;
    if (SliderFloat("##VignetteIntensity", &intensity, 0.0f, 100.0f)) {
        a.mVignetteIntensity = intensity / 100.0f;
        changed = true;
    }
    ImGui::EndDisabled();
    ImGui::Spacing();
    ImGui::TextColored(ImVec4(0.7f, 0.7f, 0.7f, 1.0f),
                       "Adds a radial darkening toward the corners to mimic the\n"
                       "uneven phosphor brightness of a real CRT.  A slight amount\n"
                       "(~18%%) is enabled by default.");
}

// These adapters give the four windows the common signature QVUISetWindowRenderer takes. Only this
// one needs a simulator, and it draws nothing without one.
void WindowScreenEffects(QVSimulator* sim, QVUIState& state) {
    if (sim)
        QVUIRenderScreenEffects(*sim, state);
}
void WindowCalibrate(QVSimulator*, QVUIState& state) { QVUIRenderCalibrationDialog(state); }
void WindowShaderParameters(QVSimulator*, QVUIState& state) { QVUIRenderShaderParameters(state); }
void WindowShaderSetup(QVSimulator*, QVUIState& state) { QVUIRenderShaderSetupHelp(state); }

}  // namespace uiscreenfx

void QVUISetScreenToolRecorder(QVUIScreenToolRecorder recorder) { uiscreenfx::g_pRecorder = recorder; }

void QVUIScreenToolRecord(const char* label) {
    if (uiscreenfx::g_pRecorder) {
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImVec2 b = ImGui::GetItemRectMax();
        uiscreenfx::g_pRecorder(label, a.x, a.y, b.x, b.y);
    }
}

bool QVUIScreenToolBegin(const char* title, bool& open, float w, float h, int extraFlags) {
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Appearing);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 puts the window's own centre on the viewport's centre. Both placement
    // calls apply only when the window appears, so the user can move it afterwards.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin(title, &open, ImGuiWindowFlags_NoSavedSettings | extraFlags))
        return false;
    // Key repeat is off here, so one press of Escape closes at most one window even when it is
    // held down.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        open = false;
    return true;
}

void QVUIGetSavedDistortion(float& x, float& y) {
    x = uiscreenfx::g_savedDistortionX;
    y = uiscreenfx::g_savedDistortionY;
}

void QVUIResetSavedDistortion() {
    uiscreenfx::g_savedDistortionX = 35.0f;
    uiscreenfx::g_savedDistortionY = 0.9f;
}

void QVUIRenderScreenEffects(QVSimulator& sim, QVUIState& state) {
    using namespace uiscreenfx;
    if (!state.showScreenEffects)
        return;
    // End is called on this path too, because ImGui wants it after every Begin, including one that
    // returned false.
    if (!QVUIScreenToolBegin("Adjust Screen Effects", state.showScreenEffects, 500, 450)) {
        ImGui::End();
        return;
    }
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    const bool available = backend && backend->SupportsScreenFX();
    // Independent of the test for built-in effects, so this note and the warning below can both
    // appear.
    if (backend && backend->HasShaderPreset()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.4f, 0.8f, 1.0f, 1.0f));
        ImGui::TextWrapped("A librashader preset is active and will be applied on top of these built-in effects.");
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
    if (!available) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.7f, 0.3f, 1.0f));
        ImGui::TextWrapped("Screen effects require the OpenGL display backend. The current display is using the "
                           "SDL_Renderer fallback, which does not support GPU post-processing.\n\n"
                           "All controls below are disabled.");
        ImGui::PopStyleColor();
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }

    QVGTIAEmulator& gtia = sim.GetGTIA();
    // Fresh copies every frame, so changes made elsewhere show up here without any notification.
    QVArtifactingParams a = gtia.GetArtifactingParams();
    MaskCopy mask = ReadMask(gtia);
    bool artifactingChanged = false;
    bool maskChanged = false;

    // Without support the controls are drawn greyed out and cannot change the copies. The button
    // and the write-back further down are left out in that case.
    ImGui::BeginDisabled(!available);
    if (ImGui::BeginTabBar("ScreenFXTabs")) {
        if (Tab("Main")) {
            RenderMainPage(gtia, a, artifactingChanged);
            ImGui::EndTabItem();
        }
        if (Tab("Bloom")) {
            RenderBloomPage(a, artifactingChanged);
            ImGui::EndTabItem();
        }
        if (Tab("HDR")) {
            RenderHDRPage(a);
            ImGui::EndTabItem();
        }
        if (Tab("Mask")) {
            RenderMaskPage(gtia, mask, maskChanged);
            ImGui::EndTabItem();
        }
        if (Tab("Vignette")) {
            RenderVignettePage(a, artifactingChanged);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::EndDisabled();

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    if (available) {
        const bool reset = ImGui::Button("Reset to Defaults");
        QVUIScreenToolRecord("Reset to Defaults");
        if (reset) {
            gtia.SetArtifactingParams(QVArtifactingParams::GetDefault());
            WriteMask(gtia, DefaultMask());
            // Clears the flags so that an edit made in the same frame does not overwrite the
            // defaults just written.
            artifactingChanged = maskChanged = false;
        }
        if (artifactingChanged)
            gtia.SetArtifactingParams(a);
        if (maskChanged)
            WriteMask(gtia, mask);
    }
    ImGui::End();
}

// The numbers are positions in the shell's window order, so they must stay distinct from those of
// other windows.
void QVUIInstallScreenToolWindows() {
    using namespace uiscreenfx;
    QVUISetWindowRenderer(29, WindowScreenEffects);
    QVUISetWindowRenderer(30, WindowShaderParameters);
    QVUISetWindowRenderer(31, WindowShaderSetup);
    QVUISetWindowRenderer(32, WindowCalibrate);
}
