// The CPU verifier's checks. VerifyInsn runs for every executed instruction while the verifier
// is attached, so it dispatches on the opcode through one table and returns at once for the
// opcodes it does not check.
#include <machine/verifier.h>

#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <machine/simeventmanager.h>
#include <machine/simulator.h>

#include <algorithm>
#include <iterator>

namespace {

// The floating-point package entries and the OS vector table.
const uint16 kDefaultTargets[] = {
    0xD800, 0xD8E6, 0xD9AA, 0xD9D2, 0xDA44, 0xDA46, 0xDA48, 0xDA51, 0xDA60, 0xDA66, 0xDADB,
    0xDB28, 0xDBA1, 0xDBAF, 0xDC00, 0xDD40, 0xDD89, 0xDD8D, 0xDD98, 0xDD9C, 0xDDA7, 0xDDAB,
    0xDDB6, 0xDDC0, 0xDDCC, 0xDE95, 0xDECD, 0xDED1, 0xE40C, 0xE41C, 0xE42C, 0xE43C, 0xE44C,
    0xE450, 0xE453, 0xE456, 0xE459, 0xE45C, 0xE45F, 0xE462, 0xE465, 0xE468, 0xE46B, 0xE46E,
    0xE471, 0xE474, 0xE477, 0xE47A, 0xE47D, 0xE480, 0xE483, 0xE486, 0xE489, 0xE48C,
};
static_assert(std::size(kDefaultTargets) == 54);

constexpr uint16 kVerifierSIOEntry = 0xE459;
const char kVerifierIndent[] = "          ";

enum VerifierCheck : uint8 {
    kVerifyNone,
    kVerifyAbsX,
    kVerifyAbsY,
    kVerifyIndY,
    kVerifyAbsHardware,
    kVerifyZeroPageLoad,
    kVerifyStackTransfer,
    kVerifyStack,
    kVerifyJSR,
    kVerifyJMP,
    kVerifyRTI,
};

// CPU modes for which a stack check applies.
enum : uint8 {
    kVerifierMode6502 = 1,
    kVerifierMode65C02 = 2,
    kVerifierMode65C816 = 4,
    kVerifierModeAll = 7,
    kVerifierModeCMOS = 6,
};

struct VerifierStackRule {
    uint8 mModes;
    bool mbPush;
    uint8 mLimit;  // push: fails when S <= limit; pull: fails when S >= limit
};

struct VerifierTables {
    VerifierCheck mCheck[256] = {};
    VerifierStackRule mStack[256] = {};

    constexpr VerifierTables() {
        for (uint8 op : {0x1D, 0x1E, 0x3D, 0x3E, 0x5D, 0x5E, 0x7D, 0x7E, 0x9D, 0xBC, 0xBD, 0xDD, 0xDE, 0xFD, 0xFE})
            mCheck[op] = kVerifyAbsX;
        for (uint8 op : {0x19, 0x39, 0x59, 0x79, 0x99, 0xB9, 0xBE, 0xD9, 0xF9})
            mCheck[op] = kVerifyAbsY;
        for (uint8 op : {0x11, 0x31, 0x51, 0x71, 0x91, 0xB1, 0xD1, 0xF1})
            mCheck[op] = kVerifyIndY;
        for (uint8 op : {0x8C, 0x8D, 0x8E, 0xAC, 0xAD, 0xAE})
            mCheck[op] = kVerifyAbsHardware;
        for (uint8 op : {0xA4, 0xA5, 0xA6})
            mCheck[op] = kVerifyZeroPageLoad;
        mCheck[0x1B] = mCheck[0x9A] = kVerifyStackTransfer;
        const auto stack = [this](uint8 op, uint8 modes, bool push, uint8 limit) {
            mCheck[op] = kVerifyStack;
            mStack[op] = {modes, push, limit};
        };
        stack(0x08, kVerifierModeAll, true, 0);
        stack(0x48, kVerifierModeAll, true, 0);
        stack(0x5A, kVerifierModeCMOS, true, 0);
        stack(0xDA, kVerifierModeCMOS, true, 0);
        stack(0x4B, kVerifierMode65C816, true, 0);
        stack(0x8B, kVerifierMode65C816, true, 0);
        stack(0x0B, kVerifierMode65C816, true, 1);
        stack(0xFC, kVerifierMode65C816, true, 1);
        stack(0xF4, kVerifierMode65C816, true, 1);
        stack(0xD4, kVerifierMode65C816, true, 1);
        stack(0x22, kVerifierMode65C816, true, 2);
        stack(0x28, kVerifierModeAll, false, 0xFF);
        stack(0x68, kVerifierModeAll, false, 0xFF);
        stack(0x7A, kVerifierModeCMOS, false, 0xFF);
        stack(0xFA, kVerifierModeCMOS, false, 0xFF);
        stack(0xAB, kVerifierMode65C816, false, 0xFF);
        stack(0x2B, kVerifierMode65C816, false, 0xFE);
        stack(0x60, kVerifierModeAll, false, 0xFE);
        mCheck[0x20] = kVerifyJSR;
        mStack[0x20] = {kVerifierModeAll, true, 2};
        mCheck[0x4C] = kVerifyJMP;
        mCheck[0x40] = kVerifyRTI;
        mStack[0x40] = {kVerifierModeAll, false, 0xFD};
    }
};

constexpr VerifierTables kVerifierTables;

uint8 VerifierModeBit(QVCPUMode mode) {
    switch (mode) {
        case QVCPUMode::k65C02:
            return kVerifierMode65C02;
        case QVCPUMode::k65C816:
            return kVerifierMode65C816;
        default:
            return kVerifierMode6502;
    }
}

}  // namespace

