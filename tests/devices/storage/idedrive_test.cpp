// The ATA drive through its registers: default geometry, register reads and writes around
// reset and busy, command timing on the machine clock, PIO reads and writes in LBA and CHS,
// 8- and 16-bit transfers, parameter checks and error codes, IDENTIFY checked by hdparm, the
// save state and the delayed flush.
#include "storagebench.h"

#include <core/asyncdispatcher.h>
#include <core/consoleoutput.h>
#include <core/devicesnapshot.h>
#include <devices/storage/idedrive.h>
#include <support/fakeindicators.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace idedrive_test {

using storagebench::AdvanceClock;
using storagebench::MemoryDisk;

constexpr uint8 kBSY = 0x80, kDRDY = 0x40, kDSC = 0x10, kDRQ = 0x08, kERR = 0x01;

struct Drive {
    explicit Drive(uint32 sectors = 20160, QVBlockDeviceGeometry g = {}) : mpDisk(new MemoryDisk(sectors, g)) {
        mIDE.Init(&mScheduler, &mIndicators, true, false);
        mIDE.OpenImage(mpDisk.get());
    }
    ~Drive() { mIDE.Shutdown(); }

    void Tick(uint32 n) { AdvanceClock(mScheduler, n); }

    // Runs a command to the end of its delay (or the start of its data phase).
    uint8 Run(uint8 cmd, uint32 ticks = 200000) {
        mIDE.WriteByte(7, cmd);
        Tick(ticks);
        return mIDE.ReadByte(7);
    }

    void SetLBA(uint32 lba, uint8 count) {
        mIDE.WriteByte(2, count);
        mIDE.WriteByte(3, (uint8)lba);
        mIDE.WriteByte(4, (uint8)(lba >> 8));
        mIDE.WriteByte(5, (uint8)(lba >> 16));
        mIDE.WriteByte(6, (uint8)(0x40 | ((lba >> 24) & 0x0F)));
    }

    void SetCHS(uint32 cylinder, uint32 head, uint32 sector, uint8 count) {
        mIDE.WriteByte(2, count);
        mIDE.WriteByte(3, (uint8)sector);
        mIDE.WriteByte(4, (uint8)cylinder);
        mIDE.WriteByte(5, (uint8)(cylinder >> 8));
        mIDE.WriteByte(6, (uint8)head);
    }

    std::vector<uint8> ReadData(uint32 bytes) {
        std::vector<uint8> out;
        while (out.size() < bytes) {
            const uint16 w = mIDE.ReadDataLatch(true);
            out.push_back((uint8)w);
            out.push_back((uint8)(w >> 8));
        }
        return out;
    }

    void WriteData(const uint8* data, uint32 bytes) {
        for (uint32 i = 0; i < bytes; i += 2)
            mIDE.WriteDataLatch(data[i], data[i + 1]);
    }

    QVScheduler mScheduler;
    FakeIndicatorManager mIndicators;
    kqrefptr<MemoryDisk> mpDisk;
    QVIDEEmulator mIDE;
};

TEST(IDEDrive, DefaultGeometry) {
    struct Case {
        uint32 sectors;
        QVBlockDeviceGeometry device;
        uint32 s, h, c;
    };
    const Case cases[] = {
        {1032192, {63, 16, 1024}, 63, 16, 1024},     // the device's own, at its limits
        {8388608, {63, 16, 8322}, 63, 16, 8322},     // too many cylinders: computed
        {4000000, {63, 4, 15873}, 63, 16, 3968},     // 16 heads below 8,257,536 sectors
        {8257536, {63, 8, 16383}, 63, 8, 16383},     // the device's heads from 8,257,536 on
        {16514064, {}, 63, 16, 16383},               // the last count under the large rule
        {16514065, {63, 16, 1024}, 63, 15, 16383},   // large: 15 heads whatever the device says
        {500, {}, 63, 16, 1},                        // smaller than one cylinder
        {2000, {63, 17, 10}, 63, 16, 1},             // 17 heads is not the device's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        Drive d(0, c.device);
        d.mpDisk->SetReportedSectors(c.sectors);
        d.mIDE.OpenImage(d.mpDisk.get());
        uint32 s, h, cyl;
        d.mIDE.GetDefaultGeometry(s, h, cyl);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(cyl, c.c);
        d.mIDE.GetCurrentGeometry(s, h, cyl);
        EXPECT_EQ(cyl, c.c);
    }
}

