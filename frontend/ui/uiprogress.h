// The progress handler of the desktop UI: records the outermost long operation's description,
// count and status, draws a modal window with a Cancel button, and turns a cancel into the
// user-cancel exception at the operation's next progress call. Long operations run inside one
// main-loop turn, so the handler pumps a UI frame through a hook that the main loop installs,
// at most every 100 ms, so that the window shows and Cancel can be pressed. Main thread only.
#pragma once

#include <string>

#include <core/progress.h>

class QVUIProgressHandlerImGui final : public IQVProgressHandler {
public:
    void Begin(uint32 total, const wchar_t* statusFormat, const wchar_t* description) override;
    void BeginF(uint32 total, const wchar_t* statusFormat, const wchar_t* descriptionFormat,
                va_list args) override;
    void Update(uint32 value) override;
    bool CheckForCancellationOrStatus() override;
    void UpdateStatus(const wchar_t* text) override;
    void End() override;
    bool RunTask(const wchar_t* title, const kqfunction<void(IQVTaskProgressContext&)>& task) override;

    void Render();
    void RequestCancel() { mbCancelRequested = true; }

    bool IsVisible() const { return mbVisible; }
    bool IsCancelRequested() const { return mbCancelRequested; }
    uint32 GetTotal() const { return mTotal; }
    uint32 GetValue() const { return mValue; }
    sint32 GetDepth() const { return mDepth; }
    const std::string& GetDescription() const { return mDescription; }
    const std::string& GetStatusText() const { return mStatusText; }

private:
    void Pump();

    bool mbVisible = false;
    bool mbCancelRequested = false;
    bool mbNeedsOpening = false;
    uint32 mTotal = 0;
    uint32 mValue = 0;
    sint32 mDepth = 0;
    std::string mDescription;
    std::wstring mStatusFormat;
    std::string mStatusText;
    uint64 mLastPumpTicks = 0;
    bool mbPumped = false;
    bool mbPopupOpen = false;
};

QVUIProgressHandlerImGui& QVUIGetProgressHandler();
void QVUIInitProgressSDL2();
void QVUIShutdownProgressSDL2();
void QVUIRenderProgress();

// The main loop's frame pump for long operations: events to the UI, one UI frame, present; the
// machine is not advanced and deferred actions are not polled. Null: no pumping.
using QVUIProgressPumpFn = void (*)();
void QVUISetProgressPump(QVUIProgressPumpFn pump);
// Milliseconds for the pump interval (SDL's tick counter unless replaced, for tests).
using QVUIProgressClockFn = uint64 (*)();
void QVUISetProgressClock(QVUIProgressClockFn clock);
