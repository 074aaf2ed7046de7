// The Covox engine and its two devices: edges and their merging, stereo while the sides differ
// (plus one block), mono writes, the decoded range and what passes below it, settings and the
// refusal of ranges past $FFFF, the enable signal, save states, and the PIA-fed form.
#include "soundtesthelpers.h"

#include <base/exception.h>
#include <base/string.h>
#include <core/notifylist.h>
#include <core/propertyset.h>
#include <devices/audio/covox.h>
#include <machine/pia.h>
#include <machine/simulator.h>

namespace covox_test {

// The fixture shared by the tests. Each test declares it ahead of the emulator or device, so the
// scheduler, mixer and bus are destroyed last and the pointers handed to Init stay valid even
// where a test does not call Shutdown.
struct CovoxBench {
    CovoxBench() { SoundTestRun(mScheduler, 1000); }

    // Mixes one block and returns copies of the buffers the edge player received. The list is
    // cleared first, so a result holds this block alone and its size tells mono (1) from stereo
    // (2).
    std::vector<SoundTestBuffer> Mix() {
        mMixer.mEdgePlayer.mBuffers.clear();
        mMixer.Mix(0, 10);
        return mMixer.mEdgePlayer.mBuffers;
    }

    QVScheduler mScheduler;
    SoundTestMixer mMixer;
    SoundTestBus mBus;
};

TEST(Covox, EdgesMergeWithinACycleAndStereoLastsOneBlockPastBalance) {
    CovoxBench b;
    QVCovoxEmulator covox;
    // Without this the engine runs mono, where a write to one address sets all four channels.
    covox.SetFourChannels(true);
    covox.Init(b.mBus.Memory(), &b.mScheduler, &b.mMixer);
    ASSERT_EQ(b.mMixer.mSources.size(), 1u);

    const uint32 t = b.mScheduler.GetTick();
    b.mBus.Write(0xD600, 0x80);  // unchanged: no edge
    b.mBus.Write(0xD600, 0xFF);  // channel 0, left
    b.mBus.Write(0xD603, 0x90);  // channel 3, left, same cycle: merged
    SoundTestRun(b.mScheduler, 5);
    // Left now sums to $FF + $90 and right to $70 + $80, so the sides differ.
    b.mBus.Write(0xD601, 0x70);  // channel 1, right
    EXPECT_TRUE(covox.RequiresStereoMixingNow());

    std::vector<SoundTestBuffer> mixed = b.Mix();
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].mName, "Covox L");
    EXPECT_EQ(mixed[0].mLeftVolume, 1.0f / 256);
    EXPECT_EQ(mixed[0].mRightVolume, 0.0f);
    // Edges carry the change in a side's sum, not its level: $80 to $FF is +127 and $80 to $90 is
    // +16, both at tick t, giving one edge of 143.
    EXPECT_EQ(mixed[0].mEdges, (std::vector<SoundTestEdge>{{t, 127.0f + 16.0f}}));
    EXPECT_EQ(mixed[1].mLeftVolume, 0.0f);
    EXPECT_EQ(mixed[1].mRightVolume, 1.0f / 256);
    EXPECT_EQ(mixed[1].mEdges, (std::vector<SoundTestEdge>{{t + 5, -16.0f}}));

    // Balanced again ($FF + $00 = $70 + $8F): the next block is still stereo, then mono.
    b.mBus.Write(0xD603, 0x00);
    b.mBus.Write(0xD602, 0x8F);
    EXPECT_EQ(b.Mix().size(), 2u);
    // Asked only after the mix above, because that block is the extra stereo one following the
    // return to balance.
    EXPECT_FALSE(covox.RequiresStereoMixingNow());
    covox.WriteMono(0x40);  // both sides move: heard through the left buffer alone
    mixed = b.Mix();
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0].mEdges.size(), 1u);
    EXPECT_EQ(mixed[0].mLeftVolume, 1.0f / 256);
    EXPECT_EQ(mixed[0].mRightVolume, 1.0f / 256);
    EXPECT_EQ(covox.GetEdgeBuffer(true).mEdges.size(), 0u);  // the right side's copy is dropped

    // The device's range starts at $D600 with 256 bytes: $D5FF is not decoded.
    b.mBus.Write(0xD5FF, 0x12);
    // The low two address bits pick the channel, so a decoded $D5FF would have landed in channel
    // 3. That is why this level is the one checked.
    EXPECT_EQ(covox.GetLevel(3), 0x40);
    covox.Shutdown();
    EXPECT_TRUE(b.mMixer.mSources.empty());
}

