// POKEY pots: slow and fast scans, ALLPOT, the counter glitch, grounded and missing paddles,
// the capacitor model and immediate updates.
#include "pokeybench.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace pokey_pots_test {

constexpr uint8 POT0 = 0, ALLPOT = 8, POTGO = 11, SKCTL = 15;
constexpr int kLine = 65536;  // one scan line in 16.16

class LineCapture final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override { mLines.push_back(line); }
    std::string Find(const char* prefix) const {
        for (const std::string& l : mLines)
            if (l.rfind(prefix, 0) == 0)
                return l;
        return {};
    }
    std::vector<std::string> mLines;
};

// Leaves init mode; the 15 kHz ticks then come 81 cycles later and every 114 cycles.
struct PotBench : PokeyBench {
    explicit PotBench(uint8 skctl = 3) {
        Write(SKCTL, skctl);
        mFirstTick = Now64() + 81;
    }

    // Runs to the given number of cycles after a 15 kHz tick.
    void AlignToLine(uint32 phase) {
        Cycle();
        while ((Now64() - mFirstTick) % 114 != phase)
            Cycle();
    }

    uint64 mFirstTick;
};

TEST(PokeyPots, SlowScanCountsScanLines) {
    struct Case {
        int position;
        uint32 phase;  // of POTGO within the line
        uint8 pot;
    };
    const Case cases[] = {
        {0, 0, 0},          {0, 113, 1},          {1 * kLine, 0, 1},   {2 * kLine, 40, 2},
        {57 * kLine, 0, 57}, {100 * kLine + kLine / 2, 10, 100}, {227 * kLine, 0, 227}, {250 * kLine, 0, 228},
        {(int)QVPokeyEmulator::kPotNoPaddle, 0, 228}, {(int)QVPokeyEmulator::kPotGrounded, 0, 228},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        SCOPED_TRACE(c.phase);
        PotBench bench;
        bench.mPokey->SetPotPosHires(3, c.position);
        bench.AlignToLine(c.phase);
        bench.Write(POTGO, 0);
        EXPECT_EQ(bench.Read(ALLPOT), 0xFF);
        bench.Run(229 * 114);
        EXPECT_EQ(bench.Read(ALLPOT), 0);
        EXPECT_EQ(bench.Read(POT0 + 3), c.pot);
        EXPECT_EQ(bench.Read(POT0), 228) << "no paddle";
    }
}

TEST(PokeyPots, FastScanCountsCycles) {
    for (const auto& [position, pot] : {std::pair{0, 1}, {kLine / 2, 58}, {kLine, 115}, {2 * kLine, 229},
                                        {(int)QVPokeyEmulator::kPotNoPaddle, 229}}) {
        SCOPED_TRACE(position);
        // Fast pot scan keeps the dump transistors off: switch to it from drained capacitors.
        PotBench bench;
        bench.mPokey->SetPotPosHires(1, position);
        bench.Run(100);
        bench.Write(SKCTL, 7);
        bench.Write(POTGO, 0);
        bench.Run(300);  // one update over the whole scan: the charge step is 64-bit
        EXPECT_EQ(bench.Read(POT0 + 1), pot);
        EXPECT_EQ(bench.Read(ALLPOT), 0);
    }
}

// A register still counting shows the counter as c & (c + 1): always in fast mode, and in slow
// mode on the cycle before a 15 kHz tick.
TEST(PokeyPots, CountingRegisterGlitch) {
    PotBench fast(7);
    fast.Write(POTGO, 0);
    const uint64 start = fast.Now64() + 2;
    fast.Run(2);
    for (int i = 0; i < 200; ++i) {
        const uint8 c = (uint8)(fast.Now64() - start);
        ASSERT_EQ(fast.Read(POT0), (uint8)(c & (c + 1))) << (int)c;
        fast.Cycle();
    }

    PotBench slow;
    slow.AlignToLine(0);
    slow.Write(POTGO, 0);
    for (uint8 line = 1; line < 20; ++line) {
        slow.AlignToLine(113);
        const uint8 c = line - 1;
        EXPECT_EQ(slow.Read(POT0), (uint8)(c & (c + 1)));
        slow.Cycle();
        EXPECT_EQ(slow.Read(POT0), line);
    }
}

// Charges are 32-bit; the charge of a long interval is computed in 64 bits before the cap,
// so a fast pot next to a long idle time ends at the cap, not at a wrapped value.
TEST(PokeyPots, CapacitorsChargeToTheCapAndDrain) {
    PotBench bench(7);  // fast pot scan: dump transistors off
    bench.mPokey->SetPotPosHires(0, kLine);
    bench.Run(100000);
    LineCapture dump;
    bench.mPokey->DumpStatus(dump);
    EXPECT_EQ(dump.Find("Pot capacitors:"), "Pot capacitors: 2.350 0.000 0.000 0.000 0.000 0.000 0.000 0.000");

    // Above the threshold at POTGO: finished at once, the old value stays.
    bench.Write(POTGO, 0);
    EXPECT_EQ(bench.Read(ALLPOT), 0xFE);
    EXPECT_EQ(bench.Read(POT0), 0);

    // Slow mode again: the dump transistors drain the capacitors.
    bench.Write(SKCTL, 3);
    bench.Run(300 * 114);
    LineCapture after;
    bench.mPokey->DumpStatus(after);
    EXPECT_EQ(after.Find("Pot capacitors:"), "Pot capacitors: 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000");
    EXPECT_EQ(after.Find("ALLPOT:"), "ALLPOT: 00 | pot scan inactive (dump transistors enabled)");
}

TEST(PokeyPots, ImmediateUpdateShortlyAfterPOTGO) {
    struct Case {
        bool immediate;
        uint32 delay;  // cycles after POTGO at which the paddle moves
        uint8 pot;
    };
    for (const Case& c : {Case{true, 20000, 100}, Case{true, 40000, 10}, Case{false, 20000, 10}}) {
        SCOPED_TRACE(c.delay);
        PotBench bench;
        bench.mPokey->SetImmediatePotUpdateEnabled(c.immediate);
        bench.mPokey->SetPotPosHires(2, 10 * kLine);
        bench.AlignToLine(0);
        bench.Write(POTGO, 0);
        bench.Run(c.delay);
        bench.mPokey->SetPotPosHires(2, 100 * kLine);
        EXPECT_EQ(bench.Read(POT0 + 2), c.pot);
    }
}

TEST(PokeyPots, GroundedPotKeepsCounting) {
    PotBench bench;
    bench.Write(POTGO, 0);
    bench.Run(50 * 114);
    bench.mPokey->SetPotPosHires(5, (int)QVPokeyEmulator::kPotGrounded);
    EXPECT_EQ(bench.Read(ALLPOT) & 0x20, 0x20);
    bench.Run(200 * 114);
    EXPECT_EQ(bench.Read(POT0 + 5), 228);
    LineCapture dump;
    bench.mPokey->DumpStatus(dump);
    EXPECT_EQ(dump.Find("Pot positions:"), "Pot positions:    -     -     -     -     -   -gnd-   -     -  ");
}

}  // namespace pokey_pots_test
