// The program's debugger: started the way the program starts it, its console runs the console
// command table and the "?" evaluator.
#include <frontend/app/appdebugger.h>

#include <cpu/cpuconsole.h>
#include <debugger/debugger.h>
#include <machine/headlessmachine.h>

#include <gtest/gtest.h>

#include <string>

namespace appdebugger_test {

TEST(AppDebugger, TheProgramsConsoleRunsTheCommandTable) {
    QVHeadlessMachine machine({});
    QVAppInitDebugger(machine.Sim());
    std::string out;
    // The program's console prints formatted lines only while its window (or a log) is there;
    // here the test's capture stands for the window.
    QVConsoleSetOutput([&](const char* s) { out += s; });
    QVConsoleSetPrintfGate(nullptr);

    for (const char* name : {"a", "g", "gf", "gs", "gt", "gv", "r", "s", "sw", "sa", "si", "u", ".ctc", ".echo", ".error",
                             ".fdc", ".printf", ".riot", ".sprintf", ".via"})
        EXPECT_TRUE(QVDebuggerIsCommandDefined(name)) << name;

    QVGetDebugger()->Break();
    out.clear();
    for (const char* line : {".printf \"%d-%x\" 10 $ff", "? 2*3", "gs 999", ".echo done"})
        QVGetDebugger()->QueueCommand(line, false);
    QVAppTickDebugger();
    // With the symbol lookup in place a bare number is hexadecimal.
    EXPECT_EQ(out, "16-ff\n2*3 = 6 ($0006)\nInvalid scanline.\ndone\n");

    QVConsoleSetOutput({});
    QVAppShutdownDebugger();
    QVConsoleSetEvaluator(nullptr);
}

}  // namespace appdebugger_test
