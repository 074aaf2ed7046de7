// The deck's signal path: the software UART that feeds POKEY's SERIN from the tape's FSK data,
// the direct-sense level on the data line, the turbo interfaces, the serial bus attachment and
// recording of what POKEY shifts out.
#include <sio/cassette/cassette.h>

#include <core/logchannel.h>
#include <machine/portmanager.h>

#include <algorithm>
#include <cmath>

extern QVLogChannel g_QVLCCassette;
extern QVLogChannel g_QVLCCassetteData;
extern QVLogChannel g_QVLCCassetteData2;
extern QVLogChannel g_QVLCCassetteDirectData;
extern QVLogChannel g_QVLCCassetteDecoder;

namespace cassette_datapath {

// One sample is 56 cycles of a 1789772.5 Hz clock.
constexpr double kMillisecondsPerSample = 0.03128889;

// The two thresholds mirror each other around half the window: length 16 with low 6 gives high 10.
QVTapeSlidingWindowCursor MakeCursor(uint32 len, uint32 low, bool bypassFSK) {
    QVTapeSlidingWindowCursor c{};
    c.mbBypassFSK = bypassFSK;
    c.mWindowLen = len;
    c.mWindowLag = len / 2;
    c.mLowThreshold = low;
    c.mHighThreshold = (uint8)(len - low);
    return c;
}

// A window of len samples with the thresholds of a bit decision: 45 % and 55 %.
QVTapeSlidingWindowCursor MakeBitCursor(uint32 len, bool bypassFSK) {
    len = std::max<uint32>(len, 1);
    // A low threshold of at least 1 keeps very short windows usable. A window of 27 samples gets
    // 12 and 15.
    uint32 low = (uint8)(uint32)std::floor(0.45 * len);
    if (!low)
        low = 1;
    return MakeCursor(len, low, bypassFSK);
}

struct DirectSenseWindow {
    uint8 mLength;
    uint8 mLow;
};

// By mode value: normal, low speed, high speed, max speed.
constexpr DirectSenseWindow kDirectSenseWindows[4] = {{16, 6}, {33, 11}, {8, 3}, {1, 1}};

}  // namespace cassette_datapath

void QVCassetteEmulator::SetDirectSenseMode(QVCassetteDirectSenseMode mode) {
    // Values beyond the table are clamped to the last mode, so the lookup can't run past its end.
    const uint32 index = std::min<uint32>((uint32)mode, 3);
    mDirectSenseMode = (QVCassetteDirectSenseMode)index;
    mDirectWindow = cassette_datapath::kDirectSenseWindows[index].mLength;
    mDirectThreshold = cassette_datapath::kDirectSenseWindows[index].mLow;
    mDirectCursor = cassette_datapath::MakeCursor(mDirectWindow, mDirectThreshold, false);
}

// Rebuilds both cursors from the current settings and forgets the turbo lookahead. It is needed
// whenever the head jumps, the bit rate changes or FSK decoding is switched, as each makes the
// remembered state stale.
void QVCassetteEmulator::ResetCursors() {
    mDirectCursor = cassette_datapath::MakeCursor(mDirectWindow, mDirectThreshold, false);
    // The window spans half a bit. Before a rate has been set the sample count is 0, hence the
    // minimum of 1.
    mFSKCursor = cassette_datapath::MakeBitCursor(std::max<uint32>(mSamplesPerHalfBit, 1), !mbFSKDecodingEnabled);
    mTurboNextTransition = 0;
}

// The view cursors are fresh copies with FSK decoding on, so a tape view can move them without
// touching the deck's own.
QVTapeSlidingWindowCursor QVCassetteEmulator::GetFSKSampleCursor() const {
    return cassette_datapath::MakeCursor(mDirectWindow, mDirectThreshold, false);
}

QVTapeSlidingWindowCursor QVCassetteEmulator::GetFSKBitCursor(uint32 bitLength) const {
    return cassette_datapath::MakeBitCursor(bitLength, false);
}

// ---- POKEY ----

