/*
 * Simulates an Atari around an emulated 6502, far enough to run its OS ROM: page maps over RAM and
 * ROM, the chip registers and a scripted serial device. Run advances mCycle and calls
 * ProcessEvents whenever mNextEvent is due. CPU accesses that the page maps don't serve directly
 * arrive at CPUReadByte and CPUWriteByte, which pass register traffic to IORead and IOWrite.
 * Serial output goes through StartShift and ByteSent, and a valid command frame reaches mOnCommand
 * from OnCommandLine. RunReply turns the returned steps into timed mArrivals, which ProcessEvents
 * delivers to mSERIN.
 */
#include "firmwaremachine.h"

#include <core/resources.h>
#include <cpu/cpuhistory.h>

#include <support/cpumemorywiring.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The device keeps this rate whatever the machine has set; at 10 bits per byte, one byte takes 930
// cycles.
constexpr uint32 kDeviceBitCycles = 93;  // 19,200 baud

}  // namespace

// Ends powered on, so a test can Poke, set callbacks and run at once. A cartridge assigned
// afterwards shows up only when MapPages runs again, which PowerOn takes care of.
FirmwareMachine::FirmwareMachine(Model model, uint32 ramTop)
    : mModel(model), mRamTop(ramTop), mpCPU(std::make_unique<QVCPUEmulator>()) {
    QVTestWireFlatMemory(*this, mAddressOffsets);

    kqfastvector<uint8> os;
    const bool ok = QVLoadKernelResource(model == Model::kXL ? 174 : 110, os);
    EXPECT_TRUE(ok);
    mOS.assign(os.begin(), os.end());
    // ReadPage indexes the image without a bounds check, so the size is forced: 16K for
    // $C000-$FFFF on the XL, 10K for $D800-$FFFF otherwise.
    mOS.resize(model == Model::kXL ? 16384 : 10240);

    mHooks.Init(mpCPU.get(), this, this);
    mHooks.mbKernelHooksEnabled = true;
    mpCPU->Init(this, &mHooks, this);
    mpCPU->SetBreakpointManager(this);
    // This one entry is handed out for every address, so a hit always leads to CheckPCBreakpoints.
    mBreakpointList.push_back(0);
    PowerOn();
}

FirmwareMachine::~FirmwareMachine() = default;

// Registers, serial state and timing are reset before MapPages, ScheduleNext and UpdateIRQ, which
// derive their results from them; the CPU is reset last. mFrames, mDataIn and the tape position
// are kept, so a test that counts frames after a second power-up has to clear them itself.
void FirmwareMachine::PowerOn() {
    // Memory at power-up is anything but zero.
    for (uint32 i = 0; i < 65536; ++i)
        mRAM[i] = (uint8)((i * 0x9E3779B1u) >> 24) | 0x01;
    std::fill(std::begin(mGTIA), std::end(mGTIA), 0);
    std::fill(std::begin(mPokey), std::end(mPokey), 0);
    mIRQEN = 0;
    // The latch is active low: a 0 bit is a pending interrupt, so $FF means none.
    mIRQLatch = 0xFF;
    mSKCTL = 0;
    mNMIEN = mNMIST = mDMACTL = mCHBASE = 0;
    mDList = 0;
    mORA = mDDRA = mPACTL = mORB = mDDRB = mPBCTL = 0;
    mPBISelect = 0;
    mShifting = mOutFull = false;
    mCmdLine = false;
    mFrameLen = 0;
    mReply.clear();
    mArrivals.clear();
    mTapeBusyUntil = 0;
    mWaitCount = 0;
    mCycle = 0;
    mStallUntil = 0;
    mNextVBI = kVBILine * kCyclesPerLine + 7;
    mFirstDMACycle = 0;
    mConsolReadsBeforeDMA = 0;
    // On the XL, trigger 3 reports the left cartridge: 1 when present, 0 when not.
    if (mModel == Model::kXL)
        mTrig[3] = mLeftCart.empty() ? 0 : 1;
    MapPages();
    ScheduleNext();
    UpdateIRQ();
    mpCPU->ColdReset();
}

