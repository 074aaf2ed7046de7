// The stereo pair, save states and the determinism fingerprint that online play compares.
#include <chips/audio/pokey.h>

#include <base/string.h>

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Stereo pair

void QVPokeyEmulator::SetSlave(QVPokeyEmulator* slave) {
    // The chip being replaced is cold reset while the pointer still reaches it. Nothing here
    // deletes it.
    if (mpSlave)
        mpSlave->ColdReset();
    mpSlave = slave;
    mScanLineWork = (uint8)((mScanLineWork & ~kScanLineSlave) | (slave ? kScanLineSlave : 0));

    if (slave) {
        // Mask 0x1F keeps address bit 4, so offset 0x12 stays distinct; 0x0F folds it onto 0x02.
        mAddressMask = mbStereoSoftEnable ? 0x1F : 0x0F;
        // The reset has to come before the register writes below, which set up state that a later
        // reset would run over. The renderer is then synchronised to this chip's before the first
        // write reaches it.
        slave->ColdReset();
        slave->mpRenderer->SyncTo(*mpRenderer);
        // The second chip starts silent (volume-only at 0) and out of init mode.
        for (uint8 ch = 0; ch < 4; ++ch) {
            slave->WriteByte(ch * 2, 0xFF);
            slave->WriteByte(ch * 2 + 1, 0xB0);
        }
        slave->WriteByte(8, 0);
        slave->WriteByte(15, 3);
    } else {
        mAddressMask = 0x0F;
    }
    UpdateMixTable();
}

void QVPokeyEmulator::SetStereoSoftEnable(bool enable) {
    if (mbStereoSoftEnable == enable)
        return;
    mbStereoSoftEnable = enable;
    UpdateAddressDecoding();
}

void QVPokeyEmulator::UpdateAddressDecoding() {
    // The wide mask needs both a second chip and the soft switch. Turning the switch on with no
    // chip attached only records it, and SetSlave() applies it when a chip arrives.
    mAddressMask = mpSlave && mbStereoSoftEnable ? 0x1F : 0x0F;
}

void QVPokeyEmulator::SyncRenderers(QVPokeyRenderer* other) {
    if (other)
        other->SyncTo(*mpRenderer);
}

// ---------------------------------------------------------------------------------------------
// Save state

