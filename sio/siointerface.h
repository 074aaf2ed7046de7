// A command-level device's handle on the serial bus: its active command and the queue of reply
// steps it plays toward the computer, bit-timed through POKEY or, while an accelerated OS
// request is served, at once (siointerface.cpp; the accelerated steps in sioaccel.cpp, the
// save state in siosavestate.cpp).
//
// The transfer buffer holds, in queue order, the bytes of every queued or running send step
// and the room reserved by every queued or running receive step; transfer start, position and
// end index the step in progress.
#pragma once

#include <core/scheduler.h>
#include <sio/siomanager.h>

#include <atomic>

class QVSIOManager::SIOInterface final : public IQVDeviceSIOInterface, public IQVSchedulerCallback {
public:
    static constexpr uint64 kNoTimeout = ~(uint64)0;

    SIOInterface(QVSIOManager& manager, IQVDeviceSIO& device);
    ~SIOInterface();

    int AddRef() override;
    int Release() override;

    uint32 GetAccelTimeSkew() const override { return mAccelTimeSkew; }
    uint64 GetCommandQueueTime() const override { return mCommandQueueTime; }
    uint64 GetCommandFrameEndTime() const override { return mCommandFrameEndTime; }
    uint64 GetCommandDeassertTime() const override { return mCommandDeassertTime; }
    bool IsActiveCommandAccelerated() const override { return mManager.IsAccelRequestActive(); }
    void SetCommandDeassertCheckEnabled(bool enable) override { mbDeassertCheckEnabled = enable; }
    void SetCommandTruncationEnabled(bool enable) override { mbTruncationEnabled = enable; }
    void SetReceiveByteTimeout(uint64 cycles) override { mReceiveByteTimeout = cycles; }
    void SetReceiveFrameTimeout(uint64 cycles) override { mReceiveFrameTimeout = cycles; }
    void BeginCommand() override;
    void SendData(const void* data, uint32 len, bool addChecksum) override;
    void SendACK() override;
    void SendNAK() override;
    void SendComplete(bool autoDelay) override;
    void SendError(bool autoDelay) override;
    void ReceiveData(uint32 id, uint32 len, bool autoChecksum) override;
    void SetTransferRate(uint32 cyclesPerBit, uint32 cyclesPerByte) override;
    void SetSynchronousTransmit(bool enable) override;
    void Delay(uint32 cycles) override;
    void InsertFence(uint32 id) override;
    void FlushQueue() override { DropQueuedSteps(); }
    void EndCommand() override;
    void HandleCommand(const void* data, uint32 len, bool success) override;
    void SaveActiveCommandState(IQVObjectState** state) const override;
    void LoadActiveCommandState(const IQVObjectState* state) override;

    void OnScheduledEvent(uint32 id) override;

    bool IsCommandActive() const { return mbCommandActive; }
    // Unsets both events.
    void Shutdown();
    void CancelCommand();

    // The manager's calls.
    bool TryProcessCommand(const QVDeviceSIOCommand& cmd);
    // 0: ask the next device, 1: the request goes to the wire, 2: served.
    int TryAccelCommand(const QVDeviceSIORequest& request);
    bool OnReceive(uint8 c, uint32 cyclesPerBit);
    bool OnSendReady();

    // Membership of the manager's lists.
    bool mbInActiveList = false;
    bool mbInSendingList = false;
    bool mbInReceivingList = false;

private:
    enum : uint32 { kEventDelay = 1, kEventSend = 2 };

    void ExecuteNextStep();
    void SendNextByte();
    void EndCommandNow();
    void QueueStep(StepType type, uint32 arg1, uint32 arg2 = 0);
    void QueueReply(uint8 c, StepType fastType);
    // Room for n more bytes in the transfer buffer, discarding the consumed prefix when needed.
    bool MakeRoom(uint32 n);
    void ResetTransfer();
    // Drops the queued steps with the bytes they hold in the buffer.
    void DropQueuedSteps();
    void UpdateReceiveWindow();
    bool IsReceiveTimedOut(uint64 now) const;
    void JoinList(InterfaceList& list, bool& member);
    void LeaveList(InterfaceList& list, bool& member);
    void RunAccelSend(const Step& step);
    void RunAccelReceive(const Step& step);
    void AddSkew(uint64 cycles) { mAccelTimeSkew += (uint32)cycles; }

    QVSIOManager& mManager;
    IQVDeviceSIO& mDevice;

    uint32 mCyclesPerBit = 93;
    uint32 mCyclesPerByte = 932;
    uint32 mReceiveMin = 88;
    uint32 mReceiveMax = 98;
    uint32 mTransferStartTime = 0;
    uint32 mBurstExtra = 0;
    uint32 mLastBurstExtra = 0;
    uint32 mTransferStart = 0;
    uint32 mTransferIndex = 0;
    uint32 mTransferEnd = 0;
    bool mbSending = false;
    bool mbTransferError = false;
    bool mbSynchronousTransmit = false;
    bool mbCommandActive = false;
    bool mbDeassertCheckEnabled = false;
    bool mbTruncationEnabled = false;
    bool mbDiskCommand = false;
    uint8 mDeviceId = 0;
    QVEvent* mpDelayEvent = nullptr;
    QVEvent* mpSendEvent = nullptr;
    uint32 mAccelTimeSkew = 0;
    uint64 mReceiveByteTimeout = kNoTimeout;
    uint64 mReceiveFrameTimeout = kNoTimeout;
    uint64 mLastByteTime = 0;
    uint64 mCommandFrameEndTime = 0;
    uint64 mCommandDeassertTime = 0;
    uint64 mCommandQueueTime = 0;
    uint32 mQueueCyclesPerByte = 932;
    // Counts command beginnings and cancellations, so that a step can tell whether a device
    // callback replaced the command under it.
    uint32 mCommandSerial = 0;

    Step mCurrentStep{kStepNone, 0, 0};
    kqfastdeque<Step, kqmalloc_alloc, 5> mSteps;
    kqfastvector<uint8> mTransferBuffer;

    std::atomic<sint32> mRefCount{0};
};

template<class Fn>
inline bool QVSIOManager::InterfaceList::Walk(Fn&& fn) {
    // Members added during the walk wait for the next one.
    WalkState state{mpWalks, 0, mItems.size()};
    mpWalks = &state;
    struct Unlink {
        InterfaceList& mList;
        WalkState& mState;
        ~Unlink() {
            WalkState** pp = &mList.mpWalks;
            while (*pp != &mState)
                pp = &(*pp)->mpNext;
            *pp = mState.mpNext;
        }
    } unlink{*this, state};

    while (state.mIndex < state.mEnd) {
        SIOInterface* p = mItems[state.mIndex++];
        if (fn(p))
            return true;
    }
    return false;
}
