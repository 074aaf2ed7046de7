// The main machine's CPU as the debugger's target 0. It holds no state of its own: every call
// reads or changes the simulator's CPU, memory manager and global debug address space. The
// simulator makes it through its service factory (QVCreateDebuggerDefaultTarget); while it
// lives, its simulator is the main simulator that the formatters without a target read, and the
// console's one-instruction disassembler is the 6502-family formatter.
#pragma once

#include <base/types.h>
#include <cpu/debugtarget.h>
#include <machine/simservices.h>

class QVSimulator;

class QVDebuggerDefaultTarget final : public IQVDebugTarget, public IQVDebugTargetHistory, public IQVSimulatorService {
public:
    explicit QVDebuggerDefaultTarget(QVSimulator& sim);
    ~QVDebuggerDefaultTarget() override;

    QVDebuggerDefaultTarget(const QVDebuggerDefaultTarget&) = delete;
    QVDebuggerDefaultTarget& operator=(const QVDebuggerDefaultTarget&) = delete;

    // 'qdth' only.
    void* AsInterface(uint32 id) override;
    const char* GetName() override { return "Main CPU"; }
    QVDebugDisasmMode GetDisasmMode() override;
    float GetDisplayCPUClock() const override;
    void GetExecState(QVCPUExecState& state) override;
    // PC only when it differs; A, X, Y, S directly; then the CPU's own setters of P, AH, XH, YH,
    // SH, B, K, D and E in that order, whose rules apply.
    void SetExecState(const QVCPUExecState& state) override;
    sint32 GetTimeSkew() override { return 0; }
    // Up to $FFFFFF a real CPU read through the page table of bank address >> 16, side effects
    // included; above, the global debug read.
    uint8 ReadByte(uint32 address) override;
    void ReadMemory(uint32 address, void* dst, uint32 n) override;
    uint8 DebugReadByte(uint32 address) const override;
    void DebugReadMemory(uint32 address, void* dst, uint32 n) const override;
    void WriteByte(uint32 address, uint8 value) override;
    void WriteMemory(uint32 address, const void* src, uint32 n) override;

    bool GetHistoryEnabled() const override;
    void SetHistoryEnabled(bool enable) override;
    // {count - 131,072, count} in 32-bit arithmetic, count being the records made so far.
    std::pair<uint32, uint32> GetHistoryRange() const override;
    // Ring slot (start + i) mod 131,072; indexes outside the range are not refused.
    uint32 ExtractHistory(const QVCPUHistoryEntry** out, uint32 start, uint32 n) const override;
    // The main CPU's stamps are machine cycles.
    uint32 ConvertRawTimestamp(uint32 rawTimestamp) const override { return rawTimestamp; }
    double GetTimestampFrequency() const override;

private:
    QVSimulator& mSim;
};

// What the front end's service factory answers to CreateDebugTarget.
IQVSimulatorService* QVCreateDebuggerDefaultTarget(QVSimulator* sim);

// The simulator and target of the newest main CPU target alive; null when none.
QVSimulator* QVDebuggerGetMainSimulator();
IQVDebugTarget* QVDebuggerGetMainTarget();
