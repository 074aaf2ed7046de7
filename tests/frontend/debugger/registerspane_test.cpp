// The registers pane: its text for every processor family against an independent python model
// over random execution states, the cases read by hand, and the pane on a stopped machine.
#include "fakedebugtarget.h"
#include "panemachine.h"

#include <frontend/debugger/registerspane.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// Formats into a fresh KQStringA on each call, so no text carries over between states, and returns
// a std::string copy because that buffer dies with the call.
std::string Format(const QVDebuggerSystemState& state) {
    KQStringA text;
    QVUIDebuggerFormatRegisters(state, text);
    return text.c_str();
}

TEST(RegistersText, EveryFamilyAgreesWithThePythonModel) {
    static const QVDebugDisasmMode kModes[] = {QVDebugDisasmMode::k6502, QVDebugDisasmMode::k65C02,
                                               QVDebugDisasmMode::k65C816, QVDebugDisasmMode::kZ80,
                                               QVDebugDisasmMode::k8048, QVDebugDisasmMode::k8051,
                                               QVDebugDisasmMode::k6809};
    // The fixed seed gives the same 1,400 states (7 modes x 200) on every run, so a mismatch can
    // be reproduced. Adding or moving a draw changes every state after it.
    std::mt19937 random(112);
    auto byte = [&random] { return (uint8)(random() & 0xFF); };
    auto word = [&random] { return (uint16)(random() & 0xFFFF); };
    std::string input, expected;
    for (QVDebugDisasmMode mode : kModes) {
        // The states hold a raw pointer to this target, so it has to outlive the inner loop.
        FakeDebugTarget target("Fake", mode);
        for (int i = 0; i < 200; ++i) {
            QVDebuggerSystemState state;
            state.mpDebugTarget = &target;
            state.mInsnPC = word();
            state.mPC = word();
            QVCPUExecState& s = state.mExecState;
            // This PC is drawn separately from the two above, so text built from the wrong one of
            // the three disagrees with the model.
            s.mPC = word();
            // The comma operator evaluates left to right, which keeps the order of draws fixed.
            s.mA = byte(), s.mX = byte(), s.mY = byte(), s.mS = byte(), s.mP = byte();
            s.mAH = byte(), s.mXH = byte(), s.mYH = byte(), s.mSH = byte(), s.mB = byte(), s.mK = byte();
            s.mD = word();
            s.mbEmulationFlag = (random() & 1) != 0;
            uint8* z80[] = {&s.mZ80_F,  &s.mZ80_B,  &s.mZ80_C,  &s.mZ80_D,  &s.mZ80_E,  &s.mZ80_H,
                            &s.mZ80_L,  &s.mZ80_A2, &s.mZ80_F2, &s.mZ80_B2, &s.mZ80_C2, &s.mZ80_D2,
                            &s.mZ80_E2, &s.mZ80_H2, &s.mZ80_L2, &s.mZ80_R,  &s.mZ80_I};
            for (uint8* r : z80)
                *r = byte();
            s.mZ80_IX = word(), s.mZ80_IY = word(), s.mZ80_SP = word();
            s.m6809_A = byte(), s.m6809_B = byte();
            // Small values as well, where the two-digit minimum shows.
            const bool small = (i & 3) == 0;
            // Every fourth state (i = 0, 4, 8 and so on) has X at or below FF. Either branch makes
            // one draw, so the later registers get the same values whichever is taken.
            s.m6809_X = small ? byte() : word(), s.m6809_Y = word(), s.m6809_S = word(), s.m6809_U = word();
            s.m6809_CC = byte();
            char line[512];
            // The fields are positional, so their order must match what registers_model.py reads.
            // Each line carries the registers of every family, whatever the mode, and the second
            // field repeats the name given to the target.
            snprintf(line, sizeof line,
                     "%d Fake %u %u %u %u %u %u %u %u %u %u %u %u %u %u %u %d %u %u %u %u %u %u %u %u %u %u %u %u %u %u "
                     "%u %u %u %u %u %u %u %u %u %u %u %u %u\n",
                     (int)mode, state.mInsnPC, state.mPC, s.mPC, s.mA, s.mX, s.mY, s.mS, s.mP, s.mAH, s.mXH, s.mYH,
                     s.mSH, s.mB, s.mK, s.mD, s.mbEmulationFlag ? 1 : 0, s.mZ80_F, s.mZ80_B, s.mZ80_C, s.mZ80_D,
                     s.mZ80_E, s.mZ80_H, s.mZ80_L, s.mZ80_A2, s.mZ80_F2, s.mZ80_B2, s.mZ80_C2, s.mZ80_D2, s.mZ80_E2,
                     s.mZ80_H2, s.mZ80_L2, s.mZ80_R, s.mZ80_I, s.mZ80_IX, s.mZ80_IY, s.mZ80_SP, s.m6809_A, s.m6809_B,
                     s.m6809_X, s.m6809_Y, s.m6809_S, s.m6809_U, s.m6809_CC);
            input += line;
            // The separator marks where each state's text ends; the model has to print it too,
            // since the outputs are compared whole.
            expected += Format(state) + "==\n";
        }
    }
    QVTestTempDir dir{"qvregs"};
    ASSERT_TRUE(dir.ok());
    const std::string in = dir / "states.txt";
    FILE* f = fopen(in.c_str(), "w");
    ASSERT_TRUE(f);
    fputs(input.c_str(), f);
    // Closing flushes the buffered text, which the python process needs before it reads the file.
    fclose(f);
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/registers_model.py < " + in,
                               &out),
              0);
    EXPECT_EQ(out, expected);
}

