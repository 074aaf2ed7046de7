// The SAP and VGM recorders on the whole machine: a converted test tune plays while the
// recorder runs, and the file it leaves is read back: for SAP type R the frames must be the
// tune's own frames, for VGM the register writes and the waits between them.
#include "../sapplayerhelpers.h"

#include <machine/music/sapwriter.h>
#include <machine/music/vgmwriter.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace recorders_test {

using namespace sapplayerhelpers;

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

uint32 LE32(const std::vector<uint8>& v, size_t pos) {
    return v[pos] | v[pos + 1] << 8 | v[pos + 2] << 16 | (uint32)v[pos + 3] << 24;
}

// Records the named fixture for n frames from the program's start; returns the file.
std::vector<uint8> RecordSAP(const char* name, QVVideoStandard standard, bool dual, uint32 frames) {
    QVTestTempDir dir("qvsaprec");
    Player p(TheFixtures().Executable(name), standard, dual);
    p.Run(0);  // the system's own start-up sounds stay out
    std::unique_ptr<IQVSAPWriter> w(QVCreateSAPWriter());
    QVSimulator& sim = p.M().Sim();
    w->Init(sim.GetEventManager(), &sim.GetPokey(), nullptr, Wide(dir / "out.sap").c_str(),
            standard == kQVVideoStandard_PAL);
    EXPECT_TRUE(p.M().RunFrames(frames));
    w->Shutdown();
    w->CheckExceptions();
    return QVTestReadFile(dir / "out.sap");
}

TEST(SAPWriter, RecordsTheFramesOfAPlayingTune) {
    const std::vector<uint8> rec = RecordSAP("r", kQVVideoStandard_PAL, false, 200);
    const std::string header = "SAP\r\nAUTHOR \"<?>\"\r\nNAME \"<?>\"\r\nTYPE R\r\nTIME 00:0x.xxx\r\n\r\n";
    ASSERT_GT(rec.size(), header.size());
    const std::vector<uint8> body(rec.begin() + (ptrdiff_t)header.size(), rec.end());
    ASSERT_EQ(body.size() % 9, 0u);
    const uint32 n = (uint32)(body.size() / 9);

    // The playing time of the frames written.
    const uint32 ms = (uint32)(n / 49.8607 * 1000.0);
    char time[16];
    snprintf(time, sizeof time, "%02u:%02u.%03u", ms / 60000, ms / 1000 % 60, ms % 1000);
    EXPECT_EQ(std::string((const char*)rec.data(), header.size()),
              "SAP\r\nAUTHOR \"<?>\"\r\nNAME \"<?>\"\r\nTYPE R\r\nTIME " + std::string(time) + "\r\n\r\n");

    // Recording starts at the first audible frame, the tune's second, and follows it frame by
    // frame.
    const std::vector<uint8> tune = TheFixtures().Frames("r", 9);
    ASSERT_GE(n, 150u);

    EXPECT_TRUE(std::equal(body.begin(), body.begin() + 150 * 9, tune.begin() + 9)) << "frames differ";
}

TEST(SAPWriter, StereoHeaderAndFrames) {
    const std::vector<uint8> rec = RecordSAP("rstereo", kQVVideoStandard_NTSC, true, 100);
    const std::string start = "SAP\r\nAUTHOR \"<?>\"\r\nNAME \"<?>\"\r\nNTSC\r\nSTEREO\r\nTYPE R\r\nTIME 00:01.";
    ASSERT_GT(rec.size(), start.size() + 7);
    EXPECT_EQ(std::string((const char*)rec.data(), start.size()), start);
    const size_t headerSize = start.size() + 7;
    EXPECT_EQ((rec.size() - headerSize) % 18, 0u);
    const std::vector<uint8> tune = TheFixtures().Frames("rstereo", 18);
    // The second POKEY sounds from the first frame on, so the recording starts there.
    EXPECT_TRUE(std::equal(rec.begin() + (ptrdiff_t)headerSize, rec.begin() + (ptrdiff_t)headerSize + 18 * 60,
                           tune.begin()));
}

TEST(SAPWriter, SilenceAndTheTimeCap) {
    // Nothing audible: the header alone, with no time.
    QVTestTempDir dir("qvsaprec");
    {
        Player p(TheFixtures().Executable("r"), kQVVideoStandard_NTSC);
        std::unique_ptr<IQVSAPWriter> w(QVCreateSAPWriter());
        QVSimulator& sim = p.M().Sim();
        w->Init(sim.GetEventManager(), &sim.GetPokey(), nullptr, Wide(dir / "quiet.sap").c_str(), false);
        ASSERT_TRUE(p.M().RunFrames(5));
        w->Shutdown();
        w->Shutdown();  // twice is harmless
    }
    const std::vector<uint8> quiet = QVTestReadFile(dir / "quiet.sap");
    EXPECT_EQ(std::string(quiet.begin(), quiet.end()),
              "SAP\r\nAUTHOR \"<?>\"\r\nNAME \"<?>\"\r\nNTSC\r\nTYPE R\r\nTIME 00:00.000\r\n\r\n");

    // An unwritable path fails at Init.
    std::unique_ptr<IQVSAPWriter> w(QVCreateSAPWriter());
    Player p(TheFixtures().Executable("r"), kQVVideoStandard_NTSC);
    EXPECT_THROW(w->Init(p.M().Sim().GetEventManager(), &p.M().Sim().GetPokey(), nullptr,
                         Wide(dir / "no/such/folder.sap").c_str(), false),
                 KQException);
}