void QVPokeyEmulator::SaveState(IQVObjectState** out) {
    // Timers, pots, clocks and noise positions are held as a value plus the cycle at which it was
    // valid. Bringing them up to the current cycle first lets the ages and positions stored below
    // fall in the ranges that ValidateState() accepts.
    UpdateAllTimerCounters();
    UpdatePots(0);
    UpdateClock15();
    UpdateClock64();
    UpdatePolyTime();

    const uint32 now = Now();
    // The smart pointer owns the record until release() at the end hands its reference to the
    // caller, so an exception on the way frees it.
    kqrefptr<QVSaveStatePokey> state(new QVSaveStatePokey);
    QVSaveStatePokey& st = *state;
    memcpy(st.audf, mAUDF, 4);
    memcpy(st.audc, mAUDC, 4);
    st.audctl = mAUDCTL;
    st.irqen = mIRQEN;
    st.irqst = mIRQST;
    st.skctl = mSKCTL;
    st.skstat = mSKSTAT;
    st.allpot = mALLPOT;
    st.kbcode = mKBCODE;
    memcpy(st.pot, mPOT, 8);

    st.internal_state = new QVSaveStatePokeyInternal;
    QVSaveStatePokeyInternal& in = *st.internal_state;
    // Clock times are stored as ages, not absolute cycles, so that they can be loaded at a
    // different time. With now = 1000 and mLast15 = 950 the record holds 50, and LoadState()
    // subtracts 50 from its own now. Unsigned wraparound does no harm there.
    in.clock15_offset = now - mLast15;
    in.clock64_offset = now - mLast64;
    in.poly9_offset = mPoly9Pos;
    in.poly17_offset = mPoly17Pos;
    in.polyoff_offset = (uint32)(Now64() - mInitModeEntry);
    for (int ch = 0; ch < 4; ++ch) {
        in.timer_counters[ch] = mCounter[ch];
        in.timer_borrow_counters[ch] = mBorrow[ch];
    }
    // A 0 stands for no pending event, and LoadState() schedules nothing for it.
    for (int i = 0; i < 2; ++i)
        in.two_tone_reset_counters[i] =
            mpTwoToneResetEvent[i] ? mpScheduler->GetTicksToEvent(mpTwoToneResetEvent[i]) : 0;

    in.serin_counter = mSerInBitCounter;
    in.serin_shift_register = mSerInShift;
    in.serin_deferred_load = mbSerInDeferredLoad;
    in.serin_waiting_for_start_bit = mbSerWaitingForStartBit;
    in.serout_event_time = mpSerialOutputEvent ? mpScheduler->GetTicksToEvent(mpSerialOutputEvent) : 0;
    // Bit count and divider share one number. Ten bits with the divider set give 2 * 10 + 1 - 1 =
    // 20, ten with it clear give 19, and one bit with it clear gives 1, which leaves 0 free for an
    // idle register.
    in.serout_counter = mSerOutBitCounter ? (uint8)(2 * mSerOutBitCounter + (mbSerOutDivider ? 1 : 0) - 1) : 0;
    in.serout_shift_register = mSerOutShift;
    in.serout_valid = mbSerOutFull;
    in.serout_shift_valid = mbSerOutShiftValid;
    in.trace_byte_index = mLogIndex;

    const QVSaveStatePokeyRenderer rs = mpRenderer->SaveState();
    in.renderer_poly4_offset = rs.mPoly4Offset;
    in.renderer_poly5_offset = rs.mPoly5Offset;
    in.renderer_poly9_offset = rs.mPoly9Offset;
    in.renderer_poly17_offset = rs.mPoly17Offset;
    in.output_flip_flops = rs.mOutputFlipFlops;

    memcpy(in.pot_charge_levels, mPotCharge, sizeof mPotCharge);
    in.pot_master_counter = mPotCounter;
    in.pot_scan_active = mbPotScanActive;

    if (mpSlave) {
        IQVObjectState* slaveState = nullptr;
        // The second chip writes a full record of its own, so the cast down is valid. Release()
        // gives back the reference received here, and stereo_pair must hold its own to keep the
        // record alive.
        mpSlave->SaveState(&slaveState);
        st.stereo_pair = static_cast<QVSaveStatePokey*>(slaveState);
        slaveState->Release();
    }

    *out = state.release();
}

// Every value of the timing record must lie in the range of what it describes.
void QVPokeyEmulator::ValidateState(const QVSaveStatePokey& state) {
    // The limits are the last position of each cycle: 113 of 114, 27 of 28, 510 of 511, 131070 of
    // 131071, 14 of 15 and 30 of 31. A record with no timing part skips these checks.
    if (const QVSaveStatePokeyInternal* in = state.internal_state.get()) {
        bool ok = in->clock15_offset <= 113 && in->clock64_offset <= 27 && in->poly9_offset <= 510 &&
                  in->poly17_offset <= 131070 && in->renderer_poly4_offset <= 14 && in->renderer_poly5_offset <= 30 &&
                  in->renderer_poly9_offset <= 510 && in->renderer_poly17_offset <= 131070 &&
                  in->two_tone_reset_counters[0] <= 2 && in->two_tone_reset_counters[1] <= 2 &&
                  in->serin_counter < 20 && in->serout_event_time <= 10000000 && in->serout_counter <= 20;
        // A counter runs from 1 to 256 because a period is AUDF + 1, with AUDF between 0 and 255.
        for (int ch = 0; ch < 4; ++ch)
            ok = ok && in->timer_counters[ch] >= 1 && in->timer_counters[ch] <= 256 &&
                 in->timer_borrow_counters[ch] <= 6;
        if (!ok)
            throw QVInvalidSaveStateException();
    }
    // The second chip's record is checked in the same pass, before either chip has been changed.
    if (state.stereo_pair)
        ValidateState(*state.stereo_pair);
}

void QVPokeyEmulator::LoadState(const IQVObjectState* state) {
    const QVSaveStatePokey* record = QVCastObjectState<QVSaveStatePokey>(state);
    if (record) {
        LoadState(*record);
    } else {
        // When the cast yields no record, a default-constructed one is loaded, so the chip takes
        // on a defined state instead of keeping its old one.
        const kqrefptr<QVSaveStatePokey> defaults(new QVSaveStatePokey);
        LoadState(*defaults);
    }
}

