// The configuration setters: values stored as the machine keeps them (kernel 4, Axlon and
// high-memory sizes, the 65C816 multiplier, the virtual screen), the memory they allocate, what
// a change of hardware mode does without a cold reset, the banking of emulated time across a
// change of video standard, and the options handed on to the services of the layers above.
#include <support/simfakes.h>
#include "simtesthelpers.h"

#include <core/devicecapabilities.h>
#include <core/devicemanager.h>
#include <core/randomfill.h>
#include <cpu/cpuheatmap.h>
#include <machine/machinedevices.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/verifier.h>

#include <cmath>
#include <memory>

namespace simulatorsetters_test {

using Lines = std::vector<std::string>;

// Every device with buttons, the 1400XL, a VBXE core and a 1450XLD disk device in one, made
// through device definitions of the tags the machine asks for.
class SetterTestDevice final
    : public QVDeviceT<IQVDeviceButtons, IQV1400XLDevice, IQVVBXECore, IQV1450XLDiskDevice> {
public:
    // The pointer is kept as given, so the definition must outlive the device; both definitions
    // used here are namespace constants.
    explicit SetterTestDevice(const QVDeviceDefinition* def) : mpDef(def) {}
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = mpDef; }
    // The mask has a bit per button number: 1u << 3 claims button 3, the number that comes back in
    // the "button(3,0)" line when the cartridge switch is thrown.
    uint32 GetSupportedButtons() const override { return 1u << 3; }
    bool IsButtonDepressed(uint32) const override { return false; }
    void ActivateButton(uint32 button, bool state) override { mLog.Add("button(%u,%d)", button, state); }
    void SetOnDiskAttn(kqfunction<void(bool)> fn) override { mOnDiskAttn = std::move(fn); }
    void Set5200Mode(bool enable) override { mLog.Add("vbxe.5200(%d)", enable); }
    IQVGTIAVBXE* GetGTIARenderer() override { return nullptr; }
    uint8* GetLocalMemory() const override { return nullptr; }
    void SetDiskAttn(bool asserted) override { mLog.Add("attn(%d)", asserted); }

    // Shared by all instances, so two devices in one machine write to one log and the lines
    // outlast the devices. SetUp clears it because it also outlasts each test.
    static inline FakeLog mLog;
    // Set by Make1400XL and never reset. It holds no reference, so it may be used only while the
    // machine still has the device.
    static inline SetterTestDevice* mpLast = nullptr;
    const QVDeviceDefinition* mpDef;
    // Holds the line the machine connects for disk attention, so a test can raise it by calling
    // this member.
    kqfunction<void(bool)> mOnDiskAttn;
};

// Declared ahead of its body because the definition needs the function's address while the
// function needs the definition's.
bool Make1400XL(const QVPropertySet&, IQVDevice** device);
const QVDeviceDefinition k1400XLDefinition = {"1400xl", nullptr, L"1400XL", Make1400XL, QVDeviceDefinition::kFlag_Internal};
// It has no creation function, so devices with this definition are made with new by the tests and
// handed to AddDevice.
const QVDeviceDefinition kOtherDefinition = {"settertest", nullptr, L"Setter test", nullptr, 0};

// Returns the device with one reference taken for the caller and notes it in mpLast, which is how
// a test reaches a device that the machine made for itself.
bool Make1400XL(const QVPropertySet&, IQVDevice** device) {
    SetterTestDevice::mpLast = new SetterTestDevice(&k1400XLDefinition);
    *device = SetterTestDevice::mpLast;
    (*device)->AddRef();
    return true;
}

class SimulatorSettersTest : public ::testing::Test {
protected:
    // Init comes first because the steps after it use the machine's device manager and second
    // POKEY. The logs are cleared last, so a test sees what its own calls cause and not what Init
    // did.
    void SetUp() override {
        mSim.Init();
        // Registered under the tag "1400xl", which lets the switch to the 1400XL mode find a way
        // to create the device.
        mSim.GetDeviceManager()->AddDeviceDefinition(&k1400XLDefinition);
        mFactory.mpSecondPokey = &mSim.GetPokey2();
        mFactory.mLog.Clear();
        SetterTestDevice::mLog.Clear();
    }
    void TearDown() override { mSim.Shutdown(); }

    Lines Log(const char* prefix = "") { return mFactory.mLog.With(prefix); }

