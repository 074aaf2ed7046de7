// A small machine around ANTIC and GTIA for tests and benchmarks: 64 KB of RAM with GTIA at
// $D000 and ANTIC at $D400, the fast scheduler, the machine-cycle loop exactly as the
// simulator runs it, recorders of NMIs, RDY and line and frame ends, and a 456 x 312 row buffer
// that GTIA renders into. The CPU is a parameter of the loop: a scripted bus-cycle player
// (ScriptCPU below) or the real 6502 (RealCPU).
#pragma once

#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <chips/video/videoconnections.h>
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <cpu/cpudebug.h>
#include <pixmap/pixmap.h>

#include <bitset>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace videotest {

struct Event {
    enum Kind : uint8 {
        kDLI,
        kVBI,
        kResetNMI,
        kRDYAssert,
        kRDYNegate,
        kEndFrame,
        kOnVBlank,
        kAbnormalDMA,
        kSpeaker,
        kSelectController,
    };
    Kind mKind;
    uint32 mFrame;
    uint32 mY;
    uint32 mX;

    bool operator==(const Event&) const = default;
};

// What the machine asks of its CPU outside the per-cycle call.
class TestCPU {
public:
    virtual bool IsNextCycleWrite() = 0;
    virtual uint8 GetHeldValue() = 0;
    virtual void AssertNMI() {}
    virtual void SetRDY(bool /*halted*/) {}

protected:
    ~TestCPU() = default;
};

