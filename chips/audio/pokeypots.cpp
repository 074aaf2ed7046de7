// The eight pot inputs. Each paddle charges a capacitor through its resistance; POTGO starts
// a count (one step per 15 kHz tick, or per cycle in fast scan mode) and a pot's register
// latches the count at which its capacitor crosses the threshold. Charges are 32-bit levels
// with the threshold at 2^30; between scans the dump transistors drain them, except in fast
// scan mode. Charges are brought up to date only when something reads or changes them.
#include <chips/audio/pokey.h>

#include <algorithm>
#include <cstring>

namespace {

// Charge per cycle of a paddle at one scan line: the threshold after 114 cycles.
constexpr uint64 kPotRateScale = 617269685768ull;  // floor(2^46 / 114)
// Charge the dump transistors drain per cycle.
constexpr uint32 kPotDischargePerCycle = 59993201;

}  // namespace

uint32 QVPokeyEmulator::ComputePotRate(uint32 position) const {
    if (position >= kPotNoPaddle)
        return 0;
    return (uint32)std::min<uint64>(kPotThreshold, kPotRateScale / position);
}

void QVPokeyEmulator::SetPotPosHires(uint32 pot, int position) {
    const uint32 p = position < 2 ? 1 : (uint32)position;
    if (mPotPos[pot] == p)
        return;

    UpdatePots(0);
    mPotPos[pot] = p;

    const uint8 bit = (uint8)(1 << pot);
    if (p == kPotGrounded) {
        mPotGroundedMask |= bit;
        mPotRate[pot] = 0;
        mPotCharge[pot] = 0;
        if (mbPotScanActive)
            mALLPOT |= bit;
    } else {
        mPotGroundedMask &= ~bit;
        mPotRate[pot] = ComputePotRate(p);
    }

    // Shortly after POTGO, a pot whose count is over may show its new position at once.
    if (mbImmediatePotUpdate && !(mALLPOT & bit) && Now64() - mPotScanStart <= 36999) {
        uint64 v = 229;
        if (p < kPotNoPaddle)
            v = (mSKCTL & 4) ? (uint64)p * 114 / 65536 : p / 65536;
        mPOT[pot] = (uint8)std::min<uint64>(229, v);
    }
}

// Charging or draining with no scan running, for the given cycles.
void QVPokeyEmulator::ChargePots(uint32 cycles) {
    if (!cycles)
        return;

    if (mSKCTL & 4) {
        // Fast scan mode keeps the dump transistors off: the capacitors keep charging.
        for (int i = 0; i < 8; ++i) {
            if (!(mPotGroundedMask & (1 << i)))
                mPotCharge[i] = (uint32)std::min<uint64>(kPotChargeCap, mPotCharge[i] + (uint64)cycles * mPotRate[i]);
        }
    } else {
        ChargePotsDrained(cycles);
    }
}

// The dump transistors on: each charge drained for the given cycles (none is left after 43).
void QVPokeyEmulator::ChargePotsDrained(uint32 cycles) {
    if (cycles < 43) {
        const uint64 drained = (uint64)cycles * kPotDischargePerCycle;
        for (uint32& charge : mPotCharge)
            charge = charge > drained ? (uint32)(charge - drained) : 0;
    } else {
        memset(mPotCharge, 0, sizeof mPotCharge);
    }
}

void QVPokeyEmulator::UpdatePots(uint32 ahead) {
    const uint32 target = Now() + ahead;
    const sint32 delta = (sint32)(target - mPotLastUpdate);
    if (delta <= 0)
        return;

    const uint32 prevUpdate = mPotLastUpdate;
    mPotLastUpdate = target;
    uint32 remaining = (uint32)delta;

    if (mbPotScanActive) {
        const uint32 before = mPotCounter;
        const bool fast = (mSKCTL & 4) != 0;
        const bool init = InInitMode();
        const uint32 baseBefore = mPotScanBase;
        uint32 step = remaining;

        if (fast) {
            step = std::min<uint32>(remaining, 229 - before);
            mPotCounter = (uint8)(before + step);
            if (mPotCounter >= 229)
                mbPotScanActive = false;
        } else if (!init) {
            UpdateClock15();
            const uint32 count = before + (mLast15 - mPotScanBase) / 114;
            mPotScanBase = mLast15;
            if (count > 228 || (count == 228 && Now() != mLast15)) {
                // The count stops one cycle after the 228th tick since POTGO; the capacitors
                // charge up to that cycle, and the dump transistors take over after it.
                const uint32 end = baseBefore + (228 - before) * 114 + 1;
                const sint32 charging = (sint32)(end - prevUpdate);
                step = charging <= 0 ? 0 : std::min<uint32>((uint32)charging, remaining);
                mPotCounter = 228;
                mbPotScanActive = false;
            } else {
                mPotCounter = (uint8)count;
            }
        }

        for (int i = 0; i < 8; ++i) {
            const uint8 bit = (uint8)(1 << i);
            if (mPotGroundedMask & bit)
                continue;

            const uint32 chargeBefore = mPotCharge[i];
            const uint32 rate = mPotRate[i];
            mPotCharge[i] = (uint32)std::min<uint64>(kPotChargeCap, chargeBefore + (uint64)step * rate);

            if (!(mALLPOT & bit) || !rate || mPotCharge[i] < kPotThreshold)
                continue;

            // The count at the cycle the threshold was crossed (fast), or at the 15 kHz tick at
            // or before it (slow).
            mALLPOT &= ~bit;
            const uint32 toCross = (kPotThreshold - 1 - chargeBefore) / rate + 1;
            uint32 pot;
            if (fast)
                pot = std::min<uint32>(229, before + toCross);
            else if (init)
                pot = before;
            else
                pot = std::min<uint32>(228, before + ((prevUpdate - baseBefore) + toCross) / 114);
            mPOT[i] = (uint8)pot;
        }

        if (mbPotScanActive)
            return;
        remaining -= step;
    }

    ChargePots(remaining);

    if (mALLPOT) {
        const uint8 last = (mSKCTL & 4) ? 229 : 228;
        for (int i = 0; i < 8; ++i) {
            if (mALLPOT & (1 << i))
                mPOT[i] = last;
        }
        mALLPOT = 0;
    }
}

void QVPokeyEmulator::StartPotScan() {
    UpdatePots(0);
    mPotCounter = 0;
    UpdateClock15();
    mPotScanStart = Now64();
    mPotLastUpdate = Now() + 2;
    mPotScanBase = mLast15;
    mbPotScanActive = true;

    mALLPOT = 0;
    for (int i = 0; i < 8; ++i) {
        if (mPotCharge[i] < kPotThreshold)
            mALLPOT |= (uint8)(1 << i);
    }
}

uint8 QVPokeyEmulator::ReadPot(int pot) {
    UpdatePots(0);
    if (!(mALLPOT & (1 << pot)))
        return mPOT[pot];

    // A register still counting shows the live counter, which glitches to c & (c + 1) while
    // its carry ripples: always in fast mode, and on the cycle before a 15 kHz tick.
    const uint8 c = mPotCounter;
    if (mSKCTL & 4)
        return c & (uint8)(c + 1);
    if (!InInitMode()) {
        UpdateClock15();
        if (Now() - mLast15 == 113)
            return c & (uint8)(c + 1);
    }
    return c;
}

uint8 QVPokeyEmulator::ReadAllPot() {
    if (mbPotScanActive)
        UpdatePots(0);
    return mALLPOT;
}
