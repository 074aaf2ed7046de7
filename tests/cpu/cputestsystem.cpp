/*
 * Builds two small test machines around the CPU, one with 64 KiB of memory and a 65C816 one with
 * 16 MiB. Tagged page entries send bus accesses into the memory overrides, which touch RAM and
 * append to mLog; untagged entries hold RAM pointers instead. A system's constructor connects
 * memory and clock to the CPU, selects the mode and then links the step condition. Cycle advances
 * CPU and clock together, RunToStop repeats it up to a stop code or the limit, and Step reduces
 * that to a cycle count.
 */
#include "cputestsystem.h"

#include <support/cpumemorywiring.h>

#include <algorithm>
#include <cstdlib>
#include <new>

CPUTestMemory::CPUTestMemory(bool tagged) {
    // The identity mapping has to exist before SetTagged, because untagged entries are computed
    // from mRAMPage.
    for (uint32 page = 0; page < 256; ++page)
        mRAMPage[page] = (uint8)page;
    QVTestWireFlatMemory(*this, mAddressOffsets);
    SetTagged(tagged);
}

void CPUTestMemory::SetTagged(bool tagged) {
    // An untagged entry is the page's base minus page * 256: for one flat block, the block.
    for (uint32 page = 0; page < 256; ++page)
        SetPageTagged(page, tagged);
}

void CPUTestMemory::SetPageTagged(uint32 page, bool tagged) {
    // With page 0x12 showing RAM page 0x34, the untagged entry is mRAM + 0x3400 - 0x1200, so
    // adding the full address 0x1256 lands on mRAM + 0x3456.
    const QVCPUPageEntry entry =
        tagged ? kPageTagged : (QVCPUPageEntry)mRAM + mRAMPage[page] * 256 - page * 256;
    mCPUReadPageMap[page] = entry;
    mCPUWritePageMap[page] = entry;
}

uint8 CPUTestMemory::CPUReadByte(uint32 address) {
    const uint8 v = At((uint16)address);
    mLog.push_back({(uint16)address, v, false});
    return v;
}

uint8 CPUTestMemory::CPUExtReadByte(uint16 address, uint8) {
    return CPUReadByte(address);
}

sint32 CPUTestMemory::CPUExtReadByteAccel(uint16 address, uint8, bool) {
    return CPUReadByte(address);
}

uint8 CPUTestMemory::CPUDebugReadByte(uint16 address) const {
    return mRAM[(mRAMPage[address >> 8] << 8) | (address & 0xFF)];
}

uint8 CPUTestMemory::CPUDebugExtReadByte(uint16 address, uint8) const {
    return CPUDebugReadByte(address);
}

void CPUTestMemory::CPUWriteByte(uint16 address, uint8 value) {
    At(address) = value;
    mLog.push_back({address, value, true});
}

void CPUTestMemory::CPUExtWriteByte(uint16 address, uint8, uint8 value) {
    CPUWriteByte(address, value);
}

sint32 CPUTestMemory::CPUExtWriteByteAccel(uint16 address, uint8, uint8 value, bool) {
    CPUWriteByte(address, value);
    return 0;
}

CPUTestSystem::CPUTestSystem(bool tagged, QVCPUMode mode)
    : mMem(tagged), mpCPU(std::make_unique<QVCPUEmulator>()), mCPU(*mpCPU) {
    mCPU.Init(&mMem, nullptr, &mClock);
    // 6502 is the mode the CPU is constructed in, so it needs no change; the 1 is the number of
    // sub-cycles per cycle.
    if (mode != QVCPUMode::k6502)
        mCPU.SetCPUMode(mode, 1);
    AttachStep();
}

CPUTestSystem::~CPUTestSystem() {
    // The CPU holds a link to mStep, and mStep is destroyed before mpCPU (reverse declaration
    // order), so it is unlinked first.
    DetachStep();
}

void CPUTestSystem::AttachStep() {
    if (!mStep.mbLinked)
        mCPU.AddStepCondition(mStep.CreateSingleStep());
}

void CPUTestSystem::DetachStep() {
    mCPU.RemoveStepCondition(mStep);
}

uint8 CPUTestSystem::Cycle() {
    const uint8 code = mCPU.Advance();
    // A nonzero code reports a stop instead of a finished bus cycle, so the clock stays put.
    if (code == 0)
        ++mClock.mCycle;
    return code;
}

uint8 CPUTestSystem::RunToStop(uint32& cycles, uint32 limit) {
    cycles = 0;
    mCPU.ClearStoppedMidInstruction();
    while (cycles < limit) {
        // Returning before the increment keeps the call that reported the stop out of the count.
        // Reaching the limit gives 0 with cycles equal to limit.
        if (const uint8 code = Cycle())
            return code;
        ++cycles;
    }
    return 0;
}

uint32 CPUTestSystem::Step() {
    uint32 cycles = 0;
    const uint8 code = RunToStop(cycles);
    return code == kQVCPUStopStepCondition ? cycles : 0;
}

void CPUTestSystem::Load(uint16 address, std::initializer_list<uint8> bytes) {
    // The bytes go in through At, so loading leaves no log entries; the 16-bit address wraps from
    // 0xFFFF to 0.
    for (uint8 b : bytes)
        mMem.At(address++) = b;
}

// ---- 65C816 -----------------------------------------------------------------------------------