TEST(IDEDrive, RegisterReadsAndWrites) {
    Drive d;
    QVIDEEmulator& ide = d.mIDE;
    EXPECT_EQ(ide.ReadByte(7), kDRDY | kDSC);
    EXPECT_EQ(ide.ReadByte(8), 0xFF);
    EXPECT_EQ(ide.ReadByteAlt(5), 0xFF);

    // The drive/head register keeps bits 7 and 5 set.
    ide.WriteByte(6, 0x05);
    EXPECT_EQ(ide.ReadByte(6), 0xA5);
    // Drive address: write gate high, inverted head 5, device 0.
    EXPECT_EQ(ide.ReadByteAlt(7), 0x40 | ((~5 & 0x0F) << 2) | 0x02);

    // Device 1 selected on a single-drive cable: only the status reads 00h.
    ide.WriteByte(6, 0x10);
    EXPECT_EQ(ide.ReadByte(7), 0x00);
    EXPECT_EQ(ide.ReadByteAlt(6), 0x00);
    EXPECT_EQ(ide.ReadByte(1), 0x01);
    EXPECT_EQ(ide.ReadByte(2), 0x01);
    // A command for device 1 is not ours; EXECUTE DEVICE DIAGNOSTIC is everyone's.
    ide.WriteByte(7, 0xEC);
    d.Tick(20000);
    EXPECT_EQ(ide.ReadByteAlt(6) & kDRQ, 0);
    ide.SetIsSingle(false);
    EXPECT_EQ(ide.ReadByte(7), kDRDY | kDSC);
    ide.WriteByte(2, 0x33);
    ide.WriteByte(7, 0x90);
    EXPECT_EQ(ide.ReadByte(3), kBSY | kDRDY | kDSC);  // every index reads the status while busy
    ide.WriteByte(3, 0x77);            // refused while busy
    d.Tick(500);
    EXPECT_EQ(ide.ReadByte(2), 0x01);
    EXPECT_EQ(ide.ReadByte(3), 0x01);

    // Reset line and software reset hold the drive at D0h and drop writes.
    ide.SetReset(true);
    EXPECT_EQ(ide.ReadByte(7), 0xD0);
    EXPECT_EQ(ide.ReadByte(9), 0xD0);
    EXPECT_EQ(ide.ReadDataLatch(true), 0xFFFF);
    ide.WriteByte(4, 0x12);
    ide.SetReset(false);
    EXPECT_EQ(ide.ReadByte(4), 0x00);
    ide.WriteByte(4, 0x12);
    ide.WriteByteAlt(6, 0x04);
    EXPECT_EQ(ide.ReadByte(4), 0xD0);
    EXPECT_EQ(ide.ReadByteAlt(6), 0xD0);
    ide.WriteByteAlt(6, 0x04);  // unchanged: nothing happens
    ide.WriteByteAlt(6, 0x00);
    EXPECT_EQ(ide.ReadByte(4), 0x00);

    // Without a device.
    ide.CloseImage();
    EXPECT_EQ(ide.ReadByte(7), 0xD0);
    EXPECT_EQ(ide.ReadByte(8), 0xD0);
}

