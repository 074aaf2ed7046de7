// The main CPU's debug target in a whole machine running a kernel with nested calls, a push and
// pull and a timer interrupt: what it reports and changes, its reads with and without side
// effects, its history against the CPU's ring, the console disassembler it installs, and the
// history tree the builder makes of the run, checked against the python model.
#include <core/devicemanager.h>
#include <cpu/cpuconsole.h>
#include <debugger/defaulttarget.h>
#include <debugger/disasm.h>
#include <debugger/historybuilder.h>
#include <debugger/logoutput.h>
#include <core/logchannel.h>
#include <machine/headlessmachine.h>

#include "debuggertestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace defaulttarget_test {

using namespace debuggertest;

class DefaultTarget : public ::testing::Test {
protected:
    void SetUp() override {
        mpPrevious = &QVGetSimulatorServiceFactory();
        QVSetSimulatorServiceFactory(&mFactory);
        mRom = QVTestReadFile(QVTestBuildPath("tests/roms/historyprog.rom"));
        ASSERT_EQ(mRom.size(), 0x4000u);
    }
    void TearDown() override {
        QVConsoleSetOutput({});
        QVSetSimulatorServiceFactory(mpPrevious);
    }

    std::unique_ptr<QVHeadlessMachine> Machine() const {
        QVHeadlessMachine::Config c;
        c.mpKernel = mRom.data();
        c.mKernelSize = mRom.size();
        return std::make_unique<QVHeadlessMachine>(c);
    }

    TargetFactory mFactory;
    IQVSimulatorServiceFactory* mpPrevious = nullptr;
    std::vector<uint8> mRom;
};

TEST_F(DefaultTarget, DescribesTheMainCPU) {
    auto m = Machine();
    IQVDebugTarget* target = m->Sim().GetDebugTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(QVDebuggerGetMainTarget(), target);
    EXPECT_EQ(QVDebuggerGetMainSimulator(), &m->Sim());
    EXPECT_STREQ(target->GetName(), "Main CPU");
    EXPECT_NE(target->AsInterface(kQVDebugTargetIID_History), nullptr);
    EXPECT_EQ(target->AsInterface(kQVDebugTargetIID_Breakpoints), nullptr);
    EXPECT_EQ(target->AsInterface(kQVDebugTargetIID_ExecutionControl), nullptr);
    EXPECT_EQ(target->GetTimeSkew(), 0);
    EXPECT_EQ(target->GetDisasmMode(), QVDebugDisasmMode::k6502);
    auto* history = static_cast<IQVDebugTargetHistory*>(target->AsInterface(kQVDebugTargetIID_History));
    EXPECT_DOUBLE_EQ(history->GetTimestampFrequency(), 1789772.5);
    EXPECT_FLOAT_EQ(target->GetDisplayCPUClock(), 1789772.5f);
    EXPECT_EQ(history->ConvertRawTimestamp(12345), 12345u);

    // A 6502 reports an emulation-mode, 8-bit state; its setters keep bits 4 and 5 of P set.
    ASSERT_TRUE(m->RunFrames(1));
    QVCPUExecState state{};
    target->GetExecState(state);
    EXPECT_TRUE(state.mbEmulationFlag);
    EXPECT_EQ(state.mPC, m->Sim().GetCPU().GetPC());
    state.mA = 0x12;
    state.mX = 0x34;
    state.mP = 0x00;
    target->SetExecState(state);
    target->GetExecState(state);
    EXPECT_EQ(state.mA, 0x12);
    EXPECT_EQ(state.mX, 0x34);
    EXPECT_EQ(state.mP, 0x30);

    // The 65C816 reports its mode; the target goes with its machine.
    m->Sim().SetCPUMode(QVCPUMode::k65C816, 1);
    EXPECT_EQ(target->GetDisasmMode(), QVDebugDisasmMode::k65C816);
    m->Sim().SetCPUMode(QVCPUMode::k65C02, 1);
    EXPECT_EQ(target->GetDisasmMode(), QVDebugDisasmMode::k65C02);
    m.reset();
    EXPECT_EQ(QVDebuggerGetMainTarget(), nullptr);
}

// Handing back an unchanged state in the middle of an instruction changes nothing: PC is only
// set when it differs.
TEST_F(DefaultTarget, AnUnchangedStateLeavesTheCPURunning) {
    auto plain = Machine();
    auto touched = Machine();
    for (uint32 cycles : {1001u, 77u, 3u, 5000u}) {
        ASSERT_TRUE(plain->RunCycles(cycles));
        ASSERT_TRUE(touched->RunCycles(cycles));
        IQVDebugTarget* target = touched->Sim().GetDebugTarget();
        QVCPUExecState state{};
        target->GetExecState(state);
        target->SetExecState(state);
    }
    ASSERT_TRUE(plain->RunFrames(2));
    ASSERT_TRUE(touched->RunFrames(2));
    EXPECT_EQ(plain->Sim().GetCPU().GetPC(), touched->Sim().GetCPU().GetPC());
    for (uint16 a = 0x80; a < 0x82; ++a)
        EXPECT_EQ(plain->Peek(a), touched->Peek(a));
    EXPECT_NE(plain->Peek(0x81), 0);  // the timer interrupted
}

