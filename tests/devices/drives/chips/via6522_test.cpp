// The 6522 VIA: register sequences for both timers, PB7, the shift register modes, the control
// line edges and handshakes, latching and the interrupt registers, checked cycle by cycle
// against an independent model (via6522_model.py) together with random sequences; the data
// sheet's timer and shift periods on their own; debug reads, reset and the status dump.
#include <devices/drives/chips/via6522.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace via6522_test {

// Runs a VIA on its own scheduler and logs its output word and interrupt level with the cycle of
// each change. The callbacks keep a pointer to the bench, so it must stay where it was built.
struct Bench {
    Bench() {
        mVia.SetOutputFn([](void* ctx, uint32 w) { static_cast<Bench*>(ctx)->Log(static_cast<Bench*>(ctx)->mOuts, w); },
                         this);
        mVia.SetInterruptFn([this](bool level) { Log(mIrqs, level ? 1 : 0); });
        // Log measures from mStart, so it is taken before Init; whatever Init reports is then
        // logged at cycle 0.
        mStart = mSch.GetTick();
        mVia.Init(&mSch);
    }

    uint32 Time() const { return mSch.GetTick() - mStart; }

    // On return the events due in cycle t have already run, so a register access that follows
    // comes after them. A time already reached does nothing.
    void RunTo(uint32 t) {
        while (Time() < t)
            if (++mSch.mCountdown == 0)
                mSch.ProcessNextEvent();
    }

    // The last value of each cycle, repeats dropped.
    void Log(std::vector<std::pair<uint32, uint32>>& log, uint32 v) {
        // An entry of the same cycle is replaced, then compared with the one before it. With 1 in
        // the log, a change to 0 and back to 1 within cycle 5 leaves no trace, so glitches inside
        // a cycle do not count as edges.
        const uint32 t = Time();
        if (!log.empty() && log.back().first == t)
            log.pop_back();
        if (log.empty() || log.back().second != v)
            log.emplace_back(t, v);
    }

    QVScheduler mSch;
    QVVIA6522Emulator mVia;
    uint32 mStart = 0;
    // The output word has port A in bits 0 to 7, port B in bits 8 to 15 and the two control line
    // outputs above them. The log starts with all 18 high, the released state.
    std::vector<std::pair<uint32, uint32>> mOuts{{0, 0x3FFFF}};
    std::vector<std::pair<uint32, uint32>> mIrqs{{0, 0}};
};

// Must match the model's text exactly, as whole lines are compared: the entries (0, 1) and (5, 0)
// become "2 0:1 5:0".
std::string FormatLog(const std::vector<std::pair<uint32, uint32>>& log) {
    std::string s = std::to_string(log.size());
    for (const auto& [t, v] : log)
        s += " " + std::to_string(t) + ":" + std::to_string(v);
    return s;
}

TEST(VIA6522, MatchesTheIndependentModel) {
    std::string out;
    // The argument 60 is the number of random sequences and is added to 17 fixed cases in the
    // count at the end. Python's output is shown if the script fails.
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/via6522_model.py 60", &out), 0)
        << out;
    std::istringstream in(out);
    std::string word, name;
    size_t cases = 0;
    while (in >> word) {
        ASSERT_EQ(word, "case");
        size_t nops = 0;
        in >> name >> nops;
        Bench b;
        std::vector<std::string> got;
        // An operation has five fields whatever its kind; a and v are read even where they are not
        // used. The bench runs to cycle t first and then applies it.
        for (size_t i = 0; i < nops; ++i) {
            uint32 t = 0, a = 0, v = 0;
            std::string kind;
            in >> word >> t >> kind >> a >> v;
            b.RunTo(t);
            if (kind == "W")
                b.mVia.WriteByte((uint8)a, (uint8)v);
            else if (kind == "R")
                got.push_back("read " + std::to_string(t) + " " + std::to_string(b.mVia.ReadByte((uint8)a)));
            else if (kind == "D") {
                std::string line = "dbg " + std::to_string(t);
                for (uint8 r = 0; r < 16; ++r)
                    line += " " + std::to_string(b.mVia.DebugReadByte(r));
                got.push_back(line);
            } else if (kind == "A")
                b.mVia.SetPortAInput((uint8)a, (uint8)v);
            else if (kind == "B")
                b.mVia.SetPortBInput((uint8)a, (uint8)v);
            else if (kind == "ca1")
                b.mVia.SetCA1Input(a != 0);
            else if (kind == "ca2")
                b.mVia.SetCA2Input(a != 0);
            else if (kind == "cb1")
                b.mVia.SetCB1Input(a != 0);
            else if (kind == "cb2")
                b.mVia.SetCB2Input(a != 0);
            else
                FAIL() << kind;
        }
        size_t nresults = 0;
        in >> word >> nresults;
        // Extraction with >> leaves the line end behind. This call eats it, so the next getline
        // starts at the first result.
        std::getline(in, word);
        for (size_t i = 0; i < nresults; ++i) {
            std::getline(in, word);
            // Stops before got[i] could run past the end; the size check after the loop catches
            // results the model does not have.
            ASSERT_LT(i, got.size()) << name;
            EXPECT_EQ(got[i], word) << name << " result " << i;
        }
        EXPECT_EQ(got.size(), nresults) << name;
        std::getline(in, word);
        EXPECT_EQ("outs " + FormatLog(b.mOuts), word) << name;
        std::getline(in, word);
        EXPECT_EQ("irqs " + FormatLog(b.mIrqs), word) << name;
        ++cases;
    }
    // Without this count, output that broke off early or was empty would pass.
    EXPECT_EQ(cases, 17u + 60u);
}