void QVPokeyEmulator::LoadState(const QVSaveStatePokey& st) {
    // This has to stay the first step: it throws on a bad record, and up to here no member has
    // been touched.
    ValidateState(st);

    memcpy(mAUDF, st.audf, 4);
    memcpy(mAUDC, st.audc, 4);
    mAUDCTL = st.audctl;
    mIRQEN = st.irqen;
    mIRQST = st.irqst;
    mSKCTL = st.skctl;
    // Bits 0 and 3 (Shift) are live inputs; a stored 0 is a record that never held SKSTAT.
    const uint8 skstat = st.skstat ? st.skstat : 0x76;
    // Stored 0xFE over a live 0xF7 gives 0xF6 | 0x01 = 0xF7, so a Shift key held during the load
    // stays held. The latch on the next line follows the same live bit.
    mSKSTAT = (uint8)((skstat & ~0x09) | (mSKSTAT & 0x09));
    mbShiftLatched = !(mSKSTAT & 0x08);
    mALLPOT = st.allpot;
    mKBCODE = st.kbcode;

    const uint32 now = Now();
    const uint64 now64 = Now64();
    // From here to the renderer state, timing members get defaults that serve a record holding
    // registers only. If the record has a timing part, the block below replaces most of them.
    mPolyBase = now;
    mPoly9Pos = 0;
    mPoly17Pos = 0;
    for (int ch = 0; ch < 4; ++ch) {
        mCounter[ch] = 1;
        mBorrow[ch] = 0;
    }
    mLast15 = now - 1;
    mLast64 = now - 1;
    mInitModeEntry = now64 - 1000;
    mbSerInDeferredLoad = false;
    mbSerWaitingForStartBit = true;
    mbSerOutDivider = false;
    mSerInShift = 0;
    mSerOutShift = 0;
    mSerInBitCounter = 0;
    mSerOutBitCounter = 0;
    // The loop variable is a reference to the member pointer, so that cancelling can clear the
    // member itself. SaveState() later reads a non-null pointer as a pending event.
    for (QVEvent*& ev : mpTwoToneResetEvent)
        mpScheduler->UnsetEvent(ev);
    // A STIMER restart in flight belongs to the machine being replaced.
    for (QVEvent*& ev : mpStimerEvent)
        mpScheduler->UnsetEvent(ev);
    mpScheduler->UnsetEvent(mpSerialOutputEvent);
    mpScheduler->UnsetEvent(mpSerialInputEvent);
    mLogIndex = 0;
    for (int i = 0; i < 8; ++i) {
        // Pot values are limited to 229, the same ceiling that the master counter gets below.
        mPOT[i] = std::min<uint8>(229, st.pot[i]);
        mPotCharge[i] = 0;
    }
    mbPotScanActive = false;
    mPotCounter = 0;
    mPotLastUpdate = now;

    QVSaveStatePokeyRenderer rs;
    if (const QVSaveStatePokeyInternal* in = st.internal_state.get()) {
        for (int ch = 0; ch < 4; ++ch) {
            mCounter[ch] = in->timer_counters[ch];
            mBorrow[ch] = in->timer_borrow_counters[ch];
        }
        mLast15 = now - in->clock15_offset;
        mLast64 = now - in->clock64_offset;
        mPoly9Pos = in->poly9_offset;
        mPoly17Pos = in->poly17_offset;
        mInitModeEntry = now64 - in->polyoff_offset;

        mSerInBitCounter = in->serin_counter;
        mSerInShift = in->serin_shift_register;
        mbSerInDeferredLoad = in->serin_deferred_load;
        mbSerWaitingForStartBit = in->serin_waiting_for_start_bit;
        // Events are stored as ticks still to go, so they are scheduled relative to the current
        // cycle.
        if (in->serout_event_time)
            mpScheduler->SetEvent(in->serout_event_time, this, kEventSerialOutput, mpSerialOutputEvent);
        mSerOutShift = in->serout_shift_register;
        // The counter holds the bit counter and the clock divider: 2 * bits + divider - 1.
        mSerOutBitCounter = in->serout_counter >= 39 ? 20 : (uint8)((in->serout_counter + 1) >> 1);
        // A stored 14 gives (14 + 1) >> 1 = 7 bits and, being even, a set divider; 13 also gives 7
        // bits but a clear one. Zero is even too, hence the extra test for it.
        mbSerOutDivider = in->serout_counter && !(in->serout_counter & 1);
        mbSerOutFull = in->serout_valid;
        mbSerOutShiftValid = in->serout_shift_valid;
        for (int i = 0; i < 2; ++i) {
            if (in->two_tone_reset_counters[i])
                mpScheduler->SetEvent(in->two_tone_reset_counters[i], this, kEventTwoToneReset1 + i,
                                      mpTwoToneResetEvent[i]);
        }
        mLogIndex = in->trace_byte_index;
        for (int i = 0; i < 8; ++i)
            mPotCharge[i] = std::min(in->pot_charge_levels[i], kPotChargeCap);
        mbPotScanActive = in->pot_scan_active;
        // With no scan running no pot is still counting, so this overrides the ALLPOT value loaded
        // from the record.
        if (!mbPotScanActive)
            mALLPOT = 0;
        mPotCounter = (uint8)std::min<uint32>(in->pot_master_counter, 229);

        rs.mPoly4Offset = in->renderer_poly4_offset;
        rs.mPoly5Offset = in->renderer_poly5_offset;
        rs.mPoly9Offset = in->renderer_poly9_offset;
        rs.mPoly17Offset = in->renderer_poly17_offset;
        rs.mOutputFlipFlops = in->output_flip_flops;
    }
    // The renderer takes the loaded init mode first: a later change would restart the counters
    // over the loaded positions.
    mpRenderer->SetInitMode(InInitMode());
    mpRenderer->LoadState(rs);

    // The second chip is loaded before PostLoadState(), because that call goes on to the second
    // chip as well.
    if (mpSlave)
        mpSlave->LoadState(st.stereo_pair.get());

    PostLoadState();
}

