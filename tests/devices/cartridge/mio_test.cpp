// The MIO board on a whole 800XL, driven through its registers as a driver would: ROM banks
// and the RAM window, the SCSI handshake reading and writing 256-byte blocks of a raw disk
// image, disks renumbered on removal, the printer port and its interrupt, and save states.
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/deviceserial.h>
#include <core/devicesnapshot.h>
#include <core/printeroutput.h>
#include <core/printeroutputs.h>
#include <core/propertyset.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/mio.h>
#include <devices/storage/scsidisk.h>
#include <devices/storage/storagedevices.h>
#include <machine/firmware.h>
#include <machine/headlessmachine.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <support/recordingprinter.h>
#include <support/testfiles.h>
#include <support/testpaths.h>
#include <cpu/cpu.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace mio_test {

using RecordingPrinter = QVTestRecordingPrinter;

// A serial peripheral that keeps what it is sent and lets the test set its status lines.
class RecordingSerial final : public QVDeviceT<IQVDeviceSerial> {
public:
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kDef; }
    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>& fn) override { mOnStatus = fn; }
    void SetTerminalState(const QVDeviceSerialTerminalState& state) override { mTerminal = state; }
    QVDeviceSerialStatus GetStatus() override { return mStatus; }
    void SetOnReadReady(kqfunction<void()>) override {}
    bool Read(uint32, uint8&, bool&) override { return false; }
    bool Read(uint32&, uint8&) override { return false; }
    void Write(uint32 baudRate, uint8 c) override {
        mWritten.push_back(c);
        mBaudRate = baudRate;
    }
    void FlushBuffers() override {}

    void SetStatus(const QVDeviceSerialStatus& s) {
        mStatus = s;
        if (mOnStatus)
            mOnStatus(s);
    }

    QVDeviceSerialStatus mStatus;
    QVDeviceSerialTerminalState mTerminal;
    kqfunction<void(const QVDeviceSerialStatus&)> mOnStatus;
    std::vector<uint8> mWritten;
    uint32 mBaudRate = 0;
    static inline const QVDeviceDefinition kDef{"testserial", nullptr, L"Test serial", nullptr, 0};
};

class MIOTest : public ::testing::Test {
protected:
    void TearDown() override {
        mpMachine.reset();
        QVBindDeviceFactory("mio", nullptr);
        for (const char* tag : {"harddisk", "hdrawimage", "hdvhdimage", "hdphysdisk", "xelcf", "xelcf3"})
            QVBindDeviceFactory(tag, nullptr);
    }

