// The CPU verifier: an optional run-time checker attached to the main CPU that looks for typical
// programming faults of the emulated program (jumps into undocumented places of the OS ROM,
// recursive NMIs, interrupt handlers that do not restore the registers, indexed addressing that
// wraps around 64K, hardware-register mirrors, stack overflow and underflow, OS calls made with
// interrupts masked, disk loads over the active display list, abnormal playfield DMA). Each
// fault is reported on the debugger console and, all but the display-list load, stops the run
// through the verifier-failure event.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <cpu/cpudebug.h>

class QVCPUEmulator;
class QVCPUEmulatorMemory;
class QVSimulator;
class QVSimulatorEventManager;

enum QVVerifierFlags : uint32 {
    kQVVerifierFlag_UndocumentedKernelEntry = 0x001,
    kQVVerifierFlag_RecursiveNMI = 0x002,
    kQVVerifierFlag_InterruptRegs = 0x004,
    kQVVerifierFlag_64KWrap = 0x008,
    kQVVerifierFlag_AbnormalDMA = 0x010,
    kQVVerifierFlag_AddressZero = 0x020,
    kQVVerifierFlag_LoadingOverDisplayList = 0x040,
    kQVVerifierFlag_CallingConventionViolations = 0x080,
    kQVVerifierFlag_NonCanonicalHardwareAddress = 0x100,
    kQVVerifierFlag_StackWrap = 0x200,
    kQVVerifierFlag_StackInZP816 = 0x400,
};

class QVCPUVerifier final : public IQVCPUVerifier {
public:
    QVCPUVerifier();
    ~QVCPUVerifier();
    QVCPUVerifier(const QVCPUVerifier&) = delete;
    QVCPUVerifier& operator=(const QVCPUVerifier&) = delete;

    void Init(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory, QVSimulator* sim, QVSimulatorEventManager* events);
    void Shutdown();

    uint32 GetFlags() const { return mFlags; }
    void SetFlags(uint32 flags);

    // The OS ROM addresses a jump may target (the default 54 entry points until edited).
    void ResetAllowedTargets();
    void AddAllowedTarget(uint32 address);
    void RemoveAllowedTarget(uint32 address);
    void RemoveAllowedTargets();
    void GetAllowedTargets(kqfastvector<uint16>& targets) const;

    void OnReset() override;
    void OnIRQEntry() override;
    void OnNMIEntry() override;
    void VerifyInsn(const QVCPUEmulator& cpu, uint8 opcode, uint16 address) override;

    void FailStackOverflow();
    void FailStackUnderflow();
    void OnAbnormalDMA();

private:
    struct InterruptRecord {
        uint8 mA;
        uint8 mX;
        uint8 mY;
        bool mbActive;
        uint16 mPC;
    };

    void RecordInterrupt();
    void ClearInterruptRecords();
    void Fail();
    void ReportAddress(const char* message, uint16 pc, uint16 address);
    void CheckStack(const QVCPUEmulator& cpu, uint8 opcode);
    void CheckKernelCall(const QVCPUEmulator& cpu, uint16 target);
    void CheckReturnFromInterrupt(const QVCPUEmulator& cpu);

    QVCPUEmulator* mpCPU = nullptr;
    QVCPUEmulatorMemory* mpMemory = nullptr;
    QVSimulator* mpSimulator = nullptr;
    QVSimulatorEventManager* mpEventManager = nullptr;
    uint32 mEventCallbackId = 0;
    uint32 mFlags = 0;
    bool mbNMIInProgress = false;
    uint8 mNMIStackLevel = 0;
    kqfastvector<uint16> mAllowedTargets;
    InterruptRecord mInterruptRecords[256] = {};
};
