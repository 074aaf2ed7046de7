// The Black Box floppy board behind a Black Box on a whole 800XL. Firmware of our own on both
// sides (roms/bbfloppyboard.s on the board, roms/bbfloppyhost.s in the Black Box's ROM window,
// called by roms/bbfloppykernel.s) reads sectors through the board's controller and hands them
// across the transfer latch; they are held against the disk images that
// tests/media/disk_fixtures.py writes, also after a write. Then the board's lines one by one,
// driven through the Black Box's register page and the board CPU's own memory map: drive
// selection, the drive and mapping types, the index pulses by hand, the latches and the memory
// map, head stepping, settings and re-binding, the fast-sync window, resets, firmware and the
// board as a debug target.
#include "support/testfiles.h"
#include "support/testpaths.h"
#include "../../media/mediatesthelpers.h"
#include "../../sio/diskdrive/diskdrivebench.h"
#include "logcapture.h"

#include <core/devicedebugtarget.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/enumtable.h>
#include <core/propertyset.h>
#include <cpu/cpuexecstate.h>
#include <cpu/debugtarget.h>
#include <devices/pbi/blackbox.h>
#include <devices/pbi/blackboxfloppy.h>
#include <devices/port/portdevices.h>
#include <machine/firmware.h>
#include <chips/audio/audionulloutput.h>
#include <machine/headlessmachine.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <media/disk/diskimage.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/siomanager.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace blackboxfloppy_test {

class DiskFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
};

// The board's VIA in the Black Box's page.
enum : uint16 {
    kVIAORB = 0xD140,
    kVIAORA = 0xD141,
    kVIADDRB = 0xD142,
    kVIADDRA = 0xD143,
    kVIAPCR = 0xD14C,
    kVIAIFR = 0xD14D,
};

constexpr uint8 kIFRCA1 = 0x02;

struct Options {
    bool mbKernel = false;     // the kernel that calls the Black Box firmware
    bool mbBoardFirmware = true;
    QVPropertySet mBoardSettings;
};

class BlackBoxFloppyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mDir.ok()); }

    void TearDown() override {
        mpMachine.reset();
        QVBindDeviceFactory("blackbox", nullptr);
        QVBindDeviceFactory("blackboxfloppy", nullptr);
    }

    void Start(const Options& options) {
        QVBindPortDeviceFactories();
        QVHeadlessMachine::Config config;
        if (options.mbKernel) {
            mKernel = QVTestReadFile(QVTestBuildPath("tests/roms/bbfloppykernel.rom"));
            ASSERT_EQ(mKernel.size(), 16384u);
            config.mpKernel = mKernel.data();
            config.mKernelSize = mKernel.size();
        }
        QVSetSimulatorServiceFactory(&mFactory);
        mpMachine = std::make_unique<QVHeadlessMachine>(config);
        QVSetSimulatorServiceFactory(nullptr);

        const std::vector<uint8> host = QVTestReadFile(QVTestBuildPath("tests/roms/bbfloppyhost.rom"));
        ASSERT_EQ(host.size(), 2048u);
        const QVFirmwareType bbType = QVGetFirmwareTypeFromName("blackbox");
        mpMachine->Firmware().SetDefaultFirmware(
            bbType, mpMachine->Firmware().AddImage("bb", bbType, host.data(), host.size()));
        mBoard = QVTestReadFile(QVTestBuildPath("tests/roms/bbfloppyboard.rom"));
        ASSERT_EQ(mBoard.size(), 4096u);
        if (options.mbBoardFirmware) {
            const QVFirmwareType type = QVGetFirmwareTypeFromName("blackboxfloppy");
            mpMachine->Firmware().SetDefaultFirmware(
                type, mpMachine->Firmware().AddImage("bbf", type, mBoard.data(), mBoard.size()));
        }

        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        mpBB = dynamic_cast<QVBlackBoxEmulator*>(dm.AddDevice("blackbox", QVPropertySet(), false));
        ASSERT_NE(mpBB, nullptr);
        IQVDevice* board = dm.AddDevice("blackboxfloppy", options.mBoardSettings, true);
        mpBoard = dynamic_cast<QVBlackBoxFloppyEmulator*>(board);
        ASSERT_NE(mpBoard, nullptr);
        mpBB->GetDeviceBusById(3)->AddChildDevice(board);
        Sim().ColdReset();
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVMemoryManager& Mem() { return *Sim().GetMemoryManager(); }
    QVDiskInterface& Slot(uint32 i) { return *static_cast<QVDiskInterface*>(Sim().GetDiskInterface(i)); }
    uint8 Read(uint16 a) { return Mem().CPUReadByte(a); }
    void Write(uint16 a, uint8 v) { Mem().CPUWriteByte(a, v); }

    // The board CPU's own accesses, through its memory map.
    uint8 BoardRead(uint16 a) {
        uint8 v = 0;
        QVCoProcReadMemory(mpBoard->GetCPU().GetReadMap(), &v, a, 1);
        return v;
    }
    void BoardWrite(uint16 a, uint8 v) { QVCoProcWriteMemory(mpBoard->GetCPU().GetWriteMap(), &v, a, 1); }

    void PortB(uint8 value) {
        Write(kVIADDRB, 0xFF);
        Write(kVIAORB, value);
    }

    void Mount(uint32 slot, const char* image, bool writable) {
        const std::string path = mDir / image;
        Slot(slot).LoadDisk(QVTestW(path).c_str());
        ASSERT_TRUE(Slot(slot).GetDiskImage());
        Slot(slot).SetWriteMode(writable ? (QVMediaWriteMode)(kQVMediaWriteMode_AllowWrite | kQVMediaWriteMode_AllowFormat)
                                         : kQVMediaWriteMode_ReadOnly);
    }

    void MakeFixtures() { QVTestRunMediaScript("disk_fixtures.py", mDir / ""); }

    QVTestTempDir mDir{"qvbbf"};
    DiskFactory mFactory;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    std::vector<uint8> mKernel;
    std::vector<uint8> mBoard;
    QVBlackBoxEmulator* mpBB = nullptr;
    QVBlackBoxFloppyEmulator* mpBoard = nullptr;
};