    // Declared before mSim, so it is destroyed after it: the services' factory and its log are
    // still there while the simulator goes away.
    FakeServiceFactory mFactory;
    QVSimulator mSim;
};
TEST_F(SimulatorSettersTest, KernelAndCPU) {
    // Id 4 is stored as 2, so the later SetKernel(2) asks for what is already in place and must
    // leave the change counter alone.
    mSim.SetKernel(4);
    EXPECT_EQ(mSim.GetKernelId(), 2u);
    // Already in place: nothing is reloaded (a reload counts a configuration change).
    const uint32 loaded = mSim.GetConfigChangeCounter();
    mSim.SetKernel(2);
    EXPECT_EQ(mSim.GetKernelId(), 2u);
    EXPECT_EQ(mSim.GetConfigChangeCounter(), loaded);
    mSim.SetKernel(3);
    EXPECT_GT(mSim.GetConfigChangeCounter(), loaded);

    // The multiplier is clamped to 1 to 24 for the 65C816: 30 becomes 24, 0 becomes 1 and 7 stays.
    // The other two modes store 1 whatever is asked for, as 5 and 24 show.
    const struct {
        QVCPUMode mode;
        uint32 multiplier, stored;
    } cases[] = {
        {QVCPUMode::k65C816, 30, 24}, {QVCPUMode::k65C816, 0, 1}, {QVCPUMode::k65C816, 7, 7},
        {QVCPUMode::k6502, 5, 1},     {QVCPUMode::k65C02, 24, 1},
    };
    for (const auto& c : cases) {
        mSim.SetCPUMode(c.mode, c.multiplier);
        EXPECT_EQ(mSim.GetCPUMode(), c.mode);
        EXPECT_EQ(mSim.GetCPUSubCycles(), c.stored) << c.multiplier;
        // The mode must reach the CPU core too, not just the setting the simulator reports.
        EXPECT_EQ(mSim.GetCPU().GetCPUMode(), c.mode);
    }
    // No change, no count.
    const uint32 changes = mSim.GetConfigChangeCounter();
    // The table ends on the 65C02 with a stored multiplier of 1. The 9 is reduced to 1 before the
    // comparison with the current state, so this request counts as no change.
    mSim.SetCPUMode(QVCPUMode::k65C02, 9);
    EXPECT_EQ(mSim.GetConfigChangeCounter(), changes);
    // Mode and multiplier both change here, yet the counter moves by exactly one.
    mSim.SetCPUMode(QVCPUMode::k65C816, 2);
    EXPECT_EQ(mSim.GetConfigChangeCounter(), changes + 1);
}

TEST_F(SimulatorSettersTest, AxlonMemory) {
    // An 800 with 48K is the base for this test; the memory map is rebuilt before the CPU-side
    // reads and writes below depend on it.
    mSim.SetHardwareMode(kQVHardwareMode_800);
    mSim.SetMemoryMode(kQVMemoryMode_48K);
    mSim.InitMemoryMap();
    QVMemoryManager& mm = *mSim.GetMemoryManager();
    QVMemoryMapState state;

    // The mode is a number of bank bits, limited to 8. The mask follows as (1 << 8) - 1 = 0xFF,
    // just as mode 2 gives 3 and mode 0 gives 0 further down.
    mSim.SetAxlonMemoryMode(12);
    EXPECT_EQ(mSim.GetAxlonMemoryMode(), 8);
    // The state is filled in by the call and does not follow the machine afterwards, so it is
    // fetched again after every change.
    mSim.GetMMU()->GetMemoryMapState(state);
    EXPECT_EQ(state.mAxlonBankMask, 0xFF);
    // 255 extra banks of 16 KB: the last one holds what is written to it, and bank 1 is
    // another block.
    mm.CPUWriteByte(0xCFFF, 0xFF);
    // A write to $CFFF chooses the bank seen at $4000-$7FFF. The first and last byte of that
    // window are used, so a block that is too short or wrongly placed would show.
    mm.CPUWriteByte(0x4000, 0x12);
    mm.CPUWriteByte(0x7FFF, 0x34);
    mm.CPUWriteByte(0xCFFF, 0x01);
    // Same address as the 0x34 above but in bank 1. If the two banks shared memory, bank 255 would
    // read back 0x56 at $7FFF.
    mm.CPUWriteByte(0x7FFF, 0x56);
    mm.CPUWriteByte(0xCFFF, 0xFF);
    EXPECT_EQ(mm.CPUReadByte(0x4000), 0x12);
    EXPECT_EQ(mm.CPUReadByte(0x7FFF), 0x34);

    // Two bank bits leave a mask of 0x03, that is banks 0 to 3. Shrinking from 8 bits happens on
    // the running machine, without a reset.
    mSim.SetAxlonMemoryMode(2);
    mSim.GetMMU()->GetMemoryMapState(state);
    EXPECT_EQ(state.mAxlonBankMask, 0x03);
    // Aliasing is switched on before the write to $0FFF, which then has to act like a write to
    // $CFFF: 0x02 & 0x03 selects bank 2.
    mSim.SetAxlonAliasingEnabled(true);
    EXPECT_TRUE(mSim.GetAxlonAliasingEnabled());
    // The low mirror at $0FFF selects banks too.
    mm.CPUWriteByte(0x0FFF, 0x02);
    mSim.GetMMU()->GetMemoryMapState(state);
    EXPECT_EQ(state.mAxlonBank, 2);

    // Mode 0 takes the extension out again, which shows as an empty mask.
    mSim.SetAxlonMemoryMode(0);
    mSim.GetMMU()->GetMemoryMapState(state);
    EXPECT_EQ(state.mAxlonBankMask, 0);
}

