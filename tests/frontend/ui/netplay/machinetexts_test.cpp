// The machine texts of online play: short names, the summary, firmware CRCs and names over a
// machine's firmware manager, spec lines from configurations and from lobby sessions, and the
// hosted-game signature.
#include "netplaytestsupport.h"

#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplayactions.h>

#include <base/text.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/settings.h>
#include <machine/simulator.h>
#include <netplay/lobbyclient.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace netplayui_test {

using namespace QVNetplayUI;

TEST(NetplayMachineTexts, ShortNamesAndSummary) {
    EXPECT_STREQ(HardwareModeShort((QVHardwareMode)0), "800");
    EXPECT_STREQ(HardwareModeShort((QVHardwareMode)6), "1400XL");
    EXPECT_STREQ(HardwareModeShort((QVHardwareMode)7), "?");
    EXPECT_STREQ(VideoStandardShort((QVVideoStandard)4), "NTSC50");
    EXPECT_STREQ(VideoStandardShort((QVVideoStandard)5), "?");
    EXPECT_STREQ(MemoryModeShort((QVMemoryMode)12), "320K Compy");
    EXPECT_STREQ(MemoryModeShort((QVMemoryMode)14), "256K");
    EXPECT_STREQ(MemoryModeShort((QVMemoryMode)15), "?");
    MachineConfig c;
    EXPECT_STREQ(MachineConfigSummary(c), "800XL | 320K | NTSC | BASIC off");
    c.hardwareMode = -1;
    c.memoryMode = 13;
    c.videoStandard = 3;
    c.basicEnabled = true;
    EXPECT_STREQ(MachineConfigSummary(c), "? | 576K Compy | PAL60 | BASIC on");
}

TEST(NetplayMachineTexts, SignatureTellsMachinesApartAndCutsWholeCharacters) {
    MachineConfig c;
    c.kernelCRC = 0xABCDEF01;
    EXPECT_EQ(HostedGameSignature("/g/a.atr", c), "/g/a.atr|hw=1|mem=4|vs=0|basic=0|kc=ABCDEF01|bc=00000000");
    c.basicEnabled = true;
    EXPECT_NE(HostedGameSignature("/g/a.atr", c), HostedGameSignature("/g/a.atr", MachineConfig()));
    std::string longPath;
    while (longPath.size() < 500)
        longPath += "\xC3\xA9";  // two bytes each
    const std::string sig = HostedGameSignature("x" + longPath, c);
    EXPECT_LE(sig.size(), 383u);
    EXPECT_GE(sig.size(), 382u);
    EXPECT_NE((uint8)sig.back(), 0xC3u);  // no half character at the cut
}

// A simulator whose firmware manager holds files the test writes.
class NetplayFirmwareTest : public testing::Test {
protected:
    void SetUp() override {
        ClearFirmwareCRCCacheForTests();
        mSim = std::make_unique<QVSimulator>();
        mSim->Init();
        QVSettingsSetSimulator(mSim.get());
    }
    void TearDown() override {
        QVSettingsSetSimulator(nullptr);
        mSim->Shutdown();
        mSim.reset();
        ClearFirmwareCRCCacheForTests();
    }
    uint64 Register(const std::string& file, const std::string& bytes, const wchar_t* name, bool write = true,
                    QVFirmwareType type = kQVFirmwareType_KernelXL) {
        const std::string path = mDir / file;
        if (write)
            std::ofstream(path, std::ios::binary) << bytes;
        QVFirmwareInfo info;
        info.mPath = KQTextU8ToW(path.c_str(), -1);
        info.mName = name;
        info.mType = type;
        mSim->GetFirmwareManager()->AddFirmware(info);
        return QVGetFirmwareIdFromPath(info.mPath.c_str());
    }

    QVTestTempDir mDir;
    ScopedNetplaySettings mSettings;
    std::unique_ptr<QVSimulator> mSim;
};

