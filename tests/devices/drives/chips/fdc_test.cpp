// The floppy disk controller: command sequences of each type on the disk fixtures of the media
// tests (disk_fixtures.py, and protected_formats.py's ATX disk with missing, bad-CRC, weak and
// phantom sectors), with status, DRQ/INTRQ and the times the data sheets give: step rates,
// settle delays, index pulses at 288 and 300 rpm, ID and data fields at the FM and MFM byte
// rates. The scheduler runs at 1 MHz, so a tick is a microsecond.
#include <devices/drives/chips/fdc.h>

#include "../../../media/mediatesthelpers.h"

#include <media/disk/diskimage.h>
#include <sio/disk.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace fdc_test {

constexpr uint32 kRate = 1000000;

// The contents disk_fixtures.py gives a 1-based sector.
std::vector<uint8> Pattern(uint32 sector, uint32 length) {
    std::vector<uint8> v(length);
    for (uint32 j = 0; j < length; ++j)
        v[j] = (uint8)((sector * 7 + j * 13 + 1 + (sector >> 8) * 3) & 0xFF);
    return v;
}

// protected_formats.py's sector contents.
std::vector<uint8> ATXBytes(uint32 track, uint32 number, uint32 n, uint32 salt = 0) {
    std::vector<uint8> v(n);
    for (uint32 i = 0; i < n; ++i)
        v[i] = (uint8)((track * 31 + number * 7 + i * 3 + salt) & 0xFF);
    return v;
}

kqrefptr<IQVDiskImage> Load(const std::string& path) {
    IQVDiskImage* p = nullptr;
    QVLoadDiskImage(QVTestW(path).c_str(), &p);
    kqrefptr<IQVDiskImage> r(p);
    p->Release();
    return r;
}

class FDCDisk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new QVTestTempDir("qvfdc");
        QVTestRunMediaScript("disk_fixtures.py", *sDir / "");
        QVTestRunMediaScript("disk/protected_formats.py", "atx-fixtures " + (*sDir / ""));
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    static kqrefptr<IQVDiskImage> Image(const std::string& name) { return Load(*sDir / name); }

    static QVTestTempDir* sDir;
};

QVTestTempDir* FDCDisk::sDir = nullptr;

struct Bench {
    explicit Bench(QVFDCType type = kQVFDCType_2793, float rpm = 300.0f) : mRpm(rpm) {
        mSch.SetRate(kRate, 1);
        mFdc.SetOnStep([this](bool in) {
            mSteps.emplace_back(Time(), in);
            if (in)
                ++mHead;
            else if (mHead > 0)
                --mHead;
            mFdc.SetCurrentTrack(2 * mHead, mHead == 0);
        });
        mFdc.SetOnMotorChange([this](bool on) {
            mMotor.emplace_back(Time(), on);
            SpinUp(on);
        });
        mFdc.SetOnIrqChange([this](bool on) {
            if (on)
                mIrqs.push_back(Time());
        });
        mStart = mSch.GetTick();
        mFdc.Init(&mSch, rpm, 1.0f, type);
        mFdc.SetCurrentTrack(0, true);
        mFdc.SetWriteProtectOverride(false);
        mFdc.SetAutoIndexPulse(true);
    }

    uint32 Time() const { return mSch.GetTick() - mStart; }
    void Tick() {
        if (++mSch.mCountdown == 0)
            mSch.ProcessNextEvent();
    }
    void Run(uint32 n) {
        while (n--)
            Tick();
    }
    void RunTo(uint32 t) {
        while (Time() < t)
            Tick();
    }
    bool Busy() const { return mFdc.DebugReadByte(0) & 1; }

    // mMotorStart is the time at which the disk would have made no turns, had it never stopped.
    void SpinUp(bool on) {
        if (on == mSpinning)
            return;
        if (on)
            mMotorStart = Time() - (uint32)std::lround(mStoppedRevs * Revolution());
        else
            mStoppedRevs = (Time() - mMotorStart) / Revolution();
        mSpinning = on;
        mFdc.SetMotorRunning(on);
    }

    void Insert(IQVDiskImage* image, bool mfm) {
        mFdc.SetDiskImage(image, true);
        mFdc.SetDensity(mfm);
        SpinUp(true);
    }

    void PlaceHead(uint32 track) {
        mHead = track;
        mFdc.SetCurrentTrack(2 * track, track == 0);
        mFdc.WriteByte(1, (uint8)track);
    }

    double Revolution() const { return kRate * 60.0 / mRpm; }

    // The time the ID field at rotational position pos next passes the head at or after t.
    double Arrival(double t, double pos) const {
        const double revs = (t - mMotorStart) / Revolution();
        return mMotorStart + (std::ceil(revs - pos - 1e-12) + pos) * Revolution();
    }
    // The k-th index pulse after t.
    double IndexPulse(double t, uint32 k) const {
        return mMotorStart + (std::floor((t - mMotorStart) / Revolution()) + k) * Revolution();
    }