// ---- the two firmwares ---------------------------------------------------------------------------

// One command of the host firmware's list.
struct Cmd {
    char mOp;
    uint16 mSector;  // 1-based
    uint8 mPage = 0;  // 'W': the page of the data
};

struct ImageCase {
    const char* mpName;
    uint32 mSectorSize;
    uint8 mPortB;  // drive 0, side 0, the density, clock 0.96
};

// A sector's bytes in the fixture file: a 16-byte header, then the sectors, the first three at
// 128 bytes.
std::vector<uint8> FixtureSector(const std::vector<uint8>& file, uint32 sectorSize, uint32 sector) {
    const size_t size = sector <= 3 ? 128 : sectorSize;
    const size_t offset = 16 + (sector <= 3 ? (sector - 1) * 128 : 384 + (size_t)(sector - 4) * sectorSize);
    return std::vector<uint8>(file.begin() + offset, file.begin() + offset + size);
}

TEST_F(BlackBoxFloppyTest, FirmwaresReadAndWriteSectorsAcrossTheTransferLatch) {
    const ImageCase cases[] = {
        {"sd720.atr", 128, 0xF9},           // FM: PB5 high
        {"dd720_packed.atr", 256, 0xD9},    // MFM: PB5 low
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        MakeFixtures();
        Options options;
        options.mbKernel = true;
        options.mBoardSettings.SetInt32("driveslot0", 1);
        ASSERT_NO_FATAL_FAILURE(Start(options));
        ASSERT_NO_FATAL_FAILURE(Mount(0, c.mpName, true));
        const std::vector<uint8> file = QVTestReadFile(mDir / c.mpName);

        // Forth and back over the disk, a write, and the written sector read back.
        const std::vector<Cmd> cmds = {{'R', 1}, {'R', 19}, {'R', 720}, {'R', 400}, {'R', 4},
                                       {'W', 400, 0x30}, {'R', 400}, {'R', 401}};
        std::vector<uint8> written(256);
        for (uint32 i = 0; i < 256; ++i) {
            written[i] = (uint8)(i * 37 + 11);
            Write((uint16)(0x3000 + i), written[i]);
        }
        uint16 a = 0x600;
        for (const Cmd& cmd : cmds) {
            Write(a++, (uint8)cmd.mOp);
            Write(a++, c.mPortB);
            Write(a++, (uint8)((cmd.mSector - 1) / 18));
            Write(a++, (uint8)((cmd.mSector - 1) % 18 + 1));
            if (cmd.mOp == 'W')
                Write(a++, cmd.mPage);
        }
        Write(a, 0);
        Write(0x5FF, 0);

        for (int frame = 0; frame < 1200 && mpMachine->Peek(0x5FF) != 0x42; ++frame)
            ASSERT_TRUE(mpMachine->RunFrames(1)) << "PC $" << std::hex << Sim().GetCPU().GetPC() << " frame " << std::dec << frame << " log " << std::hex << mpMachine->PeekWord(0x82);
        ASSERT_EQ(mpMachine->Peek(0x5FF), 0x42) << "board PC $" << std::hex << mpBoard->GetCPU().GetPC() << " log $"
                                                << mpMachine->PeekWord(0x80 + 2) << " PC $" << Sim().GetCPU().GetPC();

        uint16 p = 0x4000;
        for (const Cmd& cmd : cmds) {
            SCOPED_TRACE(std::string(1, cmd.mOp) + " " + std::to_string(cmd.mSector));
            const uint8 status = mpMachine->Peek(p++);
            EXPECT_EQ(status & 0x5C, 0) << "status $" << std::hex << (int)status;  // no error bits
            if (cmd.mOp == 'W')
                continue;
            const uint32 count = mpMachine->PeekWord(p);
            p += 2;
            std::vector<uint8> expected = FixtureSector(file, c.mSectorSize, cmd.mSector);
            if (cmd.mSector == 400 && &cmd > &cmds[5])
                expected.assign(written.begin(), written.begin() + (ptrdiff_t)expected.size());
            ASSERT_EQ(count, expected.size());
            std::vector<uint8> got(count);
            for (uint32 i = 0; i < count; ++i)
                got[i] = mpMachine->Peek(p++);
            EXPECT_EQ(got, expected);
        }
        EXPECT_EQ(mpMachine->PeekWord(0x5FD), p);

        // The image afterwards, sector by sector: only the written sector changed.
        IQVDiskImage& image = *Slot(0).GetDiskImage();
        ASSERT_EQ(image.GetVirtualSectorCount(), 720u);
        for (uint32 s = 1; s <= 720; ++s) {
            std::vector<uint8> expected = FixtureSector(file, c.mSectorSize, s);
            if (s == 400)
                expected.assign(written.begin(), written.begin() + (ptrdiff_t)expected.size());
            std::vector<uint8> got(expected.size());
            image.ReadVirtualSector(s - 1, got.data(), (uint32)got.size());
            ASSERT_EQ(got, expected) << "sector " << s;
        }
        EXPECT_EQ(mpBoard->GetDriveTrack(0), 22);  // sector 401's track
        EXPECT_TRUE(mpBoard->IsDiskPresent());
        mpMachine.reset();
    }
}

