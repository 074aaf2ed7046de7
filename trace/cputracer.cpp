#include <trace/cputracer.h>

#include <algorithm>
#include <cpu/cpumemory.h>

namespace {

struct ContextInfo {
    const wchar_t* mpLabel;
    uint8 mChannel;
    uint32 mColor;
};

// Contexts 0/1, 2/3 and 4/5 are the idle and busy halves of the main program, CIO and SIO.
constexpr ContextInfo kContexts[10] = {
    {L"Idle", 0, 0xB0B0B0}, {L"Main", 1, 0xA0FFC0}, {L"Idle", 2, 0xB0B0B0}, {L"CIO", 2, 0xA0FFC0},
    {L"Idle", 3, 0xB0B0B0}, {L"SIO", 3, 0xA0FFC0},  {L"IRQ", 4, 0x4080FF},  {L"Imm", 5, 0xF9BC52},
    {L"Def", 5, 0xC2EF47},  {L"DLI", 6, 0xFF9050},
};

constexpr const wchar_t* kChannelNames[7] = {L"Idle", L"Main", L"CIO", L"SIO", L"IRQ", L"VBI", L"DLI"};

constexpr sint32 kContextMain = 1;
constexpr sint32 kContextCIO = 3;
constexpr sint32 kContextSIO = 5;
constexpr sint32 kContextIRQ = 6;
constexpr sint32 kContextImm = 7;
constexpr sint32 kContextDef = 8;
constexpr sint32 kContextDLI = 9;

// Display-list interrupts come before the vertical blank, which starts at scan line 248.
constexpr sint64 kVBlankPhase = 248 * 114;

// Instructions a wait loop is made of: branches, BIT, JMP abs, loads and compares (immediate, zero
// page, absolute), and stores to WSYNC, which halt the CPU until the end of the scan line.
bool IsIdleInsn(const QVCPUHistoryEntry& e) {
    switch (e.mOpcode[0]) {
        case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0:
        case 0x24: case 0x2C:
        case 0x4C:
        case 0xA9: case 0xA5: case 0xAD:
        case 0xA2: case 0xA6: case 0xAE:
        case 0xA0: case 0xA4: case 0xAC:
        case 0xC9: case 0xC5: case 0xCD:
        case 0xE0: case 0xE4: case 0xEC:
        case 0xC0: case 0xC4: case 0xCC:
            return true;
        case 0x8D: case 0x8E: case 0x8C:
            return e.mOpcode[1] == 0x0A && e.mOpcode[2] == 0xD4;
        default:
            return false;
    }
}

bool IsIdleContext(sint32 c) { return c <= 4 && !(c & 1); }

// A 32-bit cycle stamp as a 64-bit tick: the tick nearest to the batch's tick with those low 32
// bits. Stamps lie shortly before the batch, also when the 32-bit counter has wrapped since.
uint64 WidenStamp(uint64 tick, uint32 stamp) {
    return tick + (uint64)(sint64)(sint32)(stamp - (uint32)tick);
}

void FormatLineNumber(KQStringW& label, const void* args) {
    label.sprintf(L"%u", *(const uint32*)args);
}

}  // namespace

QVCPUTraceProcessor::QVCPUTraceProcessor() {
    ResetStack();
}

QVCPUTraceProcessor::~QVCPUTraceProcessor() = default;

void QVCPUTraceProcessor::ResetStack() {
    for (StackLevel& level : mStack)
        level = StackLevel{0xFF, 0};
}

void QVCPUTraceProcessor::Init(uint8 initialS, QVDebugDisasmMode mode, uint8 subCycles, QVTraceContext* context,
                               bool history, bool basic, QVCPUEmulatorMemory* memory,
                               const QVCPUTimestampDecoder& decoder, bool asyncPacking) {
    const uint64 base = context->mBaseTick;
    const double spt = context->mSecondsPerTick;

    QVTraceGroup* group = context->mpCollection->AddGroup(L"CPU", kQVTraceGroupType_Normal);
    for (uint32 i = 0; i < 7; ++i)
        mpChannels[i] = group->AddSimpleChannel(base, spt, kChannelNames[i]);
    if (basic)
        mpBasicChannel = group->AddFormattedChannel(base, spt, L"BASIC");

    if (history) {
        QVTraceGroup* historyGroup = context->mpCollection->AddGroup(L"CPU History", kQVTraceGroupType_CPUHistory);
        mpHistoryChannel = new QVTraceChannelCPUHistory(base, spt, L"History", mode, subCycles, context->mpMemTracker,
                                                        asyncPacking);
        historyGroup->AddChannel(mpHistoryChannel);
        mpHistoryChannel->SetTimestampDecoder(decoder);
    }

    mbBasic = basic;
    mpMemory = memory;
    mbCallReturn = false;
    mTrackedS = initialS;
    mContext = kContextMain;
    mSpanStart = base;
    mIdleCount = 0;
    mIdleStart = 0;
    mLastLineNumber = 0xFFFFFFFF;
    mLastLinePointer = 0xFFFFFFFF;
    mLastLineTime = 0;
    ResetStack();
    if (mpHistoryChannel)
        mpHistoryChannel->BeginEvents();
}