TEST_F(SimulatorSettersTest, HighMemoryBanks) {
    // -1 is the lowest value kept and means no high memory; -5 is raised to it.
    mSim.SetHighMemoryBanks(-5);
    EXPECT_EQ(mSim.GetHighMemoryBanks(), -1);
    EXPECT_FALSE(mSim.GetMemoryManager()->IsHighMemoryEnabled());

    // The upper end is 255 banks, since the 65C816's 24-bit address has 256 banks and bank 0 is
    // the ordinary memory: 255 * 65,536 = 16,711,680 bytes.
    mSim.SetHighMemoryBanks(300);
    EXPECT_EQ(mSim.GetHighMemoryBanks(), 255);
    QVMemoryManager& mm = *mSim.GetMemoryManager();
    EXPECT_TRUE(mm.IsHighMemoryEnabled());
    // Banks 1 to 255: 16,711,680 bytes, all of them RAM.
    mm.CPUExtWriteByte(0xFFFF, 0xFF, 0xA5);
    mm.CPUExtWriteByte(0x0000, 0x01, 0x5A);
    // The arguments are the address within the bank, then the bank. The two bytes are the very
    // last and the very first of the allocation, so they check both ends of the range.
    EXPECT_EQ(mm.CPUExtReadByte(0xFFFF, 0xFF), 0xA5);
    EXPECT_EQ(mm.CPUExtReadByte(0x0000, 0x01), 0x5A);

    // Zero is not the same as -1: high memory counts as enabled with 0 banks and is off only with
    // -1.
    mSim.SetHighMemoryBanks(0);
    EXPECT_EQ(mSim.GetHighMemoryBanks(), 0);
    EXPECT_TRUE(mm.IsHighMemoryEnabled());
    mSim.SetHighMemoryBanks(-1);
    EXPECT_FALSE(mm.IsHighMemoryEnabled());
}

TEST_F(SimulatorSettersTest, VirtualScreen) {
    // Joins width and height into one string, so a single comparison covers both and a failure
    // prints the two values.
    const auto size = [&] {
        int w, h;
        mSim.GetVirtualScreenSize(w, h);
        return std::to_string(w) + "x" + std::to_string(h);
    };
    EXPECT_EQ(size(), "80x24");
    // Each dimension has its own lower limit: 10 becomes 40 for the width and 24 for the height.
    // Both share the upper limit of 255.
    mSim.SetVirtualScreenSize(10, 10);
    EXPECT_EQ(size(), "40x24");
    mSim.SetVirtualScreenSize(300, 300);
    EXPECT_EQ(size(), "255x255");

    // The sizes set so far were only stored, as there was no screen to give them to. Switching on
    // creates it and passes the stored 255x255 before enabling it.
    mSim.SetVirtualScreenEnabled(true);
    mSim.SetVirtualScreenSize(100, 30);
    // The repeated size is dropped: the expected log has a single "vscreen.size(100,30)".
    mSim.SetVirtualScreenSize(100, 30);
    mSim.SetVirtualScreenEnabled(false);
    EXPECT_EQ(Log("vscreen"), (Lines{"vscreen.new", "vscreen.size(255,255)", "vscreen.enable(1)", "vscreen.size(100,30)",
                                     "vscreen.enable(0)", "vscreen.delete"}));
    EXPECT_FALSE(mSim.IsVirtualScreenEnabled());
}

