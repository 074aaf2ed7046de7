// The drive profiles: every row against the table kept as text beside the tests (one line per
// row, the fields in record order), the rules that follow from it, and what reaches the serial
// interface.
#include <support/testfiles.h>

#include <core/devicesio.h>
#include <core/enumtable.h>
#include <sio/diskprofile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace diskprofile_test {

std::string DiskProfileDump(const char* name, const QVDiskProfile& p) {
    std::ostringstream s;
    s << name;
    for (uint32 v : {(uint32)p.mbReportsMissingDisk, (uint32)p.mbSupportsCmdHighSpeed,
                     (uint32)p.mbSupportsCmdFrameHighSpeed, (uint32)p.mbSupportsCmdPERCOM,
                     (uint32)p.mbSupportsCmdFormatSkewed, (uint32)p.mbSupportsCmdFormatBoot,
                     (uint32)p.mbSupportsCmdGetHighSpeedIndex, (uint32)p.mHighSpeedIndex,
                     (uint32)p.mHighSpeedCmdFrameRateLo, (uint32)p.mHighSpeedCmdFrameRateHi, p.mCyclesPerSIOByte,
                     p.mCyclesPerSIOBit, p.mCyclesPerSIOByteHighSpeedFrame, p.mCyclesPerSIOBitHighSpeedFrame,
                     p.mCyclesPerSIOByteHighSpeedData, p.mCyclesPerSIOBitHighSpeedData, p.mCyclesToACKSent,
                     p.mCyclesToNAKFromFrameEnd, p.mCyclesToNAKFromDeassert, p.mCyclesPerDiskRotation,
                     p.mCyclesPerTrackStep, p.mCyclesForHeadSettle, p.mCyclesSectorOverhead,
                     p.mCyclesCEToDataFrameBase, p.mCyclesCEToDataFramePerByte,
                     p.mCyclesCEToDataFrameHighSpeedDataBase, p.mCyclesCEToDataFrameHighSpeedDataPerByte,
                     p.mCyclesCEToDataFrameHighSpeedFrameBase, p.mCyclesCEToDataFrameHighSpeedFramePerByte,
                     p.mCyclesToStatusComplete, p.mCyclesToPERCOMReadComplete, p.mCyclesToMotorOff,
                     p.mReceiveByteTimeout, p.mReceiveFrameTimeout, (uint32)p.mb1050StepSound,
                     (uint32)p.mb1050Retries, (uint32)p.mExtraInwardSteps, (uint32)p.mbUseLargerSectorSize,
                     (uint32)p.mbPERCOMSetsDensity, (uint32)p.mbTrackBuffer, (uint32)p.mbHappyBufferRule,
                     (uint32)p.mbSector1Unbuffered, (uint32)p.mbCommandDeassertCheck,
                     (uint32)p.mbCommandInterruption, (uint32)p.mbSpinOnDiskChange})
        s << ' ' << v;
    return s.str();
}

TEST(DiskProfile, EveryRowMatchesTheTable) {
    std::ifstream table(QVTestSourceDir(__FILE__) + "/data/diskprofiles.txt");
    std::string line;
    std::vector<std::string> expected;
    while (std::getline(table, line))
        expected.push_back(line);
    ASSERT_EQ(expected.size(), 14u);

    const QVEnumLookupTable& names = QVGetEnumLookupTable<QVDiskEmulationMode>();
    ASSERT_EQ(names.mCount, kQVDiskEmulationModeCount);
    for (uint32 mode = 0; mode < kQVDiskEmulationModeCount; ++mode) {
        const char* name = QVEnumToString(names, mode);
        EXPECT_EQ(DiskProfileDump(name, QVGetDiskProfile((QVDiskEmulationMode)mode)), expected[mode]);
    }
    EXPECT_EQ(DiskProfileDump("Synchromesh", QVGetDiskProfileIndusGTSynchromesh()), expected[12]);
    EXPECT_EQ(DiskProfileDump("SuperSynchromesh", QVGetDiskProfileIndusGTSuperSynchromesh()), expected[13]);
}

TEST(DiskProfile, ModeNames) {
    const QVEnumLookupTable& names = QVGetEnumLookupTable<QVDiskEmulationMode>();
    EXPECT_EQ(QVParseEnum(names, KQStringSpanA("Happy810")).mValue, (uint32)kQVDiskEmulationMode_Happy810);
    EXPECT_EQ(QVParseEnum(names, KQStringSpanA("xf551")).mValue, (uint32)kQVDiskEmulationMode_XF551);
    const QVEnumParseResult<uint32> bad = QVParseEnum(names, KQStringSpanA("1051"));
    EXPECT_FALSE(bad.mValid);
    EXPECT_EQ(bad.mValue, (uint32)kQVDiskEmulationMode_Generic);
}