// RAM survives in both models. The XL resets the port chip and the CPU; the other model only gets
// an NMI and leaves the rest to the ROM.
void FirmwareMachine::PressReset() {
    if (mModel == Model::kXL) {
        // Zeroing mPBCTL below bypasses the edge detection in PIAWrite, so the end of the command
        // line has to be reported here or mCmdLine would stay set.
        if (CommandAsserted())
            OnCommandLine(false);
        mORA = mDDRA = mPACTL = mORB = mDDRB = mPBCTL = 0;
        mNMIEN = 0;
        mStallUntil = 0;
        MapPages();
        UpdateIRQ();
        mpCPU->WarmReset();
    } else {
        // Bit 5 of the status tells the ROM that the NMI is RESET; this NMI does not depend on
        // mNMIEN.
        mNMIST |= 0x20;
        mpCPU->AssertNMI();
    }
}

// ---- running ------------------------------------------------------------------------------------

bool FirmwareMachine::Run(uint64 maxCycles, const std::function<bool()>* done) {
    // True means a breakpoint was hit, or done held at an instruction boundary. False means the
    // cycles ran out or the CPU stopped for an unexpected reason, which also fails the test.
    const uint64 end = mCycle + maxCycles;
    while (mCycle < end) {
        if (mCycle >= mNextEvent)
            ProcessEvents();
        // Events were handled first, so the vertical blank and serial traffic go on while the CPU
        // is held by WSYNC.
        if (mCycle < mStallUntil) {
            ++mCycle;
            continue;
        }
        const uint8 code = mpCPU->Advance();
        if (code == 0) {
            ++mCycle;
            continue;
        }
        // A nonzero code means the CPU stopped before completing a cycle, so mCycle stays and the
        // next Advance carries on from there.
        mpCPU->ClearStoppedMidInstruction();
        if (code != kQVCPUStopStepCondition) {
            ADD_FAILURE() << "CPU stopped with code " << (int)code << " at $" << std::hex << PC();
            return false;
        }
        if (!done || (*done)())
            return true;
    }
    return false;
}

// A single-step condition stops the CPU at each instruction so that done can be tested there. It
// is removed on failure too, otherwise later runs would also stop at each step.
bool FirmwareMachine::RunUntil(const std::function<bool()>& done, uint64 maxCycles) {
    if (mpCPU->IsAtInsnStep() && done())
        return true;
    mpCPU->AddStepCondition(mStep.CreateSingleStep());
    const bool met = Run(maxCycles, &done);
    mpCPU->RemoveStepCondition(mStep);
    return met;
}

// Succeeds without running anything if the CPU already stands at the start of the instruction at
// pc.
bool FirmwareMachine::RunToPC(uint16 pc, uint64 maxCycles) {
    if (PC() == pc && mpCPU->IsAtInsnStep())
        return true;
    mpCPU->SetBreakpoint(pc);
    const bool hit = Run(maxCycles, nullptr);
    mpCPU->ClearBreakpoint(pc);
    return hit;
}

void FirmwareMachine::RunCycles(uint64 cycles) {
    Run(cycles, nullptr);
}

const kqfastvector<uint32>* FirmwareMachine::FindPCBreakpoints(uint32, uint16) const {
    return &mBreakpointList;
}

// Reports a breakpoint with the same code as a step, the only stop code Run accepts.
uint32 FirmwareMachine::CheckPCBreakpoints(uint32, uint32, const kqfastvector<uint32>*) {
    return kQVCPUStopStepCondition;
}

// A select bit without an attached device does not count, matching the choice made in ReadPage.
bool FirmwareMachine::IsROMOverlayActive() const {
    for (uint32 bit = 0; bit < 8; ++bit) {
        if ((mPBISelect & (1 << bit)) && mPBI[bit])
            return true;
    }
    return false;
}

uint16 FirmwareMachine::PC() const {
    return mpCPU->GetPC();
}