// Cycles from the start of a timer or shift to its interrupt flag, as the data sheet gives them.
TEST(VIA6522, DataSheetPeriods) {
    struct Case {
        const char* what;
        uint8 acr;
        uint8 t2low;
        uint8 startReg;  // written with 0 (timers) or $55 (shift register) at cycle 10
        uint8 flag;
        uint32 cycles;
    };
    // A timer sets its flag N + 2 cycles after its high byte is written. A shift takes eight bits
    // of two cycles under phi2, and 16 times N + 2 under timer 2, so N = 4 gives 96.
    const Case cases[] = {
        {"T1 one-shot, N = 100", 0x00, 0, 5, 0x40, 102},
        {"T1 free-running, N = 100", 0x40, 0, 5, 0x40, 102},
        {"T2 one-shot, N = 37", 0x00, 37, 9, 0x20, 39},
        {"shift out under phi2", 0x18, 0, 10, 0x04, 16},
        {"shift in under phi2", 0x08, 0, 10, 0x04, 16},
        {"shift out under T2, N = 4", 0x14, 4, 10, 0x04, 16 * 6},
    };
    for (const Case& c : cases) {
        Bench b;
        b.mVia.WriteByte(11, c.acr);
        b.mVia.WriteByte(4, 100);
        b.mVia.WriteByte(8, c.t2low);
        b.RunTo(10);
        b.mVia.WriteByte(c.startReg, c.startReg == 10 ? 0x55 : 0);
        uint32 seen = 0;
        // The limit ends the loop if the flag does not come; seen then stays 0 and the comparison
        // fails.
        while (b.Time() < 10 + 1000 && !seen) {
            b.RunTo(b.Time() + 1);
            if (b.mVia.DebugReadByte(13) & c.flag)
                seen = b.Time() - 10;
        }
        EXPECT_EQ(seen, c.cycles) << c.what;
    }

    // Free-running timer 1 with PB7: the pin toggles every N + 2 cycles.
    Bench b;
    b.mVia.WriteByte(11, 0xC0);
    b.mVia.WriteByte(4, 48);
    b.mVia.WriteByte(5, 0);
    b.RunTo(600);
    std::vector<uint32> edges;
    // Entries at cycle 0 are the start level and the fall caused by the write, so the first edge
    // kept is the rise at cycle 50.
    for (const auto& [t, w] : b.mOuts)
        if (t)
            edges.push_back(t);
    ASSERT_GE(edges.size(), 5u);
    for (size_t i = 1; i < edges.size(); ++i)
        EXPECT_EQ(edges[i] - edges[i - 1], 50u);
    EXPECT_EQ(edges[0], 50u);  // written in cycle 0: low at once, high at N + 2
}

TEST(VIA6522, DebugReadsChangeNothing) {
    Bench b;
    b.mVia.WriteByte(14, 0xFF);
    b.mVia.WriteByte(12, 0x08);  // CA2 handshake
    b.mVia.WriteByte(11, 0x08);  // shift in under phi2
    b.mVia.SetCA1Input(false);
    b.mVia.WriteByte(4, 2);
    b.mVia.WriteByte(5, 0);
    b.RunTo(20);
    const uint8 ifr = b.mVia.DebugReadByte(13);
    // CA1's falling edge gives 0x02 and timer 1 gives 0x40; with both enabled, bit 7 is set too.
    ASSERT_EQ(ifr, 0xC2);
    for (uint8 r = 0; r < 16; ++r)
        b.mVia.DebugReadByte(r);
    EXPECT_EQ(b.mVia.DebugReadByte(13), ifr);
    // An ordinary read of port A would have pulled CA2 low for the handshake.
    EXPECT_TRUE(b.mVia.GetOutput() & QVVIA6522Emulator::kOutputCA2);
    b.RunTo(60);
    // Forty cycles are more than the 16 a shift needs, so one started by the debug read of
    // register 10 would have set its flag by now.
    EXPECT_EQ(b.mVia.DebugReadByte(13) & 0x04, 0);  // no shift started

    // The same reads with side effects clear the flags, drop CA2 and start the shift.
    b.mVia.ReadByte(1);
    b.mVia.ReadByte(4);
    b.mVia.ReadByte(10);
    EXPECT_EQ(b.mVia.DebugReadByte(13), 0x00);
    EXPECT_FALSE(b.mVia.GetOutput() & QVVIA6522Emulator::kOutputCA2);
    b.RunTo(60 + 16);
    // The shift flag 0x04 with bit 7. Timer 1 is in one-shot mode and does not set its flag a
    // second time.
    EXPECT_EQ(b.mVia.DebugReadByte(13), 0x84);
}