void QVCassetteEmulator::PokeyChangeSerialRate(uint32 halfBitCycles) {
    // Rounds to the nearest whole sample with a minimum of one: 1491 cycles, a half bit at 600
    // baud, give (1491 + 28) / 56 = 27.
    const uint32 n = halfBitCycles + 28 >= 56 ? (halfBitCycles + 28) / 56 : 1;
    if (n != mSamplesPerHalfBit) {
        mSamplesPerHalfBit = n;
        ResetCursors();
    }

    // The exact period is kept beside the rounded window length, because ProcessBit times its bits
    // in cycles. It can change while the sample count stays the same, and then the cursors are
    // left alone.
    if (halfBitCycles != mHalfBitPeriod) {
        mHalfBitPeriod = halfBitCycles;
        if (mbSIOMotorAsserted || mbPortMotorOn) {
            g_QVLCCassetteData("[%.1f] Setting divisor to %d / %.2f baud (avper = %d, thresholds = %d,%d)\n",
                               mPosition / 6.7794399, (int)halfBitCycles,
                               halfBitCycles ? 894886.25 / halfBitCycles : 0.0, (int)n,
                               (int)mFSKCursor.mLowThreshold, (int)mFSKCursor.mHighThreshold);
            mReceivedByteCounter = 0;
        }
    }
}

void QVCassetteEmulator::PokeyResetSerialInput() {
    // Drops a byte in progress. The last level is kept, so decoding starts again only at a fresh
    // change from mark to space.
    mUARTState = 0;
    g_QVLCCassetteDecoder("[%.1f / %d] Serial input hardware reset\n",
                          mPosition * cassette_datapath::kMillisecondsPerSample, (int)mPosition);
}

void QVCassetteEmulator::PokeyBeginCassetteData(uint8 skctl) {
    // Bit 3 of SKCTL is two-tone mode. A pause of 2000 cycles (1.1 ms) or more is written as blank
    // before the byte's own data goes to the cursor; shorter ones are ignored. The 32-bit
    // subtraction stays correct when the clock's low word wraps.
    if ((skctl & 0x08) && mpRecordEvent && (uint32)Now() - mLastWriteTime >= 2000)
        FlushRecording(true);
}

void QVCassetteEmulator::PokeyWriteCassetteData(uint8 value, uint32 cyclesPerBit) {
    // A byte shifted out with no bit period has no rate to record it at.
    if (!mbRecord || !mbMotorRunning || !cyclesPerBit)
        return;

    if (mpImage) {
        SetImageDirty();
        // 2982 cycles per bit give 600 baud.
        const uint32 baud = (uint32)std::nearbyint(1789772.5 / cyclesPerBit);
        try {
            mpImage->WriteStdData(mWriteCursor, value, baud, false);
        } catch (const QVCassetteTooLongException&) {
            g_QVLCCassette <<= "Recording stopped: the tape is full.\n";
        }
    }
    // The next gap is counted from here, also when the tape was full and the byte was lost.
    mLastWriteTime = (uint32)Now();
    AfterWrite();
}

void QVCassetteEmulator::PokeyChangeForceBreak(bool enabled) {
    // The state is kept in every turbo mode, though it decides the decoding in DataControl alone.
    mbForceBreak = enabled;
    RecomputeFSKDecoding();
}

// ---- The serial bus ----

void QVCassetteEmulator::OnCommandStateChanged(bool asserted) {
    // Kept in every mode, so that a later switch to CommandControl starts from the current line.
    mbCommandLineInactive = !asserted;
    if (mTurboMode == QVCassetteTurboMode::CommandControl)
        RecomputeFSKDecoding();
}

void QVCassetteEmulator::OnMotorStateChanged(bool asserted) {
    if (mbSIOMotorAsserted == asserted)
        return;
    mbSIOMotorAsserted = asserted;
    UpdateMotorState();
}

void QVCassetteEmulator::UpdateSIOAttachment() {
    if (!mpSIO)
        return;

    // The deck is on the bus only while it plays or records unpaused. Otherwise it must not hold
    // any bus line.
    const bool attach = !mbPaused && (mbPlay || mbRecord);
    if (attach == mbAttached)
        return;

    if (attach) {
        // Set before the calls below, so that a nested call finds the deck attached and doesn't
        // add it twice.
        mbAttached = true;
        mpSIO->AddRawDevice(this);
        // The callbacks report changes only, so the command and motor lines are read afresh to
        // catch what happened while detached.
        mbCommandLineInactive = !mpSIO->IsSIOCommandAsserted();
        if (mTurboMode == QVCassetteTurboMode::CommandControl) {
            RecomputeFSKDecoding();
            mbDataInverted = mbPolarityInverted && !mbFSKDecodingEnabled;
        }
        const bool motor = mpSIO->IsSIOMotorAsserted();
        if (motor != mbSIOMotorAsserted) {
            mbSIOMotorAsserted = motor;
            UpdateMotorState();
        }
    } else {
        // Both lines are released while the deck is still a registered device, then it is removed.
        if (mbProceedAsserted) {
            mbProceedAsserted = false;
            mpSIO->SetSIOProceed(this, false);
        }
        if (mbInterruptAsserted) {
            mbInterruptAsserted = false;
            mpSIO->SetSIOInterrupt(this, false);
        }
        mpSIO->RemoveRawDevice(this);
        mbAttached = false;
    }
}

