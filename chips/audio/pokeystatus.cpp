// The status dump of the debugger console.
#include <chips/audio/pokey.h>

#include <cstdio>
#include <cstring>

// Prints the chip's state as text for the debugger console. With a second chip attached through
// mpSlave, the same block is printed for each under its own heading; calling DumpBlock on the
// slave rather than DumpStatus keeps the headings from nesting. DumpBlock reads the registers and
// internal counters directly and decodes their bits into words.
void QVPokeyEmulator::DumpStatus(QVConsoleOutput& out) {
    if (mpSlave) {
        out("Primary POKEY:");
        DumpBlock(out);
        out.WriteLine("");
        out("Secondary POKEY:");
        mpSlave->DumpBlock(out);
    } else {
        DumpBlock(out);
    }
}

void QVPokeyEmulator::DumpBlock(QVConsoleOutput& out) {
    UpdatePots(0);

    for (int ch = 0; ch < 4; ++ch) {
        char timing[96] = "";
        // A deferred timer has no scheduler event, as its fires are a periodic rule in the
        // renderer, so it is tested first and shown with its period. A timer with neither prints
        // no timing.
        if (mbDeferred[ch])
            snprintf(timing, sizeof timing, "  (%u cycles until fire) (passive: %d cycles)", GetCyclesToTimerFire(ch),
                     (int)mDeferredPeriod[ch]);
        else if (mpTimerEvent[ch])
            snprintf(timing, sizeof timing, "  (%u cycles until fire) (active)", GetCyclesToTimerFire(ch));
        out("AUDF%u: %02X  AUDC%u: %02X  Output: %d%s", ch + 1, mAUDF[ch], ch + 1, mAUDC[ch],
            mpRenderer->GetChannelOutput(ch), timing);
    }

    const uint8 audctl = mAUDCTL;
    // Bits 7 and 0 name a choice either way, the others only when set: 0x50 gives ", 17-bit poly,
    // 1.79 ch1, ch1+ch2, 64KHz".
    out("AUDCTL: %02X%s%s%s%s%s%s%s%s", audctl, audctl & 0x80 ? ", 9-bit poly" : ", 17-bit poly",
        audctl & 0x40 ? ", 1.79 ch1" : "", audctl & 0x20 ? ", 1.79 ch3" : "", audctl & 0x10 ? ", ch1+ch2" : "",
        audctl & 0x08 ? ", ch3+ch4" : "", audctl & 0x04 ? ", highpass 1+3" : "", audctl & 0x02 ? ", highpass 2+4" : "",
        audctl & 0x01 ? ", 15KHz" : ", 64KHz");

    // Bits 4 and 5 index both this table and kSend, which adds bit 6. SKCTL 0x20 thus reads "recv
    // ch4" and "send ch4".
    static constexpr const char* kRecv[4] = {"recv ext", "recv ch3+4 async", "recv ch4", "recv ch3+4 async"};
    static constexpr const char* kSend[8] = {"send ext",           "send ext", "send ch4", "send ch4 async (x)",
                                             "send ch4",           "send ch4 async (x)", "send ch2", "send ch2"};
    static constexpr const char* kKeyboard[4] = {"init mode", "keyboard scan disabled",
                                                 "keyboard scan enabled w/o debounce", "keyboard scan enabled"};
    const uint8 skctl = mSKCTL;
    out("SKCTL: %02X | %s | %s | %s | %s%s%s", skctl, kRecv[(skctl >> 4) & 3], kSend[(skctl >> 4) & 7],
        kKeyboard[skctl & 3], skctl & 0x80 ? " | force break" : "", skctl & 0x08 ? " | two-tone mode" : "",
        skctl & 0x04 ? " | fast pot scan" : "");
    // True when either direction uses the external clock: 0x10 receives asynchronously but still
    // sends on it.
    if (!(skctl & 0x30) || !(skctl & 0x60)) {
        if (mExtClockPeriod)
            out("External clock: %d cycles/bit", (int)mExtClockPeriod);
        else
            out("External clock: enabled, but not present");
    }

    if (mSerInBitCounter)
        out("SERIN: %02X (shifting in %02X)", mSERIN, mSerInShift);
    else
        out("SERIN: %02X", mSERIN);
    out("SEROUT: %02X (%s)", mSEROUT, mbSerOutFull ? "pending" : "done");
    out("        shift register %02X (%d: %s)", mSerOutShift, (int)mSerOutBitCounter,
        mbSerOutShiftValid ? "pending" : "done");

    static constexpr const char* kIRQNames[8] = {", timer1",   ", timer2", ", timer4",   ", sertrans",
                                                 ", serout",   ", serin",  ", keyboard", ", break key"};
    // The raw value is printed, while listed picks the names, highest bit first.
    auto irqLine = [&](const char* label, uint8 value, uint8 listed) {
        out("%s%02X%s%s%s%s%s%s%s%s", label, value, listed & 0x80 ? kIRQNames[7] : "", listed & 0x40 ? kIRQNames[6] : "",
            listed & 0x20 ? kIRQNames[5] : "", listed & 0x10 ? kIRQNames[4] : "", listed & 0x08 ? kIRQNames[3] : "",
            listed & 0x04 ? kIRQNames[2] : "", listed & 0x02 ? kIRQNames[1] : "", listed & 0x01 ? kIRQNames[0] : "");
    };
    irqLine("IRQEN:  ", mIRQEN, mIRQEN);
    // IRQST is active low, so its complement selects the names: F7 lists only ", sertrans".
    irqLine("IRQST:  ", mIRQST, (uint8)~mIRQST);

    if (mpKeyboardScanEvent)
        out("KBCODE: %02X (keyboard scan counter: %02X)", mKBCODE, mKeyScanCounter);
    else
        out("KBCODE: %02X", mKBCODE);

    if (mbPotScanActive)
        out("ALLPOT: %02X | pot scan %d/228 (%s)", mALLPOT, (int)mPotCounter, skctl & 4 ? "fast" : "slow");
    else
        out("ALLPOT: %02X | pot scan inactive (dump transistors %s)", mALLPOT, skctl & 4 ? "disabled" : "enabled");

    char positions[128] = "Pot positions: ";
    // snprintf returns the untruncated length, so len must stay below the buffer size or the
    // remaining size wraps. An entry takes at most 8 characters after the 15 of the label.
    size_t len = strlen(positions);
    // Positions are 16.16 fixed point, 0x728000 printing as 114.5; the two marker values are
    // tested first.
    for (uint32 pos : mPotPos) {
        if (pos == kPotNoPaddle)
            len += snprintf(positions + len, sizeof positions - len, "   -  ");
        else if (pos == kPotGrounded)
            len += snprintf(positions + len, sizeof positions - len, " -gnd-");
        else
            len += snprintf(positions + len, sizeof positions - len, " %5.1f", pos / 65536.0);
    }
    out.WriteLine(positions);

    // Charge as a fraction of the threshold, 1.000 meaning reached; the cast forces a
    // floating-point division.
    double charge[8];
    for (int i = 0; i < 8; ++i)
        charge[i] = mPotCharge[i] / (double)kPotThreshold;
    out("Pot capacitors: %5.3f %5.3f %5.3f %5.3f %5.3f %5.3f %5.3f %5.3f", charge[0], charge[1], charge[2], charge[3],
        charge[4], charge[5], charge[6], charge[7]);

    out.WriteLine("");
    out("Command line: %s", mbCommandLine ? "asserted" : "negated");
}
