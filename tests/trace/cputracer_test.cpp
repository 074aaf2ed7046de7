// The CPU tracer on a real CPU: a small machine (64 KiB of RAM, the CPU, a cycle scheduler and a
// scan-line scheduler) runs short programs while tracing, and the spans in the "CPU" channels are
// checked against the instruction history.
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <cpu/cpumemory.h>
#include <trace/cputracer.h>
#include <trace/tracecollection.h>

#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cputracer_test {

class FlatMemory final : public QVCPUEmulatorMemory {
public:
    FlatMemory() {
        for (uint32 i = 0; i < 256; ++i) {
            mPages[i] = (QVCPUPageEntry)mRAM;
            mCPUReadBankMap[i] = mCPUWriteBankMap[i] = mPages;
        }
        std::copy_n(mPages, 256, mCPUReadPageMap);
        std::copy_n(mPages, 256, mCPUWritePageMap);
        mpCPUReadAddressPageMap = mOffsets;
    }

    uint8 CPUReadByte(uint32 address) override { return mRAM[address & 0xFFFF]; }
    uint8 CPUExtReadByte(uint16 address, uint8) override { return mRAM[address]; }
    sint32 CPUExtReadByteAccel(uint16 address, uint8, bool) override { return mRAM[address]; }
    uint8 CPUDebugReadByte(uint16 address) const override { return mRAM[address]; }
    uint8 CPUDebugExtReadByte(uint16 address, uint8) const override { return mRAM[address]; }
    void CPUWriteByte(uint16 address, uint8 value) override { mRAM[address] = value; }
    void CPUExtWriteByte(uint16 address, uint8, uint8 value) override { mRAM[address] = value; }
    sint32 CPUExtWriteByteAccel(uint16 address, uint8, uint8 value, bool) override {
        mRAM[address] = value;
        return 0;
    }

    void Load(uint16 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            mRAM[address++] = b;
    }

    uint8 mRAM[65536] = {};

private:
    QVCPUPageEntry mPages[256];
    uint32 mOffsets[256] = {};
};

struct Span {
    std::wstring mLabel;
    uint64 mStart;
    uint64 mEnd;

    bool operator==(const Span&) const = default;
};

void PrintTo(const Span& s, std::ostream* os) {
    *os << std::string(s.mLabel.begin(), s.mLabel.end()) << " [" << s.mStart << ", " << s.mEnd << ")";
}

QVTraceGroup* FindGroup(const QVTraceCollection& collection, const wchar_t* name) {
    return QVTestFindGroup(collection, name);
}

// A time of the channel as the tick it was made from.
uint64 TickOfTime(uint64 origin, double secondsPerTick, double time) {
    return origin + (uint64)std::llround(time / secondsPerTick);
}

// Every span of the "CPU" group's channels, in time order.
std::vector<Span> CollectSpans(const QVTraceCollection& collection) {
    std::vector<Span> spans;
    const QVTraceGroup* cpu = FindGroup(collection, L"CPU");
    for (size_t i = 0; i < 7; ++i) {
        auto* channel = static_cast<QVTraceChannelSimple*>(cpu->GetChannel(i));
        const uint64 origin = channel->GetTickOrigin();
        const double spt = channel->GetSecondsPerTick();
        for (const QVTestTraceEvent& ev : QVTestReadEvents(*channel))
            spans.push_back({ev.mLabel, TickOfTime(origin, spt, ev.mStart), TickOfTime(origin, spt, ev.mEnd)});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.mStart < b.mStart; });
    return spans;
}

// The CPU's cycle is the cycle scheduler's tick, as in the machine; the scan-line scheduler
// ticks every 114 cycles.
class TraceMachine final : public QVCPUEmulatorCallbacks, public IQVCPUTimestampDecoderProvider {
public:
    TraceMachine() : mpCPU(std::make_unique<QVCPUEmulator>()), mCPU(*mpCPU) {
        mCPU.Init(&mMem, nullptr, this);
        mMem.Load(0xFFFC, {0x00, 0x20});
        mContext.mpCollection = &mCollection;
        mContext.mBaseTick = mFast.GetTick64();
        mContext.mSecondsPerTick = 1.0 / 1789772.5;
        mContext.mpMemTracker = &mTracker;
    }

