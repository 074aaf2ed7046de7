/*
 * Searches for colour settings that make the emulated GTIA reproduce a reference palette, and
 * draws the window that steers the search. A reference file becomes 256 colours, which pass from
 * the load callback to the window under one mutex; starting a search scales them by the gain and
 * hands them to a worker thread. The worker publishes solutions under a second mutex, and the
 * window applies the newest one to the chip when it is next drawn. The worker itself never touches
 * the chip, and one worker must be joined before the next starts.
 */
#include <frontend/ui/uipalettesolver.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/text.h>
#include <chips/video/gtia.h>
#include <chips/video/palettesolver.h>
#include <frontend/display/displaybackend.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>
#include <machine/simulator.h>
#include <pixmap/blt.h>
#include <pixmap/pixmap.h>
#include <pixmap/pngdecoder.h>

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace uipalettesolver {

// Means that no solution has been published yet. Zero cannot serve, because it is a valid error.
constexpr uint32 kNoResult = 0xFFFFFFFF;

// While a worker runs, resultMutex guards resultReady, solution, error and finished; loadMutex
// guards the four load fields declared after it. startParams and targetPalette need no lock,
// because they are written only when no worker exists.
struct PaletteSolverState {
    bool hasReference = false;
    uint32 referencePalette[256] = {};
    bool lockHueStart = false;
    bool lockGammaCorrection = false;
    bool normalizeContrast = false;
    float gainScale = 1.0f;
    sint32 gain = 0;

    std::mutex resultMutex;
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> cancel{false};
    QVColorParams startParams{};
    uint32 targetPalette[256] = {};
    bool resultReady = false;
    QVColorParams solution{};
    uint32 error = kNoResult;
    bool finished = false;
    std::string statusText;

    std::mutex loadMutex;
    bool loadPending = false;
    bool loadSucceeded = false;
    uint32 loadedPalette[256] = {};
    std::string loadMessage;

    uint32 seed = 0;
    std::atomic<bool> holdForTest{false};

    // A search still running (or finished and not joined) at exit ends before the state goes.
    ~PaletteSolverState() {
        cancel = true;
        if (worker.joinable())
            worker.join();
    }
};

PaletteSolverState s_solver;

// The lock options come as copies taken when the search started.
void SolverThreadFunc(bool lockHueStart, bool lockGammaCorrection) {
    PaletteSolverState& s = s_solver;
    QVColorParams params = s.startParams;
    std::unique_ptr<IQVColorPaletteSolver> solver(QVCreateColorPaletteSolver(s.seed));
    solver->Init(params, s.targetPalette, lockHueStart, lockGammaCorrection);
    // First without colour correction, then with sRGB matching from where that ended.
    params.color_correction = QVColorMatchingMode::kNone;
    solver->Reinit(params);
    bool secondPhase = false;
    // The hold watches cancel as well; otherwise the join in StopWorker would never return while
    // the hold is on.
    while (s.holdForTest.load() && !s.cancel.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!s.cancel.load()) {
        const int result = solver->Iterate();
        // A result of 2 publishes the current solution and 0 ends a pass; other values just go on.
        // A solution the window has not fetched yet is overwritten, so the window sees only the
        // newest.
        if (result == 2) {
            std::lock_guard<std::mutex> lock(s.resultMutex);
            s.resultReady = true;
            solver->GetCurrentSolution(s.solution);
            s.error = solver->GetCurrentError().value_or(0);
        } else if (result == 0) {
            if (secondPhase)
                break;
            solver->GetCurrentSolution(params);
            params.color_correction = QVColorMatchingMode::kSRGB;
            solver->Reinit(params);
            secondPhase = true;
        }
    }
    {
        // The finished mark is set under the same lock as the last solution, so the status line
        // cannot say Finished beside an older one.
        std::lock_guard<std::mutex> lock(s.resultMutex);
        solver->GetCurrentSolution(s.solution);
        s.error = solver->GetCurrentError().value_or(0);
        s.resultReady = true;
        s.finished = true;
    }
    // Cleared last, so whoever sees running as false finds the final result already published.
    s.running = false;
}

// Ends a search early; its last solution is still published.
void StopWorker() {
    PaletteSolverState& s = s_solver;
    s.cancel = true;
    if (s.worker.joinable())
        s.worker.join();
    s.running = false;
    // Reset only after the join; a worker that had not yet seen the flag would otherwise carry on
    // and the join would wait for the whole search.
    s.cancel = false;
}

// The parameter set the solver works on: PAL when the chip shows PAL with a separate PAL set.
QVNamedColorParams& SolverTargetSet(QVColorSettings& settings, const QVGTIAEmulator& gtia) {
    // The reference points into the settings passed in, so writing through it changes the caller's
    // copy, not the chip.
    return gtia.IsPALMode() && settings.mbUsePALParams ? settings.mPALParams : settings.mNTSCParams;
}

void StartSearch(QVGTIAEmulator& gtia) {
    PaletteSolverState& s = s_solver;
    // A search that ended by itself leaves a joinable thread, and assigning a new thread over it
    // would call std::terminate.
    if (s.worker.joinable())
        s.worker.join();
    QVColorSettings settings = gtia.GetColorSettings();
    s.startParams = SolverTargetSet(settings, gtia);
    QVUIPaletteSolverApplyGain(s.referencePalette, s.gainScale, s.targetPalette);
    s.finished = false;
    s.resultReady = false;
    s.error = kNoResult;
    s.statusText.clear();
    // Set before the thread exists. Set afterwards, it could overwrite the false of a very short
    // search and stay true with no worker left.
    s.running = true;
    s.cancel = false;
    s.worker = std::thread(SolverThreadFunc, s.lockHueStart, s.lockGammaCorrection);
}

void ApplyResult(QVGTIAEmulator& gtia) {
    PaletteSolverState& s = s_solver;
    std::lock_guard<std::mutex> lock(s.resultMutex);
    if (!s.resultReady)
        return;
    // Each published result is applied once. Without this the settings would be written to the
    // chip again on every frame.
    s.resultReady = false;
    QVColorSettings settings = gtia.GetColorSettings();
    QVNamedColorParams& target = SolverTargetSet(settings, gtia);
    // Replaces only the colour values of the named set. Its preset tag survives the assignment and
    // is cleared below, since the values no longer come from that preset.
    static_cast<QVColorParams&>(target) = s.solution;
    // Makes brightness and contrast add up to 1: a brightness of 0.1 gives a contrast of 0.9. The
    // option is read here, so a change during a search counts from the next result.
    if (s.normalizeContrast)
        target.contrast = 1.0f - target.brightness;
    target.mPresetTag.clear();
    gtia.SetColorSettings(settings);
    const double figure = QVUIPaletteSolverErrorFigure(s.error);
    char text[128];
    snprintf(text, sizeof text, "Error = %.6g (%s)%s", figure, QVUIPaletteSolverQuality(figure),
             s.finished ? " - Finished" : " - Running...");
    s.statusText = text;
}

void SwatchGrid(const uint32* palette) {
    // One sixteenth of the free width in whole pixels, held between 3 and 12: 160 gives 10, 400
    // gives 12 and 30 gives 3.
    const float cell = std::max(3.0f, std::floor(std::min(12.0f, ImGui::GetContentRegionAvail().x / 16.0f)));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const uint32 v = palette[r * 16 + c];
            const ImVec2 a(origin.x + c * cell, origin.y + r * cell);
            draw->AddRectFilled(a, ImVec2(a.x + cell, a.y + cell),
                                IM_COL32((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 255));
        }
    }
    // Drawing into the draw list does not move the cursor, so this empty item reserves the grid's
    // space for the widgets that follow.
    ImGui::Dummy(ImVec2(16 * cell, 16 * cell));
}

