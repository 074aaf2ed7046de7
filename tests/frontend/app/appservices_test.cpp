// The program's service factory gives the simulator the debugger's main CPU target, and with it
// the console's one-instruction disassembler.
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <frontend/app/appservices.h>
#include <support/osmachine.h>

#include <gtest/gtest.h>

#include <string>

namespace appservices_test {

TEST(AppServices, TheSimulatorGetsTheMainCPUDebugTarget) {
    auto machine = QVTestMakeBuiltInOSMachine(QVAppGetServiceFactory());
    ASSERT_NE(machine, nullptr);
    IQVDebugTarget* target = machine->Sim().GetDebugTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->GetName(), "Main CPU");
    EXPECT_NE(target->AsInterface(kQVDebugTargetIID_History), nullptr);

    std::string console;
    QVConsoleSetOutput([&](const char* text) { console += text; });
    QVDisassembleInsn((uint16)0xFFFC, (uint8)0);  // the reset vector's bytes, as instructions
    QVConsoleSetOutput({});
    EXPECT_EQ(console.substr(0, 6), "FFFC: ");
    EXPECT_GT(console.size(), 20u);
    machine.reset();
    console.clear();
    QVConsoleSetOutput([&](const char* text) { console += text; });
    QVDisassembleInsn((uint16)0xFFFC, (uint8)0);  // with the target gone only the line ends
    QVConsoleSetOutput({});
    EXPECT_EQ(console, "\n");
}

}  // namespace appservices_test