TEST(DiskProfile, RulesThatFollowFromTheTable) {
    for (uint32 mode = 0; mode < kQVDiskEmulationModeCount; ++mode) {
        SCOPED_TRACE(mode);
        const QVDiskProfile& p = QVGetDiskProfile((QVDiskEmulationMode)mode);
        const bool xf551 = mode == kQVDiskEmulationMode_XF551;
        EXPECT_EQ(p.mCyclesPerDiskRotation, xf551 ? 357955u : 372869u);
        EXPECT_EQ(p.mbCommandDeassertCheck, xf551);
        // 60 s at the NTSC clock over one revolution: 288 or 300 turns a minute.
        EXPECT_NEAR(60.0 * 1789773 / p.mCyclesPerDiskRotation, xf551 ? 300.0 : 288.0, 0.05);

        // POKEY's rate at the divisor $3F returns is 2 * (divisor + 7) cycles a bit; the drive
        // must accept command frames at that rate.
        if (p.mbSupportsCmdGetHighSpeedIndex && p.mbSupportsCmdFrameHighSpeed) {
            const uint32 rate = 2 * (p.mHighSpeedIndex + 7);
            EXPECT_GE(rate, p.mHighSpeedCmdFrameRateLo);
            EXPECT_LE(rate, p.mHighSpeedCmdFrameRateHi);
        }
    }

    for (QVDiskEmulationMode mode : {kQVDiskEmulationMode_810, kQVDiskEmulationMode_Happy810}) {
        EXPECT_FALSE(QVGetDiskProfile(mode).mbSupportsCmdHighSpeed);
        EXPECT_FALSE(QVGetDiskProfile(mode).mbSupportsCmdFrameHighSpeed);
    }
    EXPECT_TRUE(QVGetDiskProfile(kQVDiskEmulationMode_Generic).mbSupportsCmdHighSpeed);
    EXPECT_FALSE(QVGetDiskProfile(kQVDiskEmulationMode_Generic).mbSupportsCmdFrameHighSpeed);

    struct Window {
        QVDiskEmulationMode mMode;
        uint32 mDivisor, mLo, mHi;
    };
    for (const Window& w : {Window{kQVDiskEmulationMode_USDoubler, 10, 33, 35},
                            Window{kQVDiskEmulationMode_Happy1050, 10, 33, 35},
                            Window{kQVDiskEmulationMode_Speedy1050, 9, 31, 33},
                            Window{kQVDiskEmulationMode_Generic57600, 8, 30, 32},
                            Window{kQVDiskEmulationMode_FastestPossible, 0, 14, 14}}) {
        const QVDiskProfile& p = QVGetDiskProfile(w.mMode);
        EXPECT_EQ(p.mHighSpeedIndex, w.mDivisor);
        EXPECT_EQ(p.mHighSpeedCmdFrameRateLo, w.mLo);
        EXPECT_EQ(p.mHighSpeedCmdFrameRateHi, w.mHi);
    }
}

// Records what a drive hands its serial interface.
class DiskProfileRecordingSIO final : public IQVDeviceSIOInterface {
public:
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    uint32 GetAccelTimeSkew() const override { return 0; }
    uint64 GetCommandQueueTime() const override { return 0; }
    uint64 GetCommandFrameEndTime() const override { return 0; }
    uint64 GetCommandDeassertTime() const override { return 0; }
    bool IsActiveCommandAccelerated() const override { return false; }
    void SetCommandDeassertCheckEnabled(bool enable) override { mbDeassertCheck = enable; }
    void SetCommandTruncationEnabled(bool enable) override { mbTruncation = enable; }
    void SetReceiveByteTimeout(uint64 cycles) override { mByteTimeout = cycles; }
    void SetReceiveFrameTimeout(uint64 cycles) override { mFrameTimeout = cycles; }
    void BeginCommand() override {}
    void SendData(const void*, uint32, bool) override {}
    void SendACK() override {}
    void SendNAK() override {}
    void SendComplete(bool) override {}
    void SendError(bool) override {}
    void ReceiveData(uint32, uint32, bool) override {}
    void SetTransferRate(uint32 cyclesPerBit, uint32 cyclesPerByte) override {
        mBit = cyclesPerBit;
        mByte = cyclesPerByte;
    }
    void SetSynchronousTransmit(bool) override {}
    void Delay(uint32) override {}
    void InsertFence(uint32) override {}
    void FlushQueue() override {}
    void EndCommand() override {}
    void HandleCommand(const void*, uint32, bool) override {}
    void SaveActiveCommandState(IQVObjectState**) const override {}
    void LoadActiveCommandState(const IQVObjectState*) override {}

    bool mbDeassertCheck = false;
    bool mbTruncation = false;
    uint64 mByteTimeout = 1;
    uint64 mFrameTimeout = 1;
    uint32 mBit = 1;
    uint32 mByte = 1;
};

TEST(DiskProfile, SerialOptionsReachTheInterface) {
    DiskProfileRecordingSIO sio;
    QVApplyDiskProfileToSIO(QVGetDiskProfile(kQVDiskEmulationMode_1050), sio);
    EXPECT_EQ(sio.mByteTimeout, ~(uint64)0);  // zero: none
    EXPECT_EQ(sio.mFrameTimeout, 465341u);
    EXPECT_FALSE(sio.mbDeassertCheck);
    EXPECT_EQ(sio.mBit, 91u);
    EXPECT_EQ(sio.mByte, 983u);

    QVApplyDiskProfileToSIO(QVGetDiskProfile(kQVDiskEmulationMode_XF551), sio);
    EXPECT_TRUE(sio.mbDeassertCheck);
    EXPECT_EQ(sio.mFrameTimeout, ~(uint64)0);

    QVApplyDiskProfileToSIO(QVGetDiskProfile(kQVDiskEmulationMode_IndusGT), sio);
    EXPECT_TRUE(sio.mbTruncation);

    // A zero byte time goes through unchanged.
    QVSetDiskProfileTransferRate(QVGetDiskProfile(kQVDiskEmulationMode_Generic), kQVDiskTransferSpeed_HighSpeedFrame,
                                 sio);
    EXPECT_EQ(sio.mBit, 34u);
    EXPECT_EQ(sio.mByte, 0u);
    QVSetDiskProfileTransferRate(QVGetDiskProfile(kQVDiskEmulationMode_XF551), kQVDiskTransferSpeed_HighSpeedData,
                                 sio);
    EXPECT_EQ(sio.mBit, 45u);
    EXPECT_EQ(sio.mByte, 451u);
}

}  // namespace diskprofile_test
