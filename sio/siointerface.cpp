// A device's interface on the bus: the command, its step queue, and the bytes it sends to and
// receives from the computer.
#include <sio/siointerface.h>

#include <core/checksum.h>

#include <cstring>

namespace {

// Plays a device's replies onto the serial bus as a queue of steps. Calls that send, receive or
// wait append a step, and ExecuteNextStep() takes steps from the front until one has to wait for a
// scheduler event or for bytes from the computer; that event or last byte ends the step and runs
// the queue on. While the manager has an accelerated request, steps run without waiting and their
// time goes into a skew counter. A command starts in BeginCommand() and ends through a queued end
// step or CancelCommand(). Device callbacks may cancel or replace it, which a serial number
// reveals.
constexpr uint32 kSIOInterfaceAckDelay = 1530;
constexpr uint32 kSIOInterfaceCompleteDelay = 450;
// Ticks left until the next byte once OnSendReady() pulls a pending send event forward.
constexpr uint32 kSIOInterfaceBurstLead = 50;

}  // namespace

QVSIOManager::SIOInterface::SIOInterface(QVSIOManager& manager, IQVDeviceSIO& device)
    : mManager(manager), mDevice(device) {}

QVSIOManager::SIOInterface::~SIOInterface() { Shutdown(); }

int QVSIOManager::SIOInterface::AddRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int QVSIOManager::SIOInterface::Release() {
    const int rc = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (!rc) {
        // Cancelling comes first because it still calls the device. It may already leave some of
        // the lists below; the membership flags turn those later LeaveList() calls into no-ops.
        CancelCommand();
        LeaveList(mManager.mActive, mbInActiveList);
        LeaveList(mManager.mSending, mbInSendingList);
        LeaveList(mManager.mReceiving, mbInReceivingList);
        mManager.mAttached.Remove(this);
        // The last reference can go while the manager is offering this interface a command, so its
        // pointer must not outlive the object.
        if (mManager.mpCurrentInterface == this)
            mManager.mpCurrentInterface = nullptr;
        delete this;
    }
    return rc;
}

void QVSIOManager::SIOInterface::Shutdown() {
    // The manager shuts down its attached interfaces before it clears its scheduler pointer, so a
    // destructor that runs later finds no scheduler and just drops the handles.
    if (QVScheduler* s = mManager.mpScheduler) {
        s->UnsetEvent(mpDelayEvent);
        s->UnsetEvent(mpSendEvent);
    }
    mpDelayEvent = nullptr;
    mpSendEvent = nullptr;
}

void QVSIOManager::SIOInterface::JoinList(InterfaceList& list, bool& member) {
    // The flag mirrors membership, so an interface is never listed twice and leaving needs no
    // search when it is not a member.
    if (!member) {
        member = true;
        list.Add(this);
    }
}

void QVSIOManager::SIOInterface::LeaveList(InterfaceList& list, bool& member) {
    if (member) {
        member = false;
        list.Remove(this);
    }
}

void QVSIOManager::SIOInterface::UpdateReceiveWindow() {
    // Five percent of the bit time, rounded up: 93 gives (93 + 19) / 20 = 4 rounded down from 5.6,
    // that is 5, so bytes at 88 to 98 cycles per bit are accepted.
    const uint32 margin = (mCyclesPerBit + 19) / 20;
    mReceiveMin = mCyclesPerBit - margin;
    mReceiveMax = mCyclesPerBit + margin;
}

// ---------------------------------------------------------------------------------------------
// Commands

void QVSIOManager::SIOInterface::BeginCommand() {
    CancelCommand();

    QVSIOManager& m = mManager;
    // Copied because the manager overwrites its own times with the next command frame while this
    // command may still run.
    mCommandFrameEndTime = m.mCommandFrameEndTime;
    mCommandDeassertTime = m.mCommandDeassertTime;
    // From here the queue time runs ahead of the clock: each queued send or delay adds its
    // expected length, so a device can ask when its replies will have gone out.
    mCommandQueueTime = m.Now64();

    // One spare buffer and step queue pass between interfaces to reuse their storage. A cancelled
    // command leaves its bytes behind and they can travel with the swap, hence the clearing after
    // it.
    mTransferBuffer.swap(m.mSpareBuffer);
    mTransferBuffer.clear();
    mSteps.swap(m.mSpareSteps);
    mSteps.clear();

    m.NoteCommandBegun();
    if (m.mpAccelRequest)
        AddSkew(8425);

    JoinList(m.mActive, mbInActiveList);
    mDeviceId = m.mPendingDeviceId;
    mbDiskCommand = m.mbPendingDisk;

    // Each command starts again at the default rate, whatever the previous one set. The queue's
    // own rate is reset with it, or the queue time would be wrong.
    mCyclesPerByte = 932;
    mCyclesPerBit = 93;
    mbSynchronousTransmit = false;
    mQueueCyclesPerByte = 932;
    mbCommandActive = true;
    ++mCommandSerial;
    mTransferStart = mTransferIndex = mTransferEnd = 0;
}