// ---- Turbo modes ----

void QVCassetteEmulator::RecomputeFSKDecoding() {
    bool enabled = true;
    switch (mTurboMode) {
        case QVCassetteTurboMode::Always:
            enabled = false;
            break;
        case QVCassetteTurboMode::CommandControl:
            enabled = mbCommandLineInactive;
            break;
        case QVCassetteTurboMode::DataControl:
            enabled = !mbForceBreak;
            break;
        default:
            break;
    }

    if (enabled == mbFSKDecodingEnabled)
        return;
    mbFSKDecodingEnabled = enabled;
    // Inversion reaches the serial input only while decoding is off, so standard FSK data is
    // unaffected by the polarity option.
    mbDataInverted = mbPolarityInverted && !enabled;
    ResetCursors();
}

void QVCassetteEmulator::SetPolarityMode(QVCassettePolarityMode mode) {
    mbPolarityInverted = mode == QVCassettePolarityMode::Inverted;
    // The cursors need no reset, because ProcessBit applies the inversion after reading the tape
    // level.
    mbDataInverted = mbPolarityInverted && !mbFSKDecodingEnabled;
}

// Tears down everything the old mode held (bus lines, port pins, port event, port motor) before
// setting up the new one. Setting the current mode again does nothing.
void QVCassetteEmulator::SetTurboMode(QVCassetteTurboMode mode) {
    if (mode == mTurboMode)
        return;

    mTurboMode = mode;
    // The break state has to be current before the decoding is recomputed from it.
    if (mpPokey && mode == QVCassetteTurboMode::DataControl)
        mbForceBreak = mpPokey->IsSerialForceBreakEnabled();
    RecomputeFSKDecoding();

    if (mode != QVCassetteTurboMode::ProceedSense && mbProceedAsserted) {
        mbProceedAsserted = false;
        if (mpSIO)
            mpSIO->SetSIOProceed(this, false);
    }
    if (mode != QVCassetteTurboMode::InterruptSense && mbInterruptAsserted) {
        mbInterruptAsserted = false;
        if (mpSIO)
            mpSIO->SetSIOInterrupt(this, false);
    }

    if (mpPorts) {
        if (mPortInput >= 0)
            mpPorts->FreeInput(mPortInput);
        if (mPortOutput >= 0)
            mpPorts->FreeOutput(mPortOutput);
    }
    mPortInput = -1;
    mPortOutput = -1;
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpPortEvent);
    // With the port output freed, its callback can no longer clear this motor request, so it is
    // withdrawn here.
    if (mbPortMotorOn) {
        mbPortMotorOn = false;
        UpdateMotorState();
    }

    if (mpPorts && (mode == QVCassetteTurboMode::TurboD || mode == QVCassetteTurboMode::KSOTurbo2000)) {
        mPortInput = mpPorts->AllocInput();
        // All ones pulls no pin low, which is the idle state until the signal starts.
        mpPorts->SetInput(mPortInput, ~(uint32)0);
        // KSOTurbo2000 also watches output bit 5, by which the program runs the motor; TurboD
        // relies on the bus motor line.
        if (mode == QVCassetteTurboMode::KSOTurbo2000)
            mPortOutput = mpPorts->AllocOutput(&QVCassetteEmulator::OnPortOutput, this, 0x20);
        // A tape already running starts carrying the signal on the port.
        UpdateMotorState();
    }
}

void QVCassetteEmulator::OnPortOutput(void* data, uint32 outputState) {
    QVCassetteEmulator& deck = *static_cast<QVCassetteEmulator*>(data);
    // The motor request is active low: bit 5 at 0 turns it on.
    const bool on = !(outputState & 0x20);
    if (on == deck.mbPortMotorOn)
        return;
    deck.mbPortMotorOn = on;
    deck.UpdateMotorState();
}

void QVCassetteEmulator::ReleasePortPins() {
    // Lets the pins float high but keeps the allocation, which ends only with a change of turbo
    // mode.
    if (mPortInput >= 0 && mpPorts)
        mpPorts->SetInput(mPortInput, ~(uint32)0);
}

