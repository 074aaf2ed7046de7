// The Record Video and Audio Options windows.
#include <frontend/ui/uirecord.h>

#include <chips/audio/audiooutput.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uistate.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace uirecorddialogs {

// True while the Record Video window is to be drawn. Each drawn frame writes the window's own open
// state back here, so the title bar's close button, Escape and Cancel all end up in this flag.
bool g_bShowVideoDialog = false;
// The stored options are loaded once, on the first frame the window is drawn. Cancel neither saves
// nor reloads them, so edits left that way stay in memory and show again when the window is
// reopened.
bool g_bVideoSettingsLoaded = false;
// The encoding chosen when Record was pressed, for the file dialog's answer.
uint8 g_pendingEncoding = kQVVideoEncoding_ZMBV;
// Null by default, which makes the reporting functions below do nothing.
QVUIRecordItemRecorder g_pItemRecorder = nullptr;

void RecordItem(const char* label, float frameWidth = 0) { QVUIRecordItemRect(label, frameWidth); }

// Must be called between Begin and End, because it asks about the current window. Key repeat is
// on, so holding Escape down counts again after the repeat delay.
bool EscapeClosesWindow() {
    return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true);
}

// A combo of labels over a byte setting; returns true when it changed.
bool ByteCombo(const char* label, uint8& value, const char* const* items, int count) {
    // A byte beyond the list shows the last entry, for example 7 in a list of 3 shows entry 2. The
    // setting itself keeps its old value until the user picks another entry.
    int current = std::min<int>(value, count - 1);
    const bool changed = QVUIRecordedCombo(label, current, items, count);
    if (changed)
        value = (uint8)current;
    return changed;
}

// Answer of the save dialog. A null list or a null first entry means no file was chosen, and
// nothing is queued. The start is deferred rather than done here, and it takes the encoding frozen
// when Record was pressed, so later edits in the window cannot change it.
void VideoFileChosen(void*, const char* const* paths, int) {
    if (paths && paths[0])
        QVUIPushDeferred(kQVDeferredAction_StartVideoRecording, paths[0], g_pendingEncoding);
}

// A level slider 0..200 with its dB figure.
void LevelSlider(const char* label, float level, void (*apply)(IQVAudioOutput&, float), IQVAudioOutput& out) {
    // The position is worked out afresh from the output's level each frame; no slider state is
    // kept. The figure beside it moves 0.1 dB per step, so 200 reads 0.0dB and 150 reads -5.0dB.
    int position = QVUIAudioLevelToSlider(level);
    // Read before the slider is drawn: the item's rectangle also covers the label on its right,
    // and the recorder needs the width of the frame alone.
    const float width = ImGui::CalcItemWidth();
    if (ImGui::SliderInt(label, &position, 0, 200, "%d"))
        apply(out, QVUIAudioSliderToLevel(position));
    RecordItem(label, width);
    ImGui::SameLine();
    ImGui::Text("%.1fdB", (position - 200) * 0.1);
}

// A latency slider in tens of milliseconds.
void LatencySlider(const char* label, int ms, int low, int lowest, void (*apply)(IQVAudioOutput&, int),
                   IQVAudioOutput& out) {
    // Rounds to the nearest ten milliseconds and keeps the result within lowest..50. With low 5
    // and lowest 1, 4 ms gives 1, 14 ms gives 1, 15 ms gives 2 and 600 ms gives 50. The rounding
    // only affects what is shown; the output receives a new value only when the slider is moved.
    int position = ms < low ? lowest : ms > 504 ? 50 : (ms + 5) / 10;
    const float width = ImGui::CalcItemWidth();
    if (ImGui::SliderInt(label, &position, lowest, 50))
        apply(out, position * 10);
    RecordItem(label, width);
    ImGui::SameLine();
    ImGui::Text("%d ms", position * 10);
}

}  // namespace uirecorddialogs

void QVUISetRecordItemRecorder(QVUIRecordItemRecorder recorder) { uirecorddialogs::g_pItemRecorder = recorder; }

// Must follow its widget directly, since ImGui only knows the rectangle of the last item
// submitted. A positive frameWidth moves the right edge to that distance from the left one and
// leaves the height alone.
void QVUIRecordItemRect(const char* label, float frameWidth) {
    if (uirecorddialogs::g_pItemRecorder) {
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImVec2 b = ImGui::GetItemRectMax();
        uirecorddialogs::g_pItemRecorder(label, a.x, a.y, frameWidth > 0 ? a.x + frameWidth : b.x, b.y);
    }
}

void QVUIRecordRect(const char* label, float x0, float y0, float x1, float y1) {
    if (uirecorddialogs::g_pItemRecorder)
        uirecorddialogs::g_pItemRecorder(label, x0, y0, x1, y1);
}

