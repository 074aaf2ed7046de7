// The 1450XLD's disk controller on a 1400XL-class machine running the built-in OS: a disk
// handler ROM of our own (roms/1450xldisk.s) runs a script of commands in the bus scan, with
// the attention line raised through the 1400XL's modem control register, and logs every byte
// it reads from the controller. The log and the disk afterwards, sector by sector, are held
// against xld_model.py run on the same image from tests/media/disk_fixtures.py. Then the
// controller's timing and protocol edges, driven from the bus directly.
#include "support/osmachine.h"
#include "support/testfiles.h"
#include "support/testpaths.h"
#include "../../media/mediatesthelpers.h"
#include "../../sio/diskdrive/diskdrivebench.h"
#include "logcapture.h"

#include <chips/audio/audionulloutput.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/pbi/1450xld.h>
#include <devices/pbi/1450xldfull.h>
#include <devices/port/portdevices.h>
#include <machine/firmware.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <media/disk/diskimage.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/siomanager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qv1450xld_test {

// The program's disk slots and drives.
class DiskFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
};

struct Op {
    char op;
    uint8 command;
    uint16 sector;
    uint8 device = 0x31;
};

class Disk1450XLDTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        QVTestRunMediaScript("disk_fixtures.py", mDir / "");
        mpMachine = QVTestMakeBuiltInOSMachine(mFactory);
        ASSERT_TRUE(mpMachine);
        QVBindPortDeviceFactories();
        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        Sim().SetHardwareMode(kQVHardwareMode_1400XL);
        mRom = QVTestReadFile(QVTestBuildPath("tests/roms/1450xldisk.rom"));
        ASSERT_EQ(mRom.size(), QV1450XLDiskDevice::kFirmwareSize);
    }

    void TearDown() override {
        if (mpMachine) {
            if (mpDevice)
                Sim().GetDeviceManager()->RemoveDevice(mpDevice);
            Sim().SetHardwareMode(kQVHardwareMode_800XL);
        }
        mpMachine.reset();
        QVBindDeviceFactory("1400xl", nullptr);
        QVBindDeviceFactory("1450xldisk", nullptr);
        QVBindDeviceFactory("1450xldiskfull", nullptr);
        QVBindDeviceFactory("1450xltongdiskfull", nullptr);
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVDiskInterface& Slot() { return *static_cast<QVDiskInterface*>(Sim().GetDiskInterface(0)); }

    static std::vector<uint8> Script(const std::vector<Op>& ops) {
        std::vector<uint8> s;
        for (const Op& o : ops) {
            const uint8 cmd = o.command ? o.command : (uint8)o.op;
            s.insert(s.end(), {(uint8)o.op, o.device, cmd, (uint8)o.sector, (uint8)(o.sector >> 8)});
            if (o.op == 'S')
                s.push_back(5);
            else if (o.op == 'R' || o.op == 'F')
                s.push_back(129);
        }
        s.push_back(0);
        return s;
    }

    // The controller with the script in its ROM, the image mounted on D1: and a cold start.
    void Start(const std::vector<uint8>& script, const char* image, bool writable,
               const std::vector<std::pair<uint32, sint16>>& weak = {}) {
        std::vector<uint8> rom = mRom;
        ASSERT_LE(script.size(), 256u);
        std::copy(script.begin(), script.end(), rom.begin() + 0x700);
        const QVFirmwareType type = QVGetFirmwareTypeFromName("1450xldiskhandler");
        mpMachine->Firmware().SetDefaultFirmware(type,
                                                 mpMachine->Firmware().AddImage("xld", type, rom.data(), rom.size()));
        if (mTag != "1450xldisk") {
            const bool tong = mTag == "1450xltongdiskfull";
            if (mController.empty())
                mController = ControllerFirmware(tong);
            const QVFirmwareType ctype =
                QVGetFirmwareTypeFromName(tong ? "1450xltongdiskcontroller" : "1450xldiskcontroller");
            mpMachine->Firmware().SetDefaultFirmware(
                ctype, mpMachine->Firmware().AddImage("ctl", ctype, mController.data(), mController.size()));
        }
        mpDevice = Sim().GetDeviceManager()->AddDevice(mTag.c_str(), QVPropertySet(), false);
        ASSERT_NE(mpDevice, nullptr);
        mpDisk = dynamic_cast<QV1450XLDiskDevice*>(mpDevice);
        ASSERT_NE(mpDisk, nullptr);
        ASSERT_EQ(mpDisk->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);

        mImagePath = mDir / image;
        Slot().LoadDisk(QVTestW(mImagePath).c_str());
        ASSERT_TRUE(Slot().GetDiskImage());
        Slot().SetWriteMode(writable ? (QVMediaWriteMode)(kQVMediaWriteMode_AllowWrite | kQVMediaWriteMode_AllowFormat)
                                     : kQVMediaWriteMode_ReadOnly);
        auto* editable = dynamic_cast<IQVEditableDiskImage*>(Slot().GetDiskImage());
        for (const auto& [sector, offset] : weak) {
            ASSERT_NE(editable, nullptr);
            QVDiskVirtualSectorInfo vsi;
            editable->GetVirtualSectorInfo(sector - 1, vsi);
            QVDiskPhysicalSectorInfo psi;
            editable->GetPhysicalSectorInfo(vsi.mStartPhysSector, psi);
            psi.mWeakDataOffset = offset;
            editable->UpdatePhysicalSector(vsi.mStartPhysSector, psi);
        }
        Sim().ColdReset();
        mSeed = mpDisk->GetWeakState();
        mScript = script;
    }

    void Run() {
        for (int frame = 0; frame < 900 && mpMachine->Peek(0x5FF) != 0x42; ++frame)
            mpMachine->RunFrames(1);
        ASSERT_EQ(mpMachine->Peek(0x5FF), 0x42) << "phase " << (int)mpDisk->GetPhase();
        const uint16 end = mpMachine->PeekWord(0x5FD);
        mLog.clear();
        for (uint16 a = 0x4000; a < end; ++a)
            mLog.push_back(mpMachine->Peek(a));
    }

    // The model's log and sectors for the same script and image.
    void Model(bool writable, const std::string& weak, std::vector<uint8>& log, std::vector<uint8>& sectors) {
        std::string hex;
        char b[3];
        for (uint8 c : mScript) {
            snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/xld_model.py " +
                                       mImagePath + " " + hex + " " + std::to_string(mSeed) + " " +
                                       (writable ? "0" : "1") + " '" + weak + "' " + (mDir / "log.bin") + " " +
                                       (mDir / "sectors.bin") + " 2>&1",
                                   &out),
                  0)
            << out;
        log = QVTestReadFile(mDir / "log.bin");
        sectors = QVTestReadFile(mDir / "sectors.bin");
    }

    // The controller firmware of xld8048_fw.py, and its listing.
    std::vector<uint8> ControllerFirmware(bool tong, std::string* listing = nullptr) {
        std::string out;
        const std::string bin = mDir / "controller.bin";
        const std::string lst = mDir / "controller.lst";
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/xld8048_fw.py " +
                                       (tong ? "--tong " : "") + bin + " " + lst + " 2>&1",
                                   &out),
                  0)
            << out;
        if (listing) {
            const std::vector<uint8> text = QVTestReadFile(lst);
            listing->assign(text.begin(), text.end());
        }
        return QVTestReadFile(bin);
    }

    std::vector<uint8> Sectors() {
        IQVDiskImage& image = *Slot().GetDiskImage();
        std::vector<uint8> data(image.GetVirtualSectorCount() * 128);
        for (uint32 s = 0; s < image.GetVirtualSectorCount(); ++s)
            image.ReadVirtualSector(s, data.data() + s * 128, 128);
        return data;
    }

    QVTestTempDir mDir{"qvxld"};
    std::string mTag = "1450xldisk";
    std::vector<uint8> mController;
    DiskFactory mFactory;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    std::vector<uint8> mRom;
    std::vector<uint8> mScript;
    std::vector<uint8> mLog;
    std::string mImagePath;
    uint32 mSeed = 0;
    IQVDevice* mpDevice = nullptr;
    QV1450XLDiskDevice* mpDisk = nullptr;
};