    // Issues a command and runs it to its end, serving every data request at once (the bytes
    // in data for writes, zeros past their end); returns the bytes read.
    std::vector<uint8> Command(uint8 cmd, const std::vector<uint8>& data = {}, uint32 limit = 3000000) {
        std::vector<uint8> got;
        mDrqs = 0;
        mCommandTime = Time();
        mFdc.WriteByte(0, cmd);
        size_t w = 0;
        for (uint32 i = 0; i < limit && Busy(); ++i) {
            Tick();
            if (mFdc.GetReadDrqStatus()) {
                ++mDrqs;
                got.push_back(mFdc.ReadByte(3));
            }
            if (mFdc.GetWriteDrqStatus()) {
                ++mDrqs;
                mFdc.WriteByte(3, w < data.size() ? data[w] : 0);
                ++w;
            }
        }
        mEndTime = Time();
        return got;
    }
    uint32 Elapsed() const { return mEndTime - mCommandTime; }

    float mRpm;
    QVScheduler mSch;
    QVFDCEmulator mFdc;
    uint32 mStart = 0;
    uint32 mHead = 0;
    uint32 mMotorStart = 0;
    bool mSpinning = false;
    double mStoppedRevs = 0;
    uint32 mCommandTime = 0, mEndTime = 0, mDrqs = 0;
    std::vector<std::pair<uint32, bool>> mSteps;
    std::vector<std::pair<uint32, bool>> mMotor;
    std::vector<uint32> mIrqs;
};

// -------------------------------------------------------------------------------- type I

struct TypeICase {
    const char* mName;
    QVFDCType mType;
    bool mDoubled;
    uint8 mCommand;
    uint32 mHead;          // where the head starts
    uint8 mTrack, mData;   // registers before the command
    uint32 mSteps;         // step pulses
    bool mInward;
    uint8 mTrackAfter;
    uint32 mHeadAfter;
    double mStepMs;        // data-sheet step time of the rate bits
};

TEST(FDC, TypeICommandsStepAtTheDataSheetRates) {
    const TypeICase cases[] = {
        {"restore r0", kQVFDCType_2793, false, 0x00, 5, 9, 0, 5, false, 0, 0, 6},
        {"restore at track 0", kQVFDCType_2793, false, 0x03, 0, 9, 0, 0, false, 0, 0, 30},
        {"seek r1", kQVFDCType_2793, false, 0x11, 0, 0, 10, 10, true, 10, 10, 12},
        {"seek out r2", kQVFDCType_2793, false, 0x12, 8, 8, 3, 5, false, 3, 3, 20},
        {"seek doubled r3", kQVFDCType_2793, true, 0x13, 2, 2, 6, 4, true, 6, 6, 30},
        {"step in with update", kQVFDCType_2793, false, 0x52, 4, 4, 0, 1, true, 5, 5, 20},
        {"step in without update", kQVFDCType_2793, false, 0x42, 4, 4, 0, 1, true, 4, 5, 20},
        {"step out with update", kQVFDCType_2793, false, 0x71, 4, 4, 0, 1, false, 3, 3, 12},
        {"step out at track 0", kQVFDCType_2793, false, 0x70, 0, 7, 0, 0, false, 0, 0, 6},
        {"1772 seek r2", kQVFDCType_1772, false, 0x1A, 0, 0, 4, 4, true, 4, 4, 2},
        {"1772 seek r3", kQVFDCType_1772, false, 0x1B, 6, 6, 1, 5, false, 1, 1, 3},
        {"1772 restore r1", kQVFDCType_1772, false, 0x09, 3, 3, 0, 3, false, 0, 0, 12},
    };
    for (const TypeICase& c : cases) {
        SCOPED_TRACE(c.mName);
        Bench b(c.mType);
        b.mFdc.SetSpeeds(300.0f, 1.0f, c.mDoubled);
        b.mHead = c.mHead;
        b.mFdc.SetCurrentTrack(2 * c.mHead, c.mHead == 0);
        b.mFdc.WriteByte(1, c.mTrack);
        b.mFdc.WriteByte(3, c.mData);
        b.Command(c.mCommand);
        ASSERT_FALSE(b.Busy());
        ASSERT_EQ(b.mSteps.size(), c.mSteps);
        const uint32 step = (uint32)std::lround(c.mStepMs * 1000.0 / (c.mDoubled ? 2 : 1));
        for (uint32 i = 0; i < c.mSteps; ++i) {
            EXPECT_EQ(b.mSteps[i].first, b.mCommandTime + i * step) << i;
            EXPECT_EQ(b.mSteps[i].second, c.mInward) << i;
        }
        EXPECT_EQ(b.Elapsed(), c.mSteps * step);
        EXPECT_EQ(b.mFdc.DebugReadByte(1), c.mTrackAfter);
        EXPECT_EQ(b.mHead, c.mHeadAfter);
        EXPECT_TRUE(b.mFdc.GetIrqStatus());
        const uint8 status = b.mFdc.ReadByte(0);
        EXPECT_EQ(status & 0x05, c.mHeadAfter == 0 ? 0x04 : 0x00) << (int)status;
        EXPECT_EQ(status & 0x10, 0);
        EXPECT_FALSE(b.mFdc.GetIrqStatus());
    }
}

