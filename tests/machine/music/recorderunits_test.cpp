// The recorders' encodings driven directly: the SAP recorder's TIME value from counted
// vertical blanks, and the VGM recorder's waits and write batching from logged writes placed
// at chosen sample boundaries.
#include "../sapplayerhelpers.h"

#include <machine/music/sapwriter.h>
#include <machine/music/vgmwriter.h>
#include <machine/simeventmanager.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace recorderunits_test {

using namespace sapplayerhelpers;

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The TIME value after n audible vertical blanks.
std::string SAPTime(QVHeadlessMachine& m, uint32 frames, bool pal) {
    QVTestTempDir dir("qvsaptime");
    QVSimulator& sim = m.Sim();
    std::unique_ptr<IQVSAPWriter> w(QVCreateSAPWriter());
    w->Init(sim.GetEventManager(), &sim.GetPokey(), nullptr, Wide(dir / "t.sap").c_str(), pal);
    for (uint32 i = 0; i < frames; ++i)
        sim.GetEventManager()->NotifyEvent(kQVSimEvent_VBLANK);
    w->Shutdown();
    const std::vector<uint8> v = QVTestReadFile(dir / "t.sap");
    const std::string text(v.begin(), v.end());
    const size_t pos = text.find("TIME ");
    EXPECT_NE(pos, std::string::npos);
    EXPECT_EQ(v.size(), text.find("\r\n\r\n") + 4 + 9u * frames);
    return pos == std::string::npos ? "" : text.substr(pos + 5, 9);
}

TEST(SAPWriterTime, FramesToTime) {
    Player p(TheFixtures().Executable("r"), kQVVideoStandard_PAL);
    p.M().Sim().GetPokey().WriteByte(1, 0xA8);  // audible from the first frame
    EXPECT_EQ(SAPTime(p.M(), 3000, true), "01:00.167");
    EXPECT_EQ(SAPTime(p.M(), 3000, false), "00:50.064");
    EXPECT_EQ(SAPTime(p.M(), 300000, true), "99:59.999");  // 6,016 s: capped
    EXPECT_EQ(SAPTime(p.M(), 0, true), "00:00.000");
}

TEST(VgmWriterUnits, WaitsAndBatches) {
    QVTestTempDir dir("qvvgmunit");
    const std::string path = dir / "w.vgm";
    Player p(TheFixtures().Executable("r"), kQVVideoStandard_NTSC);
    QVSimulator& sim = p.M().Sim();
    kqrefptr<IQVVgmWriter> w = QVCreateVgmWriter();
    w->Init(Wide(path).c_str(), sim);
    auto* logger = dynamic_cast<IQVRegisterWriteLogger*>(w.get());
    ASSERT_NE(logger, nullptr);

    // Cycle offsets from the first note at which exactly s samples have passed.
    const double step = std::round(44100.0 * 4294967296.0 / 1789772.5);
    const uint32 t0 = sim.GetTimestamp();
    auto at = [&](uint64 s) { return t0 + (uint32)std::ceil(s * 4294967296.0 / step); };

    std::vector<QVMemoryWriteLogEntry> log = {
        {t0, 0xD201, 0xA8},  // the first note starts the recording
        {t0, 0xD209, 0x00},  // STIMER: not recorded
        {at(735), 0xD200, 0x01},
        {at(735), 0xD200, 0x02},  // two writes in one sample: the later value
        {at(735 + 882), 0xD213, 0x55},  // mono: the second chip folds onto AUDC2
        {at(735 + 882 + 16), 0xD200, 0x03},
        {at(735 + 882 + 16 + 17), 0xD200, 0x04},
        {at(735 + 882 + 16 + 17 + 70000), 0xD200, 0x05},
    };
    logger->LogRegisterWrites(log.data(), log.data() + log.size());
    const uint32 lastWrite = log.back().mTime;
    sim.SetPokeyWriteLogger(nullptr);  // the machine's own writes stay out from here
    ASSERT_TRUE(p.M().RunCycles(lastWrite - sim.GetTimestamp() + 4100));
    w->Shutdown();
    w->CheckExceptions();

    const std::vector<uint8> v = QVTestReadFile(path);
    ASSERT_GT(v.size(), 0x100u + 30u);
    std::vector<uint8> body(v.begin() + 0x100, v.end());
    // The first block: every recorded register once, the note included.
    ASSERT_EQ(body[0], 0xBB);
    ASSERT_EQ(body[3 * 1 + 1], 0x01);
    EXPECT_EQ(body[3 * 1 + 2], 0xA8);
    EXPECT_EQ(body[3 * 9 + 1], 0x0F);
    const std::vector<uint8> rest(body.begin() + 30, body.end());
    const std::vector<uint8> want = {
        0x62,                                // 735
        0xBB, 0x00, 0x02, 0x63,              // 882
        0xBB, 0x03, 0x55, 0x7F,              // 16
        0xBB, 0x00, 0x03, 0x61, 0x11, 0x00,  // 17
        0xBB, 0x00, 0x04, 0x61, 0xFF, 0xFF, 0x61, 0x71, 0x11,  // 70,000
        0xBB, 0x00, 0x05,                    // held to the end: written at Shutdown with its wait
    };
    ASSERT_GE(rest.size(), want.size() + 1);
    EXPECT_EQ(std::vector<uint8>(rest.begin(), rest.begin() + (ptrdiff_t)want.size()), want);
    // The final wait, about 101 samples (4,100 cycles), then the end of the data.
    const uint8 finalWait = rest[want.size()];
    EXPECT_EQ(finalWait, 0x61);
    EXPECT_NEAR(rest[want.size() + 1], 101, 2);
    EXPECT_EQ(rest[want.size() + 3], 0x66);
    const uint32 total = v[0x18] | v[0x19] << 8 | v[0x1A] << 16 | (uint32)v[0x1B] << 24;
    EXPECT_NEAR(total, 735 + 882 + 16 + 17 + 70000 + 101, 2);
}

}  // namespace recorderunits_test
