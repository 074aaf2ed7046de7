// The assembler started on the real debugger: console lines reach it while it is active, its
// prompt is the debugger's, symbols come from the registered lookup, labels become the
// debugger's custom symbols and the bytes land in the machine's memory through the current
// target.
#include "../debuggertestsupport.h"

#include <cpu/cpuconsole.h>
#include <debugger/assembler/lineassembler.h>
#include <debugger/debuggercore.h>
#include <machine/headlessmachine.h>
#include <machine/simulator.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <memory>

namespace assembledebugger_test {

TEST(AssembleOnTheDebugger, LinesGoToTheAssemblerAndItsBytesIntoTheMachine) {
    debuggertest::TargetFactory factory;
    IQVSimulatorServiceFactory* previous = &QVGetSimulatorServiceFactory();
    QVSetSimulatorServiceFactory(&factory);
    const std::vector<uint8> rom = QVTestReadFile(QVTestBuildPath("tests/roms/bpprog.rom"));
    ASSERT_EQ(rom.size(), 0x4000u);
    QVHeadlessMachine::Config c;
    c.mpKernel = rom.data();
    c.mKernelSize = rom.size();
    auto machine = std::make_unique<QVHeadlessMachine>(c);
    std::string out;
    QVConsoleSetOutput([&](const char* s) { out += s; });
    QVInitDebugger(machine->Sim());
    debuggertest::FakeSymbols symbols;
    symbols.Add(0xD40A, "WSYNC", true);

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebuggerActiveCommand* cmd = nullptr;
    QVCreateDebuggerCmdAssemble(0x0600, &cmd);
    dbg.StartActiveCommand(cmd);
    cmd->Release();
    EXPECT_STREQ(dbg.GetPrompt(), "0600");
    out.clear();
    QVConsoleExecuteCommand("top: sta WSYNC", true);
    QVConsoleExecuteCommand("bne *-3", true);
    EXPECT_STREQ(dbg.GetPrompt(), "0605");
    QVConsoleExecuteCommand("", true);
    EXPECT_STREQ(dbg.GetPrompt(), "Quelvan");
    EXPECT_EQ(out, "0600: 8D 0A D4       top: sta WSYNC\n0603: D0 FB          bne *-3\n0605: end\n");
    QVDebuggerSymbol label;
    ASSERT_TRUE(dbg.LookupSymbol(0x0600, kQVSymbolExecute, label));
    EXPECT_STREQ(label.mSymbol.mpName, "top");
    EXPECT_EQ(label.mSymbol.mOffset, 0x0600u);
    const uint8 expected[] = {0x8D, 0x0A, 0xD4, 0xD0, 0xFB};
    for (uint32 i = 0; i < 5; ++i)
        EXPECT_EQ(machine->Peek((uint16)(0x0600 + i)), expected[i]) << i;

    QVShutdownDebugger();
    machine.reset();
    QVConsoleSetOutput({});
    QVSetSimulatorServiceFactory(previous);
}

}  // namespace assembledebugger_test