TEST_F(DefaultTarget, ReadsWithAndWithoutSideEffects) {
    auto m = Machine();
    IQVDebugTarget* target = m->Sim().GetDebugTarget();
    std::string console;
    QVConsoleSetOutput([&](const char* text) { console += text; });
    m->Sim().GetPokey().SetSerialTraceEnabled(true);
    target->DebugReadByte(0xD20D);
    EXPECT_EQ(console.find("Reading SERIN"), std::string::npos);
    target->ReadByte(0xD20D);  // a real read: POKEY's serial trace sees it
    EXPECT_NE(console.find("POKEY: Reading SERIN value"), std::string::npos) << console;
    m->Sim().GetPokey().SetSerialTraceEnabled(false);
    EXPECT_EQ(target->ReadByte(0xD20A), target->DebugReadByte(0xD20A));

    // Writes go through the global debug space; block forms keep the space bits and wrap the
    // low 24 bits.
    target->WriteMemory(0x4000FFFF, "\x11\x22", 2);
    EXPECT_EQ(m->Sim().DebugGlobalReadByte(0x4000FFFF), 0x11);
    uint8 two[2] = {};
    target->DebugReadMemory(0x4000FFFF, two, 2);
    EXPECT_EQ(two[0], 0x11);
    EXPECT_EQ(two[1], m->Sim().DebugGlobalReadByte(0x40000000));
    target->WriteByte(0x0600, 0x5A);
    uint8 byte = 0;
    target->ReadMemory(0x0600, &byte, 1);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(target->ReadByte(0x0600), 0x5A);
    EXPECT_EQ(target->ReadByte(0xC000), mRom[0]);
}

TEST_F(DefaultTarget, HistoryRangeAndExtraction) {
    auto m = Machine();
    IQVDebugTarget* target = m->Sim().GetDebugTarget();
    auto* history = static_cast<IQVDebugTargetHistory*>(target->AsInterface(kQVDebugTargetIID_History));
    // Nothing recorded yet: the start has wrapped below zero.
    EXPECT_EQ(history->GetHistoryRange(), (std::pair<uint32, uint32>(0xFFFE0000u, 0u)));
    EXPECT_FALSE(history->GetHistoryEnabled());
    history->SetHistoryEnabled(true);
    EXPECT_TRUE(history->GetHistoryEnabled());
    EXPECT_TRUE(m->Sim().GetCPU().IsHistoryEnabled());
    ASSERT_TRUE(m->RunFrames(2));
    const QVCPUEmulator& cpu = m->Sim().GetCPU();
    const auto [start, end] = history->GetHistoryRange();
    EXPECT_EQ(end, cpu.GetHistoryCounter());
    EXPECT_EQ(end - start, QVCPUEmulator::kHistoryLength);
    EXPECT_GT(end, 10000u);
    const QVCPUHistoryEntry* newest[2] = {};
    EXPECT_EQ(history->ExtractHistory(newest, end - 2, 2), 2u);
    EXPECT_EQ(newest[1], cpu.GetHistoryWritePosition() - 1);
    EXPECT_EQ(newest[0], cpu.GetHistoryWritePosition() - 2);
    // Indexes are taken modulo the ring's size.
    const QVCPUHistoryEntry* wrapped[1] = {};
    history->ExtractHistory(wrapped, end - 2 + QVCPUEmulator::kHistoryLength, 1);
    EXPECT_EQ(wrapped[0], newest[0]);
    history->SetHistoryEnabled(false);
    EXPECT_FALSE(cpu.IsHistoryEnabled());
}

