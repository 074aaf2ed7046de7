// A debugging aid that follows, instruction by instruction, which bits of A, X, Y, P and of every
// byte of the 64K address space hold initialised data, where each value came from and which bytes
// were read or written. It traps (prints a report and posts the verifier-failure event) when a
// program loads, computes with, branches on, indexes with or stores to hardware uninitialised
// data: this finds programs that depend on power-up memory contents.
//
// Attached to the CPU with QVCPUEmulator::SetHeatMap, which ends every 6502/65C02 program with
// the heat-map step; the debugger reads and edits the public state between instructions.
#pragma once

#include <base/types.h>

class QVCPUEmulator;
class IQVSimulatorEventManager;

enum QVCPUHeatMapTrapFlags : uint32 {
    kQVCPUHeatMapTrapFlags_None = 0,
    kQVCPUHeatMapTrapFlags_Load = 1,
    kQVCPUHeatMapTrapFlags_Compute = 2,
    kQVCPUHeatMapTrapFlags_Branch = 4,
    kQVCPUHeatMapTrapFlags_EA = 8,
    kQVCPUHeatMapTrapFlags_HwStore = 16,
};

inline QVCPUHeatMapTrapFlags operator|(QVCPUHeatMapTrapFlags a, QVCPUHeatMapTrapFlags b) {
    return (QVCPUHeatMapTrapFlags)((uint32)a | (uint32)b);
}

class QVCPUHeatMap {
public:
    // Origin tags: the high 16 bits are the kind, the low 16 bits an address.
    static constexpr uint32 kTypeUnknown = 0x00000;   // uninitialised
    static constexpr uint32 kTypePreset = 0x10000;    // loaded before the program ran: own address
    static constexpr uint32 kTypeImm = 0x20000;       // immediate operand: the loading instruction
    static constexpr uint32 kTypeComputed = 0x30000;  // result of the instruction at the address
    static constexpr uint32 kTypeHardware = 0x80000000;  // hardware register at the address

    // Access marks.
    static constexpr uint8 kAccessRead = 0x01;
    static constexpr uint8 kAccessWrite = 0x02;

    // The simulator event that a trap posts.
    static constexpr uint32 kVerifierFailureEvent = 14;

    QVCPUHeatMap();
    ~QVCPUHeatMap() = default;

    QVCPUHeatMap(const QVCPUHeatMap&) = delete;
    QVCPUHeatMap& operator=(const QVCPUHeatMap&) = delete;

    void Init(IQVSimulatorEventManager* eventManager) { mpEventManager = eventManager; }

    // Registers unknown, P's I bit and bits 4-5 valid, every byte preset from itself with no
    // access marks. The early state, the trap flags and the event manager stay.
    void Reset();

    // The early state selects which trap set is in force (the early one during start-up).
    void SetEarlyState(bool early);
    void SetEarlyTrapFlags(QVCPUHeatMapTrapFlags flags);
    void SetNormalTrapFlags(QVCPUHeatMapTrapFlags flags);
    void UpdateTrapFlags();

    // Each covers min(length, $10000 - start) bytes; a start above $FFFF does nothing.
    void ResetMemoryRange(uint32 start, uint32 length);
    void PresetMemoryRange(uint32 start, uint32 length);
    void MarkMemoryRangeHardware(uint32 start, uint32 length);

    // Follows one executed instruction. address is the address the instruction used: the
    // effective address for memory operands, the pointer for JMP (abs).
    void ProcessInsn(const QVCPUEmulator& cpu, uint8 opcode, uint16 address, uint16 insnAddress);

    void TrapOnUninitLoad(uint8 opcode, uint16 address, uint16 insnAddress);
    void TrapOnUninitCompute(uint8 opcode, uint16 address, uint16 insnAddress);
    void TrapOnUninitBranch(uint8 opcode, uint16 address, uint16 insnAddress);
    void TrapOnUninitEffectiveAddress(uint8 opcode, uint16 address, uint16 insnAddress);
    void TrapOnUninitHwStore(uint8 opcode, uint16 address, uint16 insnAddress);

    // Prints the validity masks of A, X, Y and the letters of the valid flags.
    void LogValidityStatus();

    uint32 mATag = 0;
    uint32 mXTag = 0;
    uint32 mYTag = 0;
    uint8 mAValid = 0;
    uint8 mXValid = 0;
    uint8 mYValid = 0;
    uint8 mPValid = 0;  // N V - - D I Z C; bits 4 and 5 are carried along

    bool mbEarly = false;
    bool mbTrapOnUninitLoad = false;
    bool mbTrapOnUninitCompute = false;
    bool mbTrapOnUninitBranch = false;
    bool mbTrapOnUninitEA = false;
    bool mbTrapOnUninitHwStore = false;
    QVCPUHeatMapTrapFlags mEarlyTrapFlags = kQVCPUHeatMapTrapFlags_None;
    QVCPUHeatMapTrapFlags mNormalTrapFlags = kQVCPUHeatMapTrapFlags_None;

    IQVSimulatorEventManager* mpEventManager = nullptr;

    uint32 mMemTags[65536];
    uint8 mMemAccess[65536];
    uint8 mMemValid[65536];

private:
    void ResetRegisters();
    void Report(const char* message, bool withValidity);
};
