// The four timers. Each timer is a down counter (C, 1..256) reloaded from AUDF + 1, clocked
// at 1.79 MHz or by the 64 kHz / 15 kHz prescaler; an underflow reaches the outputs after a
// borrow delay of 3 cycles (B counts the cycles left of an imminent underflow). The counters
// are not stepped: only the time of the next underflow is kept, as a scheduler event or as a
// periodic rule in the renderer, and C and B are derived from it before any change.
#include <chips/audio/pokey.h>

// ---------------------------------------------------------------------------------------------
// Prescalers

void QVPokeyEmulator::UpdateClock15() {
    const uint32 now = Now();
    if (now - mLast15 > 113)
        mLast15 = now - ((now - mLast15) % 114);
}

void QVPokeyEmulator::UpdateClock64() {
    const uint32 now = Now();
    if (now - mLast64 > 27) {
        mLast64 += 28;
        if (now - mLast64 > 27)
            mLast64 = now - ((now - mLast64) % 28);
    }
}

// Brings the clock that AUDCTL bit 0 selects up to date; returns its phase (last tick - now).
sint32 QVPokeyEmulator::UpdateSelectedClock() {
    if (mbClock15) {
        UpdateClock15();
        return (sint32)(mLast15 - Now());
    }
    UpdateClock64();
    return (sint32)(mLast64 - Now());
}

// ---------------------------------------------------------------------------------------------
// Periods

void QVPokeyEmulator::RecomputeTimerPeriod(int ch) {
    const uint32 k = ClockPeriod();
    const int low = ch & 2;
    const bool fast = IsChannelFast(low);
    uint32 period;

    if (ch == low) {
        period = fast ? mDivisor[ch] + 3 : mDivisor[ch] * k;
        mLowPeriod[ch] = fast ? 256 : 256 * k;
    } else if (IsPairJoined(ch)) {
        const uint32 n = mAUDF[ch] * 256 + mDivisor[low];
        period = fast ? n + 6 : n * k;
    } else {
        period = mDivisor[ch] * k;
    }

    const bool changed = mPeriod[ch] != period;
    mPeriod[ch] = period;
    if (ch == 3 && changed && mBiClockCallback && (mSKCTL & 0x30) == 0x20)
        mBiClockCallback();
}

void QVPokeyEmulator::RecomputeAllTimerPeriods() {
    for (int ch = 0; ch < 4; ++ch)
        RecomputeTimerPeriod(ch);
}

// A new AUDF value reaches the counter only for reloads from 2 cycles after the write.
uint32 QVPokeyEmulator::ReloadDivisor(int ch, uint32 t) const {
    return (sint32)(t - mDivisorSwitchTime[ch]) < 0 ? mDivisorPrev[ch] : mDivisor[ch];
}

// ---------------------------------------------------------------------------------------------
// Counters

// Cycles until the timer's next fire, 1 or more; a fire due now counts as past.
bool QVPokeyEmulator::GetCyclesToFire(int ch, uint32& e) const {
    if (mbDeferred[ch]) {
        const uint32 now = Now();
        const uint32 ahead = mDeferredNext[ch] - now;
        if ((sint32)ahead > 0)
            e = ahead;
        else
            e = mDeferredPeriod[ch] - (now - mDeferredNext[ch]) % mDeferredPeriod[ch];
        return true;
    }
    if (mpTimerEvent[ch]) {
        e = mpScheduler->GetTicksToEvent(mpTimerEvent[ch]);
        return true;
    }
    return false;
}

uint32 QVPokeyEmulator::GetCyclesToTimerFire(uint32 ch) const {
    ch &= 3;
    const int low = (int)ch;
    if (mbDeferred[low] && !(ch & 1) && IsPairJoined(low)) {
        // A joined low channel fires every L cycles, restarting reloadOffset cycles after
        // each fire of the high channel; its rule began at its stored first fire.
        const int high = low + 1;
        const uint32 now = Now();
        uint32 eh = 0;
        GetCyclesToFire(high, eh);
        const uint32 nextHigh = now + eh;
        uint32 start;
        if (nextHigh == mDeferredNext[high])
            start = mDeferredNext[low];
        else
            start = nextHigh - mDeferredPeriod[high] + mLinkedReloadOffset[low];
        if ((sint32)(start - now) > 0)
            return start - now;
        const uint32 period = mDeferredPeriod[low];
        const uint32 t = start + ((now - start) / period + 1) * period;
        return (sint32)(t - nextHigh) < 0 ? t - now : eh + mLinkedReloadOffset[low];
    }

    uint32 e;
    return GetCyclesToFire(low, e) ? e : 0;
}