// ---- the board's lines -----------------------------------------------------------------------

TEST_F(BlackBoxFloppyTest, PortBSelectsTheDrive) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    const struct {
        uint8 mPortB;
        int mDrive;
    } cases[] = {{0xF9, 0}, {0xFA, 1}, {0xFC, 2}, {0xF0, 3}, {0xF8, -1}, {0xFB, -1}, {0xFF, -1}, {0x09, 0}};
    for (const auto& c : cases) {
        PortB(0xF8);
        PortB(c.mPortB);
        EXPECT_EQ(mpBoard->GetSelectedDrive(), c.mDrive) << std::hex << (int)c.mPortB;
    }
    // Port B as inputs reads high: no drive.
    Write(kVIADDRB, 0x00);
    EXPECT_EQ(mpBoard->GetSelectedDrive(), -1);
}

TEST_F(BlackBoxFloppyTest, DriveAndMappingTypesSetRotationAndSideMapping) {
    const struct {
        const char* mpType;
        const char* mpMapping;
        float mRpm;
        uint32 mTracks;
        QVFDCSideMapping mMode;
    } cases[] = {
        {"fiveinch180K", "xf551", 300.0f, 40, kQVFDCSideMapping_XF551},
        {"fiveinch360K", "atr8000", 300.0f, 40, kQVFDCSideMapping_ATR8000},
        {"fiveinch12M", "percom", 360.0f, 80, kQVFDCSideMapping_Percom},
        {"threeinch360K", "xf551", 300.0f, 80, kQVFDCSideMapping_XF551},
        {"threeinch720K", "xf551", 300.0f, 80, kQVFDCSideMapping_XF551},
        {"threeinch144M", "xf551", 300.0f, 80, kQVFDCSideMapping_XF551},
        {"eightinch1M", "atr8000", 360.0f, 77, kQVFDCSideMapping_ATR8000},
    };
    MakeFixtures();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpType);
        Options options;
        options.mBoardSettings.SetInt32("driveslot1", 2);
        options.mBoardSettings.SetString("drivetype1", QVTestW(c.mpType).c_str());
        options.mBoardSettings.SetString("drivemapping1", QVTestW(c.mpMapping).c_str());
        ASSERT_NO_FATAL_FAILURE(Start(options));
        ASSERT_NO_FATAL_FAILURE(Mount(1, "sd720.atr", false));
        PortB(0xFA);
        ASSERT_EQ(mpBoard->GetSelectedDrive(), 1);
        EXPECT_EQ(mpBoard->GetRotationRpm(), c.mRpm);
        EXPECT_EQ(mpBoard->GetSideMappingTracks(), c.mTracks);
        EXPECT_EQ(mpBoard->GetSideMapping(), c.mMode);
        EXPECT_TRUE(mpBoard->IsDiskPresent());
        // PB6: 0.96 at the normal rate, or 1.0 at the doubled rate.
        EXPECT_EQ(mpBoard->GetClockFactor(), 0.96f);
        EXPECT_FALSE(mpBoard->IsDoubledRate());
        PortB(0xBA);
        EXPECT_EQ(mpBoard->GetClockFactor(), 1.0f);
        EXPECT_TRUE(mpBoard->IsDoubledRate());
        // No drive: 300 rpm.
        PortB(0xB8);
        EXPECT_EQ(mpBoard->GetRotationRpm(), 300.0f);
        EXPECT_FALSE(mpBoard->IsDiskPresent());
        mpMachine.reset();
    }
}

