#include <chips/audio/pokey.h>

#include <base/cpufeatures.h>
#include <chips/audio/audiooutput.h>
#include <chips/audio/pokeytables.h>

#include <cstring>

QVPokeyEmulator::QVPokeyEmulator(bool isSecondary)
    : mpRenderer(new QVPokeyRenderer()), mpConsole(&mNullConsole), mbIsSecondary(isSecondary) {}

QVPokeyEmulator::~QVPokeyEmulator() = default;

void QVPokeyEmulator::Init(IQVPokeyEmulatorConnections* connections, QVScheduler* scheduler,
                           IQVAudioOutput* audioOutput, QVPokeyTables* tables) {
    mpConn = connections;
    mpScheduler = scheduler;
    mpAudioOutput = audioOutput;
    mpTables = tables;
    UpdateMixTable();

    IQVSyncAudioSamplePlayer* samplePlayer = audioOutput ? audioOutput->AsMixer().GetEdgeSamplePlayer() : nullptr;
    mpRenderer->Init(scheduler, tables, samplePlayer);
    mpRenderer->StartBlock();

    for (int i = 0; i < 8; ++i) {
        mPotPos[i] = kPotNoPaddle;
        mPotRate[i] = 0;
    }
    ColdReset();
}

void QVPokeyEmulator::SetConsoleOutput(QVConsoleOutput* output) {
    mpConsole = output ? output : &mNullConsole;
}

void QVPokeyEmulator::SetTraceOutput(IQVPokeyTraceOutput* output) {
    mpTraceOutput = output;
    mbIRQTraceOpen = false;
}

void QVPokeyEmulator::SetSpeaker(bool on) {
    if (mpRenderer->SetSpeaker(on))
        mbSpeakerChanged = true;
}

void QVPokeyEmulator::SetSecondaryChannelEnabled(int channel, bool enabled) {
    if (mpSlave)
        mpSlave->SetChannelEnabled(channel, enabled);
}

bool QVPokeyEmulator::IsSecondaryChannelEnabled(int channel) const {
    return mpSlave ? mpSlave->IsChannelEnabled(channel) : true;
}

void QVPokeyEmulator::SetNonlinearMixingEnabled(bool enable) {
    if (mbNonlinearMixing == enable)
        return;
    mbNonlinearMixing = enable;
    UpdateMixTable();
    mpRenderer->SetFiltersEnabled(enable);
    if (mpAudioOutput)
        mpAudioOutput->SetFiltersEnabled(enable);
}

void QVPokeyEmulator::SetSpeakerFilterEnabled(bool enable) {
    if (mbSpeakerFilterEnabled == enable)
        return;
    mbSpeakerFilterEnabled = enable;
    if (mbSpeakerFilterSupported)
        mpRenderer->SetSpeakerFilterEnabled(enable);
}

void QVPokeyEmulator::SetSpeakerFilterSupported(bool supported) {
    if (mbSpeakerFilterSupported == supported)
        return;
    mbSpeakerFilterSupported = supported;
    if (mbSpeakerFilterEnabled)
        mpRenderer->SetSpeakerFilterEnabled(supported);
}

void QVPokeyEmulator::SetSpeakerVolumeOverride(float volume) {
    if (mSpeakerVolumeOverride == volume)
        return;
    mSpeakerVolumeOverride = volume;
    UpdateMixTable();
}

void QVPokeyEmulator::UpdateMixTable() {
    if (mbIsSecondary || !mpTables)
        return;
    QVPokeyFillMixTable(*mpTables, mbNonlinearMixing, mSpeakerVolumeOverride);
}

// ---------------------------------------------------------------------------------------------
// Register file