// An index outside the list shows an empty preview and no entry is marked, so picking any entry
// then counts as a change. Picking the entry already chosen returns false.
bool QVUIRecordedCombo(const char* label, int& index, const char* const* items, int count) {
    const char* preview = index >= 0 && index < count ? items[index] : "";
    const bool open = ImGui::BeginCombo(label, preview);
    QVUIRecordItemRect(label);
    if (!open)
        return false;
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        // The position serves as ID, so two entries with the same text would still be separate
        // items.
        ImGui::PushID(i);
        if (ImGui::Selectable(items[i], i == index) && i != index) {
            index = i;
            changed = true;
        }
        ImGui::PopID();
        QVUIRecordItemRect(items[i]);
    }
    // EndCombo belongs only to a BeginCombo that returned true, hence the early return above for a
    // closed list.
    ImGui::EndCombo();
    return changed;
}

void QVUIShowVideoRecordingDialog() { uirecorddialogs::g_bShowVideoDialog = true; }
bool QVUIIsVideoRecordingDialogOpen() { return uirecorddialogs::g_bShowVideoDialog; }

// Inverse of QVUIAudioSliderToLevel, with 100 steps for each factor of ten. Level 1.0 gives 200,
// 0.1 gives 100 and 0.01 gives 0. The floor of 0.01 keeps the logarithm finite for a level of
// zero, and levels above 1.0 stay at 200.
int QVUIAudioLevelToSlider(float level) {
    const double db = std::round(100.0 * std::log10(std::max(level, 0.01f)));
    return std::clamp((int)db + 200, 0, 200);
}

// Position 0 yields 0.01, not silence, and 200 yields exactly 1.0.
float QVUIAudioSliderToLevel(int position) { return (float)std::pow(10.0, (position - 200) * 0.01); }

// Edits go straight into the shared settings object as the widgets change; pressing Record is what
// stores them and opens the file dialog.
void QVUIRenderVideoRecordingDialog(SDL_Window* window) {
    using namespace uirecorddialogs;
    if (!g_bShowVideoDialog)
        return;
    if (!g_bVideoSettingsLoaded) {
        QVUILoadVideoRecordingSettings();
        g_bVideoSettingsLoaded = true;
    }
    QVUIVideoRecordingSettings& s = QVUIGetVideoRecordingSettings();
    ImGui::SetNextWindowSize(ImVec2(460, 0), ImGuiCond_Appearing);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    // Begin returns false for a collapsed window, yet End is still required. The open flag is
    // copied here too, so that a close click is not lost.
    if (!ImGui::Begin("Record Video", &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        g_bShowVideoDialog = open;
        return;
    }
    if (EscapeClosesWindow())
        open = false;

    static const char* const kCodecs[] = {"Uncompressed (AVI)", "Run-Length Encoding (AVI)",
                                          "Zipped Motion Block Vector (AVI)"};
    static const char* const kCodecNotes[] = {
        "Uncompressed RGB. Largest files, most compatible.",
        "Lossless RLE compression. Smaller than raw, 8-bit video only.",
        "Lossless ZMBV (DOSBox). Excellent compression for retro video.\nNeeds ffmpeg/ffdshow to play."};
    ByteCombo("Video Codec", s.mEncoding, kCodecs, 3);
    ImGui::TextWrapped("%s", kCodecNotes[std::min<int>(s.mEncoding, 2)]);
    ImGui::Separator();

    ImGui::TextUnformatted("Frame Rate:");
    QVSimulator* sim = QVSettingsGetSimulator();
    // Without a simulator the rates are shown for NTSC.
    const int standard = sim ? (int)sim->GetVideoStandard() : (int)kQVVideoStandard_NTSC;
    static const char* const kRateLabels[] = {"Accurate (%.3f fps)", "Broadcast (%.3f fps)", "Integral (%.3f fps)"};
    static const char* const kRateIds[] = {"Accurate", "Broadcast", "Integral"};
    for (int i = 0; i < 3; ++i) {
        // The rate is asked for anew each frame, so the labels follow a change of video standard.
        // Halving affects only the figure shown here; the setting itself stays a separate flag.
        const KQFraction rate = QVUIGetVideoRecordingTiming(standard, i).mFrameRate;
        double fps = (double)rate.mNumerator / (double)rate.mDenominator;
        if (s.mbHalfRate)
            fps *= 0.5;
        char label[64];
        snprintf(label, sizeof label, kRateLabels[i], fps);
        if (ImGui::RadioButton(label, s.mFrameRate == i))
            s.mFrameRate = (uint8)i;
        // Reported under a fixed name because the visible label contains the changing rate.
        RecordItem(kRateIds[i]);
    }
    ImGui::Checkbox("Record at half frame rate", &s.mbHalfRate);
    RecordItem("Record at half frame rate");
    ImGui::Checkbox("Encode duplicate frames as full frames", &s.mbEncodeAll);
    RecordItem("Encode duplicate frames as full frames");
    ImGui::Separator();

    static const char* const kScaling[] = {"No scaling", "Scale to 640x480 (4:3)", "Scale to 854x480 (16:9)",
                                           "Scale to 960x720 (4:3)", "Scale to 1280x720 (16:9)"};
    static const char* const kAspect[] = {"None - raw pixels", "Pixel double - 1x/2x only",
                                          "Full - correct pixel aspect ratio"};
    static const char* const kResampling[] = {"Nearest - sharpest", "Sharp Bilinear", "Bilinear - smoothest"};
    ByteCombo("Scaling", s.mScalingMode, kScaling, 5);
    ByteCombo("Aspect Ratio", s.mAspectRatioMode, kAspect, 3);
    ByteCombo("Resampling", s.mResamplingMode, kResampling, 3);
    ImGui::Separator();

    const bool record = ImGui::Button("Record", ImVec2(120, 0));
    RecordItem("Record");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(120, 0)))
        open = false;
    RecordItem("Cancel");
    ImGui::End();
    g_bShowVideoDialog = open;
    // Handled after End, once the window is complete. The options are saved before a file is
    // chosen, so they are kept even when the file dialog is cancelled.
    if (record) {
        QVUISaveVideoRecordingSettings();
        g_bShowVideoDialog = false;
        g_pendingEncoding = s.mEncoding;
        static const QVUIDialogFileFilter kFilters[] = {{"AVI Video", "avi"}};
        constexpr long kKey = ((long)'r' << 24) | ((long)'v' << 16) | ((long)'i' << 8) | (long)'d';
        QVUIShowSaveFileDialog(kKey, VideoFileChosen, nullptr, window, kFilters, 1, nullptr);
    }
}

