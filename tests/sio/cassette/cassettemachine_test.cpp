// The deck in the whole machine with the built-in OS: a boot tape made by
// tests/sio/cassette/cassette_tapes.py boots with START held, read bit-timed through POKEY with
// the cassette patch off and a record at a time through the serial hook with it on; both leave
// the program in memory. A program writes a file to tape through the OS's C: handler, with long
// and short gaps (ICAX2 bit 7, which the OS passes on as DAUX2 bit 7), bit-timed and through the
// hook: the records, their gaps and the motor line as the OS drives them.
#include "cassettebench.h"

#include <core/resources.h>
#include <cpu/cpu.h>
#include <machine/headlessmachine.h>
#include <sio/cassette/cassette.h>
#include <sio/siomanager.h>
#include <support/cassettefactory.h>
#include <support/osmachine.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

namespace cassettemachine_test {

struct CassetteMachineRun {
    std::vector<uint8> mMemory;  // $0600, then $0700-$087F
    uint32 mFrames = 0;
    bool mbBooted = false;
};

// The machine with the serial hook on, the cassette hook as asked, the tape in the deck and a
// cold reset (START held for the cassette boot); null without the built-in OS.
std::unique_ptr<QVHeadlessMachine> CassetteMachineWithTape(QVTestCassetteFactory& factory, const std::string& tape,
                                                           bool patch) {
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    if (!machine)
        return machine;
    QVSimulator& sim = machine->Sim();
    factory.mpBus->SetSIOPatchEnabled(true);
    sim.SetCassetteSIOPatchEnabled(patch);
    const std::wstring wpath(tape.begin(), tape.end());
    kqrefptr<IQVCassetteImage> image = QVLoadCassetteImage(wpath.c_str(), nullptr, QVCassetteLoadContext{});
    sim.GetCassette()->Load(image.get(), wpath.c_str(), false);
    sim.ColdReset();
    return machine;
}

CassetteMachineRun CassetteMachineBoot(const std::string& tape, bool patch) {
    CassetteMachineRun run;
    QVTestCassetteFactory factory;
    auto machine = CassetteMachineWithTape(factory, tape, patch);
    EXPECT_TRUE(machine);
    if (!machine)
        return run;
    QVSimulator& sim = machine->Sim();

    // Until the boot code has marked $0600 (in steps of a scan line, before the OS goes on).
    for (uint32 line = 0; line < 2400 * 262 && !run.mbBooted; ++line) {
        if (!machine->RunCycles(114))
            break;
        run.mbBooted = machine->Peek(0x0600) == 0x42;
        // The OS's prompt waits for a key after its beeps.
        if (line % (30 * 262) == 30 * 262 - 1)
            sim.GetPokey().PushKey(0x21, false, false, true, true);
    }
    run.mFrames = (uint32)(sim.GetScheduler().GetTick64() / (114 * 262));
    run.mMemory.push_back(machine->Peek(0x0600));
    for (uint32 a = 0x0700; a < 0x0880; ++a)
        run.mMemory.push_back(machine->Peek((uint16)a));
    return run;
}

TEST(CassetteMachineTest, BootTapeLoadsTheSameBitTimedAndAccelerated) {
    QVTestTempDir dir("qv_casmachine");
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/cassette_tapes.py make " +
                                   dir.operator/(""),
                               &out),
              0)
        << out;
    const std::string tape = dir / "machine.cas";

    const CassetteMachineRun timed = CassetteMachineBoot(tape, false);
    const CassetteMachineRun fast = CassetteMachineBoot(tape, true);
    EXPECT_TRUE(timed.mbBooted);
    EXPECT_TRUE(fast.mbBooted);
    EXPECT_LT(fast.mFrames, timed.mFrames);
    EXPECT_EQ(timed.mMemory, fast.mMemory);

    // The program as written: header, the code, then the pattern.
    ASSERT_EQ(timed.mMemory.size(), 1u + 0x180);
    const uint8 head[] = {0x00, 0x03, 0x00, 0x07, 0x06, 0x07, 0xA9, 0x42, 0x8D, 0x00, 0x06, 0x18, 0x60};
    for (size_t i = 0; i < sizeof head; ++i)
        EXPECT_EQ(timed.mMemory[1 + i], head[i]) << i;
    for (size_t i = 0; i < 300 && 14 + i < timed.mMemory.size(); ++i)
        EXPECT_EQ(timed.mMemory[14 + i], (uint8)((i * 37 + 5) & 0xFF)) << i;
}