TEST(IDEDrive, CommandDelays) {
    struct Case {
        uint8 cmd;
        bool ssd;
        uint32 delay;
    };
    const Case cases[] = {
        {0x10, false, 100000}, {0x1F, false, 100000}, {0x70, false, 5000}, {0xEC, false, 10000},
        {0x90, false, 500},    {0x20, false, 10000},  {0x20, true, 100},   {0x40, true, 100},
        {0x30, false, 250},    {0xEF, false, 250},    {0xC6, false, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)c.cmd << " ssd " << c.ssd);
        Drive d(20160, {0, 0, 0, c.ssd});
        d.SetLBA(5, 4);
        d.mIDE.WriteByte(1, 0x81);
        d.mIDE.WriteByte(7, c.cmd);
        const uint8 busy = d.mIDE.ReadByte(7);
        EXPECT_TRUE(busy & kBSY);
        EXPECT_EQ((busy & kDSC) == 0, (c.cmd & 0xF0) == 0x70);
        d.Tick(c.delay - 1);
        EXPECT_TRUE(d.mIDE.ReadByte(7) & kBSY);
        d.Tick(1);
        const uint8 done = d.mIDE.ReadByte(7);
        EXPECT_FALSE(done & kBSY);
        EXPECT_FALSE(done & kERR);
        EXPECT_TRUE(done & kDSC);
    }
}

TEST(IDEDrive, ReadAndWriteSectorsInLBAAndCHS) {
    Drive d;
    // READ SECTORS, 3 sectors at LBA 100, 16-bit.
    d.SetLBA(100, 3);
    EXPECT_EQ(d.Run(0x20), kDRDY | kDSC | kDRQ);
    EXPECT_EQ(d.mIDE.ReadByte(2), 0);  // count 0, the command kept until the data is read
    EXPECT_EQ(d.mIDE.ReadByte(3), 102);
    std::vector<uint8> got = d.ReadData(3 * 512);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), d.mpDisk->Sector(100)));
    EXPECT_EQ(d.mIDE.ReadByte(7), kDRDY | kDSC);
    EXPECT_EQ(d.mIndicators.Count("SetIDEActivity(0,100)"), 1u);
    // A further read of the latch past the transfer does not move it.
    EXPECT_EQ(d.mIDE.ReadDataLatch(true), d.mIDE.ReadDataLatch(true));

    // WRITE SECTORS in CHS: cylinder 2, head 3, sector 4 of 63/16 = LBA (2*16+3)*63+3.
    const uint32 lba = (2 * 16 + 3) * 63 + 3;
    std::vector<uint8> data(2 * 512);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)(i * 31 + 5);
    d.SetCHS(2, 3, 4, 2);
    EXPECT_EQ(d.Run(0x30, 250), kDRDY | kDSC | kDRQ);
    d.WriteData(data.data(), (uint32)data.size());
    EXPECT_TRUE(d.mIDE.ReadByte(7) & kBSY);  // busy at once once the length is filled
    EXPECT_EQ(d.mpDisk->mWrites, 1);
    EXPECT_EQ(d.mIDE.ReadByteAlt(7) & 0x40, 0);  // write in progress shows in the drive address
    d.Tick(10000);
    EXPECT_EQ(d.mIDE.ReadByte(7), kDRDY | kDSC);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), d.mpDisk->Sector(lba)));
    // The address registers point at the last sector written: C2 H3 S5.
    EXPECT_EQ(d.mIDE.ReadByte(3), 5);
    EXPECT_EQ(d.mIDE.ReadByte(4), 2);
    EXPECT_EQ(d.mIDE.ReadByte(6), 0xA3);

    // 8-bit transfers: each data read advances one byte, the high byte reads FFh.
    d.mIDE.WriteByte(1, 0x01);
    EXPECT_EQ(d.Run(0xEF), kDRDY | kDSC);
    d.SetLBA(7, 1);
    d.Run(0x20);
    for (uint32 i = 0; i < 512; ++i) {
        const uint16 w = d.mIDE.ReadDataLatch(i & 1);  // every other read peeks
        EXPECT_EQ(w >> 8, 0xFF);
        ASSERT_EQ((uint8)w, d.mpDisk->Sector(7)[i / 2]) << i;
    }
    EXPECT_EQ(d.mIDE.ReadByte(7), kDRDY | kDSC | kDRQ);
    for (uint32 i = 256; i < 512; ++i)
        ASSERT_EQ(d.mIDE.ReadByte(0), d.mpDisk->Sector(7)[i]);
    EXPECT_EQ(d.mIDE.ReadByte(7), kDRDY | kDSC);
}

