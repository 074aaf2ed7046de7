// The keyboard: a 64-key matrix plus the Shift, Control and Break lines, scanned one position
// per 15 kHz tick through a four-state debounce, or typed whole as key codes that wait in a
// queue until the running program has taken the previous key.
#include <chips/audio/pokey.h>

#include <bit>
#include <cstring>

namespace {

// Bit 8 of rows 0, 2 and 6: Control, Shift and Break.
constexpr uint16 kModifierBit = 0x100;

// 0xD3 & 0xE8 is 0xC0 and matches; 0xC8 keeps bit 3 and does not.
constexpr bool IsControlShiftNoKey(uint8 code) {
    // Control+Shift with key positions 0-7 and 16-23 does not reach the keyboard code.
    return (code & 0xE8) == 0xC0;
}

}  // namespace

// Outside these two modes no scan event runs, and PushKey and PushRawKey deliver whole codes
// instead. SKCTL bit 1 gates the scan in both.
bool QVPokeyEmulator::IsKeyboardScanWanted() const {
    return (mb5200Mode || mbFullRawScan) && (mSKCTL & 2);
}

void QVPokeyEmulator::UpdateKeyboardScanEvent() {
    if (!IsKeyboardScanWanted()) {
        mpScheduler->UnsetEvent(mpKeyboardScanEvent);
        return;
    }
    // The scan steps on the 15 kHz grid, so the delay is what remains of the current 114-cycle
    // period: with mLast15 at 1000 and the time at 1040, the event comes in 74 cycles.
    UpdateClock15();
    mpScheduler->SetEvent(mLast15 + 114 - Now(), this, kEventKeyboardScan, mpKeyboardScanEvent);
}

void QVPokeyEmulator::OnKeyboardScan() {
    // The event has just fired; the pointer must be cleared before any return so that it is not
    // taken for a pending event.
    mpKeyboardScanEvent = nullptr;
    if (!IsKeyboardScanWanted())
        return;
    mpKeyboardScanEvent = mpScheduler->AddEvent(114, this, kEventKeyboardScan);

    // Bits 3-5 are the row and bits 0-2 the column. One pass over the matrix takes 64 ticks of 114
    // cycles, 7296 in all. The 8-bit counter wraps at a multiple of 64, so the position sequence
    // has no jump.
    const uint8 g = mKeyScanCounter & 0x3F;
    ++mKeyScanCounter;

    // The modifier lines are sampled once per pass, at column 0 of their rows (48 >> 3 is row 6).
    // Break raises its interrupt only on the change to pressed, so holding it gives one.
    if (g == 48) {
        const bool brk = (mEffKeyMatrix[6] & kModifierBit) != 0;
        if (brk != mbBreakLatched) {
            mbBreakLatched = brk;
            if (brk)
                RaiseIRQ(0x80);
        }
    } else if (g == 16) {
        const bool shift = (mEffKeyMatrix[2] & kModifierBit) != 0;
        if (shift != mbShiftLatched) {
            mbShiftLatched = shift;
            mSKSTAT = shift ? mSKSTAT & ~0x08 : mSKSTAT | 0x08;
        }
    } else if (g == 0) {
        mbControlLatched = (mEffKeyMatrix[0] & kModifierBit) != 0;
    }

    const bool pressed = (mEffKeyMatrix[g >> 3] & (1 << (g & 7))) != 0;
    const bool debounce = (mSKCTL & 1) != 0;
    // With debounce on, only the candidate's own position may confirm or release it. With debounce
    // off this is false at each position, so the next position scanned decides, whichever key it
    // belongs to.
    const bool elsewhere = debounce && g != mKeyCandidate;

    // States: 0 idle, 1 seen once, 2 held, 3 missed once. With debounce, key 10 seen at one tick
    // is confirmed 64 ticks later when position 10 comes round again, and its release likewise
    // takes two misses.
    switch (mKeyScanState) {
        case 0:
            if (pressed) {
                mKeyCandidate = g;
                mKeyScanState = 1;
            }
            break;
        case 1:
            if (pressed && !elsewhere) {
                mKeyScanState = 2;
                mKBCODE = (uint8)((mbControlLatched ? 0x80 : 0) | (mbShiftLatched ? 0x40 : 0) | g);
                mSKSTAT &= ~0x04;
                if (mIRQEN & 0x40) {
                    // IRQST bits are active low: a set bit means the previous key's interrupt is
                    // no longer pending, so a new one can be raised.
                    if (mIRQST & 0x40) {
                        mIRQST &= ~0x40;
                        AssertIRQ(false);
                    } else {
                        mSKSTAT &= ~0x44;  // keyboard overrun
                    }
                }
            } else if (pressed || !elsewhere) {
                // A second key at another position, or the candidate gone at its own, cancels the
                // candidate. An idle position elsewhere leaves it waiting.
                mKeyScanState = 0;
            }
            break;
        case 2:
            if (!elsewhere && !pressed)
                mKeyScanState = 3;
            break;
        case 3:
            if (elsewhere)
                break;
            // The key is down again after a single miss: this counts as bounce, and no new code or
            // interrupt is produced.
            if (pressed) {
                mKeyScanState = 2;
            } else {
                mSKSTAT |= 0x04;
                mKeyScanState = 0;
            }
            break;
    }
}

