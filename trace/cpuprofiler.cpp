#include <trace/cpuprofiler.h>

#include <cpu/cpu.h>
#include <cpu/cpumemory.h>

#include <algorithm>

namespace cpuprofiler {

// Scan lines between updates: BASIC lines are short, so their updates come often enough that
// a batch rarely spans two lines.
constexpr uint32 kUpdateLines = 32;
constexpr uint32 kBasicLinesUpdateLines = 2;
constexpr uint32 kMaxBatch = 255;

// The BASIC interpreter keeps the address of the current statement's line in $8A/$8B; the line
// number is the first word there.
constexpr uint16 kBasicLinePointer = 0x8A;

class Factory final : public IQVCPUProfilerFactory {
public:
    IQVCPUProfilerService* CreateCPUProfiler(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory,
                                             QVCPUEmulatorCallbacks* callbacks, QVScheduler* fast, QVScheduler* slow,
                                             IQVCPUTimestampDecoderProvider* provider) override {
        auto* profiler = new QVCPUProfiler;
        profiler->Init(cpu, memory, callbacks, fast, slow, provider);
        return profiler;
    }
};

}  // namespace cpuprofiler

void QVBindCPUProfilerFactory() {
    static cpuprofiler::Factory factory;
    QVSetCPUProfilerFactory(&factory);
}

QVCPUProfiler::QVCPUProfiler() = default;

QVCPUProfiler::~QVCPUProfiler() {
    if (mpSlowScheduler)
        mpSlowScheduler->UnsetEvent(mpEvent);
}

void QVCPUProfiler::Init(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory, QVCPUEmulatorCallbacks* callbacks,
                         QVScheduler* fast, QVScheduler* slow, IQVCPUTimestampDecoderProvider* provider) {
    mpCPU = cpu;
    mpMemory = memory;
    mpCallbacks = callbacks;
    mpFastScheduler = fast;
    mpSlowScheduler = slow;
    mpProvider = provider;
}

void QVCPUProfiler::SetBoundaryRule(QVProfileBoundaryRule rule, uint32 address1, uint32 address2) {
    mBuilder.SetBoundaryRule(rule, address1, address2);
}

void QVCPUProfiler::SetGlobalAddressesEnabled(bool enable) { mBuilder.SetGlobalAddressesEnabled(enable); }

void QVCPUProfiler::Start(QVProfileMode mode, QVProfileCounterMode counterA, QVProfileCounterMode counterB) {
    mMode = mode;
    mBuilder.Init(mode, counterA, counterB);
    mBuilder.SetS(mpCPU->GetS());
    mLastHistoryCounter = mpCPU->GetHistoryCounter();
    mbSkipFirst = true;
    if (mode == QVProfileMode::kBasicLines)
        mpSlowScheduler->SetEvent(cpuprofiler::kBasicLinesUpdateLines, this, kEventUpdateBasicLines, mpEvent);
    else
        mpSlowScheduler->SetEvent(cpuprofiler::kUpdateLines, this, kEventUpdate, mpEvent);
    mBuilder.OpenFrame(mpCallbacks->CPUGetCycle(), mpCallbacks->CPUGetUnhaltedCycle(),
                       mpProvider->GetTimestampDecoder());
}

// A frame that EndFrame left unstarted is not kept: at the end too it holds only what ran
// after the frame's end.
void QVCPUProfiler::End() {
    if (!IsRunning())
        return;
    Update();
    mpSlowScheduler->UnsetEvent(mpEvent);
    mBuilder.CloseFrame(mpCallbacks->CPUGetCycle(), mpCallbacks->CPUGetUnhaltedCycle(), mBuilder.IsFrameStarted());
    mBuilder.Finalize();
}

void QVCPUProfiler::NewFrame(bool update, bool started) {
    if (!IsRunning())
        return;
    if (update)
        Update();
    mBuilder.AdvanceFrame(mpCallbacks->CPUGetCycle(), mpCallbacks->CPUGetUnhaltedCycle(), started,
                          mpProvider->GetTimestampDecoder());
}

void QVCPUProfiler::BeginFrame() { NewFrame(true, true); }

void QVCPUProfiler::EndFrame() { NewFrame(true, false); }

void QVCPUProfiler::AdvanceFrame(bool started) { NewFrame(false, started); }

void QVCPUProfiler::GetSession(QVProfileSession& session) { mBuilder.TakeSession(session); }

void QVCPUProfiler::OnScheduledEvent(uint32 id) {
    if (id != kEventUpdate && id != kEventUpdateBasicLines)
        return;
    mpEvent = nullptr;  // the scheduler has let go of the event that fired
    if (id == kEventUpdate)
        mpSlowScheduler->SetEvent(cpuprofiler::kUpdateLines, this, kEventUpdate, mpEvent);
    else
        mpSlowScheduler->SetEvent(cpuprofiler::kBasicLinesUpdateLines, this, kEventUpdateBasicLines, mpEvent);
    Update();
}

// History entry n lies at ring position n mod the ring's length. Each entry is counted with the
// one after it (whose stamps end it), so the newest waits for the next update; the entry before
// the first one after Start ran before the start.
void QVCPUProfiler::Update() {
    if (!IsRunning())
        return;
    const uint32 mask = QVCPUEmulator::kHistoryLength - 1;
    const uint32 counter = mpCPU->GetHistoryCounter();
    uint32 n = (counter - mLastHistoryCounter) & mask;
    if (!n)
        return;
    uint32 index = mLastHistoryCounter - 1;
    mLastHistoryCounter = counter;
    if (mbSkipFirst) {
        mbSkipFirst = false;
        ++index;
        if (!--n)
            return;
    }

    const QVCPUTimestampDecoder decoder = mpProvider->GetTimestampDecoder();
    // The global PC base is that of the 6502's memory map alone.
    const bool global = mBuilder.IsGlobalAddressesEnabled() && mpCPU->GetCPUMode() == QVCPUMode::k6502;
    uint32 line = 0;
    if (mMode == QVProfileMode::kBasicLines) {
        const uint16 lineAddress = (uint16)(mpMemory->CPUDebugReadByte(cpuprofiler::kBasicLinePointer) |
                                            (mpMemory->CPUDebugReadByte(cpuprofiler::kBasicLinePointer + 1) << 8));
        line = mpMemory->CPUDebugReadByte(lineAddress) |
               ((uint32)mpMemory->CPUDebugReadByte((uint16)(lineAddress + 1)) << 8);
    }

    const QVCPUHistoryEntry* ring = mpCPU->GetHistory();
    const QVCPUHistoryEntry* list[cpuprofiler::kMaxBatch + 1];
    while (n) {
        const uint32 batch = std::min(n, cpuprofiler::kMaxBatch);
        for (uint32 i = 0; i <= batch; ++i)
            list[i] = &ring[(index + i) & mask];
        if (mMode == QVProfileMode::kBasicLines)
            mBuilder.UpdateBasicLines(decoder, line, list, batch);
        else
            mBuilder.Update(decoder, list, batch, global);
        index += batch;
        n -= batch;
    }
}