void FirmwareMachine::ProcessEvents() {
    if (mCycle >= mNextVBI) {
        // Counted from the scheduled time and not from mCycle, so a late call causes no drift.
        mNextVBI += kCyclesPerFrame;
        // Keeps the RESET bit, sets the vertical blank bit and drops the display list bit. The
        // status changes even if the NMI is disabled.
        mNMIST = (uint8)((mNMIST & 0x20) | 0x40);
        if (mNMIEN & 0x40)
            mpCPU->AssertNMI();
    }
    if (mShifting && mCycle >= mShiftDone) {
        mShifting = false;
        ByteSent(mShiftByte);
        // The byte waiting in the output register moves into the shifter as soon as the previous
        // one is out.
        if (mOutFull && CanTransmit()) {
            mOutFull = false;
            StartShift(mOutByte);
        }
    }
    while (!mArrivals.empty() && mArrivals.front().first <= mCycle) {
        const uint8 byte = mArrivals.front().second;
        mArrivals.erase(mArrivals.begin());
        if (!CanReceive())
            continue;
        // Bit 5 still low means the interrupt for the previous byte was never acknowledged. That
        // byte is lost, as mSERIN is overwritten regardless.
        if (!(mIRQLatch & 0x20))
            mSerialOverrun = true;
        mSERIN = byte;
        // A one-shot request from the test: it marks only the next byte received.
        if (mSerialFramingError) {
            mSerialFraming = true;
            mSerialFramingError = false;
        }
        if (mIRQEN & 0x20)
            mIRQLatch &= (uint8)~0x20;
    }
    UpdateIRQ();
    ScheduleNext();
}

void FirmwareMachine::FeedTape() {
    const uint32 bit = BitCycles();
    // Tape data needs a slow clock: at least 1000 cycles per bit, which excludes both disk speed
    // (about 94) and the 0 that BitCycles returns for an unsuitable clock setup.
    if (mTapeBlock >= mTape.size() || !MotorOn() || !CanReceive() || bit < 1000 || mCycle < mTapeBusyUntil)
        return;
    const TapeBlock& block = mTape[mTapeBlock++];
    uint64 t = mCycle + block.mGap;
    for (uint8 byte : block.mBytes) {
        // The whole block is queued now at the present rate, so later changes of rate or motor do
        // not move its bytes.
        t += 10 * bit;
        mArrivals.emplace_back(t, byte);
    }
    // This is also the arrival time of the last byte, so the next block can be queued as soon as
    // that byte has been delivered.
    mTapeBusyUntil = t;
}

// Has to run after each change to the shifter, the arrivals or the clock, or Run would miss the
// event. The front of mArrivals is taken as the earliest, so entries must be appended in time
// order.
void FirmwareMachine::ScheduleNext() {
    FeedTape();
    mNextEvent = mNextVBI;
    if (mShifting)
        mNextEvent = std::min(mNextEvent, mShiftDone);
    if (!mArrivals.empty())
        mNextEvent = std::min(mNextEvent, mArrivals.front().first);
}

// ---- memory map -----------------------------------------------------------------------------------

uint8 FirmwareMachine::PortB() const {
    if (mModel != Model::kXL)
        return 0xFF;
    // Bits set as inputs read 1. After a reset mDDRB is 0 and the result is $FF: OS on, BASIC off,
    // self-test unmapped.
    return (uint8)((mORB & mDDRB) | ~mDDRB);
}

// Later assignments override earlier ones, so their order is the priority: RAM, OS, self-test,
// cartridge area, then device ROM. Null means that no memory answers.
const uint8* FirmwareMachine::ReadPage(uint32 page) const {
    const uint32 addr = page << 8;
    if (page >= 0xD0 && page < 0xD8)
        return nullptr;
    const uint8* p = nullptr;
    const bool xl = mModel == Model::kXL;
    // With mRamTop = $10000 on the XL, this covers $0000-$CFFF and $D800-$FFFF; the gap is the
    // register area.
    if (addr < std::min(mRamTop, xl ? 0xD000u : 0xC000u) || (xl && mRamTop > 0xD000 && addr >= 0xD800))
        p = mRAM + addr;
    if (xl) {
        const uint8 pb = PortB();
        const bool os = pb & 0x01;
        if (os && page >= 0xC0 && page < 0xD0)
            p = &mOS[addr - 0xC000];
        if (os && page >= 0xD8)
            p = &mOS[0x1800 + addr - 0xD800];
        // The self-test is the part of the image that belongs at $D000-$D7FF, where the registers
        // hide it: $C000 + $1000 = $D000.
        if (os && !(pb & 0x80) && page >= 0x50 && page < 0x58)
            p = &mOS[0x1000 + addr - 0x5000];
        if (page >= 0xA0 && page < 0xC0) {
            const bool basic = !(pb & 0x02) && !mBasic.empty();
            if (!mLeftCart.empty())
                p = &mLeftCart[addr - 0xA000];
            else if (basic)
                p = &mBasic[addr - 0xA000];
            else if (!(pb & 0x40) && !mGame.empty())
                p = &mGame[addr - 0xA000];
        }
        // If several devices are selected, the lowest bit wins, here and in CPUWriteByte alike.
        if (page >= 0xD8 && page < 0xE0) {
            for (uint32 bit = 0; bit < 8; ++bit) {
                if ((mPBISelect & (1 << bit)) && mPBI[bit]) {
                    p = &mPBI[bit]->mROM[addr - 0xD800];
                    break;
                }
            }
        }
    } else {
        if (page >= 0xD8)
            p = &mOS[addr - 0xD800];
        if (page >= 0xA0 && page < 0xC0 && !mLeftCart.empty())
            p = &mLeftCart[addr - 0xA000];
        if (page >= 0x80 && page < 0xA0 && !mRightCart.empty())
            p = &mRightCart[addr - 0x8000];
    }
    return p;
}

