// Numbered moments of the machine (resets, frame ends, breakpoints, loader stages, run-state
// changes) and their delivery: listener objects receive every event, functions registered for
// one event receive that event. Receivers may add and remove listeners and functions, and post
// further events, while a delivery runs.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <base/vector.h>
#include <cpu/cpudebug.h>

enum QVSimulatorEvent : uint32 {
    // 1 and 2 only stop the run loop and are never delivered.
    kQVSimEvent_AnonymousInterrupt = 1,
    kQVSimEvent_AnonymousSuspend = 2,
    kQVSimEvent_CPUSingleStep = 3,
    kQVSimEvent_CPUStackBreakpoint = 4,
    kQVSimEvent_CPUPCBreakpoint = 5,
    kQVSimEvent_BreakpointsChanged = 6,
    kQVSimEvent_CPUIllegalInsn = 7,
    kQVSimEvent_CPUNewPath = 8,
    kQVSimEvent_ReadBreakpoint = 9,
    kQVSimEvent_WriteBreakpoint = 10,
    kQVSimEvent_DiskSectorBreakpoint = 11,
    kQVSimEvent_EndOfFrame = 12,
    kQVSimEvent_ScanlineBreakpoint = 13,
    kQVSimEvent_VerifierFailure = 14,
    kQVSimEvent_ColdReset = 15,
    kQVSimEvent_WarmReset = 16,
    kQVSimEvent_FrameTick = 17,
    kQVSimEvent_EXELoad = 18,
    kQVSimEvent_EXEInitSegment = 19,
    kQVSimEvent_EXERunSegment = 20,
    kQVSimEvent_StateLoaded = 21,
    kQVSimEvent_AbnormalDMA = 22,
    kQVSimEvent_VBI = 23,
    kQVSimEvent_VBLANK = 24,
    kQVSimEvent_TracingLimitReached = 25,
    kQVSimEvent_CPUModeChanged = 26,
    kQVSimEvent_Resume = 27,
    kQVSimEvent_Pause = 28,
};

constexpr uint32 kQVSimEventCount = 28;

class IQVSimulatorCallback {
public:
    virtual void OnSimulatorEvent(QVSimulatorEvent event) = 0;

protected:
    ~IQVSimulatorCallback() = default;
};

// The event that stops the current run of the machine at its next check (0 = none). An
// anonymous interrupt never replaces a pending event; every other event does.
struct QVPendingInterruptingEvent {
    void Post(QVSimulatorEvent event) {
        if (event != kQVSimEvent_AnonymousInterrupt || !mEvent)
            mEvent = event;
    }
    // The pending event, which is cleared.
    uint32 Take() {
        const uint32 event = mEvent;
        mEvent = 0;
        return event;
    }

    uint32 mEvent = 0;
};

class QVSimulatorEventManager final : public IQVSimulatorEventManager {
public:
    QVSimulatorEventManager() = default;
    ~QVSimulatorEventManager() = default;

    QVSimulatorEventManager(const QVSimulatorEventManager&) = delete;
    QVSimulatorEventManager& operator=(const QVSimulatorEventManager&) = delete;

    void Shutdown() {}

    // Null and listeners already present are ignored.
    void AddCallback(IQVSimulatorCallback* cb);
    void RemoveCallback(IQVSimulatorCallback* cb);

    // Registers a copy of fn for one event (1-28) and returns its id: bits 0-15 the slot index
    // (from 1), bits 16-23 the event, bits 24-31 the slot's generation. 0 for another event.
    uint32 AddEventCallback(QVSimulatorEvent event, const kqfunction<void()>& fn);
    // 0, unknown and stale ids are ignored.
    void RemoveEventCallback(uint32 id);

    // Listeners first, in registration order, then the event's functions, newest first. (Most
    // events have no receiver: the test is inline, the delivery out of line.)
    void NotifyEvent(QVSimulatorEvent event) {
        if (event >= 3 && (!mListeners.empty() || mEventHeads[event - 1]))
            Deliver(event);
    }
    void NotifyEvent(uint32 event) override { NotifyEvent((QVSimulatorEvent)event); }

private:
    void Deliver(QVSimulatorEvent event);

    struct Slot {
        uint32 mNext;  // next slot of the event's chain, 0 = end
        uint32 mId;
        kqfunction<void()> mFn;
    };

    // One per delivery in progress, on the stack of NotifyEvent.
    struct Delivery {
        Delivery* mpOuter;
        uint32 mNextListener;
        uint32 mListenerCount;
        uint32 mNextSlot;
    };

    Delivery* mpDeliveries = nullptr;
    kqfastvector<IQVSimulatorCallback*> mListeners;
    kqvector<Slot> mSlots;  // slot index i lives at i - 1
    uint32 mFreeHead = 0;
    uint32 mEventHeads[kQVSimEventCount] = {};
};