bool SolverButton(const char* label) {
    const bool pressed = ImGui::Button(label);
    QVUIRecordItemRect(label);
    return pressed;
}

bool SolverCheckbox(const char* label, bool& value) {
    const bool changed = ImGui::Checkbox(label, &value);
    QVUIRecordItemRect(label);
    return changed;
}

// Only the path is lowered, so the suffix must be passed in lower case.
bool HasSuffixNoCase(const std::string& path, const char* suffix) {
    const size_t n = strlen(suffix);
    if (path.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (tolower((unsigned char)path[path.size() - n + i]) != suffix[i])
            return false;
    }
    return true;
}

bool LoadPaletteFile(const KQStringW& path, uint32 (&palette)[256]) {
    try {
        KQFile file(path.c_str(), nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
        // Exactly 256 entries of three bytes, in the order red, green, blue. Bytes 12 34 56 (hex)
        // become 0x123456; a file of 772 bytes is refused.
        if (file.size() != 768)
            return false;
        uint8 bytes[768];
        file.read(bytes, 768);
        for (int i = 0; i < 256; ++i)
            palette[i] = (uint32)bytes[i * 3] << 16 | (uint32)bytes[i * 3 + 1] << 8 | bytes[i * 3 + 2];
        return true;
    } catch (const KQException&) {
        return false;
    }
}

bool LoadReferenceImage(const KQStringW& path, uint32 (&palette)[256]) {
    static const uint8 kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8> bytes;
    try {
        KQFile file(path.c_str(), nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
        const sint64 size = file.size();
        // The lower limit keeps the signature comparison inside the buffer; the upper one, 256
        // MiB, keeps the size within the sint32 that read takes.
        if (size < 9 || size > 268435456)
            return false;
        bytes.resize((size_t)size);
        file.read(bytes.data(), (sint32)size);
    } catch (const KQException&) {
        return false;
    }
    if (memcmp(bytes.data(), kSignature, 8) != 0)
        return false;
    std::unique_ptr<IKQImageDecoderPNG> decoder(KQCreateImageDecoderPNG());
    if (decoder->Decode(bytes.data(), (uint32)bytes.size()) != kPNGErrNone)
        return false;
    const KQPixmap& frame = decoder->GetFrameBuffer();
    // With at least 16 pixels each way, every one of the 16 by 16 cells covers at least one pixel.
    if (frame.width < 16 || frame.height < 16)
        return false;
    // Converted to 32 bits per pixel, so that the averaging loop can read any decoded format as
    // uint32.
    KQPixmapBuffer rgb;
    rgb.init(frame.width, frame.height, kKQPixmapFormat_XRGB8888);
    if (!KQPixmapBlt(rgb, frame))
        return false;
    // Splits n pixels into 16 bands without gaps or overlap. For n = 20, band 0 is row 0 alone,
    // while band 3 runs from 60 / 16 = 3 up to, but not including, 80 / 16 = 5.
    const auto band = [](int k, int n, int& lo, int& hi) {
        lo = k * n / 16;
        hi = std::min(std::max(lo + 1, (k + 1) * n / 16), n);
    };
    for (int r = 0; r < 16; ++r) {
        int y0, y1;
        band(r, frame.height, y0, y1);
        for (int c = 0; c < 16; ++c) {
            int x0, x1;
            band(c, frame.width, x0, x1);
            // 64-bit sums, because a cell of more than 16,843,009 white pixels would overflow 32
            // bits.
            uint64 sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const uint32* row = (const uint32*)((const uint8*)rgb.data + (ptrdiff_t)y * rgb.pitch);
                for (int x = x0; x < x1; ++x) {
                    sum[0] += (row[x] >> 16) & 0xFF;
                    sum[1] += (row[x] >> 8) & 0xFF;
                    sum[2] += row[x] & 0xFF;
                }
            }
            const uint64 count = (uint64)(y1 - y0) * (uint64)(x1 - x0);
            palette[r * 16 + c] = (uint32)(sum[0] / count) << 16 | (uint32)(sum[1] / count) << 8 |
                                  (uint32)(sum[2] / count);
        }
    }
    return true;
}

}  // namespace uipalettesolver

