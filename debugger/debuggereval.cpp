// The context debugger expressions are evaluated in, and evaluation by text.
#include <debugger/debuggercore.h>

#include <base/exception.h>
#include <chips/audio/pokey.h>
#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <core/scheduler.h>
#include <cpu/debugtarget.h>
#include <debugger/symbollookup.h>
#include <machine/pbimanager.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <sio/cassette/cassette.h>

#include <memory>

namespace {

QVSimulator* Sim(void* data) { return static_cast<QVSimulator*>(data); }

uint32 ExtendedPC(void* data) {
    const QVCPUEmulator& cpu = Sim(data)->GetCPU();
    return cpu.GetK() ? (uint32)cpu.GetK() * 0x10000 + cpu.GetPC() : cpu.GetXPC();
}

sint32 LastWrittenHardwareRegister(void* data, sint32 reg) {
    QVSimulator& sim = *Sim(data);
    if (reg == 0xD1FF) {
        QVPBIManager* pbi = sim.GetPBIManager();
        return pbi ? pbi->GetSelectValue() : -1;
    }
    switch (reg & ~0xFF) {
        case 0xD000: return sim.GetGTIA().ReadBackWriteRegister((uint8)reg);
        case 0xD200: return sim.GetPokey().ReadBackWriteRegister((uint8)reg);
        case 0xD400: return sim.GetAntic().ReadBackWriteRegister((uint8)reg);
        default: return -1;
    }
}

uint32 MachineClock(void* data) { return Sim(data)->GetScheduler().GetTick(); }
uint32 CpuClock(void* data) { return Sim(data)->GetCpuCycleCounter(); }

// In tape samples.
uint32 TapePosition(void* data) {
    auto* cassette = dynamic_cast<QVCassetteEmulator*>(Sim(data)->GetCassette());
    return cassette ? cassette->GetSamplePosition() : 0;
}

}  // namespace

QVDebugExpEvalContext QVDebugger::GetEvalContextForTarget(uint32 index) const {
    QVDebugExpEvalContext ctx;
    ctx.mpTarget = index < mTargets.size() ? mTargets[index] : nullptr;
    if (mpSim) {
        if (index == 0) {
            ctx.mpAntic = &mpSim->GetAntic();
            ctx.mpMMU = mpSim->GetMMU();
            ctx.mpXPCFn = ExtendedPC;
            ctx.mpXPCFnData = mpSim;
            ctx.mpHwWriteRegFn = LastWrittenHardwareRegister;
            ctx.mpHwWriteRegFnData = mpSim;
        }
        ctx.mpClockFn = MachineClock;
        ctx.mpClockFnData = mpSim;
        ctx.mpCpuClockFn = CpuClock;
        ctx.mpCpuClockFnData = mpSim;
        ctx.mpTapePosFn = TapePosition;
        ctx.mpTapePosFnData = mpSim;
    }
    ctx.mpTemporaries = mExprTemporaries;
    ctx.mbAccessValid = true;
    ctx.mAccessAddress = (sint32)mExprAccessAddress;
    ctx.mAccessValue = mExprAccessValue;
    ctx.mpValueFn = mpExprAccessValueFn;
    return ctx;
}

std::pair<bool, sint32> QVDebugger::Evaluate(const QVDebugExpNode* node) const {
    sint32 v = 0;
    if (!node->Evaluate(v, GetEvalContext()))
        return {false, 0};
    return {true, v};
}

sint32 QVDebugger::EvaluateThrow(const char* text) const {
    std::unique_ptr<QVDebugExpNode> node;
    try {
        node.reset(QVDebuggerParseExpression(text, QVGetDebuggerSymbolLookup(), mExprOpts, nullptr));
    } catch (const QVDebuggerExprParseException& e) {
        throw KQException("Unable to parse expression '%s': %s\n", text, e.c_str());
    }
    auto [ok, v] = Evaluate(node.get());
    if (!ok)
        throw KQException("Cannot evaluate '%s' in this context.", text);
    return v;
}