TEST_F(NetplayFirmwareTest, CRCsAreCachedOnlyWhenTheyLoad) {
    EXPECT_EQ(ComputeFirmwareCRC32(0), 0u);
    const uint64 id = Register("check.rom", "123456789", L"Check OS");
    EXPECT_EQ(ComputeFirmwareCRC32(id), 0xCBF43926u);  // the CRC-32 check value
    const uint64 missing = Register("later.rom", "", L"Later OS", false);
    EXPECT_EQ(ComputeFirmwareCRC32(missing), 0u);
    std::ofstream(mDir / "later.rom", std::ios::binary) << "123456789";
    EXPECT_EQ(ComputeFirmwareCRC32(missing), 0xCBF43926u);  // asked again, not cached as 0
    std::ofstream(mDir / "check.rom", std::ios::binary) << "changed";
    EXPECT_EQ(ComputeFirmwareCRC32(id), 0xCBF43926u);  // a success stays for the run
    const uint64 empty = Register("empty.rom", "", L"Empty OS");
    EXPECT_EQ(ComputeFirmwareCRC32(empty), 0u);
}

TEST_F(NetplayFirmwareTest, NamesSpecLinesAndSessionTokens) {
    Register("check.rom", "123456789", L"My \u00c9 OS");
    bool installed = false;
    EXPECT_STREQ(FirmwareNameForCRC(0xCBF43926u, &installed), "My \xC3\x89 OS");
    EXPECT_TRUE(installed);
    EXPECT_STREQ(FirmwareNameForCRC(0, &installed), "");
    EXPECT_FALSE(installed);
    const QVKnownFirmware* known = QVFirmwareGetKnownByIndex(0);
    ASSERT_NE(known, nullptr);
    const std::string knownName = KQTextWToU8(KQStringW(known->mpName)).c_str();
    EXPECT_EQ(FirmwareNameForCRC(known->mCRC32, &installed), knownName);
    EXPECT_FALSE(installed);
    EXPECT_STREQ(FirmwareNameForCRC(0x12345678u, nullptr), "Unknown");

    MachineConfig c;
    EXPECT_EQ(SpecLineJoin(BuildSpecLineFromConfig(c)), "800XL | NTSC | 320K | default OS | BASIC off");
    c.basicEnabled = true;
    EXPECT_EQ(BuildSpecLineFromConfig(c).tokens[4].text, "default BASIC");
    c.kernelCRC = 0xCBF43926u;
    c.basicCRC = 0x12345678u;
    const SpecLine fromConfig = BuildSpecLineFromConfig(c);
    EXPECT_EQ(SpecLineJoin(fromConfig), "800XL | NTSC | 320K | My \xC3\x89 OS | [12345678]");
    EXPECT_FALSE(fromConfig.missingFirmware);
    c.basicEnabled = false;
    EXPECT_EQ(BuildSpecLineFromConfig(c).tokens[4].text, "BASIC off");

    char knownHex[16];
    snprintf(knownHex, sizeof knownHex, "%08x", known->mCRC32);
    struct Case {
        std::string kernel, basic;
        JoinCompat compat;
        const char* os;
        bool osMissing;
        const char* basicText;
        bool basicMissing;
    };
    const Case cases[] = {
        {"", "", JoinCompat::MissingBoth, "default OS", false, "BASIC off", false},
        {"cbf43926", "", JoinCompat::MissingBoth, "My \xC3\x89 OS", false, "BASIC off", false},  // installed
        {knownHex, knownHex, JoinCompat::MissingBasic, knownName.c_str(), false, knownName.c_str(), true},
        {knownHex, "", JoinCompat::MissingOS, knownName.c_str(), true, "BASIC off", false},
        {"0000", "12G4", JoinCompat::MissingBoth, "[0000]", true, "[12G4]", true},
        {"12345678", "123456789abc", JoinCompat::Ok, "[12345678]", false, "[123456789]", false},
        {"DEADBEEF", "", JoinCompat::MissingOS, "[DEADBEEF]", true, "BASIC off", false},
    };
    for (const Case& k : cases) {
        QVNetplay::LobbySession s;
        s.hardwareMode = "130XE";
        s.memoryMode = "128K";
        s.kernelCRC32 = k.kernel;
        s.basicCRC32 = k.basic;
        const SpecLine line = BuildSpecLineFromSession(s, k.compat);
        ASSERT_EQ(line.tokens.size(), 5u);
        EXPECT_EQ(line.tokens[0].text, "130XE");
        EXPECT_EQ(line.tokens[1].text, "?");
        EXPECT_EQ(line.tokens[2].text, "128K");
        EXPECT_EQ(line.tokens[3].text, k.os) << k.kernel;
        EXPECT_EQ(line.tokens[3].missing, k.osMissing) << k.kernel;
        EXPECT_EQ(line.tokens[4].text, k.basicText) << k.basic;
        EXPECT_EQ(line.tokens[4].missing, k.basicMissing) << k.basic;
        EXPECT_EQ(line.missingFirmware, k.osMissing || k.basicMissing);
    }
}