// Each entry is the host pointer minus the page's address, so adding the full 16-bit address gives
// the byte. Must run again after any change to port B, mPBISelect, a cartridge or mStuckAddress.
void FirmwareMachine::MapPages() {
    for (uint32 page = 0; page < 256; ++page) {
        const uint8* p = ReadPage(page);
        const uint32 addr = page << 8;
        mCPUReadPageMap[page] = p ? (QVCPUPageEntry)p - addr : kPageTagged;
        // Only pages that read from mRAM are written directly. Writes to ROM pages go to
        // CPUWriteByte, which drops them or gives them to a bus device.
        mCPUWritePageMap[page] = (p && p >= mRAM && p < mRAM + 65536) ? (QVCPUPageEntry)p - addr : kPageTagged;
    }
    if (mStuckAddress >= 0)
        mCPUWritePageMap[mStuckAddress >> 8] = kPageTagged;
}

// bit is a mask, not an index: $02 fills slot 1, and a value with several bits set matches no
// slot. The device stays the caller's and has to outlive its use here.
void FirmwareMachine::AttachPBI(uint8 bit, PBIDevice* device) {
    for (uint32 i = 0; i < 8; ++i) {
        if (bit == (1 << i))
            mPBI[i] = device;
    }
    MapPages();
}

// Reads what the CPU would see, but through IODebugRead, so no interrupt flag is cleared and no
// counter moves.
uint8 FirmwareMachine::Peek(uint16 address) const {
    const QVCPUPageEntry e = mCPUReadPageMap[address >> 8];
    if (!(e & kPageTagged))
        return *(const uint8*)(e + address);
    return IODebugRead(address);
}

uint16 FirmwareMachine::PeekWord(uint16 address) const {
    return (uint16)(Peek(address) | (Peek((uint16)(address + 1)) << 8));
}

// Goes to RAM even where ROM is mapped, in which case Peek keeps returning the ROM byte.
void FirmwareMachine::Poke(uint16 address, uint8 value) {
    mRAM[address] = value;
}

void FirmwareMachine::Load(uint16 address, const std::vector<uint8>& bytes) {
    for (uint8 b : bytes)
        mRAM[address++] = b;
}

uint8 FirmwareMachine::CPUReadByte(uint32 address) {
    const uint16 a = (uint16)address;
    if (a >= 0xD000 && a < 0xD800)
        return IORead(a);
    return mBusValue;  // nothing answers: the last value on the bus
}

uint8 FirmwareMachine::CPUExtReadByte(uint16 address, uint8) {
    return CPUReadByte(address);
}

sint32 FirmwareMachine::CPUExtReadByteAccel(uint16 address, uint8, bool) {
    return CPUReadByte(address);
}

uint8 FirmwareMachine::CPUDebugReadByte(uint16 address) const {
    return Peek(address);
}

uint8 FirmwareMachine::CPUDebugExtReadByte(uint16 address, uint8) const {
    return Peek(address);
}