    uint32 CPUGetCycle() override { return mFast.GetTick(); }
    uint32 CPUGetUnhaltedCycle() override { return mFast.GetTick(); }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mFast.GetTick(); }
    void CPUGetHistoryTimes(QVCPUHistoryEntry* entry) const override {
        entry->mCycle = mFast.GetTick();
        entry->mUnhaltedCycle = mFast.GetTick();
    }
    QVCPUTimestampDecoder GetTimestampDecoder() const override { return mDecoder; }

    void StartTracing(bool history, bool basic) { mTracer.Init(&mCPU, &mFast, &mSlow, this, &mContext, history, basic); }

    // Runs whole cycles; mAt holds actions run before the cycle of that tick.
    void Run(uint32 cycles) {
        for (uint32 i = 0; i < cycles; ++i) {
            const auto it = mAt.find(mFast.GetTick());
            if (it != mAt.end())
                it->second();
            ASSERT_EQ(mCPU.Advance(), kQVCPUStopNone);
            if (++mFast.mCountdown == 0)
                mFast.ProcessNextEvent();
            if (++mLineCycle == 114) {
                mLineCycle = 0;
                if (++mSlow.mCountdown == 0)
                    mSlow.ProcessNextEvent();
            }
        }
    }

    // The history records written so far, oldest first.
    std::vector<QVCPUHistoryEntry> History() const {
        std::vector<QVCPUHistoryEntry> entries;
        const uint32 count = mCPU.GetHistoryCounter();
        for (uint32 n = count - std::min<uint32>(count, QVCPUEmulator::kHistoryLength); n != count; ++n)
            entries.push_back(mCPU.GetHistory()[n & (QVCPUEmulator::kHistoryLength - 1)]);
        return entries;
    }

    uint64 TickOf(const QVCPUHistoryEntry& e) const {
        return mContext.mBaseTick + (uint32)(e.mCycle - (uint32)mContext.mBaseTick);
    }

    // Tick of the first (or nth) instruction executed at pc.
    uint64 TickAt(uint16 pc, int nth = 0) const {
        for (const QVCPUHistoryEntry& e : History()) {
            if (e.mPC == pc && nth-- == 0)
                return TickOf(e);
        }
        ADD_FAILURE() << "no instruction at " << pc;
        return 0;
    }

    QVTraceGroup* Group(const wchar_t* name) const { return FindGroup(mCollection, name); }
    std::vector<Span> Spans() const { return CollectSpans(mCollection); }

    FlatMemory mMem;
    std::unique_ptr<QVCPUEmulator> mpCPU;
    QVCPUEmulator& mCPU;
    QVScheduler mFast;
    QVScheduler mSlow;
    uint32 mLineCycle = 0;
    QVCPUTimestampDecoder mDecoder{0, 0, 114 * 262};
    QVTraceCollection mCollection;
    QVTraceMemoryTracker mTracker;
    QVTraceContext mContext;
    QVCPUTracer mTracer;
    std::map<uint32, std::function<void()>> mAt;
};

// Busy work, a call into CIO through its vector, then a wait loop on VCOUNT that an IRQ
// interrupts; the IRQ handler re-enables interrupts before it returns.
void LoadMainProgram(FlatMemory& mem) {
    mem.Load(0x2000, {
        0x58,              // CLI
        0xA2, 0x03,        // LDX #3
        0xCA,              // DEX
        0xD0, 0xFD,        // BNE *-1
        0x20, 0x56, 0xE4,  // JSR $E456
        0xAD, 0x0B, 0xD4,  // wait: LDA $D40B
        0xC9, 0x40,        // CMP #$40
        0xD0, 0xF9,        // BNE wait
    });
    mem.Load(0xE456, {0x4C, 0x00, 0xE5});              // JMP $E500 (the CIO vector)
    mem.Load(0xE500, {0xA9, 0x01, 0xEA, 0xEA, 0x60});  // LDA #1, NOP, NOP, RTS
    mem.Load(0x3000, {0x48, 0x58, 0xEA, 0x68, 0x40});  // PHA, CLI, NOP, PLA, RTI
    mem.Load(0xFFFE, {0x00, 0x30});
}

