// A bench for one POKEY (or a stereo pair) on a real cycle scheduler: fakes for the machine
// (IRQ line with cycle stamps, key pacing), a trace output, a serial device and a cassette
// that log what POKEY tells them, and a clock that calls the scan-line and frame hooks every
// 114 and 262 x 114 cycles. Register writes between Cycle() calls happen in the CPU's slot
// of the current cycle, after that cycle's events.
#pragma once

#include <chips/audio/pokey.h>
#include <chips/audio/pokeytables.h>

#include <memory>
#include <string>
#include <vector>

struct PokeyIRQChange {
    uint64 mCycle;
    bool mAssert;
    bool mCpuBased;
};

class PokeyFakeMachine final : public IQVPokeyEmulatorConnections {
public:
    explicit PokeyFakeMachine(QVScheduler& s) : mScheduler(s) {}

    void PokeyAssertIRQ(bool cpuBased) override { mChanges.push_back({mScheduler.GetTick64(), true, cpuBased}); }
    void PokeyNegateIRQ(bool cpuBased) override { mChanges.push_back({mScheduler.GetTick64(), false, cpuBased}); }
    void PokeyBreak() override {}
    bool PokeyIsInInterrupt() const override { return false; }
    bool PokeyIsKeyPushOK(uint8 code, bool force) const override {
        mKeyAsks.push_back({code, force});
        return mbKeyPushOK;
    }

    // Cycles of every assertion, in order.
    std::vector<uint64> Asserts() const {
        std::vector<uint64> v;
        for (const PokeyIRQChange& c : mChanges)
            if (c.mAssert)
                v.push_back(c.mCycle);
        return v;
    }

    QVScheduler& mScheduler;
    std::vector<PokeyIRQChange> mChanges;
    bool mbKeyPushOK = true;
    mutable std::vector<std::pair<uint8, bool>> mKeyAsks;
};

class PokeyFakeTrace final : public IQVPokeyTraceOutput {
public:
    void AddIRQ(uint64 start, uint64 end) override { mIntervals.push_back({start, end}); }
    std::vector<std::pair<uint64, uint64>> mIntervals;
};

// A serial bus party that records every call as text and can answer bytes.
class PokeyFakeSIO final : public IQVPokeySIODevice {
public:
    explicit PokeyFakeSIO(QVScheduler& s) : mScheduler(s) {}

    struct Written {
        uint8 mValue;
        bool mCommand;
        uint32 mCyclesPerBit;
        uint64 mStart;
        uint64 mEnd;
    };

    void PokeyAttachDevice(QVPokeyEmulator* pokey) override { mpPokey = pokey; }
    void PokeyBeginWriteSIO(uint8 value, bool, uint32) override { mBegun.push_back(value); }
    bool PokeyWriteSIO(uint8 value, bool command, uint32 cyclesPerBit, uint64 startTime, bool, bool) override {
        mWritten.push_back({value, command, cyclesPerBit, startTime, mScheduler.GetTick64()});
        return mbAccept;
    }
    void PokeyBeginCommand() override { mCalls.push_back("begin command"); }
    void PokeyEndCommand() override { mCalls.push_back("end command"); }
    void PokeySerInReady() override {
        ++mReadyCount;
        if (mNextBurstByte >= 0) {
            const uint8 v = (uint8)mNextBurstByte;
            mNextBurstByte = -1;
            mpPokey->ReceiveSIOByte(v, 94, false, true, false, false);
        }
    }
    void PokeySetBreak(bool enabled) override { mCalls.push_back(enabled ? "break on" : "break off"); }

    QVScheduler& mScheduler;
    QVPokeyEmulator* mpPokey = nullptr;
    bool mbAccept = false;
    int mReadyCount = 0;
    int mNextBurstByte = -1;
    std::vector<uint8> mBegun;
    std::vector<Written> mWritten;
    std::vector<std::string> mCalls;
};