TEST_F(Disk1450XLDTest, HandlerROMReadsWritesAndFormats) {
    const std::vector<Op> ops = {
        {'S', 0, 0},     {'R', 0, 1},   {'W', 0, 5},       {'R', 0, 5},   {'R', 0, 0},   {'S', 0, 0},
        {'R', 0, 10},    {'R', 0, 10},  {'R', 0, 721},     {'X', 'S', 0, 0x35},          {'S', 0, 0},
        {'W', 'P', 700}, {'R', 0, 700}, {'F', 0x22, 0},    {'S', 0, 0},
    };
    ASSERT_NO_FATAL_FAILURE(Start(Script(ops), "sd720.atr", true, {{10, 64}}));
    ASSERT_NO_FATAL_FAILURE(Run());
    std::vector<uint8> log, sectors;
    ASSERT_NO_FATAL_FAILURE(Model(true, "10:64", log, sectors));
    ASSERT_EQ(mLog.size(), log.size());
    for (size_t i = 0; i < log.size(); ++i)
        ASSERT_EQ(mLog[i], log[i]) << "log byte " << i;
    const std::vector<uint8> disk = Sectors();
    ASSERT_EQ(disk.size(), 1040u * 128);
    ASSERT_EQ(disk.size(), sectors.size());
    for (size_t s = 0; s < 1040; ++s)
        ASSERT_TRUE(std::equal(disk.begin() + s * 128, disk.begin() + s * 128 + 128, sectors.begin() + s * 128)) << s;

    // The weak sector read twice differs from its offset on, and not before.
    const size_t first = 7 + 131 + 2 + 131 + 131 + 7;  // status, read 1, write 5, read 5, read 0, status
    const uint8* a = mLog.data() + first + 2;
    const uint8* b = a + 131;
    EXPECT_TRUE(std::equal(a, a + 64, b));
    EXPECT_FALSE(std::equal(a + 64, a + 128, b + 64));
}