TEST(FDC, TimesFollowTheSchedulerRate) {
    // The 8048's clock of the 1450XLD, the NTSC machine clock, and a rate set after Init.
    const std::pair<uint32, uint32> rates[] = {{10666667, 16}, {3579545, 2}, {2000000, 1}};
    for (const auto& [num, den] : rates) {
        SCOPED_TRACE(num);
        Bench b;
        b.mSch.SetRate(num, den);
        b.mFdc.Reset();
        b.mFdc.WriteByte(3, 2);
        b.Command(0x11);
        const uint32 step = (uint32)std::ceil(0.012 * num / den - 1e-9);
        ASSERT_EQ(b.mSteps.size(), 2u);
        EXPECT_EQ(b.mSteps[1].first - b.mSteps[0].first, step);
        EXPECT_EQ(b.Elapsed(), 2 * step);
    }
}

TEST_F(FDCDisk, VerifyFindsTheTrackOrFailsAfterFiveIndexPulses) {
    kqrefptr<IQVDiskImage> image = Image("sd720.atr");
    for (const float rpm : {288.0f, 300.0f}) {
        SCOPED_TRACE(rpm);
        Bench b(kQVFDCType_2793, rpm);
        b.Insert(image, false);
        b.Run(12345);
        // Seek 3 tracks at 6 ms, settle 30 ms, then the first ID field of track 3.
        b.mFdc.WriteByte(3, 3);
        b.Command(0x14);
        EXPECT_EQ(b.mFdc.ReadByte(0) & 0x19, 0);
        double first = 1e18;
        for (uint32 s = 0; s < 18; ++s) {
            for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(*image, 3 * 18 + s))
                first = std::min(first, b.Arrival(b.mCommandTime + 3 * 6000 + 30000, e.mInfo.mRotPos));
        }
        EXPECT_NEAR(b.mEndTime, first + 7 * 64, 1.0);

        // The track register says 9 on cylinder 3: no ID matches, seek error at the fifth index
        // pulse after the settle delay.
        b.mFdc.WriteByte(1, 9);
        b.mFdc.WriteByte(3, 9);
        b.Command(0x1C);
        EXPECT_EQ(b.mFdc.ReadByte(0) & 0x11, 0x10);
        EXPECT_TRUE(b.mSteps.size() == 3);
        EXPECT_NEAR(b.mEndTime, b.IndexPulse(b.mCommandTime + 30000, 5), 1.0);
    }
}

TEST(FDC, IndexStatusFollowsTheRotationAndTheExternalInput) {
    Bench b;
    kqrefptr<IQVDiskImage> image;
    IQVDiskImage* p = nullptr;
    QVCreateDiskImage(720, 3, 128, &p);
    image = p;
    p->Release();

    // No disk: no pulses, unless the drive makes them without one.
    b.SpinUp(true);
    b.Run(1000);
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0x02, 0);
    b.mFdc.SetAutoIndexPulse(true, true);
    b.RunTo(200000 + 100);
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0x02, 0x02);
    b.mFdc.SetAutoIndexPulse(true, false);
    b.Insert(image, false);
    // The pulse lasts 2 % of a revolution.
    b.RunTo(b.mMotorStart + 200000 + 3990);
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0x02, 0x02);
    b.RunTo(b.mMotorStart + 200000 + 4010);
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0x02, 0);
    // A stopped spindle gives none.
    b.SpinUp(false);
    b.RunTo(b.mMotorStart + 400000 + 1000);
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0x02, 0);

    // External pulses only.
    b.mFdc.SetAutoIndexPulse(false);
    b.mFdc.OnIndexPulse(true);
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0x02, 0x02);
    b.mFdc.OnIndexPulse(false);
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0x02, 0);

    // Force interrupt on index: one INTRQ per rising edge.
    b.mFdc.WriteByte(0, 0xD4);
    EXPECT_FALSE(b.mFdc.GetIrqStatus());
    for (int i = 0; i < 3; ++i) {
        b.mFdc.OnIndexPulse(true);
        EXPECT_TRUE(b.mFdc.GetIrqStatus());
        b.mFdc.ReadByte(0);
        EXPECT_FALSE(b.mFdc.GetIrqStatus());
        b.mFdc.OnIndexPulse(true);
        EXPECT_FALSE(b.mFdc.GetIrqStatus());
        b.mFdc.OnIndexPulse(false);
    }
}