void QVSIOManager::SIOInterface::ResetTransfer() {
    mTransferStart = mTransferIndex = mTransferEnd = 0;
    mbSending = false;
    mbTransferError = false;
    Shutdown();
    LeaveList(mManager.mSending, mbInSendingList);
    LeaveList(mManager.mReceiving, mbInReceivingList);
}

void QVSIOManager::SIOInterface::DropQueuedSteps() {
    // Bytes past the transfer end belong to steps not yet started. A running step keeps its range,
    // so it can still finish.
    mSteps.clear();
    if (mTransferBuffer.size() > mTransferEnd)
        mTransferBuffer.resize(mTransferEnd);
}

void QVSIOManager::SIOInterface::CancelCommand() {
    if (!mbCommandActive)
        return;
    mDeviceId = 0;
    ResetTransfer();
    // Raised before the device is called, so code further up the stack that saved the old serial
    // sees that its command is gone.
    ++mCommandSerial;
    mDevice.OnSerialAbortCommand();
    // Cleared after the callback, which also discards steps the device queued from inside it.
    mSteps.clear();
    mCurrentStep = {kStepNone, 0, 0};
    LeaveList(mManager.mActive, mbInActiveList);
    mbCommandActive = false;
}

void QVSIOManager::SIOInterface::EndCommandNow() {
    mbCommandActive = false;
    mCurrentStep = {kStepNone, 0, 0};
    mSteps.clear();
    // The buffer is emptied before it goes back as the spare. The transfer positions keep their
    // old values until the next BeginCommand() zeroes them.
    mTransferBuffer.clear();
    mTransferBuffer.swap(mManager.mSpareBuffer);
    mSteps.swap(mManager.mSpareSteps);
    LeaveList(mManager.mActive, mbInActiveList);
}

bool QVSIOManager::SIOInterface::TryProcessCommand(const QVDeviceSIOCommand& cmd) {
    if (mbCommandActive) {
        bool expired = false;
        // No timer watches a receive; expiry is noticed here or at the next byte in OnReceive(). A
        // receive that has expired no longer keeps the device busy.
        if (!mbSending && mTransferIndex < mTransferEnd && IsReceiveTimedOut(mManager.Now64())) {
            CancelCommand();
            expired = true;
        }
        if (!expired && !mbTruncationEnabled)
            return false;
    }

    if (mbDeassertCheckEnabled && cmd.mbDeassertedEarly)
        return false;

    // With truncation enabled the old command is still running at this point. It ends when
    // BeginCommand() cancels it or on the default reply, while UseSerialPath leaves it in place.
    switch (mDevice.OnSerialBeginCommand(cmd)) {
        case QVSIOCommandReply::Accepted:
            return true;
        case QVSIOCommandReply::AckAndComplete:
            BeginCommand();
            if (mbCommandActive)
                SendACK();
            SendComplete(true);
            if (mbCommandActive)
                EndCommand();
            return true;
        case QVSIOCommandReply::NakAndEnd:
            BeginCommand();
            if (mbCommandActive) {
                SendNAK();
                EndCommand();
            }
            return true;
        case QVSIOCommandReply::UseSerialPath:
            return false;
        default:
            CancelCommand();
            return false;
    }
}