    void Start(const std::vector<uint8>* firmware) {
        QVBindCartridgeDeviceFactories();
        QVBindStorageDeviceFactories();
        mpMachine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        if (firmware) {
            const QVFirmwareType type = QVGetFirmwareTypeFromName("mio");
            mpMachine->Firmware().SetDefaultFirmware(
                type, mpMachine->Firmware().AddImage("mio firmware", type, firmware->data(), firmware->size()));
        }
        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        IQVDevice* dev = dm.AddDevice("mio", QVPropertySet(), false);
        ASSERT_NE(dev, nullptr);
        mpMIO = dynamic_cast<QVMIOEmulator*>(dev);
        ASSERT_NE(mpMIO, nullptr);
        Sim().ColdReset();
        ASSERT_TRUE(mpMachine->RunCycles(1000));
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVMemoryManager& Mem() { return *Sim().GetMemoryManager(); }
    uint8 Read(uint16 a) { return Mem().CPUReadByte(a); }
    uint8 Mpeek(uint16 a) { return mpMachine->Peek(a); }
    void Write(uint16 a, uint8 v) { Mem().CPUWriteByte(a, v); }

    // A raw disk image of `sectors` 512-byte sectors, byte i of sector s = s * 7 + i * 3.
    IQVDevice* AddDisk(uint32 sectors) {
        const std::string path = mDir / ("disk" + std::to_string(mDiskCount++) + ".img");
        {
            std::ofstream f(path, std::ios::binary);
            for (uint32 s = 0; s < sectors; ++s)
                for (uint32 i = 0; i < 512; ++i)
                    f.put((char)(uint8)(s * 7 + i * 3));
        }
        const std::wstring wpath(path.begin(), path.end());
        QVPropertySet settings;
        settings.SetString("path", wpath.c_str());
        settings.SetBool("write_enabled", true);
        IQVDevice* disk = Sim().GetDeviceManager()->AddDevice("harddisk", settings, true);
        if (disk)
            mpMIO->GetDeviceBusById(1)->AddChildDevice(disk);
        return disk;
    }

    bool WaitStatus(uint8 mask, uint8 value) {
        for (int i = 0; i < 20000; ++i) {
            if ((mpMIO->GetSCSIStatus() & mask) == value)
                return true;
            if (!mpMachine->RunCycles(4))
                return false;
        }
        return false;
    }

    // One SCSI command on the target `id` by the REQ/ACK handshake. out: bytes for a DATA OUT
    // phase; returns the DATA IN bytes, and the status byte in `status` ($FF when it failed).
    std::vector<uint8> Command(uint32 id, const std::vector<uint8>& cdb, const std::vector<uint8>& out,
                               uint8& status) {
        std::vector<uint8> in;
        status = 0xFF;
        Read(0xD1E2);                // bus reset off
        Write(0xD1E1, (uint8)(1 << id));  // the target's id on the data lines
        Write(0xD1E2, 0x10);         // SEL
        if (!WaitStatus(0x20, 0x00)) // BSY
            return in;
        Write(0xD1E2, 0x00);
        size_t cdbIndex = 0, outIndex = 0;
        for (;;) {
            // Next REQ, or the target letting go of the bus.
            for (int i = 0; i < 200000; ++i) {
                const uint8 s = mpMIO->GetSCSIStatus();
                if (!(s & 0x80) || (s & 0x20))
                    break;
                if (!mpMachine->RunCycles(4))
                    return in;
            }
            const uint8 s = mpMIO->GetSCSIStatus();
            if (s & 0x20)
                return in;  // BUS FREE
            if (s & 0x80)
                return in;  // timed out
            const bool io = !(s & 0x04), cd = !(s & 0x01), msg = !(s & 0x02);
            if (!io) {
                const uint8 byte = cd ? (cdbIndex < cdb.size() ? cdb[cdbIndex++] : 0) : (outIndex < out.size() ? out[outIndex++] : 0);
                Write(0xD1E1, byte);
            } else {
                const uint8 byte = Read(0xD1E1);
                if (!cd)
                    in.push_back(byte);
                else if (!msg)
                    status = byte;
            }
            // The board releases ACK the cycle after REQ goes.
            if (!mpMachine->RunCycles(4))
                return in;
        }
    }

    QVTestTempDir mDir;
    uint32 mDiskCount = 0;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVMIOEmulator* mpMIO = nullptr;
};

std::vector<uint8> BankedFirmware(size_t size) {
    std::vector<uint8> fw(size);
    for (size_t i = 0; i < size; ++i)
        fw[i] = (uint8)(i / 0x800 * 0x11 + (i & 0x7FF) * 5);
    return fw;
}

TEST_F(MIOTest, ROMBanksAndFirmwareHalves) {
    const std::vector<uint8> fw = BankedFirmware(0x2000);
    Start(&fw);
    EXPECT_EQ(mpMIO->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);
    const uint8 mathPack = Sim().DebugReadByte(0xD800);
    // The lowest of bits 2-5 picks the bank; none of them turns the window off.
    const struct {
        uint8 value;
        int bank;
    } cases[] = {{0x04, 0}, {0x08, 1}, {0x24, 0}, {0x10, 2}, {0x20, 3},
                 {0x28, 1}, {0x30, 2}, {0x00, -1}, {0x40, -1}, {0x83, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Write(0xD1FF, c.value);
        EXPECT_EQ(mpMIO->GetROMBank(), c.bank < 0 ? 0xFF : c.bank);
        for (uint16 off : {0x000, 0x123, 0x7FF}) {
            const uint8 expected = c.bank < 0 ? (off ? Sim().DebugReadByte(0xD800 + off) : mathPack)
                                              : fw[(size_t)c.bank * 0x800 + off];
            EXPECT_EQ(Read(0xD800 + off), expected);
        }
    }
    // Every fourth register in $D1E0-$D1FF is the same one.
    Write(0xD1E3, 0x08);
    EXPECT_EQ(Read(0xD800), fw[0x800]);
    TearDown();

    // An image whose first 8 KB are uniform keeps its firmware in the second half.
    std::vector<uint8> padded(0x2000, 0xFF);
    const std::vector<uint8> second = BankedFirmware(0x2000);
    padded.insert(padded.end(), second.begin(), second.end());
    padded[0x2000 + 3] = 0x5A;
    Start(&padded);
    EXPECT_EQ(mpMIO->GetROM()[3], 0x5A);
    EXPECT_EQ(mpMIO->GetROM()[0x1FFF], second[0x1FFF]);
    TearDown();

    // A 16 KB image with a varied first half keeps that.
    const std::vector<uint8> full = BankedFirmware(0x4000);
    Start(&full);
    EXPECT_EQ(0, memcmp(mpMIO->GetROM(), full.data(), 0x2000));
    TearDown();

    Start(nullptr);
    EXPECT_EQ(mpMIO->GetFirmwareStatus(), kQVDeviceFirmwareStatus_Missing);
    EXPECT_EQ(mpMIO->GetROM()[0], 0xFF);
}

TEST_F(MIOTest, RAMWindowPages) {
    Start(nullptr);
    const uint8 before = Read(0xD600);
    Write(0xD1E0, 0x34);  // page bits 0-7
    Write(0xD1E2, 0x02);  // bits 8-11, window still off
    Write(0xD600, 0x77);
    EXPECT_EQ(mpMIO->GetRAM()[0x23400], 0x00);
    EXPECT_EQ(Read(0xD600), before);

    Write(0xD1E2, 0x22);  // window on
    EXPECT_EQ(mpMIO->GetRAMPage(), 0x234u);
    Write(0xD600, 0x77);
    Write(0xD6FF, 0x88);
    EXPECT_EQ(mpMIO->GetRAM()[0x23400], 0x77);
    EXPECT_EQ(mpMIO->GetRAM()[0x234FF], 0x88);
    Write(0xD1FC, 0x35);  // the page register repeats every four bytes
    EXPECT_EQ(Read(0xD6FF), 0x00);
    mpMIO->GetRAM()[0x235FF] = 0x99;
    EXPECT_EQ(Read(0xD6FF), 0x99);
}

TEST_F(MIOTest, BusResetHeldFromResetUntilTheStatusIsRead) {
    Start(nullptr);
    Sim().WarmReset();
    EXPECT_TRUE(mpMIO->GetSCSIBus().GetBusState() & kQVSCSICtrl_RST);
    EXPECT_EQ(Sim().DebugReadByte(0xD1E2), mpMIO->GetSCSIStatus());  // debug reads leave it
    EXPECT_TRUE(mpMIO->GetSCSIBus().GetBusState() & kQVSCSICtrl_RST);
    Read(0xD1E2);
    EXPECT_FALSE(mpMIO->GetSCSIBus().GetBusState() & kQVSCSICtrl_RST);
    Read(0xD1E0);
    EXPECT_TRUE(mpMIO->GetSCSIBus().GetBusState() & kQVSCSICtrl_RST);
    Read(0xD1F6);
    EXPECT_FALSE(mpMIO->GetSCSIBus().GetBusState() & kQVSCSICtrl_RST);
}

// The disk target's status byte for a command that went well.
constexpr uint8 kGood = 0x80;

TEST_F(MIOTest, SCSIReadsAndWrites256ByteBlocks) {
    Start(nullptr);
    ASSERT_NE(AddDisk(64), nullptr);
    ASSERT_NE(AddDisk(64), nullptr);

    // READ(6) of block 3 on disk 1: the second half of sector 1.
    uint8 status = 0;
    std::vector<uint8> data = Command(1, {0x08, 0, 0, 3, 1, 0}, {}, status);
    EXPECT_EQ(status, kGood);
    ASSERT_EQ(data.size(), 256u);
    for (uint32 i = 0; i < 256; ++i)
        ASSERT_EQ(data[i], (uint8)(1 * 7 + (256 + i) * 3)) << i;
    EXPECT_TRUE(mpMIO->GetSCSIStatus() & 0x20);  // bus free again

    // WRITE(6) of block 0 on disk 0, read back; block 1 untouched.
    std::vector<uint8> out(256);
    for (uint32 i = 0; i < 256; ++i)
        out[i] = (uint8)(0xA5 ^ i);
    Command(0, {0x0A, 0, 0, 0, 1, 0}, out, status);
    EXPECT_EQ(status, kGood);
    EXPECT_EQ(Command(0, {0x08, 0, 0, 0, 1, 0}, {}, status), out);
    data = Command(0, {0x08, 0, 0, 1, 1, 0}, {}, status);
    ASSERT_EQ(data.size(), 256u);
    EXPECT_EQ(data[0], (uint8)(256 * 3));

    // No target at id 5: selection times out with the bus free.
    Write(0xD1E2, 0x00);
    data = Command(5, {0x08, 0, 0, 0, 1, 0}, {}, status);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(status, 0xFF);
}

// The 6502 driver (roms/mioscsi.s) reads blocks through the registers on the running machine.
TEST_F(MIOTest, A6502DriverReadsBlocks) {
    const std::vector<uint8> driver = QVTestReadFile(QVTestBuildPath("tests/roms/mioscsi.rom"));
    ASSERT_FALSE(driver.empty());
    Start(nullptr);
    ASSERT_NE(AddDisk(16), nullptr);
    for (uint8 block : {0, 1, 5}) {
        SCOPED_TRACE(block);
        for (size_t i = 0; i < driver.size(); ++i)
            Write((uint16)(0x0600 + i), driver[i]);
        const uint8 cdb[6] = {0x08, 0, 0, block, 1, 0};
        for (int i = 0; i < 6; ++i)
            Write((uint16)(0x0700 + i), cdb[i]);
        Write(0x0F02, 0);
        Sim().GetCPU().SetPC(0x0600);
        for (int frame = 0; frame < 30 && Mpeek(0x0F02) == 0; ++frame)
            ASSERT_TRUE(mpMachine->RunFrames(1));
        ASSERT_EQ(Mpeek(0x0F02), 0xA5);
        EXPECT_EQ(Mpeek(0x0F00), kGood);
        EXPECT_EQ(Mpeek(0x0F03) | Mpeek(0x0F04) << 8, 256);
        // Block b is half b & 1 of sector b >> 1.
        for (uint32 i = 0; i < 256; ++i)
            ASSERT_EQ(Mpeek((uint16)(0x1000 + i)), (uint8)((block >> 1) * 7 + ((block & 1) * 256 + i) * 3)) << i;
    }
}

TEST_F(MIOTest, RemovingADiskMovesLaterIdsDown) {
    Start(nullptr);
    std::vector<IQVDevice*> disks;
    for (int i = 0; i < 9; ++i) {
        disks.push_back(AddDisk(8));
        ASSERT_NE(disks.back(), nullptr);
    }
    // Nine offered: eight taken.
    EXPECT_EQ(mpMIO->GetDiskCount(), 8u);
    EXPECT_EQ(disks[8]->GetParent(), nullptr);

    IQVDevice* atTwo = mpMIO->GetDiskDevice(2);
    IQVDevice* atThree = mpMIO->GetDiskDevice(3);
    IQVSCSIDiskDevice* targetThree = mpMIO->GetDiskTarget(3);
    mpMIO->GetDeviceBusById(1)->RemoveChildDevice(atTwo);
    EXPECT_EQ(mpMIO->GetDiskCount(), 7u);
    EXPECT_EQ(atTwo->GetParent(), nullptr);
    EXPECT_EQ(mpMIO->GetDiskDevice(2), atThree);
    EXPECT_EQ(mpMIO->GetSCSIBus().GetDevice(2), targetThree);
    EXPECT_EQ(mpMIO->GetSCSIBus().GetDevice(7), nullptr);
    KQStringW prefix;
    mpMIO->GetChildDevicePrefix(6, prefix);
    EXPECT_EQ(std::wstring(prefix.c_str()), L"SCSI ID 6: ");
}

TEST_F(MIOTest, PrinterStrobeAndInterrupt) {
    Start(nullptr);
    kqrefptr<RecordingPrinter> printer(new RecordingPrinter);
    mpMIO->GetDeviceBusById(2)->AddChildDevice(printer.get());
    ASSERT_EQ(printer->GetParent(), static_cast<IQVDeviceParent*>(mpMIO));

    // The latch goes out on a rising strobe only.
    Write(0xD1E1, 0x41);
    Write(0xD1E2, 0x40);  // high since the reset: no edge
    Write(0xD1E2, 0x00);
    Write(0xD1E2, 0x40);
    Write(0xD1E2, 0x40);
    Write(0xD1E1, 0x42);
    Write(0xD1E2, 0x00);
    Write(0xD1E2, 0x40);
    EXPECT_EQ(printer->mBytes, (std::vector<uint8>{0x41, 0x42}));

    // Enabling the printer interrupt raises it at once; disabling drops it.
    QVIRQController& irq = *Sim().GetIRQController();
    Write(0xD1E2, 0xC0);
    EXPECT_EQ(Read(0xD1E3) & 0x18, 0x18);
    EXPECT_NE(irq.GetAssertedMask(), 0u);
    Write(0xD1E2, 0x40);
    EXPECT_EQ(Read(0xD1E3) & 0x18, 0x00);
    EXPECT_EQ(irq.GetAssertedMask(), 0u);
    mpMIO->GetDeviceBusById(2)->RemoveChildDevice(printer.get());
}

// With no printer on the port, the bytes go to a print-out of the machine's manager.
TEST_F(MIOTest, PrinterWithoutADeviceMakesAPrintOut) {
    Start(nullptr);
    QVPrinterOutputManager& manager = *Sim().GetPrinterOutputManager();
    EXPECT_EQ(manager.GetOutputCount(), 0u);
    for (uint8 c : {(uint8)'O', (uint8)'K'}) {
        Write(0xD1E1, c);
        Write(0xD1E2, 0x00);
        Write(0xD1E2, 0x40);
    }
    ASSERT_EQ(manager.GetOutputCount(), 1u);
    const QVPrinterOutput& out = *manager.GetOutput(0);
    EXPECT_STREQ(out.GetName(), L"MIO");
    EXPECT_EQ(std::wstring(out.GetTextPointer(0), out.GetLength()), L"OK");
}

TEST_F(MIOTest, SerialPortAndTheSharedInterrupt) {
    Start(nullptr);
    kqrefptr<RecordingSerial> modem(new RecordingSerial);
    QVDeviceSerialStatus lines;
    lines.mbCarrierDetect = true;
    lines.mbClearToSend = true;
    modem->mStatus = lines;
    mpMIO->GetDeviceBusById(0)->AddChildDevice(modem.get());
    ASSERT_EQ(modem->GetParent(), static_cast<IQVDeviceParent*>(mpMIO));
    EXPECT_EQ(Read(0xD1E3) & 7, 0x05);
    lines.mbDataSetReady = true;
    lines.mbCarrierDetect = false;
    modem->SetStatus(lines);
    EXPECT_EQ(Read(0xD1E3) & 7, 0x06);

    // 9,600 baud 8N1, DTR on, transmit interrupt on: the ACIA asks at once (its register is empty).
    QVIRQController& irq = *Sim().GetIRQController();
    Write(0xD1C3, 0x1E);
    Write(0xD1C2, 0x05);
    EXPECT_TRUE(modem->mTerminal.mbDataTerminalReady);
    EXPECT_EQ(Read(0xD1E3) & 0x18, 0x10);
    EXPECT_NE(irq.GetAssertedMask(), 0u);
    Write(0xD1C0, 'Q');
    ASSERT_TRUE(mpMachine->RunCycles(4000));
    EXPECT_EQ(modem->mWritten, (std::vector<uint8>{'Q'}));
    EXPECT_EQ(modem->mBaudRate, 9600u);

    // A printer interrupt takes over the bit; the ACIA's changes leave it alone meanwhile, and
    // dropping the printer's leaves the ACIA's standing.
    Write(0xD1E2, 0xC0);
    EXPECT_EQ(Read(0xD1E3) & 0x18, 0x18);
    Write(0xD1C2, 0x0B);  // transmit interrupt off
    Read(0xD1C1);         // status read clears the ACIA's request
    EXPECT_EQ(Read(0xD1E3) & 0x18, 0x18);
    Write(0xD1C2, 0x05);
    Write(0xD1E2, 0x40);
    EXPECT_EQ(Read(0xD1E3) & 0x18, 0x10);
    EXPECT_NE(irq.GetAssertedMask(), 0u);

    mpMIO->GetDeviceBusById(0)->RemoveChildDevice(modem.get());
    EXPECT_EQ(modem->GetParent(), nullptr);
    EXPECT_FALSE(modem->mOnStatus);
}

TEST_F(MIOTest, SaveStateKeepsBanksRAMAndLatch) {
    Start(nullptr);
    Write(0xD1E3, 0x10);  // ROM bank 2
    Write(0xD1E0, 0x21);
    Write(0xD1E2, 0x63);  // strobe high, window on, page $321
    Write(0xD600, 0x5C);
    Write(0xD1E1, 0x9E);
    QVSnapshotContext context;
    kqrefptr<IQVObjectState> state = mpMIO->SaveState(context);
    const auto* s = QVCastObjectState<QVSaveStateMIO>(state.get());
    EXPECT_EQ(s->mControl2, 0x10);
    EXPECT_EQ(s->mControl1, 0x63);
    EXPECT_EQ(s->mRAMPage, 0x21);
    EXPECT_EQ(s->mDataOut, 0x9E);

    kqrefptr<RecordingPrinter> printer(new RecordingPrinter);
    mpMIO->GetDeviceBusById(2)->AddChildDevice(printer.get());
    Sim().ColdReset();
    EXPECT_EQ(mpMIO->GetROMBank(), 0xFF);
    EXPECT_EQ(mpMIO->GetRAM()[0x32100], 0x00);
    mpMIO->LoadState(state.get(), context);
    EXPECT_EQ(mpMIO->GetROMBank(), 2);
    EXPECT_EQ(mpMIO->GetRAMPage(), 0x321u);
    EXPECT_TRUE(mpMIO->IsRAMWindowEnabled());
    EXPECT_EQ(Read(0xD600), 0x5C);
    EXPECT_EQ(Read(0xD800), mpMIO->GetROM()[0x1000]);
    EXPECT_TRUE(printer->mBytes.empty());  // replaying the strobe bit prints nothing

    // A null record is an empty one: everything off, RAM $FF.
    mpMIO->LoadState(nullptr, context);
    EXPECT_EQ(mpMIO->GetROMBank(), 0xFF);
    EXPECT_FALSE(mpMIO->IsRAMWindowEnabled());
    EXPECT_EQ(mpMIO->GetRAM()[0], 0xFF);
    mpMIO->GetDeviceBusById(2)->RemoveChildDevice(printer.get());
}

}  // namespace mio_test