TEST(FDC, The1772SpinsUpForSixRevolutionsAndStopsNineAfter) {
    Bench b(kQVFDCType_1772);
    IQVDiskImage* p = nullptr;
    QVCreateDiskImage(720, 3, 128, &p);
    kqrefptr<IQVDiskImage> image(p);
    p->Release();
    b.mFdc.SetDiskImage(image, false);
    b.Run(5000);
    // Restore with spin-up: the motor output comes on at once, the head waits for six index
    // pulses of the turning disk.
    b.Command(0x00);
    ASSERT_EQ(b.mMotor.size(), 1u);
    EXPECT_EQ(b.mMotor[0], std::make_pair(b.mCommandTime, true));
    EXPECT_EQ(b.Elapsed(), 6 * 200000u);
    const uint8 status = b.mFdc.ReadByte(0);
    EXPECT_EQ(status & 0xA4, 0xA4);  // motor on, spin-up done, track 0
    // Motor off at the ninth index pulse after the command.
    b.RunTo(b.mEndTime + 9 * 200000 + 10);
    ASSERT_EQ(b.mMotor.size(), 2u);
    EXPECT_EQ(b.mMotor[1].second, false);
    EXPECT_EQ(b.mMotor[1].first, b.mEndTime + 9 * 200000);
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0xA0, 0);

    // h set: no wait.
    b.Command(0x08);
    EXPECT_EQ(b.Elapsed(), 0u);
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0xA0, 0x80);
}

// ------------------------------------------------------------------------------- type II

struct ReadCase {
    const char* mFile;
    float mRpm;
    bool mMFM;
    uint32 mTrack, mSector;
    uint8 mCommand;
    bool mAccurate;
    float mClockFactor = 1.0f;
    bool mDoubled = false;
};

TEST_F(FDCDisk, ReadSectorTimesAndDataFollowTheRotationAndByteRate) {
    const ReadCase cases[] = {
        {"sd720.atr", 300, false, 0, 1, 0x80, true},  {"sd720.atr", 288, false, 7, 11, 0x80, true},
        {"sd720.atr", 300, false, 39, 18, 0x84, true}, {"dd720_packed.atr", 300, true, 5, 4, 0x80, true},
        {"dd720_packed.atr", 288, true, 20, 9, 0x84, true}, {"ed1040.atr", 300, true, 12, 26, 0x80, true},
        {"sd720.atr", 300, false, 2, 5, 0x80, false}, {"dd720_packed.atr", 288, true, 3, 2, 0x84, false},
        // The Black Box board's two clocks: 0.96 at the normal rate, 1.0 at the doubled one.
        {"sd720.atr", 300, false, 9, 3, 0x84, true, 0.96f, false},
        {"dd720_packed.atr", 300, true, 9, 8, 0x84, true, 1.0f, true},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.mFile) + " track " + std::to_string(c.mTrack) + " sector " +
                     std::to_string(c.mSector) + " rpm " + std::to_string((int)c.mRpm));
        kqrefptr<IQVDiskImage> image = Image(c.mFile);
        const uint32 spt = image->GetGeometry().mSectorsPerTrack;
        Bench b(kQVFDCType_2793, c.mRpm);
        b.mFdc.SetSpeeds(c.mRpm, c.mClockFactor, c.mDoubled);
        b.mFdc.SetAccurateTimingEnabled(c.mAccurate);
        b.Insert(image, c.mMFM);
        b.PlaceHead(c.mTrack);
        b.mFdc.WriteByte(2, (uint8)c.mSector);
        b.Run(77777);
        const std::vector<uint8> got = b.Command(c.mCommand);
        const uint32 v = c.mTrack * spt + c.mSector;
        const uint32 size = image->GetSectorSize(v - 1);
        EXPECT_EQ(got, Pattern(v, size));
        EXPECT_EQ(b.mDrqs, size);
        const uint8 status = b.mFdc.ReadByte(0);
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(b.mFdc.GetIrqStatus());
        ASSERT_FALSE(b.mIrqs.empty());
        EXPECT_EQ(b.mIrqs.back(), b.mEndTime);

        // ID mark to the data: 25 byte times in FM (ID, gap, sync, mark), 45 in MFM; then the
        // data and two CRC bytes, at 64 or 32 microseconds a byte times the clock factor, halved
        // at the doubled rate (the settle delay scales the same way).
        const double scale = c.mClockFactor / (c.mDoubled ? 2.0 : 1.0);
        const double byteTime = (c.mMFM ? 32.0 : 64.0) * scale;
        const double search = b.mCommandTime + ((c.mCommand & 0x04) ? std::ceil(30000.0 * scale - 1e-9) : 0.0);
        const float pos = (*QVDiskImagePSecRange(*image, v - 1).begin()).mInfo.mRotPos;
        const double id = c.mAccurate ? b.Arrival(search, pos) : search;
        EXPECT_NEAR(b.mEndTime, id + ((c.mMFM ? 45 : 25) + size + 2) * byteTime, 1.0 + (c.mAccurate ? 0 : 1));
    }
}

