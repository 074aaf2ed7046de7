#include <debugger/commands/cmdmachine.h>

#include <base/exception.h>
#include <chips/audio/pokey.h>
#include <chips/video/antic.h>
#include <chips/video/artifacting.h>
#include <chips/video/gtia.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicemanager.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <debugger/commands/cmdtext.h>
#include <debugger/debuggercore.h>
#include <machine/mmu.h>
#include <machine/pia.h>
#include <machine/simulator.h>

namespace cmdmachine {

// Runs the function on the debugger's machine, when it has one.
template<class F>
void OnSim(F f) {
    if (QVSimulator* sim = QVGetDebuggerObject().GetSimulator())
        f(*sim);
}

struct Vector {
    const char* mpLabel;
    const char* mpText;
    uint16 mAddress;
};

const Vector k5200NMI[] = {
    {"VDSLST", "Display list NMI", 0x206},
    {"VVBLKI", "Vertical blank immediate", 0x202},
    {"VVBLKD", "Vertical blank deferred", 0x204},
};
const Vector k5200IRQ[] = {
    {"VIMIRQ", "IRQ immediate", 0x200},          {"VKYBDI", "Keyboard immediate", 0x208},
    {"VKYBDF", "Keyboard deferred", 0x20A},      {"VTRIGR", "Controller trigger", 0x20C},
    {"VBRKOP", "Break instruction", 0x20E},      {"VSERIN", "Serial I/O receive ready", 0x210},
    {"VSEROR", "Serial I/O transmit ready", 0x212}, {"VSEROC", "Serial I/O transmit complete", 0x214},
    {"VTIMR1", "POKEY timer 1", 0x216},          {"VTIMR2", "POKEY timer 2", 0x218},
    {"VTIMR4", "POKEY timer 4", 0x21A},
};
const Vector kComputerNMI[] = {
    {"VDSLST", "Display list NMI", 0x200},
    {"VVBLKI", "Vertical blank immediate", 0x222},
    {"VVBLKD", "Vertical blank deferred", 0x224},
};
const Vector kComputerIRQ[] = {
    {"VIMIRQ", "IRQ immediate", 0x216},          {"VKEYBD", "Keyboard", 0x208},
    {"VSERIN", "Serial I/O receive ready", 0x20A}, {"VSEROR", "Serial I/O transmit ready", 0x20C},
    {"VSEROC", "Serial I/O transmit complete", 0x20E}, {"VPRCED", "Serial I/O proceed", 0x202},
    {"VINTER", "Serial I/O interrupt", 0x204},   {"VBREAK", "Break instruction", 0x206},
    {"VTIMR1", "POKEY timer 1", 0x210},          {"VTIMR2", "POKEY timer 2", 0x212},
    {"VTIMR4", "POKEY timer 4", 0x214},          {"VPIRQ", "PBI device interrupt", 0x238},
};

template<size_t N>
void PrintVectors(const char* title, const Vector (&table)[N], IQVDebugTarget& cpu) {
    QVConsolePrintfImpl("%s\n", title);
    for (const Vector& v : table) {
        const uint32 value = cpu.DebugReadByte(v.mAddress) + 256u * cpu.DebugReadByte(v.mAddress + 1u);
        QVConsolePrintfImpl("%-8s%-30s%04X\n", v.mpLabel, v.mpText, value);
    }
    QVConsolePrintfImpl("\n");
}

uint32 Word(const uint8* p) { return p[0] + 256u * p[1]; }

}  // namespace cmdmachine

void QVConsoleCmdAfxHighFilt(QVDebuggerCmdParser&) {
    cmdmachine::OnSim([](QVSimulator& sim) {
        if (QVArtifactingEngine* engine = sim.GetGTIA().GetArtifactingEngine()) {
            QVDebuggerConsoleOutput output;
            engine->DumpHighArtifactingFilters(output);
        }
    });
}

void QVConsoleCmdAntic(QVDebuggerCmdParser& parser) {
    parser >> 0;
    cmdmachine::OnSim([](QVSimulator& sim) { sim.GetAntic().DumpStatus(); });
}

void QVConsoleCmdGTIA(QVDebuggerCmdParser& parser) {
    parser >> 0;
    cmdmachine::OnSim([](QVSimulator& sim) { sim.GetGTIA().DumpStatus(); });
}

void QVConsoleCmdPokey(QVDebuggerCmdParser& parser) {
    parser >> 0;
    cmdmachine::OnSim([](QVSimulator& sim) {
        QVDebuggerConsoleOutput output;
        sim.GetPokey().DumpStatus(output);
    });
}

void QVConsoleCmdDumpPIAState(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    if (!sim)
        return;
    sim->GetPIA().DumpState();
    QVDeviceManager* devices = sim->GetDeviceManager();
    if (!devices)
        return;
    // A copy: a dump must not see the cached list change under it.
    const kqfastvector<void*> list = devices->GetInterfaceList(0, false, false, false);
    for (void* p : list) {
        IQVDevice* device = static_cast<IQVDevice*>(p);
        auto* pia = static_cast<QVPIAEmulator*>(device->AsInterface(kQVDeviceIID_DevicePIA));
        if (!pia)
            continue;
        QVDeviceInfo info;
        device->GetDeviceInfo(info);
        QVConsolePrintfImpl("\n%ls:\n", info.mpDef && info.mpDef->mpName ? info.mpDef->mpName : L"");
        pia->DumpState();
    }
}

