// The SoundBoard: identification and register windows of the three versions, the math unit's
// edges, the doubled sample memory, the Ultimate1MB override, 1.x stepping against a python
// model, 2.0 stepping (one-shot, 2-byte units near the top), and the 2.0 interrupts.
#include "soundtesthelpers.h"

#include <base/string.h>
#include <core/propertyset.h>
#include <devices/audio/soundboard.h>
#include <machine/irqcontroller.h>
#include <machine/simulator.h>

#include <fstream>
#include <random>

namespace soundboard_test {

struct BoardBench {
    explicit BoardBench(uint32 version, uint32 base = 0xD2C0) : mpBoard(new QVSoundBoardEmulator) {
        SoundTestRun(mScheduler, 777);
        mManager.mServices[kQVServiceID_IRQController] = &mIRQ;
        QVPropertySet settings;
        settings.SetUint32("version", version);
        settings.SetUint32("base", base);
        mpBoard->SetSettings(settings);
        mpBoard->SetManager(&mManager);
        mpBoard->InitMemMap(mBus.Memory());
        mpBoard->InitScheduling(&mScheduler, nullptr);
        mpBoard->InitAudioOutput(&mMixer);
        mpBoard->Init();
        mBase = (uint16)base;
    }
    ~BoardBench() { mpBoard->Shutdown(); }

    void Write(uint32 offset, uint8 value) { mBus.Write((uint16)(mBase + offset), value); }
    uint8 Read(uint32 offset) { return mBus.Read((uint16)(mBase + offset)); }
    void Write16(uint32 offset, uint32 value) {
        Write(offset, (uint8)value);
        Write(offset + 1, (uint8)(value >> 8));
    }
    void Run(uint64 cycles) { SoundTestRun(mScheduler, cycles); }