TEST_F(FDCDisk, ProtectedSectorsGiveTheirStatus) {
    kqrefptr<IQVDiskImage> image = Image("protected.atx");
    Bench b;
    b.Insert(image, false);
    b.PlaceHead(1);

    // Sector 7 of track 1 is missing: record not found at the fifth index pulse.
    b.Run(1000);
    b.mFdc.WriteByte(2, 7);
    b.Command(0x80);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x10);
    EXPECT_EQ(b.mDrqs, 0u);
    EXPECT_NEAR(b.mEndTime, b.IndexPulse(b.mCommandTime, 5), 1.0);

    // Sector 9 has a good copy and one with a CRC error: which comes first decides.
    const double revs = 200000.0;
    const double good = (9 * 1447 % 26042) / 26042.0, bad = ((9 * 1447 + 13000) % 26042) / 26042.0;
    b.mFdc.WriteByte(2, 9);
    b.RunTo((uint32)(b.mMotorStart + std::ceil((b.Time() - b.mMotorStart) / revs + 1) * revs + good * revs + 100));
    std::vector<uint8> got = b.Command(0x80);
    EXPECT_EQ(got, ATXBytes(1, 9, 128, 99));
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x08);
    b.RunTo((uint32)(b.mMotorStart + std::ceil((b.Time() - b.mMotorStart) / revs + 1) * revs + bad * revs + 100));
    got = b.Command(0x80);
    EXPECT_EQ(got, ATXBytes(1, 9, 128));
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x00);

    // Sector 5 is weak from byte 100: the bytes before it are stable, those after it are not.
    b.mFdc.WriteByte(2, 5);
    const std::vector<uint8> first = b.Command(0x80);
    const std::vector<uint8> second = b.Command(0x80);
    ASSERT_EQ(first.size(), 128u);
    ASSERT_EQ(second.size(), 128u);
    const std::vector<uint8> stored = ATXBytes(1, 5, 128);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 100, stored.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.begin() + 100, stored.begin()));
    uint32 differ = 0;
    for (uint32 i = 100; i < 128; ++i)
        differ += first[i] != second[i];
    EXPECT_GT(differ, 10u);

    // Sector 3's phantom copies read by position.
    const double p1 = (3 * 1447 % 26042) / 26042.0, p2 = ((3 * 1447 + 13000) % 26042) / 26042.0;
    b.mFdc.WriteByte(2, 3);
    b.RunTo((uint32)(b.mMotorStart + std::ceil((b.Time() - b.mMotorStart) / revs + 1) * revs + p2 * revs + 100));
    EXPECT_EQ(b.Command(0x80), ATXBytes(1, 3, 128));
    b.RunTo((uint32)(b.mMotorStart + std::ceil((b.Time() - b.mMotorStart) / revs + 1) * revs + p1 * revs + 100));
    EXPECT_EQ(b.Command(0x80), ATXBytes(1, 3, 128, 99));
}

TEST_F(FDCDisk, ReadErrorsAndConditions) {
    kqrefptr<IQVDiskImage> image = Image("sd720.atr");
    Bench b;
    b.Insert(image, false);
    b.PlaceHead(4);

    // Wrong density: nothing is found.
    b.mFdc.SetDensity(true);
    b.mFdc.WriteByte(2, 1);
    b.Command(0x80);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x10);
    b.mFdc.SetDensity(false);

    // Side compare: the disk's IDs say side 0.
    b.Command(0x8A);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x10);
    EXPECT_EQ(b.Command(0x82), Pattern(4 * 18 + 1, 128));

    // Not ready: ends at once with INTRQ and nothing else.
    b.mFdc.SetDiskImage(image, false);
    b.Command(0x80);
    EXPECT_EQ(b.Elapsed(), 0u);
    EXPECT_TRUE(b.mFdc.GetIrqStatus());
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x80);
    b.mFdc.SetDiskImage(image, true);

    // Multiple records run to the end of the track, then record not found.
    b.mFdc.WriteByte(2, 17);
    const std::vector<uint8> got = b.Command(0x90);
    std::vector<uint8> want = Pattern(4 * 18 + 17, 128);
    const std::vector<uint8> last = Pattern(4 * 18 + 18, 128);
    want.insert(want.end(), last.begin(), last.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x10);
    EXPECT_EQ(b.mFdc.DebugReadByte(2), 19);

    // A byte left unread is overwritten: lost data.
    b.mFdc.WriteByte(2, 2);
    b.mFdc.WriteByte(0, 0x80);
    while (b.Busy())
        b.Tick();
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x06);  // lost data, DRQ still up
    EXPECT_EQ(b.mFdc.ReadByte(3), Pattern(4 * 18 + 2, 128).back());
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x04);
}