TEST(Covox, MonoWritesSetEveryChannel) {
    CovoxBench b;
    QVCovoxEmulator covox;
    covox.Init(b.mBus.Memory(), &b.mScheduler, &b.mMixer);
    b.mBus.Write(0xD6A5, 0x20);
    // The repeated value changes nothing, so the block below still holds a single edge.
    b.mBus.Write(0xD6A5, 0x20);
    SoundTestConsole console;
    covox.DumpStatus(console);
    EXPECT_EQ(console.mLines, std::vector<std::string>{"Channel outputs: $20 $20 $20 $20"});
    EXPECT_FALSE(covox.RequiresStereoMixingNow());
    const std::vector<SoundTestBuffer> mixed = b.Mix();
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0].mEdges.size(), 1u);
    // Each side sums two channels, so a mono step counts twice: 2 * (32 - 128) = -192.
    EXPECT_EQ(mixed[0].mEdges[0].mValue, 2.0f * (0x20 - 0x80));

    // A cold reset jumps back to $80 without an edge; a warm reset keeps the levels.
    b.mBus.Write(0xD600, 0x40);
    covox.WarmReset();
    EXPECT_EQ(covox.GetLevel(2), 0x40);
    covox.ColdReset();
    EXPECT_EQ(covox.GetLevel(2), 0x80);
    // The edge from the $40 write had not been mixed yet; the cold reset discards it as well, so
    // nothing is left to play.
    EXPECT_TRUE(b.Mix()[0].mEdges.empty());
}

// Base and size to the decoded range; at $D280 decoded writes stop at the Covox, elsewhere they
// also reach the layer below; writes outside the range pass untouched.
TEST(Covox, DeviceRangesAndPassThrough) {
    // The size is the requested one, while first and last are the inclusive bounds expected from
    // it. A size of 0 picks the default, 128 bytes at $D280 and 256 elsewhere, and 1000 is cut to
    // 256. The outside address lies directly next to the range, to catch a bound that is off by
    // one.
    struct Case {
        uint32 base, size;
        uint32 first, last;
        bool swallows;
        uint16 outside;
        const wchar_t* blurb;
    } cases[] = {
        {0xD280, 0, 0xD280, 0xD2FF, true, 0xD27F, L"$D280-D2FF"},
        {0xD280, 64, 0xD280, 0xD2BF, true, 0xD2C0, L"$D280-D2BF"},
        {0xD600, 64, 0xD600, 0xD63F, false, 0xD640, L"$D600-D63F"},
        {0xD500, 0, 0xD500, 0xD5FF, false, 0xD4FF, L"$D500-D5FF"},
        {0xD700, 1000, 0xD700, 0xD7FF, false, 0xD6FF, L"$D700-D7FF"},
    };
    for (const Case& c : cases) {
        // Packs base and size into one decimal label: $D280 with size 64 reads 53888064.
        SCOPED_TRACE(c.base * 1000 + c.size);
        CovoxBench b;
        kqrefptr<QVDeviceCovox> dev(new QVDeviceCovox);
        QVPropertySet settings;
        settings.SetUint32("base", c.base);
        settings.SetUint32("size", c.size);
        // With one channel, a write anywhere in the range moves level 0, so the write to the last
        // address can be checked through that level.
        settings.SetUint32("channels", 1);
        EXPECT_TRUE(dev->SetSettings(settings));
        dev->InitMemMap(b.mBus.Memory());
        dev->InitScheduling(&b.mScheduler, nullptr);
        dev->InitAudioOutput(&b.mMixer);
        dev->Init();

        uint32 start = 0, end = 0;
        EXPECT_TRUE(dev->GetMappedRange(0, start, end));
        EXPECT_EQ(start, c.first);
        // The reported end is exclusive: $D280-$D2FF comes back as $D280 and $D300.
        EXPECT_EQ(end, c.last + 1);
        EXPECT_FALSE(dev->GetMappedRange(1, start, end));
        KQStringW blurb;
        dev->GetSettingsBlurb(blurb);
        EXPECT_EQ(blurb, c.blurb);
        QVPropertySet out;
        dev->GetSettings(out);
        // The size reads back as the one in effect, not the one asked for: 0 at $D280 returns 128.
        EXPECT_EQ(out.GetUint32("size", 0), c.last - c.first + 1);
        EXPECT_EQ(out.GetUint32("channels", 0), 1u);

        b.mBus.Write((uint16)c.last, 0x11);
        EXPECT_EQ(dev->GetEngine().GetLevel(0), 0x11);
        EXPECT_EQ(b.mBus.mWritesBelow.size(), c.swallows ? 0u : 1u);
        b.mBus.Write(c.outside, 0x22);
        EXPECT_EQ(dev->GetEngine().GetLevel(0), 0x11);
        EXPECT_EQ(b.mBus.mWritesBelow.back(), std::make_pair(c.outside, (uint8)0x22));
        // Reads are not the Covox's.
        EXPECT_EQ(b.mBus.Read((uint16)c.first), 0xEE);
        dev->Shutdown();
    }
}

