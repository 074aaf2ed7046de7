// What the debugger attaches to the main CPU: step conditions that decide where single-stepping,
// stepping over and stepping out stop, and the interfaces through which the CPU calls the
// breakpoint manager and the instruction verifier. Everything here is tested only at instruction
// boundaries and only while the CPU's debug flags are set.
#pragma once

#include <base/types.h>
#include <base/vector.h>

class QVCPUEmulator;

// Result of a step condition's callback.
enum : uint8 {
    kQVStepContinue = 0,       // do not stop
    kQVStepRaiseStackWindow = 1,  // do not stop; wait until S is back at or above this level
    kQVStepStop = 2,
};

// A stopping rule, owned by its user and linked into one CPU's list through its first field.
// The condition is met "by position" when PC lies outside [PC start, PC start + PC length) and S
// outside [stack base, stack base + stack range), both as unsigned differences.
struct QVCPUStepCondition {
    using Callback = uint8 (*)(QVCPUEmulator* cpu, uint16 pc, bool fromReturn, void* userData);

    QVCPUStepCondition* mpNext = nullptr;
    bool mbLinked = false;
    bool mbWatchReturns = false;  // examined by the step-over check when a call or interrupt pushes
    uint8 mSpare = 0;             // not used by the CPU
    bool mbNMIOnly = false;       // met only once the CPU takes an NMI
    uint8 mStackBase = 0;
    uint8 mStackRange = 0;        // 0: no stack window
    uint16 mPCStart = 0;
    uint16 mPCLength = 0;         // 0: no PC range
    Callback mpCallback = nullptr;
    void* mpUserData = nullptr;

    // Met at the next instruction boundary.
    QVCPUStepCondition& CreateSingleStep();
    // Met once S is at or above s again: the window is the 128 values below s.
    QVCPUStepCondition& CreateAtStackLevel(uint8 s);
    // Met at the first instruction boundary after an NMI is taken.
    QVCPUStepCondition& CreateNMI();

    bool IsMetByPosition(uint16 pc, uint8 s) const {
        return (uint32)(pc - mPCStart) >= mPCLength && (uint32)(s - mStackBase) >= mStackRange;
    }
};

// Holder through which the debugger keeps a condition attached to a CPU. Copies start empty;
// assigning over a holder that is still attached is an internal failure.
class QVCPUStepConditionLink {
public:
    QVCPUStepConditionLink() = default;
    QVCPUStepConditionLink(const QVCPUStepConditionLink&) {}
    ~QVCPUStepConditionLink() = default;

    QVCPUStepConditionLink& operator=(const QVCPUStepConditionLink& src);

    QVCPUEmulator* mpCPU = nullptr;
    QVCPUStepCondition* mpCondition = nullptr;
};

// Implemented by the debugger's breakpoint manager. The CPU calls it at an instruction boundary
// whose address carries the PC-breakpoint flag.
class IQVBreakpointManager {
public:
    // The breakpoint list set at the PC of a debug target (the main CPU is target 0), or null.
    virtual const kqfastvector<uint32>* FindPCBreakpoints(uint32 target, uint16 pc) const = 0;
    // Whether breakpoints that fire on every instruction exist for the target.
    virtual bool HasInsnStepBreakpoints(uint32 target) const = 0;
    // Handles a hit at the address (bank * 65536 + PC) with the list found (null when only
    // instruction-step breakpoints apply): 0 continues, anything else is the simulator event
    // that stops the run.
    virtual uint32 CheckPCBreakpoints(uint32 target, uint32 address, const kqfastvector<uint32>* list) = 0;

protected:
    ~IQVBreakpointManager() = default;
};

// Implemented by the simulator's instruction verifier, which checks the executed program for
// mistakes the hardware lets pass (recursive NMI handlers and the like).
class IQVCPUVerifier {
public:
    virtual void OnReset() = 0;
    virtual void OnIRQEntry() = 0;
    virtual void OnNMIEntry() = 0;
    virtual void VerifyInsn(const QVCPUEmulator& cpu, uint8 opcode, uint16 address) = 0;

protected:
    ~IQVCPUVerifier() = default;
};

// The simulator's event manager as the CPU's debugging aids use it: a trap posts a simulator
// event (14, the verifier-failure event), which stops the run.
class IQVSimulatorEventManager {
public:
    virtual void NotifyEvent(uint32 event) = 0;

protected:
    ~IQVSimulatorEventManager() = default;
};

// The debugger's profiler. The CPU only keeps history records for it while it is attached.
class QVCPUProfiler;