void QVPokeyEmulator::WriteByte(uint8 address, uint8 value) {
    address &= mAddressMask;
    mLastWritten[address] = value;

    if (address >= 16) {
        if (mpSlave)
            mpSlave->WriteByte(address & 0x0F, value);
        return;
    }

    switch (address) {
        case 0:
        case 2:
        case 4:
        case 6:
            WriteAUDF(address >> 1, value);
            break;
        case 1:
        case 3:
        case 5:
        case 7: {
            const int ch = address >> 1;
            if (mAUDC[ch] != value) {
                mAUDC[ch] = value;
                mpRenderer->SetAUDCx(ch, value);
            }
            break;
        }
        case 8:
            WriteAUDCTL(value);
            break;
        case 9:  // STIMER
            mpScheduler->SetEvent(3, this, kEventStimer1, mpStimerEvent[0]);
            break;
        case 10:  // SKRES: the framing, overrun and keyboard overrun latches are active low
            mSKSTAT |= 0xE0;
            break;
        case 11:  // POTGO
            StartPotScan();
            break;
        case 12:
            break;
        case 13:
            WriteSEROUT(value);
            break;
        case 14:
            WriteIRQEN(value);
            break;
        case 15:
            WriteSKCTL(value);
            break;
    }
}

uint8 QVPokeyEmulator::ReadByte(uint8 address) {
    address &= mAddressMask;
    if (address >= 16)
        return mpSlave ? mpSlave->ReadByte(address & 0x0F) : 0xFF;

    switch (address) {
        case 8:
            return ReadAllPot();
        case 9:
            return mKBCODE;
        case 10:
            return ReadRandom();
        case 11:
        case 12:
            return 0xFF;
        case 13:
            return ReadSERIN(true);
        case 14:
            return mIRQST;
        case 15:
            return ReadSKSTAT();
        default:
            return ReadPot(address);
    }
}

uint8 QVPokeyEmulator::DebugReadByte(uint8 address) {
    address &= mAddressMask;
    if (address >= 16)
        return mpSlave ? mpSlave->DebugReadByte(address & 0x0F) : 0xFF;
    if (address == 13)
        return ReadSERIN(false);
    return ReadByte(address);
}

int QVPokeyEmulator::ReadBackWriteRegister(uint8 address) const {
    address &= mAddressMask;
    if (address >= 16)
        return mpSlave ? mpSlave->ReadBackWriteRegister(address & 0x0F) : -1;

    if (address < 8)
        return (address & 1) ? mAUDC[address >> 1] : mAUDF[address >> 1];

    switch (address) {
        case 8:
            return mAUDCTL;
        case 13:
            return mSEROUT;
        case 14:
            return mIRQEN;
        case 15:
            return mSKCTL;
        default:
            return -1;
    }
}

void QVPokeyEmulator::GetRegisterState(QVPokeyRegisterState& state) const {
    static_assert(sizeof state.mReg == sizeof mLastWritten);
    memcpy(state.mReg, mLastWritten, sizeof mLastWritten);
}

// ---------------------------------------------------------------------------------------------
// Interrupts

void QVPokeyEmulator::AssertIRQ(bool cpuBased) {
    if (mbIRQAsserted)
        return;
    mbIRQAsserted = true;
    if (mpTraceOutput) {
        mbIRQTraceOpen = true;
        mIRQTraceStart = Now64() - (cpuBased ? 0 : 1);
    }
    mpConn->PokeyAssertIRQ(cpuBased);
}

void QVPokeyEmulator::NegateIRQ(bool cpuBased) {
    if (!mbIRQAsserted)
        return;
    mbIRQAsserted = false;
    if (mbIRQTraceOpen) {
        mbIRQTraceOpen = false;
        if (mpTraceOutput)
            mpTraceOutput->AddIRQ(mIRQTraceStart, Now64() - (cpuBased ? 0 : 1));
    }
    mpConn->PokeyNegateIRQ(cpuBased);
}

void QVPokeyEmulator::UpdateIRQ(bool cpuBased) {
    if (mIRQEN & ~mIRQST)
        AssertIRQ(cpuBased);
    else
        NegateIRQ(cpuBased);
}

// A source whose enable bit is set latches its pending bit (active low) and pulls the line.
void QVPokeyEmulator::RaiseIRQ(uint8 bit) {
    if (mIRQEN & bit) {
        mIRQST &= ~bit;
        AssertIRQ(false);
    }
}