// A change of hardware mode rebuilds the machine around the running program: no cold reset.
TEST_F(SimulatorSettersTest, HardwareModeWithoutColdReset) {
    // Gives a known starting point. The id noted below and the marker byte at $0600 are then
    // compared after each mode change; no CPU cycles run in between, so nothing but the setter
    // could alter them.
    mSim.ColdReset();
    mSim.GetMemoryManager()->CPUWriteByte(0x0600, 0x77);
    const uint32 coldStart = mSim.GetColdStartId();
    mFactory.mLog.Clear();

    // The other definition keeps this device out of the lookups for the tag "1400xl". It is added
    // before the mode change because it has to hear about the change as a VBXE core.
    kqrefptr<SetterTestDevice> vbxe(new SetterTestDevice(&kOtherDefinition));
    mSim.GetDeviceManager()->AddDevice(vbxe.get(), false);
    mSim.SetHardwareMode(kQVHardwareMode_5200);
    EXPECT_EQ(Log("input"), (Lines{"input.5200(1)"}));
    // The 5200 has four controller ports and the XL machines two, so the ignore flag is off here
    // and returns with the 800XL.
    EXPECT_EQ(Log("pen"), (Lines{"pen.ignore34(0)"}));
    EXPECT_EQ(SetterTestDevice::mLog.With("vbxe"), (Lines{"vbxe.5200(1)"}));
    EXPECT_EQ(mSim.GetColdStartId(), coldStart);
    // Raw memory is read instead of the CPU's view, so the result does not depend on what the new
    // mode maps at this address.
    EXPECT_EQ(mSim.GetRawMemory()[0x0600], 0x77);

    mFactory.mLog.Clear();
    mSim.SetHardwareMode(kQVHardwareMode_800XL);
    EXPECT_EQ(Log("input"), (Lines{"input.5200(0)"}));
    EXPECT_EQ(Log("pen"), (Lines{"pen.ignore34(1)"}));
    EXPECT_EQ(mSim.GetRawMemory()[0x0600], 0x77);

    // The 1400XL comes with its device, whose disk-attention line reaches every 1450XLD.
    mSim.SetHardwareMode(kQVHardwareMode_1400XL);
    // Asserted, not just expected, because the lines below call through the device the mode change
    // created.
    ASSERT_NE(mSim.GetDeviceManager()->GetDeviceByTag("1400xl", 0, false, false), nullptr);
    ASSERT_NE(SetterTestDevice::mpLast, nullptr);
    SetterTestDevice::mLog.Clear();
    // Calls the function the machine installed through SetOnDiskAttn. The line goes to the device
    // added by hand and to the 1400XL device itself, as both implement the 1450XLD interface.
    SetterTestDevice::mpLast->mOnDiskAttn(true);
    EXPECT_EQ(SetterTestDevice::mLog.With("attn"), (Lines{"attn(1)", "attn(1)"}));  // both devices
    // Leaving the mode removes the device that came with it, so mpLast must not be used from here
    // on.
    mSim.SetHardwareMode(kQVHardwareMode_800XL);
    EXPECT_EQ(mSim.GetDeviceManager()->GetDeviceByTag("1400xl", 0, false, false), nullptr);
    mSim.GetDeviceManager()->RemoveDevice(vbxe.get());
}

TEST(SimulatorSetters, VideoStandardBanksEmulatedTime) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    QVSimulator& sim = m.Sim();
    // The count need not be zero once the machine is set up, so it is added to the expected
    // values.
    const uint64 start = sim.TicksSinceColdReset();
    ASSERT_TRUE(m.RunCycles(10000));
    const double before = sim.SimulatedSecondsSinceColdReset();
    // NTSC time is 2 / 3,579,545 seconds per machine cycle: 10,000 cycles from the start give
    // about 5.587 ms.
    EXPECT_NEAR(before, (double)(start + 10000) * 2.0 / 3579545, 1e-9);
    sim.SetVideoStandard(kQVVideoStandard_PAL);
    // The time so far must be fixed at the old rate. Converting the same 10,000 cycles at the PAL
    // rate would give about 5.639 ms, and the emulated time would jump by some 51 microseconds.
    EXPECT_DOUBLE_EQ(sim.SimulatedSecondsSinceColdReset(), before);
    ASSERT_TRUE(m.RunCycles(20000));
    // Only the cycles after the change use the PAL rate: 20,000 of them add about 11.278 ms to the
    // banked time.
    EXPECT_NEAR(sim.SimulatedSecondsSinceColdReset(), before + 20000 * 2.0 / 3546895, 1e-9);
    // The tick count itself is not banked or restarted; it runs on across the change, 10,000 +
    // 20,000.
    EXPECT_EQ(sim.TicksSinceColdReset(), start + 30000);
}