TEST(VIA6522, ResetClearsRegistersAndReleasesOutputs) {
    Bench b;
    // The writes bring the state as far from reset as the checks need: port B drives 0x12, port A
    // and both control lines are low, and timer 1 runs freely with its interrupt enabled.
    for (const auto& [r, v] : std::vector<std::pair<uint8, uint8>>{
             {3, 0xFF}, {1, 0x00}, {2, 0xFF}, {0, 0x12}, {12, 0xCC}, {14, 0xC0}, {11, 0x40}, {4, 5}, {5, 0}})
        b.mVia.WriteByte(r, v);
    b.RunTo(50);
    ASSERT_TRUE(b.mVia.GetInterruptOutput());
    ASSERT_EQ(b.mVia.GetOutput(), 0x1200u);
    b.mVia.Reset();
    EXPECT_FALSE(b.mVia.GetInterruptOutput());
    EXPECT_EQ(b.mVia.GetOutput(), 0x3FFFFu);
    EXPECT_EQ(b.mOuts.back(), (std::pair<uint32, uint32>{50, 0x3FFFF}));
    EXPECT_EQ(b.mIrqs.back(), (std::pair<uint32, uint32>{50, 0}));
    // With the directions cleared, the ports read the idle inputs as 0xFF. The interrupt enable
    // register reads 0x80 when empty, because its bit 7 reads as 1.
    const uint8 expected[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF};
    for (uint8 r = 0; r < 16; ++r) {
        if (r != 4 && r != 5 && r != 8 && r != 9) {  // the counters keep running from 0
            EXPECT_EQ(b.mVia.DebugReadByte(r), expected[r]) << (int)r;
        }
    }
    b.RunTo(500);
    EXPECT_EQ(b.mVia.DebugReadByte(13), 0x00);  // timer 1 no longer armed
}

struct Lines final : QVConsoleOutput {
    void WriteLine(const char* line) override { mText += std::string(line) + "\n"; }
    std::string mText;
};

TEST(VIA6522, StatusDump) {
    Bench b;
    // The dump converts the timer period to milliseconds, so the scheduler needs a real rate here.
    b.mSch.SetRate(3579545, 2);
    b.mVia.WriteByte(3, 0x0F);
    b.mVia.WriteByte(1, 0x05);
    b.mVia.WriteByte(11, 0xC0);
    b.mVia.WriteByte(12, 0x0C);
    b.mVia.WriteByte(14, 0xC0);
    b.mVia.WriteByte(4, 0xE8);
    b.mVia.WriteByte(5, 0x45);  // $45E8 + 2 cycles = 10 ms at 1.79 MHz
    b.RunTo(100);
    const uint32 ifr = b.mVia.DebugReadByte(13);
    Lines out;
    b.mVia.DumpStatus(out);
    // At cycle 100 timer 1 is due in 17896 + 2 - 100 = 17798 cycles, and timer 2 has counted from
    // 0 down to $FF9C. Port B reads $7F although its direction bits are 0, since timer 1 drives
    // PB7 low.
    EXPECT_EQ(out.mText,
              "Port A: OR=$05 DDR=$0F input=$FF read=$F5 output=$F5\n"
              "Port B: OR=$00 DDR=$00 input=$FF read=$7F output=$7F\n"
              "CA1: 1  CA2: in 1 out 0  CB1: 1  CB2: in 1 out 1\n"
              "ACR: $C0 (T1 free-running with PB7, T2 one-shot, shift disabled, latching PA off PB off)\n"
              "PCR: $0C (CA1 -edge, CA2 low, CB1 -edge, CB2 input -edge)\n"
              "IFR: $00\n"
              "IER: $C0\n"
              "Timer 1: counter $4585 latch $45E8 (period 10.000 ms)\n"
              "Timer 1: next update in 17798 cycles\n"
              "Timer 2: counter $FF9C latch low $00\n"
              "Shift register: $00 (idle)\n");
    // Dumping the registers must not clear flags the way ordinary reads do.
    EXPECT_EQ(b.mVia.DebugReadByte(13), ifr);
}

}  // namespace via6522_test