TEST_F(FDCDisk, WriteSectorStoresTheBytesAndHonoursWriteProtect) {
    kqrefptr<IQVDiskImage> image = Image("dd720_packed.atr");
    Bench b;
    b.Insert(image, true);
    b.PlaceHead(10);
    b.mFdc.WriteByte(2, 6);
    const uint32 v = 10 * 18 + 6 - 1;
    std::vector<uint8> data(256);
    for (uint32 i = 0; i < 256; ++i)
        data[i] = (uint8)(i ^ 0x5A);

    b.mFdc.SetWriteProtectOverride(true);
    b.Command(0xA0, data);
    EXPECT_EQ(b.Elapsed(), 0u);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x40);
    std::vector<uint8> stored(256);
    image->ReadVirtualSector(v, stored.data(), 256);
    EXPECT_EQ(stored, Pattern(v + 1, 256));

    b.mFdc.SetWriteProtectOverride(false);
    b.Run(4321);
    b.Command(0xA1, data);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x00);
    EXPECT_EQ(b.mDrqs, 256u);
    image->ReadVirtualSector(v, stored.data(), 256);
    EXPECT_EQ(stored, data);
    // ID field, 22 gap bytes, 12 sync and 4 mark bytes, the data and the CRC at 32 us.
    const QVDiskImagePSecEntry e = *QVDiskImagePSecRange(*image, v).begin();
    EXPECT_NEAR(b.mEndTime, b.Arrival(b.mCommandTime, e.mInfo.mRotPos) + (7 + 22 + 16 + 256 + 2) * 32.0, 1.0);
    // The deleted-data mark (a0) went into the copy's status; reading shows the record type.
    EXPECT_EQ(e.mInfo.mFDCStatus, 0xDF);
    EXPECT_EQ(b.Command(0x80), data);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x20);

    // No first byte by the write gate: lost data, nothing written.
    b.mFdc.WriteByte(2, 7);
    b.mFdc.WriteByte(0, 0xA0);
    while (b.Busy())
        b.Tick();
    EXPECT_EQ(b.mFdc.ReadByte(0) & 0x04, 0x04);
    image->ReadVirtualSector(v + 1, stored.data(), 256);
    EXPECT_EQ(stored, Pattern(v + 2, 256));
}

TEST_F(FDCDisk, WriteProtectComesFromTheSlotUnlessOverridden) {
    kqrefptr<IQVDiskImage> image = Image("sd720.atr");
    QVDiskInterface slot;
    slot.Init(0, (IQVDeviceIndicatorManager*)nullptr);
    slot.LoadDisk(L"sd720.atr", L"sd720.atr", image);
    ASSERT_FALSE(slot.IsDiskWritable());
    Bench b;
    b.mFdc.SetWriteProtectOverride(std::nullopt);
    b.mFdc.SetDiskInterface(&slot);
    b.Insert(slot.GetDiskImage(), false);
    b.PlaceHead(1);
    b.mFdc.WriteByte(2, 4);
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0x40, 0x40);
    const std::vector<uint8> data(128, 0xA5);
    b.Command(0xA0, data);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x40);

    ASSERT_TRUE(slot.TryEnableWrite());
    b.mFdc.WriteByte(0, 0xD0);  // back to the type I view
    EXPECT_EQ(b.mFdc.DebugReadByte(0) & 0x40, 0);
    b.Command(0xA0, data);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0);
    std::vector<uint8> stored(128);
    slot.GetDiskImage()->ReadVirtualSector(18 + 3, stored.data(), 128);
    EXPECT_EQ(stored, data);
    EXPECT_TRUE(slot.IsDirty());

    // The override wins both ways.
    b.mFdc.SetWriteProtectOverride(true);
    b.Command(0xA0, data);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x40);
    b.mFdc.SetDiskInterface(nullptr);
    slot.Shutdown();
}

// ------------------------------------------------------------------------------ type III

TEST_F(FDCDisk, ReadAddressGivesTheNextIdField) {
    kqrefptr<IQVDiskImage> image = Image("sd720.atr");
    Bench b;
    b.Insert(image, false);
    b.PlaceHead(0);
    // Just before sector 1's ID: its field, CRC per CRC-CCITT (python's binascii.crc_hqx).
    const float pos = (*QVDiskImagePSecRange(*image, 0).begin()).mInfo.mRotPos;
    b.RunTo((uint32)(b.mMotorStart + 200000 + pos * 200000 - 50));
    const std::vector<uint8> id = b.Command(0xC0);
    EXPECT_EQ(id, (std::vector<uint8>{0, 0, 1, 0, 0xD2, 0xC3}));
    EXPECT_EQ(b.mFdc.DebugReadByte(2), 0);  // the sector register takes the track
    EXPECT_EQ(b.mFdc.ReadByte(0), 0);
    EXPECT_NEAR(b.mEndTime, b.Arrival(b.mCommandTime, pos) + 7 * 64, 1.0);

    // MFM: the three A1 bytes are in the CRC.
    kqrefptr<IQVDiskImage> dd = Image("dd720_packed.atr");
    b.Insert(dd, true);
    b.PlaceHead(2);
    b.mFdc.SetDDBootSectorMode(kQVFDCBootSectorMode_Short);
    const float pos5 = (*QVDiskImagePSecRange(*dd, 2 * 18 + 4).begin()).mInfo.mRotPos;
    b.RunTo((uint32)(b.mMotorStart + std::ceil((b.Time() - b.mMotorStart) / 200000.0 + 1) * 200000 +
                     pos5 * 200000 - 30));
    EXPECT_EQ(b.Command(0xC0), (std::vector<uint8>{2, 0, 5, 1, 0xDB, 0xA0}));
}

TEST_F(FDCDisk, BootSectorModes) {
    kqrefptr<IQVDiskImage> image = Image("dd720_packed.atr");
    Bench b;
    b.Insert(image, true);
    b.mFdc.WriteByte(2, 2);
    EXPECT_EQ(b.Command(0x80), Pattern(2, 128));
    b.mFdc.SetDDBootSectorMode(kQVFDCBootSectorMode_Full);
    std::vector<uint8> want = Pattern(2, 128);
    want.resize(256, 0);
    EXPECT_EQ(b.Command(0x80), want);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0);
}