TEST_F(SimulatorSettersTest, AccelerationOptionsReachTheirServices) {
    mSim.SetSIOPatchEnabled(true);
    mSim.SetDeviceSIOPatchEnabled(true);
    mSim.SetDiskBurstTransfersEnabled(true);
    EXPECT_TRUE(mSim.IsSIOPatchEnabled() && mSim.GetDeviceSIOPatchEnabled() && mSim.GetDiskBurstTransfersEnabled());
    // The burst settings are independent: turning it on for disks leaves the one for device SIO
    // off.
    EXPECT_FALSE(mSim.GetDeviceSIOBurstTransfersEnabled());
    mSim.SetDeviceCIOBurstTransfersEnabled(true);
    EXPECT_TRUE(mFactory.mpCIO->mbBurst);
    EXPECT_TRUE(mSim.HasCIODevice('H'));
    mSim.SetCIOPatchEnabled('H', true);
    EXPECT_TRUE(mSim.GetCIOPatchEnabled('H'));

    mSim.SetFastBootEnabled(false);
    // The second call finds fast boot already off. One reinitialisation in the whole log shows
    // that a repeat does nothing, and that the setters above did not cause one either.
    mSim.SetFastBootEnabled(false);
    EXPECT_EQ(Log("sio.reinit"), (Lines{"sio.reinit"}));

    // One setting, two receivers: both the SIO and the CIO service have to be told.
    mSim.SetCassetteSIOPatchEnabled(false);
    EXPECT_EQ(Log("sio.cassette"), (Lines{"sio.cassette(0)"}));
    EXPECT_EQ(Log("cio.cassette").size(), 1u);
    mSim.SetCassetteRandomizedStartEnabled(true);
    EXPECT_EQ(Log("tape.random"), (Lines{"tape.random(1)"}));
    mSim.SetCassetteAutoRewindEnabled(false);
    EXPECT_FALSE(mSim.IsCassetteAutoRewindEnabled());

    mSim.SetDiskAccurateTimingEnabled(true);
    mSim.SetDiskSectorCounterEnabled(true);
    EXPECT_TRUE(mSim.IsDiskAccurateTimingEnabled());
    // Both disk options have to reach every drive the factory made, not just the first.
    for (FakeDiskInterface* disk : mFactory.mDisks)
        EXPECT_TRUE(disk->mbAccurate && disk->mbSectorCounter);

    // Helpers made on demand, once.
    mSim.SetFPPatchEnabled(true);
    // A second switch-on must not create another helper, which would show as a second "fp.new";
    // the cheat engine below follows the same rule.
    mSim.SetFPPatchEnabled(true);
    mSim.SetFPPatchEnabled(false);
    mSim.SetCheatEngineEnabled(true);
    mSim.SetCheatEngineEnabled(true);
    mSim.SetCheatEngineEnabled(false);
    EXPECT_EQ(Log("fp"), (Lines{"fp.new", "fp.delete"}));
    EXPECT_EQ(Log("cheat"), (Lines{"cheat.new(C000)", "cheat.delete"}));
    mSim.SetHeatMapEnabled(true);
    QVCPUHeatMap* heatMap = mSim.GetHeatMap();
    ASSERT_NE(heatMap, nullptr);
    mSim.SetHeatMapEnabled(true);
    // The same pointer after a repeated switch-on means the recorded heat map data is kept.
    EXPECT_EQ(mSim.GetHeatMap(), heatMap);
    EXPECT_EQ(mSim.GetCPU().GetHeatMap(), heatMap);
    mSim.SetHeatMapEnabled(false);
    // The CPU holds a plain pointer to the map, so it has to be detached when the map is switched
    // off.
    EXPECT_EQ(mSim.GetCPU().GetHeatMap(), nullptr);
    // Switching the verifier on again keeps the one running, with its checks.
    mSim.SetVerifierEnabled(true);
    QVCPUVerifier* verifier = mSim.GetVerifier();
    ASSERT_NE(verifier, nullptr);
    // The flags serve as a mark: a verifier made anew by the second call would not be expected to
    // carry the 3 set here.
    verifier->SetFlags(3);
    mSim.SetVerifierEnabled(true);
    EXPECT_EQ(mSim.GetVerifier(), verifier);
    EXPECT_EQ(verifier->GetFlags(), 3u);
    EXPECT_EQ(mSim.GetCPU().GetVerifier(), verifier);
    mSim.SetVerifierEnabled(false);
    EXPECT_FALSE(mSim.IsVerifierEnabled());
    EXPECT_EQ(mSim.GetCPU().GetVerifier(), nullptr);

    // The cartridge switch reaches every device with buttons.
    kqrefptr<SetterTestDevice> device(new SetterTestDevice(&kOtherDefinition));
    mSim.GetDeviceManager()->AddDevice(device.get(), false);
    SetterTestDevice::mLog.Clear();
    // The switch position becomes the button state, so false arrives as 0. Just one line is
    // expected, since button 3 is the one the device claims.
    mSim.SetCartridgeSwitch(false);
    EXPECT_EQ(SetterTestDevice::mLog.With("button"), (Lines{"button(3,0)"}));
    mSim.GetDeviceManager()->RemoveDevice(device.get());
}

