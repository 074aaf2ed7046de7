// The online-play machine state on whole headless machines: the state hash against an
// independent model, and a resynchronisation state captured on one machine and applied to
// another.

#include <netplay/netplaylog.h>
#include <netplay/netplaystate.h>

#include <base/stream.h>
#include <base/ziparchive.h>
#include <chips/audio/pokey.h>
#include <chips/video/antic.h>
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <machine/simtesthelpers.h>
#include <machine/simulator.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/diskdrive/diskemulator.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace QVNetplay;

namespace {

// The shift gives 0x40000000, which leaves the low 16 bits free, so a CPU address can be ORed in:
// 0x8123 becomes 0x40008123.
constexpr uint32 kMainRAMSpace = 4u << 28;  // the debugger's global address space of main RAM

// Appends the low byte first whatever the host's byte order: 0x11223344 goes out as 44 33 22 11.
void Put32(std::vector<uint8>& out, uint32 v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8)(v >> (8 * i)));
}

// The hash's input, gathered apart from the hash: RAM read through the debugger's view.
std::vector<uint8> StateDump(QVSimulator& sim) {
    // The order and widths below are a contract with statehash_model.py, which gets these bytes
    // with no field markers: 9 CPU bytes, 65536 of RAM, then 18 words (tick, two chips, 15
    // drives), 65617 bytes in all. Change one side and the other must follow.
    std::vector<uint8> out;
    const QVCPUEmulator& cpu = sim.GetCPU();
    for (uint8 b : {(uint8)cpu.GetPC(), (uint8)(cpu.GetPC() >> 8), (uint8)cpu.GetInsnPC(), (uint8)(cpu.GetInsnPC() >> 8),
                    cpu.GetA(), cpu.GetX(), cpu.GetY(), cpu.GetS(), cpu.GetP()})
        out.push_back(b);
    for (uint32 a = 0; a < 0x10000; ++a)
        out.push_back(sim.DebugGlobalReadByte(kMainRAMSpace | a));
    // Only the low 32 bits of the 64-bit tick go in, so ticks a multiple of 2^32 apart look the
    // same here.
    Put32(out, (uint32)sim.GetScheduler().GetTick64());
    Put32(out, sim.GetPokey().GetNetplayDeterminismFingerprint());
    Put32(out, sim.GetAntic().GetNetplayDeterminismFingerprint());
    for (int i = 0; i < 15; ++i) {
        // A drive number without an emulator still adds a zero word, which keeps the dump's length
        // fixed.
        const QVDiskEmulator* d = QVGetDiskDrive(sim.GetDiskEmulator(i));
        Put32(out, d ? d->GetNetplayDeterminismFingerprint() : 0);
    }
    return out;
}

// Passes the dump to the Python model through a temporary file and parses the numbers it prints. A
// failed command is recorded but does not stop the test, so the result may be short or empty and
// callers must check its size before indexing.
std::vector<uint32> RunModel(const std::vector<uint8>& dump) {
    QVTestTempDir dir;
    const std::string path = dir / "state.bin";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the model opens it.
    std::ofstream(path, std::ios::binary).write((const char*)dump.data(), (std::streamsize)dump.size());
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/statehash_model.py' '" +
                                   path + "'",
                               &out),
              0);
    std::vector<uint32> values;
    std::istringstream in(out);
    // Reads whitespace-separated decimal numbers and stops at the first text that is not one.
    for (uint64 v; in >> v;)
        values.push_back((uint32)v);
    return values;
}