TEST(IDEDrive, ParameterChecksAndErrors) {
    Drive d(20160);
    struct Case {
        const char* what;
        uint8 cmd;
        uint32 lba;
        uint8 count;
        bool chs;
        uint8 status;
        uint8 error;
    };
    const Case cases[] = {
        {"read of 256", 0x20, 0, 0, false, kDRDY | kDSC | kDRQ, 0x00},
        {"write of 256", 0x30, 0, 0, false, kDRDY | kDSC | kERR, 0x00},
        {"verify of 256", 0x40, 0, 0, false, kDRDY | kDSC | kERR, 0x00},
        {"verify", 0x40, 20000, 160, false, kDRDY | kDSC, 0x00},
        {"read past the end", 0x20, 20100, 61, false, kDRDY | kDSC | kERR, 0x00},
        {"LBA past the end", 0x20, 20160, 1, false, kDRDY | kDSC | kERR, 0x04},
        {"CHS sector 0", 0x20, 0, 1, true, kDRDY | kDSC | kERR, 0x04},
        {"CHS sector 64", 0x20, 64, 1, true, kDRDY | kDSC | kERR, 0x04},
        {"unknown command", 0x50, 0, 1, false, kDRDY | kDSC | kERR, 0x04},
        {"set multiple 0", 0xC6, 0, 0, false, kDRDY | kDSC | kERR, 0x04},
        {"set multiple 1", 0xC6, 0, 1, false, kDRDY | kDSC | kERR, 0x04},
        {"set multiple 12", 0xC6, 0, 12, false, kDRDY | kDSC | kERR, 0x04},
        {"set multiple 16", 0xC6, 0, 16, false, kDRDY | kDSC, 0x00},
        {"initialize with 0 sectors", 0x91, 0, 0, false, kDRDY | kDSC | kERR, 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.mIDE.ColdReset();
        if (c.chs) {
            d.SetCHS(0, 0, c.lba, c.count);
        } else {
            d.SetLBA(c.lba, c.count);
        }
        EXPECT_EQ(d.Run(c.cmd), c.status);
        EXPECT_EQ(d.mIDE.ReadByte(1), c.error);
    }
    // SET MULTIPLE 16 shows in IDENTIFY word 59.
    d.mIDE.WriteByte(2, 16);
    d.Run(0xC6);
    d.Run(0xEC);
    const std::vector<uint8> id = d.ReadData(512);
    EXPECT_EQ(id[118] | id[119] << 8, 0x0110);

    // A read-only image refuses writes with ABRT and stays unchanged.
    d.mpDisk->mbReadOnly = true;
    d.mIDE.OpenImage(d.mpDisk.get());
    d.SetLBA(3, 1);
    EXPECT_EQ(d.Run(0x30), kDRDY | kDSC | kERR);
    EXPECT_EQ(d.mIDE.ReadByte(1), 0x04);
    EXPECT_EQ(d.mpDisk->mWrites, 0);

    // Block-device failures are UNC | ABRT.
    d.mpDisk->mbFail = true;
    d.SetLBA(3, 1);
    EXPECT_EQ(d.Run(0x20), kDRDY | kDSC | kERR);
    EXPECT_EQ(d.mIDE.ReadByte(1), 0x44);

    // Set features: transfer modes.
    d.mpDisk->mbFail = false;
    for (uint8 mode : {0x00, 0x01, 0x08, 0x0C, 0x22, 0x0D, 0x40}) {
        d.mIDE.WriteByte(1, 0x03);
        d.mIDE.WriteByte(2, mode);
        const bool ok = mode != 0x0D && mode != 0x40;
        EXPECT_EQ(d.Run(0xEF) & kERR, ok ? 0 : kERR) << (int)mode;
    }
}

TEST(IDEDrive, InitializeDeviceParametersTranslatesCHS) {
    Drive d(20160);
    d.mIDE.WriteByte(2, 32);
    d.mIDE.WriteByte(6, 0x07);  // 8 heads
    d.Run(0x91);
    uint32 s, h, c;
    d.mIDE.GetCurrentGeometry(s, h, c);
    EXPECT_EQ(s, 32u);
    EXPECT_EQ(h, 8u);
    EXPECT_EQ(c, 20160u / 256);
    // C1 H2 S3 is LBA (1*8+2)*32+2 now.
    d.SetCHS(1, 2, 3, 1);
    d.Run(0x20);
    const std::vector<uint8> got = d.ReadData(512);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), d.mpDisk->Sector(322)));
    // Head numbers beyond the translation's count still address sectors.
    d.SetCHS(0, 9, 1, 1);
    EXPECT_EQ(d.Run(0x20) & kERR, 0);
}