TEST_F(Disk1450XLDTest, WriteProtectedDiskRefusesWriteAndFormat) {
    const std::vector<Op> ops = {
        {'W', 0, 5}, {'S', 0, 0}, {'F', 0x21, 0}, {'S', 0, 0}, {'R', 0, 2}, {'S', 0, 0},
    };
    ASSERT_NO_FATAL_FAILURE(Start(Script(ops), "sd720.atr", false));
    const std::vector<uint8> before = Sectors();
    ASSERT_NO_FATAL_FAILURE(Run());
    std::vector<uint8> log, sectors;
    ASSERT_NO_FATAL_FAILURE(Model(false, "", log, sectors));
    EXPECT_EQ(mLog, log);
    EXPECT_EQ(Sectors(), before);
    EXPECT_EQ(sectors, before);
    // The refusal stays in the drive status until a reset.
    EXPECT_EQ(mpDisk->GetDriveStatus() & 0x08, 0x08);
    Sim().WarmReset();
    EXPECT_EQ(mpDisk->GetDriveStatus(), 0);
}

// The board's own 8048 running the controller firmware of xld8048_fw.py, on both boards: the
// handler ROM's log and the disk afterwards equal the high-level controller's (its model),
// through status, reads, writes, a missing sector and the long seeks between them.
TEST_F(Disk1450XLDTest, FullEmulationAnswersAsTheHighLevelController) {
    const std::vector<Op> ops = {
        {'S', 0, 0},   {'R', 0, 1},   {'W', 0, 5}, {'R', 0, 5},  {'S', 0, 0},  {'R', 0, 10}, {'W', 'P', 700},
        {'R', 0, 700}, {'R', 0, 721}, {'S', 0, 0}, {'R', 0, 19}, {'S', 0, 0},
    };
    for (const char* tag : {"1450xldiskfull", "1450xltongdiskfull"}) {
        SCOPED_TRACE(tag);
        TearDown();
        mpDevice = nullptr;
        SetUp();
        mTag = tag;
        mController.clear();
        ASSERT_NO_FATAL_FAILURE(Start(Script(ops), "sd720.atr", true));
        ASSERT_NE(mpDisk->GetFullEmulation(), nullptr);
        ASSERT_NO_FATAL_FAILURE(Run());
        std::vector<uint8> log, sectors;
        ASSERT_NO_FATAL_FAILURE(Model(true, "", log, sectors));
        ASSERT_EQ(mLog.size(), log.size());
        for (size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ(mLog[i], log[i]) << "log byte " << i;
        EXPECT_EQ(Sectors(), sectors);
        // The status after the missing sector: motor on, the failure, the 2793's record not found.
        const size_t afterMissing = 7 + 131 + 2 + 131 + 7 + 131 + 2 + 131 + 131;
        EXPECT_EQ(mLog[afterMissing + 2], 0x14);
        EXPECT_EQ(mLog[afterMissing + 3], 0xEF);
    }
}

// Scan lines of a delay, the generator and the checksum.
TEST(Disk1450XLD, ArithmeticOfTheController) {
    const struct {
        uint32 cycles, lines;
    } times[] = {{0, 1}, {56, 1}, {170, 1}, {171, 2}, {114 * 100 - 57, 100}, {372869, 3271}};
    for (const auto& t : times)
        EXPECT_EQ(QV1450XLDiskDevice::CyclesToLines(t.cycles), t.lines) << t.cycles;

    uint32 state = 0x12345678;
    EXPECT_EQ(QV1450XLDiskDevice::WeakByte(state), 0x78);
    EXPECT_EQ(state, 0x34567800u | (((0x12345678u >> 23) ^ (0x12345678u >> 20)) & 0xFF));

    const uint8 frame[4] = {0x31, 0x52, 0x01, 0x00};
    EXPECT_EQ(QV1450XLDiskDevice::Checksum(frame, 4), 0x84);
    const uint8 carries[3] = {0xFF, 0xFF, 0x02};
    EXPECT_EQ(QV1450XLDiskDevice::Checksum(carries, 3), 0x02);  // $FF + $FF wraps to $FF, + 2 to $02
}


// The protocol from the bus: the computer's side written directly.
class Controller1450XLDTest : public Disk1450XLDTest {
protected:
    void SetUp() override {
        Disk1450XLDTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Start({0}, "sd720.atr", true));
        mpMachine->RunCycles(114 * (QV1450XLDiskDevice::kResetDelay + 2));
        ASSERT_EQ(mpDisk->GetPhase(), 1);
        Sim().GetPBIManager()->Select(1);
    }

    void Write(uint8 v) { Sim().GetMemoryManager()->CPUWriteByte(0xD110, v); }
    uint8 Read() { return Sim().GetMemoryManager()->CPUReadByte(0xD114); }
    // Writes and waits for the busy flag to drop; the machine cycles it took.
    uint64 Put(uint8 v, uint32 limit = 5000000) {
        const uint64 start = Now();
        Write(v);
        while (mpDisk->IsBusy() && Now() - start < limit)
            mpMachine->RunCycles(20);
        EXPECT_FALSE(mpDisk->IsBusy()) << "phase " << (int)mpDisk->GetPhase();
        return Now() - start;
    }
    void Frame(uint8 cmd, uint16 aux, uint8 device = 0x31, int checksumError = 0) {
        const uint8 f[4] = {device, cmd, (uint8)aux, (uint8)(aux >> 8)};
        for (uint8 b : f)
            Put(b);
        Put((uint8)(QV1450XLDiskDevice::Checksum(f, 4) + checksumError));
    }
    uint64 Now() { return Sim().GetScheduler().GetTick64(); }
};