TEST_F(FDCDisk, ReadTrackStartsAtTheIndexAndHoldsEveryField) {
    kqrefptr<IQVDiskImage> image = Image("sd720.atr");
    for (const float rpm : {288.0f, 300.0f}) {
        SCOPED_TRACE(rpm);
        Bench b(kQVFDCType_2793, rpm);
        b.Insert(image, false);
        b.PlaceHead(6);
        b.Run(50000);
        const std::vector<uint8> track = b.Command(0xE0);
        // One revolution of FM bytes, from the next index pulse.
        const uint32 bytes = (uint32)std::floor(b.Revolution() / 64.0);
        EXPECT_EQ(track.size(), bytes);
        const double index = b.IndexPulse(b.mCommandTime, 1);
        EXPECT_NEAR(b.mEndTime, index + bytes * 64.0, 1.0);
        uint32 found = 0;
        for (uint32 i = 0; i + 160 < track.size(); ++i) {
            if (track[i] != 0xFE || track[i + 1] != 6 || track[i + 2] != 0)
                continue;
            const uint32 s = track[i + 3];
            ASSERT_GE(s, 1u);
            ASSERT_LE(s, 18u);
            EXPECT_EQ(track[i + 24], 0xFB);
            const std::vector<uint8> data(track.begin() + i + 25, track.begin() + i + 25 + 128);
            EXPECT_EQ(data, Pattern(6 * 18 + s, 128)) << s;
            ++found;
        }
        EXPECT_EQ(found, 18u);
    }
}

TEST_F(FDCDisk, WriteTrackFormatsTheTrack) {
    kqrefptr<IQVDiskImage> image = Image("sd720.atr");
    Bench b;
    b.Insert(image, false);
    b.PlaceHead(3);
    // A data-sheet FM format: gap, index mark, then per sector sync, ID, gap, sync, data.
    std::vector<uint8> stream(40, 0xFF);
    stream.insert(stream.end(), 6, 0x00);
    stream.push_back(0xFC);
    stream.insert(stream.end(), 26, 0xFF);
    for (uint8 s = 1; s <= 16; ++s) {
        stream.insert(stream.end(), 6, 0x00);
        for (uint8 v : {(uint8)0xFE, (uint8)3, (uint8)0, s, (uint8)0, (uint8)0xF7})
            stream.push_back(v);
        stream.insert(stream.end(), 11, 0xFF);
        stream.insert(stream.end(), 6, 0x00);
        stream.push_back(0xFB);
        stream.insert(stream.end(), 128, (uint8)(0x40 + s));
        stream.push_back(0xF7);
        stream.insert(stream.end(), 10, 0xFF);
    }
    stream.resize(3125, 0xFF);

    b.mFdc.SetWriteProtectOverride(true);
    b.Command(0xF0, stream);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x40);
    b.mFdc.SetWriteProtectOverride(false);

    b.Command(0xF0, stream);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x00);
    EXPECT_EQ(b.mDrqs, 3125u);
    EXPECT_NEAR(b.mEndTime, b.IndexPulse(b.mCommandTime, 1) + 3125 * 64.0, 1.0);
    for (uint8 s = 1; s <= 18; ++s) {
        SCOPED_TRACE((int)s);
        b.mFdc.WriteByte(2, s);
        const std::vector<uint8> got = b.Command(0x80);
        if (s <= 16) {
            EXPECT_EQ(got, std::vector<uint8>(128, (uint8)(0x40 + s)));
            EXPECT_EQ(b.mFdc.ReadByte(0), 0);
        } else {
            // Not formatted: gone.
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(b.mFdc.ReadByte(0), 0x10);
        }
    }
    // Other tracks keep their sectors.
    std::vector<uint8> other(128);
    image->ReadVirtualSector(2 * 18, other.data(), 128);
    EXPECT_EQ(other, Pattern(2 * 18 + 1, 128));
}

// ------------------------------------------------------------------------------ type IV