TEST(Covox, RangesPastTheAddressSpaceAreRefused) {
    // In order: a base already past $FFFF; a default of 256 bytes that would run to $100EF; a base
    // whose end wraps around in 32 bits ($FFFFFFFF + $100 = $FF) and so looks small; and an
    // explicit size that ends at $1007F.
    const uint32 cases[][2] = {{0x10000, 1}, {0xFFF0, 0}, {0xFFFFFFFF, 0}, {0xFF80, 256}};
    for (const auto& c : cases) {
        kqrefptr<QVDeviceCovox> dev(new QVDeviceCovox);
        QVPropertySet settings;
        settings.SetUint32("base", c[0]);
        settings.SetUint32("size", c[1]);
        // A refused call must not store part of the new settings, which the base read back below
        // confirms.
        EXPECT_THROW(dev->SetSettings(settings), KQException) << c[0];
        QVPropertySet out;
        dev->GetSettings(out);
        EXPECT_EQ(out.GetUint32("base", 0), 0xD600u);  // left as it was
    }
    kqrefptr<QVDeviceCovox> dev(new QVDeviceCovox);
    QVPropertySet settings;
    settings.SetUint32("base", 0xFF00);
    EXPECT_TRUE(dev->SetSettings(settings));  // $FF00-$FFFF fits
}

// An enable signal the test can switch. The list holds pointers to the callbacks, not copies, so
// whoever registers one must remove it before the callback is destroyed.
class TestCovoxController final : public IQVCovoxController {
public:
    bool IsCovoxEnabled() const override { return mbEnabled; }
    QVNotifyList<const kqfunction<void(bool)>*>& GetCovoxEnableNotifyList() override { return mList; }
    void Set(bool enabled) {
        // Set before notifying, so a callback that asks IsCovoxEnabled gets the same answer as its
        // argument.
        mbEnabled = enabled;
        mList.Notify([&](const kqfunction<void(bool)>* fn) {
            (*fn)(enabled);
            return false;
        });
    }

    bool mbEnabled = false;
    QVNotifyList<const kqfunction<void(bool)>*> mList;
};

TEST(Covox, EnableSignalGatesWrites) {
    CovoxBench b;
    TestCovoxController controller;
    kqrefptr<QVDeviceCovox> dev(new QVDeviceCovox);
    dev->SetSettings(QVPropertySet());
    dev->InitMemMap(b.mBus.Memory());
    dev->InitScheduling(&b.mScheduler, nullptr);
    dev->InitAudioOutput(&b.mMixer);
    dev->InitCovoxControl(&controller);
    dev->Init();
    EXPECT_EQ(controller.mList.size(), 1u);

    b.mBus.Write(0xD600, 0x10);
    EXPECT_EQ(dev->GetEngine().GetLevel(0), 0x80);
    // While disabled, the write is not taken and reaches the layer below.
    EXPECT_EQ(b.mBus.mWritesBelow.size(), 1u);
    controller.Set(true);
    b.mBus.Write(0xD600, 0x10);
    EXPECT_EQ(dev->GetEngine().GetLevel(0), 0x10);
    controller.Set(false);
    b.mBus.Write(0xD600, 0x30);
    // Disabling only stops further writes; the level stays at $10 and does not return to $80.
    EXPECT_EQ(dev->GetEngine().GetLevel(0), 0x10);

    dev->Shutdown();
    EXPECT_TRUE(controller.mList.empty());
    EXPECT_TRUE(b.mMixer.mSources.empty());
}