TEST(CPUTracer, ContextsOfMainCIOIdleAndIRQ) {
    TraceMachine m;
    LoadMainProgram(m.mMem);
    m.StartTracing(false, false);
    const uint32 irqAt = m.mFast.GetTick() + 300;
    m.mAt[irqAt] = [&] { m.mCPU.AssertIRQ(0); };
    m.mAt[irqAt + 12] = [&] { m.mCPU.NegateIRQ(); };
    m.Run(600);
    m.mTracer.Shutdown();

    // The idle count restarts with each change of context, so the wait loop's run of 24 begins at
    // its second instruction; the return from the IRQ restores the saved Idle context at once.
    const std::vector<QVCPUHistoryEntry> history = m.History();
    size_t rti = 0;
    while (rti < history.size() && history[rti].mPC != 0x3004)
        ++rti;
    ASSERT_LT(rti + 1, history.size());
    const uint64 afterRTI = m.TickOf(history[rti + 1]);
    const std::vector<Span> expected = {
        {L"Main", m.mContext.mBaseTick, m.TickAt(0xE456)},
        {L"CIO", m.TickAt(0xE456), m.TickAt(0x2009)},
        {L"Main", m.TickAt(0x2009), m.TickAt(0x200C)},
        {L"Idle", m.TickAt(0x200C), m.TickAt(0x3000)},
        {L"IRQ", m.TickAt(0x3000), m.TickAt(0x3002)},
        {L"Main", m.TickAt(0x3002), afterRTI},
    };
    EXPECT_EQ(m.Spans(), expected);
}

// 23 wait-loop instructions in a row leave the main program busy; the 24th makes an Idle span
// that reaches back to the first of its run.
TEST(CPUTracer, IdleNeedsTwentyFourWaitInstructions) {
    TraceMachine m;
    uint16 a = 0x2000;
    const auto emit = [&](std::initializer_list<uint8> bytes) {
        m.mMem.Load(a, bytes);
        a = (uint16)(a + bytes.size());
    };
    emit({0xE8});  // INX
    for (int i = 0; i < 23; ++i)
        emit({0xA9, 0x00});  // LDA #0
    const uint16 second = (uint16)(a + 1);
    emit({0xE8});
    for (int i = 0; i < 24; ++i)
        emit({0xA9, 0x00});
    const uint16 busy = a;
    emit({0xE8, 0x4C, (uint8)busy, (uint8)(busy >> 8)});  // INX, JMP back to it
    m.StartTracing(false, false);
    m.Run(300);
    m.mTracer.Shutdown();
    EXPECT_EQ(m.Spans(), (std::vector<Span>{{L"Main", m.mContext.mBaseTick, m.TickAt(second)},
                                            {L"Idle", m.TickAt(second), m.TickAt(busy)}}));
}

// An NMI starts a display-list interrupt before scan line 248 (28,272 cycles into the frame) and
// the vertical blank's immediate part from there on; CLI in the handler ends a DLI span and turns
// the immediate part into the deferred part, and RTI gives the main program back.
TEST(CPUTracer, NMIBeforeAndAtTheVerticalBlank) {
    const auto run = [](uint32 phase, std::vector<Span>& spans, std::vector<uint64>& ticks) {
        TraceMachine m;
        m.mMem.Load(0x2000, {0xE8, 0x4C, 0x00, 0x20});               // INX, JMP $2000
        m.mMem.Load(0x3100, {0x48, 0x58, 0xEA, 0x68, 0x40, 0xEA});  // PHA, CLI, NOP, PLA, RTI
        m.mMem.Load(0xFFFA, {0x00, 0x31});
        m.StartTracing(false, false);
        const uint32 nmiAt = m.mFast.GetTick() + 100;
        m.mAt[nmiAt] = [&] { m.mCPU.AssertNMI(); };
        m.Run(140);
        // The decoder is read at the drain: place the frame start so that the instruction with
        // the NMI mark lies at the phase asked for.
        uint32 taken = 0;
        for (const QVCPUHistoryEntry& e : m.History()) {
            if (e.mFlags & QVCPUHistoryEntry::kFlagNMI)
                taken = e.mCycle;
        }
        m.mDecoder.mFrameTimestampBase = taken - phase;
        m.Run(100);
        m.mTracer.Shutdown();
        spans = m.Spans();
        const std::vector<QVCPUHistoryEntry> history = m.History();
        size_t rti = 0;
        while (rti < history.size() && history[rti].mPC != 0x3104)
            ++rti;
        ticks = {m.mContext.mBaseTick, m.TickAt(0x3100), m.TickAt(0x3102), m.TickOf(history.at(rti + 1))};
    };

    std::vector<Span> spans;
    std::vector<uint64> t;
    run(28271, spans, t);
    EXPECT_EQ(spans, (std::vector<Span>{{L"Main", t[0], t[1]}, {L"DLI", t[1], t[2]}}));
    run(28272, spans, t);
    EXPECT_EQ(spans, (std::vector<Span>{{L"Main", t[0], t[1]}, {L"Imm", t[1], t[2]}, {L"Def", t[2], t[3]}}));
}

