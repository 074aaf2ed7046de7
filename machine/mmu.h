// Banking of the XL/XE machines and their memory upgrades as layer switches on the memory
// manager: port B of the PIA maps the kernel, BASIC, self-test and game ROMs, the RAM hidden
// under the I/O area and a 16 KB window at $4000-$7FFF onto extended RAM (for the CPU, for
// ANTIC, or both); the Axlon RAM disk of the 400/800 switches the same window by writes near
// $CFFF; the 65C816's RAM above bank 0 is one more layer.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/notifylist.h>
#include <cpu/cpuhookmanager.h>

class QVMemoryManager;
class QVMemoryLayer;

struct QVMemoryMapState {
    bool mbKernelEnabled;
    bool mbBASICEnabled;
    bool mbSelfTestEnabled;
    bool mbGameEnabled;
    bool mbExtendedCPU;
    bool mbExtendedANTIC;
    uint32 mExtendedBank;  // 16 KB index in the extended memory buffer
    uint8 mAxlonBank;
    uint8 mAxlonBankMask;
};

class QVMMUEmulator final : public IQVKernelROMMapping {
public:
    // Bits of a mapping word (one per port B value).
    static constexpr uint16 kMapBankMask = 0x01FF;  // 16 KB index in the extended memory buffer
    static constexpr uint16 kMapHiddenRAM = 0x0200;
    static constexpr uint16 kMapGame = 0x0400;
    static constexpr uint16 kMapExtCPU = 0x0800;
    static constexpr uint16 kMapExtANTIC = 0x1000;
    static constexpr uint16 kMapKernel = 0x2000;
    static constexpr uint16 kMapBASIC = 0x4000;
    static constexpr uint16 kMapSelfTest = 0x8000;

    QVMMUEmulator() = default;
    ~QVMMUEmulator();

    QVMMUEmulator(const QVMMUEmulator&) = delete;
    QVMMUEmulator& operator=(const QVMMUEmulator&) = delete;

    void Init(QVMemoryManager* memoryManager) { mpMemoryManager = memoryManager; }

    // extendedMemory holds main memory at offset 0 followed by the extended banks. Any layer
    // may be null. Rebuilds the mapping table and re-applies the bank register.
    void InitMapping(int hardwareMode, int memoryMode, void* extendedMemory, QVMemoryLayer* extendedRAM,
                     QVMemoryLayer* selfTestROM, QVMemoryLayer* lowerKernelROM, QVMemoryLayer* upperKernelROM,
                     QVMemoryLayer* basicROM, QVMemoryLayer* gameROM, QVMemoryLayer* hiddenRAM);
    // Forgets the layers handed over (their owner deletes them).
    void ShutdownMapping();

    // Applies a port B output value.
    void SetBankRegister(uint8 portB);
    uint8 GetBankRegister() const { return mBankRegister; }

    // Upgrade boards force a memory mode (-1 = none) and BASIC's availability.
    void SetModeOverrides(int memoryMode, bool basicAvailable);
    void ClearModeOverrides();

    // bankBits 0 removes the Axlon RAM disk; memory holds 2^bankBits - 1 banks of 16 KB.
    void SetAxlonMemory(uint8 bankBits, bool lowMirror, void* memory);
    void SetAxlonBank(uint8 bank);

    // 65C816 RAM from bank 1 on; 0 banks removes it.
    void SetHighMemory(uint32 banks, void* memory);

    // The function is called at once and whenever port B changes the mapping. The caller keeps
    // it alive until it removes it, which it may do from inside the call.
    void AddROMMappingHook(const kqfunction<void()>* fn);
    void RemoveROMMappingHook(const kqfunction<void()>* fn);

    void GetMemoryMapState(QVMemoryMapState& state) const;
    // Buffer offset of the bank a port B value shows in the window, or $4000 when it shows none.
    uint32 ExtBankToMemoryOffset(uint8 portB) const;
    uint16 GetMappingWord(uint8 portB) const { return mMappingTable[portB]; }
    bool IsKernelROMMapped() const override { return (mCurrentMapping & kMapKernel) != 0; }

    // Buffer offsets of the bank the CPU and ANTIC see in the window, 0 when none.
    uint32 mCPUBankOffset = 0;
    uint32 mAnticBankOffset = 0;

private:
    void RebuildMappingTables();
    void SelectAxlonBank(uint8 bank);
    void PointWindowAtAxlonBank();
    bool OnAxlonWrite(uint32 address, uint8 value);

    int mHardwareMode = 0;
    int mMemoryMode = 0;
    int mMemoryModeOverride = -1;
    bool mbBASICOverride = false;
    QVMemoryManager* mpMemoryManager = nullptr;
    uint8* mpExtendedMemory = nullptr;
    QVMemoryLayer* mpExtendedRAMLayer = nullptr;
    QVMemoryLayer* mpSelfTestLayer = nullptr;
    QVMemoryLayer* mpLowerKernelLayer = nullptr;
    QVMemoryLayer* mpUpperKernelLayer = nullptr;
    QVMemoryLayer* mpBASICLayer = nullptr;
    QVMemoryLayer* mpGameLayer = nullptr;
    QVMemoryLayer* mpHiddenRAMLayer = nullptr;
    QVMemoryLayer* mpHighMemoryLayer = nullptr;
    QVMemoryLayer* mpAxlonLowLayer = nullptr;
    QVMemoryLayer* mpAxlonHighLayer = nullptr;
    uint8 mBankRegister = 0xFF;
    uint8 mBankIdMask = 0;
    uint8 mAxlonBank = 0;
    uint8 mAxlonBankMask = 0;
    bool mbAxlonLowMirror = false;
    uint8* mpAxlonMemory = nullptr;
    uint16 mCurrentMapping = 0;
    QVNotifyList<const kqfunction<void()>*> mROMMappingHooks;
    uint16 mMappingTable[256] = {};
};
