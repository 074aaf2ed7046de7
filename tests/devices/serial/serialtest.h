// Test stand-ins for the serial devices' tests: a peripheral that records what it is sent and
// plays back bytes queued by the test (optionally echoing what it receives), a device manager
// with the services a test puts in, a scheduler runner, and a serial bus manager whose command
// interface records the steps a device queues.
#pragma once

#include <base/refcount.h>
#include <core/device.h>
#include <core/deviceserial.h>
#include <core/devicesio.h>
#include <core/scheduler.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace serialtest {

// Surrounds a device under test with fakes that act at once, inside the call that reaches them.
// Bytes queued by Receive, or by Write when echo is on, wait in one first-in, first-out queue
// until a Read takes them, and the ready callback runs before the queuing call returns. On the bus
// side, the manager gives out interfaces that append to the manager's own log, so bus steps and
// line changes stay in one order. Time moves when a test runs the scheduler by hand.
class Peripheral final : public kqrefcounted<IQVDeviceSerial> {
public:
    void* AsInterface(uint32 id) override { return id == IQVDeviceSerial::kTypeID ? static_cast<IQVDeviceSerial*>(this) : nullptr; }

    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>& fn) override { mOnStatus = fn; }
    void SetTerminalState(const QVDeviceSerialTerminalState& state) override {
        mTerminal = state;
        ++mTerminalCalls;
    }
    QVDeviceSerialStatus GetStatus() override { return mStatus; }
    void SetOnReadReady(kqfunction<void()> fn) override { mOnReadReady = std::move(fn); }

    bool Read(uint32 baudRate, uint8& c, bool& framingError) override {
        // Recorded before the empty check, so a poll that finds nothing still adds an entry;
        // mReadRates counts attempts, not bytes delivered.
        mReadRates.push_back(baudRate);
        if (mPending.empty())
            return false;
        c = mPending.front();
        mPending.pop_front();
        framingError = mbFramingErrors;
        return true;
    }
    // Here the rate is an output, taken from mRate, and the call leaves no entry in mReadRates. On
    // an empty queue both arguments keep their old values.
    bool Read(uint32& baudRate, uint8& c) override {
        if (mPending.empty())
            return false;
        c = mPending.front();
        mPending.pop_front();
        baudRate = mRate;
        return true;
    }
    void Write(uint32 baudRate, uint8 c) override {
        mWritten.push_back(c);
        mWriteRates.push_back(baudRate);
        if (mbEcho) {
            // Queued before the callback, so a handler that reads straight away finds the echoed
            // byte.
            mPending.push_back(c);
            if (mOnReadReady)
                mOnReadReady();
        }
    }
    void FlushBuffers() override { ++mFlushes; }

    // Changes the lines and tells the port.
    void SetLines(bool carrier, bool cts, bool dsr) {
        // The stored status is updated before the callback, so GetStatus called from inside it
        // agrees with the argument. The callback runs even when no line changed.
        mStatus.mbCarrierDetect = carrier;
        mStatus.mbClearToSend = cts;
        mStatus.mbDataSetReady = dsr;
        if (mOnStatus)
            mOnStatus(mStatus);
    }
    void Receive(std::initializer_list<uint8> bytes) {
        // The whole batch goes in under a single callback, so a handler that reads one byte per
        // call leaves the rest queued.
        mPending.insert(mPending.end(), bytes);
        if (mOnReadReady)
            mOnReadReady();
    }

    kqfunction<void(const QVDeviceSerialStatus&)> mOnStatus;
    kqfunction<void()> mOnReadReady;
    QVDeviceSerialStatus mStatus;
    QVDeviceSerialTerminalState mTerminal;
    int mTerminalCalls = 0;
    std::deque<uint8> mPending;
    std::vector<uint8> mWritten;
    std::vector<uint32> mWriteRates, mReadRates;
    uint32 mRate = 300;  // the rate its bytes come at
    bool mbEcho = false;
    bool mbFramingErrors = false;
    int mFlushes = 0;
};

// Hands a device the services the test put in.
class DeviceManager final : public IQVDeviceManager {
public:
    // The pointer comes back as an untyped void*, so a test must store it already converted to the
    // interface that the id stands for. The map does not own what it points to.
    void* GetService(uint32 id) override {
        auto it = mServices.find(id);
        return it == mServices.end() ? nullptr : it->second;
    }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}
    std::map<uint32, void*> mServices;
};

// Runs the scheduler for a number of ticks, firing every event on its tick.
inline void RunTicks(QVScheduler& s, uint32 ticks) {
    while (ticks) {
        const uint32 toEvent = s.GetTicksToNextEvent();
        // Stopping at the nearer of the next event and the end keeps the countdown from jumping
        // past zero. With 100 ticks to run and an event 30 away, the first step is 30, the event
        // fires, and 70 ticks remain.
        const uint32 step = toEvent < ticks ? toEvent : ticks;
        s.mCountdown += (sint32)step;
        ticks -= step;
        // An event due exactly on the last tick still fires, because this check comes before the
        // loop tests ticks again.
        if (s.mCountdown == 0)
            s.ProcessNextEvent();
    }
}

