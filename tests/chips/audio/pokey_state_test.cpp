// POKEY as a whole: the stereo pair, save states, the status dump and the determinism
// fingerprint; the polynomial counters and the fingerprint against python models.
#include <support/testpaths.h>
#include "pokeybench.h"

#include <base/string.h>
#include <core/pokeystate.h>
#include <core/serialization.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace pokey_state_test {

constexpr uint8 AUDF1 = 0, AUDF2 = 2, AUDF3 = 4, AUDF4 = 6, AUDCTL = 8, RANDOM = 10, POTGO = 11, IRQEN = 14,
                SKCTL = 15, SKSTAT = 15;

std::string ModelScript() {
    std::string path = QVTestSourceDir(__FILE__) + "/";
    return path + "pokey_models.py";
}

// Runs the python model on a file holding text; returns its first output line.
std::string RunModel(const char* command, const std::string& input) {
    QVTestTempDir dir("pokeymodel");
    const std::string path = dir / "input.txt";
    std::ofstream(path) << input;
    std::string out;
    QVTestRunCommand(std::string(QV_PYTHON3) + " " + ModelScript() + " " + command + " " + path, &out);
    return out.substr(0, out.find('\n'));
}

class LineCapture final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override { mLines.push_back(line); }
    std::vector<std::string> mLines;
};

std::vector<std::string> Dump(QVPokeyEmulator& pokey) {
    LineCapture out;
    pokey.DumpStatus(out);
    return out.mLines;
}

std::string Describe(QVPokeyEmulator& pokey) {
    KQStringA s;
    pokey.DescribeNetplayDeterminismFingerprint(s);
    return s.c_str();
}

// ---------------------------------------------------------------------------------------------
// Polynomial counters

// The four counters are the shift registers of x^4+x^3+1, x^5+x^3+1, x^9+x^4+1 and
// x^17+x^12+1; RANDOM shows the 9-bit and 17-bit ones (inverted) one step per cycle.
TEST(PokeyPolynomials, MatchThePublicPolynomials) {
    std::string input;
    auto addBits = [&](int n, int tap, const std::function<int(size_t)>& bit, size_t count) {
        input += std::to_string(n) + " " + std::to_string(tap) + " ";
        for (size_t i = 0; i < count; ++i)
            input += (char)('0' + bit(i));
        input += "\n";
    };

    for (const auto& [audctl, n, tap, count] : {std::tuple{0x80, 9, 4, 1100}, {0x00, 17, 12, 262200}}) {
        PokeyBench bench;
        bench.Write(AUDCTL, audctl);
        bench.Write(SKCTL, 3);
        std::vector<uint8> random;
        for (int i = 0; i < count; ++i) {
            random.push_back(bench.Read(RANDOM));
            bench.Cycle();
        }
        addBits(n, tap, [&](size_t i) { return random[i] & 1; }, random.size());
    }

    // The shared tables hold every counter's output; the registers feed back an inverted sum.
    const auto tables = std::make_unique<QVPokeyTables>();
    const uint8* poly = tables->mPoly;
    addBits(4, 3, [&](size_t i) { return !(poly[i] & QVPokeyTables::kPoly4Bit); }, 100);
    addBits(5, 3, [&](size_t i) { return !(poly[i] & QVPokeyTables::kPoly5Bit); }, 200);
    addBits(9, 4, [&](size_t i) { return !(poly[i] & QVPokeyTables::kPoly9Bit); }, 1100);
    addBits(17, 12, [&](size_t i) { return !(poly[i] & QVPokeyTables::kPoly17Bit); }, 2 * 131071);
    EXPECT_EQ(RunModel("poly", input), "ok");
}

// ---------------------------------------------------------------------------------------------
// Fingerprint