bool QVSIOManager::SIOInterface::IsReceiveTimedOut(uint64 now) const {
    // The subtraction is done in 32 bits to match the stored start time and survives a wrap: start
    // 0xFFFFFF00 and a low word of 0x00000100 give 512 cycles.
    if (mReceiveFrameTimeout != kNoTimeout && (uint32)((uint32)now - mTransferStartTime) >= mReceiveFrameTimeout)
        return true;
    // Counts from the latest byte, or from the start of the receive step if none has come.
    return mReceiveByteTimeout != kNoTimeout && now - mLastByteTime >= mReceiveByteTimeout;
}

// ---------------------------------------------------------------------------------------------
// Queueing

void QVSIOManager::SIOInterface::QueueStep(StepType type, uint32 arg1, uint32 arg2) {
    mSteps.push_back(Step{type, arg1, arg2});
}

bool QVSIOManager::SIOInterface::MakeRoom(uint32 n) {
    const size_t size = mTransferBuffer.size();
    if (size + n <= kMaxTransferBuffer)
        return true;
    // The bytes before the running step are spent.
    if (mTransferStart) {
        // Positions move with the bytes. With start 100, index 130, end 200 and size 500, the
        // result is start 0, index 30, end 100 and size 400. The move stays in effect even when
        // the room is still too small and the call fails.
        const uint32 shift = mTransferStart;
        memmove(mTransferBuffer.data(), mTransferBuffer.data() + shift, size - shift);
        mTransferBuffer.resize(size - shift);
        mTransferStart -= shift;
        mTransferIndex -= shift;
        mTransferEnd -= shift;
    }
    return mTransferBuffer.size() + n <= kMaxTransferBuffer;
}

void QVSIOManager::SIOInterface::SendData(const void* data, uint32 len, bool addChecksum) {
    if (!mbCommandActive || !len)
        return;
    const uint32 count = len + (addChecksum ? 1 : 0);
    // The length is tested by itself because adding the checksum byte can wrap: 0xFFFFFFFF + 1 is
    // 0, which would pass MakeRoom(). A request that doesn't fit is dropped without queueing a
    // step.
    if (len > kMaxTransferBuffer || !MakeRoom(count))
        return;

    // The data may lie in the buffer itself (a device echoing what it received).
    const uint8* src = static_cast<const uint8*>(data);
    const uint8* base = mTransferBuffer.data();
    const size_t oldSize = mTransferBuffer.size();
    const bool inside = base && src >= base && src < base + oldSize;
    const size_t offset = inside ? (size_t)(src - base) : 0;
    mTransferBuffer.resize(oldSize + count);
    if (inside)
        src = mTransferBuffer.data() + offset;
    uint8* dst = mTransferBuffer.data() + oldSize;
    memmove(dst, src, len);
    if (addChecksum)
        dst[len] = QVComputeSIOChecksum(dst, len);

    // Uses the rate that will apply when this step runs, not the current one. A 128-byte sector
    // with checksum adds 129 * 932 = 120228 cycles at the default rate.
    mCommandQueueTime += (uint64)mQueueCyclesPerByte * count;
    QueueStep(addChecksum ? kStepSendAuto : kStepSend, count);
    ExecuteNextStep();
}

void QVSIOManager::SIOInterface::QueueReply(uint8 c, StepType fastType) {
    if (!mbCommandActive)
        return;
    // An accelerated reply has no byte in the buffer, just a step that stands for it. It is not
    // run here but waits for the next ExecuteNextStep().
    if (mManager.mpAccelRequest) {
        QueueStep(fastType, 0);
        return;
    }
    SendData(&c, 1, false);
}

void QVSIOManager::SIOInterface::SendACK() { QueueReply(0x41, kStepFastAck); }

void QVSIOManager::SIOInterface::SendNAK() {
    if (!mbCommandActive)
        return;
    // Logged when the reply is queued, which may be well before the byte is sent.
    g_QVLCSIOReply("Device %02X > NAK\n", mDeviceId);
    QueueReply(0x4E, kStepFastNak);
}

void QVSIOManager::SIOInterface::SendComplete(bool autoDelay) {
    if (!mbCommandActive)
        return;
    // Queued ahead of the reply, so the wait falls between the preceding step and the status byte.
    if (autoDelay)
        Delay(kSIOInterfaceCompleteDelay);
    g_QVLCSIOReply("Device %02X > Complete\n", mDeviceId);
    QueueReply(0x43, kStepFastComplete);
}

