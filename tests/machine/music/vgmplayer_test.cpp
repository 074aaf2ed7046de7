// The VGM player device: the file rules of Load (header checks, clock windows, the commands it
// keeps and the ones it skips), the $D240 protocol, playback into POKEY on the whole machine,
// and a round trip through the VGM recorder: a recorded tune played back by the device and
// recorded again gives the same writes at the same sample times.
#include "../sapplayerhelpers.h"

#include <base/stream.h>
#include <chips/audio/music/playerimages.h>
#include <core/devicemanager.h>
#include <machine/music/vgmplayer.h>
#include <machine/music/vgmwriter.h>

#include <cmath>
#include <string>
#include <vector>

namespace vgmplayer_test {

using namespace sapplayerhelpers;

constexpr double kNTSCRate = 1789772.5;

void Put32(std::vector<uint8>& v, size_t pos, uint32 x) {
    for (int i = 0; i < 4; ++i)
        v[pos + i] = (uint8)(x >> (8 * i));
}

// A VGM 1.71 file: data at $100, the POKEY clock at $B0, the commands, $66.
std::vector<uint8> MakeVgm(uint32 clock, const std::vector<uint8>& commands, uint32 version = 0x171,
                           uint32 dataOffset = 0xCC) {
    std::vector<uint8> v(0x100, 0);
    memcpy(v.data(), "Vgm ", 4);
    Put32(v, 8, version);
    Put32(v, 0x34, dataOffset);
    Put32(v, 0xB0, clock);
    v.insert(v.end(), commands.begin(), commands.end());
    v.push_back(0x66);
    Put32(v, 4, (uint32)v.size() - 4);
    return v;
}

std::string LoadOutcome(QVDeviceVGMPlayer& dev, QVPokeyEmulator& pokey, const std::vector<uint8>& file) {
    KQMemoryStream s(file.data(), (uint32)file.size());
    try {
        dev.Load(pokey, kNTSCRate, s);
        return "ok";
    } catch (const KQException& e) {
        return e.c_str();
    }
}

struct Machine {
    Player mPlayer{kqfastvector<uint8>(kQVVGMFrontEnd, sizeof kQVVGMFrontEnd), kQVVideoStandard_NTSC};
    QVSimulator& Sim() { return mPlayer.M().Sim(); }
};

TEST(VGMPlayer, LoadRules) {
    Machine m;
    QVPokeyEmulator& pokey = m.Sim().GetPokey();
    kqrefptr<QVDeviceVGMPlayer> dev(new QVDeviceVGMPlayer);
    struct Case {
        std::vector<uint8> mFile;
        std::string mOutcome;
    };
    std::vector<uint8> wrongId = MakeVgm(1789772, {});
    wrongId[0] = 'v';
    const Case cases[] = {
        {std::vector<uint8>(63, 0), "File is not a VGM format file."},
        {wrongId, "File is not a VGM format file."},
        {MakeVgm(1789772, {}, 0xFF), "File is not a VGM format file."},
        {MakeVgm(1789772, {}, 0x110, 0xCC), "Unable to parse VGM file as the header is invalid."},
        {MakeVgm(1789772, {}, 0x150, 8), "Unable to parse VGM file as the header is invalid."},
        {MakeVgm(1789772, {}, 0x150, 12), "The VGM file does not contain POKEY commands."},
        {MakeVgm(0x40000000, {}), "The VGM file does not contain POKEY commands."},
        {MakeVgm(2000000, {}),
         "The VGM file contains POKEY commands, but the clock rate is too far out of range (2000000 Hz)."},
        {MakeVgm(1789722, {}), "The VGM file contains POKEY commands, but the clock rate is too far out of range "
                               "(1789722 Hz)."},
        {MakeVgm(1789772, {}), "ok"},
        {MakeVgm(1773497, {}), "ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadOutcome(*dev, pokey, c.mFile), c.mOutcome);

    ASSERT_EQ(LoadOutcome(*dev, pokey, MakeVgm(1773447 | 0x40000000, {})), "ok");
    EXPECT_TRUE(dev->IsPAL());
    EXPECT_TRUE(dev->IsDualChip());
    ASSERT_EQ(LoadOutcome(*dev, pokey, MakeVgm(1789772, {})), "ok");
    EXPECT_FALSE(dev->IsPAL());
    EXPECT_FALSE(dev->IsDualChip());
}

TEST(VGMPlayer, CommandsAndEventTimes) {
    Machine m;
    QVPokeyEmulator& pokey = m.Sim().GetPokey();
    kqrefptr<QVDeviceVGMPlayer> dev(new QVDeviceVGMPlayer);
    const double perSample = kNTSCRate / 44100.0;
    auto at = [&](double samples) { return (uint64)(samples * perSample + 0.5); };

    // Waits of every kind, ignored registers, a PCM write of exactly eleven bytes and a data block.
    const std::vector<uint8> cmds = {
        0xBB, 0x00, 0x11,                                        // 0
        0x62, 0xBB, 0x09, 0x22, 0xBB, 0x0A, 0x23,                // STIMER, SKRES ignored
        0xBB, 0x8F, 0x03,                                        // 735: SKCTL (second chip folds in mono)
        0x63, 0x7F,                                              // 882 + 16
        0x68, 0x66, 0xBB, 0, 0, 0, 0, 0, 0, 0xBB, 0x01, 0x02,   // PCM write: 11 argument bytes skipped
        0xBB, 0x01, 0xA4,                                        // 1633
        0x61, 0x10, 0x27,                                        // 10,000
        0x67, 0x66, 0x00, 0x03, 0x00, 0x00, 0x00, 0xBB, 0x02, 0x99,  // data block of 3 bytes skipped
        0x4F, 0xBB, 0x30, 0xBB,                                  // other chips' commands skipped
        0xBB, 0x08, 0x50,                                        // 11,633
    };
    ASSERT_EQ(LoadOutcome(*dev, pokey, MakeVgm(1789772, cmds)), "ok");
    const kqfastvector<QVDeviceVGMPlayer::Event>& ev = dev->GetEvents();
    ASSERT_EQ(ev.size(), 4u);
    const QVDeviceVGMPlayer::Event want[4] = {
        {0, 0, 0x11}, {at(735), 15, 0x03}, {at(1633), 1, 0xA4}, {at(11633), 8, 0x50}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ev[i].mTime, want[i].mTime) << i;
        EXPECT_EQ(ev[i].mReg, want[i].mReg) << i;
        EXPECT_EQ(ev[i].mValue, want[i].mValue) << i;
    }

    // Two chips: the second chip's write of a sample comes half a sample later.
    ASSERT_EQ(LoadOutcome(*dev, pokey, MakeVgm(1789772 | 0x40000000, {0x71, 0xBB, 0x81, 0x05, 0xBB, 0x01, 0x06})),
              "ok");
    ASSERT_EQ(dev->GetEvents().size(), 2u);
    EXPECT_EQ(dev->GetEvents()[0].mTime, at(2));
    EXPECT_EQ(dev->GetEvents()[0].mReg, 1);
    EXPECT_EQ(dev->GetEvents()[1].mTime, at(2.5));
    EXPECT_EQ(dev->GetEvents()[1].mReg, 17);

    // The end-of-file field ends the data; a truncated command is dropped quietly.
    std::vector<uint8> early = MakeVgm(1789772, {0xBB, 0x00, 0x01, 0xBB, 0x00, 0x02});
    Put32(early, 4, 0x100 + 3 - 4);
    ASSERT_EQ(LoadOutcome(*dev, pokey, early), "ok");
    EXPECT_EQ(dev->GetEvents().size(), 1u);
    std::vector<uint8> cut = MakeVgm(1789772, {0xBB, 0x00, 0x01, 0xBB, 0x00});
    cut.pop_back();  // no $66
    Put32(cut, 4, 0x10000);
    ASSERT_EQ(LoadOutcome(*dev, pokey, cut), "ok");
    EXPECT_EQ(dev->GetEvents().size(), 1u);
}

TEST(VGMPlayer, ProtocolAndPlayback) {
    Machine m;
    QVSimulator& sim = m.Sim();
    kqrefptr<QVDeviceVGMPlayer> dev(new QVDeviceVGMPlayer);

    // 90 minutes of waits, one write at the start and one at the end.
    std::vector<uint8> cmds = {0xBB, 0x00, 0x42, 0xBB, 0x01, 0xA5};
    for (uint32 s = 0; s < 90u * 60u * 44100u; s += 65535)
        cmds.insert(cmds.end(), {0x61, 0xFF, 0xFF});
    cmds.insert(cmds.end(), {0xBB, 0x01, 0xA0});
    ASSERT_EQ(LoadOutcome(*dev, sim.GetPokey(), MakeVgm(1789772, cmds)), "ok");
    sim.GetDeviceManager()->AddDevice(dev.get(), false);

    EXPECT_EQ(dev->OnRead(0xD240), 0x3F);
    EXPECT_TRUE(dev->OnWrite(0xD240, 0xA0));
    EXPECT_EQ(dev->OnDebugRead(0xD240), 0x7F);
    std::string id;
    for (int i = 0; i < 4; ++i)
        id += (char)dev->OnRead(0xD241);
    EXPECT_EQ(id, "VGM ");
    EXPECT_EQ(dev->OnRead(0xD241), 0xFF);
    EXPECT_EQ(dev->OnRead(0xD27F), 0xFF);
    EXPECT_EQ(dev->OnRead(0xD23F), -1);
    EXPECT_FALSE(dev->OnWrite(0xD280, 0));

    dev->OnWrite(0xD240, 0xA4);
    uint8 total[4];
    for (uint8& b : total)
        b = (uint8)dev->OnRead(0xD241);
    const uint32 expected90 = (uint32)(90u * 60u * 44100u + 65534u) / 65535u * 65535u;  // the waits written
    const double seconds = expected90 / 44100.0;
    const uint32 h = (uint32)std::lround(seconds * 100);
    EXPECT_EQ(total[0], 0x01);
    EXPECT_EQ(total[1], 0x30);
    EXPECT_EQ(total[2], (uint8)(((h / 100 % 60) / 10) << 4 | (h / 100 % 60) % 10));

    // The front end starts playback from its vertical blank: the first writes go out at once.
    m.mPlayer.Run(3);
    QVPokeyRegisterState st;
    EXPECT_EQ(dev->OnDebugRead(0xD240) & 0x80, 0x80);
    sim.GetPokey().GetRegisterState(st);
    EXPECT_EQ(st.mReg[0], 0x42);
    EXPECT_EQ(st.mReg[1], 0xA5);
    // The front end shows the total time at columns 28-38 of line 2 ($2428).
    const uint16 line2 = 0x2428;
    EXPECT_EQ(m.mPlayer.M().Peek(line2 + 28), 0x10);
    EXPECT_EQ(m.mPlayer.M().Peek(line2 + 29), 0x11);
    EXPECT_EQ(m.mPlayer.M().Peek(line2 + 31), 0x13);
    EXPECT_EQ(m.mPlayer.M().Peek(line2 + 32), 0x10);

    dev->OnWrite(0xD240, 0xA1);
    EXPECT_EQ(dev->OnDebugRead(0xD240) & 0x80, 0);
    sim.GetDeviceManager()->RemoveDevice(dev.get());
}

struct Write {
    uint32 mSample;
    uint8 mReg;
    uint8 mValue;
};

// The writes of a recording with their sample times.
std::vector<Write> Writes(const std::vector<uint8>& v) {
    std::vector<Write> out;
    uint32 t = 0;
    size_t pos = 0x100;
    while (pos < v.size() && v[pos] != 0x66) {
        const uint8 c = v[pos++];
        if (c == 0xBB) {
            out.push_back({t, v[pos], v[pos + 1]});
            pos += 2;
        } else if (c == 0x61) {
            t += v[pos] | v[pos + 1] << 8;
            pos += 2;
        } else {
            t += c == 0x62 ? 735 : c == 0x63 ? 882 : (c & 15) + 1;
        }
    }
    return out;
}

// A tune recorded by the VGM recorder, loaded by the device: the same writes at the same sample
// times; then played on the machine, each write reaches POKEY on its cycle.
TEST(VGMPlayer, RoundTripThroughTheRecorder) {
    QVTestTempDir dir("qvvgmrt");
    const std::string a = dir / "a.vgm";
    {
        Player p(TheFixtures().Executable("c"), kQVVideoStandard_NTSC);
        p.Run(10);
        kqrefptr<IQVVgmWriter> w = QVCreateVgmWriter();
        w->Init(std::wstring(a.begin(), a.end()).c_str(), p.M().Sim());
        ASSERT_TRUE(p.M().RunFrames(60));
        w->Shutdown();
    }
    const std::vector<uint8> recorded = QVTestReadFile(a);
    const std::vector<Write> writes = Writes(recorded);
    ASSERT_GE(writes.size(), 60u);

    Machine m;
    QVSimulator& sim = m.Sim();
    kqrefptr<QVDeviceVGMPlayer> dev(new QVDeviceVGMPlayer);
    ASSERT_EQ(LoadOutcome(*dev, sim.GetPokey(), recorded), "ok");
    const kqfastvector<QVDeviceVGMPlayer::Event>& ev = dev->GetEvents();
    ASSERT_EQ(ev.size(), writes.size());
    for (size_t i = 0; i < ev.size(); ++i) {
        EXPECT_EQ(ev[i].mTime, (uint64)(writes[i].mSample * (kNTSCRate / 44100.0) + 0.5)) << i;
        EXPECT_EQ(ev[i].mReg, writes[i].mReg) << i;
        EXPECT_EQ(ev[i].mValue, writes[i].mValue) << i;
    }

    sim.GetDeviceManager()->AddDevice(dev.get(), false);
    m.mPlayer.Run(1);
    dev->OnWrite(0xD240, 0xA1);
    dev->OnWrite(0xD240, 0xA2);
    const uint32 start = sim.GetTimestamp();
    QVPokeyRegisterState st;
    uint32 checked = 0;
    for (size_t i = 10; i < ev.size() && checked < 30; ++i) {
        if (ev[i].mReg != 0)
            continue;
        const uint32 due = start + (uint32)ev[i].mTime;
        ASSERT_TRUE(m.mPlayer.M().RunCycles(due - sim.GetTimestamp() - 1));
        sim.GetPokey().GetRegisterState(st);
        EXPECT_NE(st.mReg[0], ev[i].mValue) << "early at " << i;
        ASSERT_TRUE(m.mPlayer.M().RunCycles(3));
        sim.GetPokey().GetRegisterState(st);
        EXPECT_EQ(st.mReg[0], ev[i].mValue) << "late at " << i;
        ++checked;
    }
    EXPECT_EQ(checked, 30u);
    sim.GetDeviceManager()->RemoveDevice(dev.get());
}

}  // namespace vgmplayer_test