void QVCPUTraceProcessor::Shutdown() {
    if (mpHistoryChannel)
        mpHistoryChannel->EndEvents();
    for (auto& channel : mpChannels)
        channel.reset();
    mpHistoryChannel.reset();
    mpBasicChannel.reset();
}

// LDA ($8A),Y is how the BASIC interpreter reads the statement it runs; the line number is the
// first word of the line that pointer addresses.
void QVCPUTraceProcessor::ProcessBasic(const QVCPUHistoryEntry& e, uint64 t) {
    if (e.mOpcode[0] != 0xB1 || e.mOpcode[1] != 0x8A)
        return;

    const uint32 pointer = (e.mEA - e.mY) & 0xFFFF;
    if (pointer == mLastLinePointer)
        return;
    mLastLinePointer = pointer;

    const uint32 line = mpMemory->CPUDebugReadByte((uint16)pointer) +
                        ((uint32)mpMemory->CPUDebugReadByte((uint16)(pointer + 1)) << 8);
    if (line == mLastLineNumber)
        return;

    if (mLastLineTime && mpBasicChannel) {
        void* args = mpBasicChannel->AddRawFormattedTickEvent(mLastLineTime, t, 0xA0FFC0, sizeof(uint32),
                                                              alignof(uint32), FormatLineNumber);
        *(uint32*)args = mLastLineNumber;
    }
    mLastLineNumber = line;
    mLastLineTime = t;
}

void QVCPUTraceProcessor::ProcessInsns(uint64 tick, const QVCPUHistoryEntry* const* entries, size_t count,
                                       const QVCPUTimestampDecoder& decoder) {
    mIdleCount = std::min<uint32>(mIdleCount, 0x800000);

    for (size_t i = 0; i < count; ++i) {
        const QVCPUHistoryEntry& e = *entries[i];
        const uint8 op = e.mOpcode[0];
        const uint64 t = WidenStamp(tick, e.mCycle);

        if (mpHistoryChannel)
            mpHistoryChannel->AddEvent(t, e);

        const bool irq = (e.mFlags & QVCPUHistoryEntry::kFlagIRQ) != 0;
        const bool nmi = (e.mFlags & QVCPUHistoryEntry::kFlagNMI) != 0;
        const bool stackCheck = mbCallReturn || irq || nmi;
        mbCallReturn = op == 0x20 || op == 0x40 || op == 0x60;

        if (mbBasic)
            ProcessBasic(e, t);

        // An instruction with I set (or an interrupt's first) keeps the context; one with I clear
        // ends an IRQ handler's span and turns the vertical blank's immediate part into its
        // deferred part, which runs with interrupts on.
        sint32 next = mContext;
        if (!(e.mP & 0x04) && !irq && !nmi) {
            if (mContext > kContextDef)
                next = kContextMain;
            else if (mContext == kContextIRQ)
                next = kContextMain;
            else if (mContext == kContextImm)
                next = kContextDef;
        }

        bool forced = false;
        if (stackCheck) {
            const uint8 s = e.mS;
            if (s > mTrackedS) {
                // Returns: the levels popped give back the contexts saved when they were pushed.
                for (uint32 j = mTrackedS; j < s; ++j) {
                    StackLevel& level = mStack[j];
                    if (level.mContext != 0xFF) {
                        next = level.mContext;
                        mIdleCount = level.mIdleCount;
                        mIdleStart = 0;
                    }
                    level = StackLevel{0xFF, 0};
                }
                mTrackedS = s;
            } else if (s < mTrackedS) {
                // Calls and interrupts: the level of the return address keeps the caller's context.
                for (uint32 j = mTrackedS - 1u; j > s; --j)
                    mStack[j] = StackLevel{0xFF, 0};
                mStack[s] = StackLevel{(uint8)mContext, (uint8)std::min<uint32>(mIdleCount, 255)};
                mTrackedS = s;
            }

            if (nmi && !irq) {
                sint64 phase = (sint64)(sint32)(e.mCycle - decoder.mFrameTimestampBase);
                if (decoder.mCyclesPerFrame) {
                    phase %= decoder.mCyclesPerFrame;
                    if (phase < 0)
                        phase += decoder.mCyclesPerFrame;
                }
                next = phase < kVBlankPhase ? kContextDLI : kContextImm;
                mIdleCount = 0;
                forced = true;
            } else if (irq && !nmi) {
                next = kContextIRQ;
                mIdleCount = 0;
                forced = true;
            } else if (!irq && op == 0x4C && (e.mPC == 0xE456 || e.mPC == 0xE459)) {
                next = e.mPC == 0xE456 ? kContextCIO : kContextSIO;
                mIdleCount = 0;
                forced = true;
            }
        }

        // Idle detection in the main program, CIO and SIO: 24 wait-loop instructions in a row
        // make an idle span that starts at the first of them.
        if (next <= kContextSIO) {
            const bool idle = IsIdleInsn(e);
            if (IsIdleContext(next)) {
                if (!idle)
                    ++next;
            } else if (idle) {
                if (!mIdleCount++)
                    mIdleStart = t;
                if (mIdleCount >= 24)
                    --next;
            } else {
                mIdleCount = 0;
            }
        }

        if (next == mContext && !forced)
            continue;

        uint64 at = t;
        if (IsIdleContext(next) && mIdleStart)
            at = mIdleStart;
        if (at > mSpanStart) {
            const ContextInfo& info = kContexts[mContext];
            mpChannels[info.mChannel]->AddRawTickEvent(mSpanStart, at, info.mpLabel, info.mColor);
        }
        mContext = next;
        mSpanStart = at;
        mIdleCount = 0;
    }
}

