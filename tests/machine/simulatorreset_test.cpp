/*
 * Checks what warm resets, cold resets and delayed power-on do to the CPU, the RAM and the random
 * seed. The first three tests run a small ROM that keeps counters in zero page, step whole frames
 * and read the counters back, with a recorder noting the reset events sent meanwhile. The last
 * test inspects raw memory right after construction or a cold reset, without running a frame.
 */
#include "simtesthelpers.h"

#include <cstring>
#include <vector>

namespace simulatorreset_test {

// Zero-page locations where the test ROMs leave their results. The VBI count is read as a word, so
// it also takes up 0x81.
constexpr uint16 kVBICount = 0x80;
constexpr uint16 kResets = 0x84;
constexpr uint16 kResetNMIST = 0x85;
constexpr uint16 kResetNMIs = 0x86;

// Records cold and warm resets from its construction on, so the machine's own start-up is not
// included. It registers its own address, so declare it after the machine: it is then destroyed
// first and can still unregister.
class ResetEvents final : public IQVSimulatorCallback {
public:
    explicit ResetEvents(QVSimulator& sim) : mSim(sim) { sim.GetEventManager()->AddCallback(this); }
    ~ResetEvents() { mSim.GetEventManager()->RemoveCallback(this); }
    void OnSimulatorEvent(QVSimulatorEvent event) override {
        if (event == kQVSimEvent_ColdReset || event == kQVSimEvent_WarmReset)
            mEvents.push_back(event);
    }
    QVSimulator& mSim;
    std::vector<uint32> mEvents;
};
TEST(SimulatorReset, WarmResetOnXLResetsTheCPUAndKeepsRAM) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    ResetEvents events(sim);
    ASSERT_TRUE(m.RunFrames(5));
    // The global address carries the CPU address in its low 16 bits; the same byte is read back at
    // 0x3000 after the reset.
    sim.DebugGlobalWriteByte(0x40003000, 0x5A);
    const uint16 vbis = m.PeekWord(kVBICount);
    sim.WarmReset();
    EXPECT_EQ(sim.GetBankRegister(), 0xFF);
    ASSERT_TRUE(m.RunFrames(5));
    // One reset from power-on and one from the warm reset. The counter itself is in RAM, so
    // reaching 2 also relies on RAM being kept.
    EXPECT_EQ(m.Peek(kResets), 2);
    EXPECT_EQ(m.Peek(0x3000), 0x5A);
    EXPECT_GT(m.PeekWord(kVBICount), vbis);
    EXPECT_EQ(events.mEvents, std::vector<uint32>{kQVSimEvent_WarmReset});
}

TEST(SimulatorReset, WarmResetOn800RaisesTheResetNMI) {
    const std::vector<uint8> rom = SimTestRom("vbicount_800");
    QVHeadlessMachine::Config c = SimTestConfig(rom, kQVHardwareMode_800);
    c.mMemoryMode = kQVMemoryMode_48K;
    QVHeadlessMachine m(c);
    QVSimulator& sim = m.Sim();
    ASSERT_TRUE(m.RunFrames(3));
    EXPECT_EQ(m.Peek(kResetNMIs), 0);
    sim.WarmReset();
    ASSERT_TRUE(m.RunFrames(2));
    EXPECT_EQ(m.Peek(kResetNMIs), 1);
    EXPECT_EQ(m.Peek(kResetNMIST) & 0x20, 0x20);
    EXPECT_EQ(m.Peek(kResets), 1);  // the CPU kept running
    // 3 frames before the reset plus 2 after it: the reset NMI costs no vertical blank.
    EXPECT_EQ(m.PeekWord(kVBICount), 5);
}

