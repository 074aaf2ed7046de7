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
#include <map>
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
// handler ROM's log and the disk afterwards equal the high-level controller's and its model's,
// through status, reads, writes, a missing sector and the long seeks between them.
TEST_F(Disk1450XLDTest, FullEmulationAnswersAsTheHighLevelController) {
    const std::vector<Op> ops = {
        {'S', 0, 0},   {'R', 0, 1},   {'W', 0, 5}, {'R', 0, 5},  {'S', 0, 0},  {'R', 0, 10}, {'W', 'P', 700},
        {'R', 0, 700}, {'R', 0, 721}, {'S', 0, 0}, {'R', 0, 19}, {'S', 0, 0},
    };
    std::vector<uint8> highLevelLog, highLevelDisk;
    for (const char* tag : {"1450xldisk", "1450xldiskfull", "1450xltongdiskfull"}) {
        SCOPED_TRACE(tag);
        TearDown();
        mpDevice = nullptr;
        SetUp();
        mTag = tag;
        mController.clear();
        ASSERT_NO_FATAL_FAILURE(Start(Script(ops), "sd720.atr", true));
        ASSERT_EQ(mpDisk->GetFullEmulation() != nullptr, mTag != "1450xldisk");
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
        if (highLevelLog.empty()) {
            highLevelLog = mLog;
            highLevelDisk = Sectors();
        } else {
            EXPECT_EQ(mLog, highLevelLog);
            EXPECT_EQ(Sectors(), highLevelDisk);
        }
    }
}

