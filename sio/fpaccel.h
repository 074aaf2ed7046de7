// Native replacements for the routines of the OS floating-point math pack ($D800-$DFFF): PC
// hooks on the 28 entry points run the whole routine on the emulated machine's memory and
// registers and answer RTS, so the caller sees the routine's results at once.
#pragma once

#include <base/types.h>
#include <core/decmath.h>

#include <utility>
#include <vector>

class QVCPUEmulator;
class QVCPUEmulatorMemory;
struct QVCPUHookNode;

// ---- the machine as the routines see it ----------------------------------------------------

class IQVFPAccelContext {
public:
    virtual void SetFlagC() = 0;
    virtual void ClearFlagC() = 0;
    virtual uint8 ReadByte(uint16 address) const = 0;
    virtual void WriteByte(uint16 address, uint8 value) = 0;

protected:
    ~IQVFPAccelContext() = default;
};

// Carry in the CPU's P register; ordinary CPU reads and writes (side effects included).
class QVFPAccelContext final : public IQVFPAccelContext {
public:
    QVFPAccelContext(QVCPUEmulator& cpu, QVCPUEmulatorMemory& memory) : mCPU(cpu), mMemory(memory) {}

    void SetFlagC() override;
    void ClearFlagC() override;
    uint8 ReadByte(uint16 address) const override;
    void WriteByte(uint16 address, uint8 value) override;

private:
    QVCPUEmulator& mCPU;
    QVCPUEmulatorMemory& mMemory;
};

// ---- six-byte decimal floats in emulated memory (addresses wrap at 64K) ----------------------

QVDecFloat QVReadDecFloat(QVCPUEmulatorMemory& memory, uint16 address);
QVDecFloat QVReadDecFloat(const IQVFPAccelContext& context, uint16 address);
QVDecFloat QVDebugReadDecFloat(const QVCPUEmulatorMemory& memory, uint16 address);
void QVWriteDecFloat(QVCPUEmulatorMemory& memory, uint16 address, const QVDecFloat& value);
void QVWriteDecFloat(IQVFPAccelContext& context, uint16 address, const QVDecFloat& value);

QVDecFloat QVReadFR0(QVCPUEmulatorMemory& memory);
QVDecFloat QVReadFR0(const IQVFPAccelContext& context);
QVDecFloat QVReadFR1(QVCPUEmulatorMemory& memory);
QVDecFloat QVReadFR1(const IQVFPAccelContext& context);
void QVWriteFR0(QVCPUEmulatorMemory& memory, const QVDecFloat& value);
void QVWriteFR0(IQVFPAccelContext& context, const QVDecFloat& value);

double QVReadDecFloatAsBinary(const uint8 bytes[6]);
double QVReadDecFloatAsBinary(QVCPUEmulatorMemory& memory, uint16 address);
double QVDebugReadDecFloatAsBinary(const QVCPUEmulatorMemory& memory, uint16 address);

// ---- the routines -----------------------------------------------------------------------------

void QVAccelFADD(IQVFPAccelContext& ctx);
void QVAccelFSUB(IQVFPAccelContext& ctx);
void QVAccelFMUL(IQVFPAccelContext& ctx);
void QVAccelFDIV(IQVFPAccelContext& ctx);
void QVAccelLOG(IQVFPAccelContext& ctx);
void QVAccelLOG10(IQVFPAccelContext& ctx);
void QVAccelEXP(IQVFPAccelContext& ctx);
void QVAccelEXP10(IQVFPAccelContext& ctx);
void QVAccelNORMALIZE(IQVFPAccelContext& ctx);
void QVAccelPLYEVL(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelREDRNG(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelZFR0(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelZF1(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelZFL(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelFLD0R(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelFLD0P(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelFLD1R(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelFLD1P(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelFST0R(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelFST0P(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelFMOVE(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);

void QVAccelAFP(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelFASC(IQVFPAccelContext& ctx);
void QVAccelFASC(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelIFP(IQVFPAccelContext& ctx);
void QVAccelFPI(IQVFPAccelContext& ctx);
void QVAccelSKPSPC(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelISDIGT(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);
void QVAccelLDBUFA(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem);

// ---- the hooks --------------------------------------------------------------------------------

class IQVHLEFPAccelerator {
public:
    virtual ~IQVHLEFPAccelerator() = default;

    // False (and nothing changed) when the address is not a math-pack entry point.
    virtual bool SetHookEnabled(uint32 address, bool enable) = 0;
    // 28 entries in table order: the entry address and whether it is hooked.
    virtual void ListHooks(std::vector<std::pair<uint32, bool>>& out) const = 0;
};

class QVHLEFPAcceleratorBase : public IQVHLEFPAccelerator {
public:
    static constexpr int kHookCount = 28;

    // The hook callback of table entry Index.
    template<int Index>
    uint8 OnFpHook(uint16 pc);

protected:
    QVCPUEmulator* mpCPU = nullptr;
    QVCPUHookNode* mpHooks[kHookCount] = {};
};

class QVHLEFPAccelerator final : public QVHLEFPAcceleratorBase {
public:
    QVHLEFPAccelerator() = default;
    ~QVHLEFPAccelerator() override;

    QVHLEFPAccelerator(const QVHLEFPAccelerator&) = delete;
    QVHLEFPAccelerator& operator=(const QVHLEFPAccelerator&) = delete;

    // Hooks all 28 entries on the CPU's hook manager (replacing any hook already set).
    void Init(QVCPUEmulator* cpu);
    void Shutdown();

    bool SetHookEnabled(uint32 address, bool enable) override;
    void ListHooks(std::vector<std::pair<uint32, bool>>& out) const override;

private:
    void AddEntryHook(int index);
    void RemoveEntryHook(int index);
};

QVHLEFPAccelerator* QVCreateHLEFPAccelerator(QVCPUEmulator* cpu);
void QVDestroyHLEFPAccelerator(QVHLEFPAccelerator* p);