// Draws on every call without testing showAudioOptions first, so the caller decides when to call
// it; the flag is only written here. Each control acts on the output at once, which is why there
// is an OK button and no Cancel.
void QVUIRenderAudioOptionsDialog(QVUIState& state) {
    using namespace uirecorddialogs;
    ImGui::SetNextWindowSize(ImVec2(400, 320), ImGuiCond_Appearing);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (!ImGui::Begin("Audio Options", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        state.showAudioOptions = open;
        return;
    }
    if (EscapeClosesWindow())
        open = false;
    QVSimulator* sim = QVSettingsGetSimulator();
    IQVAudioOutput* out = sim ? sim->GetAudioOutput() : nullptr;
    // Covers both a missing simulator and a simulator without an output. Past this point sim is
    // known to be non-null as well.
    if (!out) {
        ImGui::TextUnformatted("No audio output available.");
        ImGui::End();
        state.showAudioOptions = open;
        return;
    }
    // The lambdas capture nothing, which lets them convert to the plain function pointers the
    // slider helpers take.
    LevelSlider("Volume", out->GetVolume(), [](IQVAudioOutput& o, float v) { o.SetVolume(v); }, *out);
    LevelSlider("Drive volume", out->GetMixLevel(kQVAudioMix_Drive),
                [](IQVAudioOutput& o, float v) { o.SetMixLevel(kQVAudioMix_Drive, v); }, *out);
    LevelSlider("Covox volume", out->GetMixLevel(kQVAudioMix_Covox),
                [](IQVAudioOutput& o, float v) { o.SetMixLevel(kQVAudioMix_Covox, v); }, *out);
    ImGui::Separator();
    // Latency can go down to 10 ms and the extra buffer down to 20 ms; both end at 500 ms.
    LatencySlider("Latency", out->GetLatency(), 5, 1, [](IQVAudioOutput& o, int ms) { o.SetLatency(ms); }, *out);
    LatencySlider("Extra buffer", out->GetExtraBuffer(), 15, 2,
                  [](IQVAudioOutput& o, int ms) { o.SetExtraBuffer(ms); }, *out);
    ImGui::Separator();
    bool debug = sim->IsAudioStatusEnabled();
    if (ImGui::Checkbox("Show debug info", &debug))
        sim->SetAudioStatusEnabled(debug);
    RecordItem("Show debug info");
    // Puts the 80 pixel wide button against the right edge, inside the window padding.
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 80 - ImGui::GetStyle().WindowPadding.x);
    if (ImGui::Button("OK", ImVec2(80, 0)))
        open = false;
    RecordItem("OK");
    ImGui::End();
    state.showAudioOptions = open;
}