TEST(Covox, SaveStates) {
    CovoxBench b;
    QVCovoxEmulator four;
    four.SetFourChannels(true);
    // No memory manager is given, so there is no bus decoding and the channels are set by direct
    // calls.
    four.Init(nullptr, &b.mScheduler, &b.mMixer);
    for (uint8 i = 0; i < 4; ++i)
        four.WriteControl(i, (uint8)(0x10 * (i + 1)));
    kqrefptr<IQVObjectState> state = four.SaveState();
    const auto* st = static_cast<const QVSaveStateCovox*>(state.get());
    ASSERT_EQ(st->volumes.size(), 4u);
    EXPECT_EQ(st->volumes[3], 0x40);

    // Loaded channel by channel: the jumps are heard as edges.
    QVCovoxEmulator other;
    other.SetFourChannels(true);
    other.Init(nullptr, &b.mScheduler, &b.mMixer);
    other.LoadState(state);
    EXPECT_EQ(other.GetLevel(1), 0x20);
    // Channels 0 and 3 jump by -112 and -64 in the same tick and merge into one left edge of -176;
    // channels 1 and 2 do the same on the right with -96 and -80.
    EXPECT_EQ(other.GetEdgeBuffer(false).mEdges.size(), 1u);
    EXPECT_EQ(other.GetEdgeBuffer(true).mEdges.size(), 1u);

    // A mono record does not fit four channels; an empty one resets to $80; another type is
    // refused.
    QVCovoxEmulator mono;
    mono.Init(nullptr, &b.mScheduler, &b.mMixer);
    mono.WriteMono(0x33);
    kqrefptr<IQVObjectState> monoState = mono.SaveState();
    EXPECT_EQ(static_cast<const QVSaveStateCovox*>(monoState.get())->volumes.size(), 1u);
    // The number of volumes must match the channel mode in both directions: one does not load into
    // four channels, nor four into mono.
    EXPECT_THROW(other.LoadState(monoState), QVInvalidSaveStateException);
    EXPECT_THROW(mono.LoadState(state), QVInvalidSaveStateException);
    kqrefptr<QVSaveStateCovox> empty(new QVSaveStateCovox);
    mono.LoadState(empty);
    EXPECT_EQ(mono.GetLevel(0), 0x80);
    // Moves the level off $80 again, so the null state below has something to reset.
    mono.WriteMono(0x33);
    mono.LoadState(nullptr);
    EXPECT_EQ(mono.GetLevel(3), 0x80);
    kqrefptr<QVSaveStatePia> pia(new QVSaveStatePia);
    EXPECT_THROW(mono.LoadState(pia), QVSerializationCastException);
}

// A PIA that keeps the one output callback registered with it. SetOutput calls that callback
// without checking the mask or for null, so a device must have allocated its output first.
class TestPIA final : public IQVDevicePIA {
public:
    int AllocInput() override { return -1; }
    void FreeInput(int) override {}
    void SetInput(int, uint32) override {}
    uint32 GetOutputState() const override { return mOutput; }
    int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) override {
        mFn = fn;
        mData = data;
        mMask = changeMask;
        // A recognisable index, which FreeOutput must be handed back at shutdown.
        return 7;
    }
    void ModifyOutputMask(int, uint32) override {}
    void FreeOutput(int index) override { mFreed = index; }
    uint32 RegisterDynamicInput(bool, const kqfunction<uint8()>&) override { return 0; }
    void UnregisterDynamicInput(bool, uint32) override {}

    void SetOutput(uint32 output) {
        mOutput = output;
        mFn(mData, output);
    }

    // Has bits set above the low byte, so the test shows that only $5A reaches the channels.
    uint32 mOutput = 0x3FF5A;
    QVPIAOutputFn mFn = nullptr;
    void* mData = nullptr;
    uint32 mMask = 0;
    int mFreed = -1;
};

class TestSchedulingService final : public IQVDeviceSchedulingService {
public:
    explicit TestSchedulingService(QVScheduler& s) : mScheduler(s) {}
    QVScheduler* GetMachineScheduler() override { return &mScheduler; }
    QVScheduler* GetSlowScheduler() override { return nullptr; }
    QVScheduler& mScheduler;
};

TEST(Covox, SimulatedCovoxFollowsPortA) {
    CovoxBench b;
    TestPIA pia;
    TestSchedulingService scheduling(b.mScheduler);
    SoundTestDeviceManager manager;
    // The services must be registered before the device is initialised, since it gets its PIA,
    // scheduler and mixer through the manager.
    manager.mServices[kQVServiceID_PIA] = static_cast<IQVDevicePIA*>(&pia);
    manager.mServices[kQVServiceID_SchedulingService] = static_cast<IQVDeviceSchedulingService*>(&scheduling);
    manager.mServices[kQVServiceID_AudioMixer] = static_cast<IQVAudioMixer*>(&b.mMixer);

    kqrefptr<QVDeviceSimCovox> dev(new QVDeviceSimCovox);
    dev->SetManager(&manager);
    dev->Init();
    EXPECT_EQ(pia.mMask, 0xFFu);
    EXPECT_EQ(dev->GetEngine().GetLevel(0), 0x5A);  // the current output at once
    pia.SetOutput(0x1C3);
    // Bit 8 of $1C3 is dropped, and channel 2 follows as channel 0 did, because the port drives
    // all channels together.
    EXPECT_EQ(dev->GetEngine().GetLevel(2), 0xC3);
    dev->ColdReset();
    // A cold reset goes to $80 although the port still outputs $C3; the level is not read from the
    // PIA again.
    EXPECT_EQ(dev->GetEngine().GetLevel(1), 0x80);
    const std::vector<SoundTestBuffer> mixed = b.Mix();
    ASSERT_EQ(mixed.size(), 1u);
    // The edges from the earlier port changes were discarded by the reset.
    EXPECT_EQ(mixed[0].mEdges.size(), 0u);

    dev->Shutdown();
    EXPECT_EQ(pia.mFreed, 7);
    EXPECT_TRUE(b.mMixer.mSources.empty());
}

}  // namespace covox_test