TEST_F(SimulatorSettersTest, AudioMonitorsFollowTheStereoSetting) {
    // Monitor and scope share the per-POKEY monitor objects. The two numbers in "ui.display" are
    // the monitor and the scope, so this is the monitor alone.
    mSim.SetAudioMonitorEnabled(true);
    EXPECT_EQ(Log(), (Lines{"monitor0.new", "ui.display(1,0)"}));

    // Both taken down (the monitor, then the scope) and the monitor brought back for two POKEYs.
    mFactory.mLog.Clear();
    mSim.SetDualPokeysEnabled(true);
    EXPECT_EQ(Log(), (Lines{"monitor0.delete", "ui.scope(0)", "monitor0.new", "monitor1.new",
                            "ui.display(1,0)"}));
    EXPECT_TRUE(mSim.GetPokey().IsStereoEnabled());

    mFactory.mLog.Clear();
    // The scope uses the monitors that already exist, so no "new" is logged. Switching off the
    // monitor display then deletes nothing, because the scope still needs them.
    mSim.SetAudioScopeEnabled(true);
    mSim.SetAudioMonitorEnabled(false);
    EXPECT_EQ(Log(), (Lines{"ui.scope(1)", "ui.display(0,1)"}));
    mFactory.mLog.Clear();
    // With the last user gone, both monitor objects are deleted, after the UI has let go of the
    // scope.
    mSim.SetAudioScopeEnabled(false);
    EXPECT_EQ(Log(), (Lines{"ui.scope(0)", "monitor0.delete", "monitor1.delete"}));

    mFactory.mLog.Clear();
    // With neither display in use there is nothing to take down or rebuild, so the change of
    // stereo mode leaves the log empty.
    mSim.SetDualPokeysEnabled(false);
    EXPECT_FALSE(mSim.GetPokey().IsStereoEnabled());
    EXPECT_TRUE(Log().empty());

    // The status is sent once on switching on and once for each update; the null on switching off
    // tells the UI to drop it.
    mSim.SetAudioStatusEnabled(true);
    mSim.UpdateAudioStatus();
    mSim.SetAudioStatusEnabled(false);
    EXPECT_EQ(Log("ui.status"), (Lines{"ui.status(set)", "ui.status(set)", "ui.status(null)"}));
}

TEST_F(SimulatorSettersTest, NetplayReseed) {
    // A seed of 0 is replaced by 1.
    mSim.ReseedNetplayRandomState(0);
    EXPECT_EQ(mSim.GetRandomSeed(), 1u);
    uint32 seeds[kQVRandomizationSeedCount];
    std::copy(std::begin(g_QVRandomizationSeeds), std::end(g_QVRandomizationSeeds), seeds);
    // Fills the global table from seed 1 and compares it with the copy taken after the reseed.
    // Equal tables show that the reseed used 1 there as well, and that the table depends on the
    // seed alone.
    QVSetRandomizationSeeds(1);
    EXPECT_TRUE(std::equal(std::begin(seeds), std::end(seeds), std::begin(g_QVRandomizationSeeds)));
    mSim.ReseedNetplayRandomState(0x1234);
    EXPECT_EQ(mSim.GetRandomSeed(), 0x1234u);
}