void QVPokeyEmulator::WriteIRQEN(uint8 value) {
    const uint8 old = mIRQEN;
    if (old == value)
        return;

    // Disabling a source clears its pending bit; bit 3 (serial output complete) is a status.
    mIRQEN = value;
    mIRQST |= ~value & 0xF7;
    UpdateIRQ(true);

    const uint8 changed = old ^ value;
    if (changed & 7) {
        RecomputeAllowedDeferredTimers();

        // A timer whose IRQ was just enabled must fire as a real event from its next fire on.
        static constexpr int kTimerOfIRQBit[3] = {0, 1, 3};
        uint8 mask = 0;
        for (int bit = 0; bit < 3; ++bit) {
            const int ch = kTimerOfIRQBit[bit];
            if ((value & changed & (1 << bit)) && mbDeferred[ch])
                mask |= (uint8)(IsPairJoined(ch) ? 3 << (ch & 2) : 1 << ch);
        }
        if (mask) {
            UpdateAllTimerCounters();
            SetupTimers(mask);
        }
    }

    if (changed & 0x20)
        OnIRQENSerialInput();
}

// ---------------------------------------------------------------------------------------------
// SKCTL

void QVPokeyEmulator::WriteSKCTL(uint8 value) {
    const uint8 old = mSKCTL;
    if (old == value)
        return;

    UpdateAllTimerCounters();

    if ((value & ~old & 0x10) && mbSerWaitingForStartBit) {
        ReloadCounter(2);
        ReloadCounter(3);
    }

    const bool wasInit = (old & 3) == 0;
    const bool nowInit = (value & 3) == 0;
    if (wasInit != nowInit || ((old ^ value) & 4))
        UpdatePots(2);

    mSKCTL = value;

    if ((old ^ value) & 0x70) {
        mScanLineWork |= kScanLineSerialRate;
        if (!(value & 0x70))
            mbSerOutDivider = false;
    }

    if (wasInit != nowInit) {
        const uint32 now = Now();
        if (nowInit) {
            mpScheduler->UnsetEvent(mpKeyboardScanEvent);
            mpScheduler->UnsetEvent(mpKeyboardIRQEvent);
            mInitModeEntry = Now64();
        } else {
            // The prescalers restart on release: the first 64 kHz tick comes 22 cycles later,
            // the first 15 kHz tick 81 cycles later, and the polynomial counters count from
            // the cycle after the write.
            mLast15 = now - 33;
            mLast64 = now - 6;
            mPoly9Pos = 0;
            mPoly17Pos = 0;
            mPolyBase = now + 1;
            mPotScanBase = now - 33;
        }
        mpRenderer->SetInitMode(nowInit);
        ResetSerialOnInitChange();
        mIRQST &= ~0x08;
        UpdateIRQ(true);
        if (mpCassette)
            mpCassette->PokeyResetSerialInput();
        ++mInitTransitions;
    }

    OnSKCTLKeyboard(old);

    if (((old ^ value) & 0x30) && ((old & 0x30) == 0x20 || (value & 0x30) == 0x20) && mBiClockCallback)
        mBiClockCallback();

    if (old & ~value & 4) {
        UpdateClock15();
        mPotScanBase = mLast15;
    }

    RecomputeAllowedDeferredTimers();
    SetupTimers(15);

    if (!IsSerialOutputClockRunning())
        FlushSerialOutput();

    if ((old ^ value) & 0x80)
        NotifyForceBreak();
}

void QVPokeyEmulator::NotifyForceBreak() {
    const bool brk = (mSKCTL & 0x80) != 0;
    if (mpCassette)
        mpCassette->PokeyChangeForceBreak(brk);
    for (IQVPokeySIODevice* device : mSIODevices)
        device->PokeySetBreak(brk);
}

// ---------------------------------------------------------------------------------------------
// Polynomial counters and RANDOM

// The base may lie one cycle ahead (the counters restart in the cycle after leaving init
// mode); the position at now is then one step before.
uint32 QVPokeyEmulator::PolyPositionAt(uint32 pos, uint32 period, uint32 t) const {
    const sint32 elapsed = (sint32)(t - mPolyBase);
    return (uint32)(((sint64)pos + elapsed % (sint32)period + period) % period);
}

void QVPokeyEmulator::UpdatePolyTime() {
    const uint32 now = Now();
    mPoly9Pos = PolyPositionAt(mPoly9Pos, 511, now);
    mPoly17Pos = PolyPositionAt(mPoly17Pos, 131071, now);
    mPolyBase = now;
}