TEST(SimulatorReset, PowerOnDelayCountsFramesUnpowered) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    for (const auto& [standard, frames] : {std::pair{kQVVideoStandard_NTSC, 30}, std::pair{kQVVideoStandard_PAL, 25}}) {
        QVHeadlessMachine::Config c = SimTestConfig(rom);
        c.mVideoStandard = standard;
        // The delay is in tenths of a second: 5 is half a second, or 30 NTSC frames and 25 PAL
        // frames.
        c.mPowerOnDelay = 5;
        QVHeadlessMachine m(c);
        QVSimulator& sim = m.Sim();
        ResetEvents events(sim);
        int unpowered = 0;
        while (!sim.IsComputerPowered()) {
            sim.WarmReset();  // ignored while unpowered
            ASSERT_TRUE(m.RunFrames(1));
            // The frame in which power comes on is not counted, since the machine is already
            // powered when it ends. The limit below keeps a machine that never powers on from
            // looping forever.
            unpowered += !sim.IsComputerPowered();
            ASSERT_LT(unpowered, 100);
        }
        EXPECT_EQ(unpowered, frames);
        EXPECT_EQ(events.mEvents, std::vector<uint32>{kQVSimEvent_ColdReset});  // the power-on
        EXPECT_EQ(m.Peek(kResets), 0);
        ASSERT_TRUE(m.RunFrames(2));
        EXPECT_EQ(m.Peek(kResets), 1);
    }

    // No delay powers on at once.
    QVHeadlessMachine m(SimTestConfig(rom));
    EXPECT_TRUE(m.Sim().IsComputerPowered());
}

TEST(SimulatorReset, PowerOnMemory) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine::Config c = SimTestConfig(rom);
    c.mMemoryMode = kQVMemoryMode_1088K;
    c.mMemoryClearMode = kQVMemoryClearMode_DRAM1;
    QVHeadlessMachine dram(c);
    const uint8* block = dram.Sim().GetRawMemory();
    for (uint32 a = 0; a < QVSimulator::kMemoryBlockSize; ++a)
        ASSERT_EQ(block[a], a & 1 ? 0x00 : 0xFF) << a;

    c.mMemoryClearMode = kQVMemoryClearMode_Zero;
    QVHeadlessMachine zero(c);
    const uint8* z = zero.Sim().GetRawMemory();
    for (uint32 a = 0; a < QVSimulator::kMemoryBlockSize; ++a)
        ASSERT_EQ(z[a], 0) << a;

    // Random contents follow the locked seed, on every machine and every cold reset.
    c.mMemoryClearMode = kQVMemoryClearMode_Random;
    c.mLockedSeed = 1234;
    QVHeadlessMachine r1(c);
    QVHeadlessMachine r2(c);
    // Two separate machines with the same seed must agree over the whole block, extended memory
    // included.
    EXPECT_EQ(memcmp(r1.Sim().GetRawMemory(), r2.Sim().GetRawMemory(), QVSimulator::kMemoryBlockSize), 0);
    EXPECT_EQ(r1.Sim().GetRandomSeed(), 1234u);
    r2.Sim().ColdReset();
    EXPECT_EQ(memcmp(r1.Sim().GetRawMemory(), r2.Sim().GetRawMemory(), QVSimulator::kMemoryBlockSize), 0);
    c.mLockedSeed = 1235;
    QVHeadlessMachine r3(c);
    EXPECT_NE(memcmp(r1.Sim().GetRawMemory(), r3.Sim().GetRawMemory(), 0x10000), 0);

    // Unlocked, every cold reset takes the next seed.
    r3.Sim().SetLockedRandomSeed(0);
    // A locked seed of 0 means unlocked. The seed is read before the cold reset, which moves it on
    // by one.
    const uint32 seed = r3.Sim().GetRandomSeed();
    r3.Sim().ColdReset();
    EXPECT_EQ(r3.Sim().GetRandomSeed(), seed + 1);

    // Preserving extended memory: later cold resets refill only the first 64 KB.
    QVSimulator& sim = zero.Sim();
    sim.SetPreserveExtendedMemoryEnabled(true);
    sim.SetMemoryClearMode(kQVMemoryClearMode_DRAM1);
    sim.ColdReset();
    // This machine was filled with zeros. The probed offsets are even, where DRAM1 writes 0xFF, so
    // 0x00 means the byte was not refilled; an odd offset would read 0x00 either way.
    EXPECT_EQ(sim.GetRawMemory()[0x2000], 0xFF);
    EXPECT_EQ(sim.GetRawMemory()[0x10000], 0x00);
    EXPECT_EQ(sim.GetRawMemory()[0x43FFFE], 0x00);
    sim.SetPreserveExtendedMemoryEnabled(false);
    sim.ColdReset();
    EXPECT_EQ(sim.GetRawMemory()[0x43FFFE], 0xFF);
}

}  // namespace simulatorreset_test