TEST_F(Controller1450XLDTest, FramesRefusedAndIgnored) {
    // Bad checksum: no reply, bit 0 of the drive status, back to idle.
    Frame('S', 0);
    Put(0);
    ASSERT_EQ(Read(), 'C');
    for (int i = 0; i < 5; ++i)
        Put(0);
    ASSERT_EQ(mpDisk->GetPhase(), 1);
    Frame('S', 0, 0x31, 1);
    EXPECT_EQ(Read(), QV1450XLDiskDevice::Checksum(std::vector<uint8>{0x00, 0xFF, 0xE0, 0x00}.data(), 4));
    EXPECT_EQ(mpDisk->GetPhase(), 1);
    EXPECT_EQ(mpDisk->GetDriveStatus() & 1, 1);

    // Another device: silence a scan line later, the output kept.
    const uint8 before = Read();
    Frame('S', 0, 0x40);
    EXPECT_EQ(mpDisk->GetPhase(), 9);
    mpMachine->RunCycles(2 * 114);
    EXPECT_EQ(mpDisk->GetPhase(), 1);
    EXPECT_EQ(Read(), before);

    // An unknown command: 'N' and bit 0.
    Frame('X', 0);
    EXPECT_EQ(Read(), 'N');
    EXPECT_EQ(mpDisk->GetPhase(), 1);
}

