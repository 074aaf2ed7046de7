// The status renderer: records what the machine and its devices report (drive lights, tape
// position, recording, watched values, errors, frame rate, pause) and, once per UI frame, draws
// it as a heads-up display over the emulated screen. Also the HUD settings, the "Customize HUD"
// window and the full-screen notification.
#pragma once

#include <string>

#include <chips/audio/audiooutput.h>
#include <core/uirenderer.h>

struct QVUIState;

// What the overlay draws with; the program draws into ImGui's foreground list, tests record.
class IQVHudPainter {
public:
    virtual void GetTextSize(const char* text, float& w, float& h) = 0;
    // Colours as 0xAABBGGRR (ImGui's order).
    virtual void FillRect(float x0, float y0, float x1, float y1, uint32 colour) = 0;
    virtual void DrawText(float x, float y, uint32 colour, const char* text) = 0;

protected:
    ~IQVHudPainter() = default;
};

struct QVUIHudSettings {
    bool mbShowDiskLEDs = true;
    bool mbShowHActivity = true;
    bool mbShowCassette = true;
    bool mbShowRecording = true;
    bool mbShowFPS = true;
    bool mbShowWatches = true;
    bool mbShowStatusMessage = true;
    bool mbShowErrors = true;
    bool mbShowPauseOverlay = true;
    bool mbShowHeldButtons = true;
    bool mbShowAudioScope = false;
};

// Loaded from the settings key "HUD" on first use.
QVUIHudSettings& QVUIGetHudSettings();
void QVUISaveHudSettings();
// Forgets the loaded settings, so that the next use reads them again.
void QVUIResetHudSettings();

class QVUIRendererImGui final : public IQVUIRenderer {
public:
    QVUIRendererImGui();
    ~QVUIRendererImGui();

    int AddRef() override;
    int Release() override;
    bool IsVisible() const override { return true; }
    void SetVisible(bool) override {}
    void SetCyclesPerSecond(double rate) override { mCyclesPerSecond = rate; }
    void SetLedStatus(uint8 leds) override { mLedStatus = leds; }
    void SetHeldButtonStatus(uint8 status) override { mHeldButtonStatus = status; }
    void SetPendingHoldMode(bool enable) override { mbPendingHoldMode = enable; }
    void SetPendingHeldKey(int key) override { mPendingHeldKey = key; }
    void SetPendingHeldButtons(uint8 buttons) override { mPendingHeldButtons = buttons; }
    void ClearWatchedValue(int index) override;
    void SetWatchedValue(int index, uint32 value, WatchFormat format) override;
    void SetTracingSize(sint64 size) override { mTracingSize = size; }
    void SetAudioStatus(const QVUIAudioStatus* status) override;
    void SetAudioMonitor(bool secondary, QVAudioMonitor* monitor) override;
    void SetAudioDisplayEnabled(bool display, bool scope) override;
    void SetAudioScopeEnabled(bool enable) override { mbAudioScopeEnabled = enable; }
    void SetSlightSID(QVSlightSIDEmulator* sid) override { mpSlightSID = sid; }
    KQRect<sint32> GetPadArea() const override { return {0, 0, 0, 0}; }
    void SetHoverTip(int, int, const wchar_t*) override {}
    void SetFpsIndicator(float fps) override { mFps = fps; }
    void SetMessage(StatusPriority priority, const wchar_t* text) override;
    void ClearMessage(StatusPriority priority) override;
    void SetUIManager(QVUIManager*) override {}
    void SetPaused(bool paused) override { mbPaused = paused; }
    void BeginCustomization() override {}
    void Relayout(int width, int height) override;
    void Update() override {}
    sint32 GetIndicatorSafeHeight() const override { return mbIndicatorMargin ? 20 : 0; }
    void SetPadInputEnabled(bool) override {}
    void AddIndicatorSafeHeightChangedHandler(const kqfunction<void()>*) override {}
    void RemoveIndicatorSafeHeightChangedHandler(const kqfunction<void()>*) override {}

    void SetStatusFlags(uint32 bits) override { mStatusFlags |= bits; }
    void ResetStatusFlags(uint32 mask, uint32 value) override;
    void PulseStatusFlags(uint32 bits) override { mPulseFlags |= bits; }
    void SetStatusCounter(uint32 index, uint32 value) override;
    void SetDiskLEDState(uint32 drive, int state) override;
    void SetDiskMotorActivity(uint32 drive, bool active) override;
    void SetDiskErrorState(uint32 drive, bool error) override;
    void SetHActivity(bool active) override { mbHActivity = active; }
    void SetIDEActivity(bool write, uint32) override { mbIDEActivity = write; }
    void SetPCLinkActivity(bool active) override { mbPCLinkActivity = active; }
    void SetFlashWriteActivity() override { mbFlashWriteActivity = true; }
    void SetCartridgeActivity(int colour1, int colour2) override;
    void SetCassetteIndicatorVisible(bool visible) override { mbCassetteVisible = visible; }
    void SetCassettePosition(float position, float length, bool recordMode, bool fskMode) override;
    void SetRecordingPosition() override { mbRecordingActive = false; }
    void SetRecordingPositionPaused() override { mbRecordingPaused = true; }
    void SetRecordingPosition(float seconds, sint64 bytes, bool video) override;
    void SetModemConnection(const char* text) override { mModemConnection = text ? text : ""; }
    void SetStatusMessage(const wchar_t* text) override;
    uint32 AllocateErrorSourceId() override { return ++mLastErrorSource; }
    void ClearErrors(uint32 source) override;
    void ReportError(uint32 source, const wchar_t* text) override;

