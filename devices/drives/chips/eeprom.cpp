/*
 * Emulates the chip from its pins. WriteState turns line levels into select and clock edges,
 * shifts bits in and out and hands each complete byte to OnByte, which moves the phase from
 * instruction to address to data. Bytes for READ and RDSR are loaded into the output shifter ahead
 * of the falling edge that sends them. Data of WRITE and WRSR is just collected, and OnDeselect
 * commits it if the latch is set. The caller has to pass each clock level in a call of its own,
 * since a bit moves on an edge seen between two calls.
 */
#include "eeprom.h"

#include <cstring>

namespace eeprom_impl {
constexpr uint8 kWRSR = 0x01;
constexpr uint8 kWRITE = 0x02;
constexpr uint8 kREAD = 0x03;
constexpr uint8 kWRDI = 0x04;
constexpr uint8 kRDSR = 0x05;
constexpr uint8 kWREN = 0x06;
}  // namespace eeprom_impl

void QVEEPROMEmulator::Init() {
    memset(mMemory, 0xFF, sizeof mMemory);
    mStatus = 0;
    ColdReset();
}

void QVEEPROMEmulator::ColdReset() {
    // Clears the write-enable latch. A write still in the page buffer is dropped, because
    // OnDeselect is not called here.
    mStatus &= kStatusBP0 | kStatusBP1;
    mSelected = false;
    mClock = false;
    mDataOut = true;
    mPhase = Phase::Instruction;
    mBitCount = 0;
    mOutputPending = false;
    mPageMask = 0;
    mStatusPending = false;
}

void QVEEPROMEmulator::WriteState(bool select, bool clock, bool dataIn) {
    if (!select) {
        // The commit belongs to the edge: calls made while the chip stays deselected must not
        // repeat it.
        if (mSelected)
            OnDeselect();
        mSelected = false;
        mClock = clock;
        return;
    }

    if (!mSelected) {
        // An edge that comes with the select edge is no clock edge: mode 3 selects with the
        // clock high, mode 0 with it low.
        mSelected = true;
        mClock = clock;
        mPhase = Phase::Instruction;
        mBitCount = 0;
        mShiftIn = 0;
        mOutputPending = false;
        mPageMask = 0;
        mStatusPending = false;
        return;
    }

    if (clock == mClock)
        return;
    mClock = clock;

    if (clock) {
        mShiftIn = (uint8)(mShiftIn << 1 | (dataIn ? 1 : 0));
        if (++mBitCount == 8) {
            mBitCount = 0;
            OnByte(mShiftIn);
        }
    } else if (mOutputPending) {
        mDataOut = (mShiftOut & 0x80) != 0;
        mShiftOut = (uint8)(mShiftOut << 1 | 1);
        // The count is 0 when a byte completes, and the next falling edge sends bit 7. Seven
        // rising edges later bit 0 goes out and the shifter can be reloaded. The 8-bit read
        // address steps from $FF to $00, so a read runs on through the whole array.
        if (mBitCount == 7) {
            // The last bit of this byte is out: the next byte follows from the next falling edge.
            if (mPhase == Phase::ReadData)
                mShiftOut = mMemory[++mAddress];
            else if (mPhase == Phase::ReadStatus)
                mShiftOut = mStatus;
        }
    }
}

void QVEEPROMEmulator::OnByte(uint8 value) {
    using namespace eeprom_impl;

    switch (mPhase) {
        case Phase::Instruction:
            // The upper bits of the instruction are don't-cares on this part.
            mInstruction = value & 0x07;
            switch (mInstruction) {
                case kREAD:
                case kWRITE:
                    mPhase = Phase::Address;
                    break;
                case kRDSR:
                    mPhase = Phase::ReadStatus;
                    mShiftOut = mStatus;
                    mOutputPending = true;
                    break;
                case kWRSR:
                    mPhase = Phase::WriteStatus;
                    break;
                case kWREN:
                    mStatus |= kStatusWEL;
                    mPhase = Phase::Ignore;
                    break;
                case kWRDI:
                    mStatus &= (uint8)~kStatusWEL;
                    mPhase = Phase::Ignore;
                    break;
                default:
                    mPhase = Phase::Ignore;
                    break;
            }
            break;

        case Phase::Address:
            mAddress = value;
            if (mInstruction == kREAD) {
                mPhase = Phase::ReadData;
                mShiftOut = mMemory[mAddress];
                mOutputPending = true;
            } else {
                mPhase = Phase::WriteData;
                mPageBase = (uint8)(mAddress & ~(kPageSize - 1));
                memcpy(mPage, mMemory + mPageBase, kPageSize);
            }
            break;

        case Phase::WriteData: {
            // Past the end of the page the address wraps to its start and overwrites.
            const uint32 index = mAddress & (kPageSize - 1);
            mPage[index] = value;
            mPageMask |= (uint16)(1 << index);
            // Three bytes written from $1E go to $1E, $1F and $10.
            mAddress = (uint8)(mPageBase + ((index + 1) & (kPageSize - 1)));
            break;
        }

        case Phase::WriteStatus:
            mNewStatus = value;
            mStatusPending = true;
            // Further bytes are ignored, so the first one after WRSR is the status that counts.
            mPhase = Phase::Ignore;
            break;

        case Phase::ReadData:
        case Phase::ReadStatus:
        case Phase::Ignore:
            break;
    }
}

void QVEEPROMEmulator::OnDeselect() {
    mOutputPending = false;
    mDataOut = true;

    // A write cycle starts only when the chip is deselected on a byte boundary with the latch set.
    const bool onBoundary = mBitCount == 0;
    // Stopping in the middle of a byte, or without a WREN before, drops the collected data and
    // leaves the latch as it was.
    if (onBoundary && (mStatus & kStatusWEL)) {
        if (mPhase == Phase::WriteData && mPageMask) {
            for (uint32 i = 0; i < kPageSize; ++i) {
                const uint32 address = mPageBase + i;
                // Protection is tested byte by byte at commit time. The latch is cleared below
                // even if protection kept the bytes from being stored.
                if ((mPageMask & (1 << i)) && !IsProtected(address))
                    mMemory[address] = mPage[i];
            }
            mStatus &= (uint8)~kStatusWEL;
        } else if (mStatusPending) {
            // Keeping just the protect bits also clears the write-enable latch.
            mStatus = (uint8)(mNewStatus & (kStatusBP0 | kStatusBP1));
        }
    }

    mPhase = Phase::Instruction;
    mPageMask = 0;
    mStatusPending = false;
    mBitCount = 0;
}

bool QVEEPROMEmulator::IsProtected(uint32 address) const {
    // BP1:BP0 = 01 protects $C0-$FF, 10 $80-$FF, 11 the whole array.
    switch ((mStatus >> 2) & 3) {
        case 1: return address >= 0xC0;
        case 2: return address >= 0x80;
        case 3: return true;
        default: return false;
    }
}