// Receives the board's settings.
// A profiler factory that records what it is given; its profilers are never run, only attached.
class FakeProfilerFactory final : public IQVCPUProfilerFactory {
public:
    class Profiler final : public IQVCPUProfilerService {
    public:
        explicit Profiler(FakeProfilerFactory& factory) : mFactory(factory) {}
        ~Profiler() override { ++mFactory.mDestroyed; }
        // The factory's address serves as a recognisable value, not as a profiler object. It may
        // be compared but not used through the pointer, so no CPU cycles may run while it is
        // attached.
        QVCPUProfiler* GetCPUProfiler() override { return (QVCPUProfiler*)&mFactory; }
        void BeginFrame() override {}
        void EndFrame() override {}
        FakeProfilerFactory& mFactory;
    };

    // The caller owns the returned service; mDestroyed shows when it gives it up. The arguments
    // are kept to be compared with the machine's own parts.
    IQVCPUProfilerService* CreateCPUProfiler(QVCPUEmulator* cpu, QVCPUEmulatorMemory* memory,
                                             QVCPUEmulatorCallbacks* callbacks, QVScheduler* fast, QVScheduler* slow,
                                             IQVCPUTimestampDecoderProvider* provider) override {
        ++mCreated;
        mpCPU = cpu;
        mpMemory = memory;
        mpCallbacks = callbacks;
        mpFast = fast;
        mpSlow = slow;
        mpProvider = provider;
        return new Profiler(*this);
    }

    int mCreated = 0;
    int mDestroyed = 0;
    QVCPUEmulator* mpCPU = nullptr;
    QVCPUEmulatorMemory* mpMemory = nullptr;
    QVCPUEmulatorCallbacks* mpCallbacks = nullptr;
    QVScheduler* mpFast = nullptr;
    QVScheduler* mpSlow = nullptr;
    IQVCPUTimestampDecoderProvider* mpProvider = nullptr;
};

// The profiler is made once, on the machine's CPU, memory, clock, schedulers and frame timing,
// and attached (the CPU records history) until profiling is switched off or the machine shuts
// down. Without a factory profiling stays off.
TEST_F(SimulatorSettersTest, ProfilerFromTheRegisteredFactory) {
    // No factory is registered yet, so the request is dropped and the setting reads back as off.
    mSim.SetProfilingEnabled(true);
    EXPECT_FALSE(mSim.IsProfilingEnabled());
    EXPECT_EQ(mSim.GetProfiler(), nullptr);

    FakeProfilerFactory factory;
    // Registers the address of a local object for the whole process, so it has to be taken back
    // before this test returns.
    QVSetCPUProfilerFactory(&factory);
    mSim.SetProfilingEnabled(true);
    // The repeated call must not make a second profiler: mCreated stays at 1.
    mSim.SetProfilingEnabled(true);
    EXPECT_EQ(factory.mCreated, 1);
    EXPECT_EQ(factory.mpCPU, &mSim.GetCPU());
    EXPECT_EQ(factory.mpMemory, mSim.GetMemoryManager());
    // The cast yields the address of the callbacks base within the simulator, which need not equal
    // the simulator's own address.
    EXPECT_EQ(factory.mpCallbacks, static_cast<QVCPUEmulatorCallbacks*>(&mSim));
    EXPECT_EQ(factory.mpFast, &mSim.GetScheduler());
    EXPECT_EQ(factory.mpSlow, &mSim.GetSlowScheduler());
    ASSERT_NE(factory.mpProvider, nullptr);
    // The provider is checked by what it answers, so the test does not care which object of the
    // machine implements it.
    EXPECT_EQ(factory.mpProvider->GetTimestampDecoder().mCyclesPerFrame,
              mSim.GetTimestampDecoder().mCyclesPerFrame);
    EXPECT_TRUE(mSim.IsProfilingEnabled());
    EXPECT_EQ(mSim.GetProfiler(), (QVCPUProfiler*)&factory);
    EXPECT_EQ(mSim.GetCPU().GetProfiler(), (QVCPUProfiler*)&factory);
    EXPECT_TRUE(mSim.GetCPU().IsHistoryOn());

    mSim.SetProfilingEnabled(false);
    EXPECT_EQ(factory.mDestroyed, 1);
    EXPECT_FALSE(mSim.IsProfilingEnabled());
    EXPECT_EQ(mSim.GetProfiler(), nullptr);
    EXPECT_EQ(mSim.GetCPU().GetProfiler(), nullptr);
    EXPECT_FALSE(mSim.GetCPU().IsHistoryOn());

    // A second simulator is shut down with profiling still on. Shutdown itself must destroy the
    // profiler and detach it from the CPU; the counts go on from the first simulator, hence 2 and
    // 2.
    QVSimulator other;
    other.Init();
    other.SetProfilingEnabled(true);
    other.Shutdown();
    EXPECT_EQ(factory.mCreated, 2);
    EXPECT_EQ(factory.mDestroyed, 2);
    EXPECT_EQ(other.GetCPU().GetProfiler(), nullptr);
    // Has to come before the local factory goes out of scope.
    QVSetCPUProfilerFactory(nullptr);
}