class Machine final : public QVCPUEmulatorMemory,
                      public QVAnticEmulatorConnections,
                      public IQVGTIAEmulatorConnections,
                      public IQVSimulatorEventManager {
public:
    static constexpr uint32 kRowBytes = 456;
    static constexpr uint32 kRows = 312;

    Machine() : mFrameBuffer(kRowBytes * kRows) {
        mGTIA.Init(this);
        mAntic.Init(this, &mGTIA, &mScheduler, this, &mBusValue);
        mAntic.ColdReset();
        mScanPixmap = KQPixmap{};
        mScanPixmap.data = mFrameBuffer.data();
        mScanPixmap.width = (sint32)kRowBytes;
        mScanPixmap.height = (sint32)kRows;
        mScanPixmap.pitch = kRowBytes;
        mScanPixmap.format = kKQPixmapFormat_Pal8;
        mGTIA.SetScanTarget(&mScanPixmap);
        mGTIA.SetDefectMode(QVGTIADefectMode::kNone);

        for (uint32 page = 0; page < 256; ++page) {
            const bool hardware = page == 0xD0 || page == 0xD4;
            mPageMap[page] = hardware ? kPageTagged : (QVCPUPageEntry)mRAM;
            mCPUReadPageMap[page] = mCPUWritePageMap[page] = mPageMap[page];
            mPageOffsets[page] = 0;
        }
        for (uint32 bank = 0; bank < 256; ++bank)
            mCPUReadBankMap[bank] = mCPUWriteBankMap[bank] = mPageMap;
        mpCPUReadAddressPageMap = mPageOffsets;
    }

    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void SetCPU(TestCPU* cpu) { mpCPU = cpu; }

    // One machine cycle, in the simulator's order.
    template<class CPU>
    __attribute__((always_inline)) void RunCycle(CPU& cpu) {
        if (++mScheduler.mCountdown == 0) {
            mbInEvent = true;
            mScheduler.ProcessNextEvent();
            mbInEvent = false;
        }
        uint8 action = mAntic.mDMAPattern[++mAntic.mX];
        if (action >= 0x40)
            action = mAntic.AdvanceSpecial();
        if (!((action | mAntic.mWSyncActive) & 1))
            cpu.Cycle(*this);
        mAntic.ExecuteAction(action, mReader);
        mAntic.mHaltedCycles += action & 1;
    }

    // Cycles x + 1 to end as one CPU stretch of the simulator runs them across ANTIC's special
    // cycles in late (bit c for cycle c, from QVAnticEmulator::GetLateSpecialCycles): the CPU's
    // cycles first, all held cycles counted (the late players' fetches hold the CPU), then in
    // order each special cycle's work at its own position and tick and each cycle's fetch; the
    // data bus is left by the last cycle that drove it. No other special cycle, event or WSYNC
    // halt may fall in the span, and the CPU may not touch the chips or the memory ANTIC fetches
    // meanwhile. Together, the late cycles before each fetch run in one call, as the simulator's
    // loop runs those before a stretch's first fetch; otherwise one call each.
    template<class CPU>
    void RunLateSpan(CPU& cpu, uint32 end, uint32 late, bool together = false) {
        const uint32 x = mAntic.mX;
        const sint32 countdown = mScheduler.mCountdown;
        const uint32 lateHeld = late & mAntic.GetLateHeldCycles();
        auto isLate = [late](uint32 c) { return c < 32 && ((late >> c) & 1); };
        uint8 actions[QVAnticEmulator::kCyclesPerLine + 1];
        uint32 held = 0;
        uint32 lastCPU = 0;
        uint8 cpuBus = 0;
        for (uint32 c = x + 1; c <= end; ++c) {
            ++mScheduler.mCountdown;
            mAntic.mX = c;
            const uint8 entry = mAntic.mDMAPattern[c];
            actions[c] = !isLate(c) ? entry : ((lateHeld >> c) & 1) ? QVAnticEmulator::kActionHalt : entry & 0x3F;
            if (!(actions[c] & 1)) {
                cpu.Cycle(*this);
                lastCPU = c;
                cpuBus = mBusValue;
            }
            held += actions[c] & 1;
        }
        mAntic.mHaltedCycles += held;
        uint32 lastFetch = 0;
        uint32 pending = 0;
        const auto runLate = [&] {
            if (!pending)
                return;
            mAntic.mX = x;
            mScheduler.mCountdown = countdown;
            mAntic.RunLateSpecialCycles(pending);
            pending = 0;
        };
        for (uint32 c = x + 1; c <= end; ++c) {
            if (isLate(c)) {
                pending |= 1u << c;
                if (!together)
                    runLate();
                if ((lateHeld >> c) & 1)
                    lastFetch = c;
            }
            if (actions[c] > 1) {
                runLate();
                mAntic.ExecuteAction(actions[c], mReader);
                lastFetch = c;
            }
        }
        runLate();
        mAntic.mX = end;
        mScheduler.mCountdown = countdown + (sint32)(end - x);
        if (lastCPU > lastFetch)
            mBusValue = cpuBus;
    }

    template<class CPU>
    void Run(CPU& cpu, uint64 cycles) {
        for (uint64 i = 0; i < cycles; ++i)
            RunCycle(cpu);
    }

    // Runs until the cycle just executed is (y, x) of some frame (x = 0 is the line's first).
    template<class CPU>
    void RunUntilAfter(CPU& cpu, uint32 y, uint32 x) {
        do {
            RunCycle(cpu);
        } while (!(mAntic.mY == y && mAntic.mX == x));
    }

    template<class CPU>
    void RunFrames(CPU& cpu, uint32 frames) {
        const uint32 target = mAntic.mFrame + frames;
        while (mAntic.mFrame != target)
            RunCycle(cpu);
    }

    // ---- the bus -------------------------------------------------------------------------------
    uint8 Read(uint16 address) {
        uint8 v;
        if ((address >> 8) == 0xD0)
            v = mGTIA.ReadByte((uint8)address);
        else if ((address >> 8) == 0xD4)
            v = mAntic.ReadByte((uint8)address);
        else
            v = mRAM[address];
        mBusValue = v;
        return v;
    }

    void Write(uint16 address, uint8 value) {
        mBusValue = value;
        if ((address >> 8) == 0xD0)
            mGTIA.WriteByte((uint8)address, value);
        else if ((address >> 8) == 0xD4)
            mAntic.WriteByte((uint8)address, value);
        else
            mRAM[address] = value;
    }

    void Load(uint16 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            mRAM[address++] = b;
    }

    const uint8* Row(uint32 y) const { return mFrameBuffer.data() + (size_t)y * kRowBytes; }
    // Overwrites every row with a pattern, so that the pixels a frame leaves unwritten show.
    void ScribbleRows(uint8 seed) {
        for (size_t i = 0; i < mFrameBuffer.size(); ++i)
            mFrameBuffer[i] = (uint8)(seed + 7 * i);
    }

    std::vector<Event> EventsOf(Event::Kind kind) const {
        std::vector<Event> r;
        for (const Event& e : mEvents) {
            if (e.mKind == kind)
                r.push_back(e);
        }
        return r;
    }

    // ---- QVCPUEmulatorMemory: the hardware pages are tagged ---------------------------------------
    uint8 CPUReadByte(uint32 address) override { return Read((uint16)address); }
    uint8 CPUExtReadByte(uint16 address, uint8) override { return Read(address); }
    sint32 CPUExtReadByteAccel(uint16 address, uint8, bool) override { return Read(address); }
    uint8 CPUDebugReadByte(uint16 address) const override { return mRAM[address]; }
    uint8 CPUDebugExtReadByte(uint16 address, uint8) const override { return mRAM[address]; }
    void CPUWriteByte(uint16 address, uint8 value) override { Write(address, value); }
    void CPUExtWriteByte(uint16 address, uint8, uint8 value) override { Write(address, value); }
    sint32 CPUExtWriteByteAccel(uint16 address, uint8, uint8 value, bool) override {
        Write(address, value);
        return 0;
    }

    // ---- ANTIC's connections -----------------------------------------------------------------
    uint8 AnticReadByte(uint32 address) override { return mRAM[address & 0xFFFF]; }
    void AnticAssertNMI_DLI() override {
        Record(Event::kDLI);
        if (mpCPU)
            mpCPU->AssertNMI();
    }
    void AnticAssertNMI_VBI() override {
        Record(Event::kVBI);
        if (mpCPU)
            mpCPU->AssertNMI();
    }
    void AnticAssertNMI_RES() override {
        Record(Event::kResetNMI);
        if (mpCPU)
            mpCPU->AssertNMI();
    }
    void AnticAssertRDY() override {
        Record(Event::kRDYAssert);
        if (mpCPU)
            mpCPU->SetRDY(true);
    }
    void AnticNegateRDY() override {
        Record(Event::kRDYNegate);
        if (mpCPU)
            mpCPU->SetRDY(false);
    }
    // With mbDriveFrames the machine plays the simulator's part in the frame pipeline: the frame
    // ends and the next one begins as the beam enters line 248.
    void AnticEndFrame() override {
        Record(Event::kEndFrame);
        if (mbDriveFrames) {
            mGTIA.UpdateScreen(false, false);
            mbFrameRefused = !mGTIA.BeginFrame(mAntic.mFrame, 248, false, false);
        }
    }
    void AnticEndScanline() override { mLineStartTime = mScheduler.GetTick(); }
    bool AnticIsNextCPUCycleWrite() override { return mpCPU && mpCPU->IsNextCycleWrite(); }
    uint8 AnticGetCPUHeldCycleValue() override { return mpCPU ? mpCPU->GetHeldValue() : 0xFF; }
    void AnticForceNextCPUCycleSlow() override {}
    void AnticOnVBlank() override { Record(Event::kOnVBlank); }

    // ---- GTIA's connections --------------------------------------------------------------------
    uint32 GTIAGetXClock() override { return 2 * mAntic.mX; }
    uint32 GTIAGetTimestamp() override { return mScheduler.GetTick(); }
    uint64 GTIAGetTimestamp64() override { return mScheduler.GetTick64(); }
    void GTIASetSpeaker(bool) override { Record(Event::kSpeaker); }
    void GTIASelectController(uint8, bool) override { Record(Event::kSelectController); }
    void GTIARequestAnticSync(int offset) override { mAntic.SyncWithGTIA(offset); }
    uint32 GTIAGetLineEdgeTimingId(uint32 cycle) override {
        const uint32 lineStart = mScheduler.GetTick() - mAntic.mX;
        return lineStart + (mAntic.mX >= cycle ? 114 : 0);
    }

    // ---- simulator events ------------------------------------------------------------------------
    void NotifyEvent(uint32 event) override {
        if (event == QVAnticEmulator::kEventAbnormalDMA)
            Record(Event::kAbnormalDMA);
    }

    // Scheduled events run at the start of a cycle, before ANTIC moves x on: they are
    // recorded at the cycle they start.
    void Record(Event::Kind kind) {
        uint32 frame = mAntic.mFrame;
        uint32 y = mAntic.mY;
        uint32 x = mAntic.mX;
        if (mbInEvent && ++x == QVAnticEmulator::kCyclesPerLine) {
            x = 0;
            if (++y == mAntic.mScanlinesPerFrame) {
                y = 0;
                ++frame;
            }
        }
        if (mbRecording)
            mEvents.push_back(Event{kind, frame, y, x});
    }

    QVScheduler mScheduler;
    QVGTIAEmulator mGTIA;
    QVAnticEmulator mAntic;
    uint8 mRAM[65536] = {};
    std::vector<Event> mEvents;
    bool mbRecording = true;
    bool mbInEvent = false;
    bool mbDriveFrames = false;
    bool mbFrameRefused = false;
    uint32 mLineStartTime = 0;

private:
    struct Reader {
        Machine& mMachine;
        uint8 operator()(uint32 address) const { return mMachine.mRAM[address & 0xFFFF]; }
    };

    Reader mReader{*this};
    TestCPU* mpCPU = nullptr;
    std::vector<uint8> mFrameBuffer;
    KQPixmap mScanPixmap;
    QVCPUPageEntry mPageMap[256];
    uint32 mPageOffsets[256];
};