TEST_F(Controller1450XLDTest, AttentionNeededAfterTheFirstRead) {
    Frame('R', 1);
    EXPECT_EQ(Read(), 'A');
    Put(0);
    EXPECT_EQ(Read(), 'C');
    for (int i = 0; i < 129; ++i)
        Put(0);
    ASSERT_EQ(mpDisk->GetPhase(), 1);

    // Without attention the byte waits with busy set and is not kept.
    Write(0x31);
    EXPECT_EQ(mpDisk->GetPhase(), 2);
    mpMachine->RunCycles(1000);
    EXPECT_TRUE(mpDisk->IsBusy());
    mpDisk->SetDiskAttn(true);
    EXPECT_EQ(mpDisk->GetPhase(), 3);
    EXPECT_FALSE(mpDisk->IsBusy());
    Frame('S', 0);
    EXPECT_EQ(Read(), 'A');
    mpDisk->SetDiskAttn(false);
    // Reading the output changes nothing; a strobe during a pending transfer is ignored.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Read(), 'A');
    EXPECT_EQ(mpDisk->GetPhase(), 10);
    Write(0);
    Write(0);
    mpMachine->RunCycles(200);
    EXPECT_EQ(Read(), 'C');
    EXPECT_EQ(mpDisk->GetPhase(), 12);
    Put(0);
    EXPECT_EQ(Read(), 0x10);  // drive status: the motor on since the read
}

// Read times: without accurate timing the sector body alone once the motor runs; with it, a
// 39-track seek, settle, the rotational wait and the body.
TEST_F(Controller1450XLDTest, ReadTiming) {
    const auto readTime = [&](uint16 sector) {
        mpDisk->SetDiskAttn(true);
        Frame('R', sector);
        mpDisk->SetDiskAttn(false);
        EXPECT_EQ(mpDisk->GetPhase(), 9);
        const uint64 start = Now();
        while (mpDisk->GetPhase() == 9 && Now() - start < 10000000)
            mpMachine->RunCycles(114);
        const uint64 t = Now() - start;
        Put(0);
        for (int i = 0; i < 129; ++i)
            Put(0);
        return t;
    };
    readTime(1);  // the motor spins up
    const uint64 body = 114 * QV1450XLDiskDevice::CyclesToLines(QV1450XLDiskDevice::kSectorFM);
    for (uint16 sector : {2, 703, 1}) {
        const uint64 t = readTime(sector);
        EXPECT_GE(t + 114, body) << sector;
        EXPECT_LE(t, body + 114) << sector;
    }
    EXPECT_EQ(mpDisk->GetHeadTrack(), 0u);

    Slot().SetAccurateSectorTimingEnabled(true);
    const uint64 seek = 38 * QV1450XLDiskDevice::kStepCycles + QV1450XLDiskDevice::kSettleCycles +
                        QV1450XLDiskDevice::kSectorFM;
    const uint64 t = readTime(703);
    EXPECT_EQ(mpDisk->GetHeadTrack(), 39u);
    EXPECT_GE(t + 228, seek);
    EXPECT_LE(t, seek + QV1450XLDiskDevice::kRevolution + 228);
}

