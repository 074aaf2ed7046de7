#include "cputestsystem.h"

CPUTestMemory::CPUTestMemory(bool tagged) {
    mpCPUReadPageMap = mReadMap;
    mpCPUWritePageMap = mWriteMap;
    mpCPUReadAddressPageMap = mAddressOffsets;
    SetTagged(tagged);
}

void CPUTestMemory::SetTagged(bool tagged) {
    // An untagged entry is the page's base minus page * 256: for one flat block, the block.
    const QVCPUPageEntry entry = tagged ? kPageTagged : (QVCPUPageEntry)mRAM;
    for (uint32 page = 0; page < 256; ++page) {
        mReadMap[page] = entry;
        mWriteMap[page] = entry;
    }
}

uint8 CPUTestMemory::CPUReadByte(uint32 address) {
    const uint8 v = mRAM[address & 0xFFFF];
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
    return mRAM[address];
}

uint8 CPUTestMemory::CPUDebugExtReadByte(uint16 address, uint8) const {
    return mRAM[address];
}

void CPUTestMemory::CPUWriteByte(uint16 address, uint8 value) {
    mRAM[address] = value;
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
    if (mode != QVCPUMode::k6502)
        mCPU.SetCPUMode(mode, 1);
    AttachStep();
}

CPUTestSystem::~CPUTestSystem() {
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
    if (code == 0)
        ++mClock.mCycle;
    return code;
}

uint8 CPUTestSystem::RunToStop(uint32& cycles, uint32 limit) {
    cycles = 0;
    mCPU.ClearStoppedMidInstruction();
    while (cycles < limit) {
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
    for (uint8 b : bytes)
        mMem.mRAM[address++] = b;
}