// For a joined pair whose high channel underflows in e (> 6) cycles: the cycles to the low
// channel's next underflow when that is 1 to 3 cycles away, its counter already past zero and
// in the borrow; else 0. Only the last low underflow before the high one falls in e = 4..6,
// which the counter rules below cover; the earlier ones need this, or they would be lost.
uint32 QVPokeyEmulator::LowUnderflowInBorrow(int low, uint32 e) const {
    const uint32 next = (e - 4) % mLowPeriod[low] + 1;
    return next <= 3 && GetCyclesToTimerFire(low) == next ? next : 0;
}

void QVPokeyEmulator::UpdateTimerCounter(int ch) {
    const bool low = (ch & 1) == 0;
    const bool joined = IsPairJoined(ch);
    const bool fast = IsChannelFast(ch & 2);
    const uint32 k = ClockPeriod();

    uint32 e;
    if (!GetCyclesToFire(low && joined ? ch + 1 : ch, e))
        return;

    uint32& c = mCounter[ch];
    uint32& b = mBorrow[ch];
    b = 0;

    if (low && !joined) {
        if (e > 3) {
            c = fast ? e - 3 : (e - 3 + k - 1) / k;
        } else {
            b = e;
            c = fast ? 256 - e : 256;
        }
    } else if (low) {
        // Joined: the low channel's underflows lie on a grid that ends 3 cycles before the
        // high channel's underflow.
        const uint32 lowPeriod = mLowPeriod[ch];
        if (e < 4) {
            c = fast ? 256 - e : 256;
        } else if (e > 6) {
            const uint32 nextLow = LowUnderflowInBorrow(ch, e);
            if (nextLow) {
                b = nextLow;
                c = fast ? 256 - nextLow : 256;
            } else {
                uint32 f = (e - 6) % lowPeriod;
                if (!fast)
                    f = (f + k - 1) / k;
                c = f ? f : 256;
            }
        } else {
            b = e - 3;
            c = fast ? 259 - e : 256;
        }
    } else {
        if (e <= 3) {
            b = e;
            c = 256;
        } else if (joined) {
            if (e <= 6) {
                c = 256;
                b = e;
            } else {
                const uint32 lowPeriod = mLowPeriod[ch - 1];
                c = (e - 6 + lowPeriod - 1) / lowPeriod;
                // A low underflow still in its borrow (see above) has yet to count this down.
                if (LowUnderflowInBorrow(ch - 1, e))
                    ++c;
            }
        } else {
            c = (e - 3 + k - 1) / k;
        }
    }
}

void QVPokeyEmulator::UpdateAllTimerCounters() {
    for (int ch = 0; ch < 4; ++ch)
        UpdateTimerCounter(ch);
}

// ---------------------------------------------------------------------------------------------
// Scheduling

void QVPokeyEmulator::ClearTimer(int ch) {
    mpScheduler->UnsetEvent(mpTimerEvent[ch]);
    if (mbDeferred[ch]) {
        // Fires due this cycle have happened already.
        mpRenderer->ClearChannelDeferredEvents(ch, Now() + 1);
        mbDeferred[ch] = false;
    }
}

void QVPokeyEmulator::DeferTimer(int ch, uint32 first, uint32 period) {
    mbDeferred[ch] = true;
    mDeferredNext[ch] = first;
    mDeferredPeriod[ch] = period;
}

void QVPokeyEmulator::SetupTimers(uint8 mask) {
    const sint32 ph = UpdateSelectedClock();
    SetupTimerPair(0, mask & 3, false, ph);
    SetupTimerPair(2, (mask >> 2) & 3, (mSKCTL & 0x10) && mbSerWaitingForStartBit, ph);
}

