// The debugger's view of a processor: the main CPU (target 0) and every peripheral with a CPU of
// its own (drives, co-processor boards) present themselves through IQVDebugTarget, and offer the
// optional parts below through AsInterface. The interfaces live beside the cores because the
// devices that implement them sit below the debugger; the debugger only calls them.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/deviceids.h>
#include <cpu/cpu.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

#include <utility>

class IQVCPUBreakpointHandler;

inline constexpr uint32 kQVDebugTargetIID_History = QVDeviceInterfaceId("qdth");
inline constexpr uint32 kQVDebugTargetIID_Breakpoints = QVDeviceInterfaceId("qdtb");
inline constexpr uint32 kQVDebugTargetIID_ExecutionControl = QVDeviceInterfaceId("qdtx");

// Addresses are debugger addresses: up to $FFFFFF the target's own address space (bank:offset
// where it has banks), above that another space chosen by the top four bits. The block forms
// advance the low 24 bits (wrapping at 16 MB) and keep the top four.
class IQVDebugTarget {
public:
    // The part with the id (kQVDebugTargetIID_*), or null when the target has none.
    virtual void* AsInterface(uint32 id) = 0;
    virtual const char* GetName() = 0;
    virtual QVDebugDisasmMode GetDisasmMode() = 0;
    // Cycles per second of the target's clock, for time displays.
    virtual float GetDisplayCPUClock() const = 0;
    virtual void GetExecState(QVCPUExecState& state) = 0;
    virtual void SetExecState(const QVCPUExecState& state) = 0;
    // How far the target's clock runs behind the machine's, in machine cycles.
    virtual sint32 GetTimeSkew() = 0;
    // Reads as the CPU would, side effects included.
    virtual uint8 ReadByte(uint32 address) = 0;
    virtual void ReadMemory(uint32 address, void* dst, uint32 n) = 0;
    // Reads without side effects.
    virtual uint8 DebugReadByte(uint32 address) const = 0;
    virtual void DebugReadMemory(uint32 address, void* dst, uint32 n) const = 0;
    // Writes as the CPU would.
    virtual void WriteByte(uint32 address, uint8 value) = 0;
    virtual void WriteMemory(uint32 address, const void* src, uint32 n) = 0;

protected:
    ~IQVDebugTarget() = default;
};

// The target's instruction history: history indexes count the instructions recorded since the
// history began, modulo 2^32; the ring keeps the newest of them.
class IQVDebugTargetHistory {
public:
    virtual bool GetHistoryEnabled() const = 0;
    virtual void SetHistoryEnabled(bool enable) = 0;
    // {start, end}: the indexes the ring can hold, end being the next index to be recorded.
    virtual std::pair<uint32, uint32> GetHistoryRange() const = 0;
    // out[i] = the record of index start + i, for i below n; answers n.
    virtual uint32 ExtractHistory(const QVCPUHistoryEntry** out, uint32 start, uint32 n) const = 0;
    // A record's cycle stamp as a machine cycle.
    virtual uint32 ConvertRawTimestamp(uint32 rawTimestamp) const = 0;
    // Stamps per second.
    virtual double GetTimestampFrequency() const = 0;

protected:
    ~IQVDebugTargetHistory() = default;
};

// Execution breakpoints on the target's CPU, one flag per address.
class IQVDebugTargetBreakpoints {
public:
    // The handler the core calls for flagged addresses (null removes it).
    virtual void SetBreakpointHandler(IQVCPUBreakpointHandler* handler) = 0;
    virtual void ClearBreakpoint(uint16 address) = 0;
    virtual void SetBreakpoint(uint16 address) = 0;
    virtual void ClearAllBreakpoints() = 0;
    virtual void SetAllBreakpoints() = 0;

protected:
    ~IQVDebugTargetBreakpoints() = default;
};

// Stepping a target that runs on a clock of its own. Each step calls its function once: true
// when the step completed, false when it was cancelled or a breakpoint stopped it.
class IQVDebugTargetExecutionControl {
public:
    virtual void Break() = 0;
    virtual void StepInto(const kqfunction<void(bool)>& done) = 0;
    virtual void StepOver(const kqfunction<void(bool)>& done) = 0;
    virtual void StepOut(const kqfunction<void(bool)>& done) = 0;
    // Lets a step in progress run on.
    virtual void StepUpdate() = 0;
    // Cancels any step and brings the target up to the machine's time.
    virtual void RunUntilSynced() = 0;

protected:
    ~IQVDebugTargetExecutionControl() = default;
};