TEST_F(BlackBoxFloppyTest, ManualIndexPulsesFollowEverySecondFallingPB7Edge) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    QVFDCEmulator& fdc = mpBoard->GetFDC();
    Write(kVIAORB, 0xFF);
    Write(kVIADDRB, 0xFF);
    Write(kVIAPCR, 0xEC);  // CB2 high: the index by hand
    ASSERT_TRUE(mpBoard->GetVIAOutput() & QVBlackBoxFloppyEmulator::kOutCB2);
    const uint8 start = mpBoard->GetIndexEdgeCount();
    ASSERT_EQ(start & 3, 0);
    EXPECT_FALSE(fdc.GetIndexLevel());
    // Edges 1-4: low, high on the 2nd, high, low on the 4th.
    const bool levels[] = {false, true, true, false, false, true};
    for (int i = 0; i < 6; ++i) {
        PortB(0x7F);
        PortB(0xFF);
        EXPECT_EQ(fdc.GetIndexLevel(), levels[i]) << "edge " << i + 1;
    }
    // CB2 low: the controller's own pulses, the input released.
    Write(kVIAPCR, 0xCC);
    EXPECT_FALSE(fdc.GetIndexLevel());
    // A cold reset clears the edge count.
    Sim().ColdReset();
    EXPECT_EQ(mpBoard->GetIndexEdgeCount(), 0);
}

TEST_F(BlackBoxFloppyTest, LatchesAndTheBoardMemoryMap) {
    ASSERT_NO_FATAL_FAILURE(Start({false, false, {}}));
    Write(kVIADDRA, 0x00);
    Read(kVIAORA);
    ASSERT_EQ(Read(kVIAIFR) & kIFRCA1, 0);
    // A board write: port A input and the CA1 flag, also through a mirror.
    for (uint16 latch : {0x0800, 0x09FF, 0x2800, 0xE900}) {
        const uint8 v = (uint8)(0x5A ^ (latch >> 8));
        BoardWrite(latch, v);
        EXPECT_EQ(Read(kVIAIFR) & kIFRCA1, kIFRCA1) << std::hex << latch;
        EXPECT_EQ(Read(kVIAORA), v) << std::hex << latch;  // the read clears the flag
        EXPECT_EQ(Read(kVIAIFR) & kIFRCA1, 0);
    }
    // A board read: port A's output byte, and the flag.
    Write(kVIADDRA, 0xFF);
    Write(kVIAORA, 0xC3);
    EXPECT_EQ(BoardRead(0x0800), 0xC3);
    EXPECT_EQ(Read(kVIAIFR) & kIFRCA1, kIFRCA1);

    // Status latch: bits 5-4 set, 3 PB5, 2 CB2, 1 PB6, 0 CA2; the controller idle.
    const struct {
        uint8 mPCR;
        uint8 mPortB;
        uint8 mStatus;
    } cases[] = {{0xCC, 0x00, 0x30}, {0xCE, 0x00, 0x31}, {0xEC, 0x00, 0x34}, {0xCC, 0x20, 0x38}, {0xCC, 0x40, 0x32},
                 {0xEE, 0x60, 0x3F}};
    for (const auto& c : cases) {
        Write(kVIAPCR, c.mPCR);
        PortB(c.mPortB);
        EXPECT_EQ(BoardRead(0x0A00), c.mStatus) << std::hex << (int)c.mPCR << " " << (int)c.mPortB;
        EXPECT_EQ(BoardRead(0x2A00), c.mStatus);
        EXPECT_EQ(BoardRead(0x0BFF), c.mStatus);
    }
    // RAM, the empty page, the controller's registers and the ROM with its mirrors.
    BoardWrite(0x0123, 0x77);
    EXPECT_EQ(BoardRead(0x2123), 0x77);
    BoardWrite(0xE7FF, 0x66);
    EXPECT_EQ(BoardRead(0x07FF), 0x66);
    EXPECT_EQ(BoardRead(0x0E00), 0xFF);
    BoardWrite(0x0E00, 0x00);
    EXPECT_EQ(BoardRead(0x0FFF), 0xFF);
    BoardWrite(0x0C02, 0x09);  // sector register
    EXPECT_EQ(BoardRead(0x0C02), 0x09);
    EXPECT_EQ(BoardRead(0x2D06), 0x09);
    EXPECT_EQ(mpBoard->GetFirmwareStatus(), kQVDeviceFirmwareStatus_Missing);
    EXPECT_EQ(BoardRead(0x1000), 0x00);
    BoardWrite(0x1000, 0x55);
    EXPECT_EQ(BoardRead(0x1000), 0x00);
}