void QVSIOManager::SIOInterface::SendError(bool autoDelay) {
    if (!mbCommandActive)
        return;
    if (autoDelay)
        Delay(kSIOInterfaceCompleteDelay);
    g_QVLCSIOReply("Device %02X > Error\n", mDeviceId);
    QueueReply(0x45, kStepFastError);
}

void QVSIOManager::SIOInterface::ReceiveData(uint32 id, uint32 len, bool autoChecksum) {
    if (!mbCommandActive)
        return;
    const uint32 count = len + (autoChecksum ? 1 : 0);
    if (len > kMaxTransferBuffer || !MakeRoom(count))
        return;
    const size_t oldSize = mTransferBuffer.size();
    // Room is reserved at queueing time to keep the buffer in step order. A one-byte ACK, a
    // 129-byte receive and another ACK take offsets 0, 1 to 129, and 130.
    mTransferBuffer.resize(oldSize + count);
    memset(mTransferBuffer.data() + oldSize, 0, count);
    QueueStep(autoChecksum ? kStepReceiveAuto : kStepReceive, count, id);

    if (autoChecksum && mbCommandActive) {
        // On the wire the receive is still waiting while the delay and ACK are queued behind it,
        // so replies the device queues from its completion callback come after the ACK.
        mCommandQueueTime += kSIOInterfaceAckDelay;
        QueueStep(kStepDelay, kSIOInterfaceAckDelay);
        ExecuteNextStep();
        if (mbCommandActive)
            SendACK();
    } else {
        ExecuteNextStep();
    }
}

void QVSIOManager::SIOInterface::SetTransferRate(uint32 cyclesPerBit, uint32 cyclesPerByte) {
    QueueStep(kStepSetTransferRate, cyclesPerBit, cyclesPerByte);
    // Changes at once for estimating later sends, while the real rate changes when the step is
    // reached, after the sends queued before it.
    mQueueCyclesPerByte = cyclesPerByte;
    ExecuteNextStep();
}

void QVSIOManager::SIOInterface::SetSynchronousTransmit(bool enable) {
    if (!mbCommandActive)
        return;
    QueueStep(kStepSetSyncTransfer, enable ? 1 : 0);
    ExecuteNextStep();
}

void QVSIOManager::SIOInterface::Delay(uint32 cycles) {
    if (!mbCommandActive || !cycles)
        return;
    mCommandQueueTime += cycles;
    QueueStep(kStepDelay, cycles);
    ExecuteNextStep();
}

void QVSIOManager::SIOInterface::InsertFence(uint32 id) {
    // Queues without running, so the fence callback never happens inside this call. The step is
    // reached when an earlier step finishes or another call runs the queue.
    if (mbCommandActive)
        QueueStep(kStepFence, id);
}

void QVSIOManager::SIOInterface::EndCommand() {
    // Earlier replies still play out; the command stays active until this step is reached.
    if (mbCommandActive)
        QueueStep(kStepEnd, 0);
}

void QVSIOManager::SIOInterface::HandleCommand(const void* data, uint32 len, bool success) {
    BeginCommand();
    SendACK();
    if (success)
        SendComplete(true);
    else
        SendError(true);
    // Data follows an Error reply as well as a Complete one. A length of zero sends no data frame,
    // not even a checksum.
    if (len)
        SendData(data, len, true);
    EndCommand();
}

// ---------------------------------------------------------------------------------------------
// Running the queue