void QVPokeyEmulator::PostLoadState() {
    // These flags are decoded from AUDCTL and not saved, so they are rebuilt before the timer
    // periods are recomputed. An AUDCTL of 0x50, for example, sets mbFast1 and mbJoined12.
    mbFast1 = (mAUDCTL & 0x40) != 0;
    mbFast3 = (mAUDCTL & 0x20) != 0;
    mbJoined12 = (mAUDCTL & 0x10) != 0;
    mbJoined34 = (mAUDCTL & 0x08) != 0;
    mbClock15 = (mAUDCTL & 0x01) != 0;
    mpRenderer->SetAUDCTL(mAUDCTL);
    mpRenderer->SetInitMode(InInitMode());

    for (int ch = 0; ch < 4; ++ch) {
        // The current and the previous divisor are set alike, so no AUDF change from before the
        // load is left pending. AUDF 0xFF gives 256.
        mDivisor[ch] = mDivisorPrev[ch] = mAUDF[ch] + 1u;
        mpRenderer->SetAUDCx(ch, mAUDC[ch]);
    }
    // The loaded noise positions hold for the current cycle, so their base must be that cycle too.
    mPolyBase = Now();

    UpdateIRQ(false);

    if (mbKeyboardIRQPending) {
        // The clock is updated first so that mLast15 is the latest tick. If that was 50 cycles
        // ago, the interrupt comes in 114 - 50 = 64 cycles, on the next tick.
        UpdateClock15();
        mpScheduler->SetEvent(mLast15 + 114 - Now(), this, kEventKeyboardIRQ, mpKeyboardIRQEvent);
    } else {
        mpScheduler->UnsetEvent(mpKeyboardIRQEvent);
    }
    UpdateKeyboardScanEvent();

    RecomputeAllTimerPeriods();
    RecomputeAllowedDeferredTimers();
    // The argument is a bit mask of timers, bit 0 for the first; 15 sets up all four.
    SetupTimers(15);

    // On the load path the second chip has already run this at the end of its own LoadState(), so
    // each step has to bear being repeated.
    if (mpSlave)
        mpSlave->PostLoadState();
    NotifyForceBreak();
}

// ---------------------------------------------------------------------------------------------
// Determinism fingerprint