// Drives the joystick port from transition to transition instead of sample by sample. Each run
// advances mPortPosition, a position separate from the head's, and schedules the next run; it
// stops at the tape's end, when the motor stops or without a port input.
void QVCassetteEmulator::UpdatePortSignal() {
    if (!mpImage || mPortPosition >= mLength || !(mbPlay && mbMotorRunning) || mPortInput < 0) {
        if (mpScheduler)
            mpScheduler->UnsetEvent(mpPortEvent);
        return;
    }

    const uint32 oldPos = mPortPosition;
    QVCassetteNextBit next = mpImage->FindNextBit(oldPos, oldPos + 4000, !mbLastPortBit, true);
    uint32 newPos = std::min(next.mPos, mLength);
    // No progress means the tape already holds the sought level here, so the search is repeated
    // for the opposite one. If that doesn't advance either, the event is dropped rather than set
    // with a delay of zero.
    if (newPos == oldPos) {
        next = mpImage->FindNextBit(newPos, newPos + 4000, !next.mbBit, true);
        newPos = std::min(next.mPos, mLength);
        if (newPos == oldPos) {
            mpScheduler->UnsetEvent(mpPortEvent);
            return;
        }
    }
    mbLastPortBit = next.mbBit;
    mPortPosition = newPos;

    uint32 value = ~(uint32)0;
    // After polarity is applied a 0 pulls the pin low: bit 4 for TurboD, bit 7 for KSOTurbo2000.
    if (!(next.mbBit ^ mbPolarityInverted))
        value &= mTurboMode == QVCassetteTurboMode::TurboD ? ~(uint32)0x10 : ~(uint32)0x80;
    mpPorts->SetInput(mPortInput, value);

    mpScheduler->SetEvent((newPos - oldPos) * kSampleCycles, this, kEventPort, mpPortEvent);
}

// ---- Sample processing ----

void QVCassetteEmulator::UpdateDirectSense(uint32 pos) {
    bool level = true;
    bool active = false;
    if (mpImage) {
        if (mbFSKDecodingEnabled)
            level = mDirectCursor.GetBit(*mpImage, pos);

        const bool needTurbo = !mbFSKDecodingEnabled || mTurboMode == QVCassetteTurboMode::ProceedSense ||
                               mTurboMode == QVCassetteTurboMode::InterruptSense;
        if (needTurbo) {
            // The next transition is looked up in advance, so samples before it cost one
            // comparison. Zero means nothing is remembered and the bit is read directly. This
            // relies on positions moving forward steadily; any jump needs ResetCursors first.
            if (pos >= mTurboNextTransition) {
                if (mTurboNextTransition)
                    mbTurboBit = mbTurboNextBit;
                else
                    mbTurboBit = mpImage->GetBit(pos, true);
                const QVCassetteNextBit next = mpImage->FindNextBit(pos + 1, pos + 10000, !mbTurboBit, true);
                mTurboNextTransition = next.mPos;
                mbTurboNextBit = next.mbBit;
            }
            if (!mbFSKDecodingEnabled)
                level = mbTurboBit;
            // With normal polarity a 1 asserts the sense line, with inverted polarity a 0 does.
            active = mbTurboBit != mbPolarityInverted;
        }
    }

    if (level != mbDataLineLevel) {
        mbDataLineLevel = level;
        g_QVLCCassetteDirectData("[%.1f] Direct data line is now %d\n", pos * cassette_datapath::kMillisecondsPerSample,
                                 (int)level);
        if (mpPokey) {
            const uint64 now = Now();
            // Applies to FSK data within one scan line (114 cycles) before the next vertical
            // blank. The first comparison keeps the unsigned difference from wrapping once that
            // time has passed.
            if (mbVBIAvoidance && mbFSKDecodingEnabled && mNextVBITime > now && mNextVBITime - now <= 114)
                mpPokey->SetDataLine(!level, mNextVBITime);
            else
                mpPokey->SetDataLine(level, ~(uint64)0);
        }
    }

    if (mbAttached && mpSIO) {
        if (mTurboMode == QVCassetteTurboMode::InterruptSense && active != mbInterruptAsserted) {
            mbInterruptAsserted = active;
            mpSIO->SetSIOInterrupt(this, active);
        } else if (mTurboMode == QVCassetteTurboMode::ProceedSense && active != mbProceedAsserted) {
            mbProceedAsserted = active;
            mpSIO->SetSIOProceed(this, active);
        }
    }
}