QVCPUVerifier::QVCPUVerifier() = default;

QVCPUVerifier::~QVCPUVerifier() { Shutdown(); }

void QVCPUVerifier::Init(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory, QVSimulator* sim,
                         QVSimulatorEventManager* events) {
    mpCPU = cpu;
    mpMemory = memory;
    mpSimulator = sim;
    mpEventManager = events;
    if (events)
        mEventCallbackId = events->AddEventCallback(kQVSimEvent_AbnormalDMA, [this] { OnAbnormalDMA(); });
    mbNMIInProgress = false;
    ClearInterruptRecords();
    ResetAllowedTargets();
}

void QVCPUVerifier::Shutdown() {
    if (mpEventManager && mEventCallbackId)
        mpEventManager->RemoveEventCallback(mEventCallbackId);
    mEventCallbackId = 0;
    mpEventManager = nullptr;
}

void QVCPUVerifier::OnReset() {
    mbNMIInProgress = false;
    ClearInterruptRecords();
}

void QVCPUVerifier::SetFlags(uint32 flags) {
    if (flags == mFlags)
        return;
    const uint32 turnedOff = mFlags & ~flags;
    mFlags = flags;
    if (turnedOff & kQVVerifierFlag_RecursiveNMI)
        mbNMIInProgress = false;
    if (turnedOff & kQVVerifierFlag_UndocumentedKernelEntry)
        ResetAllowedTargets();
    if (turnedOff & kQVVerifierFlag_InterruptRegs)
        ClearInterruptRecords();
}

void QVCPUVerifier::ResetAllowedTargets() {
    mAllowedTargets.clear();
    for (uint16 target : kDefaultTargets)
        mAllowedTargets.push_back(target);
    std::sort(mAllowedTargets.begin(), mAllowedTargets.end());
}

void QVCPUVerifier::AddAllowedTarget(uint32 address) {
    const uint16 target = (uint16)address;
    auto it = std::lower_bound(mAllowedTargets.begin(), mAllowedTargets.end(), target);
    if (it == mAllowedTargets.end() || *it != target)
        mAllowedTargets.insert(it, target);
}

void QVCPUVerifier::RemoveAllowedTarget(uint32 address) {
    const uint16 target = (uint16)address;
    auto it = std::lower_bound(mAllowedTargets.begin(), mAllowedTargets.end(), target);
    if (it != mAllowedTargets.end() && *it == target)
        mAllowedTargets.erase(it);
}

void QVCPUVerifier::RemoveAllowedTargets() { mAllowedTargets.clear(); }

void QVCPUVerifier::GetAllowedTargets(kqfastvector<uint16>& targets) const { targets = mAllowedTargets; }

void QVCPUVerifier::ClearInterruptRecords() {
    for (InterruptRecord& r : mInterruptRecords)
        r = InterruptRecord{};
}

void QVCPUVerifier::RecordInterrupt() {
    mInterruptRecords[mpCPU->GetS()] = {mpCPU->GetA(), mpCPU->GetX(), mpCPU->GetY(), true, mpCPU->GetPC()};
}

void QVCPUVerifier::OnIRQEntry() {
    if (mFlags & kQVVerifierFlag_InterruptRegs)
        RecordInterrupt();
}

void QVCPUVerifier::OnNMIEntry() {
    if (mFlags & kQVVerifierFlag_InterruptRegs)
        RecordInterrupt();
    if (mFlags & kQVVerifierFlag_RecursiveNMI) {
        if (mbNMIInProgress) {
            QVConsoleWrite("\n");
            QVConsoleWrite("VERIFIER: Recursive NMI handler execution detected.\n");
            QVConsolePrintfImpl("%sPC: %04X\n", kVerifierIndent, mpCPU->GetPC());
            QVConsoleWrite("\n");
            Fail();
        } else {
            mNMIStackLevel = mpCPU->GetS();
            mbNMIInProgress = true;
        }
    }
}

