/*
 * Draws the status overlay over the emulated picture, along with the full-screen hint and the
 * dialog that selects the overlay's parts. The emulator pushes its state into the renderer object
 * through setters, which store it without drawing. Once per frame the overlay call finds the
 * current renderer through a global pointer and lets it paint everything through a small painter
 * interface. Which parts appear depends on settings that are loaded on first use and shared by
 * drawing and dialog. The dialog saves them as soon as a box changes.
 */
#include <frontend/ui/uihud.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <SDL.h>
#include <imgui.h>

#include <base/registry.h>
#include <base/text.h>
#include <chips/audio/music/audiomonitor.h>
#include <frontend/ui/uistate.h>

// Set by the constructor, so the renderer created last is the one drawn; null means there is no
// overlay.
QVUIRendererImGui* g_pRendererImGui = nullptr;

namespace {

constexpr uint32 HudColour(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// File names may hold bytes that are no UTF-8: they are shown escaped.
std::string HudUTF8(const wchar_t* text) {
    // Null text becomes an empty string, which the overlay treats as no message.
    if (!text)
        return {};
    const KQStringA s = KQTextWToU8Escaped(text, -1);
    return std::string(s.c_str(), s.size());
}

// mbLoaded tells settings read from the registry apart from plain defaults, so that the registry
// is read once.
struct HudSettingsStore {
    QVUIHudSettings mSettings;
    bool mbLoaded = false;
};

HudSettingsStore& GetHudSettingsStore() {
    static HudSettingsStore store;
    return store;
}

// Ties a registry value name and a checkbox label to a member of the settings. Loading, saving and
// the dialog all go through this table, so a new switch needs one more row and a place in a dialog
// group.
struct HudSettingField {
    const char* mpValueName;
    const char* mpLabel;
    bool QVUIHudSettings::*mpField;
};

// The order matters: the dialog picks its groups by index, with rows 0-3 for the status bar, 4-9
// for the overlay and 10 for audio. A row inserted in the middle shifts those ranges.
constexpr HudSettingField kHudSettingFields[] = {
    {"ShowDiskLEDs", "Disk Drive LEDs", &QVUIHudSettings::mbShowDiskLEDs},
    {"ShowHActivity", "H:/IDE/PCLink Activity", &QVUIHudSettings::mbShowHActivity},
    {"ShowCassette", "Cassette Position", &QVUIHudSettings::mbShowCassette},
    {"ShowRecording", "Recording Indicator", &QVUIHudSettings::mbShowRecording},
    {"ShowFPS", "FPS Counter", &QVUIHudSettings::mbShowFPS},
    {"ShowWatches", "Watch Values", &QVUIHudSettings::mbShowWatches},
    {"ShowStatusMessage", "Status Messages", &QVUIHudSettings::mbShowStatusMessage},
    {"ShowErrors", "Error Messages", &QVUIHudSettings::mbShowErrors},
    {"ShowPauseOverlay", "Pause Overlay", &QVUIHudSettings::mbShowPauseOverlay},
    {"ShowHeldButtons", "Held Keys/Buttons", &QVUIHudSettings::mbShowHeldButtons},
    {"ShowAudioScope", "Audio Scope/Waveform", &QVUIHudSettings::mbShowAudioScope},
};

// Forwards the renderer's drawing to an ImGui draw list. The layout code sees just the interface
// and can run with another painter. The list is borrowed and must outlive the painter.
class HudImGuiPainter final : public IQVHudPainter {
public:
    explicit HudImGuiPainter(ImDrawList* draw) : mpDraw(draw) {}
    void GetTextSize(const char* text, float& w, float& h) override {
        const ImVec2 size = ImGui::CalcTextSize(text);
        w = size.x;
        h = size.y;
    }
    void FillRect(float x0, float y0, float x1, float y1, uint32 colour) override {
        mpDraw->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), colour);
    }
    void DrawText(float x, float y, uint32 colour, const char* text) override {
        mpDraw->AddText(ImVec2(x, y), colour, text);
    }

private:
    ImDrawList* mpDraw;
};

// SDL tick count in milliseconds at which the hint was shown; zero means it is hidden.
uint64 g_hudNotificationStart = 0;

}  // namespace

