// The status display drawn over the machine's picture: drive lights, tape counter, recording,
// watched values, frame rate, pause banner, errors. The simulator creates one through the
// service factory and hands it, as its indicator manager, to every device that asks for one.
// Release destroys it; there is no virtual destructor.
#pragma once

#include <base/function.h>
#include <base/rect.h>
#include <base/refcount.h>
#include <base/types.h>
#include <core/deviceindicators.h>

struct QVUIAudioStatus;
class QVAudioMonitor;
class QVSlightSIDEmulator;
class QVUIManager;

class IQVUIRenderer : public IKQRefCount, public IQVDeviceIndicatorManager {
public:
    enum WatchFormat : uint32 {
        kWatchFormat_None = 0,
        kWatchFormat_Dec = 1,
        kWatchFormat_Hex8 = 2,
        kWatchFormat_Hex16 = 3,
        kWatchFormat_Hex32 = 4,
    };

    enum StatusPriority : uint32 {
        kStatusPriority_Low = 0,
        kStatusPriority_Normal = 1,
        kStatusPriority_High = 2,
        kStatusPriority_Highest = 3,
    };

    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetCyclesPerSecond(double rate) = 0;
    virtual void SetLedStatus(uint8 leds) = 0;
    // Held console switches as 1 bits in bits 0-2 with bits 4-7 set; 0 for none.
    virtual void SetHeldButtonStatus(uint8 status) = 0;
    virtual void SetPendingHoldMode(bool enable) = 0;
    virtual void SetPendingHeldKey(int key) = 0;
    virtual void SetPendingHeldButtons(uint8 switches) = 0;
    // Index 0-7; others are ignored.
    virtual void ClearWatchedValue(int index) = 0;
    virtual void SetWatchedValue(int index, uint32 value, WatchFormat format) = 0;
    // -1: no trace running.
    virtual void SetTracingSize(sint64 size) = 0;
    // Null: no audio status.
    virtual void SetAudioStatus(const QVUIAudioStatus* status) = 0;
    virtual void SetAudioMonitor(bool secondary, QVAudioMonitor* monitor) = 0;
    virtual void SetAudioDisplayEnabled(bool display, bool scope) = 0;
    virtual void SetAudioScopeEnabled(bool enable) = 0;
    virtual void SetSlightSID(QVSlightSIDEmulator* sid) = 0;
    virtual KQRect<sint32> GetPadArea() const = 0;
    virtual void SetHoverTip(int x, int y, const wchar_t* text) = 0;
    // 0 or less hides the counter.
    virtual void SetFpsIndicator(float fps) = 0;
    virtual void SetMessage(StatusPriority priority, const wchar_t* text) = 0;
    virtual void ClearMessage(StatusPriority priority) = 0;
    virtual void SetUIManager(QVUIManager* manager) = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual void BeginCustomization() = 0;
    virtual void Relayout(int width, int height) = 0;
    // Once per emulated frame, after SetAudioStatus.
    virtual void Update() = 0;
    virtual sint32 GetIndicatorSafeHeight() const = 0;
    virtual void SetPadInputEnabled(bool enable) = 0;
    virtual void AddIndicatorSafeHeightChangedHandler(const kqfunction<void()>* handler) = 0;
    virtual void RemoveIndicatorSafeHeightChangedHandler(const kqfunction<void()>* handler) = 0;
};

// Creates the renderer with a reference count of 1 (the front end provides it).
void QVCreateUIRenderer(IQVUIRenderer** out);