TEST(NetplayStateHash, MatchesTheModelWhileTheMachineRuns) {
    const std::vector<uint8> rom = SimTestRom("display");
    QVHeadlessMachine m(SimTestConfig(rom));
    uint32 previous = 0;
    // These are increments, so the checks fall after 0, 1, 8 and 38 frames in total; the zero case
    // tests the machine before it has run a frame.
    for (uint32 frames : {0u, 1u, 7u, 30u}) {
        ASSERT_TRUE(frames == 0 || m.RunFrames(frames));
        const uint32 hash = ComputeSimStateHash(m.Sim());
        const std::vector<uint32> model = RunModel(StateDump(m.Sim()));
        // The model prints the total, the CPU part, four RAM parts and the tick, in that order.
        // This must stop the test on a mismatch, since the lines below index up to 6.
        ASSERT_EQ(model.size(), 7u);
        EXPECT_EQ(hash, model[0]) << frames;
        EXPECT_NE(hash, 0u);
        EXPECT_NE(hash, previous);
        previous = hash;

        // The non-zero filler exposes a field the call forgets to write; gtia, for one, must be
        // actively set to zero to pass.
        SimHashBreakdown b{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        ComputeSimStateHashBreakdown(m.Sim(), b);
        EXPECT_EQ(b.total, hash);
        EXPECT_EQ(b.cpu, model[1]);
        EXPECT_EQ(b.ram0, model[2]);
        EXPECT_EQ(b.ram1, model[3]);
        EXPECT_EQ(b.ram2, model[4]);
        EXPECT_EQ(b.ram3, model[5]);
        EXPECT_EQ(b.schedTick, model[6]);
        EXPECT_EQ(b.gtia, 0u);
        // The model's seven values have no chip parts, so these two are compared with the chips
        // themselves.
        EXPECT_EQ(b.pokey, m.Sim().GetPokey().GetNetplayDeterminismFingerprint());
        EXPECT_EQ(b.antic, m.Sim().GetAntic().GetNetplayDeterminismFingerprint());
    }
    // One byte of RAM changes the hash.
    const uint8 old = m.Sim().DebugGlobalReadByte(kMainRAMSpace | 0x8123);
    // XOR with 1 gives a different value whatever the byte held. No frame runs before it is put
    // back, so the hash must return to the loop's last value.
    m.Sim().DebugGlobalWriteByte(kMainRAMSpace | 0x8123, old ^ 1);
    EXPECT_NE(ComputeSimStateHash(m.Sim()), previous);
    m.Sim().DebugGlobalWriteByte(kMainRAMSpace | 0x8123, old);
    EXPECT_EQ(ComputeSimStateHash(m.Sim()), previous);
}

std::string sLog;

void LogText(QVLogChannel* channel, const char* text) {
    if (channel == &g_QVLCNetplay)
        sLog += text;
}

void LogFormat(QVLogChannel* channel, const char* format, va_list args) {
    // Longer messages are cut to 511 characters, still terminated.
    char buf[512];
    vsnprintf(buf, sizeof buf, format, args);
    LogText(channel, buf);
}

class NetplayResync : public testing::Test {
protected:
    void SetUp() override {
        mSavedWrite = g_pQVLogWrite;
        mSavedWriteV = g_pQVLogWriteV;
        g_pQVLogWrite = LogText;
        g_pQVLogWriteV = LogFormat;
        sLog.clear();
    }
    void TearDown() override {
        // GoogleTest calls this even when an ASSERT ends the test early, so later tests do not
        // inherit the capturing callbacks.
        g_pQVLogWrite = mSavedWrite;
        g_pQVLogWriteV = mSavedWriteV;
    }

private:
    QVLogWriteFn mSavedWrite = nullptr;
    QVLogWriteVFn mSavedWriteV = nullptr;
};

TEST_F(NetplayResync, AppliedStateRunsInStepWithTheSource) {
    const std::vector<uint8> rom = SimTestRom("display");
    QVHeadlessMachine a(SimTestConfig(rom));
    QVHeadlessMachine b(SimTestConfig(rom));
    // Both at the same frame of a session, whose machines have diverged.
    ASSERT_TRUE(a.RunFrames(300));
    ASSERT_TRUE(b.RunFrames(300));
    for (uint32 addr : {0x0080u, 0x2345u, 0x9F00u})
        b.Sim().DebugGlobalWriteByte(kMainRAMSpace | addr, 0xA5);
    ASSERT_NE(ComputeSimStateHash(a.Sim()), ComputeSimStateHash(b.Sim()));

    // Starts with stale bytes, so the capture is tried on a buffer already in use.
    std::vector<uint8> state = {1, 2, 3};
    ASSERT_TRUE(CaptureSavestate(a.Sim(), state));
    ASSERT_GT(state.size(), 22u);
    {
        KQMemoryStream stream(state.data(), (uint32)state.size());
        KQZipArchive zip;
        zip.Init(&stream);
        // The state's document (and the members its records write directly), no info member.
        EXPECT_GE(zip.FindFile("savestate.json"), 0);
        EXPECT_LT(zip.FindFile("savestateinfo.json"), 0);
    }
    EXPECT_NE(sLog.find("resync: captured savestate (" + std::to_string(state.size()) + " bytes)\n"), std::string::npos)
        << sLog;

    ASSERT_TRUE(ApplySavestate(b.Sim(), state.data(), state.size()));
    EXPECT_NE(sLog.find("resync: applied savestate (" + std::to_string(state.size()) + " bytes, RNG reseeded)\n"),
              std::string::npos)
        << sLog;
    // Applying reseeded only b. The source needs the same seed before either machine runs on, or
    // their random values could part.
    a.Sim().ReseedNetplayRandomState(kNetplayMasterSeed);  // the session reseeds both sides
    // The state does not carry the address of the instruction under way, so the two agree from
    // the next frame on, as the session compares them.
    for (int frame = 0; frame < 600; ++frame) {
        ASSERT_TRUE(a.RunFrames(1));
        ASSERT_TRUE(b.RunFrames(1));
        // Stops at the first frame that differs and prints its number, counted from the
        // resynchronisation.
        ASSERT_EQ(ComputeSimStateHash(a.Sim()), ComputeSimStateHash(b.Sim())) << frame;
        ASSERT_EQ(a.GetLastFrameHash(), b.GetLastFrameHash()) << frame;
    }
}

TEST_F(NetplayResync, DamagedStateIsRefusedAndLeavesTheMachineAlone) {
    const std::vector<uint8> rom = SimTestRom("display");
    QVHeadlessMachine a(SimTestConfig(rom));
    QVHeadlessMachine b(SimTestConfig(rom));
    ASSERT_TRUE(a.RunFrames(120));
    // The different frame counts put b in another state than the captured one, so a partly applied
    // state would show.
    ASSERT_TRUE(b.RunFrames(40));
    std::vector<uint8> state;
    ASSERT_TRUE(CaptureSavestate(a.Sim(), state));
    const uint32 before = ComputeSimStateHash(b.Sim());
    // Holds the whole dump, CPU and chip words included, not only RAM.
    const std::vector<uint8> ramBefore = StateDump(b.Sim());

    std::vector<uint8> flipped = state;
    // Flips a single bit a third of the way in; the intact copy is still needed for the empty and
    // truncated cases below.
    flipped[flipped.size() / 3] ^= 0x40;
    // Drops the capture's message, so the searches see only what the refused apply wrote.
    sLog.clear();
    EXPECT_FALSE(ApplySavestate(b.Sim(), flipped.data(), flipped.size()));
    EXPECT_NE(sLog.find("resync: apply failed"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("RNG reseeded"), std::string::npos);

    const std::vector<uint8> junk(1000, 0x5A);
    EXPECT_FALSE(ApplySavestate(b.Sim(), junk.data(), junk.size()));
    EXPECT_FALSE(ApplySavestate(b.Sim(), nullptr, 100));
    EXPECT_FALSE(ApplySavestate(b.Sim(), state.data(), 0));
    EXPECT_FALSE(ApplySavestate(b.Sim(), state.data(), state.size() / 2));
    EXPECT_EQ(ComputeSimStateHash(b.Sim()), before);
    EXPECT_TRUE(StateDump(b.Sim()) == ramBefore);
    // Comes after the comparisons because running a frame changes the state; it shows the machine
    // still works after five refusals.
    ASSERT_TRUE(b.RunFrames(1));
}

}  // namespace