// cc65's hello sample, linked for a cassette boot by cl65 and wrapped by the tape tests' CAS
// writer, boots with START held through the hook and prints its greeting.
TEST(CassetteMachineTest, Cc65HelloTapeShowsItsGreeting) {
    QVTestTempDir dir("qv_cashello");
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/../../media/tape/cas_files.py make " + dir.operator/(""),
                               &out),
              0)
        << out;
    const std::string tape = dir / "hello.cas";
    if (!std::ifstream(tape))
        GTEST_SKIP() << "cl65 or cc65's hello sample missing";

    QVTestCassetteFactory factory;
    auto machine = CassetteMachineWithTape(factory, tape, true);
    ASSERT_TRUE(machine);
    QVSimulator& sim = machine->Sim();

    // The greeting in screen codes: ATASCII $20-$5F move down by $20, lower case stays.
    std::vector<uint8> greeting;
    for (const char c : std::string("Hello world!"))
        greeting.push_back((uint8)(c >= 0x20 && c < 0x60 ? c - 0x20 : c));
    bool shown = false;
    for (uint32 frame = 0; frame < 2400 && !shown; ++frame) {
        ASSERT_TRUE(machine->RunFrames(1));
        if (frame % 30 != 29)
            continue;
        // The OS's prompt waits for a key after its beep.
        sim.GetPokey().PushKey(0x21, false, false, true, true);
        const uint16 screen = machine->PeekWord(0x58);
        std::vector<uint8> text;
        for (uint32 i = 0; i < 960; ++i)
            text.push_back(machine->Peek((uint16)(screen + i)));
        shown = std::search(text.begin(), text.end(), greeting.begin(), greeting.end()) != text.end();
    }
    EXPECT_TRUE(shown);
}

// ---- Writing a tape through the OS ----

struct CassetteWriteCase {
    bool mbPatch;
    bool mbShortGaps;
};

// Opens "C:" on IOCB 1 for writing (ICAX2 as given), puts the 200 bytes at $3100, closes, and
// leaves the three statuses at $2F00-$2F02 and $42 at $2F03.
std::vector<uint8> CassetteWriterProgram(uint8 icax2) {
    return {
        0xA2, 0x10,              // LDX #$10
        0xA9, 0x03,              // LDA #OPEN
        0x9D, 0x42, 0x03,        // STA ICCOM,X
        0xA9, 0x80,              // LDA #<name
        0x9D, 0x44, 0x03,        // STA ICBAL,X
        0xA9, 0x30,              // LDA #>name
        0x9D, 0x45, 0x03,        // STA ICBAH,X
        0xA9, 0x08,              // LDA #8 (write)
        0x9D, 0x4A, 0x03,        // STA ICAX1,X
        0xA9, icax2,             // LDA #icax2
        0x9D, 0x4B, 0x03,        // STA ICAX2,X
        0x20, 0x56, 0xE4,        // JSR CIOV
        0x8C, 0x00, 0x2F,        // STY $2F00
        0xA9, 0x0B,              // LDA #PUT CHARACTERS
        0x9D, 0x42, 0x03,        // STA ICCOM,X
        0xA9, 0x00,              // LDA #<$3100
        0x9D, 0x44, 0x03,        // STA ICBAL,X
        0xA9, 0x31,              // LDA #>$3100
        0x9D, 0x45, 0x03,        // STA ICBAH,X
        0xA9, 200,               // LDA #200
        0x9D, 0x48, 0x03,        // STA ICBLL,X
        0xA9, 0x00,              // LDA #0
        0x9D, 0x49, 0x03,        // STA ICBLH,X
        0x20, 0x56, 0xE4,        // JSR CIOV
        0x8C, 0x01, 0x2F,        // STY $2F01
        0xA9, 0x0C,              // LDA #CLOSE
        0x9D, 0x42, 0x03,        // STA ICCOM,X
        0x20, 0x56, 0xE4,        // JSR CIOV
        0x8C, 0x02, 0x2F,        // STY $2F02
        0xA9, 0x42,              // LDA #$42
        0x8D, 0x03, 0x2F,        // STA $2F03
        0x4C, 0x50, 0x30,        // JMP *
    };
}

class CassetteMotorRuns final : public IQVCassetteTraceOutput {
public:
    void TruncateLastEvents(uint64) override { mStops += mStops < mStarts; }
    void AddEvents(uint64, bool record, uint32) override {
        EXPECT_TRUE(record);
        ++mStarts;
    }

    uint32 mStarts = 0;
    uint32 mStops = 0;
};

uint8 CassetteWriteData(uint32 i) { return (uint8)(i * 37 + 5); }

class CassetteWriteMachineTest : public ::testing::TestWithParam<CassetteWriteCase> {};