// A CPU that plays a script of bus cycles, one per cycle ANTIC leaves it, and idles with reads
// of address 0 when the script is empty. Every cycle it runs is marked in a per-line map.
class ScriptCPU final : public TestCPU {
public:
    struct Op {
        bool mWrite;
        uint16 mAddress;
        uint8 mValue;
    };

    // Where a scripted cycle ran.
    struct Done {
        Op mOp;
        uint32 mFrame;
        uint32 mY;
        uint32 mX;
        uint8 mValue;  // the byte read or written
    };

    void Cycle(Machine& m) {
        mRan[m.mAntic.mY][m.mAntic.mX] = true;
        if (mOps.empty()) {
            m.Read(0);
            return;
        }
        const Op op = mOps.front();
        mOps.pop_front();
        const uint8 v = op.mWrite ? op.mValue : m.Read(op.mAddress);
        if (op.mWrite)
            m.Write(op.mAddress, op.mValue);
        mDone.push_back(Done{op, m.mAntic.mFrame, m.mAntic.mY, m.mAntic.mX, v});
    }

    bool IsNextCycleWrite() override { return !mOps.empty() && mOps.front().mWrite; }
    uint8 GetHeldValue() override { return 0xEA; }
    // Where an NMI reached the CPU: after how many scripted cycles.
    void AssertNMI() override { mNMIs.push_back((uint32)mDone.size()); }