    // One overlay pass over a viewport of w x h.
    void RenderOverlay(IQVHudPainter& painter, float w, float h);
    // The samples the scope shows at most (about one frame of POKEY's output).
    static constexpr uint32 kScopeSamples = 1064;

    // What was recorded (for tests and for the windows that show more).
    bool IsFlashWriteActive() const { return mbFlashWriteActivity; }
    uint32 GetStatusFlags() const { return mStatusFlags; }
    uint32 GetPulseFlags() const { return mPulseFlags; }
    uint32 GetStatusCounter(uint32 index) const { return index < 8 ? mStatusCounters[index] : 0; }
    int GetDiskLEDState(uint32 drive) const { return drive < 15 ? mDiskLEDState[drive] : 0; }
    const std::string& GetErrorMessage() const { return mErrorMessage; }
    const std::string& GetStatusMessage() const { return mStatusMessage; }
    const std::string& GetMessage(uint32 priority) const { return mMessages[priority & 3]; }
    bool IsRecordingActive() const { return mbRecordingActive; }
    bool IsRecordingPaused() const { return mbRecordingPaused; }

private:
    // The audio page's level monitor (a bar and the AUDF/AUDC values per channel) and scope
    // (the last frame's mixed output) at the top right.
    void RenderAudioMonitor(IQVHudPainter& painter, float w);

    int mRefCount = 1;
    int mDiskLEDState[15] = {};
    bool mbDiskMotor[15] = {};
    bool mbDiskError[15] = {};
    bool mbHActivity = false;
    bool mbIDEActivity = false;
    bool mbPCLinkActivity = false;
    bool mbFlashWriteActivity = false;
    int mCartridgeColour[2] = {-1, -1};
    bool mbCassetteVisible = false;
    float mCassettePosition = 0;
    float mCassetteLength = 0;
    bool mbCassetteRecordMode = false;
    bool mbCassetteFSKMode = false;
    bool mbRecordingActive = false;
    bool mbRecordingPaused = false;
    bool mbRecordingVideo = false;
    float mRecordingTime = 0;
    sint64 mRecordingSize = 0;
    uint32 mStatusFlags = 0;
    uint32 mPulseFlags = 0;
    uint32 mStatusCounters[8] = {};
    std::string mStatusMessage;
    std::string mModemConnection;
    std::string mErrorMessage;
    uint32 mErrorSource = 0;
    uint32 mLastErrorSource = 0;
    float mFps = 0;
    bool mbPaused = false;
    double mCyclesPerSecond = 0;
    uint8 mLedStatus = 0;
    uint8 mHeldButtonStatus = 0;
    bool mbPendingHoldMode = false;
    int mPendingHeldKey = -1;
    uint8 mPendingHeldButtons = 0;
    sint64 mTracingSize = -1;
    bool mbIndicatorMargin = true;
    uint32 mWatchValues[8] = {};
    WatchFormat mWatchFormats[8] = {};
    bool mbWatchActive[8] = {};
    QVUIAudioStatus mAudioStatus{};
    bool mbAudioMonitorSecondary = false;
    bool mbAudioDisplayEnabled = false;
    bool mbAudioScopeEnabled = false;
    QVAudioMonitor* mpAudioMonitor = nullptr;
    QVSlightSIDEmulator* mpSlightSID = nullptr;
    std::string mMessages[4];
    int mLayoutWidth = 0;
    int mLayoutHeight = 0;
};

extern QVUIRendererImGui* g_pRendererImGui;

// Every UI frame: the overlay of the one renderer, into ImGui's foreground list.
void QVUIRenderHUDOverlay();
void QVUIShowFullscreenNotification();
void QVUIHideFullscreenNotification();
// When the notification was last shown (SDL ticks), 0 when never.
uint64 QVUIGetFullscreenNotificationTime();
void QVUIRenderFullscreenNotification();
// The notification's fade at t seconds after it was shown: 1 up to 3 s, linear to 0 at 4 s,
// negative once it is over.
float QVUIFullscreenNotificationFade(float seconds);
void QVUIRenderCustomizeHudDialog(QVUIState& state);