// With the slot's drive sounds on: the spindle while the motor runs, one click per step of a
// seek at the step's time with volume cos(n pi) x 0.7 + 0.3.
TEST_F(Controller1450XLDTest, DriveSounds) {
    struct Mixer final : QVNullAudioOutput {
        IQVSyncAudioSamplePlayer* GetSamplePlayer() override { return &mPlayer; }
        DiskBenchSamplePlayer mPlayer;
    } mixer;
    mpDisk->GetAudioPlayer().InitAudioOutput(&mixer);
    Slot().SetDriveSoundsEnabled(true);
    Frame('R', 40);  // track 2
    ASSERT_EQ(mixer.mPlayer.mSounds.size(), 3u);
    EXPECT_TRUE(mixer.mPlayer.mSounds[0].mbLooping);
    EXPECT_EQ(mixer.mPlayer.mSounds[0].mSample, QVDiskDriveAudioPlayer::kSampleSpindle);
    for (uint32 n = 0; n < 2; ++n) {
        const DiskBenchSound& step = mixer.mPlayer.mSounds[1 + n];
        EXPECT_TRUE(step.mbStepGroup);
        EXPECT_EQ(step.mSample, QVDiskDriveAudioPlayer::kSampleStep);
        EXPECT_EQ(step.mDelay, QV1450XLDiskDevice::kSpinUpCycles + n * QV1450XLDiskDevice::kStepCycles);
        EXPECT_FLOAT_EQ(step.mVolume, n ? -0.4f : 1.0f);
    }
    EXPECT_TRUE(mpDisk->IsMotorRunning());
    mpMachine->RunCycles(114 * (QV1450XLDiskDevice::kMotorOffDelay + 2));
    EXPECT_FALSE(mpDisk->IsMotorRunning());
    EXPECT_EQ(mixer.mPlayer.mSpindleGroup.mQueued, 0);
    EXPECT_GE(mixer.mPlayer.mSpindleGroup.mStops, 1);
    mpDisk->GetAudioPlayer().Shutdown();
}

// Single-sided 128-byte sectors at 18 or 26 a track, 40 tracks at most, no high density.
TEST(Disk1450XLD, ImagesTheControllerTakes) {
    const struct {
        uint16 sectorSize;
        uint8 tracks;
        uint32 perTrack;
        uint8 sides;
        bool mfm, hd, ok;
    } cases[] = {
        {128, 40, 18, 1, false, false, true},  {128, 40, 26, 1, true, false, true},
        {256, 40, 18, 1, true, false, false},  {128, 40, 18, 2, false, false, false},
        {128, 80, 18, 1, false, false, false}, {128, 40, 18, 1, false, true, false},
        {128, 40, 16, 1, false, false, false},
    };
    QV1450XLDiskDevice controller;
    for (const auto& c : cases) {
        QVDiskGeometryInfo g{};
        g.mSectorSize = c.sectorSize;
        g.mBootSectorCount = 3;
        g.mTrackCount = c.tracks;
        g.mSectorsPerTrack = c.perTrack;
        g.mSideCount = c.sides;
        g.mTotalSectorCount = c.tracks * c.perTrack * c.sides;
        g.mbMFM = c.mfm;
        g.mbHighDensity = c.hd;
        IQVDiskImage* image = nullptr;
        QVCreateDiskImage(g, &image);
        ASSERT_NE(image, nullptr) << c.sectorSize << " " << (int)c.tracks << " " << c.perTrack;
        EXPECT_EQ(controller.IsImageSupported(*image), c.ok)
            << c.sectorSize << " " << (int)c.tracks << " " << c.perTrack << " " << (int)c.sides << " " << c.hd;
        image->Release();
    }
}

// What the two log channels say of a frame, a bad one and the attention line.
TEST_F(Controller1450XLDTest, LogLines) {
    QVTestLogCapture capture;
    g_QVLC1450XLDisk.mbEnabled = true;
    Frame('S', 0, 0x31, 1);
    g_QVLC1450XLDiskIO.mbEnabled = true;
    mpDisk->SetDiskAttn(true);
    mpDisk->SetDiskAttn(true);
    mpDisk->SetDiskAttn(false);
    Write(0x31);
    Read();
    g_QVLC1450XLDisk.mbEnabled = g_QVLC1450XLDiskIO.mbEnabled = false;
    EXPECT_EQ(capture.Text(),
              "Received command: $31 53 00 00 85 (checksum bad)\n"
              "Begin attention\n"
              "End attention\n"
              "Write to controller: $31 (phase 1)\n"
              "Read from controller: $00\n");
}

}  // namespace qv1450xld_test
