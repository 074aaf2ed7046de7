#include <debugger/defaulttarget.h>

#include <cpu/cpuconsole.h>
#include <debugger/disasm.h>
#include <machine/machineconfig.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

namespace defaulttarget {

QVDebuggerDefaultTarget* g_pMainTarget = nullptr;
QVSimulator* g_pMainSimulator = nullptr;

// The low 24 bits advance, the space bits stay.
uint32 NextAddress(uint32 address) { return (address & 0xFF000000) | ((address + 1) & 0xFFFFFF); }

}  // namespace defaulttarget

QVDebuggerDefaultTarget::QVDebuggerDefaultTarget(QVSimulator& sim) : mSim(sim) {
    defaulttarget::g_pMainTarget = this;
    defaulttarget::g_pMainSimulator = &sim;
    QVConsoleSetDisassembler([](uint16 address, uint8 bank) { QVDisassembleInsnToConsole(address, bank); });
}

QVDebuggerDefaultTarget::~QVDebuggerDefaultTarget() {
    if (defaulttarget::g_pMainTarget != this)
        return;
    defaulttarget::g_pMainTarget = nullptr;
    defaulttarget::g_pMainSimulator = nullptr;
    QVConsoleSetDisassembler({});
}

void* QVDebuggerDefaultTarget::AsInterface(uint32 id) {
    return id == kQVDebugTargetIID_History ? static_cast<IQVDebugTargetHistory*>(this) : nullptr;
}

QVDebugDisasmMode QVDebuggerDefaultTarget::GetDisasmMode() {
    switch (mSim.GetCPU().GetCPUMode()) {
        case QVCPUMode::k65C816: return QVDebugDisasmMode::k65C816;
        case QVCPUMode::k65C02: return QVDebugDisasmMode::k65C02;
        default: return QVDebugDisasmMode::k6502;
    }
}

float QVDebuggerDefaultTarget::GetDisplayCPUClock() const { return (float)GetTimestampFrequency(); }

double QVDebuggerDefaultTarget::GetTimestampFrequency() const {
    return QVGetVideoStandardInfo(mSim.GetVideoStandard()).GetCyclesPerSecond();
}

void QVDebuggerDefaultTarget::GetExecState(QVCPUExecState& state) {
    const QVCPUEmulator& cpu = mSim.GetCPU();
    state.mPC = cpu.GetPC();
    state.mA = cpu.GetA();
    state.mX = cpu.GetX();
    state.mY = cpu.GetY();
    state.mS = cpu.GetS();
    state.mP = cpu.GetP();
    state.mAH = cpu.GetAH();
    state.mXH = cpu.GetXH();
    state.mYH = cpu.GetYH();
    state.mSH = cpu.GetSH();
    state.mB = cpu.GetB();
    state.mK = cpu.GetK();
    state.mD = cpu.GetD();
    state.mbEmulationFlag = cpu.GetEmulationFlag();
    state.mbAtInsnStep = cpu.IsAtInsnStep();
}

void QVDebuggerDefaultTarget::SetExecState(const QVCPUExecState& state) {
    QVCPUEmulator& cpu = mSim.GetCPU();
    if (state.mPC != cpu.GetPC())
        cpu.SetPC(state.mPC);
    cpu.SetA(state.mA);
    cpu.SetX(state.mX);
    cpu.SetY(state.mY);
    cpu.SetS(state.mS);
    cpu.SetP(state.mP);
    cpu.SetAH(state.mAH);
    cpu.SetXH(state.mXH);
    cpu.SetYH(state.mYH);
    cpu.SetSH(state.mSH);
    cpu.SetB(state.mB);
    cpu.SetK(state.mK);
    cpu.SetD(state.mD);
    cpu.SetEmulationFlag(state.mbEmulationFlag);
}

uint8 QVDebuggerDefaultTarget::ReadByte(uint32 address) {
    if (address > 0xFFFFFF)
        return mSim.DebugGlobalReadByte(address);
    return mSim.GetMemoryManager()->CPUExtReadByte((uint16)address, (uint8)(address >> 16));
}

void QVDebuggerDefaultTarget::ReadMemory(uint32 address, void* dst, uint32 n) {
    uint8* p = (uint8*)dst;
    for (uint32 i = 0; i < n; ++i, address = defaulttarget::NextAddress(address))
        p[i] = ReadByte(address);
}

uint8 QVDebuggerDefaultTarget::DebugReadByte(uint32 address) const { return mSim.DebugGlobalReadByte(address); }

void QVDebuggerDefaultTarget::DebugReadMemory(uint32 address, void* dst, uint32 n) const {
    uint8* p = (uint8*)dst;
    for (uint32 i = 0; i < n; ++i, address = defaulttarget::NextAddress(address))
        p[i] = mSim.DebugGlobalReadByte(address);
}

void QVDebuggerDefaultTarget::WriteByte(uint32 address, uint8 value) { mSim.DebugGlobalWriteByte(address, value); }

void QVDebuggerDefaultTarget::WriteMemory(uint32 address, const void* src, uint32 n) {
    const uint8* p = (const uint8*)src;
    for (uint32 i = 0; i < n; ++i, address = defaulttarget::NextAddress(address))
        mSim.DebugGlobalWriteByte(address, p[i]);
}

bool QVDebuggerDefaultTarget::GetHistoryEnabled() const { return mSim.GetCPU().IsHistoryEnabled(); }

void QVDebuggerDefaultTarget::SetHistoryEnabled(bool enable) { mSim.GetCPU().SetHistoryEnabled(enable); }

std::pair<uint32, uint32> QVDebuggerDefaultTarget::GetHistoryRange() const {
    const uint32 end = mSim.GetCPU().GetHistoryCounter();
    return {end - QVCPUEmulator::kHistoryLength, end};
}

uint32 QVDebuggerDefaultTarget::ExtractHistory(const QVCPUHistoryEntry** out, uint32 start, uint32 n) const {
    const QVCPUHistoryEntry* ring = mSim.GetCPU().GetHistory();
    for (uint32 i = 0; i < n; ++i)
        out[i] = &ring[(start + i) & (QVCPUEmulator::kHistoryLength - 1)];
    return n;
}

IQVSimulatorService* QVCreateDebuggerDefaultTarget(QVSimulator* sim) { return new QVDebuggerDefaultTarget(*sim); }

QVSimulator* QVDebuggerGetMainSimulator() { return defaulttarget::g_pMainSimulator; }

IQVDebugTarget* QVDebuggerGetMainTarget() { return defaulttarget::g_pMainTarget; }