TEST_F(DefaultTarget, FormattersWithoutATargetReadTheMainMachine) {
    auto m = Machine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(1));

    // The console's one-instruction disassembler is installed: the status line ends with the
    // instruction.
    std::string console;
    QVConsoleSetOutput([&](const char* text) { console += text; });
    QVDisassembleInsn((uint16)0xC000, (uint8)0);
    // Address, code bytes, an empty label field, the mnemonic.
    EXPECT_EQ(console, "C000: 78" + std::string(18, ' ') + "SEI\n");
    KQStringA line;
    EXPECT_EQ(QVDisassembleInsn(line, 0xC001, true), 0xC002);
    EXPECT_EQ(line.c_str(), "C001: D8" + std::string(18, ' ') + "CLD");

    QVCPUHistoryEntry e = Entry(0, {});
    QVDisassembleCaptureInsnContext((uint16)0xFFFF, (uint8)0x00, e);  // wraps at 24 bits
    EXPECT_EQ(e.mOpcode[0], sim.DebugGlobalReadByte(0x00FFFF));
    EXPECT_EQ(e.mOpcode[1], sim.DebugGlobalReadByte(0x010000));
    QVDisassembleCaptureInsnContext((uint32)0x8012FFFE, e);  // wraps within the block, K from bits 16-23
    EXPECT_EQ(e.mK, 0x12);
    EXPECT_EQ(e.mGlobalPCBase, 0x80120000u);
    EXPECT_EQ(e.mOpcode[2], sim.DebugGlobalReadByte(0x80120000));
    QVDisassembleCaptureInsnContext(sim.GetDebugTarget(), (uint16)0xFFFF, (uint8)0x00, e);  // wraps in the bank
    EXPECT_EQ(e.mOpcode[1], sim.DebugGlobalReadByte(0x000000));

    QVCPUEmulator& cpu = sim.GetCPU();
    cpu.SetX(0x42);
    QVDisassembleCaptureRegisterContext(e);
    EXPECT_EQ(e.mX, 0x42);
    EXPECT_EQ(QVGetOpcodeLength(0x20), 3u);
    EXPECT_EQ(QVGetOpcodeLength(0x02), 1u);
    EXPECT_EQ(QVGetOpcodeLength(0xA9, 0x00, false), 2u);  // a 6502 has no wide immediates
}

// The log writer's tags come from the main machine.
TEST_F(DefaultTarget, LogTagsShowTheMachinePosition) {
    auto m = Machine();
    ASSERT_TRUE(m->RunFrames(3));
    ASSERT_TRUE(m->RunCycles(1234));
    std::string console;
    QVConsoleSetOutput([&](const char* text) { console += text; });
    QVInitDebuggerLogging({});
    QVLogChannel channel(true, 0x0F, "TEST", "");
    channel <<= "here\n";
    QVLogSetWriteCallbacks(nullptr, nullptr);
    const QVAnticEmulator& antic = m->Sim().GetAntic();
    char expected[128];
    snprintf(expected, sizeof expected, "(%3d:%3d,%3d) (---:--.---) (%9.6f) %08X | TEST: here\n", (int)antic.mFrame,
             (int)antic.mY, (int)antic.mX, m->Sim().SimulatedSecondsSinceColdReset(), m->Sim().GetTimestamp());
    EXPECT_EQ(console, expected);
    EXPECT_GE(antic.mFrame, 3u);
}

// The run's history through the 6502 classifier and the builder, against the python model; the
// tree holds the calls, the timer interrupts and the busy loop's repeats.
TEST_F(DefaultTarget, HistoryTreeOfARunMatchesTheModel) {
    auto m = Machine();
    IQVDebugTarget* target = m->Sim().GetDebugTarget();
    auto* history = static_cast<IQVDebugTargetHistory*>(target->AsInterface(kQVDebugTargetIID_History));
    history->SetHistoryEnabled(true);
    ASSERT_TRUE(m->RunFrames(3));
    const auto [start, end] = history->GetHistoryRange();
    const uint32 count = std::min<uint32>(end, 60000);
    std::vector<const QVCPUHistoryEntry*> entries(count);
    history->ExtractHistory(entries.data(), end - count, count);
    std::vector<QVHistoryTraceInsn> insns(count);
    QVHistoryGetTranslateInsnFn(target->GetDisasmMode())(insns.data(), entries.data(), count);

    QVHistoryTree tree;
    auto builder = std::make_unique<QVHistoryTreeBuilder>();
    builder->Init(&tree);
    builder->BeginUpdate(true);
    builder->Update(insns.data(), count);
    QVHTNode* last = nullptr;
    builder->EndUpdate(last);
    EXPECT_NE(last, nullptr);
    ASSERT_TRUE(tree.Verify());

    std::string dump;
    DumpTree(tree.GetRootNode(), 0, dump);
    EXPECT_NE(dump.find("interrupt"), std::string::npos);
    EXPECT_NE(dump.find("repeat"), std::string::npos);
    EXPECT_NE(dump.find("        insn"), std::string::npos);  // calls nest several levels deep

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_history_run_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "insns.txt");
        for (const QVHistoryTraceInsn& insn : insns)
            out << std::hex << insn.mPC << " " << (int)insn.mFlags << " " << (int)insn.mStackLevel << " "
                << (int)insn.mOpcode << " " << (int)insn.mDataPushes << "\n";
        std::ofstream tree(dir / "tree.txt");
        tree << dump;
    }
    int status = 0;
    const std::string report = RunCapture(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                              "/historybuilder_model.py " + (dir / "insns.txt").string() + " " +
                                              (dir / "tree.txt").string() + " 2>&1",
                                          &status);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(status, 0) << report;
}

}  // namespace defaulttarget_test