struct VgmCommand {
    uint8 mCmd;
    uint8 mReg;
    uint8 mValue;
    uint32 mWait;  // samples, for waits
};

std::vector<VgmCommand> ParseVgm(const std::vector<uint8>& v) {
    std::vector<VgmCommand> cmds;
    size_t pos = 0x100;
    while (pos < v.size()) {
        const uint8 c = v[pos++];
        if (c == 0x66)
            break;
        if (c == 0xBB) {
            cmds.push_back({c, v[pos], v[pos + 1], 0});
            pos += 2;
        } else if (c == 0x61) {
            cmds.push_back({c, 0, 0, (uint32)(v[pos] | v[pos + 1] << 8)});
            pos += 2;
        } else if (c == 0x62 || c == 0x63 || (c & 0xF0) == 0x70) {
            cmds.push_back({c, 0, 0, c == 0x62 ? 735u : c == 0x63 ? 882u : (uint32)(c & 15) + 1});
        } else {
            ADD_FAILURE() << "unexpected command " << (int)c;
            break;
        }
    }
    return cmds;
}

TEST(VgmWriter, RecordsTheWritesOfAPlayingTune) {
    QVTestTempDir dir("qvvgmrec");
    const std::string path = dir / "out.vgm";
    uint32 recordedCycles = 0;
    {
        Player p(TheFixtures().Executable("c"), kQVVideoStandard_NTSC);
        p.Run(10);
        kqrefptr<IQVVgmWriter> w = QVCreateVgmWriter();
        w->Init(Wide(path).c_str(), p.M().Sim());
        const uint32 start = p.M().Sim().GetTimestamp();
        ASSERT_TRUE(p.M().RunFrames(120));
        recordedCycles = p.M().Sim().GetTimestamp() - start;
        w->Shutdown();
        w->CheckExceptions();
    }
    const std::vector<uint8> v = QVTestReadFile(path);
    ASSERT_GT(v.size(), 0x100u);
    EXPECT_EQ(std::string((const char*)v.data(), 4), "Vgm ");
    EXPECT_EQ(LE32(v, 0x04), v.size() - 4);
    EXPECT_EQ(LE32(v, 0x08), 0x172u);
    EXPECT_EQ(LE32(v, 0x34), 0xCCu);
    EXPECT_EQ(LE32(v, 0xB0), 1789773u);

    const std::vector<VgmCommand> cmds = ParseVgm(v);
    // The tune was already playing: the first block holds AUDF1-AUDCTL and SKCTL once each.
    ASSERT_GE(cmds.size(), 10u);
    const uint8 firstRegs[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 15};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(cmds[i].mCmd, 0xBB);
        EXPECT_EQ(cmds[i].mReg, firstRegs[i]);
    }
    EXPECT_EQ(cmds[1].mValue, 0xA8);
    EXPECT_EQ(cmds[9].mValue, 3);

    // Then one AUDF1 change a frame, each followed by a frame's wait (735.9 samples).
    uint32 total = 0, changes = 0;
    for (size_t i = 10; i < cmds.size(); ++i) {
        if (cmds[i].mCmd == 0xBB) {
            EXPECT_EQ(cmds[i].mReg, 0) << i;
            ++changes;
        } else {
            total += cmds[i].mWait;
        }
    }
    EXPECT_NEAR(changes, 120, 2);
    EXPECT_EQ(LE32(v, 0x18), total + [&] {
        uint32 first = 0;
        for (size_t i = 0; i < 10; ++i)
            first += cmds[i].mWait;
        return first;
    }());
    // The final wait runs to the moment recording stopped.
    EXPECT_NEAR(total, recordedCycles * 44100.0 / 1789772.5, 736.0 * 1.5);

    // The Gd3 tag names the system in the fifth UTF-16LE string.
    const size_t gd3 = 0x14 + LE32(v, 0x14);
    ASSERT_LT(gd3 + 12, v.size());
    EXPECT_EQ(std::string((const char*)v.data() + gd3, 4), "Gd3 ");
    EXPECT_EQ(LE32(v, gd3 + 4), 0x100u);
    EXPECT_EQ(gd3 + 12 + LE32(v, gd3 + 8), v.size());
    std::string system;
    for (size_t i = gd3 + 12 + 8; v[i]; i += 2)
        system += (char)v[i];
    EXPECT_EQ(system, "Atari 400/800");
}

TEST(VgmWriter, NothingPlayedLeavesHeaderEndAndTag) {
    QVTestTempDir dir("qvvgmrec");
    const std::string path = dir / "quiet.vgm";
    {
        Player p(TheFixtures().Executable("c"), kQVVideoStandard_NTSC);
        kqrefptr<IQVVgmWriter> w = QVCreateVgmWriter();
        w->Init(Wide(path).c_str(), p.M().Sim());
        ASSERT_TRUE(p.M().RunFrames(3));  // the system is still starting: POKEY is silent
        w->Shutdown();
    }
    const std::vector<uint8> v = QVTestReadFile(path);
    ASSERT_EQ(v.size(), 0x100u + 1 + 12 + 48);
    EXPECT_EQ(v[0x100], 0x66);
    EXPECT_EQ(LE32(v, 0x18), 0u);
}

}  // namespace recorders_test