// Chooses the reader by file name, not by content. On failure the palette is left all zero, and
// the message is set either way.
bool QVUILoadPaletteSolverReference(const char* path, uint32 (&palette)[256], std::string& message) {
    using namespace uipalettesolver;
    std::fill(std::begin(palette), std::end(palette), 0u);
    const std::string p(path);
    const KQStringW wide = KQTextU8ToW(path, -1);
    if (HasSuffixNoCase(p, ".pal") || HasSuffixNoCase(p, ".act")) {
        const bool ok = LoadPaletteFile(wide, palette);
        message = ok ? "Loaded palette file." : "Failed to load palette file.";
        return ok;
    }
    bool ok = false;
    // Catches everything, such as a failed allocation for a large picture, so that a bad file ends
    // as a message.
    try {
        ok = LoadReferenceImage(wide, palette);
    } catch (...) {
        ok = false;
    }
    message = ok ? "Loaded reference image." : "Failed to load reference image (PNG only).";
    return ok;
}

void PaletteSolverLoadCallback(void*, const char* const* paths, int) {
    using namespace uipalettesolver;
    // No path means nothing was chosen, so the present reference and status text stay.
    if (!paths || !paths[0])
        return;
    uint32 palette[256];
    std::string message;
    const bool ok = QVUILoadPaletteSolverReference(paths[0], palette, message);
    // Taken only after the file is decoded, so the window does not wait for the decoding. A second
    // load before the next drawn frame replaces the first.
    std::lock_guard<std::mutex> lock(s_solver.loadMutex);
    s_solver.loadSucceeded = ok;
    if (ok)
        memcpy(s_solver.loadedPalette, palette, sizeof palette);
    s_solver.loadMessage = message;
    s_solver.loadPending = true;
}