void QVPokeyEmulator::SetupTimerPair(int low, uint8 mask, bool held, sint32 ph) {
    if (!mask)
        return;

    const int high = low + 1;
    if (mask & 1)
        ClearTimer(low);
    if (mask & 2)
        ClearTimer(high);

    // Asynchronous serial reception holds timers 3 and 4 until a start bit arrives; only a
    // borrow already under way completes.
    if (held) [[unlikely]] {
        SetupHeldTimerPair(low, mask);
        return;
    }
    if (IsPairJoined(low)) {
        SetupJoinedTimerPair(low, mask, ph);
        return;
    }

    if (mask & 1)
        SetupSingleTimer(low, ph);
    if (mask & 2)
        SetupSingleTimer(high, ph);
}

// A timer of a pair that is not joined, cleared before: only a low channel runs at 1.79 MHz,
// and only that one keeps running in init mode. A timer that runs starts from its borrow
// under way or from its counter.
void QVPokeyEmulator::SetupSingleTimer(int ch, sint32 ph) {
    const bool fast = IsChannelFast(ch);
    const uint32 b = mBorrow[ch];
    if (InInitMode() && !fast) {
        if (b)
            mpTimerEvent[ch] = mpScheduler->AddEvent(b, this, kEventTimer1 + ch);
        return;
    }
    const uint32 fire = b ? b : fast ? mCounter[ch] + 3 : (uint32)(ph + (sint32)(mCounter[ch] * ClockPeriod()) + 3);
    // Fires that only make sound go to the renderer as a rule, from a state without a borrow
    // under way (a borrow may reload from the divisor in force before an AUDF write).
    if (mbDeferrable[ch] && !b) {
        const uint32 first = Now() + fire;
        mpRenderer->SetChannelDeferredEvents(ch, first, mPeriod[ch]);
        DeferTimer(ch, first, mPeriod[ch]);
    } else {
        mpTimerEvent[ch] = mpScheduler->AddEvent(fire, this, kEventTimer1 + ch);
    }
}

void QVPokeyEmulator::SetupHeldTimerPair(int low, uint8 mask) {
    const int high = low + 1;
    if ((mask & 1) && mBorrow[low])
        mpTimerEvent[low] = mpScheduler->AddEvent(mBorrow[low], this, kEventTimer1 + low);
    if ((mask & 2) && mBorrow[high])
        mpTimerEvent[high] = mpScheduler->AddEvent(mBorrow[high], this, kEventTimer1 + high);
}

void QVPokeyEmulator::SetupJoinedTimerPair(int low, uint8 mask, sint32 ph) {
    const int high = low + 1;
    const uint32 lowEvent = kEventTimer1 + low;
    const uint32 highEvent = kEventTimer1 + high;
    const uint32 bLow = mBorrow[low];
    const uint32 bHigh = mBorrow[high];

    const bool fast = IsChannelFast(low);
    const bool init = InInitMode();
    const uint32 k = ClockPeriod();
    auto delay = [&](uint32 c) -> uint32 { return fast ? c + 3 : (uint32)(ph + (sint32)(c * k) + 3); };

    bool lowRuns = false;
    uint32 lowFire = 0;
    if (mask & 1) {
        if (!init || fast) {
            lowRuns = true;
            lowFire = bLow;
            if (!lowFire)
                lowFire = bHigh ? bHigh + mPeriod[high] - 3 : delay(mCounter[low]);
        } else if (bLow) {
            mpTimerEvent[low] = mpScheduler->AddEvent(bLow, this, lowEvent);
        }
    }

    bool highRuns = false;
    uint32 highFire = 0;
    if (mask & 2) {
        if (init && !fast) {
            if (bHigh)
                mpTimerEvent[high] = mpScheduler->AddEvent(bHigh, this, highEvent);
        } else {
            highRuns = true;
            if (bHigh)
                highFire = bHigh;
            else
                highFire = (bLow ? bLow : delay(mCounter[low])) + (mCounter[high] - 1) * mLowPeriod[low] + 3;
        }
    }

    // Fires that only make sound go to the renderer as rules, from a state without a borrow
    // under way (a borrow may reload from the divisor in force before an AUDF write).
    if (lowRuns && highRuns && mbDeferrable[low] && mbDeferrable[high] && !bLow && !bHigh) {
        const uint32 now = Now();
        const uint32 first = now + lowFire;
        const uint32 nextHigh = now + highFire;
        // After a high underflow the low counter restarts from its divisor: P cycles later
        // at 1.79 MHz, and 3 cycles less on the prescaler, whose grid the high underflow
        // trails by 6 cycles.
        const uint32 reloadOffset = fast ? mPeriod[low] : mPeriod[low] - 3;
        mLinkedReloadOffset[low] = reloadOffset;
        mpRenderer->SetChannelDeferredEventsLinked(low, first, mLowPeriod[low], nextHigh, mPeriod[high],
                                                   reloadOffset);
        mpRenderer->SetChannelDeferredEvents(high, nextHigh, mPeriod[high]);
        DeferTimer(low, first, mLowPeriod[low]);
        DeferTimer(high, nextHigh, mPeriod[high]);
        return;
    }

    if (lowRuns)
        mpTimerEvent[low] = mpScheduler->AddEvent(lowFire, this, lowEvent);
    if (highRuns)
        mpTimerEvent[high] = mpScheduler->AddEvent(highFire, this, highEvent);
}