class U1MBControlledDevice final : public QVDeviceT<IQVDeviceU1MBControllable> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kOtherDefinition; }
    void SetU1MBControl(int control, sint32 value) override { mLog.Add("control(%d,%d)", control, value); }
    // One log per object here, unlike the shared log of SetterTestDevice.
    FakeLog mLog;
};
TEST_F(SimulatorSettersTest, Ultimate1MB) {
    kqrefptr<U1MBControlledDevice> device(new U1MBControlledDevice);
    // Added before the board is switched on, so that the device is present when the first control
    // values are sent out.
    mSim.GetDeviceManager()->AddDevice(device.get(), false);
    // A size other than 1088K, so that the change forced by the board is visible.
    mSim.SetMemoryMode(kQVMemoryMode_64K);
    const uint32 changes = mSim.GetConfigChangeCounter();

    mSim.SetUltimate1MBEnabled(true);
    ASSERT_TRUE(mSim.IsUltimate1MBEnabled());
    EXPECT_EQ(mSim.GetMemoryMode(), kQVMemoryMode_1088K);
    EXPECT_GT(mSim.GetConfigChangeCounter(), changes);
    // Set up, given the built-in recovery firmware and the machine's ROM layers.
    EXPECT_EQ(Log("u1mb"), (Lines{"u1mb.init(1)", "u1mb.firmware(8)", "u1mb.layers(null)", "u1mb.layers(set)"}));
    // The values are logged in decimal: 214 is 0xD6, and the 53952 sent later is 0xD2C0.
    EXPECT_EQ(device->mLog.mLines, (Lines{"control(0,0)", "control(1,214)"}));
    EXPECT_TRUE(mSim.SupportsInternalBasic());
    EXPECT_TRUE(mSim.IsStoragePresent(kQVStorageId_Firmware + 2));
    EXPECT_EQ(mSim.GetKernelLayout(), QVSimulator::kKernelLayout_XL);

    // The board tells the machine of its changes.
    device->mLog.Clear();
    // The state is set before the notification because the machine asks the board for it from
    // within the callback. Only control 0 is sent again; control 1 has not changed.
    mFactory.mpU1MB->mbSoundBoard = true;
    mFactory.mpU1MB->mOnSoundBoard();
    EXPECT_EQ(device->mLog.mLines, (Lines{"control(0,53952)"}));
    mFactory.mpU1MB->mbDirty = true;
    kqfastvector<QVStorageId> dirty;
    // Every kind of storage is asked for, and the board's flash must be the single entry returned.
    mSim.GetDirtyStorage(dirty, kQVStorageKind_All);
    EXPECT_EQ(std::vector<QVStorageId>(dirty.begin(), dirty.end()), (std::vector<QVStorageId>{0x402}));
    mSim.SaveStorage(kQVStorageId_Firmware + 2, L"/tmp/flash.rom");
    EXPECT_EQ(Log("u1mb.save"), (Lines{"u1mb.save(/tmp/flash.rom)"}));

    // Taken out: 1088K stays, the devices hear that the board is gone.
    device->mLog.Clear();
    mFactory.mLog.Clear();
    // The board is shut down before it is deleted, and each of the two controls gets -1 in place
    // of its last value.
    mSim.SetUltimate1MBEnabled(false);
    EXPECT_FALSE(mSim.IsUltimate1MBEnabled());
    EXPECT_EQ(mSim.GetMemoryMode(), kQVMemoryMode_1088K);
    EXPECT_EQ(Log("u1mb"), (Lines{"u1mb.shutdown", "u1mb.delete"}));
    EXPECT_EQ(device->mLog.mLines, (Lines{"control(0,-1)", "control(1,-1)"}));
    EXPECT_FALSE(mSim.IsStoragePresent(kQVStorageId_Firmware + 2));
    mSim.GetDeviceManager()->RemoveDevice(device.get());
}

}  // namespace simulatorsetters_test