void FirmwareMachine::CPUWriteByte(uint16 address, uint8 value) {
    if (address >= 0xD000 && address < 0xD800) {
        IOWrite(address, value);
        return;
    }
    // The whole page was taken out of the direct write map, so its other bytes are stored by hand
    // here while the stuck address keeps its old value.
    if (mStuckAddress >= 0 && address >> 8 == mStuckAddress >> 8) {
        const QVCPUPageEntry e = mCPUReadPageMap[address >> 8];
        const uint8* p = (const uint8*)(e + address);
        if (address != mStuckAddress && !(e & kPageTagged) && p >= mRAM && p < mRAM + 65536)
            mRAM[address] = value;
        return;
    }
    if (mModel == Model::kXL && address >= 0xD800 && address < 0xE000) {
        for (uint32 bit = 0; bit < 8; ++bit) {
            if ((mPBISelect & (1 << bit)) && mPBI[bit]) {
                if (mPBI[bit]->mOnWrite)
                    mPBI[bit]->mOnWrite(address, value);
                // The device's write callback may have dropped its interrupt request, as an
                // acknowledge does.
                UpdateIRQ();
                return;
            }
        }
    }
}

void FirmwareMachine::CPUExtWriteByte(uint16 address, uint8, uint8 value) {
    CPUWriteByte(address, value);
}

sint32 FirmwareMachine::CPUExtWriteByteAccel(uint16 address, uint8, uint8 value, bool) {
    CPUWriteByte(address, value);
    return 0;
}

void FirmwareMachine::CPUGetHistoryTimes(QVCPUHistoryEntry* entry) const {
    entry->mCycle = (uint32)mCycle;
    entry->mUnhaltedCycle = (uint32)mCycle;
}

// ---- chips ----------------------------------------------------------------------------------------

uint8 FirmwareMachine::PotCount() const {
    // The count grows by one per scan line from the last POTGO and stops at 228. A pot set to 1 is
    // therefore ready after a single line.
    return (uint8)std::min<uint64>((mCycle - mLastPOTGO) / kCyclesPerLine, 228);
}

uint8 FirmwareMachine::IODebugRead(uint16 a) const {
    switch (a >> 8) {
        case 0xD0: {
            const uint8 reg = a & 0x1F;
            if (reg >= 0x10 && reg <= 0x13)
                return mTrig[reg - 0x10];
            if (reg == 0x14)
                return mPAL ? 0x01 : 0x0F;
            // Console keys are active low: with only bit 0 held the result is $08 | $06 = $0E.
            if (reg == 0x1F)
                return (uint8)(0x08 | (~mConsoleHeld & 0x07));
            return 0;
        }
        case 0xD1: {
            if (mModel != Model::kXL || a != 0xD1FF)
                return mBusValue;
            uint8 v = 0;
            for (uint32 bit = 0; bit < 8; ++bit) {
                if (mPBI[bit] && mPBI[bit]->mIRQ)
                    v |= (uint8)(1 << bit);
            }
            return v;
        }
        case 0xD2: {
            const uint8 reg = a & 0x0F;
            const uint8 count = PotCount();
            if (reg < 8)
                return std::min(count, mPot[reg]);
            switch (reg) {
                case 0x08: {
                    uint8 v = 0;
                    for (uint32 i = 0; i < 8; ++i) {
                        if (count < mPot[i])
                            v |= (uint8)(1 << i);
                    }
                    return v;
                }
                case 0x09: return mKBCode;
                // Derived from the cycle count, so runs are repeatable and two reads in the same
                // cycle agree.
                case 0x0A: return (uint8)((mCycle * 0x9E3779B1u) >> 24);
                case 0x0D: return mSERIN;
                case 0x0E: {
                    const bool idle = !mShifting && !mOutFull;
                    // Bit 3 is not latched: it reads 0 only while output is idle and its interrupt
                    // is enabled.
                    return (uint8)((mIRQLatch | 0x08) & ~((mIRQEN & 0x08) && idle ? 0x08 : 0));
                }
                case 0x0F:
                    return (uint8)(0xFF & ~(mKeyDown ? 0x04 : 0) & ~(mSerialFraming ? 0x80 : 0) &
                                   ~(mSerialOverrun ? 0x20 : 0));
                default: return 0xFF;
            }
        }
        case 0xD3:
            switch (a & 3) {
                // Bit 2 of the control register selects between the port data and the direction
                // register at the same address.
                case 0: return (mPACTL & 4) ? (uint8)((mORA & mDDRA) | (mPortAInput & ~mDDRA)) : mDDRA;
                case 1:
                    if (!(mPBCTL & 4))
                        return mDDRB;
                    return mModel == Model::kXL ? PortB() : (uint8)((mORB & mDDRB) | (mPortBInput & ~mDDRB));
                case 2: return mPACTL;
                default: return mPBCTL;
            }
        case 0xD4:
            switch (a & 0x0F) {
                case 0x0B: return (uint8)(((mCycle % kCyclesPerFrame) / kCyclesPerLine) >> 1);
                case 0x0F: return (uint8)(mNMIST | 0x1F);
                default: return 0xFF;
            }
        default: return mBusValue;
    }
}