// Timers whose fires only reach the sound: no IRQ, no two-tone reset, no serial clocking.
void QVPokeyEmulator::RecomputeAllowedDeferredTimers() {
    const bool twoTone = (mSKCTL & 0x08) != 0;
    const uint8 sendClock = mSKCTL & 0x60;

    bool d1 = !(mIRQEN & 0x01) && !twoTone;
    bool d2 = !(mIRQEN & 0x02) && !twoTone && sendClock != 0x60;
    bool d3 = true;
    // Timer 4 also clocks the receiver whenever SKCTL bit 4 or 5 is set.
    const bool d4 = !(mIRQEN & 0x04) && !(mSKCTL & 0x30) && sendClock != 0x20 && sendClock != 0x40;

    if (mbJoined12 && !(d1 && d2))
        d1 = d2 = false;
    if (mbJoined34 && !d4)
        d3 = false;

    mbDeferrable[0] = d1;
    mbDeferrable[1] = d2;
    mbDeferrable[2] = d3;
    mbDeferrable[3] = d4;
}

void QVPokeyEmulator::RebaseDeferredTimers(uint32 t) {
    for (int ch = 0; ch < 4; ++ch) {
        // The step is at least 0x200000: a fire that recent needs no rebase.
        if (!mbDeferred[ch] || (sint32)(t - mDeferredNext[ch]) <= 0x200000)
            continue;
        // The period times the least power of 16 that makes it 0x200000 or more.
        const uint32 period = mDeferredPeriod[ch];
        const int log2 = 31 - __builtin_clz(period);
        const uint32 step = log2 >= 21 ? period : period << (4 * ((24 - log2) / 4));
        while ((sint32)(t - mDeferredNext[ch]) > (sint32)step)
            mDeferredNext[ch] += step;
    }
}

// ---------------------------------------------------------------------------------------------
// Register writes

void QVPokeyEmulator::WriteAUDF(int ch, uint8 value) {
    if (mAUDF[ch] == value) {
        if (ch >= 2)
            mScanLineWork |= kScanLineSerialRate;
        return;
    }

    mAUDF[ch] = value;
    const uint32 switchTime = Now() + 2;
    if (mDivisorSwitchTime[ch] != switchTime) {
        mDivisorPrev[ch] = mDivisor[ch];
        mDivisorSwitchTime[ch] = switchTime;
    }
    mDivisor[ch] = value + 1u;

    const int low = ch & 2;
    const bool joined = IsPairJoined(ch);
    RecomputeTimerPeriod(ch);
    if (ch == low && joined)
        RecomputeTimerPeriod(low + 1);
    if (ch >= 2)
        mScanLineWork |= kScanLineSerialRate;

    if (joined) {
        UpdateTimerCounter(low);
        UpdateTimerCounter(low + 1);
        SetupTimers((uint8)(3 << low));
    } else if (!RetimeDeferredTimer(ch)) {
        UpdateTimerCounter(ch);
        SetupTimers((uint8)(1 << ch));
    }
}