// A machine with timers, a pot scan, a key and a serial byte in flight.
void BusyMachine(PokeyBench& bench, uint32 cycles) {
    bench.Write(AUDCTL, 0x68);
    bench.Write(AUDF1, 33);
    bench.Write(AUDF2, 5);
    bench.Write(AUDF3, 0x28);
    bench.Write(AUDF4, 0);
    bench.Write(1, 0xA4);
    bench.Write(SKCTL, 0x13);
    bench.Write(IRQEN, 0x03);
    bench.mPokey->SetPotPosHires(2, 40 * 65536);
    bench.Run(1000);
    bench.Write(POTGO, 0);
    bench.mPokey->ReceiveSIOByte(0x5A, 94, true, false, false, false);
    bench.RunAcknowledging(~size_t(0) >> 1, cycles);
}

TEST(PokeyFingerprint, IsTheFNV1aOfTheListedBytes) {
    for (bool stereo : {false, true}) {
        PokeyBench bench(stereo);
        BusyMachine(bench, 3333);
        if (stereo) {
            bench.Write(0x10 + AUDF1, 9);
            bench.Write(0x10 + AUDCTL, 0x40);
        }
        const std::string text = Describe(*bench.mPokey);
        char hex[16];
        snprintf(hex, sizeof hex, "%08x", bench.mPokey->GetNetplayDeterminismFingerprint());
        EXPECT_EQ(RunModel("fnv", text), hex) << text;
        EXPECT_EQ(text.find(" | slave: ") != std::string::npos, stereo);
    }
}

TEST(PokeyFingerprint, SameStateSameFingerprint) {
    PokeyBench a, b;
    BusyMachine(a, 5000);
    BusyMachine(b, 5000);
    EXPECT_EQ(a.mPokey->GetNetplayDeterminismFingerprint(), b.mPokey->GetNetplayDeterminismFingerprint());
    // One pot count apart.
    PokeyBench c;
    BusyMachine(c, 5000);
    c.Run(114);
    c.mPokey->SetPotPosHires(0, 1);
    c.Write(POTGO, 0);
    EXPECT_NE(a.mPokey->GetNetplayDeterminismFingerprint(), c.mPokey->GetNetplayDeterminismFingerprint());
}

// ---------------------------------------------------------------------------------------------
// Save state

kqrefptr<QVSaveStatePokey> Save(QVPokeyEmulator& pokey) {
    IQVObjectState* raw = nullptr;
    pokey.SaveState(&raw);
    kqrefptr<QVSaveStatePokey> state(static_cast<QVSaveStatePokey*>(raw));
    raw->Release();
    return state;
}

// Saves source, loads the record into a machine with another history and clock, and runs
// both: the loaded one must continue exactly as the saved one, with the same fingerprint, IRQ
// stamps and fires, and in the end the same lazily kept state.
void ExpectLoadContinues(PokeyBench& source, uint8 irqen, uint32 cycles) {
    SCOPED_TRACE(source.Now64());
    const kqrefptr<QVSaveStatePokey> state = Save(*source.mPokey);
    const uint32 fingerprint = source.mPokey->GetNetplayDeterminismFingerprint();

    PokeyBench target;
    target.Run(12345 + source.Now64() % 1000);
    target.Write(AUDCTL, 0x01);
    target.Write(SKCTL, 3);
    target.Run(500);
    target.mPokey->LoadState(state.get());
    EXPECT_EQ(target.mPokey->GetNetplayDeterminismFingerprint(), fingerprint);
    // The machine around POKEY restores its own beam position: the hooks follow it.
    target.mLineCycle = source.mLineCycle;
    target.mLine = source.mLine;

    PokeyBench* benches[2] = {&source, &target};
    std::vector<uint64> stamps[2], fires[2][4];
    for (int m = 0; m < 2; ++m) {
        PokeyBench& b = *benches[m];
        const uint64 start = b.Now64();
        const size_t before = b.mMachine.Asserts().size();
        for (int ch = 0; ch < 4; ++ch)
            b.Fires(ch);
        b.Write(IRQEN, 0);
        b.Write(IRQEN, irqen);
        b.RunAcknowledging(~size_t(0) >> 1, cycles);
        const std::vector<uint64> all = b.mMachine.Asserts();
        for (size_t k = before; k < all.size(); ++k)
            stamps[m].push_back(all[k] - start);
        for (int ch = 0; ch < 4; ++ch)
            for (uint64 t : b.Fires(ch))
                fires[m][ch].push_back(t - start);
    }
    EXPECT_EQ(stamps[0], stamps[1]);
    EXPECT_FALSE(stamps[0].empty());
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(fires[0][ch], fires[1][ch]) << ch;
    // Everything kept lazily (counters, prescaler anchors, pots) went the same way.
    EXPECT_EQ(Describe(*source.mPokey).substr(13), Describe(*target.mPokey).substr(13));
}