// Several drains of well over 256 entries each: every instruction reaches the history channel
// once, in order, except the newest, which waits for the next drain.
TEST(CPUTracer, HistoryGroupGetsEveryInstructionOnce) {
    TraceMachine m;
    m.mMem.Load(0x2000, {0xE8, 0xC8, 0xEA, 0x4C, 0x00, 0x20});  // INX, INY, NOP, JMP $2000
    m.StartTracing(true, false);
    const uint32 first = m.mCPU.GetHistoryCounter();
    m.Run(20000);

    const QVTraceGroup* cpu = m.Group(L"CPU");
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->GetType(), 0u);
    std::vector<std::wstring> names;
    for (size_t i = 0; i < cpu->GetChannelCount(); ++i)
        names.push_back(cpu->GetChannel(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Idle", L"Main", L"CIO", L"SIO", L"IRQ", L"VBI", L"DLI"}));

    const QVTraceGroup* group = m.Group(L"CPU History");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetType(), 3u);
    ASSERT_EQ(group->GetChannelCount(), 1u);
    auto* channel = static_cast<QVTraceChannelCPUHistory*>(group->GetChannel(0));
    EXPECT_STREQ(channel->GetName(), L"History");

    // No new entries: nothing is written.
    m.mTracer.Update();
    m.mTracer.Shutdown();
    const uint32 count = channel->GetEventCount();
    m.mTracer.Update();
    EXPECT_EQ(channel->GetEventCount(), count);

    const std::vector<QVCPUHistoryEntry> history = m.History();
    const uint32 written = m.mCPU.GetHistoryCounter() - first;
    ASSERT_GT(written, 3 * 256u);
    ASSERT_EQ(count, written - 1);
    const size_t offset = history.size() - written;
    const QVTraceChannelCPUHistoryCursor start = channel->StartHistoryIteration(0, 0);
    for (uint32 i = 0; i < count;) {
        const QVCPUHistoryEntry* entries[256];
        const uint32 n = channel->ReadHistoryEvents(start, entries, i, 256);
        ASSERT_GT(n, 0u);
        for (uint32 j = 0; j < n; ++j, ++i) {
            ASSERT_EQ(memcmp(entries[j], &history[offset + i], sizeof(QVCPUHistoryEntry)), 0) << i;
            ASSERT_EQ(TickOfTime(channel->GetTickOrigin(), channel->GetSecondsPerTick(),
                                 channel->GetEventTime(start, i)),
                      m.TickOf(history[offset + i]))
                << i;
        }
    }
    EXPECT_EQ(m.mTracker.GetBytes(), channel->GetTraceSize());
    EXPECT_FALSE(m.mCPU.IsTracingEnabled());
}