TEST_F(FDCDisk, ForceInterruptConditions) {
    kqrefptr<IQVDiskImage> image = Image("sd720.atr");
    Bench b;
    b.Insert(image, false);

    // $D0 ends a read without an interrupt.
    b.mFdc.WriteByte(2, 3);
    b.mFdc.WriteByte(0, 0x80);
    b.Run(1000);
    b.mFdc.WriteByte(0, 0xD0);
    EXPECT_FALSE(b.Busy());
    EXPECT_FALSE(b.mFdc.GetIrqStatus());
    b.Run(300000);
    EXPECT_FALSE(b.mFdc.GetIrqStatus());
    EXPECT_FALSE(b.mFdc.GetDrqStatus());

    // $D8: at once, and kept through status reads until $D0.
    b.mFdc.WriteByte(0, 0xD8);
    EXPECT_TRUE(b.mFdc.GetIrqStatus());
    b.mFdc.ReadByte(0);
    EXPECT_TRUE(b.mFdc.GetIrqStatus());
    b.mFdc.WriteByte(0, 0xD0);
    EXPECT_FALSE(b.mFdc.GetIrqStatus());

    // $D4: an interrupt at every index pulse of the turning disk.
    b.mIrqs.clear();
    b.mFdc.WriteByte(0, 0xD4);
    const uint32 t = b.Time();
    for (int i = 0; i < 3; ++i) {
        b.RunTo((uint32)b.IndexPulse(b.Time(), 1) + 1);
        b.mFdc.ReadByte(0);
    }
    ASSERT_EQ(b.mIrqs.size(), 3u);
    for (uint32 i = 0; i < 3; ++i)
        EXPECT_NEAR(b.mIrqs[i], b.IndexPulse(t, i + 1), 1.0);

    // $D1 / $D2: ready going up, going down.
    b.mFdc.WriteByte(0, 0xD1);
    b.mFdc.SetDiskImage(image, false);
    EXPECT_FALSE(b.mFdc.GetIrqStatus());
    b.mFdc.SetDiskImage(image, true);
    EXPECT_TRUE(b.mFdc.GetIrqStatus());
    b.mFdc.ReadByte(0);
    b.mFdc.WriteByte(0, 0xD2);
    b.mFdc.SetDiskImage(image, true);
    EXPECT_FALSE(b.mFdc.GetIrqStatus());
    b.mFdc.SetDiskImage(image, false);
    EXPECT_TRUE(b.mFdc.GetIrqStatus());
    // After a force interrupt the status is type I: track 0 shows.
    EXPECT_EQ(b.mFdc.ReadByte(0) & 0x04, 0x04);
}

// --------------------------------------------------------------------------- side mapping

TEST(FDC, SideMappingModesPlaceTheSecondSide) {
    IQVDiskImage* p = nullptr;
    QVCreateDiskImage(1440, 3, 256, &p);
    kqrefptr<IQVDiskImage> image(p);
    p->Release();
    ASSERT_EQ(image->GetGeometry().mSectorsPerTrack, 18u);
    for (uint32 v = 0; v < 1440; ++v) {
        const std::vector<uint8> d = Pattern(v + 1, 256);
        image->WriteVirtualSector(v, d.data(), 256);
    }
    struct Case {
        QVFDCSideMapping mMode;
        uint32 mCylinder;
        bool mSide1;
        uint32 mLogicalTrack;
    };
    const Case cases[] = {
        {kQVFDCSideMapping_XF551, 5, false, 5},    {kQVFDCSideMapping_XF551, 0, true, 79},
        {kQVFDCSideMapping_XF551, 5, true, 74},    {kQVFDCSideMapping_Percom, 5, true, 45},
        {kQVFDCSideMapping_1450XLD, 7, true, 47},  {kQVFDCSideMapping_ATR8000, 5, false, 10},
        {kQVFDCSideMapping_ATR8000, 5, true, 11},  {kQVFDCSideMapping_Percom, 39, true, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mMode) + " " + std::to_string(c.mCylinder) + " " + std::to_string(c.mSide1));
        Bench b;
        b.Insert(image, true);
        b.mFdc.SetSideMapping(c.mMode, 40);
        b.mFdc.SetSide(c.mSide1);
        b.PlaceHead(c.mCylinder);
        b.mFdc.WriteByte(2, 10);
        const uint32 v = c.mLogicalTrack * 18 + 10;
        EXPECT_EQ(b.Command(0x80), Pattern(v, 256));
    }
    // Past the mapped tracks there is nothing.
    Bench b;
    b.Insert(image, true);
    b.mFdc.SetSideMapping(kQVFDCSideMapping_Percom, 40);
    b.PlaceHead(40);
    b.mFdc.WriteByte(2, 1);
    b.Command(0x80);
    EXPECT_EQ(b.mFdc.ReadByte(0), 0x10);
}

TEST_F(FDCDisk, DumpStatusShowsTheRegistersAndTheDisk) {
    struct Lines final : QVConsoleOutput {
        void WriteLine(const char* line) override { mText += std::string(line) + "\n"; }
        std::string mText;
    } out;
    kqrefptr<IQVDiskImage> image = Image("dd720_packed.atr");
    Bench b;
    b.Insert(image, true);
    b.PlaceHead(7);
    b.mFdc.WriteByte(2, 5);
    b.mFdc.WriteByte(0, 0x80);
    b.mFdc.DumpStatus(out);
    EXPECT_NE(out.mText.find("Command register: $80"), std::string::npos) << out.mText;
    EXPECT_NE(out.mText.find("Track register:   7 (physical track 7)"), std::string::npos) << out.mText;
    EXPECT_NE(out.mText.find("(search)"), std::string::npos) << out.mText;
    EXPECT_NE(out.mText.find("MFM, 40 tracks, 18 sectors per track, 1 sides, 3 boot sectors"), std::string::npos)
        << out.mText;
    EXPECT_TRUE(b.Busy());
}

}  // namespace fdc_test