TEST(PokeySaveState, LoadContinuesLikeTheSavedMachine) {
    PokeyBench source;
    BusyMachine(source, 2000);
    for (int i = 0; i < 60; ++i) {
        source.Run(37);
        ExpectLoadContinues(source, 0x03, 3000);
    }
}

// Joined pairs keep their low channel's underflows on a grid that ends 3 cycles before the
// high channel's: saving in any cycle around an underflow, fast or on the prescaler, loses
// none of them.
TEST(PokeySaveState, JoinedTimersSaveAroundEveryUnderflow) {
    auto start = [](PokeyBench& b) {
        b.Write(AUDCTL, 0x58);  // 1+2 joined at 1.79 MHz, 3+4 joined at 64 kHz
        b.Write(AUDF1, 0x10);
        b.Write(AUDF2, 2);
        b.Write(AUDF3, 0);
        b.Write(AUDF4, 1);
        b.Write(SKCTL, 3);
        b.Write(IRQEN, 0x07);
    };

    // The cycles up to 8 before an underflow of a low channel.
    std::vector<uint64> points;
    PokeyBench dry;
    start(dry);
    const uint64 t0 = dry.Now64();
    for (uint64 c = 0; c < 7400; ++c) {
        const uint32 low1 = dry.mPokey->GetCyclesToTimerFire(0);
        const uint32 low3 = dry.mPokey->GetCyclesToTimerFire(2);
        if ((c < 1100 && low1 <= 8) || low3 <= 8)
            points.push_back(c);
        dry.Cycle();
    }
    ASSERT_GT(points.size(), 40u);

    for (uint64 p : points) {
        PokeyBench source;
        start(source);
        source.RunTo(t0 + p);
        ExpectLoadContinues(source, 0x07, 1500);
    }
}