// The interrupt waits for the next 15 kHz tick. The flag is separate from the event so that a
// request can be cancelled while the event stays queued; requests before that tick share the one
// event and so give one interrupt.
void QVPokeyEmulator::QueueKeyboardIRQ() {
    if (!mpKeyboardIRQEvent) {
        UpdateClock15();
        mpKeyboardIRQEvent = mpScheduler->AddEvent(mLast15 + 114 - Now(), this, kEventKeyboardIRQ);
    }
    mbKeyboardIRQPending = true;
}

void QVPokeyEmulator::OnKeyboardIRQ() {
    mpKeyboardIRQEvent = nullptr;
    if (!mbKeyboardIRQPending)
        return;
    mbKeyboardIRQPending = false;
    // Checked again here because SKCTL or IRQEN may have changed since the key was queued.
    if ((mSKCTL & 2) && (mIRQEN & 0x40)) {
        // The previous key's interrupt is still pending, so the overrun bit (active low) is
        // cleared.
        if (!(mIRQST & 0x40))
            mSKSTAT &= ~0x40;
        mIRQST &= ~0x40;
        AssertIRQ(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Cooked keys

void QVPokeyEmulator::PushKey(uint8 code, bool isRepeat, bool useQueue, bool flushQueue, bool allowFast) {
    // Typed keys turn the full raw scan off, so that outside 5200 mode the scanner does not also
    // write KBCODE.
    mbCookedKeys = true;
    mbFullRawScan = false;
    UpdateKeyboardScanEvent();

    if (IsControlShiftNoKey(code))
        return;

    mbPushAllowFast = allowFast;

    if (useQueue) {
        // A key goes out directly only if none waits before it, which keeps the typing order, and
        // if the keyboard interrupt is enabled and not pending.
        const bool ready = mKeyQueue.empty() && !mbKeyboardIRQPending && (mIRQST & mIRQEN & 0x40) &&
                           (mSKCTL & 3) == 3 && mpConn->PokeyIsKeyPushOK(code, allowFast && mKeyActivity == 0);
        if (!ready) {
            mKeyQueue.push_back(code);
            return;
        }
    }

    if (flushQueue)
        mKeyQueue.clear();

    DeliverKey(code, isRepeat);
}

// Unless both low SKCTL bits are set the key is dropped, not queued.
void QVPokeyEmulator::DeliverKey(uint8 code, bool isRepeat) {
    if ((mSKCTL & 3) != 3)
        return;
    mKBCODE = code;
    mSKSTAT &= ~0x04;
    // A repeat of a key that is still held only prolongs the hold; it raises no second interrupt.
    if (!(mKeyHeldCounter && isRepeat))
        QueueKeyboardIRQ();
    mKeyHeldCounter = 1;
    mKeyActivity = 0;
}

// Applies the same gates as a queued push but does not look at whether other keys are waiting.
bool QVPokeyEmulator::CanPushKey(uint8 code) const {
    if (mbKeyboardIRQPending || !(mIRQST & mIRQEN & 0x40) || (mSKCTL & 3) != 3)
        return false;
    return mpConn->PokeyIsKeyPushOK(code, mbPushAllowFast && mKeyActivity == 0);
}

// A typed key stays down over one frame boundary; queued keys follow one at a time, each
// once the previous keyboard IRQ was taken and the program says it is ready.
void QVPokeyEmulator::AdvanceFrameKeys() {
    // DeliverKey sets the counter to 1, so the next frame end releases the key. The queue is not
    // looked at in that frame. The activity count then starts at 60, and only when it has run down
    // to 0 can a key be pushed with force.
    if (mKeyHeldCounter) {
        if (--mKeyHeldCounter == 0) {
            mSKSTAT |= 0x04;
            mKeyActivity = 60;
        }
        return;
    }

    if (mbSpeakerChanged) {
        mKeyActivity = 60;
        return;
    }

    if (mKeyActivity > 0)
        --mKeyActivity;

    if (!mKeyQueue.empty() && !mbKeyboardIRQPending && (mIRQST & mIRQEN & 0x40) && (mSKCTL & 3) == 3) {
        const uint8 code = mKeyQueue.front();
        if (mpConn->PokeyIsKeyPushOK(code, mKeyActivity == 0 && mbPushAllowFast)) {
            // PushKey does not touch the queue here, so the code must be removed first or it would
            // be sent again.
            mKeyQueue.pop_front();
            PushKey(code, false, false, false, mbPushAllowFast);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Raw keys and modifiers

void QVPokeyEmulator::PushRawKey(uint8 code, bool immediate) {
    if (mb5200Mode)
        return;
    mbCookedKeys = false;
    mbFullRawScan = !immediate;
    UpdateKeyboardScanEvent();
    mKeyQueue.clear();

    const int row = (code >> 3) & 7;
    const uint16 bit = (uint16)(1 << (code & 7));
    // In full scan mode only the matrix changes; the scanner finds the key and sets KBCODE and the
    // interrupt itself.
    if (!immediate) {
        if (!(mRawKeyMatrix[row] & bit)) {
            mRawKeyMatrix[row] |= bit;
            UpdateEffectiveKeyMatrix();
        }
        return;
    }

    // Immediate mode holds one key at a time: the new key replaces the others, and only the
    // modifier column survives.
    for (uint16& r : mRawKeyMatrix)
        r &= kModifierBit;
    mRawKeyMatrix[row] |= bit;
    memcpy(mEffKeyMatrix, mRawKeyMatrix, sizeof mEffKeyMatrix);

    if (!IsControlShiftNoKey(code) && (mSKCTL & 3) == 3) {
        mSKSTAT &= ~0x04;
        mKBCODE = code;
        QueueKeyboardIRQ();
    }
    mKeyActivity = 60;  // the next typed key waits for the program, as after a typed key
}

void QVPokeyEmulator::ReleaseRawKey(uint8 code, bool immediate) {
    if (mb5200Mode)
        return;
    mbCookedKeys = false;
    mbFullRawScan = !immediate;
    UpdateKeyboardScanEvent();
    mKeyQueue.clear();

    const int row = (code >> 3) & 7;
    const uint16 bit = (uint16)(1 << (code & 7));
    // In immediate mode, pressing B after A has already removed A, so A's late release stops here
    // and B stays down.
    if (!(mRawKeyMatrix[row] & bit))
        return;
    mKeyActivity = 60;

    if (immediate) {
        for (int r = 0; r < 8; ++r) {
            mRawKeyMatrix[r] &= kModifierBit;
            mEffKeyMatrix[r] &= kModifierBit;
        }
        mSKSTAT |= 0x04;
    } else {
        mRawKeyMatrix[row] &= ~bit;
        UpdateEffectiveKeyMatrix();
    }
}

void QVPokeyEmulator::ReleaseAllRawKeys(bool immediate) {
    if (mb5200Mode)
        return;
    mbCookedKeys = false;
    mbFullRawScan = !immediate;
    mKeyQueue.clear();

    memset(mRawKeyMatrix, 0, sizeof mRawKeyMatrix);
    memset(mEffKeyMatrix, 0, sizeof mEffKeyMatrix);
    if (immediate) {
        // Cancels a queued interrupt; the event still fires and finds the flag clear.
        mbKeyboardIRQPending = false;
        mSKSTAT |= 0x04;
    }
    UpdateKeyboardScanEvent();
}

uint64 QVPokeyEmulator::GetRawKeyMask() const {
    uint64 mask = 0;
    // The bit number is the key code without modifiers: row 3, column 2 is bit 26. The modifier
    // column is masked off.
    for (int r = 0; r < 8; ++r)
        mask |= (uint64)(mRawKeyMatrix[r] & 0xFF) << (8 * r);
    return mask;
}

void QVPokeyEmulator::SetShiftKeyState(bool down, bool updateStatusNow) {
    mbShiftKeyState = down;
    // Sets the latch and the active-low status bit at once instead of waiting for the scan to
    // reach position 16.
    if (updateStatusNow && (mSKCTL & 2)) {
        mbShiftLatched = down;
        mSKSTAT = down ? mSKSTAT & ~0x08 : mSKSTAT | 0x08;
    }
    UpdateKeyMatrix(2, kModifierBit, down ? kModifierBit : 0);
}

void QVPokeyEmulator::SetControlKeyState(bool down) {
    mbControlKeyState = down;
    UpdateKeyMatrix(0, kModifierBit, down ? kModifierBit : 0);
}

void QVPokeyEmulator::SetBreakKeyState(bool down, bool raiseIrq) {
    if (mbBreakKeyState == down)
        return;
    mbBreakKeyState = down;
    if (down && raiseIrq)
        PushBreak();
    UpdateKeyMatrix(6, kModifierBit, down ? kModifierBit : 0);
}

void QVPokeyEmulator::PushBreak() {
    mKeyQueue.clear();
    if (mSKCTL & 2)
        RaiseIRQ(0x80);
}

void QVPokeyEmulator::SetKeyboardModes(bool cookedKeys, bool fullRawScan) {
    mbCookedKeys = cookedKeys;
    mbFullRawScan = fullRawScan;
    UpdateKeyboardScanEvent();
}

void QVPokeyEmulator::Set5200Mode(bool enable) {
    if (mb5200Mode == enable)
        return;
    mb5200Mode = enable;
    UpdateKeyboardScanEvent();
}

void QVPokeyEmulator::SetKeyMatrix(const bool* keys) {
    if (keys) {
        for (int r = 0; r < 8; ++r) {
            // A key map leaves the modifier column alone, while null clears it with the rest.
            uint16 row = mRawKeyMatrix[r] & kModifierBit;
            for (int c = 0; c < 8; ++c) {
                if (keys[r * 8 + c])
                    row |= (uint16)(1 << c);
            }
            mRawKeyMatrix[r] = row;
        }
    } else {
        memset(mRawKeyMatrix, 0, sizeof mRawKeyMatrix);
    }
    UpdateEffectiveKeyMatrix();
}

void QVPokeyEmulator::UpdateKeyMatrix(int row, uint16 mask, uint16 bits) {
    const uint16 v = (uint16)((mRawKeyMatrix[row] & ~mask) | (bits & mask));
    if (v == mRawKeyMatrix[row])
        return;
    mRawKeyMatrix[row] = v;
    UpdateEffectiveKeyMatrix();
}

// Pressed keys short their row and column lines, so rows that share a pressed column also
// see each other's keys: three corners of a rectangle show the fourth. The 5200 keypad has
// no modifier column.
void QVPokeyEmulator::UpdateEffectiveKeyMatrix() {
    uint16 eff[8];
    memcpy(eff, mRawKeyMatrix, sizeof eff);
    const uint16 m = mb5200Mode ? 0x00FF : 0xFFFF;

    // First pass: each row collects the later rows that share a column with it and stores the
    // union in the last one that joined. The second pass copies that union back. Rows 0 = 011 and
    // 1 = 001 share column 0: row 1 becomes 011, showing the fourth corner.
    int lastOf[7];
    for (int i = 0; i < 7; ++i) {
        uint16 v = eff[i] & m;
        int last = i;
        if (v) {
            for (int j = i + 1; j < 8; ++j) {
                if (v & eff[j]) {
                    v |= eff[j];
                    last = j;
                }
            }
        }
        eff[last] |= v & m;
        lastOf[i] = last;
    }

    uint16 pass[8];
    memcpy(pass, eff, sizeof pass);
    for (int i = 0; i < 7; ++i)
        eff[i] |= pass[lastOf[i]];

    memcpy(mEffKeyMatrix, eff, sizeof eff);
}

void QVPokeyEmulator::OnSKCTLKeyboard(uint8 oldSKCTL) {
    const uint8 changed = oldSKCTL ^ mSKCTL;

    // No scanner runs in this mode, so its effects on a change of the low SKCTL bits are produced
    // here. mSKCTL must already hold the new value.
    if (!mb5200Mode && !mbFullRawScan && (changed & 3)) {
        if (!(mSKCTL & 1)) {
            mSKSTAT |= 0x04;
            mKeyScanState = 0;
            mKeyScanCounter = 0;
        } else if ((mSKCTL & 3) == 3) {
            mSKSTAT = mbShiftKeyState ? mSKSTAT & ~0x08 : mSKSTAT | 0x08;
            // Keys held while the keyboard was off are reported now. Each row overwrites KBCODE,
            // so the highest row wins, and within it the lowest column. Row 3 with keys 0100 and
            // Shift gives 0x40 | 24 | 2 = 0x5A.
            for (int r = 0; r < 8; ++r) {
                const uint8 keys = (uint8)mRawKeyMatrix[r];
                if (!keys)
                    continue;
                mSKSTAT &= ~0x04;
                mKBCODE = (uint8)((mbControlKeyState ? 0x80 : 0) | (mbShiftKeyState ? 0x40 : 0) | (r * 8) |
                                  std::countr_zero(keys));
                QueueKeyboardIRQ();
            }
        }
    }

    // Turning the scan off also forgets a half-debounced key, so a later scan starts idle at
    // position 0.
    if (changed & 2) {
        if (!(mSKCTL & 2)) {
            mSKSTAT |= 0x04;
            mKeyScanState = 0;
            mKeyScanCounter = 0;
        }
        UpdateKeyboardScanEvent();
    }
}