uint8 QVPokeyEmulator::ReadRandom() {
    const uint64 sinceInit = Now64() - mInitModeEntry;
    if (InInitMode() && sinceInit > 10)
        return 0xFF;

    UpdatePolyTime();

    // RANDOM shows eight consecutive outputs of the selected counter, inverted.
    const bool nine = (mAUDCTL & 0x80) != 0;
    const uint8* poly = mpTables->mPoly + (nine ? mPoly9Pos : mPoly17Pos);
    const uint8 bit = nine ? QVPokeyTables::kPoly9Bit : QVPokeyTables::kPoly17Bit;
    uint8 v = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(poly[i] & bit))
            v |= (uint8)(1 << i);
    }

    // Entering init mode fills the shift register with ones from the top, one bit a cycle.
    if (InInitMode())
        v |= (uint8)((0xFFE00u >> sinceInit) & 0xFF);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Reset and the machine hooks

void QVPokeyEmulator::ColdReset() {
    mKeyScanState = 0;
    mKeyScanCounter = 0;
    mbKeyboardIRQPending = false;
    mbShiftLatched = false;
    mbControlLatched = false;
    mbBreakLatched = false;
    memset(mLastWritten, 0, sizeof mLastWritten);
    mKBCODE = 0;
    mSKSTAT = mbShiftKeyState ? 0x77 : 0x7F;
    mSKCTL = 0;
    mKeyHeldCounter = 0;
    mKeyActivity = 0;
    mIRQEN = 0;
    mIRQST = 0xF7;
    mAUDCTL = 0;
    mbFast1 = mbFast3 = mbJoined12 = mbJoined34 = mbClock15 = false;
    for (int ch = 0; ch < 4; ++ch) {
        mAUDF[ch] = 0;
        mAUDC[ch] = 0;
        mCounter[ch] = 1;
        mBorrow[ch] = 0;
        mDivisor[ch] = 1;
        mDivisorPrev[ch] = 1;
        mDivisorSwitchTime[ch] = 0;
        mpScheduler->UnsetEvent(mpTimerEvent[ch]);
        mbDeferred[ch] = false;
    }
    RecomputeAllTimerPeriods();
    RecomputeAllowedDeferredTimers();

    mpScheduler->UnsetEvent(mpKeyboardIRQEvent);
    mpScheduler->UnsetEvent(mpKeyboardScanEvent);
    for (QVEvent*& ev : mpTwoToneResetEvent)
        mpScheduler->UnsetEvent(ev);
    for (QVEvent*& ev : mpStimerEvent)
        mpScheduler->UnsetEvent(ev);
    mpScheduler->UnsetEvent(mpSerialOutputEvent);
    mpScheduler->UnsetEvent(mpSerialInputEvent);

    mpRenderer->ColdReset();

    const uint32 now = Now();
    mPolyBase = now;
    mPoly9Pos = 0;
    mPoly17Pos = 0;

    mSEROUT = 0;
    mSERIN = 0;
    mSerOutShift = 0;
    mSerOutBitCounter = 0;
    mbSerOutFull = false;
    mbSerOutShiftValid = false;
    mbSerOutLevel = true;
    mbSerOutDivider = false;
    mSerOutStartTime = 0;
    mSerBusyUntil = 0;
    mSerInShift = 0;
    mSerInBitCounter = 0;
    mSerInLoadMask = 0xFF;
    mbSerInDeferredLoad = false;
    mbSerWaitingForStartBit = true;
    mbNotifyOnDisable = mbNotifyOnEnable = mbNotifyOnRead = false;
    mbSimInput = false;
    mDataLineFlipTime = ~(uint64)0;
    mLogIndex = 0;
    mLogFrameState = 0;

    mLast15 = now;
    mLast64 = now;

    mALLPOT = 0;
    memset(mPOT, 0, sizeof mPOT);
    memset(mPotCharge, 0, sizeof mPotCharge);
    mbPotScanActive = false;
    mPotCounter = 0;
    mPotLastUpdate = now;

    if (mbCommandLine) {
        mbCommandLine = false;
        for (IQVPokeySIODevice* device : mSIODevices)
            device->PokeyEndCommand();
    }

    if (mpSlave)
        mpSlave->ColdReset();

    NegateIRQ(false);
    NotifyForceBreak();
}