// ---- QVCPUTracer ------------------------------------------------------------------------------

QVCPUTracer::QVCPUTracer() = default;

QVCPUTracer::~QVCPUTracer() {
    Shutdown();
}

void QVCPUTracer::Init(QVCPUEmulator* cpu, QVScheduler* fast, QVScheduler* slow,
                       IQVCPUTimestampDecoderProvider* provider, QVTraceContext* context, bool history, bool basic,
                       bool asyncPacking) {
    mpCPU = cpu;
    mpFastScheduler = fast;
    mpSlowScheduler = slow;
    mpProvider = provider;
    mbBasic = basic;

    cpu->SetTracingEnabled(true);
    mProcessor.Init(cpu->GetS(), cpu->GetDisasmMode(), (uint8)cpu->GetSubCycles(), context, history, basic,
                    cpu->GetMemory(), provider->GetTimestampDecoder(), asyncPacking);
    mHistoryPosition = cpu->GetHistoryCounter() + 1;
    slow->SetEvent(GetPeriod(), this, 1, mpEvent);
}

void QVCPUTracer::Shutdown() {
    if (mpCPU) {
        Update();
        mpCPU->SetTracingEnabled(false);
        mpCPU = nullptr;
    }
    if (mpSlowScheduler) {
        mpSlowScheduler->UnsetEvent(mpEvent);
        mpSlowScheduler = nullptr;
    }
    mProcessor.Shutdown();
}

void QVCPUTracer::OnScheduledEvent(uint32) {
    mpEvent = nullptr;
    mpSlowScheduler->SetEvent(GetPeriod(), this, 1, mpEvent);
    Update();
}

void QVCPUTracer::Reschedule() {
    if (mpSlowScheduler)
        mpSlowScheduler->SetEvent(GetPeriod(), this, 1, mpEvent);
}

// Entry number n lies at ring position n mod 131,072. The newest entry is held back as the
// lookahead of the batch, so each entry is processed exactly once, one drain late.
void QVCPUTracer::Update() {
    if (!mpCPU)
        return;

    const uint32 counter = mpCPU->GetHistoryCounter();
    uint32 n = counter - mHistoryPosition;
    if ((sint32)n < 0)
        return;
    mHistoryPosition = counter;
    n &= QVCPUEmulator::kHistoryLength - 1;
    if (!n)
        return;

    const QVCPUTimestampDecoder decoder = mpProvider->GetTimestampDecoder();
    const uint64 tick = mpFastScheduler->GetTick64();
    const QVCPUHistoryEntry* ring = mpCPU->GetHistory();

    const QVCPUHistoryEntry* list[257];
    uint32 number = counter - n - 1;
    list[0] = &ring[number & (QVCPUEmulator::kHistoryLength - 1)];
    while (n) {
        const uint32 chunk = std::min<uint32>(n, 256);
        for (uint32 i = 1; i <= chunk; ++i)
            list[i] = &ring[(number + i) & (QVCPUEmulator::kHistoryLength - 1)];
        mProcessor.ProcessInsns(tick, list, chunk, decoder);
        list[0] = list[chunk];
        number += chunk;
        n -= chunk;
    }
}
