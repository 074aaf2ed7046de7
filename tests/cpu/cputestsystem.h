// A minimal machine around the main CPU for tests: 64 KiB of RAM behind page tables that are
// either all tagged (every access goes through the memory object and is logged) or all untagged
// (direct access, as for ordinary RAM), a cycle counter advanced once per completed bus cycle,
// and "run to the end of this instruction" through a single-step condition.
#pragma once

#include <cpu/cpu.h>

#include <memory>
#include <vector>

struct CPUTestAccess {
    uint16 address;
    uint8 value;
    bool write;

    bool operator==(const CPUTestAccess&) const = default;
};

class CPUTestMemory final : public QVCPUEmulatorMemory {
public:
    explicit CPUTestMemory(bool tagged);

    // Switches the page tables between tagged and untagged.
    void SetTagged(bool tagged);
    // The same for one page.
    void SetPageTagged(uint32 page, bool tagged);
    // Makes a page show the RAM of another (untagged or tagged alike), as a mirror or a bank
    // would; call before tagging.
    void AliasPage(uint32 page, uint32 ramPage) { mRAMPage[page] = (uint8)ramPage; }
    // The byte behind an address, through the aliases.
    uint8& At(uint16 address) { return mRAM[(mRAMPage[address >> 8] << 8) | (address & 0xFF)]; }

    uint8 CPUReadByte(uint32 address) override;
    uint8 CPUExtReadByte(uint16 address, uint8 bank) override;
    sint32 CPUExtReadByteAccel(uint16 address, uint8 bank, bool firstSubCycle) override;
    uint8 CPUDebugReadByte(uint16 address) const override;
    uint8 CPUDebugExtReadByte(uint16 address, uint8 bank) const override;
    void CPUWriteByte(uint16 address, uint8 value) override;
    void CPUExtWriteByte(uint16 address, uint8 bank, uint8 value) override;
    sint32 CPUExtWriteByteAccel(uint16 address, uint8 bank, uint8 value, bool firstSubCycle) override;

    uint8 mRAM[65536] = {};
    uint8 mRAMPage[256];              // the page of mRAM each page shows (itself by default)
    std::vector<CPUTestAccess> mLog;  // every access through a tagged page
    uint32 mAddressOffsets[256] = {};  // extended-address offset of each page
};

class CPUTestClock final : public QVCPUEmulatorCallbacks {
public:
    uint32 CPUGetCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mCycle; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry* entry) const override {
        entry->mCycle = mCycle;
        entry->mUnhaltedCycle = mCycle;
    }

    uint32 mCycle = 0;
};

// CPU, memory and clock. The CPU is constructed in 6502 mode and initialised.
class CPUTestSystem {
public:
    explicit CPUTestSystem(bool tagged = true, QVCPUMode mode = QVCPUMode::k6502);
    ~CPUTestSystem();

    // One Advance; the clock moves on when the bus cycle completed.
    uint8 Cycle();

    // Runs Advance until it reports a stop; returns the stop code and the completed cycles in
    // `cycles`. With the single-step condition attached (the default) this runs to the end of
    // the current instruction. A stopped run is resumed by the next call.
    uint8 RunToStop(uint32& cycles, uint32 limit = 1000);

    // Runs one whole instruction from a boundary and returns its cycle count (0 when it did
    // not stop with the step condition).
    uint32 Step();

    void Load(uint16 address, std::initializer_list<uint8> bytes);

    void AttachStep();
    void DetachStep();

    CPUTestMemory mMem;
    CPUTestClock mClock;
    std::unique_ptr<QVCPUEmulator> mpCPU;
    QVCPUEmulator& mCPU;
    QVCPUStepCondition mStep;
};

// Runs to the next stop as RunToStop does and returns the bus log: with tagged pages the
// accesses made. On untagged pages only the byte on the bus after each cycle shows; the log then
// takes `expected`'s addresses and directions with the values seen, so that comparing it with
// `expected` compares the cycle count and every value.
template<class System, class Access>
uint8 RunToStopLogged(System& sys, bool tagged, const std::vector<Access>& expected, std::vector<Access>& log,
                      uint32& cycles, uint32 limit) {
    if (tagged) {
        const uint8 code = sys.RunToStop(cycles, limit);
        log = sys.mMem.mLog;
        return code;
    }
    log.clear();
    sys.mCPU.ClearStoppedMidInstruction();
    for (cycles = 0; cycles < limit; ++cycles) {
        if (const uint8 code = sys.Cycle())
            return code;
        const Access where = cycles < expected.size() ? expected[cycles] : Access{};
        log.push_back({where.address, sys.mMem.mBusValue, where.write});
    }
    return 0;
}

// ---- 65C816: 16 MiB ---------------------------------------------------------------------------

struct CPU65816TestAccess {
    uint32 address;  // bank * 65536 + address
    uint8 value;
    bool write;

    bool operator==(const CPU65816TestAccess&) const = default;
};

// 16 MiB of RAM behind per-bank page tables, all tagged (each access logged with its 24-bit
// address) or all untagged. For the accelerated CPU, banks can be made slow: a slow access is
// refused unless it comes in the first sub-cycle of a machine cycle.
class CPU65816TestMemory final : public QVCPUEmulatorMemory {
public:
    explicit CPU65816TestMemory(bool tagged);

    void SetTagged(bool tagged);

    uint8 CPUReadByte(uint32 address) override;
    uint8 CPUExtReadByte(uint16 address, uint8 bank) override;
    sint32 CPUExtReadByteAccel(uint16 address, uint8 bank, bool firstSubCycle) override;
    uint8 CPUDebugReadByte(uint16 address) const override;
    uint8 CPUDebugExtReadByte(uint16 address, uint8 bank) const override;
    void CPUWriteByte(uint16 address, uint8 value) override;
    void CPUExtWriteByte(uint16 address, uint8 bank, uint8 value) override;
    sint32 CPUExtWriteByteAccel(uint16 address, uint8 bank, uint8 value, bool firstSubCycle) override;

    uint8& At(uint32 address) { return mRAM[address & 0xFFFFFF]; }

    // Allocated zeroed by the system, so that untouched pages cost nothing.
    std::unique_ptr<uint8[], void (*)(void*)> mRAM;
    std::vector<CPU65816TestAccess> mLog;
    bool mSlowBank[256] = {};
    uint32 mRefused = 0;  // slow accesses refused

private:
    std::vector<QVCPUPageEntry> mUntagged;  // bank * 256 + page
    QVCPUPageEntry mTagged[256];
    uint32 mAddressOffsets[256] = {};
};

// A 65C816 (emulation mode after the reset of the mode change), its memory and clock.
class CPU65816TestSystem {
public:
    explicit CPU65816TestSystem(bool tagged = true, uint32 subCycles = 1);
    ~CPU65816TestSystem();

    // One machine cycle (busy: DMA holds the bus, accelerated CPU only); the clock moves on when
    // the call completed.
    uint8 Cycle(bool busy = false);
    uint8 RunToStop(uint32& cycles, uint32 limit = 1000);
    // One instruction from a boundary: its machine cycles (0 when it did not stop with the step).
    uint32 Step();

    void Load(uint32 address, std::initializer_list<uint8> bytes);
    void AttachStep();
    void DetachStep();

    CPU65816TestMemory mMem;
    CPUTestClock mClock;
    std::unique_ptr<QVCPUEmulator> mpCPU;
    QVCPUEmulator& mCPU;
    QVCPUStepCondition mStep;
};