// The serial rate the cassette follows, and the second chip's scan line.
void QVPokeyEmulator::AdvanceScanLineChanges() {
    if (mScanLineWork & kScanLineSerialRate) {
        mScanLineWork &= (uint8)~kScanLineSerialRate;
        if (mpCassette)
            mpCassette->PokeyChangeSerialRate(GetSerialCyclesPerBitRecv() / 2);
    }
    if (mpSlave)
        mpSlave->AdvanceScanLine();
}

void QVPokeyEmulator::AdvanceFrame(bool pushAudio, uint64) {
    // With no scan running, no count left to latch and the dump transistors on (no fast scan),
    // the update only drains the capacitors: a frame's cycles empty them.
    if (mbPotScanActive | ((mSKCTL & 4) != 0) | (mALLPOT != 0)) [[unlikely]] {
        UpdatePots(0);
    } else if (const uint32 now = Now(), delta = now - mPotLastUpdate; (sint32)delta > 0) {
        mPotLastUpdate = now;
        ChargePotsDrained(delta);
    }
    if (mpSlave)
        mpSlave->UpdatePots(0);

    // With no key held, queued or settling and the speaker unchanged, the keys have nothing to do.
    if (mKeyHeldCounter | mKeyActivity | (int)mbSpeakerChanged | (int)!mKeyQueue.empty()) [[unlikely]]
        AdvanceFrameKeys();
    mbSpeakerChanged = false;
    FlushAudio(pushAudio);

    const uint32 now = Now();
    PostFrameUpdate(now);
    if (mpSlave)
        mpSlave->PostFrameUpdate(now);
}

void QVPokeyEmulator::FlushAudio(bool pushAudio) {
    KQFastMathScope fastMath;

    IQVSyncAudioEdgePlayer* edgePlayer = mpAudioOutput ? mpAudioOutput->AsMixer().GetEdgePlayer() : nullptr;
    const uint64 block = mpRenderer->EndBlock(edgePlayer);
    if (mpSlave)
        mpSlave->mpRenderer->EndBlock(edgePlayer);

    if (mpAudioOutput) {
        const uint32 count = (uint32)(block >> 32);
        const uint64 now64 = Now64();
        uint64 timestamp = (now64 & ~(uint64)0xFFFFFFFF) | (uint32)block;
        if (timestamp > now64 + 0x80000000)
            timestamp -= 0x100000000;

        const float* right =
            mpSlave && mbStereoSoftEnable ? mpSlave->mpRenderer->GetOutputBuffer() : nullptr;
        mpAudioOutput->WriteAudio(mpRenderer->GetOutputBuffer(), right, count, pushAudio, mbStereoAsMono,
                                  timestamp);
    }
}

void QVPokeyEmulator::PostFrameUpdate(uint32 t) {
    mpRenderer->RestartAudioLog(false);
    // The deferred timers' next fires, the divisors' switch times and the counters' base only
    // need to stay within reach of 32-bit differences: brought forward once in
    // kTimeRebaseInterval cycles.
    if (t - mLastTimeRebase >= kTimeRebaseInterval) [[unlikely]]
        RebaseTimes(t);
    UpdateClock15();
    UpdateClock64();

    // Keep the external clock's base within reach of 32-bit differences.
    if (mExtClockPeriod) {
        const sint32 behind = (sint32)(t - mExtClockBase);
        if (behind >= 0x40000000) {
            const uint32 steps = ((uint32)behind + mExtClockPeriod - 1) / mExtClockPeriod;
            mExtClockBase += steps * mExtClockPeriod;
        }
    }
}

void QVPokeyEmulator::RebaseTimes(uint32 t) {
    mLastTimeRebase = t;
    UpdatePolyTime();
    RebaseDeferredTimers(t);
    const uint32 oldest = t - 0x800000;
    for (uint32& w : mDivisorSwitchTime) {
        if ((sint32)(w - oldest) < 0)
            w = oldest;
    }
}