    void Write(uint16 address, uint8 value) { mOps.push_back(Op{true, address, value}); }
    void Read(uint16 address) { mOps.push_back(Op{false, address, 0}); }

    void ClearRan() {
        for (auto& line : mRan)
            line.reset();
    }
    uint32 FreeCycles(uint32 y) const { return (uint32)mRan[y].count(); }

    std::deque<Op> mOps;
    std::vector<Done> mDone;
    std::vector<uint32> mNMIs;
    std::bitset<114> mRan[312];
};

// The main CPU with untagged RAM and the two hardware pages routed through the machine.
class RealCPU final : public TestCPU, public QVCPUEmulatorCallbacks {
public:
    explicit RealCPU(Machine& m) : mMachine(m), mpCPU(std::make_unique<QVCPUEmulator>()) {
        mpCPU->Init(&m, nullptr, this);
        m.SetCPU(this);
    }

    void Cycle(Machine&) { mpCPU->Advance6502(); }

    QVCPUEmulator& CPU() { return *mpCPU; }

    bool IsNextCycleWrite() override { return mpCPU->IsNextCycleWrite(); }
    uint8 GetHeldValue() override { return mpCPU->GetHeldCycleValue(); }
    void AssertNMI() override { mpCPU->AssertNMI(); }
    void SetRDY(bool halted) override {
        if (halted)
            mpCPU->AssertRDY();
        else
            mpCPU->NegateRDY();
    }

    uint32 CPUGetCycle() override { return mMachine.mScheduler.GetTick(); }
    uint32 CPUGetUnhaltedCycle() override { return mMachine.mScheduler.GetTick() - mMachine.mAntic.mHaltedCycles; }
    uint32 CPUGetUnhaltedAndRDYCycle() override {
        return mMachine.mAntic.GetUnhaltedCycle(mMachine.mScheduler.GetTick());
    }
    void CPUGetHistoryTimes(QVCPUHistoryEntry* entry) const override {
        entry->mCycle = mMachine.mScheduler.GetTick();
        entry->mUnhaltedCycle = mMachine.mScheduler.GetTick();
    }

private:
    Machine& mMachine;
    std::unique_ptr<QVCPUEmulator> mpCPU;
};

// ---- setup and inspection helpers -----------------------------------------------------------------

// Loads a display list at $3000 and starts ANTIC on it with the DMACTL value.
inline void StartDisplayList(Machine& m, std::initializer_list<uint8> dl, uint8 dmactl) {
    m.Load(0x3000, dl);
    m.mAntic.WriteByte(0x02, 0x00);
    m.mAntic.WriteByte(0x03, 0x30);
    m.mAntic.WriteByte(0x00, dmactl);
}

// Everything written to the debugger console while f runs.
inline std::string CaptureConsole(const std::function<void()>& f) {
    std::string text;
    QVConsoleSetOutput([&text](const char* s) { text += s; });
    f();
    QVConsoleSetOutput({});
    return text;
}

// The pattern line of DumpDMAPattern: one character per cycle 0..113.
inline std::string PatternLine(const Machine& m) {
    const std::string dump = CaptureConsole([&] { m.mAntic.DumpDMAPattern(); });
    size_t pos = 0;
    for (int i = 0; i < 3; ++i)
        pos = dump.find('\n', pos) + 1;
    return dump.substr(pos, 114);
}

}  // namespace videotest