// History stamps are the low 32 bits of the cycle; a drain taken just after they wrap widens them
// to the ticks nearest the drain's tick, before and after the wrap alike, so the spans run on
// without a gap. Main program, an IRQ taken at $0_FFFF_FFF0, its handler's first instruction with
// I clear at $1_0000_0010 (back to Main), drained at $1_0000_0100.
TEST(CPUTracer, DrainAcrossTheCycleCounterWrap) {
    kqrefptr<QVTraceCollection> collectionRef(new QVTraceCollection);
    QVTraceCollection& collection = *collectionRef;
    QVTraceMemoryTracker tracker;
    QVTraceContext context;
    context.mpCollection = &collection;
    context.mBaseTick = 0xFFFF0000ull;
    context.mSecondsPerTick = 1.0 / 1789772.5;
    context.mpMemTracker = &tracker;
    FlatMemory mem;
    QVCPUTraceProcessor processor;
    processor.Init(0xFF, QVDebugDisasmMode::k6502, 1, &context, true, false, &mem, {}, false);

    struct Insn {
        uint32 mStamp;
        uint16 mPC;
        uint8 mP, mS, mFlags;
    };
    const Insn insns[4] = {
        {0xFFFFFF00u, 0x2000, 0x30, 0xFF, 0},
        {0xFFFFFFF0u, 0x3000, 0x34, 0xFC, QVCPUHistoryEntry::kFlagIRQ},
        {0x00000010u, 0x3001, 0x30, 0xFC, 0},
        {0x00000020u, 0x3002, 0x30, 0xFC, 0},
    };
    QVCPUHistoryEntry entries[4] = {};
    const QVCPUHistoryEntry* list[4];
    for (uint32 i = 0; i < 4; ++i) {
        entries[i].mCycle = insns[i].mStamp;
        entries[i].mUnhaltedCycle = insns[i].mStamp;
        entries[i].mPC = insns[i].mPC;
        entries[i].mP = insns[i].mP;
        entries[i].mS = insns[i].mS;
        entries[i].mFlags = insns[i].mFlags;
        entries[i].mOpcode[0] = 0xEA;
        list[i] = &entries[i];
    }
    processor.ProcessInsns(0x100000100ull, list, 3, {});
    processor.Shutdown();

    EXPECT_EQ(CollectSpans(collection), (std::vector<Span>{{L"Main", 0xFFFF0000ull, 0xFFFFFFF0ull},
                                                           {L"IRQ", 0xFFFFFFF0ull, 0x100000010ull}}));
    const QVTraceGroup* group = FindGroup(collection, L"CPU History");
    ASSERT_NE(group, nullptr);
    auto* history = static_cast<QVTraceChannelCPUHistory*>(group->GetChannel(0));
    ASSERT_EQ(history->GetEventCount(), 3u);
    const QVTraceChannelCPUHistoryCursor start = history->StartHistoryIteration(0, 0);
    const uint64 ticks[3] = {0xFFFFFF00ull, 0xFFFFFFF0ull, 0x100000010ull};
    for (uint32 i = 0; i < 3; ++i)
        EXPECT_EQ(TickOfTime(0xFFFF0000ull, context.mSecondsPerTick, history->GetEventTime(start, i)), ticks[i]) << i;
}

// The BASIC interpreter reads each statement through LDA ($8A),Y; a new line number closes an
// event labelled with the line that ran. A new pointer to the same number changes nothing.
TEST(CPUTracer, BasicLineNumbers) {
    TraceMachine m;
    m.mMem.Load(0x2000, {
        0xA0, 0x00,        // LDY #0
        0xA9, 0x00,        // LDA #$00
        0x85, 0x8A,        // STA $8A
        0xA9, 0x40,        // LDA #$40
        0x85, 0x8B,        // STA $8B
        0xB1, 0x8A,        // $200A: LDA ($8A),Y -> line 10
        0xA9, 0x10, 0x85, 0x8A,
        0xB1, 0x8A,        // $2010: line 20
        0xA9, 0x20, 0x85, 0x8A,
        0xB1, 0x8A,        // $2016: line 20 again, elsewhere
        0xA9, 0x30, 0x85, 0x8A,
        0xB1, 0x8A,        // $201C: line 30
        0x4C, 0x1E, 0x20,  // JMP *
    });
    m.mMem.Load(0x4000, {10, 0});
    m.mMem.Load(0x4010, {20, 0});
    m.mMem.Load(0x4020, {20, 0});
    m.mMem.Load(0x4030, {30, 0});
    m.StartTracing(false, true);
    m.Run(400);
    m.mTracer.Shutdown();

    const QVTraceGroup* cpu = m.Group(L"CPU");
    ASSERT_EQ(cpu->GetChannelCount(), 8u);
    auto* basic = static_cast<QVTraceChannelFormatted*>(cpu->GetChannel(7));
    EXPECT_STREQ(basic->GetName(), L"BASIC");
    const auto t = [&](uint64 tick) { return basic->TickToTime(tick); };
    EXPECT_EQ(QVTestReadEvents(*basic),
              (std::vector<QVTestTraceEvent>{{t(m.TickAt(0x200A)), t(m.TickAt(0x2010)), 0, 0xA0FFC0, true, L"10"},
                                             {t(m.TickAt(0x2010)), t(m.TickAt(0x201C)), 0, 0xA0FFC0, true, L"20"}}));
}

}  // namespace cputracer_test