// An unjoined timer under a rule whose next fire is more than 3 cycles away (no borrow under
// way), out of init mode and not held by the serial receiver, stays under a rule: its counter,
// derived from the rule's next fire, sets the new rule's first fire as UpdateTimerCounter and
// SetupSingleTimer would, without clearing the timer and setting it up again.
bool QVPokeyEmulator::RetimeDeferredTimer(int ch) {
    if (!mbDeferred[ch] || !mbDeferrable[ch] || InInitMode() ||
        (ch >= 2 && (mSKCTL & 0x10) && mbSerWaitingForStartBit))
        return false;
    const uint32 now = Now();
    const uint32 ahead = mDeferredNext[ch] - now;
    const uint32 e =
        (sint32)ahead > 0 ? ahead : mDeferredPeriod[ch] - (now - mDeferredNext[ch]) % mDeferredPeriod[ch];
    if (e <= 3)
        return false;

    const uint32 k = ClockPeriod();
    const bool fast = IsChannelFast(ch);
    const uint32 c = fast ? e - 3 : (e - 3 + k - 1) / k;
    mCounter[ch] = c;
    mBorrow[ch] = 0;
    const sint32 ph = UpdateSelectedClock();
    const uint32 first = now + (fast ? c + 3 : (uint32)(ph + (sint32)(c * k) + 3));
    // Fires due this cycle have happened already.
    mpRenderer->RetimeChannelDeferredEvents(ch, now + 1, first, mPeriod[ch]);
    DeferTimer(ch, first, mPeriod[ch]);
    return true;
}

void QVPokeyEmulator::WriteAUDCTL(uint8 value) {
    const uint8 old = mAUDCTL;
    if (old == value)
        return;

    const uint8 changed = old ^ value;
    if (changed & 0x29)
        mScanLineWork |= kScanLineSerialRate;

    UpdateAllTimerCounters();
    for (int ch = 0; ch < 4; ++ch)
        ClearTimer(ch);

    mAUDCTL = value;
    mbFast1 = (value & 0x40) != 0;
    mbFast3 = (value & 0x20) != 0;
    mbJoined12 = (value & 0x10) != 0;
    mbJoined34 = (value & 0x08) != 0;
    mbClock15 = (value & 0x01) != 0;
    mpRenderer->SetAUDCTL(value);

    if (changed & 0x18)
        RecomputeAllowedDeferredTimers();
    if (changed & 0x51) {
        RecomputeTimerPeriod(0);
        RecomputeTimerPeriod(1);
    }
    if (changed & 0x29) {
        RecomputeTimerPeriod(2);
        RecomputeTimerPeriod(3);
    }
    SetupTimers(15);
}

// ---------------------------------------------------------------------------------------------
// Fires

bool QVPokeyEmulator::IsTwoToneResetDue() const {
    for (const QVEvent* ev : mpTwoToneResetEvent) {
        if (ev && mpScheduler->GetTicksToEvent(ev) == 0)
            return true;
    }
    return false;
}

void QVPokeyEmulator::FireTimer(int ch) {
    mpRenderer->AddChannelEvent(ch);

    switch (ch) {
        case 0:
            RaiseIRQ(0x01);
            // Two-tone mode: a timer-1 underflow while the serial output is at mark resets
            // both timers 2 cycles later.
            if ((mSKCTL & 0x88) == 0x08 && mbSerOutLevel)
                mpScheduler->SetEvent(2, this, kEventTwoToneReset1, mpTwoToneResetEvent[0]);
            break;
        case 1:
            RaiseIRQ(0x02);
            if (mSKCTL & 0x08)
                mpScheduler->SetEvent(2, this, kEventTwoToneReset2, mpTwoToneResetEvent[1]);
            if ((mSKCTL & 0x60) == 0x60)
                ClockSerialOutputFromTimer();
            break;
        case 3:
            RaiseIRQ(0x04);
            if (mSKCTL & 0x30)
                OnSerialInputTick();
            if ((mSKCTL & 0x60) == 0x20 || (mSKCTL & 0x60) == 0x40)
                ClockSerialOutputFromTimer();
            break;
        default:
            break;
    }
}