void QVPokeyEmulator::FillFingerprint(uint8* bytes, size_t& n) {
    const uint32 now = Now();
    // Values go in lowest byte first whatever the host's byte order, so 0x12345678 is stored as 78
    // 56 34 12 on each machine.
    auto put32 = [&](uint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[n++] = (uint8)(v >> (8 * i));
    };

    // Positions are worked out for the current cycle without being stored back, so taking a
    // fingerprint does not move the noise generators.
    put32(PolyPositionAt(mPoly9Pos, 511, now));
    put32(PolyPositionAt(mPoly17Pos, 131071, now));
    put32(now - mLast15);
    put32(now - mLast64);
    for (int ch = 0; ch < 4; ++ch) {
        put32(mCounter[ch]);
        put32(mBorrow[ch]);
    }
    for (int ch = 0; ch < 4; ++ch) {
        bytes[n++] = mAUDF[ch];
        bytes[n++] = mAUDC[ch];
    }
    // Order and content of these bytes are part of the fingerprint. Both sides of a comparison
    // must build the same list, so a change here makes their values differ.
    const uint8 tail[] = {mAUDCTL,
                          mIRQEN,
                          mIRQST,
                          mSKCTL,
                          mSKSTAT,
                          mSerInShift,
                          mSerOutShift,
                          mSerInBitCounter,
                          mSerOutBitCounter,
                          mbSerOutFull,
                          mbSerOutShiftValid,
                          mbSerWaitingForStartBit,
                          mbSerInDeferredLoad,
                          mPotCounter,
                          mbPotScanActive};
    memcpy(bytes + n, tail, sizeof tail);
    n += sizeof tail;

    // The second chip adds its finished hash, not its bytes. That makes 48 + 8 + 15 + 4 = 75 bytes
    // at most, within the caller's 80; a new field has to fit in the remainder.
    if (mpSlave && !mbIsSecondary)
        put32(mpSlave->GetNetplayDeterminismFingerprint());
}

// FNV-1a over the bytes above.
uint32 QVPokeyEmulator::GetNetplayDeterminismFingerprint() {
    uint8 bytes[80];
    size_t n = 0;
    FillFingerprint(bytes, n);

    uint32 h = 0x811C9DC5;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ bytes[i]) * 16777619u;
    // A hash of 0 is turned into 1, so 0 is never returned as a fingerprint.
    return h ? h : 1;
}

void QVPokeyEmulator::DescribeNetplayDeterminismFingerprint(KQStringA& s) {
    const uint32 now = Now();
    // The same condition as in FillFingerprint(), so the text mentions the second chip just when
    // its hash is included.
    const bool pair = mpSlave && !mbIsSecondary;
    // The text shows the hashed values plus t32, the absolute cycle, which is not hashed. Two
    // texts can therefore differ in t32 while their fingerprints agree.
    s.append_sprintf("t32=%08x poly9=%u poly17=%u k15dt=%u k64dt=%u cnt=%d,%d,%d,%d brw=%d,%d,%d,%d "
                     "AUDF=%02X,%02X,%02X,%02X AUDC=%02X,%02X,%02X,%02X AUDCTL=%02X IRQEN=%02X IRQST=%02X "
                     "SKCTL=%02X SKSTAT=%02X siSR=%02X soSR=%02X siC=%u soC=%u sof=%d ssh=%d swsb=%d sidl=%d "
                     "potC=%u potA=%d slave=%d",
                     now, PolyPositionAt(mPoly9Pos, 511, now),
                     PolyPositionAt(mPoly17Pos, 131071, now), now - mLast15, now - mLast64,
                     (int)mCounter[0], (int)mCounter[1], (int)mCounter[2], (int)mCounter[3], (int)mBorrow[0],
                     (int)mBorrow[1], (int)mBorrow[2], (int)mBorrow[3], mAUDF[0], mAUDF[1], mAUDF[2], mAUDF[3],
                     mAUDC[0], mAUDC[1], mAUDC[2], mAUDC[3], mAUDCTL, mIRQEN, mIRQST, mSKCTL, mSKSTAT, mSerInShift,
                     mSerOutShift, (uint32)mSerInBitCounter, (uint32)mSerOutBitCounter, (int)mbSerOutFull,
                     (int)mbSerOutShiftValid, (int)mbSerWaitingForStartBit, (int)mbSerInDeferredLoad,
                     (uint32)mPotCounter, (int)mbPotScanActive, (int)pair);
    if (pair) {
        s += " | slave: ";
        mpSlave->DescribeNetplayDeterminismFingerprint(s);
    }
}