TEST_F(BlackBoxFloppyTest, FirmwareLoadsIntoTheROMAndMirrors) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    EXPECT_EQ(mpBoard->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);
    for (uint16 base : {0x1000, 0x3000, 0xF000})
        for (uint16 off : {0x000, 0x123, 0xFFC, 0xFFD})
            EXPECT_EQ(BoardRead((uint16)(base + off)), mBoard[off]) << std::hex << base + off;
    EXPECT_FALSE(mpBoard->ReloadFirmware());
    const QVFirmwareType type = QVGetFirmwareTypeFromName("blackboxfloppy");
    std::vector<uint8> other = mBoard;
    other[0x10] ^= 0xFF;
    mpMachine->Firmware().SetDefaultFirmware(type, mpMachine->Firmware().AddImage("other", type, other.data(), other.size()));
    EXPECT_TRUE(mpBoard->ReloadFirmware());
    EXPECT_EQ(BoardRead(0x1010), other[0x10]);
}

TEST_F(BlackBoxFloppyTest, HeadSteppingStopsAtTrack94AndIsIgnoredWithoutADrive) {
    MakeFixtures();
    Options options;
    options.mbBoardFirmware = false;
    options.mBoardSettings.SetInt32("driveslot2", 1);
    ASSERT_NO_FATAL_FAILURE(Start(options));
    QVFDCEmulator& fdc = mpBoard->GetFDC();
    {
        QVTestLogCapture log;
        g_QVLCDiskEmu.mbEnabled = true;
        PortB(0xF8);
        fdc.WriteByte(0, 0x58);  // step in, update, no spin-up, 6 ms
        ASSERT_TRUE(mpMachine->RunCycles(20000));
        g_QVLCDiskEmu.mbEnabled = false;
        EXPECT_NE(QVTestLogCapture::Text().find("Ignoring step signal as no drive selected\n"), std::string::npos);
        EXPECT_EQ(mpBoard->GetDriveTrack(2), 0);
    }
    PortB(0xFC);
    ASSERT_EQ(mpBoard->GetSelectedDrive(), 2);
    for (int i = 0; i < 100; ++i) {
        fdc.WriteByte(0, 0x58);
        ASSERT_TRUE(mpMachine->RunCycles(14000));
        ASSERT_EQ(fdc.ReadByte(0) & 1, 0) << "step " << i;
    }
    EXPECT_EQ(mpBoard->GetDriveTrack(2), QVBlackBoxFloppyEmulator::kMaxTrack);
    // Outward stops at 0.
    for (int i = 0; i < 96; ++i) {
        fdc.WriteByte(0, 0x78);  // step out, update
        ASSERT_TRUE(mpMachine->RunCycles(14000));
    }
    EXPECT_EQ(mpBoard->GetDriveTrack(2), 0);
    // Another drive keeps its own head.
    PortB(0xF9);
    fdc.WriteByte(0, 0x58);
    ASSERT_TRUE(mpMachine->RunCycles(14000));
    EXPECT_EQ(mpBoard->GetDriveTrack(0), 1);
    EXPECT_EQ(mpBoard->GetDriveTrack(2), 0);
}