void QVPokeyEmulator::OnTimerEvent(uint32 id) {
    const int ch = (int)(id - kEventTimer1);
    mpTimerEvent[ch] = nullptr;

    switch (ch) {
        case 0:
            if (!IsTwoToneResetDue())
                FireTimer(0);
            mBorrow[0] = 0;
            if (mbJoined12) {
                mCounter[0] = mbFast1 ? 253 : 256;
                UpdateTimerCounter(1);
            } else {
                ReloadCounter(0);
            }
            SetupTimers(1);
            break;

        case 1:
            if (!IsTwoToneResetDue())
                FireTimer(1);
            mBorrow[1] = 0;
            ReloadCounter(1);
            if (mbJoined12) {
                ReloadCounter(0);
                mBorrow[0] = 0;
                SetupTimers(3);
            } else {
                SetupTimers(2);
            }
            break;

        case 2:
            FireTimer(2);
            mBorrow[2] = 0;
            if (mbJoined34) {
                mCounter[2] = mbFast3 ? 253 : 256;
                UpdateTimerCounter(3);
            } else {
                ReloadCounter(2);
            }
            SetupTimers(4);
            break;

        case 3:
            FireTimer(3);
            ReloadCounter(3);
            mBorrow[3] = 0;
            if (mbJoined34) {
                ReloadCounter(2);
                mBorrow[2] = 0;
                SetupTimers(12);
            } else {
                SetupTimers(8);
            }
            break;
    }
}

// STIMER: all borrows stop at once, fires due in the next cycle are lost, and one cycle
// later every counter reloads; the restart shows 4 cycles after the write.
void QVPokeyEmulator::OnStimerEvent(uint32 id) {
    if (id == kEventStimer1) {
        mpStimerEvent[0] = nullptr;
        const uint32 now = Now();
        for (int ch = 0; ch < 4; ++ch) {
            mBorrow[ch] = 0;
            if (mpTimerEvent[ch] && mpScheduler->GetTicksToEvent(mpTimerEvent[ch]) == 1)
                mpScheduler->UnsetEvent(mpTimerEvent[ch]);
            if (mbDeferred[ch]) {
                mpRenderer->ClearChannelDeferredEvents(ch, now + 1);
                mbDeferred[ch] = false;
            }
        }
        mpScheduler->SetEvent(1, this, kEventStimer2, mpStimerEvent[1]);
    } else {
        mpStimerEvent[1] = nullptr;
        for (int ch = 0; ch < 4; ++ch)
            ReloadCounter(ch);
        mpRenderer->ResetTimers();
        SetupTimers(15);
    }
}

void QVPokeyEmulator::OnTwoToneResetEvent(uint32 id) {
    mpTwoToneResetEvent[id - kEventTwoToneReset1] = nullptr;
    ReloadCounter(0);
    ReloadCounter(1);
    mBorrow[0] = 0;
    mBorrow[1] = 0;
    SetupTimers(3);
}

void QVPokeyEmulator::OnScheduledEvent(uint32 id) {
    switch (id) {
        case kEventKeyboardIRQ:
            OnKeyboardIRQ();
            break;
        case kEventKeyboardScan:
            OnKeyboardScan();
            break;
        case kEventTimer1:
        case kEventTimer1 + 1:
        case kEventTimer1 + 2:
        case kEventTimer1 + 3:
            OnTimerEvent(id);
            break;
        case kEventTwoToneReset1:
        case kEventTwoToneReset2:
            OnTwoToneResetEvent(id);
            break;
        case kEventStimer1:
        case kEventStimer2:
            OnStimerEvent(id);
            break;
        case kEventSerialOutput:
            mpSerialOutputEvent = nullptr;
            OnSerialOutputTick();
            break;
        case kEventSerialInput:
            mpSerialInputEvent = nullptr;
            OnSerialInputTick();
            break;
        default:
            break;
    }
}