uint8 FirmwareMachine::IORead(uint16 a) {
    const uint8 v = IODebugRead(a);
    // Counts console reads made before the screen is first switched on; mFirstDMACycle is 0 until
    // then.
    if (a >> 8 == 0xD0 && (a & 0x1F) == 0x1F && !mFirstDMACycle)
        ++mConsolReadsBeforeDMA;
    if (a >> 8 == 0xD3 && (a & 3) < 2) {
        // Reading a data register clears its interrupt flag.
        uint8& ctl = (a & 3) ? mPBCTL : mPACTL;
        // With bit 2 clear the address is the direction register, and reading that leaves the
        // flags alone.
        if (ctl & 4) {
            ctl &= 0x3F;
            UpdateIRQ();
        }
    }
    return v;
}

void FirmwareMachine::IOWrite(uint16 a, uint8 v) {
    switch (a >> 8) {
        case 0xD0: mGTIA[a & 0x1F] = v; break;
        case 0xD1:
            if (mModel == Model::kXL && a == 0xD1FF) {
                // Selecting a device brings its ROM in at $D800-$DFFF, and deselecting it uncovers
                // the OS there, hence the new map.
                mPBISelect = v;
                MapPages();
            }
            break;
        case 0xD2: PokeyWrite(a & 0x0F, v); break;
        case 0xD3: PIAWrite(a & 3, v); break;
        case 0xD4:
            switch (a & 0x0F) {
                case 0x00:
                    mDMACTL = v;
                    if ((v & 3) && !mFirstDMACycle)
                        mFirstDMACycle = mCycle;
                    break;
                case 0x02: mDList = (uint16)((mDList & 0xFF00) | v); break;
                case 0x03: mDList = (uint16)((mDList & 0x00FF) | (v << 8)); break;
                case 0x09: mCHBASE = v; break;
                case 0x0A: {
                    ++mWSYNCCount;
                    // WSYNC holds the CPU until cycle 105 of the line. A write at cycle 50 waits
                    // for 105 of the same line, one at 104 for 105 of the next.
                    uint64 target = mCycle - mCycle % kCyclesPerLine + 105;
                    if (mCycle + 1 >= target)
                        target += kCyclesPerLine;
                    mStallUntil = target;
                    break;
                }
                case 0x0E: mNMIEN = v; break;
                case 0x0F: mNMIST = 0; break;
                default: break;
            }
            break;
        default: break;
    }
}

void FirmwareMachine::PokeyWrite(uint8 reg, uint8 v) {
    mPokey[reg] = v;
    switch (reg) {
        case 0x0A:
            mSerialOverrun = mSerialFraming = false;
            break;
        case 0x0B:
            mLastPOTGO = mCycle;
            break;
        case 0x0D:
            if (!mShifting && CanTransmit())
                StartShift(v);
            else {
                // The shifter is busy or transmission is off, so the byte waits; a further write
                // before it moves on replaces it.
                mOutFull = true;
                mOutByte = v;
            }
            break;
        case 0x0E:
            mIRQEN = v;
            // Disabling an interrupt also acknowledges it: writing $DF sets latch bit 5 back to 1,
            // not pending.
            mIRQLatch |= (uint8)~v;
            break;
        case 0x0F:
            mSKCTL = v;
            // Both low bits clear reset the serial port: the byte in the shifter is dropped and
            // never reaches ByteSent.
            if (!(v & 3)) {
                mShifting = false;
                mOutFull = false;
            }
            break;
        default: break;
    }
    UpdateIRQ();
    ScheduleNext();
}