CPU65816TestMemory::CPU65816TestMemory(bool tagged)
    : mRAM((uint8*)calloc(1 << 24, 1), free), mUntagged(65536) {
    if (!mRAM)
        throw std::bad_alloc();
    for (uint32 bank = 0; bank < 256; ++bank) {
        // All 256 entries of a bank hold the bank's base, since the 16-bit address added to them
        // already contains the page: bank 2, address 0x0567 gives mRAM + 0x20567.
        for (uint32 page = 0; page < 256; ++page)
            mUntagged[bank * 256 + page] = (QVCPUPageEntry)(mRAM.get() + bank * 65536);
    }
    for (QVCPUPageEntry& e : mTagged)
        e = kPageTagged;
    mpCPUReadAddressPageMap = mAddressOffsets;
    SetTagged(tagged);
}

void CPU65816TestMemory::SetTagged(bool tagged) {
    for (uint32 bank = 0; bank < 256; ++bank)
        mCPUReadBankMap[bank] = mCPUWriteBankMap[bank] = tagged ? mTagged : &mUntagged[bank * 256];
    // Bank 0 through the tables inside the memory object, as the CPU reads them.
    std::copy_n(mCPUReadBankMap[0], 256, mCPUReadPageMap);
    // The copies must come before bank 0 is redirected below, or the tables would be copied onto
    // themselves. On a repeated call the loop above has already pointed bank 0 back at the source
    // table.
    std::copy_n(mCPUWriteBankMap[0], 256, mCPUWritePageMap);
    mCPUReadBankMap[0] = mCPUReadPageMap;
    mCPUWriteBankMap[0] = mCPUWritePageMap;
}

uint8 CPU65816TestMemory::CPUReadByte(uint32 address) {
    return CPUExtReadByte((uint16)address, 0);
}

uint8 CPU65816TestMemory::CPUExtReadByte(uint16 address, uint8 bank) {
    const uint32 a = ((uint32)bank << 16) | address;
    const uint8 v = mRAM[a];
    mLog.push_back({a, v, false});
    return v;
}

sint32 CPU65816TestMemory::CPUExtReadByteAccel(uint16 address, uint8 bank, bool firstSubCycle) {
    if (!mSlowBank[bank])
        return CPUExtReadByte(address, bank);
    if (!firstSubCycle) {
        ++mRefused;
        return -256;
    }
    // Subtracting 512 puts a completed slow read in -512..-257, clear of the -256 that means
    // refused, and keeps the byte in the low 8 bits: 0x12 becomes -494, and -494 & 0xFF is 0x12.
    return (sint32)CPUExtReadByte(address, bank) - 512;
}

uint8 CPU65816TestMemory::CPUDebugReadByte(uint16 address) const {
    return mRAM[address];
}

uint8 CPU65816TestMemory::CPUDebugExtReadByte(uint16 address, uint8 bank) const {
    return mRAM[((uint32)bank << 16) | address];
}

void CPU65816TestMemory::CPUWriteByte(uint16 address, uint8 value) {
    CPUExtWriteByte(address, 0, value);
}

void CPU65816TestMemory::CPUExtWriteByte(uint16 address, uint8 bank, uint8 value) {
    const uint32 a = ((uint32)bank << 16) | address;
    mRAM[a] = value;
    mLog.push_back({a, value, true});
}

sint32 CPU65816TestMemory::CPUExtWriteByteAccel(uint16 address, uint8 bank, uint8 value, bool firstSubCycle) {
    // A refused write returns before RAM and log are touched, so a retried write is logged once.
    if (mSlowBank[bank] && !firstSubCycle) {
        ++mRefused;
        return -256;
    }
    CPUExtWriteByte(address, bank, value);
    return mSlowBank[bank] ? -512 : 0;
}

CPU65816TestSystem::CPU65816TestSystem(bool tagged, uint32 subCycles)
    : mMem(tagged), mpCPU(std::make_unique<QVCPUEmulator>()), mCPU(*mpCPU) {
    mCPU.Init(&mMem, nullptr, &mClock);
    mCPU.SetCPUMode(QVCPUMode::k65C816, subCycles);
    AttachStep();
}

CPU65816TestSystem::~CPU65816TestSystem() {
    DetachStep();
}

void CPU65816TestSystem::AttachStep() {
    if (!mStep.mbLinked)
        mCPU.AddStepCondition(mStep.CreateSingleStep());
}

void CPU65816TestSystem::DetachStep() {
    mCPU.RemoveStepCondition(mStep);
}

uint8 CPU65816TestSystem::Cycle(bool busy) {
    // busy has an effect just on the accelerated path; plain Advance takes no such argument.
    const uint8 code = mCPU.GetInterpreterSelector() == 2 ? mCPU.Advance65816HiSpeed(busy) : mCPU.Advance();
    if (code == 0)
        ++mClock.mCycle;
    return code;
}

uint8 CPU65816TestSystem::RunToStop(uint32& cycles, uint32 limit) {
    cycles = 0;
    mCPU.ClearStoppedMidInstruction();
    while (cycles < limit) {
        if (const uint8 code = Cycle())
            return code;
        ++cycles;
    }
    return 0;
}

uint32 CPU65816TestSystem::Step() {
    uint32 cycles = 0;
    const uint8 code = RunToStop(cycles);
    return code == kQVCPUStopStepCondition ? cycles : 0;
}

void CPU65816TestSystem::Load(uint32 address, std::initializer_list<uint8> bytes) {
    for (uint8 b : bytes)
        mMem.At(address++) = b;
}