// The assembler's listing of the controller firmware against d48's disassembly of the image:
// every instruction at its address, with its operands, as d48 reads the bytes.
TEST_F(Disk1450XLDTest, ControllerFirmwareListingMatchesTheDisassembler) {
    for (bool tong : {false, true}) {
        SCOPED_TRACE(tong);
        std::string listing;
        const std::vector<uint8> image = ControllerFirmware(tong, &listing);
        ASSERT_EQ(image.size(), QV1450XLDiskDevice::FullEmulation::kFirmwareSize);
        ASSERT_TRUE(std::equal(image.begin(), image.begin() + 2048, image.begin() + 2048));
        FILE* f = fopen((mDir / "bank0.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(image.data(), 1, 2048, f), 2048u);
        fclose(f);
        std::string out;
        ASSERT_EQ(QVTestRunCommand("cd " + (mDir / "") + " && d48 -b -d bank0.bin 2>&1", &out), 0) << out;
        const std::vector<uint8> d48 = QVTestReadFile(mDir / "bank0.d48");
        ASSERT_FALSE(d48.empty()) << out;

        // d48: "[label:]\tmnemonic[\toperands]\t\t; addr - bytes", targets as labels "X0abc".
        std::map<uint32, std::string> disassembly;
        std::string line;
        for (char ch : std::string(d48.begin(), d48.end()) + "\n") {
            if (ch != '\n') {
                line += ch;
                continue;
            }
            const size_t comment = line.find("; ");
            if (line.empty() || line[0] == ';' || comment == std::string::npos || line.find(" - ", comment) == std::string::npos) {
                line.clear();
                continue;
            }
            const uint32 address = (uint32)strtoul(line.c_str() + comment + 2, nullptr, 16);
            std::vector<std::string> fields;
            std::string field;
            for (char c : line.substr(line.find('\t') + 1, comment - line.find('\t') - 1) + "\t") {
                if (c == '\t') {
                    if (!field.empty())
                        fields.push_back(field);
                    field.clear();
                } else {
                    field += c;
                }
            }
            std::string text = fields.empty() ? "" : fields[0];
            if (fields.size() > 1) {
                std::string operands = fields[1];
                for (size_t x; (x = operands.find('X')) != std::string::npos;)
                    operands.replace(x, 2, "");  // X0abc -> abc
                text += " " + operands;
            }
            disassembly[address] = text;
            line.clear();
        }

        size_t instructions = 0;
        std::string row;
        for (char ch : listing) {
            if (ch != '\n') {
                row += ch;
                continue;
            }
            const uint32 address = (uint32)strtoul(row.c_str(), nullptr, 16);
            const std::string text = row.substr(4);
            row.clear();
            if (text == "nop")
                continue;
            ++instructions;
            ASSERT_TRUE(disassembly.count(address)) << std::hex << address << " " << text;
            EXPECT_EQ(disassembly[address], text) << std::hex << address;
        }
        EXPECT_GT(instructions, 200u);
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

namespace qv1450xld_test {

// The full variants with small 8048 programs of the test's own as controller firmware.
class Full1450XLDTest : public Disk1450XLDTest {
protected:
    void Boot(const std::vector<uint8>& program, bool tong = false) {
        if (mpDevice)
            Sim().GetDeviceManager()->RemoveDevice(mpDevice);
        mpDevice = nullptr;
        mTag = tong ? "1450xltongdiskfull" : "1450xldiskfull";
        mController.assign(QV1450XLDiskDevice::FullEmulation::kFirmwareSize, 0);
        std::copy(program.begin(), program.end(), mController.begin());
        ASSERT_NO_FATAL_FAILURE(Start({0}, "sd720.atr", true));
        mpFull = mpDisk->GetFullEmulation();
        ASSERT_NE(mpFull, nullptr);
        Sim().GetPBIManager()->Select(1);
    }
    void Write(uint8 v) { Sim().GetMemoryManager()->CPUWriteByte(0xD110, v); }
    uint8 Read() { return Sim().GetMemoryManager()->CPUReadByte(0xD114); }
    // Machine cycles, then the 8048 caught up.
    void Run(uint32 cycles) {
        mpMachine->RunCycles(cycles);
        mpFull->Sync();
    }
    uint8 Reg(uint8 r) const { return mpFull->GetCore().ReadByte(r); }

    QV1450XLDiskDevice::FullEmulation* mpFull = nullptr;
};

// 000 JNT0 000; 002 ANL P1,#$7F; 004 ORL P1,#$80; 006 JMP 000: takes each byte and releases.
const std::vector<uint8> kRelease = {0x26, 0x00, 0x99, 0x7F, 0x89, 0x80, 0x04, 0x00};
// 000 MOV A,#$10; 002 OUTL P1,A; 003 JMP 003: port 1 bit 7 clear.
const std::vector<uint8> kNoLatch = {0x23, 0x10, 0x39, 0x04, 0x03};

TEST_F(Full1450XLDTest, HostWritesLatchAndBusy) {
    // Port 1 bit 7 clear: the byte is latched, busy stays clear and a status read leaves the
    // 8048 where it is.
    ASSERT_NO_FATAL_FAILURE(Boot(kNoLatch));
    EXPECT_EQ(mpDevice->AsInterface(QVFDCEmulator::kTypeID), &mpFull->GetFDC());
    Run(1000);
    QVTestLogCapture capture;
    g_QVLC1450XLDiskIO.mbEnabled = true;
    Write(0x5A);
    g_QVLC1450XLDiskIO.mbEnabled = false;
    EXPECT_EQ(capture.Text(), "Write to controller: $5A\n");
    EXPECT_EQ(mpFull->GetHostLatch(), 0x5A);
    EXPECT_FALSE(mpDisk->IsBusy());
    mpMachine->RunCycles(500);
    const uint32 idle = mpFull->GetTime();
    mpDisk->ReadPBIStatus(0, false);
    EXPECT_EQ(mpFull->GetTime(), idle);

    // Port 1 bit 7 set: busy until the firmware's port 1 write with bit 7 clear; a status read
    // with busy set runs the 8048.
    ASSERT_NO_FATAL_FAILURE(Boot(kRelease));
    Run(1000);
    Write(0xA5);
    EXPECT_EQ(mpFull->GetHostLatch(), 0xA5);
    EXPECT_TRUE(mpDisk->IsBusy());
    mpMachine->RunCycles(6);
    const uint32 before = mpFull->GetTime();
    mpDisk->ReadPBIStatus(0xFE, false);
    EXPECT_GT(mpFull->GetTime(), before);
    mpMachine->RunCycles(40);
    EXPECT_EQ(mpDisk->ReadPBIStatus(0xFF, false), 0xFE);
    EXPECT_FALSE(mpDisk->IsBusy());
}

// MOVX and INS through the two boards' decoding: what a read returns with each selection.
TEST_F(Full1450XLDTest, BusDecodingOfBothBoards) {
    const struct {
        bool tong;
        uint8 p1, p2, movx, ins;
    } cases[] = {
        // standard: bit 3 clear the host side (port 2 bit 5: latch or output), bit 5 RAM or FDC
        {false, 0x91, 0x20, 0x11, 0x11}, {false, 0x91, 0x00, 0x22, 0x22},
        {false, 0xA9, 0x20, 0x33, 0xFF}, {false, 0x89, 0x20, 0x44, 0x44},
        // TONG: bit 5 clear the host latch whatever port 2 holds, bit 6 RAM or FDC
        {true, 0x91, 0x00, 0x11, 0x11},  {true, 0x89, 0x20, 0x11, 0x11},
        {true, 0xE1, 0x00, 0x33, 0xFF},  {true, 0xA1, 0x00, 0x44, 0x44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tong << " P1 " << (int)c.p1 << " P2 " << (int)c.p2);
        // 000 JNT0 000; MOV R1,#6; MOV A,#$22; MOVX @R1,A (the output $22); MOV R0,#5;
        // MOV A,#p2; OUTL P2,A; MOV A,#p1; OUTL P1,A; MOVX A,@R0; MOV R7,A; INS A,BUS; MOV R6,A;
        // 013 JMP 013
        ASSERT_NO_FATAL_FAILURE(Boot({0x26, 0x00, 0xB9, 0x06, 0x23, 0x22, 0x91, 0xB8, 0x05, 0x23, c.p2, 0x3A, 0x23,
                                      c.p1, 0x39, 0x80, 0xAF, 0x08, 0xAE, 0x04, 0x13},
                                     c.tong));
        auto* target = static_cast<IQVDeviceDebugTarget*>(mpDevice->AsInterface(kQVDeviceIID_DebugTarget));
        ASSERT_NE(target, nullptr);
        target->GetDebugTarget(0)->WriteByte(0x1105, 0x33);  // external RAM
        mpFull->GetFDC().WriteByte(1, 0x44);                 // track register
        Run(100);
        Write(0x11);
        Run(200);
        ASSERT_EQ(mpFull->GetCore().GetPC(), 0x13);
        EXPECT_EQ(Reg(7), c.movx);
        EXPECT_EQ(Reg(6), c.ins);
    }
}

// Every MOVX write lands in the output register, wherever else it goes.
TEST_F(Full1450XLDTest, OutputRegisterTakesEveryMOVXWrite) {
    const struct {
        bool tong;
        uint8 p1, value, ram, track;
    } cases[] = {
        {false, 0xA9, 0x77, 0x77, 0x44}, {false, 0x89, 0x12, 0x33, 0x12}, {false, 0x91, 0x5C, 0x33, 0x44},
        {true, 0xE1, 0x78, 0x78, 0x44},  {true, 0xA1, 0x13, 0x33, 0x13},  {true, 0x89, 0x5D, 0x33, 0x44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tong << " P1 " << (int)c.p1);
        // 000 JNT0 000; MOV A,#p1; OUTL P1,A; MOV R0,#5; MOV A,#value; MOVX @R0,A; 00A JMP 00A
        ASSERT_NO_FATAL_FAILURE(Boot({0x26, 0x00, 0x23, c.p1, 0x39, 0xB8, 0x05, 0x23, c.value, 0x90, 0x04, 0x0A}, c.tong));
        static_cast<IQVDeviceDebugTarget*>(mpDevice->AsInterface(kQVDeviceIID_DebugTarget))
            ->GetDebugTarget(0)
            ->WriteByte(0x1105, 0x33);
        mpFull->GetFDC().WriteByte(1, 0x44);
        Run(100);
        Write(0);
        Run(200);
        EXPECT_EQ(Read(), c.value);
        EXPECT_EQ(mpFull->GetExternalRAM()[5], c.ram);
        EXPECT_EQ(mpFull->GetFDC().DebugReadByte(1), c.track);
    }
}

// The head under the 2793's step pulses: 45 tracks at most, silent at track 0, clicks at
// cos(n pi) x 0.7 + 0.3 counted from 0 again after a pause; other TONG drives see no disk and
// never track 0.
TEST_F(Full1450XLDTest, SteppingAndTheTONGDrives) {
    struct Mixer final : QVNullAudioOutput {
        IQVSyncAudioSamplePlayer* GetSamplePlayer() override { return &mPlayer; }
        DiskBenchSamplePlayer mPlayer;
    } mixer;
    // 000 MOV A,#p2; OUTL P2,A; 003 JMP 003
    ASSERT_NO_FATAL_FAILURE(Boot({0x23, 0x10, 0x3A, 0x04, 0x03}, true));
    mpDisk->GetAudioPlayer().InitAudioOutput(&mixer);
    Slot().SetDriveSoundsEnabled(true);
    Run(100);
    QVFDCEmulator& fdc = mpFull->GetFDC();
    const auto command = [&](uint8 cmd, uint8 data = 0) {
        fdc.WriteByte(3, data);
        fdc.WriteByte(0, cmd);
        for (int i = 0; i < 2000 && (fdc.DebugReadByte(0) & 1); ++i)
            Run(1000);
        ASSERT_FALSE(fdc.DebugReadByte(0) & 1);
    };
    const auto steps = [&] {
        std::vector<float> v;
        for (const DiskBenchSound& s : mixer.mPlayer.mSounds)
            if (s.mSample == QVDiskDriveAudioPlayer::kSampleStep)
                v.push_back(s.mVolume);
        mixer.mPlayer.mSounds.clear();
        return v;
    };
    EXPECT_EQ(mpDisk->GetHeadTrack(), 20u);
    EXPECT_TRUE(mpDisk->IsMotorRunning());
    ASSERT_NO_FATAL_FAILURE(command(0x00));  // restore
    EXPECT_EQ(mpDisk->GetHeadTrack(), 0u);
    std::vector<float> v = steps();
    ASSERT_EQ(v.size(), 20u);
    for (size_t n = 0; n < v.size(); ++n)
        EXPECT_FLOAT_EQ(v[n], n & 1 ? -0.4f : 1.0f) << n;
    EXPECT_TRUE(fdc.DebugReadByte(0) & 0x04);  // track 0
    ASSERT_NO_FATAL_FAILURE(command(0x60));    // step out at track 0: nothing
    EXPECT_EQ(mpDisk->GetHeadTrack(), 0u);
    EXPECT_TRUE(steps().empty());
    EXPECT_EQ(mpFull->GetStepSoundCounter(), 20u);

    Run(200000);  // more than 50,000 drive cycles: the counter starts again
    ASSERT_NO_FATAL_FAILURE(command(0x10, 50));  // seek 50: the head stops at 45, every pulse clicks
    EXPECT_EQ(mpDisk->GetHeadTrack(), 45u);
    v = steps();
    ASSERT_EQ(v.size(), 50u);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[49], -0.4f);
    EXPECT_FALSE(fdc.DebugReadByte(0) & 0x80);  // drive 0: ready

    // Drive 1: no disk, never track 0, no sounds, the head kept.
    ASSERT_NO_FATAL_FAILURE(Boot({0x23, 0x50, 0x3A, 0x04, 0x03}, true));
    mpDisk->GetAudioPlayer().InitAudioOutput(&mixer);
    Slot().SetDriveSoundsEnabled(true);
    Run(100);
    EXPECT_EQ(mpFull->GetSelectedDrive(), 1);
    EXPECT_FALSE(mpDisk->IsMotorRunning());
    QVFDCEmulator& fdc1 = mpFull->GetFDC();
    EXPECT_TRUE(fdc1.DebugReadByte(0) & 0x80);  // not ready
    fdc1.WriteByte(0, 0x00);
    Run(100000);
    EXPECT_FALSE(fdc1.DebugReadByte(0) & 0x04);
    EXPECT_EQ(mpDisk->GetHeadTrack(), 20u);
    mixer.mPlayer.mSounds.clear();
    Run(400000);
    EXPECT_TRUE(steps().empty());
    mpDisk->GetAudioPlayer().Shutdown();
}

// A new disk: ready for one drive cycle, then not ready with the write-protect sense going
// protected, unprotected, protected at 50-cycle steps, then ready and unforced.
TEST_F(Full1450XLDTest, DiskChangeSenseSequence) {
    ASSERT_NO_FATAL_FAILURE(Boot({0x04, 0x00}));
    Run(1000);
    QVFDCEmulator& fdc = mpFull->GetFDC();
    Slot().LoadDisk(QVTestW(mImagePath).c_str());
    Slot().SetWriteMode((QVMediaWriteMode)(kQVMediaWriteMode_AllowWrite | kQVMediaWriteMode_AllowFormat));
    const uint32 start = mpFull->GetDriveScheduler().GetTick();
    std::vector<std::pair<uint32, uint8>> changes;
    uint8 last = 0xFF;
    while (mpFull->GetDriveScheduler().GetTick() - start < 300) {
        const uint8 sense = fdc.DebugReadByte(0) & 0xC0;
        if (sense != last)
            changes.push_back({mpFull->GetDriveScheduler().GetTick() - start, sense});
        last = sense;
        Run(1);
    }
    const std::vector<uint8> expected = {0x00, 0xC0, 0x80, 0xC0, 0x00};
    ASSERT_EQ(changes.size(), expected.size());
    const uint32 at[] = {0, 1, 51, 101, 151};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(changes[i].second, expected[i]) << i;
        EXPECT_NEAR((double)changes[i].first, (double)at[i], 1.0) << i;
    }
    EXPECT_EQ(mpFull->GetDiskChangeCounter(), 0u);
}

// The controller firmware counts as usable when some byte is neither $00 nor $FF; without one
// the device reports it missing.
TEST_F(Full1450XLDTest, ControllerFirmwareStatus) {
    ASSERT_NO_FATAL_FAILURE(Boot({0x04, 0x00}));
    const QVFirmwareType type = QVGetFirmwareTypeFromName("1450xldiskcontroller");
    const struct {
        std::vector<uint8> image;
        QVDeviceFirmwareStatus status;
    } cases[] = {
        {std::vector<uint8>(4096, 0x00), kQVDeviceFirmwareStatus_Invalid},
        {std::vector<uint8>(4096, 0xFF), kQVDeviceFirmwareStatus_Invalid},
        {{0x00, 0xFF, 0x00, 0xFF}, kQVDeviceFirmwareStatus_Invalid},
        {{0x00, 0xFF, 0x01}, kQVDeviceFirmwareStatus_OK},
    };
    for (const auto& c : cases) {
        const uint64 id = mpMachine->Firmware().AddImage("c", type, c.image.data(), c.image.size());
        mpMachine->Firmware().SetDefaultFirmware(type, id);
        mpDisk->ReloadFirmware();
        EXPECT_EQ(mpDisk->GetFirmwareStatus(), c.status) << c.image.size();
    }
    kqfastvector<uint64> ids;
    mpMachine->Firmware().GetFirmwareIds(ids);
    for (uint64 id : ids)
        mpMachine->Firmware().RemoveImage(id);
    mpMachine->Firmware().SetDefaultFirmware(type, 0);
    mpDisk->ReloadFirmware();
    EXPECT_EQ(mpDisk->GetFirmwareStatus(), kQVDeviceFirmwareStatus_Missing);

    // An invalid controller with the handler missing reports the handler's status.
    const std::vector<uint8> blank(4096, 0xFF);
    mpMachine->Firmware().SetDefaultFirmware(type, mpMachine->Firmware().AddImage("c", type, blank.data(), blank.size()));
    mpDisk->ReloadFirmware();
    EXPECT_EQ(mpDisk->GetFirmwareStatus(), kQVDeviceFirmwareStatus_Missing);
}

}  // namespace qv1450xld_test

namespace qv1450xld_test {

// Resets: warm restarts the 8048 and the 2793 and clears busy, keeping the head; cold puts the
// head on track 20 first.
TEST_F(Full1450XLDTest, ResetsRestartThe8048AndThe2793) {
    // 000 JNT0 000; 002 INC R7; 003 JMP 003 (busy stays set)
    ASSERT_NO_FATAL_FAILURE(Boot({0x26, 0x00, 0x1F, 0x04, 0x03}));
    Run(100);
    Write(1);
    Run(100);
    ASSERT_EQ(Reg(7), 1);
    ASSERT_TRUE(mpDisk->IsBusy());
    QVFDCEmulator& fdc = mpFull->GetFDC();
    fdc.WriteByte(1, 7);  // track register
    fdc.WriteByte(3, 25);
    fdc.WriteByte(0, 0x10);  // seek 25
    for (int i = 0; i < 100 && (fdc.DebugReadByte(0) & 1); ++i)
        Run(10000);
    ASSERT_EQ(mpDisk->GetHeadTrack(), 38u);

    Sim().WarmReset();
    EXPECT_FALSE(mpDisk->IsBusy());
    EXPECT_TRUE(mpDisk->IsAttentionBypassed());
    EXPECT_EQ(mpFull->GetCore().GetPC(), 0);
    EXPECT_EQ(fdc.DebugReadByte(1), 0);
    EXPECT_EQ(mpDisk->GetHeadTrack(), 38u);
    Run(100);
    EXPECT_EQ(mpFull->GetCore().GetPC(), 0);  // waiting again

    Sim().ColdReset();
    EXPECT_EQ(mpDisk->GetHeadTrack(), 20u);
    EXPECT_EQ(mpFull->GetCore().GetPC(), 0);
    EXPECT_EQ(mpFull->GetPort1(), 0xFF);
}

}  // namespace qv1450xld_test