void QVConsoleCmdBank(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVSimulator* simp = QVGetDebuggerObject().GetSimulator();
    if (!simp)
        return;
    QVSimulator& sim = *simp;
    QVConsolePrintfImpl("Bank state: %02X\n", sim.GetBankRegister());
    QVMMUEmulator* mmu = sim.GetMMU();
    if (mmu) {
        QVMemoryMapState state{};
        mmu->GetMemoryMapState(state);
        const auto onOff = [](bool b) { return b ? "enabled" : "disabled"; };
        QVConsolePrintfImpl("  Kernel ROM:    %s\n", onOff(state.mbKernelEnabled));
        QVConsolePrintfImpl("  BASIC ROM:     %s\n", onOff(state.mbBASICEnabled));
        QVConsolePrintfImpl("  CPU bank:      %s\n", onOff(state.mbExtendedCPU));
        QVConsolePrintfImpl("  Antic bank:    %s\n", onOff(state.mbExtendedANTIC));
        QVConsolePrintfImpl("  Self test ROM: %s\n", onOff(state.mbSelfTestEnabled));
        QVConsolePrintfImpl("Antic bank: $%06X\n", mmu->mAnticBankOffset);
        QVConsolePrintfImpl("CPU bank:   $%06X\n", mmu->mCPUBankOffset);
        if (state.mAxlonBankMask)
            QVConsolePrintfImpl("Axlon bank: $%02X ($%05X)\n", state.mAxlonBank, state.mAxlonBank * 0x4000u);
    }
    for (uint32 slot = 0; slot < 2; ++slot) {
        const int bank = sim.GetCartBank(slot);
        if (bank >= 0)
            QVConsolePrintfImpl("Cartridge %u bank: $%02X ($%06X)\n", slot + 1, (uint32)bank, (uint32)bank * 0x2000u);
        else
            QVConsolePrintfImpl("Cartridge %u bank: disabled\n", slot + 1);
    }
}

void QVConsoleCmdVectors(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    if (dbg.GetTargetIndex() == 0) {
        QVSimulator* sim = dbg.GetSimulator();
        if (sim && sim->GetHardwareMode() == kQVHardwareMode_5200) {
            cmdmachine::PrintVectors("NMI vectors:", cmdmachine::k5200NMI, *target);
            cmdmachine::PrintVectors("IRQ vectors:", cmdmachine::k5200IRQ, *target);
        } else {
            cmdmachine::PrintVectors("NMI vectors:", cmdmachine::kComputerNMI, *target);
            cmdmachine::PrintVectors("IRQ vectors:", cmdmachine::kComputerIRQ, *target);
        }
    }
    if (target->GetDisasmMode() == QVDebugDisasmMode::k65C816) {
        uint8 v[18];
        target->DebugReadMemory(0xFFE4, v, sizeof v);
        QVConsolePrintfImpl("Native COP     %04X\n", cmdmachine::Word(v + 0));
        QVConsolePrintfImpl("Native BRK     %04X\n", cmdmachine::Word(v + 2));
        QVConsolePrintfImpl("Native ABORT   %04X\n", cmdmachine::Word(v + 4));
        QVConsolePrintfImpl("Native NMI     %04X\n", cmdmachine::Word(v + 6));
        QVConsolePrintfImpl("Native IRQ     %04X\n", cmdmachine::Word(v + 10));
        QVConsolePrintfImpl("COP            %04X\n", cmdmachine::Word(v + 16));
    }
    uint8 v[6];
    target->DebugReadMemory(0xFFFA, v, sizeof v);
    QVConsolePrintfImpl("NMI            %04X\n", cmdmachine::Word(v + 0));
    QVConsolePrintfImpl("Reset          %04X\n", cmdmachine::Word(v + 2));
    QVConsolePrintfImpl("IRQ            %04X\n", cmdmachine::Word(v + 4));
}

void QVConsoleCmdRapidus(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    QVDeviceManager* devices = sim ? sim->GetDeviceManager() : nullptr;
    IQVDevice* device = devices ? devices->GetDeviceByTag("rapidus", 0, false, false) : nullptr;
    if (!device) {
        QVConsolePrintfImpl("Rapidus is not active.\n");
        return;
    }
    if (auto* diag = static_cast<IQVDeviceDiagnostics*>(device->AsInterface(IQVDeviceDiagnostics::kTypeID))) {
        QVDebuggerConsoleOutput output;
        diag->DumpStatus(output);
    }
}

void QVConsoleCmdBeam(QVDebuggerCmdParser& parser) {
    parser >> 0;
    cmdmachine::OnSim([](QVSimulator& sim) {
        const QVAnticEmulator& antic = sim.GetAntic();
        QVConsolePrintfImpl("Antic position: %d,%d\n", (int)antic.GetBeamX(), (int)antic.GetBeamY());
    });
}

void QVConsoleCmdColdReset(QVDebuggerCmdParser& parser) {
    parser >> 0;
    cmdmachine::OnSim([](QVSimulator& sim) { sim.ColdReset(); });
}

void QVConsoleCmdWarmReset(QVDebuggerCmdParser& parser) {
    parser >> 0;
    cmdmachine::OnSim([](QVSimulator& sim) { sim.WarmReset(); });
}