TEST(IDEDrive, SoftwareResetDuringDataPhase) {
    Drive d;
    d.SetLBA(10, 2);
    d.Run(0x20);
    d.ReadData(100);
    d.mIDE.WriteByteAlt(6, 0x04);
    d.mIDE.WriteByteAlt(6, 0x00);
    EXPECT_EQ(d.mIDE.ReadByte(7), kDRDY | kDSC);
    // The buffer is zeroed; the old transfer length remains.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(d.mIDE.ReadDataLatch(true), 0x0000);
    // Past the end of the 128 KB buffer the latch reads 00FFh.
    d.SetLBA(0, 0);
    d.Run(0x20);
    d.ReadData(QVIDEEmulator::kBufferSize);
    EXPECT_EQ(d.mIDE.ReadDataLatch(false), 0x00FF);
}

TEST(IDEDrive, IdentifyDecodedByHdparm) {
    if (QVTestRunCommand("hdparm -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "hdparm is not installed (scripts/setup.sh adds it)";
    Drive d(0, {0, 0, 0, true});
    d.mpDisk->SetReportedSectors(2000000);  // 976 MB
    d.mIDE.OpenImage(d.mpDisk.get());
    d.mIDE.WriteByte(2, 8);
    d.Run(0xC6);
    d.Run(0xEC);
    const std::vector<uint8> id = d.ReadData(512);
    QVTestTempDir dir;
    {
        FILE* f = fopen((dir / "id.txt").c_str(), "w");
        ASSERT_TRUE(f);
        for (int w = 0; w < 256; ++w)
            fprintf(f, "%04x%c", id[2 * w] | id[2 * w + 1] << 8, w % 8 == 7 ? '\n' : ' ');
        fclose(f);
    }
    std::string out;
    ASSERT_EQ(QVTestRunCommand("hdparm --Istdin < " + (dir / "id.txt"), &out), 0) << out;
    char serial[16];
    snprintf(serial, sizeof serial, "%010u", 1234567u);
    const char* expected[] = {
        "Model Number:       GENERIC 976M SSD",
        "Firmware Revision:  1.0",
        "cylinders\t1984\t1984",
        "heads\t\t16\t16",
        "sectors/track\t63\t63",
        "LBA    user addressable sectors:     2000000",
        "R/W multiple sector transfer: Max = 255\tCurrent = 8",
        "PIO: pio0 pio1 pio2 pio3 pio4",
    };
    EXPECT_NE(out.find(std::string("Serial Number:      ") + serial), std::string::npos) << out;
    for (const char* line : expected)
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(IDEDrive, SaveStateAndDebuggerAccess) {
    Drive d;
    d.mIDE.WriteByte(1, 0x01);
    d.Run(0xEF);
    d.mIDE.WriteByte(2, 4);
    d.Run(0xC6);
    d.mIDE.WriteByte(5, 0x12);
    kqrefptr<QVSaveStateIDE> state = d.mIDE.SaveState();
    EXPECT_EQ(state->mRegisters[5], 0x12);
    EXPECT_TRUE(state->mb8BitTransfers);
    EXPECT_EQ(state->mSectorsPerBlock, 4);

    Drive e;
    state->mSectorsPerBlock = 6;  // not a power of two: 32
    e.mIDE.LoadState(state.get());
    EXPECT_EQ(e.mIDE.ReadByte(5), 0x12);
    e.Run(0xEC);
    std::vector<uint8> id(512);
    for (uint32 i = 0; i < 512; ++i)
        id[i] = (uint8)e.mIDE.ReadDataLatch(true);  // 8-bit transfers came back
    EXPECT_EQ(id[118], 32);

    struct Lines final : QVConsoleOutput {
        void WriteLine(const char* line) override { text += line; }
        std::string text;
    } dump;
    e.mIDE.DumpStatus(dump);
    EXPECT_NE(dump.text.find("Raw size:        20160 sectors (9.8 MB)\n"), std::string::npos) << dump.text;
    EXPECT_NE(dump.text.find("CHS translation: 20 cylinders, 16 heads, 63 sectors/track (20160 sectors)\n"),
              std::string::npos);
    EXPECT_NE(dump.text.find("Transfer mode:   8-bit\nBlock size:      32 sectors\n"), std::string::npos);

    // A command in progress makes the snapshot inexact.
    QVSnapshotStatus status;
    e.mIDE.WriteByte(7, 0x10);
    e.mIDE.GetSnapshotStatus(status);
    EXPECT_TRUE(status.mbInProgress && status.mbInaccurate);

    uint8 sector[512];
    e.mIDE.DebugReadSector(9, sector, 512);
    EXPECT_TRUE(std::equal(sector, sector + 512, e.mpDisk->Sector(9)));
    const auto message = [&](auto fn) {
        try {
            fn();
        } catch (const KQException& ex) {
            return std::string(ex.c_str());
        }
        return std::string();
    };
    EXPECT_EQ(message([&] { e.mIDE.DebugReadSector(20160, sector, 512); }), "Invalid LBA 20160.");
    EXPECT_EQ(message([&] { e.mIDE.DebugReadSector(1, sector, 256); }), "Incorrect sector length.");
    e.mpDisk->mbReadOnly = true;
    e.mIDE.OpenImage(e.mpDisk.get());
    EXPECT_EQ(message([&] { e.mIDE.DebugWriteSector(1, sector, 512); }), "The disk image is write protected.");
    e.mIDE.CloseImage();
    EXPECT_EQ(message([&] { e.mIDE.DebugReadSector(1, sector, 512); }), "No disk image is attached.");
}

TEST(IDEDrive, DelayedFlushRunsThroughTheDispatcher) {
    QVAsyncDispatcher dispatcher;
    Drive d;
    d.mIDE.SetAsyncDispatcher(&dispatcher);
    std::vector<uint8> data(512, 0x5A);
    d.SetLBA(1, 1);
    d.Run(0x30, 250);
    d.WriteData(data.data(), 512);
    d.Tick(10000);
    EXPECT_EQ(d.mpDisk->mWrites, 1);
    const auto start = std::chrono::steady_clock::now();
    while (d.mpDisk->mFlushes == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dispatcher.RunCallbacks();
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(d.mpDisk->mFlushes, 1);
    EXPECT_GE(waited, 2.9);
    EXPECT_EQ(d.mpDisk->mFlushThread, std::this_thread::get_id());
    // Detaching stops a pending flush.
    d.SetLBA(1, 1);
    d.Run(0x30, 250);
    d.WriteData(data.data(), 512);
    d.mIDE.CloseImage();
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    dispatcher.RunCallbacks();
    EXPECT_EQ(d.mpDisk->mFlushes, 1);
}

}  // namespace idedrive_test