void QVCPUVerifier::Fail() {
    if (mpEventManager)
        mpEventManager->NotifyEvent(kQVSimEvent_VerifierFailure);
}

void QVCPUVerifier::FailStackOverflow() {
    QVConsoleWrite("\n");
    QVConsoleWrite("VERIFIER: Stack overflow during push/call operation.\n");
    Fail();
}

void QVCPUVerifier::FailStackUnderflow() {
    QVConsoleWrite("\n");
    QVConsoleWrite("VERIFIER: Stack underflow during pop/return operation.\n");
    Fail();
}

void QVCPUVerifier::OnAbnormalDMA() {
    if (!(mFlags & kQVVerifierFlag_AbnormalDMA))
        return;
    QVConsoleWrite("\n");
    QVConsoleWrite("VERIFIER: Abnormal playfield DMA detected.\n");
    Fail();
}

// The reports with a "PC: ... Fault address: ..." line and a closing empty line.
void QVCPUVerifier::ReportAddress(const char* message, uint16 pc, uint16 address) {
    QVConsoleWrite("\n");
    QVConsoleWrite(message);
    QVConsolePrintfImpl("%sPC: %04X   Fault address: %04X\n", kVerifierIndent, pc, address);
    QVConsoleWrite("\n");
    Fail();
}

void QVCPUVerifier::VerifyInsn(const QVCPUEmulator& cpu, uint8 opcode, uint16 address) {
    const VerifierCheck check = kVerifierTables.mCheck[opcode];
    if (check == kVerifyNone)
        return;
    const uint16 pc = cpu.GetInsnPC();

    switch (check) {
        case kVerifyAbsX:
            if ((mFlags & kQVVerifierFlag_64KWrap) && cpu.GetX() > address) {
                QVConsoleWrite("\n");
                QVConsoleWrite("VERIFIER: 64K address space wrap detected on abs,X indexing mode.\n");
                QVConsolePrintfImpl("%sPC=%04X  X=%02X  Target=%04X\n", kVerifierIndent, pc, cpu.GetX(), address);
                Fail();
            }
            break;
        case kVerifyAbsY:
        case kVerifyIndY:
            if ((mFlags & kQVVerifierFlag_64KWrap) && cpu.GetY() > address) {
                QVConsoleWrite("\n");
                QVConsoleWrite(check == kVerifyAbsY
                                   ? "VERIFIER: 64K address space wrap detected on abs,Y indexing mode.\n"
                                   : "VERIFIER: 64K address space wrap detected on (zp),Y indexing mode.\n");
                QVConsolePrintfImpl("%sPC=%04X  Y=%02X  Target=%04X\n", kVerifierIndent, pc, cpu.GetY(), address);
                Fail();
            }
            break;
        case kVerifyAbsHardware:
            if ((mFlags & kQVVerifierFlag_NonCanonicalHardwareAddress) && address >= 0xD000 && address < 0xD800) {
                // GTIA, POKEY (a second POKEY included), PIA and ANTIC decode few address lines;
                // pages $D1 and $D5-$D7 belong to cartridges and devices.
                bool bad = false;
                switch (address >> 8) {
                    case 0xD0: bad = address > 0xD01F; break;
                    case 0xD2: bad = address > 0xD21F; break;
                    case 0xD3: bad = address > 0xD303; break;
                    case 0xD4: bad = address >= 0xD410; break;
                    default: break;
                }
                if (bad)
                    ReportAddress("VERIFIER: Access to non-canonical hardware address detected.\n", pc, address);
            }
            break;
        case kVerifyZeroPageLoad:
            if ((mFlags & kQVVerifierFlag_AddressZero) && address == 0)
                ReportAddress("VERIFIER: Possibly incorrect direct load of absolute address zero instead of immediate "
                              "zero.\n",
                              pc, 0);
            break;
        case kVerifyStackTransfer:
            if ((mFlags & kQVVerifierFlag_StackInZP816) && cpu.GetSH() == 0) {
                QVConsoleWrite("\n");
                QVConsoleWrite("VERIFIER: Stack pointer changed to point to page zero.\n");
                QVConsolePrintfImpl("%sPC=%02X:%04X  S=%04X\n", kVerifierIndent, cpu.GetK(), pc,
                                    ((uint32)cpu.GetSH() << 8) + cpu.GetS());
                Fail();
            }
            break;
        case kVerifyStack:
            CheckStack(cpu, opcode);
            break;
        case kVerifyJSR:
            if ((mFlags & kQVVerifierFlag_StackWrap) && cpu.GetEmulationFlag() && cpu.GetS() <= 2) {
                FailStackOverflow();
                break;
            }
            CheckKernelCall(cpu, address);
            break;
        case kVerifyJMP:
            CheckKernelCall(cpu, address);
            break;
        case kVerifyRTI:
            CheckReturnFromInterrupt(cpu);
            break;
        default:
            break;
    }
}