// Moves the head by one sample and runs the software UART on it. Returns 0 while no byte is
// complete, 1 for a good byte and 2 for one whose stop bit was space; the value is in mUARTShift.
// It needs an image.
uint32 QVCassetteEmulator::ProcessBit() {
    const bool level = mFSKCursor.GetBit(*mpImage, mPosition) != mbDataInverted;
    ++mPosition;
    mPositionChanged.Post();

    if (level != mbSerialInputLevel) {
        mbSerialInputLevel = level;
        // Only a change to space while idle starts a byte. The phase starts 28 cycles, half a
        // sample, short of a half bit, so the next sample at ordinary rates opens the start cell.
        // For 1491 cycles: 1463 + 56 - 1491 leaves 28, and 27 samples later the start bit is
        // tested in its middle.
        if (!level && !mUARTState) {
            mUARTState = 1;
            mbHalfCell = true;
            mPhase = (sint32)mHalfBitPeriod - 28;
            mByteStart = mPosition - 1;
            return 0;
        }
        // Later edges are merely logged; the bit clock is set by the start edge alone.
        if (mUARTState && g_QVLCCassetteData2.mbEnabled) {
            g_QVLCCassetteData2("Phase error %+d/%d\n", mbHalfCell ? (int)mHalfBitPeriod - mPhase : mPhase,
                                (int)mHalfBitPeriod * 2);
        }
    }

    if (!mUARTState)
        return 0;

    mPhase += 56;
    if (mPhase < (sint32)mHalfBitPeriod)
        return 0;
    // The remainder is carried over, so rounding to whole samples doesn't add up over the byte.
    mPhase -= (sint32)mHalfBitPeriod;

    // Half-bit steps alternate between a cell's start, where nothing is read, and its middle,
    // where the level is taken.
    if (mbHalfCell) {
        mbHalfCell = false;
        g_QVLCCassetteDecoder("[%.1f / %d] Bit cell %d start  - %d\n",
                              mPosition * cassette_datapath::kMillisecondsPerSample, (int)mPosition, (int)mUARTState,
                              (int)level);
        return 0;
    }
    mbHalfCell = true;
    g_QVLCCassetteDecoder("[%.1f / %d] Bit cell %d sample - %d\n", mPosition * cassette_datapath::kMillisecondsPerSample,
                          (int)mPosition, (int)mUARTState, (int)level);

    if (mUARTState == 1) {
        // A start bit that is back at mark by its middle was a glitch, and the decoder goes idle
        // again.
        mUARTState = level ? 0 : 2;
        return 0;
    }
    if (mUARTState < 10) {
        // States 2 to 9 take the eight data bits, lowest first: each enters at the top and moves
        // down, so levels 1,0,1,0,1,0,1,0 give $55.
        mUARTShift = (uint8)((mUARTShift >> 1) | (level ? 0x80 : 0));
        ++mUARTState;
        return 0;
    }

    // After a bad stop bit the last level is space, so the line must return to mark before another
    // byte can start.
    mUARTState = 0;
    mByteDecoded.InvokeAll(mByteStart, mPosition - 1, mUARTShift, !level, mHalfBitPeriod);
    return level ? 1 : 2;
}

void QVCassetteEmulator::DeliverByte(uint8 value, bool framing) {
    if (mpPokey)
        mpPokey->ReceiveSIOByte(value, 0, false, false, false, framing);

    if (g_QVLCCassetteData.mbEnabled) {
        g_QVLCCassetteData(framing ? "Receiving byte[%3d]: %02X (pos=%.3fs) [framing error]\n"
                                   : "Receiving byte[%3d]: %02X (pos=%.3fs)\n",
                           (int)mReceivedByteCounter, (unsigned)value, mPosition / kQVTapeSampleRate);
        // The count serves the log alone and moves only while the channel is enabled.
        mReceivedByteCounter = (mReceivedByteCounter + 1) % 1000;
    }
}

// ---- Recording ----

void QVCassetteEmulator::FlushRecording(bool force) {
    const uint32 t = (uint32)Now();
    const uint32 delta = t - mLastWriteTime;
    if (!force && delta <= 140000)
        return;

    if (mpImage) {
        SetImageDirty();
        const uint32 samples = (uint32)std::nearbyint(delta * kQVTapeSampleRate / 1789772.5);
        if (samples) {
            try {
                mpImage->WriteBlankData(mWriteCursor, samples, false);
            } catch (const QVCassetteTooLongException&) {
                g_QVLCCassette <<= "Recording stopped: the tape is full.\n";
            }
        }
    }
    mLastWriteTime = t;
    AfterWrite();
}

// Brings the head up to the write cursor. The lengths are read again because writing may have
// extended the tape; if the cursor hasn't moved, no notification is posted.
void QVCassetteEmulator::AfterWrite() {
    if (!mpImage || mWriteCursor.mPosition == mPosition)
        return;
    mPosition = mWriteCursor.mPosition;
    mLength = mpImage->GetDataLength();
    mAudioLength = mpImage->GetAudioLength();
    mPositionChanged.Post();
    mTapeDataChanged.Post();
}