void FirmwareMachine::PIAWrite(uint8 reg, uint8 v) {
    switch (reg) {
        case 0:
            (mPACTL & 4 ? mORA : mDDRA) = v;
            break;
        case 1:
            (mPBCTL & 4 ? mORB : mDDRB) = v;
            // Direction writes matter as well as data writes, since PortB combines both.
            if (mModel == Model::kXL)
                MapPages();
            break;
        case 2:
            // The top two bits are interrupt flags, which a CPU write can't change.
            mPACTL = (uint8)((mPACTL & 0xC0) | (v & 0x3F));
            break;
        default: {
            // Taken before the register changes, so that OnCommandLine is called only on an actual
            // edge.
            const bool was = CommandAsserted();
            mPBCTL = (uint8)((mPBCTL & 0xC0) | (v & 0x3F));
            if (CommandAsserted() != was)
                OnCommandLine(!was);
            break;
        }
    }
    UpdateIRQ();
}

// Recomputes the line from every source, so it has to run after any of them changes. The CPU is
// told only when the level differs from mIRQLine.
void FirmwareMachine::UpdateIRQ() {
    const bool idle = !mShifting && !mOutFull;
    // Bit 3 is masked out of the latch because it follows the idle state of the output instead.
    bool line = ((uint8)~mIRQLatch & mIRQEN & 0xF7) || ((mIRQEN & 0x08) && idle);
    // Bit 7 is the flag and bit 0 its enable; both must be set.
    line = line || (mPACTL & 0x81) == 0x81 || (mPBCTL & 0x81) == 0x81;
    for (PBIDevice* d : mPBI)
        line = line || (d && d->mIRQ);
    if (line != mIRQLine) {
        mIRQLine = line;
        if (line)
            mpCPU->AssertIRQ(0);
        else
            mpCPU->NegateIRQ();
    }
}

void FirmwareMachine::PressKey(uint8 code) {
    mKBCode = code;
    mKeyDown = true;
    // An event whose interrupt is disabled is not remembered: enabling it later does not raise it.
    if (mIRQEN & 0x40)
        mIRQLatch &= (uint8)~0x40;
    UpdateIRQ();
}

void FirmwareMachine::ReleaseKey() {
    mKeyDown = false;
}

void FirmwareMachine::PressBreak() {
    if (mIRQEN & 0x80)
        mIRQLatch &= (uint8)~0x80;
    UpdateIRQ();
}

void FirmwareMachine::RaisePokeyIRQ(uint8 bit) {
    if (mIRQEN & bit)
        mIRQLatch &= (uint8)~bit;
    UpdateIRQ();
}

// Unlike the latch events above, the flag is set even if disabled, so the interrupt comes as soon
// as bit 0 is enabled.
void FirmwareMachine::RaisePIA(bool portB) {
    (portB ? mPBCTL : mPACTL) |= 0x80;
    UpdateIRQ();
}

void FirmwareMachine::RaiseDLI() {
    mNMIST = (uint8)((mNMIST & 0x20) | 0x80);
    if (mNMIEN & 0x80)
        mpCPU->AssertNMI();
}

// ---- serial port and device -------------------------------------------------------------------------

uint32 FirmwareMachine::BitCycles() const {
    // Channels 3 and 4 joined, channel 3 at 1.79 MHz: a bit lasts 2 * (AUDF3/4 + 7) cycles.
    if ((mPokey[8] & 0x28) != 0x28)
        return 0;
    // With AUDF3 = 40 and AUDF4 = 0 this is 2 * 47 = 94 cycles, within the range ByteSent accepts
    // for commands.
    return 2 * ((mPokey[4] | (mPokey[6] << 8)) + 7);
}

bool FirmwareMachine::CanTransmit() const {
    const uint8 mode = mSKCTL & 0x70;
    // Modes $20 and $30 work in both directions, $40 and $50 only send and $10 only receives.
    // Sending also needs a valid clock, since a byte's duration is computed from it.
    return (mSKCTL & 3) && mode >= 0x20 && mode <= 0x50 && BitCycles();
}