TEST(PokeySaveState, OutOfRangeRecordsThrowAndChangeNothing) {
    using Edit = std::function<void(QVSaveStatePokeyInternal&)>;
    const Edit edits[] = {
        [](auto& s) { s.clock15_offset = 114; },          [](auto& s) { s.clock64_offset = 28; },
        [](auto& s) { s.poly9_offset = 511; },            [](auto& s) { s.poly17_offset = 131071; },
        [](auto& s) { s.renderer_poly4_offset = 15; },    [](auto& s) { s.renderer_poly5_offset = 31; },
        [](auto& s) { s.renderer_poly9_offset = 511; },   [](auto& s) { s.renderer_poly17_offset = 131071; },
        [](auto& s) { s.timer_counters[2] = 0; },         [](auto& s) { s.timer_counters[0] = 257; },
        [](auto& s) { s.timer_borrow_counters[3] = 7; },  [](auto& s) { s.two_tone_reset_counters[1] = 3; },
        [](auto& s) { s.serin_counter = 20; },            [](auto& s) { s.serout_event_time = 10000001; },
        [](auto& s) { s.serout_counter = 21; },
    };

    PokeyBench source;
    BusyMachine(source, 1000);
    PokeyBench target;
    BusyMachine(target, 3000);
    const std::vector<std::string> dump = Dump(*target.mPokey);
    const uint32 fingerprint = target.mPokey->GetNetplayDeterminismFingerprint();

    for (size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(i);
        const kqrefptr<QVSaveStatePokey> state = Save(*source.mPokey);
        state->audf[0] = 0x77;
        edits[i](*state->internal_state);
        EXPECT_THROW(target.mPokey->LoadState(state.get()), QVInvalidSaveStateException);
        EXPECT_EQ(target.mPokey->GetNetplayDeterminismFingerprint(), fingerprint);
        EXPECT_EQ(Dump(*target.mPokey), dump);
    }

    // The stereo partner's record is checked before anything changes too.
    PokeyBench pair(true);
    const uint32 pairFingerprint = pair.mPokey->GetNetplayDeterminismFingerprint();
    const kqrefptr<QVSaveStatePokey> state = Save(*pair.mPokey);
    state->audf[0] = 0x77;
    state->stereo_pair->internal_state->serin_counter = 200;
    EXPECT_THROW(pair.mPokey->LoadState(state.get()), QVInvalidSaveStateException);
    EXPECT_EQ(pair.mPokey->GetNetplayDeterminismFingerprint(), pairFingerprint);

    // A record of another type.
    const kqrefptr<QVSaveStatePokeyInternal> wrong(new QVSaveStatePokeyInternal);
    EXPECT_THROW(target.mPokey->LoadState(wrong.get()), QVSerializationCastException);
    EXPECT_EQ(target.mPokey->GetNetplayDeterminismFingerprint(), fingerprint);
}

// A STIMER restart still in flight belongs to the machine that the load replaces.
TEST(PokeySaveState, LoadCancelsAPendingSTIMER) {
    PokeyBench source;
    BusyMachine(source, 500);
    const kqrefptr<QVSaveStatePokey> state = Save(*source.mPokey);

    PokeyBench target;
    target.Write(SKCTL, 3);
    QVPokeyRenderer& r = target.mPokey->GetRenderer();
    r.SetCallRecording(true);
    target.Write(9, 0);  // STIMER
    target.Run(1);
    target.mPokey->LoadState(state.get());
    target.Run(10);
    for (const QVPokeyRendererCallRecord& c : r.GetCalls())
        EXPECT_NE(c.mCall, QVPokeyRendererCall::kResetTimers);
}