// Reads the registry on the first call. A value that is missing takes the default of a freshly
// made QVUIHudSettings.
QVUIHudSettings& QVUIGetHudSettings() {
    HudSettingsStore& store = GetHudSettingsStore();
    if (!store.mbLoaded) {
        store.mbLoaded = true;
        KQRegistryAppKey key("HUD", false, false);
        for (const HudSettingField& f : kHudSettingFields)
            store.mSettings.*f.mpField = key.getBool(f.mpValueName, QVUIHudSettings().*f.mpField);
    }
    return store.mSettings;
}

// Fetches the settings through the getter, which loads them if needed; otherwise a save before the
// first read would overwrite the stored values with defaults.
void QVUISaveHudSettings() {
    const QVUIHudSettings& settings = QVUIGetHudSettings();
    KQRegistryAppKey key("HUD", true, false);
    for (const HudSettingField& f : kHudSettingFields)
        key.setBool(f.mpValueName, settings.*f.mpField);
}

// Drops the copy in memory without touching the registry, so the next getter call reads the stored
// values again.
void QVUIResetHudSettings() { GetHudSettingsStore() = HudSettingsStore(); }

QVUIRendererImGui::QVUIRendererImGui() { g_pRendererImGui = this; }

// The pointer is cleared only if it still names this object, because a newer renderer may have
// taken it over.
QVUIRendererImGui::~QVUIRendererImGui() {
    if (g_pRendererImGui == this)
        g_pRendererImGui = nullptr;
}

int QVUIRendererImGui::AddRef() { return ++mRefCount; }

// The count is copied to a local, since the object and its member are gone once it reaches zero.
// The caller must not use the pointer after a result of 0.
int QVUIRendererImGui::Release() {
    const int count = --mRefCount;
    if (!count)
        delete this;
    return count;
}

void QVUIRendererImGui::ClearWatchedValue(int index) {
    if (index >= 0 && index < 8)
        mbWatchActive[index] = false;
}

// Stores the value and its format for one of eight slots and makes the slot visible; other indices
// are ignored. The text is formatted at drawing time.
void QVUIRendererImGui::SetWatchedValue(int index, uint32 value, WatchFormat format) {
    if (index < 0 || index >= 8)
        return;
    mWatchValues[index] = value;
    mWatchFormats[index] = format;
    mbWatchActive[index] = true;
}

// Keeps a copy, so the caller's structure may go away; null restores the default status.
void QVUIRendererImGui::SetAudioStatus(const QVUIAudioStatus* status) {
    mAudioStatus = status ? *status : QVUIAudioStatus{};
}

// Stores the bare pointer, which is used again at each drawing. The monitor must therefore live
// until it is replaced or set to null here.
void QVUIRendererImGui::SetAudioMonitor(bool secondary, QVAudioMonitor* monitor) {
    mbAudioMonitorSecondary = secondary;
    mpAudioMonitor = monitor;
    if (monitor)
        monitor->SetMixedSampleCount(kScopeSamples);
}

void QVUIRendererImGui::SetAudioDisplayEnabled(bool display, bool scope) {
    mbAudioDisplayEnabled = display;
    mbAudioScopeEnabled = scope;
}

void QVUIRendererImGui::SetMessage(StatusPriority priority, const wchar_t* text) {
    // The cast turns a negative priority into a large number, so one comparison rejects both ends
    // of the range.
    if ((uint32)priority <= 3)
        mMessages[priority] = HudUTF8(text);
}

void QVUIRendererImGui::ClearMessage(StatusPriority priority) {
    if ((uint32)priority <= 3)
        mMessages[priority].clear();
}

void QVUIRendererImGui::Relayout(int width, int height) {
    mLayoutWidth = width;
    mLayoutHeight = height;
}

// Replaces the flags selected by mask and keeps the rest. Flags 1010 with mask 0110 and value 0100
// give 1000 | 0100 = 1100 in binary.
void QVUIRendererImGui::ResetStatusFlags(uint32 mask, uint32 value) {
    mStatusFlags = (mStatusFlags & ~mask) | (value & mask);
}

void QVUIRendererImGui::SetStatusCounter(uint32 index, uint32 value) {
    if (index < 8)
        mStatusCounters[index] = value;
}