TEST_P(CassetteWriteMachineTest, OSWritesAFileWithItsGaps) {
    const CassetteWriteCase param = GetParam();
    QVTestCassetteFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine);
    QVSimulator& sim = machine->Sim();
    factory.mpBus->SetSIOPatchEnabled(true);
    sim.SetCassetteSIOPatchEnabled(param.mbPatch);
    ASSERT_TRUE(machine->RunFrames(120));

    auto* deck = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette());
    ASSERT_TRUE(deck);
    deck->LoadNew();
    ASSERT_TRUE(deck->IsRecording());

    const std::vector<uint8> program = CassetteWriterProgram(param.mbShortGaps ? 0x80 : 0x00);
    ASSERT_EQ(program.size(), 0x53u);
    for (size_t i = 0; i < program.size(); ++i)
        sim.DebugGlobalWriteByte(0x3000 + (uint32)i, program[i]);
    for (uint8 i = 0; i < 3; ++i)
        sim.DebugGlobalWriteByte(0x3080 + i, (uint8)"C:\x9B"[i]);
    for (uint32 i = 0; i < 200; ++i)
        sim.DebugGlobalWriteByte(0x3100 + i, CassetteWriteData(i));
    for (uint32 a = 0x2F00; a < 0x2F04; ++a)
        sim.DebugGlobalWriteByte(a, 0);
    sim.GetCPU().SetPC(0x3000);

    // The motor's runs, as the deck reports them to a trace.
    CassetteMotorRuns runs;
    deck->SetTraceContext(&runs);
    for (uint32 frame = 0; frame < 1800 && machine->Peek(0x2F03) != 0x42; ++frame) {
        ASSERT_TRUE(machine->RunFrames(1));
        // The open's prompt waits for a key after its two beeps.
        if (frame % 30 == 29 && !machine->Peek(0x2F00))
            sim.GetPokey().PushKey(0x21, false, false, true, true);
    }
    deck->SetTraceContext(nullptr);
    ASSERT_EQ(machine->Peek(0x2F03), 0x42);
    EXPECT_EQ(machine->Peek(0x2F00), 1);
    EXPECT_EQ(machine->Peek(0x2F01), 1);
    EXPECT_EQ(machine->Peek(0x2F02), 1);
    EXPECT_FALSE(deck->IsMotorRunning());

    // The OS stops the motor after every record unless the gaps are short; through the hook
    // the deck writes the long gap's second of trailing tape instead and the motor runs on.
    EXPECT_EQ(runs.mStarts, param.mbShortGaps || param.mbPatch ? 1u : 3u);
    EXPECT_EQ(runs.mStops, runs.mStarts);

    QVTestTempDir dir("qv_caswrite");
    const std::vector<CassetteBenchCASChunk> chunks = CassetteBenchReadBack(dir, deck->GetImage());
    ASSERT_EQ(chunks.size(), 3u);
    const uint8 controls[3] = {0xFC, 0xFA, 0xFE};
    for (size_t r = 0; r < 3; ++r) {
        const std::vector<uint8>& b = chunks[r].mBytes;
        ASSERT_EQ(b.size(), 132u) << r;
        EXPECT_EQ(chunks[r].mBaud, 600u);
        EXPECT_EQ(b[0], 0x55);
        EXPECT_EQ(b[1], 0x55);
        EXPECT_EQ(b[2], controls[r]) << r;
        uint32 sum = 0;
        for (size_t i = 0; i < 131; ++i) {
            sum += b[i];
            sum = (sum & 0xFF) + (sum >> 8);
        }
        EXPECT_EQ(b[131], sum) << r;
    }
    for (uint32 i = 0; i < 128; ++i)
        EXPECT_EQ(chunks[0].mBytes[3 + i], CassetteWriteData(i)) << i;
    for (uint32 i = 0; i < 72; ++i)
        EXPECT_EQ(chunks[1].mBytes[3 + i], CassetteWriteData(128 + i)) << i;
    EXPECT_EQ(chunks[1].mBytes[130], 72);

    // Gaps in ms: the open's 9 s of leader (540 frames of 1/59.92 s), then per record the OS's
    // 180 or 15 frames of mark, or the hook's 3 s or 0.25 s leader (and the 1 s trailing gap).
    const double frame = 29868 / 1789772.5 * 1000.0;
    const double gap = param.mbPatch ? (param.mbShortGaps ? 250.0 : 3000.0) : (param.mbShortGaps ? 15 : 180) * frame;
    const double trailing = param.mbPatch && !param.mbShortGaps ? 1000.0 : 0.0;
    EXPECT_NEAR(chunks[0].mGap, 540 * frame + gap, 60.0);
    EXPECT_NEAR(chunks[1].mGap, trailing + gap, 30.0);
    EXPECT_NEAR(chunks[2].mGap, trailing + gap, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CassetteWriteMachineTest,
                         ::testing::Values(CassetteWriteCase{false, false}, CassetteWriteCase{false, true},
                                           CassetteWriteCase{true, false}, CassetteWriteCase{true, true}),
                         [](const ::testing::TestParamInfo<CassetteWriteCase>& info) {
                             return std::string(info.param.mbPatch ? "Hook" : "BitTimed") +
                                    (info.param.mbShortGaps ? "ShortGaps" : "LongGaps");
                         });

}  // namespace cassettemachine_test