class PokeyFakeCassette final : public IQVPokeyCassetteDevice {
public:
    void PokeyChangeSerialRate(uint32 halfBit) override { mCalls.push_back("rate " + std::to_string(halfBit)); }
    void PokeyResetSerialInput() override { mCalls.push_back("reset input"); }
    void PokeyBeginCassetteData(uint8 skctl) override { mCalls.push_back("begin " + std::to_string(skctl)); }
    void PokeyWriteCassetteData(uint8 value, uint32 cyclesPerBit) override {
        mCalls.push_back("write " + std::to_string(value) + " " + std::to_string(cyclesPerBit));
    }
    void PokeyChangeForceBreak(bool enabled) override { mCalls.push_back(enabled ? "break on" : "break off"); }

    std::vector<std::string> mCalls;
};

class PokeyBench {
public:
    explicit PokeyBench(bool stereo = false)
        : mTables(std::make_unique<QVPokeyTables>()),
          mMachine(mScheduler),
          mSecondaryMachine(mScheduler),
          mPokey(std::make_unique<QVPokeyEmulator>(false)),
          mSecondary(std::make_unique<QVPokeyEmulator>(true)) {
        mPokey->Init(&mMachine, &mScheduler, nullptr, mTables.get());
        mSecondary->Init(&mSecondaryMachine, &mScheduler, nullptr, mTables.get());
        mPokey->GetRenderer().SetFireRecording(true);
        mSecondary->GetRenderer().SetFireRecording(true);
        if (stereo)
            mPokey->SetSlave(mSecondary.get());
    }

    // One machine cycle: the cycle's events, then the scan-line and frame hooks at a line end.
    void Cycle() {
        if (++mScheduler.mCountdown == 0) {
            ++mExpiries;
            mScheduler.ProcessNextEvent();
        }
        if (++mLineCycle == 114) {
            mLineCycle = 0;
            mPokey->AdvanceScanLine();
            if (++mLine == 262) {
                mLine = 0;
                mPokey->AdvanceFrame(false, mScheduler.GetTick64());
                mScheduler.UpdateTick64();
            }
        }
    }

    void Run(uint64 cycles) {
        for (uint64 i = 0; i < cycles; ++i)
            Cycle();
    }

    void RunTo(uint64 cycle64) {
        while (Now64() < cycle64)
            Cycle();
    }

    // Runs until the IRQ line has been asserted count more times (at most limit cycles);
    // each assertion is acknowledged at once by clearing and restoring IRQEN.
    void RunAcknowledging(size_t count, uint64 limit = 10000000) {
        size_t seen = 0;
        for (uint64 i = 0; i < limit && seen < count; ++i) {
            const size_t before = mMachine.mChanges.size();
            Cycle();
            bool asserted = false;
            for (size_t k = before; k < mMachine.mChanges.size(); ++k)
                asserted |= mMachine.mChanges[k].mAssert;
            if (asserted) {
                ++seen;
                const uint8 irqen = (uint8)mPokey->ReadBackWriteRegister(14);
                Write(14, 0);
                Write(14, irqen);
            }
        }
    }

    void Write(uint8 address, uint8 value) { mPokey->WriteByte(address, value); }
    uint8 Read(uint8 address) { return mPokey->ReadByte(address); }

    uint32 Now() const { return mScheduler.GetTick(); }
    uint64 Now64() const { return mScheduler.GetTick64(); }

    std::vector<uint64> Fires(int channel, QVPokeyEmulator* pokey = nullptr) {
        const kqfastvector<uint32> fires = (pokey ? pokey : mPokey.get())->GetRenderer().TakeFires(channel);
        // Fire times are 32-bit; the bench never runs long enough for them to wrap twice.
        std::vector<uint64> v;
        const uint64 now = Now64();
        for (uint32 t : fires)
            v.push_back(now - (uint32)(Now() - t));
        return v;
    }

    QVScheduler mScheduler;
    std::unique_ptr<QVPokeyTables> mTables;
    PokeyFakeMachine mMachine;
    PokeyFakeMachine mSecondaryMachine;
    std::unique_ptr<QVPokeyEmulator> mPokey;
    std::unique_ptr<QVPokeyEmulator> mSecondary;
    uint32 mLineCycle = 0;
    uint32 mLine = 0;
    uint64 mExpiries = 0;
};

// Intervals between consecutive values.
inline std::vector<uint64> PokeyIntervals(const std::vector<uint64>& v) {
    std::vector<uint64> d;
    for (size_t i = 1; i < v.size(); ++i)
        d.push_back(v[i] - v[i - 1]);
    return d;
}