// The sign of the state selects the colour in the overlay: positive is green, negative is amber,
// and zero is grey or not shown at all.
void QVUIRendererImGui::SetDiskLEDState(uint32 drive, int state) {
    if (drive < 15)
        mDiskLEDState[drive] = state;
}

void QVUIRendererImGui::SetDiskMotorActivity(uint32 drive, bool active) {
    if (drive < 15)
        mbDiskMotor[drive] = active;
}

void QVUIRendererImGui::SetDiskErrorState(uint32 drive, bool error) {
    if (drive < 15)
        mbDiskError[drive] = error;
}

// Colours are packed as 0xRRGGBB, and a negative one means that its square is not drawn.
void QVUIRendererImGui::SetCartridgeActivity(int colour1, int colour2) {
    mCartridgeColour[0] = colour1;
    mCartridgeColour[1] = colour2;
}

// Position and length are in seconds; the overlay turns them into minutes and seconds and shows
// nothing for a length of zero.
void QVUIRendererImGui::SetCassettePosition(float position, float length, bool recordMode, bool fskMode) {
    mCassettePosition = position;
    mCassetteLength = length;
    mbCassetteRecordMode = recordMode;
    mbCassetteFSKMode = fskMode;
}

// Each report also marks the recording as active and ends a pause, so a late call after a pause
// makes the indicator run again.
void QVUIRendererImGui::SetRecordingPosition(float seconds, sint64 bytes, bool video) {
    mbRecordingActive = true;
    mbRecordingPaused = false;
    mRecordingTime = seconds;
    mRecordingSize = bytes;
    mbRecordingVideo = video;
}

void QVUIRendererImGui::SetStatusMessage(const wchar_t* text) { mStatusMessage = HudUTF8(text); }

// There is one error slot, tagged with the source that filled it. Clearing for another source
// leaves the message standing.
void QVUIRendererImGui::ClearErrors(uint32 source) {
    if (source == mErrorSource)
        mErrorMessage.clear();
}

// Replaces any earlier error, whichever source it came from.
void QVUIRendererImGui::ReportError(uint32 source, const wchar_t* text) {
    mErrorSource = source;
    mErrorMessage = HudUTF8(text);
}