bool FirmwareMachine::CanReceive() const {
    const uint8 mode = mSKCTL & 0x70;
    return (mSKCTL & 3) && mode >= 0x10 && mode <= 0x30;
}

void FirmwareMachine::StartShift(uint8 byte) {
    mShifting = true;
    mShiftByte = byte;
    // Ten bits are the start bit, eight data bits and the stop bit. The rate is fixed here, so a
    // later clock change does not affect this byte.
    mShiftDone = mCycle + 10 * BitCycles();
    // The output register is free once its byte is in the shifter, so the next byte is requested
    // already while this one is going out.
    if (mIRQEN & 0x10)
        mIRQLatch &= (uint8)~0x10;
    UpdateIRQ();
    ScheduleNext();
}

void FirmwareMachine::ByteSent(uint8 byte) {
    const uint32 bit = BitCycles();
    const bool standard = bit >= 91 && bit <= 98;
    if (mCmdLine) {
        // A sixth byte or a wrong rate sets the length to 6, which no later byte can undo, so
        // OnCommandLine counts the frame as bad.
        if (mFrameLen < 5 && standard)
            mFrame[mFrameLen++] = byte;
        else
            mFrameLen = 6;  // spoils the frame
        return;
    }
    mDataIn.push_back(byte);
    // Counts down the bytes a receive step asked for; the last one resumes the reply from the
    // current cycle.
    if (mWaitCount && --mWaitCount == 0) {
        mReplyCursor = mCycle;
        RunReply();
    }
}

uint8 FirmwareMachine::Checksum(const uint8* data, size_t len) {
    uint32 sum = 0;
    for (size_t i = 0; i < len; ++i) {
        sum += data[i];
        // The carry is added back in at each step: $F0 + $20 = $110 becomes $11. The sum never
        // exceeds $FF, as even $FF + $FF = $1FE gives $FF.
        sum = (sum & 0xFF) + (sum >> 8);
    }
    return (uint8)sum;
}

void FirmwareMachine::AppendData(SioReply& reply, const std::vector<uint8>& data, bool badChecksum) {
    for (uint8 b : data)
        reply.push_back(Send(b));
    // The XOR with $55 always alters the value, so a bad checksum can't match by chance.
    reply.push_back(Send((uint8)(Checksum(data.data(), data.size()) ^ (badChecksum ? 0x55 : 0))));
}

void FirmwareMachine::OnCommandLine(bool asserted) {
    mCmdLine = asserted;
    if (asserted) {
        // A new command ends whatever the device was doing.
        mFrameLen = 0;
        mReply.clear();
        mReplyPos = 0;
        mWaitCount = 0;
        mArrivals.clear();
        ScheduleNext();
        return;
    }
    // A pulse of the command line without any bytes is neither a frame nor an error.
    if (mFrameLen == 0)
        return;
    // Four bytes and their checksum: $31 $53 $01 $00 must be followed by $85.
    if (mFrameLen != 5 || Checksum(mFrame.data(), 4) != mFrame[4]) {
        ++mBadFrames;
        return;
    }
    const std::array<uint8, 4> frame = {mFrame[0], mFrame[1], mFrame[2], mFrame[3]};
    // Recorded before the callback runs, so frames that get no answer are counted too.
    mFrames.push_back(frame);
    mFrameLen = 0;
    if (mOnCommand) {
        mReply = mOnCommand(frame);
        mReplyPos = 0;
        mReplyCursor = mCycle;
        RunReply();
    }
}

// Works through the steps until one waits for data. mReplyPos keeps the place, and ByteSent calls
// again when the data has come.
void FirmwareMachine::RunReply() {
    while (mReplyPos < mReply.size()) {
        const SioStep& step = mReply[mReplyPos++];
        if (step.mReceive) {
            mWaitCount = step.mCount;
            if (mWaitCount)
                break;
            continue;
        }
        // Each byte follows the one before: with a delay of 500 it arrives 1430 cycles after it,
        // with none 930.
        const uint64 arrival = mReplyCursor + step.mDelay + 10 * kDeviceBitCycles;
        mArrivals.emplace_back(arrival, step.mByte);
        mReplyCursor = arrival;
    }
    ScheduleNext();
}
