// A bench for the serial bus manager on a real cycle scheduler: a scripted stand-in for POKEY's
// serial port and a PIA stand-in that log every call with its cycle, a machine with settable
// switches, and command-level and raw devices that record what the bus tells them. Scripts
// are tables of (cycle, event); the bus's answer is the log of bytes delivered to POKEY, each
// with its cycle.
#pragma once

#include <core/checksum.h>
#include <core/scheduler.h>
#include <sio/siomanager.h>

#include <functional>
#include <string>
#include <vector>

struct SIOBenchByte {
    uint64 mCycle;
    uint8 mValue;
    bool operator==(const SIOBenchByte&) const = default;
};

struct SIOBenchCall {
    uint64 mCycle;
    std::string mText;
    bool operator==(const SIOBenchCall&) const = default;
};

class SIOBenchPokey final : public IQVPokeySerialPort {
public:
    explicit SIOBenchPokey(QVScheduler& s) : mScheduler(s) {}

    void AddSIODevice(IQVPokeySIODevice* device) override { mpDevice = device; }
    void RemoveSIODevice(IQVPokeySIODevice* device) override {
        if (mpDevice == device)
            mpDevice = nullptr;
    }
    void ReceiveSIOByte(uint8 value, uint32 cyclesPerBit, bool simulateInput, bool burst, bool synchronous,
                        bool framingError) override {
        mReceived.push_back({mScheduler.GetTick64(), value});
        mBurst.push_back(burst);
        if (mbLogBytes)
            Log("receive " + std::to_string(value) + " " + std::to_string(cyclesPerBit) +
                (simulateInput ? " sim" : "") + (synchronous ? " sync" : "") + (framingError ? " framing" : ""));
    }
    void SetDataLine(bool level, uint64 changeTick) override {
        Log(std::string("data ") + (level ? "1 " : "0 ") + std::to_string(changeTick));
    }
    void SetExternalSerialClock(uint32 baseTick, uint32 period) override {
        Log("clock " + std::to_string(baseTick) + " " + std::to_string(period));
        mClockPeriod = period;
    }
    uint32 GetSerialCyclesPerBitRecv() const override { return mRecvCyclesPerBit; }
    uint32 GetSerialCyclesPerBitSend() const override { return mSendCyclesPerBit; }
    uint32 GetSerialBidirectionalClockPeriod() const override { return mBiClockPeriod; }
    uint32 GetSerialRecvResetCounter() const override { return mResetCounter; }
    void SetNotifyOnBiClockChange(kqfunction<void()> fn) override {
        mBiClockFn = std::move(fn);
        Log(mBiClockFn ? "biclock notify on" : "biclock notify off");
    }
    bool IsSerialForceBreakEnabled() const override { return mbForceBreak; }

    void Log(std::string text) { mCalls.push_back({mScheduler.GetTick64(), std::move(text)}); }

    QVScheduler& mScheduler;
    IQVPokeySIODevice* mpDevice = nullptr;
    std::vector<SIOBenchByte> mReceived;
    std::vector<bool> mBurst;
    std::vector<SIOBenchCall> mCalls;
    kqfunction<void()> mBiClockFn;
    uint32 mRecvCyclesPerBit = 94;
    uint32 mSendCyclesPerBit = 94;
    uint32 mBiClockPeriod = 0;
    uint32 mResetCounter = 0;
    uint32 mClockPeriod = 0;
    bool mbForceBreak = false;
    bool mbLogBytes = true;  // received bytes also as text in mCalls
};

class SIOBenchPIA final : public IQVSIOPIALines {
public:
    explicit SIOBenchPIA(QVScheduler& s) : mScheduler(s) {}

    int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) override {
        mpFn = fn;
        mpData = data;
        mMask = changeMask;
        return 7;
    }
    void FreeOutput(int index) override {
        if (index == 7)
            mpFn = nullptr;
    }
    void SetCA1(bool level) override { Log(level ? "CA1 high" : "CA1 low"); }
    void SetCB1(bool level) override { Log(level ? "CB1 high" : "CB1 low"); }

    // The PIA's CA2 output changes (motor control: low = on).
    void SetCA2Output(bool level) {
        if (mpFn)
            mpFn(mpData, level ? 0x10000 : 0);
    }

    void Log(const char* text) { mCalls.push_back({mScheduler.GetTick64(), text}); }

    QVScheduler& mScheduler;
    QVPIAOutputFn mpFn = nullptr;
    void* mpData = nullptr;
    uint32 mMask = 0;
    std::vector<SIOBenchCall> mCalls;
};