void QVUIPaletteSolverApplyGain(const uint32* reference, float gainScale, uint32* target) {
    for (int i = 0; i < 256; ++i) {
        uint32 out = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
            // Scales each channel alone, drops the fraction and stops at 255: with a gain of 2,
            // 100 becomes 200 and 192 becomes 255.
            const uint32 v = (uint32)((float)((reference[i] >> shift) & 0xFF) * gainScale);
            out |= std::min<uint32>(v, 255) << shift;
        }
        target[i] = out;
    }
}

// An error of 71900 gives the square root of 100, which is 10. The limits below are exclusive, so
// 10 rates as "poor", not "good".
double QVUIPaletteSolverErrorFigure(uint32 error) { return std::sqrt((double)error / 719.0); }

const char* QVUIPaletteSolverQuality(double figure) {
    if (figure < 2.5)
        return "excellent";
    if (figure < 5)
        return "very good";
    if (figure < 10)
        return "good";
    if (figure < 15)
        return "poor";
    return "very poor";
}

void QVUIRenderPaletteSolver(QVSimulator& sim, bool& open) {
    using namespace uipalettesolver;
    PaletteSolverState& s = s_solver;
    QVGTIAEmulator& gtia = sim.GetGTIA();
    ImGui::SetNextWindowSize(ImVec2(520, 440), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // End must be called even when Begin returns false. A search goes on while the window is
    // collapsed, and its newest result waits until the contents are drawn again.
    if (!ImGui::Begin("Palette Solver", &open, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        // Joins the worker before closing, so no search runs on behind a window closed this way.
        // Its last solution is not applied until the window is next drawn.
        if (s.running)
            StopWorker();
        open = false;
        ImGui::End();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.loadMutex);
        if (s.loadPending) {
            // A failed load changes only the status text; an earlier reference stays usable.
            if (s.loadSucceeded) {
                memcpy(s.referencePalette, s.loadedPalette, sizeof s.referencePalette);
                s.hasReference = true;
            }
            s.statusText = s.loadMessage;
            s.loadPending = false;
        }
    }
    if (SolverButton("Load Reference Picture...")) {
        static const QVUIDialogFileFilter kFilters[] = {{"Images (*.png;*.pal;*.act)", "png;pal;act"}};
        constexpr long kKey = ((long)'c' << 24) | ((long)'r' << 16) | ((long)'e' << 8) | (long)'f';
        IDisplayBackend* backend = QVUIGetDisplayBackend();
        QVUIShowOpenFileDialog(kKey, PaletteSolverLoadCallback, nullptr, backend ? backend->GetWindow() : nullptr,
                               kFilters, 1, false, nullptr);
    }
    if (s.hasReference) {
        ImGui::SameLine();
        ImGui::TextDisabled("(loaded)");
    }
    ImGui::Separator();
    if (s.hasReference) {
        ImGui::TextUnformatted("Reference Palette:");
        SwatchGrid(s.referencePalette);
    }
    ImGui::Separator();
    SolverCheckbox("Lock Hue Start", s.lockHueStart);
    ImGui::SameLine();
    SolverCheckbox("Lock Gamma Correction", s.lockGammaCorrection);
    SolverCheckbox("Normalize Contrast", s.normalizeContrast);
    const float width = ImGui::CalcItemWidth();
    // Each 100 steps double or halve the colours: 100 gives 2, 0 gives 1 and -100 gives 0.5. A
    // running search keeps the gain it started with.
    if (ImGui::SliderInt("Gain", &s.gain, -100, 100, "%d"))
        s.gainScale = std::pow(2.0f, (float)s.gain / 100.0f);
    QVUIRecordItemRect("Gain", width);
    ImGui::SameLine();
    if (SolverButton("Reset Gain")) {
        s.gainScale = 1.0f;
        s.gain = 0;
    }
    ImGui::Separator();
    if (s.running) {
        if (SolverButton("Stop"))
            StopWorker();
    } else {
        ImGui::BeginDisabled(!s.hasReference);
        if (SolverButton("Match"))
            StartSearch(gtia);
        ImGui::EndDisabled();
    }
    // Comes after the buttons, so the solution left by Stop is applied in the same frame, and
    // before the computed palette below is read from the chip.
    ApplyResult(gtia);
    if (!s.statusText.empty()) {
        ImGui::Separator();
        ImGui::TextWrapped("%s", s.statusText.c_str());
    }
    // Copied under the lock, because the worker may be writing it; the lock is released before any
    // drawing.
    uint32 error;
    {
        std::lock_guard<std::mutex> lock(s.resultMutex);
        error = s.error;
    }
    if (s.hasReference && error != kNoResult) {
        ImGui::Separator();
        ImGui::TextUnformatted("Computed Palette:");
        uint32 palette[256];
        gtia.GetPalette(palette);
        SwatchGrid(palette);
    }
    ImGui::End();
}

// Joins the worker; dropping the reference also disables Match until another file is loaded.
void QVUIShutdownPaletteSolver() {
    using namespace uipalettesolver;
    StopWorker();
    s_solver.hasReference = false;
}

bool QVUIPaletteSolverIsRunning() { return uipalettesolver::s_solver.running.load(); }

// Returns false on timeout and leaves the search running. True means the result is published, not
// that it is applied to the chip.
bool QVUIPaletteSolverWaitForTest(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (uipalettesolver::s_solver.running.load()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Read when a worker creates its solver, so it affects the next search, not the current one.
void QVUIPaletteSolverSetSeedForTest(uint32 seed) { uipalettesolver::s_solver.seed = seed; }
// Holds a worker before its first iteration, so a test can observe the running state; a worker
// already iterating is not paused.
void QVUIPaletteSolverHoldForTest(bool hold) { uipalettesolver::s_solver.holdForTest = hold; }
