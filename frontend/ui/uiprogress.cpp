/*
 * Tracks one long operation at a time and shows it in a modal ImGui popup. Begin and End count
 * nesting, and only the outermost level changes the displayed count and status, while a requested
 * cancel is thrown from Update and CheckForCancellationOrStatus at whatever depth they are called.
 * Changes to the shown state end in Pump, which calls the installed frame hook at a limited rate.
 * When that frame reaches Render, it draws from the same members and may set the cancel flag.
 */
#include <frontend/ui/uiprogress.h>

#include <SDL.h>
#include <imgui.h>

#include <base/exception.h>
#include <base/format.h>
#include <base/text.h>
#include <frontend/ui/uimain.h>

namespace {

QVUIProgressPumpFn g_progressPump = nullptr;

uint64 ProgressSDLTicks() { return SDL_GetTicks64(); }

QVUIProgressClockFn g_progressClock = ProgressSDLTicks;

constexpr uint64 kProgressPumpIntervalMs = 100;

std::string ProgressUTF8(const wchar_t* text) {
    if (!text)
        return {};
    const KQStringA s = KQTextWToU8(text, -1);
    return std::string(s.c_str(), s.size());
}

// With the format "%u of %u", value 3 and total 10 give "3 of 10". The local struct supplies a
// variadic function, because KQFormatWideV takes a va_list.
std::string ProgressFormatStatus(const std::wstring& format, uint32 value, uint32 total) {
    wchar_t buffer[512];
    struct Args {
        static int Format(wchar_t* dst, size_t n, const wchar_t* fmt, ...) {
            va_list ap;
            va_start(ap, fmt);
            const int r = KQFormatWideV(dst, n, fmt, ap);
            va_end(ap);
            return r;
        }
    };
    Args::Format(buffer, 512, format.c_str(), value, total);
    return ProgressUTF8(buffer);
}

}  // namespace

// A nested call only raises the depth, so the outer description and a pending cancel survive it.
// Clearing mbPumped lets the first Pump pass the interval test, so the window need not wait 100
// ms.
void QVUIProgressHandlerImGui::Begin(uint32 total, const wchar_t* statusFormat, const wchar_t* description) {
    if (mDepth++ != 0)
        return;
    mTotal = total;
    mValue = 0;
    mbVisible = true;
    mbCancelRequested = false;
    mbNeedsOpening = true;
    mDescription = ProgressUTF8(description);
    mStatusFormat = statusFormat ? statusFormat : L"";
    mStatusText.clear();
    mbPumped = false;
    Pump();
}

void QVUIProgressHandlerImGui::BeginF(uint32 total, const wchar_t* statusFormat, const wchar_t* descriptionFormat,
                                      va_list args) {
    wchar_t buffer[512];
    KQFormatWideV(buffer, 512, descriptionFormat ? descriptionFormat : L"", args);
    Begin(total, statusFormat, buffer);
}

// The cancel test comes before the depth test so that nested work stops too. A value past the
// total is clamped: 12 of 10 is stored as 10.
void QVUIProgressHandlerImGui::Update(uint32 value) {
    if (mbCancelRequested)
        throw KQUserCancelException();
    if (mDepth != 1)
        return;
    mValue = value < mTotal ? value : mTotal;
    if (!mStatusFormat.empty())
        mStatusText = ProgressFormatStatus(mStatusFormat, mValue, mTotal);
    Pump();
}

// Pumps before testing the flag, so a Cancel pressed in that very frame throws from this call; in
// Update it waits for the next one.
bool QVUIProgressHandlerImGui::CheckForCancellationOrStatus() {
    Pump();
    if (mbCancelRequested)
        throw KQUserCancelException();
    return mDepth == 1;
}

// Dropping the format keeps a later Update from overwriting this text with a formatted count.
void QVUIProgressHandlerImGui::UpdateStatus(const wchar_t* text) {
    if (mDepth != 1)
        return;
    mStatusFormat.clear();
    mStatusText = ProgressUTF8(text);
    Pump();
}

// Surplus calls are ignored, so the depth never goes negative. The popup itself is closed by a
// later Render, since ImGui calls need a frame.
void QVUIProgressHandlerImGui::End() {
    if (mDepth <= 0)
        return;
    if (--mDepth == 0) {
        mbVisible = false;
        mbNeedsOpening = false;
    }
}

bool QVUIProgressHandlerImGui::RunTask(const wchar_t*, const kqfunction<void(IQVTaskProgressContext&)>&) {
    return false;
}

void QVUIProgressHandlerImGui::Pump() {
    // A progress call from inside a UI frame (an action run by a window) must not start
    // another frame.
    if (!g_progressPump || !mbVisible || QVUIIsInFrame())
        return;
    const uint64 now = g_progressClock();
    // After a pump at tick 1000, a call at 1050 is skipped and one at 1100 pumps again.
    if (mbPumped && now - mLastPumpTicks < kProgressPumpIntervalMs)
        return;
    mbPumped = true;
    mLastPumpTicks = now;
    g_progressPump();
}

void QVUIProgressHandlerImGui::Render() {
    if (!mbVisible) {
        // Take down the popup of an operation that ended, so that no modal is left behind.
        if (mbPopupOpen && ImGui::BeginPopupModal("##Progress", nullptr, ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        mbPopupOpen = false;
        return;
    }
    if (mbNeedsOpening) {
        ImGui::OpenPopup("##Progress");
        mbNeedsOpening = false;
        mbPopupOpen = true;
    }
    ImGui::SetNextWindowSize(ImVec2(400, 0));
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("##Progress", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        if (!mDescription.empty())
            ImGui::TextUnformatted(mDescription.c_str());
        // The popup sizes itself to its content: the bar takes the window's full inner width.
        const float width = 400.0f - 2.0f * ImGui::GetStyle().WindowPadding.x;
        // A total of 0 shows an empty bar instead of dividing by zero.
        ImGui::ProgressBar(mTotal ? (float)mValue / (float)mTotal : 0.0f, ImVec2(width, 0));
        if (!mStatusText.empty())
            ImGui::TextUnformatted(mStatusText.c_str());
        ImGui::Spacing();
        // Only sets the flag; throwing here would unwind through the unfinished ImGui frame.
        if (ImGui::Button("Cancel", ImVec2(120, 0)))
            mbCancelRequested = true;
        ImGui::EndPopup();
    }
}

QVUIProgressHandlerImGui& QVUIGetProgressHandler() {
    static QVUIProgressHandlerImGui handler;
    return handler;
}

void QVUIInitProgressSDL2() { QVSetProgressHandler(&QVUIGetProgressHandler()); }
void QVUIShutdownProgressSDL2() { QVSetProgressHandler(nullptr); }
void QVUIRenderProgress() { QVUIGetProgressHandler().Render(); }
void QVUISetProgressPump(QVUIProgressPumpFn pump) { g_progressPump = pump; }
void QVUISetProgressClock(QVUIProgressClockFn clock) { g_progressClock = clock ? clock : ProgressSDLTicks; }