class SIOBenchMachine final : public IQVSIOMachine {
public:
    bool IsFastBootEnabled() const override { return mbFastBoot; }
    bool IsDiskSIOOverrideDetectEnabled() const override { return mbOverrideDetect; }
    bool IsCassetteSIOPatchEnabled() const override { return mbCassettePatch; }
    bool IsDiskDriveEnabled(uint32 index) const override { return (mEnabledDrives >> index) & 1; }
    uint32 GetDiskClientCount(uint32) const override { return 1; }
    IQVSIOCassetteBlocks* GetCassetteBlocks() override { return mpCassette; }
    void PulseStatusFlags(uint32 flags) override { mPulses.push_back(flags); }

    bool mbFastBoot = false;
    bool mbOverrideDetect = false;
    bool mbCassettePatch = false;
    uint32 mEnabledDrives = 0;
    IQVSIOCassetteBlocks* mpCassette = nullptr;
    std::vector<uint32> mPulses;
};

// A command-level device whose answers are scripted; it records what the bus tells it.
class SIOBenchDevice final : public QVDeviceSIO {
public:
    using CommandFn = std::function<QVSIOCommandReply(SIOBenchDevice&, const QVDeviceSIOCommand&)>;

    SIOBenchDevice(QVSIOManager& bus, CommandFn fn) : mOnCommand(std::move(fn)) {
        InitSIO(&bus);
    }
    ~SIOBenchDevice() { mpInterface = nullptr; }

    void InitSIO(IQVDeviceSIOManager* manager) override { mpInterface = manager->AddDevice(this); }
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override {
        mCommands.push_back(cmd);
        return mOnCommand ? mOnCommand(*this, cmd) : QVSIOCommandReply::Declined;
    }
    void OnSerialAbortCommand() override { ++mAborts; }
    void OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool checksumOK) override {
        const uint8* p = static_cast<const uint8*>(data);
        mReceived.push_back({id, std::vector<uint8>(p, p + len), checksumOK});
        if (mOnReceive)
            mOnReceive(*this, id);
    }
    void OnSerialFence(uint32 id) override {
        mFences.push_back(id);
        if (mOnFence)
            mOnFence(*this, id);
    }
    QVSIOCommandReply OnSerialAccelCommand(const QVDeviceSIORequest& request) override {
        mRequests.push_back(request);
        if (mOnRequest)
            return mOnRequest(*this, request);
        return OnSerialBeginCommand(request);
    }

    IQVDeviceSIOInterface& Sio() { return *mpInterface; }

    struct Receive {
        uint32 mId;
        std::vector<uint8> mData;
        bool mbChecksumOK;
    };

    CommandFn mOnCommand;
    std::function<void(SIOBenchDevice&, uint32)> mOnReceive;
    std::function<void(SIOBenchDevice&, uint32)> mOnFence;
    std::function<QVSIOCommandReply(SIOBenchDevice&, const QVDeviceSIORequest&)> mOnRequest;
    kqrefptr<IQVDeviceSIOInterface> mpInterface;
    std::vector<QVDeviceSIOCommand> mCommands;
    std::vector<QVDeviceSIORequest> mRequests;
    std::vector<Receive> mReceived;
    std::vector<uint32> mFences;
    int mAborts = 0;
};

// A raw device that logs every notification.
class SIOBenchRawDevice final : public IQVDeviceRawSIO {
public:
    explicit SIOBenchRawDevice(std::string name) : mName(std::move(name)) {}

    void OnCommandStateChanged(bool asserted) override { Note(asserted ? "command on" : "command off"); }
    void OnMotorStateChanged(bool asserted) override { Note(asserted ? "motor on" : "motor off"); }
    void OnBreakStateChanged(bool enabled) override { Note(enabled ? "break on" : "break off"); }
    void OnReadyStateChanged(bool asserted) override { Note(asserted ? "ready on" : "ready off"); }
    void OnBeginReceiveByte(uint8 c, bool, uint32) override { Note("begin " + std::to_string(c)); }
    void OnReceiveByte(uint8 c, bool command, uint32) override {
        Note("byte " + std::to_string(c) + (command ? " command" : ""));
    }
    void OnTruncateByte() override { Note("truncate"); }
    void OnSendReady() override { Note("send ready"); }
    void OnSerialBiClockChanged(uint32 period) override { Note("biclock " + std::to_string(period)); }

    void Note(const std::string& text) {
        mLog.push_back(text);
        if (mOnNote)
            mOnNote(text);
    }

    std::string mName;
    std::vector<std::string> mLog;
    std::function<void(const std::string&)> mOnNote;
};

// One event of a script: what the computer does at a cycle.
struct SIOBenchEvent {
    enum Kind : uint8 { kAssert, kRelease, kByte, kSerInReady };
    uint64 mCycle;
    Kind mKind;
    uint8 mValue = 0;
    uint32 mCyclesPerBit = 93;
};