// The firmware check before a join: 8 hexadecimal digits name a firmware, CRC 0 is never
// installed, an OS must be an OS and a BASIC a BASIC.
TEST_F(NetplayFirmwareTest, JoinCompatibility) {
    Register("os.rom", "123456789", L"Check OS");                                   // CBF43926
    Register("basic.rom", "abc", L"Check BASIC", true, kQVFirmwareType_Basic);  // 352441C2
    struct Case {
        const char* os;
        const char* basic;
        JoinCompat result;
        const char* missing;
    };
    const Case cases[] = {
        {"CBF43926", "352441C2", JoinCompat::Ok, ""},
        {"cbf43926", "", JoinCompat::Ok, ""},
        {"00000000", "", JoinCompat::MissingOS, "00000000"},
        {"12345678", "352441C2", JoinCompat::MissingOS, "12345678"},
        {"CBF43926", "12345678", JoinCompat::MissingBasic, "12345678"},
        {"12345678", "ABCDEF01", JoinCompat::MissingBoth, "12345678"},
        {"352441C2", "CBF43926", JoinCompat::MissingBoth, "352441C2"},  // each of the other kind
        {"CBF4392", "", JoinCompat::Unknown, ""},
        {"CBF4392", "352441C", JoinCompat::Ok, ""},
        {"CBF4392", "12345678", JoinCompat::MissingBasic, "12345678"},
        {"CBF4392G", "", JoinCompat::Unknown, ""},
    };
    for (const Case& c : cases) {
        char missing[9];
        memset(missing, 'x', sizeof missing);
        EXPECT_EQ(CheckJoinCompat(c.os, c.basic, missing), c.result) << c.os << " " << c.basic;
        EXPECT_STREQ(missing, c.missing) << c.os << " " << c.basic;
    }
    EXPECT_EQ(CheckJoinCompat("CBF43926", "", nullptr), JoinCompat::Ok);
    QVSettingsSetSimulator(nullptr);
    EXPECT_EQ(CheckJoinCompat("CBF43926", "352441C2", nullptr), JoinCompat::Unknown);  // no firmware manager
    QVSettingsSetSimulator(mSim.get());
}

TEST_F(NetplayFirmwareTest, CurrentMachineConfiguration) {
    QVSimulator& sim = *mSim;
    const MachineConfig c = CaptureCurrentMachineConfig();
    EXPECT_EQ(c.hardwareMode, (sint32)sim.GetHardwareMode());
    EXPECT_EQ(c.memoryMode, (uint32)sim.GetMemoryMode());
    EXPECT_EQ(c.videoStandard, (uint32)sim.GetVideoStandard());
    EXPECT_EQ(c.basicEnabled, sim.IsBASICEnabled());
    EXPECT_EQ(c.kernelCRC, ComputeFirmwareCRC32(sim.GetKernelId()));
    MachineConfig host;
    host.basicEnabled = true;
    PrefillHostMachineConfigDefaults(host);
    EXPECT_FALSE(host.basicEnabled);
}

}  // namespace netplayui_test