TEST_F(BlackBoxFloppyTest, SettingsAndRebindingKeepTheSelectedDrive) {
    MakeFixtures();
    Options options;
    options.mBoardSettings.SetInt32("driveslot1", 3);
    options.mBoardSettings.SetInt32("driveslot2", 15);
    options.mBoardSettings.SetString("drivetype2", L"threeinch720K");
    options.mBoardSettings.SetString("drivemapping3", L"percom");
    options.mBoardSettings.SetInt32("driveslot3", 99);  // out of range: none
    ASSERT_NO_FATAL_FAILURE(Start(options));

    QVPropertySet out;
    mpBoard->GetSettings(out);
    EXPECT_EQ(out.GetProperty("driveslot0"), nullptr);
    EXPECT_EQ(out.GetProperty("driveslot3"), nullptr);
    EXPECT_EQ(out.GetInt32("driveslot1", 0), 3);
    EXPECT_EQ(out.GetInt32("driveslot2", 0), 15);
    for (uint32 i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_NE(out.GetProperty(("drivetype" + n).c_str()), nullptr);
        EXPECT_NE(out.GetProperty(("drivemapping" + n).c_str()), nullptr);
    }
    EXPECT_EQ(out.GetEnum(QVGetEnumLookupTable<QVBlackBoxFloppyType>(), "drivetype2"),
              (uint32)kQVBlackBoxFloppyType_ThreeInch720K);
    EXPECT_EQ(out.GetEnum(QVGetEnumLookupTable<QVBlackBoxFloppyMappingType>(), "drivemapping3"),
              (uint32)kQVBlackBoxFloppyMappingType_Percom);
    EXPECT_STREQ(QVEnumToString(QVGetEnumLookupTable<QVBlackBoxFloppyType>(), 6), "eightinch1M");

    // Drive 2 on D15:, selected; its mapping changes while it stays selected.
    ASSERT_NO_FATAL_FAILURE(Mount(14, "sd720.atr", false));
    PortB(0xFC);
    ASSERT_EQ(mpBoard->GetSelectedDrive(), 2);
    ASSERT_TRUE(mpBoard->IsDiskPresent());
    EXPECT_EQ(mpBoard->GetSideMapping(), kQVFDCSideMapping_XF551);
    EXPECT_EQ(mpBoard->GetSideMappingTracks(), 80u);
    QVPropertySet changed = out;
    changed.SetString("drivemapping2", L"atr8000");
    EXPECT_TRUE(mpBoard->SetSettings(changed));
    EXPECT_EQ(mpBoard->GetSelectedDrive(), 2);
    EXPECT_EQ(mpBoard->GetSideMapping(), kQVFDCSideMapping_ATR8000);
    EXPECT_TRUE(mpBoard->IsDiskPresent());

    // Moving drive 2 to another slot binds it there: an empty slot, no disk.
    changed.SetInt32("driveslot2", 4);
    mpBoard->SetSettings(changed);
    EXPECT_EQ(mpBoard->GetSelectedDrive(), 2);
    EXPECT_FALSE(mpBoard->IsDiskPresent());
    EXPECT_EQ(Slot(14).GetClientCount(), 1u);
    EXPECT_EQ(Slot(3).GetClientCount(), 2u);
}

TEST_F(BlackBoxFloppyTest, VIAAccessesCatchTheBoardUpAndOpenTheFastSyncWindow) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(mpMachine->RunCycles(1000));
    EXPECT_FALSE(mpBoard->IsFastSyncActive());
    const uint32 before = mpBoard->GetDriveScheduler().GetTick();
    ASSERT_TRUE(mpMachine->RunCycles(3000));
    Read(kVIAIFR);
    EXPECT_TRUE(mpBoard->IsFastSyncActive());
    // Level with the computer: within one instruction of the cycles it owes.
    const sint32 owed = (sint32)(mpBoard->AccumSubCycles() - mpBoard->GetDriveScheduler().GetTick());
    EXPECT_EQ(owed, 0);
    EXPECT_GE(mpBoard->GetDriveScheduler().GetTick() - before, 3000u);
    // The window closes three scan lines after the last access; meanwhile the board runs every
    // cycle.
    ASSERT_TRUE(mpMachine->RunCycles(114 * 2));
    EXPECT_TRUE(mpBoard->IsFastSyncActive());
    const sint32 lag = (sint32)(mpBoard->AccumSubCycles() - mpBoard->GetDriveScheduler().GetTick());
    EXPECT_LE(lag, 1);
    ASSERT_TRUE(mpMachine->RunCycles(114 * 2));
    EXPECT_FALSE(mpBoard->IsFastSyncActive());
}