void QVSIOManager::SIOInterface::ExecuteNextStep() {
    // A step in progress owns the queue. Calls made meanwhile, including those from device
    // callbacks, just add steps that run when it ends.
    if (mCurrentStep.mType != kStepNone)
        return;

    const bool accel = mManager.mpAccelRequest != nullptr;
    while (!mSteps.empty()) {
        const Step step = mSteps.front();
        mSteps.pop_front();
        mCurrentStep = step;

        switch (step.mType) {
            case kStepDelay:
                if (accel) {
                    // The delay takes no emulated time here; it is recorded in the skew and the
                    // loop goes on.
                    AddSkew(step.mArg1);
                    break;
                }
                g_QVLCSIOSteps("Delaying for %u ticks\n", step.mArg1);
                mManager.mpScheduler->SetEvent(step.mArg1, this, kEventDelay, mpDelayEvent);
                return;

            case kStepSend:
            case kStepSendAuto:
                if (accel) {
                    RunAccelSend(step);
                    break;
                }
                if (g_QVLCSIOSteps.mbEnabled)
                    g_QVLCSIOSteps("Sending %u bytes (%02X)\n", step.mArg1,
                                   mTransferIndex < mTransferBuffer.size() ? mTransferBuffer[mTransferIndex] : 0);
                mbSending = true;
                // Steps use up the buffer in order, so this one starts where the last one stopped.
                // That holds as long as each send or receive leaves the index at its end.
                mTransferStart = mTransferIndex;
                mTransferEnd = mTransferIndex + step.mArg1;
                mBurstExtra = 0;
                mLastBurstExtra = 0;
                JoinList(mManager.mSending, mbInSendingList);
                SendNextByte();
                return;

            case kStepReceive:
            case kStepReceiveAuto: {
                if (accel) {
                    const uint32 serial = mCommandSerial;
                    RunAccelReceive(step);
                    // A changed serial means the step's command was cancelled or replaced. Going
                    // on would clear the current step of the new command.
                    if (serial != mCommandSerial)
                        return;
                    break;
                }
                g_QVLCSIOSteps("Receiving %u bytes\n", step.mArg1);
                mbSending = false;
                mbTransferError = false;
                mTransferStart = mTransferIndex;
                mTransferEnd = mTransferIndex + step.mArg1;
                // Done when the step starts, since a rate change queued ahead of it has taken
                // effect by now.
                UpdateReceiveWindow();
                JoinList(mManager.mReceiving, mbInReceivingList);
                const uint64 now = mManager.Now64();
                mLastByteTime = now;
                mTransferStartTime = (uint32)now;
                return;
            }

            case kStepSetTransferRate:
                mCyclesPerBit = step.mArg1;
                mCyclesPerByte = step.mArg2;
                break;

            case kStepSetSyncTransfer:
                mbSynchronousTransmit = (uint8)step.mArg1 != 0;
                break;

            case kStepFence:
                // Cleared before the callback so that steps the device queues there can start at
                // once through a nested call. If that call left a step waiting, this loop must
                // stop or it would run past it.
                mCurrentStep = {kStepNone, 0, 0};
                mDevice.OnSerialFence(step.mArg1);
                if (mCurrentStep.mType != kStepNone)
                    return;
                break;

            case kStepEnd:
                if (!accel)
                    g_QVLCSIOSteps <<= "Ending command\n";
                EndCommandNow();
                return;

            case kStepFastAck:
            case kStepFastComplete:
                AddSkew(mCyclesPerByte);
                break;

            // The failing replies report through the status of the accelerated request. ACK and
            // Complete leave it alone and just cost one byte time.
            case kStepFastNak:
                *mManager.mpAccelStatus = 0x8B;
                AddSkew(mCyclesPerByte);
                break;

            case kStepFastError:
                *mManager.mpAccelStatus = 0x90;
                AddSkew(mCyclesPerByte);
                break;

            default:
                break;
        }
        mCurrentStep = {kStepNone, 0, 0};
    }
}

void QVSIOManager::SIOInterface::OnScheduledEvent(uint32 id) {
    if (id == kEventDelay) {
        // The fired event is spent, so its handle is dropped before the queue can set a new one.
        mpDelayEvent = nullptr;
        mCurrentStep = {kStepNone, 0, 0};
        ExecuteNextStep();
    } else if (id == kEventSend) {
        mpSendEvent = nullptr;
        SendNextByte();
    }
}

void QVSIOManager::SIOInterface::SendNextByte() {
    if (mTransferIndex < mTransferEnd) {
        const uint8 c = mTransferBuffer[mTransferIndex++];
        QVSIOManager& m = mManager;
        m.mpPokey->ReceiveSIOByte(c, mCyclesPerBit, true, m.GetBurstFor(mbDiskCommand), false, false);
        if (m.mpTraceOutput) {
            const uint64 now = m.Now64();
            m.TraceReceivedByte(now, now + (uint64)mCyclesPerBit * 10, c);
        }
        // Also set after the last byte, so the step ends a full byte time later: three bytes at
        // 932 go out at 0, 932 and 1864, and the next step starts at 2796. Cycles gained by an
        // early byte are added back here.
        m.mpScheduler->SetEvent(mBurstExtra + mCyclesPerByte, this, kEventSend, mpSendEvent);
        mLastBurstExtra = mBurstExtra;
        mBurstExtra = 0;
        return;
    }

    mTransferStart = mTransferEnd;
    mCurrentStep = {kStepNone, 0, 0};
    LeaveList(mManager.mSending, mbInSendingList);
    ExecuteNextStep();
}