void QVCPUVerifier::CheckStack(const QVCPUEmulator& cpu, uint8 opcode) {
    if (!(mFlags & kQVVerifierFlag_StackWrap) || !cpu.GetEmulationFlag())
        return;
    const VerifierStackRule& rule = kVerifierTables.mStack[opcode];
    if (!(rule.mModes & VerifierModeBit(cpu.GetCPUMode())))
        return;
    const uint8 s = cpu.GetS();
    if (rule.mbPush) {
        if (s <= rule.mLimit)
            FailStackOverflow();
    } else if (s >= rule.mLimit) {
        FailStackUnderflow();
    }
}

void QVCPUVerifier::CheckKernelCall(const QVCPUEmulator& cpu, uint16 target) {
    const uint16 pc = cpu.GetInsnPC();
    if ((mFlags & kQVVerifierFlag_UndocumentedKernelEntry) && mpSimulator->IsKernelROMLocation(target) &&
        !mpSimulator->IsKernelROMLocation(pc) &&
        !std::binary_search(mAllowedTargets.begin(), mAllowedTargets.end(), target))
        ReportAddress("VERIFIER: Invalid jump into kernel ROM space detected.\n", pc, target);

    if (target != kVerifierSIOEntry || !mpSimulator->IsKernelROMLocation(kVerifierSIOEntry))
        return;

    if ((mFlags & kQVVerifierFlag_CallingConventionViolations) && (cpu.GetP() & 0x04))
        ReportAddress("VERIFIER: OS calling convention violation -- calling into SIO with I flag set (will hang)\n",
                      pc, kVerifierSIOEntry);

    // A read into memory (DSTATS bit 6) whose buffer covers the display list ANTIC is fetching.
    if ((mFlags & kQVVerifierFlag_LoadingOverDisplayList) && (mpSimulator->DebugReadByte(0x0303) & 0x40)) {
        const uint16 buffer = mpSimulator->DebugReadWord(0x0304);
        const uint16 length = mpSimulator->DebugReadWord(0x0308);
        QVAnticEmulator& antic = mpSimulator->GetAntic();
        const uint16 dlist = antic.GetDLIST();
        if ((antic.GetDMACTL() & 0x20) && (uint16)(dlist - buffer) < length) {
            QVConsoleWrite("\n");
            QVConsoleWrite("VERIFIER: Loading over active display list.\n");
            QVConsolePrintfImpl("%sPC: $%04X   Read range: $%04X-%04X  DLIST: $%04X\n", kVerifierIndent, pc, buffer,
                                (uint16)(buffer + length - 1), dlist);
            QVConsoleWrite("\n");
        }
    }
}

void QVCPUVerifier::CheckReturnFromInterrupt(const QVCPUEmulator& cpu) {
    const uint8 s = cpu.GetS();
    if (mFlags & kQVVerifierFlag_InterruptRegs) {
        InterruptRecord& r = mInterruptRecords[s];
        if (r.mbActive) {
            r.mbActive = false;
            if (r.mA != cpu.GetA() || r.mX != cpu.GetX() || r.mY != cpu.GetY()) {
                QVConsoleWrite("\n");
                QVConsoleWrite("VERIFIER: Register mismatch between interrupt handler entry and exit.\n");
                QVConsolePrintfImpl("%sEntry: PC=%04X  A=%02X X=%02X Y=%02X\n", kVerifierIndent, r.mPC, r.mA, r.mX,
                                    r.mY);
                QVConsolePrintfImpl("%sExit:  PC=%04X  A=%02X X=%02X Y=%02X\n", kVerifierIndent, cpu.GetInsnPC(),
                                    cpu.GetA(), cpu.GetX(), cpu.GetY());
                Fail();
                return;
            }
        }
    }
    if ((mFlags & kQVVerifierFlag_RecursiveNMI) && mbNMIInProgress && (uint8)(s - mNMIStackLevel) <= 7)
        mbNMIInProgress = false;
    if ((mFlags & kQVVerifierFlag_StackWrap) && cpu.GetEmulationFlag() && s >= 0xFD)
        FailStackUnderflow();
}