TEST_F(BlackBoxFloppyTest, BoardIsADebugTarget) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    auto* ddt = static_cast<IQVDeviceDebugTarget*>(mpBoard->AsInterface(IQVDeviceDebugTarget::kTypeID));
    ASSERT_NE(ddt, nullptr);
    IQVDebugTarget* target = ddt->GetDebugTarget(0);
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->GetName(), "Device MCU (Black Box Floppy Board)");
    EXPECT_EQ(target->GetDisasmMode(), QVDebugDisasmMode::k6502);
    EXPECT_EQ(target->DebugReadByte(0x1FFC), mBoard[0xFFC]);
    EXPECT_EQ(target->DebugReadByte(0xFFFD), mBoard[0xFFD]);
    EXPECT_EQ(target->DebugReadByte(0x0E00), 0xFF);
    target->WriteByte(0x2010, 0x99);
    EXPECT_EQ(BoardRead(0x0010), 0x99);
    EXPECT_NE(mpBoard->AsInterface(QVVIA6522Emulator::kTypeID), nullptr);
    EXPECT_EQ(mpBoard->AsInterface(QVFDCEmulator::kTypeID), &mpBoard->GetFDC());
    EXPECT_EQ(mpBoard->AsInterface(IQVBlackBoxFloppyPort::kTypeID),
              static_cast<IQVBlackBoxFloppyPort*>(mpBoard));

    // The firmware waits for CA2 in a loop; a breakpoint there stops the board.
    ASSERT_TRUE(mpMachine->RunCycles(20000));
    const uint16 loop = mpBoard->GetCPU().GetInsnPC();
    ASSERT_GE(loop, 0x1000);
    struct StopHandler final : IQVCPUBreakpointHandler {
        std::vector<uint32> mHits;
        bool CheckBreakpoint(uint32 pc) override {
            mHits.push_back(pc);
            return true;
        }
    } stop;
    auto* bps = static_cast<IQVDebugTargetBreakpoints*>(mpBoard->AsInterface(kQVDebugTargetIID_Breakpoints));
    ASSERT_NE(bps, nullptr);
    bps->SetBreakpointHandler(&stop);
    bps->SetBreakpoint(loop);
    ASSERT_TRUE(mpMachine->RunCycles(20000));
    // The handler stops the board at the address every time round the loop.
    ASSERT_GT(stop.mHits.size(), 1u);
    for (uint32 pc : stop.mHits)
        EXPECT_EQ(pc, loop);
    bps->ClearAllBreakpoints();
    bps->SetBreakpointHandler(nullptr);

    auto* history = static_cast<IQVDebugTargetHistory*>(mpBoard->AsInterface(kQVDebugTargetIID_History));
    ASSERT_NE(history, nullptr);
    history->SetHistoryEnabled(true);
    ASSERT_TRUE(mpMachine->RunCycles(5000));
    const auto range = history->GetHistoryRange();
    EXPECT_GT(range.second - range.first, 500u);
    history->SetHistoryEnabled(false);
}

TEST_F(BlackBoxFloppyTest, TheBlackBoxPageReachesTheBoardVIAInBothGroups) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    Write(kVIADDRA, 0x00);
    mpBoard->GetVIA().SetPortAInput(0x3C, 0xFF);
    EXPECT_EQ(Read(0xD141), 0x3C);
    EXPECT_EQ(Read(0xD161), 0x3C);
    EXPECT_EQ(Mem().CPUDebugReadByte(0xD161), 0x3C);
    Write(0xD163, 0xFF);  // DDRA through the second group
    Write(0xD141, 0x81);
    EXPECT_EQ(mpBoard->GetVIAOutput() & 0xFF, 0x81u);
}

TEST_F(BlackBoxFloppyTest, VIAInterruptHoldsALineOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(Start({false, false, {}}));
    QVIRQController& irq = *Sim().GetIRQController();
    const uint32 deviceLines = 0xFFFF0000;
    ASSERT_FALSE(irq.IsAsserted(deviceLines));
    Write(0xD14E, 0x82);  // enable CA1
    BoardWrite(0x0800, 0x01);
    EXPECT_TRUE(irq.IsAsserted(deviceLines));
    // Not the Black Box's own status bit: that is its own VIA.
    EXPECT_EQ(Read(0xD1C0) & 0x02, 0);
    Read(kVIAORA);
    EXPECT_FALSE(irq.IsAsserted(deviceLines));
}

