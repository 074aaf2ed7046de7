// The serial port: SEROUT through the output shift register, SERIN from whole bytes that the
// bus or the cassette hands over with their bit period, the clock modes of SKCTL bits 4-6, the
// serial interrupts and SKSTAT's serial bits, the command line, force break, and the bus data
// log. Bytes arrive whole; POKEY decides whether one arrives intact, garbled or not at all.
#include <chips/audio/pokey.h>

#include <base/string.h>
#include <core/checksum.h>
#include <core/logchannel.h>
#include <core/siocommand.h>

QVLogChannel g_QVLCSIOData(false, 0, "SIODATA", "Serial I/O bus data");
// The comma expression registers the channel during static initialisation. It must stay below the
// channel's definition, since objects in one source file are constructed in order.
static const bool sSIODataRegistered = (QVLogRegisterChannel(&g_QVLCSIOData), true);

namespace {

double Baud(uint32 cyclesPerBit) {
    // The dividend is the NTSC machine clock in Hz: 94 cycles per bit give about 19040 baud. A
    // period of 0 yields 0 instead of a division by zero.
    return cyclesPerBit ? 1789772.5 / cyclesPerBit : 0.0;
}

// Start bit 0, eight data bits least significant first, stop bit 1.
constexpr uint32 SerialFrame(uint8 value) {
    // Doubling moves the data to bits 1-8 and leaves the start bit 0; 512 is the stop bit in bit
    // 9. The letter 'A', 65, becomes 130 + 512 = 642.
    return value * 2u + 512;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Devices and clocks

void QVPokeyEmulator::AddSIODevice(IQVPokeySIODevice* device) {
    // The list holds plain pointers and removal deletes nothing, so a device has to stay alive
    // while it is listed. List order is also the order in which devices are called.
    mSIODevices.push_back(device);
    device->PokeyAttachDevice(this);
}

void QVPokeyEmulator::RemoveSIODevice(IQVPokeySIODevice* device) {
    for (auto it = mSIODevices.begin(); it != mSIODevices.end(); ++it) {
        if (*it == device) {
            // Erasing invalidates the iterator, so the function returns at once.
            mSIODevices.erase(it);
            return;
        }
    }
}

void QVPokeyEmulator::SetCassette(IQVPokeyCassetteDevice* cassette) {
    mpCassette = cassette;
    mScanLineWork |= kScanLineSerialRate;
    NotifyForceBreak();
}

uint32 QVPokeyEmulator::GetSerialCyclesPerBitRecv() const {
    // With SKCTL bits 4 and 5 clear the external clock times the receiver, and the result is 0 if
    // there is none. Otherwise timer 4 does, with two underflows to a bit: a period of 47 makes 94
    // cycles per bit.
    return (mSKCTL & 0x30) ? 2 * mPeriod[3] : mExtClockPeriod;
}

uint32 QVPokeyEmulator::GetSerialCyclesPerBitSend() const {
    // Bits 5 and 6 pick the send clock independently of the receive clock: 00 external, 01 and 10
    // timer 4, 11 timer 2.
    switch (mSKCTL & 0x60) {
        case 0x20:
        case 0x40:
            return 2 * mPeriod[3];
        case 0x60:
            return 2 * mPeriod[1];
        default:
            return mExtClockPeriod;
    }
}

uint32 QVPokeyEmulator::GetSerialBidirectionalClockPeriod() const {
    return (mSKCTL & 0x30) == 0x20 ? mPeriod[3] : 0;
}

void QVPokeyEmulator::SetNotifyOnBiClockChange(kqfunction<void()> fn) {
    mBiClockCallback = std::move(fn);
}

bool QVPokeyEmulator::IsSerialOutputClockRunning() const {
    switch (mSKCTL & 0x60) {
        case 0x00:
            return mExtClockPeriod != 0;
        case 0x20:
        case 0x40:
            // With bit 4 set timer 4 is held for an incoming start bit, so it does not count as a
            // running output clock.
            if (mSKCTL & 0x10)
                return false;
            // Init mode stops the slow 15 and 64 kHz clocks. Timer 4 keeps running then only if it
            // is joined to timer 3 and that one counts machine cycles. Timer 2 depends on timer 1
            // in the same way below.
            return !InInitMode() || (mbJoined34 && mbFast3);
        default:
            return !InInitMode() || (mbJoined12 && mbFast1);
    }
}

void QVPokeyEmulator::SetExternalSerialClock(uint32 base, uint32 period) {
    mExtClockBase = base;
    mExtClockPeriod = period;
    // Losing the clock cancels both serial events. A clock that appears while a byte waits starts
    // the output again, which WriteSEROUT() could not do without one.
    if (!period) {
        mpScheduler->UnsetEvent(mpSerialOutputEvent);
        mpScheduler->UnsetEvent(mpSerialInputEvent);
    } else if (!(mSKCTL & 0x60) && mSerOutBitCounter) {
        SetOutputClockEvent();
    }
}

// Next output step on the external clock's grid of two periods.
void QVPokeyEmulator::SetOutputClockEvent() {
    const uint32 span = 2 * mExtClockPeriod;
    const uint32 ticks = (Now() + 2 - mExtClockBase) % span;
    mpScheduler->SetEvent(ticks ? ticks : span, this, kEventSerialOutput, mpSerialOutputEvent);
}

void QVPokeyEmulator::SetCommandLine(bool asserted) {
    // A repeated level returns early, so devices get one begin or end call per real change of the
    // line.
    if (mbCommandLine == asserted)
        return;
    mbCommandLine = asserted;
    // The log index restarts so that the command frame begins at 0, where FlushSerialOutput()
    // looks for its five bytes.
    mLogIndex = 0;
    if (mbSerialTrace)
        (*mpConsole)("POKEY: %s command line.", asserted ? "asserting" : "negating");
    for (IQVPokeySIODevice* device : mSIODevices) {
        if (asserted)
            device->PokeyBeginCommand();
        else
            device->PokeyEndCommand();
    }
}

void QVPokeyEmulator::SetDataLine(bool level, uint64 flipTime) {
    mSKSTAT = level ? mSKSTAT | 0x10 : mSKSTAT & ~0x10;
    // A level change can be announced ahead of time without an event, as ReadSKSTAT() inverts the
    // bit from flipTime on. Level 1 with flip time 500 reads as 1 up to cycle 499 and as 0 from
    // 500.
    mDataLineFlipTime = flipTime;
}

uint8 QVPokeyEmulator::ReadSKSTAT() {
    uint8 v = mSKSTAT;
    if (Now64() >= mDataLineFlipTime)
        v ^= 0x10;

    // A simulated byte overrides the line level with the frame bit due now. At 94 cycles per bit,
    // 300 cycles after the start, 300 / 94 = 3 selects frame bit 3, which is data bit 2. After ten
    // bits, or with a period of 0, the read itself ends the simulation.
    if (mbSimInput) {
        const uint32 bit = mSimInputPeriod ? (Now() - mSimInputStart) / mSimInputPeriod : 10;
        if (bit < 10)
            v = (uint8)((v & ~0x10) | (((mSimInputFrame >> bit) & 1) << 4));
        else
            mbSimInput = false;
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// Output

void QVPokeyEmulator::WriteSEROUT(uint8 value) {
    if (mbSerialTrace) {
        (*mpConsole)("POKEY: Sending serial byte %02X", value);
        if (mbSerOutFull)
            (*mpConsole)("POKEY: Serial output overrun detected.");
    }

    mSEROUT = value;
    // An idle register gets a count of 1, so the next clock tick brings it to 0 and loads the
    // byte. If a byte is already shifting, the new one waits in mSEROUT, where a further write
    // would replace it.
    if (!mSerOutBitCounter) {
        mSerOutBitCounter = 1;
        if (!(mSKCTL & 0x60) && mExtClockPeriod)
            SetOutputClockEvent();
    }
    mbSerOutFull = true;
}

// Every second underflow of the clocking timer shifts one bit, 2 cycles later.
void QVPokeyEmulator::ClockSerialOutputFromTimer() {
    // The divider toggles on each call even when nothing is being sent, so the bit clock keeps its
    // phase between bytes. Only its change from clear to set schedules a shift.
    const bool was = mbSerOutDivider;
    mbSerOutDivider = !was;
    if (!was && mSerOutBitCounter)
        mpScheduler->SetEvent(2, this, kEventSerialOutput, mpSerialOutputEvent);
}

void QVPokeyEmulator::OnSerialOutputTick() {
    if (!mSerOutBitCounter)
        return;

    // The count names the bit on the line: 10 is the start bit, 9 to 2 are data bits 0 to 7, 1 is
    // the stop bit and 0 is idle.
    if (--mSerOutBitCounter == 0) {
        // The finished byte must go out before the next is loaded, because flushing reads the
        // shift register and start time of the old byte. It also sets mSerBusyUntil, which is
        // tested just below.
        FlushSerialOutput();

        if (mbSerOutFull) {
            // Ten ticks cover the whole frame. When the count is cut to 1 instead, the next tick
            // already flushes this byte. The signed difference in that test stays right when the
            // 32-bit cycle count wraps.
            mSerOutBitCounter = 10;
            mSerOutStartTime = Now64();
            // A device that took the previous byte whole lets the next one follow at once.
            if (mSerBusyUntil && (sint32)(Now() - mSerBusyUntil) < 0)
                mSerOutBitCounter = 1;
            mSerOutShift = mSEROUT;
            mbSerOutFull = false;
            mbSerOutShiftValid = true;

            if (mpCassette)
                mpCassette->PokeyBeginCassetteData(mSKCTL);
            const uint32 period = GetSerialCyclesPerBitSend();
            for (IQVPokeySIODevice* device : mSIODevices)
                device->PokeyBeginWriteSIO(mSerOutShift, mbCommandLine, period);

            // IRQST bits are active low. Bit 3 is set while a byte is being sent and cleared once
            // nothing follows, whatever IRQEN holds; bit 4, which asks for more data, is cleared
            // only if enabled.
            mIRQST |= 0x08;
            if (mIRQEN & 0x10)
                mIRQST &= ~0x10;
        } else {
            mIRQST &= ~0x08;
        }
        UpdateIRQ(false);
    }

    const uint8 n = mSerOutBitCounter;
    if (n == 10)
        mbSerOutLevel = false;
    else if (n >= 2)
        mbSerOutLevel = ((mSerOutShift >> (9 - n)) & 1) != 0;
    else
        mbSerOutLevel = true;

    // On the external clock each tick schedules the next until the count reaches 0. In the timer
    // modes the ticks come from ClockSerialOutputFromTimer().
    if (!(mSKCTL & 0x60) && n) {
        if (mExtClockPeriod)
            mpScheduler->SetEvent(mExtClockPeriod, this, kEventSerialOutput, mpSerialOutputEvent);
        else
            mpScheduler->UnsetEvent(mpSerialOutputEvent);
    }
}

void QVPokeyEmulator::FlushSerialOutput() {
    if (!mbSerOutShiftValid)
        return;
    // The flag is cleared before any device is called, so the same byte cannot be delivered twice.
    mbSerOutShiftValid = false;
    mSerOutBitCounter = 0;

    const uint32 period = GetSerialCyclesPerBitSend();
    if (mbSerialTrace)
        (*mpConsole)("POKEY: Transmitted serial byte %02X to SIO bus at %u cycles/bit (%.1f baud)", mSerOutShift,
                     period, Baud(period));

    // Data log: the byte's index in this direction, and the command's name once a whole
    // command frame at the standard rate checks out.
    if (!mbLogSent || mLogIndex > 999) {
        // The index restarts when the direction changes, so the first byte sent after a received
        // one is number 0.
        mLogIndex = 0;
        mbLogSent = true;
    }
    const uint32 index = mLogIndex++;
    const char* command = nullptr;
    if (index < 5) {
        mLogCmdFrame[index] = mSerOutShift;
        if (index == 4 && (period == 93 || period == 94) && QVComputeSIOChecksum(mLogCmdFrame, 4) == mLogCmdFrame[4])
            command = QVDecodeSIOCommand(mLogCmdFrame[0], mLogCmdFrame[1], mLogCmdFrame + 2);
    }
    if (g_QVLCSIOData.mbEnabled) {
        KQStringA line;
        line.sprintf("[%3u] Send%s  $%02X >         (@ %u cpb / %.1f baud)%s%s%s%s\n", index,
                     mbCommandLine ? "Cmd" : "   ", mSerOutShift, period, Baud(period), "", command ? " [" : "",
                     command ? command : "", command ? "]" : "");
        g_QVLCSIOData <<= line.c_str();
    }

    bool accepted = false;
    // The compound assignment calls each device even after one has accepted. A short-circuiting ||
    // would leave the later ones without the byte.
    for (IQVPokeySIODevice* device : mSIODevices)
        accepted |= device->PokeyWriteSIO(mSerOutShift, mbCommandLine, period, mSerOutStartTime, false, false);
    if (mpCassette)
        mpCassette->PokeyWriteCassetteData(mSerOutShift, period);

    // Since 0 means not busy, bit 0 is forced on in case the sum wraps to 0. At cycle 1000 with a
    // period of 94 the result is 1940 | 1 = 1941.
    mSerBusyUntil = accepted ? (Now() + 10 * period) | 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Input

void QVPokeyEmulator::ReceiveSIOByte(uint8 value, uint32 cyclesPerBit, bool simulateInput, bool burst,
                                     bool synchronous, bool framingError) {
    // Noise and log handling come first and so also cover bytes that are dropped further down. The
    // stages after them decide on dropping, then on garbling and the error mask, then start the
    // receive clock and finally deliver the byte.
    const uint32 now = Now();
    const double baud = Baud(cyclesPerBit);

    // A click on every level change of the frame; the line idles at 1.
    if (cyclesPerBit && mbSerialNoise) {
        // The value 0xFF has the frame 0x3FE, whose only changes are into and out of the start
        // bit, so it makes two clicks.
        const uint32 frame = SerialFrame(value);
        uint32 prev = 1;
        for (uint32 i = 0; i < 10; ++i) {
            const uint32 level = (frame >> i) & 1;
            if (level != prev)
                mpRenderer->AddSerialNoisePulse(now + i * cyclesPerBit);
            prev = level;
        }
    }

    if (mbSerialTrace)
        (*mpConsole)("POKEY: Receiving byte (c=%02X; %02X %02X) at %u cycles/bit (%.1f baud)", value, mSERIN,
                     mSerInShift, cyclesPerBit, baud);

    // Data log: index in this direction; an ACK and a complete reply of 128 data bytes at the
    // standard rate get their checksum verified.
    if (mbLogSent || mLogIndex > 999) {
        mLogIndex = 0;
        mbLogSent = false;
    }
    const uint32 index = mLogIndex++;
    bool checksumOK = false;
    const bool standardRate = cyclesPerBit == 93 || cyclesPerBit == 94;
    if (index == 0) {
        // State 1 means an ACK was seen, state 2 that 'C' or 'E' followed it. Data then fills
        // indexes 2 to 129, which is 128 bytes, and the checksum is at 130.
        mLogFrameState = value == 'A' && standardRate ? 1 : 0;
    } else if (index == 1) {
        mLogFrameState = mLogFrameState == 1 && (value == 'C' || value == 'E') ? 2 : 0;
        mLogSum = 0;
    } else if (mLogFrameState == 2) {
        if (index <= 129) {
            mLogSum += value;
        } else {
            // The checksum adds each carry back in, which the remainder by 255 reproduces: a sum
            // of 255 stays 255 and 256 becomes 1. Only a sum of 0 gives 0.
            checksumOK = index == 130 && value == (mLogSum ? (mLogSum - 1) % 255 + 1 : 0);
            mLogFrameState = 0;
        }
    }

    const bool logging = g_QVLCSIOData.mbEnabled;
    KQStringA line;
    if (logging)
        line.sprintf("[%3u] Receive      < $%02X     (@ %u cpb / %.1f baud)", index, value, cyclesPerBit, baud);
    auto writeLog = [&](const char* suffix) {
        if (!logging)
            return;
        line += suffix;
        if (checksumOK)
            line += " (checksum OK)";
        line += "\n";
        g_QVLCSIOData <<= line.c_str();
    };

    if (InInitMode()) {
        if (mbSerialTrace)
            (*mpConsole)("POKEY: Dropping byte due to initialization mode.");
        writeLog(" [dropped - init mode]");
        return;
    }

    // This is set before the external clock test, so a byte dropped there still shows on the data
    // line in ReadSKSTAT().
    mbSimInput = simulateInput;
    if (simulateInput) {
        mSimInputStart = now;
        mSimInputPeriod = cyclesPerBit;
        mSimInputFrame = SerialFrame(value);
    }

    if (!(mSKCTL & 0x30) && !mExtClockPeriod) {
        if (mbSerialTrace)
            (*mpConsole)("POKEY: Dropping byte $%02X due to external receive mode being used with no external clock "
                         "(SKCTL=$%02X).",
                         value, mSKCTL);
        writeLog(" [dropped - external mode with no clock]");
        return;
    }

    // The mask is applied to SKSTAT on delivery, not here, so a framing error appears together
    // with its byte. Clearing bit 7 signals the error.
    uint8 mask = 0xFF;
    if (framingError) {
        mask = 0x7F;
        if (logging)
            line += " [framing error]";
    }
    if ((mSKCTL & 0x30) == 0x20 && !synchronous) {
        // Timer 4 clocks the receiver without resynchronising on the start bit: the bits are
        // sampled out of step.
        mask &= 0x7F;
        if (mbSerialTrace)
            (*mpConsole)("POKEY: Trashing byte $%02X and signaling framing error due to asynchronous input mode not "
                         "being enabled (SKCTL=$%02X).",
                         value, mSKCTL);
        if (logging)
            line += " [garbled - receiving in synchronous mode]";
        // Bits 0-3 stay, bits 5-7 move down one place, bit 4 is lost and bit 7 becomes 1. For
        // example 0xA5 turns into 0x50 | 0x05 | 0x80 = 0xD5.
        value = (uint8)(((value >> 1) & 0x70) | (value & 0x0F) | 0x80);
    }
    if (cyclesPerBit) {
        const uint32 expected = GetSerialCyclesPerBitRecv();
        // One eighth, rounded up, is allowed either way. An expected 94 gives 101 >> 3 = 12, so 82
        // to 106 cycles pass. The tolerance is added on both sides of the test, since subtracting
        // could underflow the unsigned values.
        const uint32 tolerance = (expected + 7) >> 3;
        if (cyclesPerBit + tolerance < expected || cyclesPerBit > expected + tolerance) {
            mask &= 0x7F;
            if (mbSerialTrace)
                (*mpConsole)("POKEY: Signaling framing error due to receive rate mismatch (expected %d cycles/bit, got "
                             "%d)",
                             (int)expected, (int)cyclesPerBit);
            if (logging)
                line.append_sprintf(" [garbled - expected %u cycles/bit]", expected);
            value = 0xFF;
        }
    }

    if (!(mSKCTL & 0x30)) {
        if (mbSerialTrace && mpSerialInputEvent)
            (*mpConsole)("POKEY: Interrupting send already in progress (%u cycles, %u bits left).",
                         mpScheduler->GetTicksToEvent(mpSerialInputEvent), (uint32)mSerInBitCounter);
        mpScheduler->SetEvent(mExtClockPeriod, this, kEventSerialInput, mpSerialInputEvent);
    } else if (mSKCTL & 0x10) {
        // Asynchronous mode: the start bit restarts timers 3 and 4.
        UpdateTimerCounter(2);
        // Both counters are brought up to date before being reloaded, and the wait for a start bit
        // ends before the events of timers 3 and 4, mask 12, are set up again.
        UpdateTimerCounter(3);
        ReloadCounter(2);
        ReloadCounter(3);
        mbSerWaitingForStartBit = false;
        SetupTimers(12);
    }

    writeLog("");
    mSerInShift = value;
    // In the timer modes the count is in half bits, and 19 of them are 9.5 bit times, ending in
    // the middle of the stop bit. The external clock counts 9 whole bits.
    mSerInBitCounter = (mSKCTL & 0x30) ? 19 : 9;
    mSKSTAT &= ~0x02;
    // Simulated input is delivered when the bit count runs out; other bytes are delivered before
    // this call returns. A burst byte goes out at once in either case.
    mbSerInDeferredLoad = simulateInput;
    mSerInLoadMask = mask;
    mSerBusyUntil = 0;

    if (burst) {
        // The flags are set up before delivery. A set mbNotifyOnRead also tells NotifySerInReady()
        // that a burst byte has arrived.
        mbNotifyOnDisable = true;
        mbNotifyOnRead = true;
        mbNotifyOnEnable = false;
        mbSerInDeferredLoad = false;
        ProcessReceivedSerialByte();
    } else {
        mbNotifyOnDisable = mbNotifyOnEnable = mbNotifyOnRead = false;
        if (!simulateInput)
            ProcessReceivedSerialByte();
    }
}

void QVPokeyEmulator::ProcessReceivedSerialByte() {
    if (mbSerialTrace)
        (*mpConsole)("POKEY: Reasserting serial input IRQ. IRQEN=%02X, IRQST=%02X", mIRQEN, mIRQST);

    if (mIRQEN & 0x20) {
        // A cleared bit 5 means that the previous interrupt is still pending. The new byte
        // replaces SERIN all the same. With the interrupt disabled, neither IRQST nor the overrun
        // bit changes.
        if (!(mIRQST & 0x20)) {
            // The previous byte was not taken: serial input overrun.
            if (mSKSTAT & 0x20)
                g_QVLCSIOData <<= "Signaling first serial input overrun.\n";
            mSKSTAT &= ~0x20;
            if (mbSerialTrace)
                (*mpConsole)("POKEY: Serial input overrun detected (c=%02X; %02X %02X)", mSerInShift, mSERIN,
                             mSerInShift);
        }
        mIRQST &= ~0x20;
        AssertIRQ(false);
    }

    mSERIN = mSerInShift;
    mSKSTAT &= mSerInLoadMask;
}

void QVPokeyEmulator::OnSerialInputTick() {
    if (!mSerInBitCounter)
        return;

    if (--mSerInBitCounter == 0) {
        // SKSTAT bit 1 is clear while a byte is coming in and goes back to 1 here, before a
        // deferred byte is delivered.
        mSKSTAT |= 0x02;
        mbSerWaitingForStartBit = true;
        if ((mSKCTL & 0x10) && !mbJoined34) {
            ReloadCounter(2);
            SetupTimers(4);
        }
        if (mbSerInDeferredLoad) {
            mbSerInDeferredLoad = false;
            ProcessReceivedSerialByte();
        }
    } else if (!(mSKCTL & 0x30) && mExtClockPeriod) {
        mpScheduler->SetEvent(mExtClockPeriod, this, kEventSerialInput, mpSerialInputEvent);
    }
}

uint8 QVPokeyEmulator::ReadSERIN(bool sideEffects) {
    // A read without side effects leaves the burst handshake alone, so looking at the register
    // does not call for the next byte.
    if (!sideEffects)
        return mSERIN;

    if (mbSerialTrace)
        (*mpConsole)("POKEY: Reading SERIN value %02X (shiftreg: %02X)", mSERIN, mSerInShift);
    if (mbNotifyOnRead) {
        mbNotifyOnRead = false;
        // If the interrupt has yet to be disabled and enabled again, the request is left to
        // OnIRQENSerialInput(). Whichever of the two steps comes last asks for the byte.
        if (!mbNotifyOnDisable && !mbNotifyOnEnable)
            NotifySerInReady();
    }
    return mSERIN;
}

// Devices in turn, until one of them sends the next byte.
void QVPokeyEmulator::NotifySerInReady() {
    // Both callers get here with mbNotifyOnRead clear, so finding it set means that the device
    // just called sent a burst byte. Indexing with a fresh size check also holds up if a callback
    // changes the list, where an iterator could dangle.
    for (size_t i = 0; i < mSIODevices.size(); ++i) {
        mSIODevices[i]->PokeySerInReady();
        if (mbNotifyOnRead)
            break;
    }
}

// In burst mode the next byte is wanted once the program has read SERIN and disabled and
// re-enabled the serial input interrupt.
void QVPokeyEmulator::OnIRQENSerialInput() {
    if (!(mIRQEN & 0x20)) {
        // Disabling moves the wait on to the enabling step. Enabling without a disable first does
        // nothing.
        if (mbNotifyOnDisable) {
            mbNotifyOnDisable = false;
            mbNotifyOnEnable = true;
        }
    } else if (mbNotifyOnEnable) {
        mbNotifyOnEnable = false;
        if (!mbNotifyOnRead)
            NotifySerInReady();
    }
}

void QVPokeyEmulator::ResetSerialOnInitChange() {
    // A byte still in the output register is discarded without reaching the devices. Scheduled
    // serial events are not cancelled here, but with both counts at 0 their handlers return at
    // once.
    mbSerOutFull = false;
    mbSerOutShiftValid = false;
    mbNotifyOnDisable = mbNotifyOnEnable = mbNotifyOnRead = false;
    mSerBusyUntil = 0;
    mSerOutShift = 0;
    mSerInShift = 0;
    mSerOutBitCounter = 0;
    mSerInBitCounter = 0;
    mSKSTAT |= 0x02;
}