TEST(RegistersText, CasesReadByHand) {
    // With no debug target set, the text is empty.
    EXPECT_EQ(Format(QVDebuggerSystemState{}), "");

    FakeDebugTarget c816("CPU", QVDebugDisasmMode::k65C816);
    QVDebuggerSystemState state;
    state.mpDebugTarget = &c816;
    state.mInsnPC = 0x1234;
    QVCPUExecState& s = state.mExecState;
    // P = A1 sets N (80), M (20) and C (01) and leaves the X flag (10) clear. So A is 8 bits wide
    // and its high byte 22 appears separately as B, while the index registers join both halves: 44
    // and 33 give 4433. The last B line is mB, 7E.
    s.mPC = 0x1236, s.mK = 0x02, s.mA = 0x11, s.mAH = 0x22, s.mX = 0x33, s.mXH = 0x44, s.mY = 0x55, s.mYH = 0x66;
    s.mS = 0xF0, s.mSH = 0x01, s.mP = 0xA1, s.mD = 0x0300, s.mB = 0x7E;
    s.mbEmulationFlag = false;
    EXPECT_EQ(Format(state),
              "Target: CPU\nMode: Native (M8 X16)\nPC = 02:1236 (1234)\nA  = 11\nB  = 22\nX  = 4433\nY  = 6655\n"
              "S  = 01F0\nP  = A1\n     N-M----C\nE  = 0\nD  = 0300\nB  = 7E\n");

    FakeDebugTarget m6809("Coprocessor", QVDebugDisasmMode::k6809);
    // Clears the registers of the previous case, so those not set below print as zero.
    state = QVDebuggerSystemState{};
    state.mpDebugTarget = &m6809;
    state.mExecState.m6809_X = 0x0012;
    state.mExecState.m6809_S = 0x1234;
    // 85 is 80 + 04 + 01: E, Z and C.
    state.mExecState.m6809_CC = 0x85;
    EXPECT_EQ(Format(state), "Target: Coprocessor\nPC = 0000\nA  = 00\nB  = 00\nX  = 12\nY  = 00\nU  = 00\nS  = 1234\n"
                             "CC = 85 (E----Z-C)\n");
}

using RegistersPaneTest = PaneMachineTest;

TEST_F(RegistersPaneTest, ThePaneShowsTheStoppedCPU) {
    QVImGuiRegistersPane* pane = Get<QVImGuiRegistersPane>(kQVPaneId_Registers);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->GetTitle(), std::string("Registers"));
    Dbg().ToggleBreakpoint(Label("outer"));
    ASSERT_TRUE(RunToStop());
    // Checked before mLastState is read and before the text is judged.
    ASSERT_TRUE(pane->mbStateValid);
    ASSERT_FALSE(pane->mLastState.mbRunning);
    // The stop at outer, inside the first call (S one return address below $FF).
    const std::string text = pane->GetText().c_str();
    char pc[32];
    // At a breakpoint stop both program counters are at the label, so the same address is expected
    // twice.
    snprintf(pc, sizeof pc, "PC = %04X (%04X)\n", Label("outer"), Label("outer"));
    EXPECT_NE(text.find(pc), std::string::npos) << text;
    EXPECT_NE(text.find("S  = FD\n"), std::string::npos) << text;
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix.
    EXPECT_EQ(text.rfind("Target: ", 0), 0u) << text;
}

}  // namespace