TEST(PokeySaveState, RecordsWithoutTimingState) {
    // SKSTAT takes its bits from the record, a stored 0 as $76, except the live bits 0 and 3
    // (Shift, clear while held).
    for (const auto& [stored, shift, expected] :
         {std::tuple{0x00, false, 0x7F}, {0x00, true, 0x77}, {0x5A, false, 0x5B}, {0x5A, true, 0x53}}) {
        PokeyBench bench;
        bench.Write(SKCTL, 3);
        bench.mPokey->SetShiftKeyState(shift, true);
        const kqrefptr<QVSaveStatePokey> state(new QVSaveStatePokey);
        state->skctl = 3;
        state->skstat = (uint8)stored;
        bench.mPokey->LoadState(state.get());
        EXPECT_EQ(bench.Read(SKSTAT), expected);
    }

    PokeyBench bench;
    bench.Run(1000);
    const kqrefptr<QVSaveStatePokey> state(new QVSaveStatePokey);
    state->skctl = 3;
    state->pot[4] = 240;
    bench.mPokey->LoadState(state.get());
    EXPECT_EQ(bench.Read(4), 229);
    const std::string text = Describe(*bench.mPokey);
    EXPECT_NE(text.find("k15dt=1 k64dt=1 cnt=1,1,1,1 brw=0,0,0,0"), std::string::npos) << text;

    // Null loads the defaults.
    bench.mPokey->LoadState(nullptr);
    EXPECT_EQ(bench.mPokey->ReadBackWriteRegister(15), 0);
    EXPECT_EQ(bench.Read(14), 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Stereo pair and status

TEST(PokeyStereo, SecondChipStartsSilentAndIsAddressedThroughBit4) {
    PokeyBench bench(true);
    QVPokeyEmulator& slave = *bench.mSecondary;
    for (uint8 ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(slave.ReadBackWriteRegister(2 * ch), 0xFF);
        EXPECT_EQ(slave.ReadBackWriteRegister(2 * ch + 1), 0xB0);
    }
    EXPECT_EQ(slave.ReadBackWriteRegister(AUDCTL), 0);
    EXPECT_EQ(slave.ReadBackWriteRegister(SKCTL), 3);
    EXPECT_TRUE(bench.mPokey->IsStereoEnabled());

    bench.Write(0x10 + AUDF2, 0x42);
    EXPECT_EQ(slave.ReadBackWriteRegister(AUDF2), 0x42);
    EXPECT_EQ(bench.mPokey->ReadBackWriteRegister(AUDF2), 0);
    QVPokeyRegisterState regs;
    bench.mPokey->GetRegisterState(regs);
    EXPECT_EQ(regs.mReg[0x12], 0x42);

    // The second chip is out of init mode: its RANDOM runs while the first one's reads $FF.
    EXPECT_EQ(bench.Read(RANDOM), 0xFF);
    bench.Cycle();
    const uint8 r = bench.Read(0x10 + RANDOM);
    bench.Cycle();
    EXPECT_NE(bench.Read(0x10 + RANDOM), r);

    bench.mPokey->SetStereoSoftEnable(false);
    bench.Write(0x10 + AUDF2, 0x24);
    EXPECT_EQ(bench.mPokey->ReadBackWriteRegister(AUDF2), 0x24);
    EXPECT_EQ(slave.ReadBackWriteRegister(AUDF2), 0x42);

    const std::vector<std::string> dump = Dump(*bench.mPokey);
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump.front(), "Primary POKEY:");
    EXPECT_NE(std::find(dump.begin(), dump.end(), "Secondary POKEY:"), dump.end());

    bench.mPokey->SetSlave(nullptr);
    EXPECT_FALSE(bench.mPokey->IsStereoEnabled());
    EXPECT_EQ(slave.ReadBackWriteRegister(SKCTL), 0) << "detaching resets the second chip";
}

TEST(PokeyStatus, DumpDescribesTheRegisters) {
    PokeyBench bench;
    bench.Write(AUDCTL, 0x58);
    bench.Write(AUDF1, 0x10);
    bench.Write(1, 0xAF);
    bench.Write(SKCTL, 0x8B);
    bench.Write(IRQEN, 0xC1);
    bench.mPokey->SetPotPosHires(1, 3 * 65536 + 32768);
    const std::vector<std::string> dump = Dump(*bench.mPokey);
    auto has = [&](const std::string& line) { return std::find(dump.begin(), dump.end(), line) != dump.end(); };
    EXPECT_TRUE(has("AUDCTL: 58, 17-bit poly, 1.79 ch1, ch1+ch2, ch3+ch4, 64KHz"));
    // The flag texts bring their own separators after the format's last one.
    EXPECT_TRUE(has("SKCTL: 8B | recv ext | send ext | keyboard scan enabled |  | force break | two-tone mode"));
    EXPECT_TRUE(has("External clock: enabled, but not present"));
    EXPECT_TRUE(has("IRQEN:  C1, break key, keyboard, timer1"));
    EXPECT_TRUE(has("IRQST:  F7, sertrans"));
    EXPECT_TRUE(has("Pot positions:    -     3.5   -     -     -     -     -     -  "));
    EXPECT_TRUE(has("Command line: negated"));
    EXPECT_EQ(dump[0].rfind("AUDF1: 10  AUDC1: AF  Output: 0  (", 0), 0u) << dump[0];
    EXPECT_NE(dump[0].find("cycles until fire) (active)"), std::string::npos) << "timer-1 IRQ: a real event";
}

}  // namespace pokey_state_test