// Paints the bottom row from left to right with x as a running cursor, then the centred and top
// items at positions of their own. A hidden item does not advance x, so later ones close the gap.
// Must run once per frame, as it also clears one-shot flags at the end.
void QVUIRendererImGui::RenderOverlay(IQVHudPainter& p, float W, float H) {
    const QVUIHudSettings& hud = QVUIGetHudSettings();
    const float B = H - 8;
    float x = 8;
    const uint32 label = HudColour(200, 200, 200);
    const uint32 active = HudColour(0, 200, 0);

    if (hud.mbShowDiskLEDs) {
        for (int i = 0; i < 8; ++i) {
            // A drive takes up space while its motor runs or its LED state is not zero; an error
            // by itself affects just the colour.
            if (!mbDiskMotor[i] && mDiskLEDState[i] == 0)
                continue;
            // An error outranks the LED state. Grey remains for a drive whose motor runs with the
            // LED off.
            uint32 colour;
            if (mbDiskError[i])
                colour = HudColour(255, 60, 60);
            else if (mDiskLEDState[i] > 0)
                colour = HudColour(0, 200, 0);
            else if (mDiskLEDState[i] == 0)
                colour = HudColour(80, 80, 80);
            else
                colour = HudColour(255, 180, 0);
            p.FillRect(x, B - 14, x + 8, B - 6, colour);
            // Drive 0 is labelled "D1:". The array's remaining bytes are zero and end the string.
            const char text[8] = {'D', (char)('1' + i), ':', 0};
            p.DrawText(x + 10, B - 16, label, text);
            x += 40;
        }
    }

    if (hud.mbShowHActivity) {
        if (mbHActivity) {
            p.DrawText(x, B - 16, active, "H:");
            x += 24;
        }
        if (mbIDEActivity) {
            p.DrawText(x, B - 16, active, "IDE");
            x += 32;
        }
    }

    for (int colour : mCartridgeColour) {
        if (colour < 0)
            continue;
        // Unpacks the colour: 0xFF8000 gives red 255, green 128 and blue 0.
        p.FillRect(x, B - 14, x + 8, B - 6,
                   HudColour((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
        x += 12;
    }

    // At 125.7 of 600 seconds the text is "C: 2:05/10:00": 125.7 / 60 is cut to 2, and 125 % 60
    // leaves 5.
    if (hud.mbShowCassette && mbCassetteVisible && mCassetteLength > 0) {
        const int pos = (int)mCassettePosition;
        const int len = (int)mCassetteLength;
        const char* suffix = mbCassetteRecordMode ? " REC" : mbCassetteFSKMode ? " PLAY" : "";
        char text[64];
        snprintf(text, sizeof text, "C: %d:%02d/%d:%02d%s", (int)(mCassettePosition / 60), pos % 60,
                 (int)(mCassetteLength / 60), len % 60, suffix);
        p.DrawText(x, B - 16, label, text);
        x += 120;
    }

    // The last item of the left row, hence x is not advanced after it.
    if (hud.mbShowRecording && mbRecordingActive) {
        const char* text = mbRecordingPaused ? "REC PAUSED" : mbRecordingVideo ? "REC VIDEO" : "REC AUDIO";
        p.DrawText(x, B - 16, HudColour(255, 60, 60), text);
    }

    float tw;
    float th;
    // Centred across the whole window without regard to x. The error line sits 18 pixels higher,
    // so both messages can be shown together.
    if (hud.mbShowStatusMessage && !mStatusMessage.empty()) {
        p.GetTextSize(mStatusMessage.c_str(), tw, th);
        p.DrawText((W - tw) / 2, B - 16, HudColour(255, 255, 200), mStatusMessage.c_str());
    }
    if (hud.mbShowErrors && !mErrorMessage.empty()) {
        p.GetTextSize(mErrorMessage.c_str(), tw, th);
        p.DrawText((W - tw) / 2, B - 34, HudColour(255, 80, 80), mErrorMessage.c_str());
    }

    // Active slots are stacked from the top without gaps, while each label keeps its slot number.
    if (hud.mbShowWatches) {
        float y = 8;
        for (int i = 0; i < 8; ++i) {
            if (!mbWatchActive[i])
                continue;
            char text[32];
            switch (mWatchFormats[i]) {
            // Decimal values are shown signed, so 0xFFFFFFFF reads -1. The hex widths are
            // minimums: 10 as Hex8 prints $0A, but 0x1234 still prints in full.
            case kWatchFormat_Dec:
                snprintf(text, sizeof text, "W%d: %d", i, (int)mWatchValues[i]);
                break;
            case kWatchFormat_Hex8:
                snprintf(text, sizeof text, "W%d: $%02X", i, mWatchValues[i]);
                break;
            case kWatchFormat_Hex16:
                snprintf(text, sizeof text, "W%d: $%04X", i, mWatchValues[i]);
                break;
            case kWatchFormat_Hex32:
                snprintf(text, sizeof text, "W%d: $%08X", i, mWatchValues[i]);
                break;
            default:
                // Continues the slot loop, not the switch, so an unknown format draws no line and
                // takes no height.
                continue;
            }
            // The text is measured first because its background box has to be drawn before it, and
            // y then grows by the same height.
            p.GetTextSize(text, tw, th);
            p.FillRect(6, y - 1, 10 + tw, y + th + 1, HudColour(0, 0, 0, 140));
            p.DrawText(8, y, HudColour(0, 255, 200), text);
            y += th + 4;
        }
    }

    if (hud.mbShowFPS && mFps > 0) {
        char text[32];
        snprintf(text, sizeof text, "%.1f fps", mFps);
        p.GetTextSize(text, tw, th);
        p.DrawText(W - tw - 8, 8, HudColour(200, 200, 200, 180), text);
    }

    if (hud.mbShowPauseOverlay && mbPaused) {
        p.GetTextSize("PAUSED", tw, th);
        const float px = (W - tw) / 2;
        // Stays clear of the bottom messages: with H = 600 and a text height of 16, py is 600 - 16
        // - 64 = 520. In a very low window it stops at the top edge.
        const float py = std::max(0.0f, H - th - (3 * th + 16));
        p.FillRect(px - 8, py - 4, px + tw + 8, py + th + 4, HudColour(0, 0, 0, 160));
        p.DrawText(px, py, HudColour(255, 255, 255), "PAUSED");
    }

    RenderAudioMonitor(p, W);

    // Pulses last for one drawn frame, so they are cleared after everything has been painted.
    mPulseFlags = 0;
    mbFlashWriteActivity = false;
}

// Draws the channel bars and the waveform in the upper right corner. With no monitor, or both
// displays off, it returns before calling Update.
void QVUIRendererImGui::RenderAudioMonitor(IQVHudPainter& p, float W) {
    if (!mpAudioMonitor || (!mbAudioDisplayEnabled && !mbAudioScopeEnabled))
        return;
    QVPokeyAudioLog* log = nullptr;
    QVPokeyRegisterState* regs = nullptr;
    // Bit n of the result belongs to channel n; a channel whose bit is clear gets a dimmed label.
    const uint8 audible = mpAudioMonitor->Update(&log, &regs);
    constexpr float kWidth = 260;
    const float x0 = W - kWidth - 8;
    float y = 28;
    const uint32 label = HudColour(220, 220, 220);
    if (mbAudioDisplayEnabled) {
        // The records of the frame so far, or of the last one right after a restart.
        const uint32 records = std::max(log->mRecordIndex, log->mLastFrameRecordIndex);
        // The sum a channel reaches when it contributes 15 throughout. With 100 records of 2 half
        // cycles that is 3000, so a sum of 1500 fills half the bar.
        const double full = (double)records * log->mHalfCyclesPerRecord * 15.0;
        p.FillRect(x0 - 4, y - 2, x0 + kWidth + 4, y + 4 * 16 + 2, HudColour(0, 0, 0, 150));
        for (int ch = 0; ch < 4; ++ch) {
            double sum = 0;
            for (uint32 r = 0; r < records; ++r)
                sum += log->mpChannelSums[r][ch];
            // With no records yet the full value is zero, and the level is set to 0 instead of
            // dividing by it.
            const float level = full > 0 ? (float)std::min(1.0, sum / full) : 0.0f;
            char text[48];
            // Each channel owns two neighbouring registers: channel index 2 shows mReg[4] and
            // mReg[5] and is labelled 3.
            snprintf(text, sizeof text, "%c%d $%02X $%02X", mbAudioMonitorSecondary ? 'R' : 'L', ch + 1,
                     regs->mReg[ch * 2], regs->mReg[ch * 2 + 1]);
            p.DrawText(x0, y, (audible & (1 << ch)) ? label : HudColour(120, 120, 120), text);
            const float bx = x0 + 110;
            p.FillRect(bx, y + 3, bx + 140, y + 11, HudColour(40, 40, 40, 200));
            p.FillRect(bx, y + 3, bx + 140 * level, y + 11, HudColour(60, 200, 90));
            y += 16;
        }
        // Moves on only after bars were drawn; with the bars off, the waveform takes their place
        // at the top.
        y += 6;
    }
    if (mbAudioScopeEnabled && log->mpMixedSamples && log->mMixedSamplePos) {
        constexpr float kHeight = 60;
        const uint32 n = log->mMixedSamplePos;
        float peak = 0;
        for (uint32 i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(log->mpMixedSamples[i]));
        // Scales the loudest sample to 29 pixels, one less than half the height: a peak of 0.5
        // gives a factor of 58. Silence uses 0 and yields a flat line.
        const float scale = peak > 0 ? (kHeight / 2 - 1) / peak : 0;
        const float mid = y + kHeight / 2;
        p.FillRect(x0 - 4, y, x0 + kWidth + 4, y + kHeight, HudColour(0, 0, 0, 150));
        for (uint32 column = 0; column < (uint32)kWidth; ++column) {
            // Spreads n samples over 260 columns: with 520 samples, column 130 reads sample 260.
            // The index stays below n because column is below 260, and the 64-bit product cannot
            // overflow.
            const float v = log->mpMixedSamples[(uint64)column * n / (uint32)kWidth] * scale;
            // Screen y grows downwards, so a positive sample rises from the middle line. The extra
            // pixel keeps a zero sample visible.
            p.FillRect(x0 + (float)column, std::min(mid, mid - v), x0 + (float)column + 1, std::max(mid, mid - v) + 1,
                       HudColour(90, 200, 255));
        }
        // The next frame's samples start the buffer again.
        log->mMixedSamplePos = 0;
    }
}

void QVCreateUIRenderer(IQVUIRenderer** out) { *out = new QVUIRendererImGui; }

// Needs a running ImGui frame. The foreground draw list puts the overlay above the windows.
void QVUIRenderHUDOverlay() {
    if (!g_pRendererImGui)
        return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    HudImGuiPainter painter(ImGui::GetForegroundDrawList());
    g_pRendererImGui->RenderOverlay(painter, vp->Size.x, vp->Size.y);
}

// Calling it again restarts the display time from the beginning.
void QVUIShowFullscreenNotification() { g_hudNotificationStart = SDL_GetTicks64(); }

void QVUIHideFullscreenNotification() { g_hudNotificationStart = 0; }

uint64 QVUIGetFullscreenNotificationTime() { return g_hudNotificationStart; }

// Takes the seconds since the start and returns the opacity: 1 up to 3 seconds, then a linear
// fall, such as 0.75 at 3.25. From 4 seconds on it returns -1, which tells the caller to end the
// hint.
float QVUIFullscreenNotificationFade(float t) {
    if (t >= 4.0f)
        return -1.0f;
    return t > 3.0f ? 1.0f - (t - 3.0f) : 1.0f;
}

// The hint ends itself here by resetting the start time, so no one has to call the hide function.
void QVUIRenderFullscreenNotification() {
    if (!g_hudNotificationStart)
        return;
    const float t = (float)(SDL_GetTicks64() - g_hudNotificationStart) / 1000.0f;
    const float f = QVUIFullscreenNotificationFade(t);
    if (f < 0) {
        g_hudNotificationStart = 0;
        return;
    }
    const char* text = "Press Alt+Enter to exit full screen";
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 pos((vp->Size.x - size.x) / 2, vp->Size.y * 0.15f);
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    // Box and text fade together: at an opacity of 0.75 their alpha values are 105 and 191.
    draw->AddRectFilled(ImVec2(pos.x - 10, pos.y - 5), ImVec2(pos.x + size.x + 10, pos.y + size.y + 5),
                        IM_COL32(0, 0, 0, (int)(140 * f)), 4.0f);
    draw->AddText(pos, IM_COL32(255, 255, 255, (int)(255 * f)), text);
}

// Edits the shared settings directly, so the overlay follows a checkbox without an OK step.
// Closing just clears the flag in state.
void QVUIRenderCustomizeHudDialog(QVUIState& state) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(380, 420), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (ImGui::Begin("Customize HUD", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        // Escape counts only while this window has the focus, so the key does not close it from
        // elsewhere.
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
            open = false;
        ImGui::TextWrapped("Select which HUD elements are displayed during emulation.");
        ImGui::Separator();
        QVUIHudSettings& hud = QVUIGetHudSettings();
        bool changed = false;
        // Draws the table rows from first to last, both included. The |= evaluates every checkbox
        // even after one has changed, so none drops out of the frame.
        auto group = [&](const char* heading, size_t first, size_t last) {
            ImGui::TextUnformatted(heading);
            ImGui::Indent();
            for (size_t i = first; i <= last; ++i)
                changed |= ImGui::Checkbox(kHudSettingFields[i].mpLabel, &(hud.*kHudSettingFields[i].mpField));
            ImGui::Unindent();
        };
        group("Status Bar", 0, 3);
        group("Overlay", 4, 9);
        group("Audio", 10, 10);
        if (changed)
            QVUISaveHudSettings();
        ImGui::Separator();
        // Places the 80 pixel button at the right edge: a width of 380 and a padding of 8 give x =
        // 292.
        ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 80 - ImGui::GetStyle().WindowPadding.x);
        if (ImGui::Button("Close", ImVec2(80, 0)))
            open = false;
    }
    // ImGui requires End after each Begin, even when Begin returned false for a hidden window.
    ImGui::End();
    if (!open)
        state.showCustomizeHud = false;
}