bool QVSIOManager::SIOInterface::OnSendReady() {
    // Interfaces may stay listed after their send was cut short, so a stale entry is removed when
    // it is next visited.
    if (!mpSendEvent || !mbSending) {
        LeaveList(mManager.mSending, mbInSendingList);
        return false;
    }
    // The first two bytes keep their normal spacing; bursting can start once a third has gone out.
    if (mTransferIndex - mTransferStart > 2) {
        QVScheduler& s = *mManager.mpScheduler;
        const uint32 ticks = s.GetTicksToEvent(mpSendEvent);
        if (ticks > kSIOInterfaceBurstLead) {
            // With 900 ticks left, the extra is 850 and the byte comes in 50. The next interval is
            // then 850 + 932, and pulling that one in again at 1750 left gives 1700, of which 850
            // is new skew. Taking off the last extra avoids counting it twice.
            mBurstExtra = ticks - kSIOInterfaceBurstLead;
            AddSkew(mBurstExtra - mLastBurstExtra);
            s.SetEvent(kSIOInterfaceBurstLead, this, kEventSend, mpSendEvent);
        }
    }
    return true;
}

bool QVSIOManager::SIOInterface::OnReceive(uint8 c, uint32 cyclesPerBit) {
    if (mbSending || mTransferIndex >= mTransferEnd) {
        LeaveList(mManager.mReceiving, mbInReceivingList);
        return false;
    }

    const uint64 now = mManager.Now64();
    if (IsReceiveTimedOut(now)) {
        CancelCommand();
        return false;
    }
    mLastByteTime = now;

    // The byte is still stored and the frame read to its full length; the error shows up as a
    // failed checksum at the end.
    if (cyclesPerBit < mReceiveMin || cyclesPerBit > mReceiveMax)
        mbTransferError = true;

    mTransferBuffer[mTransferIndex++] = c;
    const bool burst = mManager.GetBurstFor(mbDiskCommand);
    if (mTransferIndex < mTransferEnd)
        return burst;

    const uint8* data = mTransferBuffer.data() + mTransferStart;
    const uint32 n = mTransferEnd - mTransferStart;
    // The last byte is taken as the checksum of those before it, also for a plain receive, where
    // the device gets the result along with all n bytes.
    const bool checksumOK = !mbTransferError && (!n || QVComputeSIOChecksum(data, n - 1) == data[n - 1]);
    mTransferStart = mTransferEnd;
    // The length of a receive is not known when it is queued, so the time it really took is added
    // now.
    mCommandQueueTime += (uint32)((uint32)now - mTransferStartTime);

    const Step step = mCurrentStep;
    if (step.mType == kStepReceiveAuto && !checksumOK) {
        // Removes the waiting delay and ACK with everything the device queued behind them, so the
        // NAK takes their place.
        DropQueuedSteps();
        // With no current step, the delay queued next starts right away instead of waiting behind
        // the finished receive.
        mCurrentStep = {kStepNone, 0, 0};
        LeaveList(mManager.mReceiving, mbInReceivingList);
        Delay(kSIOInterfaceAckDelay);
        SendNAK();
        EndCommand();
        ExecuteNextStep();
        // The device never sees the frame; without this it would wait for ever for the fence
        // it queued behind the receive.
        mDevice.OnSerialAbortCommand();
        return false;
    }

    const uint32 serial = mCommandSerial;
    // The receive still counts as the current step here, so replies queued by the callback are
    // held until the queue is run below. An automatic receive hides the checksum: 129 bytes
    // arrive, 128 are passed on.
    mDevice.OnSerialReceiveComplete(step.mArg2, data, step.mType == kStepReceiveAuto ? n - 1 : n, checksumOK);
    if (serial != mCommandSerial)
        return burst;

    LeaveList(mManager.mReceiving, mbInReceivingList);
    mCurrentStep = {kStepNone, 0, 0};
    ExecuteNextStep();
    return burst;
}