// The steps a device queues, as words: "begin", "rate 95 1019", "ack", "complete", "send N",
// "receive ID N", "handle N", "end"; the bytes of the last data sent.
class RecordingInterface final : public kqrefcounted<IQVDeviceSIOInterface> {
public:
    // The log is held by reference, so its owner must outlive this object.
    explicit RecordingInterface(std::vector<std::string>& log) : mLog(log) {}

    uint32 GetAccelTimeSkew() const override { return 0; }
    uint64 GetCommandQueueTime() const override { return 0; }
    uint64 GetCommandFrameEndTime() const override { return 0; }
    uint64 GetCommandDeassertTime() const override { return 0; }
    bool IsActiveCommandAccelerated() const override { return false; }
    void SetCommandDeassertCheckEnabled(bool) override {}
    void SetCommandTruncationEnabled(bool) override {}
    void SetReceiveByteTimeout(uint64) override {}
    void SetReceiveFrameTimeout(uint64) override {}
    void BeginCommand() override { mLog.push_back("begin"); }
    void SendData(const void* data, uint32 len, bool) override {
        mLog.push_back("send " + std::to_string(len));
        // Copies the bytes, so the caller may reuse its buffer; the previous contents are lost.
        // HandleCommand fills the same vector.
        mSent.assign((const uint8*)data, (const uint8*)data + len);
    }
    void SendACK() override { mLog.push_back("ack"); }
    void SendNAK() override { mLog.push_back("nak"); }
    void SendComplete(bool) override { mLog.push_back("complete"); }
    void SendError(bool) override { mLog.push_back("error"); }
    // Logs the request but delivers no bytes; a test that needs the reply must supply it to the
    // device itself.
    void ReceiveData(uint32 id, uint32 len, bool) override {
        mLog.push_back("receive " + std::to_string(id) + " " + std::to_string(len));
    }
    void SetTransferRate(uint32 bit, uint32 byte) override {
        mLog.push_back("rate " + std::to_string(bit) + " " + std::to_string(byte));
    }
    void SetSynchronousTransmit(bool) override {}
    void Delay(uint32) override {}
    void InsertFence(uint32) override {}
    void FlushQueue() override {}
    void EndCommand() override { mLog.push_back("end"); }
    void HandleCommand(const void* data, uint32 len, bool) override {
        mLog.push_back("handle " + std::to_string(len));
        mSent.assign((const uint8*)data, (const uint8*)data + len);
    }
    // Writes null so that the caller's pointer is never left unset.
    void SaveActiveCommandState(IQVObjectState** state) const override { *state = nullptr; }
    void LoadActiveCommandState(const IQVObjectState*) override {}

    std::vector<std::string>& mLog;
    std::vector<uint8> mSent;
};

class RecordingManager final : public IQVDeviceSIOManager {
public:
    kqrefptr<IQVDeviceSIOInterface> AddDevice(IQVDeviceSIO*) override {
        ++mAdded;
        // The raw pointer holds no reference: it is usable only while someone keeps the returned
        // one. A second AddDevice replaces it, though both interfaces share the log.
        mpInterface = new RecordingInterface(mLog);
        return kqrefptr<IQVDeviceSIOInterface>(mpInterface);
    }
    uint32 GetHighSpeedIndex() const override { return 0; }
    uint32 GetCyclesPerBitRecv() const override { return 93; }
    uint32 GetRecvResetCounter() const override { return 0; }
    uint32 GetCyclesPerBitSend() const override { return 93; }
    uint32 GetCyclesPerBitBiClock() const override { return 0; }
    void AddRawDevice(IQVDeviceRawSIO* d) override {
        mpRaw = d;
        ++mRawAdds;
    }
    void RemoveRawDevice(IQVDeviceRawSIO* d) override {
        // Clears the slot only for the device in it, so removing an earlier device leaves a later
        // one registered.
        if (mpRaw == d)
            mpRaw = nullptr;
    }
    void SendRawByte(uint8 c, uint32 cyclesPerBit, bool, bool, bool) override {
        // Both vectors grow together, so entry i of each describes the same byte.
        mRawSent.push_back(c);
        mRawBitTimes.push_back(cyclesPerBit);
    }
    void SetRawInput(bool) override {}
    bool IsSIOCommandAsserted() const override { return false; }
    bool IsSIOMotorAsserted() const override { return false; }
    bool IsSIOReadyAsserted() const override { return true; }
    bool IsSIOForceBreakAsserted() const override { return false; }
    void SetSIOInterrupt(IQVDeviceRawSIO*, bool asserted) override { mLog.push_back(asserted ? "interrupt on" : "interrupt off"); }
    void SetSIOProceed(IQVDeviceRawSIO*, bool asserted) override { mLog.push_back(asserted ? "proceed on" : "proceed off"); }
    void SetBiClockNotifyEnabled(IQVDeviceRawSIO*, bool) override {}
    void SetExternalClock(IQVDeviceRawSIO*, uint32, uint32) override {}

    // Joins the log without clearing it: "begin", "ack", "send 4" gives "begin ack send 4", with
    // no leading space.
    std::string Steps() const {
        std::string s;
        for (const std::string& e : mLog)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }

    std::vector<std::string> mLog;
    RecordingInterface* mpInterface = nullptr;  // the last one handed out
    IQVDeviceRawSIO* mpRaw = nullptr;
    int mAdded = 0;
    int mRawAdds = 0;
    std::vector<uint8> mRawSent;
    std::vector<uint32> mRawBitTimes;
};

}  // namespace serialtest