class SIOBench {
public:
    // With a CPU and its hook manager the bus can serve the OS's serial entry.
    explicit SIOBench(QVCPUEmulator* cpu = nullptr, QVCPUHookManager* hooks = nullptr)
        : mPokey(mScheduler), mPIA(mScheduler) {
        mScheduler.SetRate(3579545, 2);
        mScheduler.RebaseTick64(0);
        mBus.Init(cpu, hooks, &mScheduler, &mPokey, &mPIA, &mMachine);
    }
    ~SIOBench() { mBus.Shutdown(); }

    void Cycle() {
        if (++mScheduler.mCountdown == 0)
            mScheduler.ProcessNextEvent();
        if (mOnCycle)
            mOnCycle();
    }
    void Run(uint64 cycles) {
        for (uint64 i = 0; i < cycles; ++i)
            Cycle();
    }
    void RunTo(uint64 cycle) {
        while (Now() < cycle)
            Cycle();
    }
    uint64 Now() const { return mScheduler.GetTick64(); }

    // A byte from the computer whose stop bit ends now; the bus's burst answer.
    bool Byte(uint8 c, uint32 cyclesPerBit = 93) {
        mBus.PokeyBeginWriteSIO(c, mBus.IsSIOCommandAsserted(), cyclesPerBit);
        return mBus.PokeyWriteSIO(c, mBus.IsSIOCommandAsserted(), cyclesPerBit, Now() - 10 * (uint64)cyclesPerBit,
                                  false, false);
    }

    // Plays the script: each event at its cycle (events at one cycle in table order).
    void Play(const std::vector<SIOBenchEvent>& script) {
        for (const SIOBenchEvent& e : script) {
            RunTo(e.mCycle);
            switch (e.mKind) {
                case SIOBenchEvent::kAssert:
                    mBus.PokeyBeginCommand();
                    break;
                case SIOBenchEvent::kRelease:
                    mBus.PokeyEndCommand();
                    break;
                case SIOBenchEvent::kByte:
                    Byte(e.mValue, e.mCyclesPerBit);
                    break;
                case SIOBenchEvent::kSerInReady:
                    mBus.PokeySerInReady();
                    break;
            }
        }
    }

    // A command frame as the OS sends it: assert at `start`, five bytes ten bit periods apart
    // (the checksum computed), release `releaseAfter` cycles after the last byte.
    static std::vector<SIOBenchEvent> Frame(uint64 start, uint8 device, uint8 command, uint8 aux1, uint8 aux2,
                                            uint64 releaseAfter = 300, uint32 cyclesPerBit = 93) {
        const uint8 bytes[4] = {device, command, aux1, aux2};
        std::vector<SIOBenchEvent> s{{start, SIOBenchEvent::kAssert}};
        const uint64 perByte = 10 * (uint64)cyclesPerBit;
        for (int i = 0; i < 5; ++i) {
            const uint8 v = i < 4 ? bytes[i] : QVComputeSIOChecksum(bytes, 4);
            s.push_back({start + (i + 1) * perByte, SIOBenchEvent::kByte, v, cyclesPerBit});
        }
        s.push_back({start + 5 * perByte + releaseAfter, SIOBenchEvent::kRelease});
        return s;
    }

    // One command as the computer sends it: the frame from `start` at the bit time, the data
    // bytes from 3,000 cycles after it, then running until the line has been quiet for 20,000
    // cycles. The bytes the computer received; `start` moves to 1,000 cycles after the end.
    std::vector<uint8> Exchange(uint64& start, uint8 device, uint8 command, uint8 aux1, uint8 aux2,
                                const std::vector<uint8>& data = {}, uint32 cyclesPerBit = 93) {
        const size_t from = mPokey.mReceived.size();
        Play(Frame(start, device, command, aux1, aux2, 300, cyclesPerBit));
        uint64 t = Now() + 3000;
        for (uint8 v : data) {
            RunTo(t);
            Byte(v, cyclesPerBit);
            t += 10 * (uint64)cyclesPerBit;
        }
        size_t seen = mPokey.mReceived.size();
        for (int quiet = 0; quiet < 2;) {
            Run(10000);
            quiet = mPokey.mReceived.size() == seen ? quiet + 1 : 0;
            seen = mPokey.mReceived.size();
        }
        start = Now() + 1000;
        std::vector<uint8> v;
        for (size_t i = from; i < mPokey.mReceived.size(); ++i)
            v.push_back(mPokey.mReceived[i].mValue);
        return v;
    }

    // The bytes delivered to POKEY from index `from` on.
    std::vector<SIOBenchByte> Received(size_t from = 0) const {
        return std::vector<SIOBenchByte>(mPokey.mReceived.begin() + (ptrdiff_t)from, mPokey.mReceived.end());
    }

    // Runs after every cycle (a slow scheduler's tick, say).
    std::function<void()> mOnCycle;
    QVScheduler mScheduler;
    SIOBenchPokey mPokey;
    SIOBenchPIA mPIA;
    SIOBenchMachine mMachine;
    QVSIOManager mBus;
};