TEST_F(BlackBoxFloppyTest, WarmResetKeepsTheControllerAndColdResetClearsIt) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    const uint16 resetPC = (uint16)(mBoard[0xFFC] | mBoard[0xFFD] << 8);
    BoardWrite(0x0C02, 0x09);
    Write(kVIADDRB, 0xFF);
    ASSERT_TRUE(mpMachine->RunCycles(5000));
    ASSERT_NE(mpBoard->GetCPU().GetPC(), resetPC);
    Sim().WarmReset();
    EXPECT_EQ(mpBoard->GetCPU().GetPC(), resetPC);
    EXPECT_EQ(BoardRead(0x0C02), 0x09);
    EXPECT_EQ(Read(kVIADDRB), 0x00);  // the VIA is reset
    Sim().ColdReset();
    EXPECT_EQ(mpBoard->GetCPU().GetPC(), resetPC);
    EXPECT_EQ(BoardRead(0x0C02), 0x01);
}

TEST_F(BlackBoxFloppyTest, DiskChangesReachTheSelectedDrive) {
    MakeFixtures();
    Options options;
    options.mBoardSettings.SetInt32("driveslot0", 1);
    options.mBoardSettings.SetInt32("driveslot1", 2);
    ASSERT_NO_FATAL_FAILURE(Start(options));
    PortB(0xF9);
    EXPECT_FALSE(mpBoard->IsDiskPresent());
    ASSERT_NO_FATAL_FAILURE(Mount(0, "sd720.atr", false));
    EXPECT_TRUE(mpBoard->IsDiskPresent());
    // Another drive's slot changes nothing.
    ASSERT_NO_FATAL_FAILURE(Mount(1, "sd720.atr", false));
    Slot(1).UnloadDisk();
    EXPECT_TRUE(mpBoard->IsDiskPresent());
    Slot(0).UnloadDisk();
    EXPECT_FALSE(mpBoard->IsDiskPresent());
}

// With the slot's drive sounds on: the spindle while the controller's motor runs, and a click per
// step whose volume grows with the time since the last one, full from 20,000 board cycles.
TEST_F(BlackBoxFloppyTest, DriveSoundsFollowTheMotorAndTheSteps) {
    MakeFixtures();
    Options options;
    options.mbBoardFirmware = false;
    options.mBoardSettings.SetInt32("driveslot0", 1);
    ASSERT_NO_FATAL_FAILURE(Start(options));
    struct Mixer final : QVNullAudioOutput {
        IQVSyncAudioSamplePlayer* GetSamplePlayer() override { return &mPlayer; }
        DiskBenchSamplePlayer mPlayer;
    } mixer;
    mpBoard->GetAudioPlayer().InitAudioOutput(&mixer);
    ASSERT_NO_FATAL_FAILURE(Mount(0, "sd720.atr", false));
    Slot(0).SetDriveSoundsEnabled(true);
    PortB(0xF9);
    QVFDCEmulator& fdc = mpBoard->GetFDC();
    std::vector<uint32> stepTimes;
    for (uint32 gap : {60000u, 5000u, 15000u}) {
        ASSERT_TRUE(mpMachine->RunCycles(gap));
        mpBoard->Sync();
        fdc.WriteByte(0, 0x58);  // step in, no spin-up
        ASSERT_TRUE(mpMachine->RunCycles(12000));
        ASSERT_EQ(fdc.ReadByte(0) & 1, 0);
    }
    EXPECT_TRUE(mpBoard->IsMotorOn());
    ASSERT_FALSE(mixer.mPlayer.mSounds.empty());
    EXPECT_TRUE(mixer.mPlayer.mSounds[0].mbLooping);
    EXPECT_EQ(mixer.mPlayer.mSounds[0].mSample, QVDiskDriveAudioPlayer::kSampleSpindle);
    std::vector<float> volumes;
    for (const DiskBenchSound& sound : mixer.mPlayer.mSounds)
        if (sound.mbStepGroup) {
            EXPECT_EQ(sound.mSample, QVBlackBoxFloppyEmulator::kStepSample);
            volumes.push_back(sound.mVolume);
        }
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_FLOAT_EQ(volumes[0], 1.0f);
    // Steps 17,000 and 27,000 machine cycles apart (the gap, the step's own time and the board's
    // lag blur them by a few thousand).
    EXPECT_GT(volumes[1], 0.6f);
    EXPECT_LT(volumes[1], 0.99f);
    EXPECT_FLOAT_EQ(volumes[2], 1.0f);
    EXPECT_EQ(mpBoard->GetDriveTrack(0), 3);
    mpBoard->GetAudioPlayer().Shutdown();
}

}  // namespace blackboxfloppy_test