    QVScheduler mScheduler;
    SoundTestMixer mMixer;
    SoundTestBus mBus;
    QVIRQController mIRQ;
    SoundTestDeviceManager mManager;
    kqrefptr<QVSoundBoardEmulator> mpBoard;
    uint16 mBase;
};

TEST(SoundBoard, IdentificationAndWindows) {
    BoardBench v12(120), v11(110), v20(200);
    const uint8 id12[] = {0x53, 0x42, 0x01, 0x02, 0xFF};
    const uint8 id11[] = {0x53, 0x42, 0x01, 0x01, 0xFF};
    for (uint32 i = 0; i < 5; ++i) {
        EXPECT_EQ(v12.Read(i), id12[i]);
        EXPECT_EQ(v12.Read(0x20 + i), id12[i]);  // the upper half mirrors
        EXPECT_EQ(v11.Read(i), id11[i]);
    }
    EXPECT_EQ(v11.Read(0x1A), 0xFF);
    EXPECT_EQ(v12.Read(0x1A), 0xFF);  // the result starts as $FFFFFFFF
    EXPECT_EQ(v12.Read(0x40), 0xEE);  // past the window: the layer below
    EXPECT_EQ(v12.Read(-1), 0xEE);

    EXPECT_EQ(v20.Read(0x1D), 'S');
    EXPECT_EQ(v20.Read(0x1E), 'B');
    EXPECT_EQ(v20.Read(0x1F), ' ');
    EXPECT_EQ(v20.Read(0x16), 5);
    EXPECT_EQ(v20.Read(0x20), 0xEE);  // 32-byte window
    v20.Write(0x16, 40);
    EXPECT_EQ(v20.mpBoard->GetActiveChannelCount(), 32);
    EXPECT_EQ(v20.Read(0x16), 31);
    // Channel registers read back on 2.0, per selected channel.
    v20.Write(0x14, 0x25);
    EXPECT_EQ(v20.Read(0x14), 5);
    v20.Write(0x02, 0xFF);
    v20.Write(0x0F, 0xFF);
    EXPECT_EQ(v20.Read(0x02), 0x1F);
    EXPECT_EQ(v20.Read(0x0F), 0x4F);
    v20.Write(0x14, 0);
    EXPECT_EQ(v20.Read(0x02), 0x00);

    KQStringW blurb;
    v20.mpBoard->GetSettingsBlurb(blurb);
    EXPECT_EQ(blurb, L"2.0 Preview @ $D2C0");
    QVPropertySet out;
    v11.mpBoard->GetSettings(out);
    EXPECT_EQ(out.GetUint32("version", 0), 110u);
}

TEST(SoundBoard, MathUnit) {
    struct Case {
        uint8 op;
        sint16 a, b;
        uint32 result;
    } cases[] = {
        {0, -300, 7, (uint32)-2100},   {2, -32768, -1, 0x7FFFFFFF}, {2, 5, 0, 0x7FFFFFFF},
        {2, -5, 0, 0x80000000},        {2, -32768, 1, 0x80000000},  {2, 7, -2, (uint32)-229376},
        {4, -1, 0, 0xFFFFFFFF},        {4, -1, 3, 0x55550000},      {4, 1, -1, 0x00010000 / 0xFFFF},
        {3, 1, 1, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op * 1000000 + c.a * 100 + c.b);
        BoardBench b(120);
        b.Write(0x15, c.op);
        b.Write16(0x16, (uint16)c.a);
        b.Write16(0x18, (uint16)c.b);
        uint32 r = 0;
        for (uint32 i = 0; i < 4; ++i)
            r |= (uint32)b.Read(0x1A + i) << (8 * i);
        EXPECT_EQ(r, c.result);
    }
    BoardBench b(120);
    b.Write(0x15, 0);
    b.Write16(0x16, 1000);
    b.Write16(0x18, 1000);
    b.Write(0x15, 1);
    b.Write16(0x18, 1000);  // accumulates: 2 x 10^6
    EXPECT_EQ(b.Read(0x1A) | b.Read(0x1B) << 8 | b.Read(0x1C) << 16, 2000000);
}

TEST(SoundBoard, SampleMemoryIsDoubled) {
    BoardBench b(120);
    b.Write(0x10, 0xFF);
    b.Write(0x11, 0xFF);
    b.Write(0x12, 0xFF);  // bits 18-16 only
    b.Write(0x13, 0xA5);
    b.Write(0x13, 0x5A);
    const uint8* mem = b.mpBoard->GetSampleMemory();
    EXPECT_EQ(mem[0x7FFFF], 0xA5);
    EXPECT_EQ(mem[0xFFFFF], 0xA5);
    EXPECT_EQ(mem[0], 0x5A);
    EXPECT_EQ(mem[0x80000], 0x5A);
    // Reads go through the port too; the debugger's view does not advance it.
    b.Write(0x10, 0xFF);
    b.Write(0x11, 0xFF);
    b.Write(0x12, 0x07);
    EXPECT_EQ(b.mBus.Memory()->CPUDebugReadByte(b.mBase + 0x13), 0xA5);
    EXPECT_EQ(b.Read(0x13), 0xA5);
    EXPECT_EQ(b.Read(0x13), 0x5A);

    BoardBench v20(200);
    v20.Write(0x10, 0xFF);
    v20.Write(0x11, 0xFF);
    v20.Write(0x12, 0xFF);
    EXPECT_EQ(v20.Read(0x12), 0x1F);
    v20.Write(0x13, 0x77);
    EXPECT_EQ(v20.mpBoard->GetSampleMemory()[0x1FFFFF], 0x77);
    EXPECT_EQ(v20.mpBoard->GetSampleMemory()[0x3FFFFF], 0x77);
}

TEST(SoundBoard, Ultimate1MBOverride) {
    BoardBench b(120, 0xD600);
    uint32 start = 0, end = 0;
    EXPECT_TRUE(b.mpBoard->GetMappedRange(0, start, end));
    EXPECT_EQ(start, 0xD600u);
    EXPECT_EQ(end, 0xD700u);
    EXPECT_EQ(b.mBus.Read(0xD600), 0x53);

    b.mpBoard->SetU1MBControl(0, 0);  // the board hides it
    EXPECT_EQ(b.mBus.Read(0xD600), 0xEE);
    EXPECT_EQ(b.mBus.Read(0xD2C0), 0xEE);
    EXPECT_FALSE(b.mpBoard->GetMappedRange(0, start, end));
    b.mpBoard->SetU1MBControl(1, 0xD2C0);  // the VBXE page is not the board's
    EXPECT_EQ(b.mBus.Read(0xD2C0), 0xEE);
    b.mpBoard->SetU1MBControl(0, 0xD2C0);
    EXPECT_EQ(b.mBus.Read(0xD2C0), 0x53);
    EXPECT_EQ(b.mBus.Read(0xD2FF), 0xFF);
    EXPECT_EQ(b.mBus.Read(0xD600), 0xEE);

    BoardBench v20(200, 0xD500);
    v20.mpBoard->SetU1MBControl(0, 0);
    EXPECT_EQ(v20.mBus.Read(0xD51D), 'S');
}

uint8 SoundBoardTestByte(uint32 a) {
    return (uint8)(((uint64)(a & 0x7FFFF) * 2654435761u) >> 16);
}

// Eight channels with random settings (one crossing the top of the memory, one with repeat =
// end, one with frequency 0, one silent, one keyed off and on midway) stepped over irregular
// blocks, against the python model's steps.
TEST(SoundBoard, ChannelsOfVersion1MatchTheStepModel) {
    BoardBench b(120);
    b.Write(0x10, 0);
    b.Write(0x11, 0);
    b.Write(0x12, 0);
    for (uint32 a = 0; a < 0x80000; ++a)
        b.Write(0x13, SoundBoardTestByte(a));

    std::mt19937 gen(1234);
    auto rng = [&gen] { return (uint32)gen(); };
    struct Ch {
        uint32 start, end, repeat, freq, vol, pan;
    } chans[8];
    for (uint32 i = 0; i < 8; ++i) {
        Ch& c = chans[i];
        c = {rng() & 0x7FFFF, 1 + rng() % 3000, 0, 0x1000 + rng() % 0xF000, rng() & 0xFF, rng() & 0xFF};
        c.repeat = rng() % c.end;
    }
    chans[1].start = 0x7FF00;  // reads past the top: the copy of the bottom
    chans[2].repeat = chans[2].end;
    chans[3].freq = 0;
    chans[4].vol = 0;

    QVTestTempDir dir("sb1x");
    std::ofstream f(dir / "sb1x.txt");
    f.precision(10);
    for (uint32 i = 0; i < 8; ++i) {
        const Ch& c = chans[i];
        b.Write(0x14, (uint8)i);
        b.Write(0x00, (uint8)c.start);
        b.Write(0x01, (uint8)(c.start >> 8));
        b.Write(0x02, (uint8)(c.start >> 16));
        b.Write16(0x03, c.end);
        b.Write16(0x05, c.repeat);
        b.Write16(0x07, c.freq);
        b.Write(0x09, (uint8)c.vol);
        b.Write(0x0A, (uint8)c.pan);
        b.Write(0x0F, 1);
        f << "ch " << i << ' ' << c.start << ' ' << c.end << ' ' << c.repeat << ' ' << c.freq << ' ' << c.vol << ' '
          << c.pan << '\n';
    }
    f << "t0 " << b.mScheduler.GetTick() << '\n';

    const uint32 blocks[] = {7, 6, 1000, 13, 5000, 3, 28 * 273, 9, 20000, 1, 1, 40000};
    for (size_t k = 0; k < std::size(blocks); ++k) {
        b.Run(blocks[k]);
        if (k == 6) {
            b.Write(0x14, 5);
            b.Write(0x0F, 0);  // catches up, then back to the start
            b.Write(0x0F, 1);
            f << "flush " << b.mScheduler.GetTick() << "\nkeyoff 5\n";
        } else {
            b.mMixer.Mix(0, 10);
            f << "flush " << b.mScheduler.GetTick() << '\n';
        }
    }
    b.mMixer.Mix(0, 10);
    uint32 edges = 0;
    for (const SoundTestBuffer& buf : b.mMixer.mEdgePlayer.mBuffers) {
        EXPECT_TRUE(buf.mLeftVolume == 0 || buf.mRightVolume == 0);
        EXPECT_FLOAT_EQ(buf.mLeftVolume + buf.mRightVolume, 3.0273036e-08f);
        for (const SoundTestEdge& e : buf.mEdges) {
            f << "got " << (buf.mName == "SoundBoard L" ? 'L' : 'R') << ' ' << e.mTime << ' ' << e.mValue << '\n';
            ++edges;
        }
    }
    f.close();
    EXPECT_GT(edges, 1000u);
    EXPECT_EQ(RunSoundModel("sb1x " + dir / "sb1x.txt"), "ok");
}

// A channel's 2.0 step: looping form wraps to the repeat point; one-shot form with interrupts
// stops one step before the limit, clears its key bit, and raises the interrupt at that step
// (with 16 channels the step is 2^32 per unit of frequency).
TEST(SoundBoard, Version2OneShotStopsEarlyAndInterruptsOnTime) {
    BoardBench b(200);
    b.Write(0x16, 15);  // 16 channels: a step every 16 cycles
    b.Write(0x15, 0x40);
    b.Write(0x14, 0);
    b.Write16(0x03, 100);    // end: 100 bytes
    b.Write16(0x07, 0x0C00);  // 0x0C00 x 2^32 / 2^47 = 3/32 byte a step
    b.Write(0x09, 255);
    b.Write(0x10, 0);
    b.Write(0x11, 0);
    b.Write(0x12, 0);
    for (int i = 0; i < 100; ++i)
        b.Write(0x13, (uint8)(i * 2 + 1));
    const uint64 start = b.mScheduler.GetTick64();
    b.Write(0x0F, 0x41);
    // The step that would reach 100 bytes: ceil(100 x 32 / 3) = 1,067; it is not played.
    const uint64 due = start + 1067 * 16;
    EXPECT_EQ(b.mpBoard->GetDeadline(0), due);
    EXPECT_FALSE(b.mpBoard->IsIRQAsserted());
    b.Run(due - 1 - b.mScheduler.GetTick64());
    EXPECT_FALSE(b.mpBoard->IsIRQAsserted());
    EXPECT_EQ(b.Read(0x0F) & 0x81, 0x01);
    b.Run(1);
    EXPECT_TRUE(b.mpBoard->IsIRQAsserted());
    EXPECT_EQ(b.Read(0x15), 0xC0);
    b.Run(100);
    b.mMixer.Mix(0, 10);
    EXPECT_EQ(b.Read(0x0F), 0x80 | 0x40);  // stopped, due
    EXPECT_EQ(b.mpBoard->GetChannel(0).mPosition, (uint64)1067 * (0x0C00ull << 32));
    // The last sample played is byte 99 (the 1,066th step reads at 1,065 x 3/32 = 99.8).
    float level = 0;
    for (const SoundTestBuffer& buf : b.mMixer.mEdgePlayer.mBuffers)
        for (const SoundTestEdge& e : buf.mEdges)
            level += e.mValue;
    EXPECT_EQ(level, (float)((99 * 2 + 1 - 128) * 255 * 255));

    // Acknowledged by writing the control.
    b.Write(0x0F, 0x40);
    EXPECT_FALSE(b.mpBoard->IsIRQAsserted());
    EXPECT_EQ(b.Read(0x15), 0x40);
}

// With 2-byte units, an end of $FFFF and 32 channels the limit lies within one step of 2^64:
// from $8001 the 16,384th step would pass 2^64, and the channel must wrap to its repeat point
// rather than overflow back towards its start.
TEST(SoundBoard, Version2WrapsNearTheTopOfTheRange) {
    BoardBench b(200);
    b.Write(0x16, 31);
    b.Write(0x14, 3);
    b.Write16(0x03, 0xFFFF);
    b.Write16(0x05, 0x1234);
    b.Write16(0x07, 0xFFFF);
    b.Write16(0x0D, 0x8001);  // key-off position, in 2-byte units
    b.Write(0x0F, 0x08);
    EXPECT_EQ(b.mpBoard->GetChannel(3).mPosition, (uint64)0x8001 << 48);
    b.Write(0x0F, 0x09);
    b.Run(32 * 16383);
    b.mMixer.Mix(0, 10);
    EXPECT_EQ(b.mpBoard->GetChannel(3).mLooped, 0);
    b.Run(32);
    b.mMixer.Mix(0, 10);
    const QVSoundBoardEmulator::Channel& ch = b.mpBoard->GetChannel(3);
    EXPECT_EQ(ch.mLooped, 1);
    EXPECT_EQ(ch.mPosition, (uint64)0x1234 << 48);

    // The key-off position in 1-byte units.
    b.Write(0x0F, 0x00);
    EXPECT_EQ(b.mpBoard->GetChannel(3).mPosition, (uint64)0x8001 << 47);
}

}  // namespace soundboard_test
