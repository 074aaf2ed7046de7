// The Black Box on a whole 800XL, driven through its registers as its firmware would: the forms
// of the firmware image and the ROM banks, the DIP switches and RAM pages through its PIA, the
// printer strobe, SCSI commands through the VIA handshake on raw disk images (and the block size
// setting, disks renumbered on removal), the serial port's lines, the buttons, interrupts and
// save states.
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/deviceserial.h>
#include <core/devicesnapshot.h>
#include <core/propertyset.h>
#include <devices/pbi/blackbox.h>
#include <devices/port/portdevices.h>
#include <devices/storage/scsidisk.h>
#include <devices/storage/storagedevices.h>
#include <machine/firmware.h>
#include <machine/headlessmachine.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <support/recordingprinter.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace blackbox_test {

// A serial peripheral that keeps what it is sent and lets the test set its status lines.
class RecordingSerial final : public QVDeviceT<IQVDeviceSerial> {
public:
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kDef; }
    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>& fn) override { mOnStatus = fn; }
    void SetTerminalState(const QVDeviceSerialTerminalState& state) override { mTerminal.push_back(state); }
    QVDeviceSerialStatus GetStatus() override { return mStatus; }
    void SetOnReadReady(kqfunction<void()>) override {}
    bool Read(uint32, uint8&, bool&) override { return false; }
    bool Read(uint32&, uint8&) override { return false; }
    void Write(uint32, uint8 c) override { mWritten.push_back(c); }
    void FlushBuffers() override {}

    void SetStatus(const QVDeviceSerialStatus& s) {
        mStatus = s;
        if (mOnStatus)
            mOnStatus(s);
    }

    QVDeviceSerialStatus mStatus;
    std::vector<QVDeviceSerialTerminalState> mTerminal;
    kqfunction<void(const QVDeviceSerialStatus&)> mOnStatus;
    std::vector<uint8> mWritten;
    static inline const QVDeviceDefinition kDef{"testserial", nullptr, L"Test serial", nullptr, 0};
};

// Register addresses: the VIA at $D150 + register, the PIA by its swapped addresses.
enum : uint16 {
    kVIAORB = 0xD150,
    kVIAORA = 0xD151,
    kVIADDRB = 0xD152,
    kVIADDRA = 0xD153,
    kVIAPCR = 0xD15C,
    kVIAIFR = 0xD15D,
    kPIAPortA = 0xD180,
    kPIACRA = 0xD181,
    kPIAPortB = 0xD182,
    kPIACRB = 0xD183,
    kStatus = 0xD1C0,
    kBank = 0xD1FF,
};

// PCR values: CB2 held high (no printing) with CA2 (ACK) released or asserted.
constexpr uint8 kPCRIdle = 0xEE;
constexpr uint8 kPCRAck = 0xEC;

class BlackBoxTest : public ::testing::Test {
protected:
    void TearDown() override {
        mpMachine.reset();
        QVBindDeviceFactory("blackbox", nullptr);
        for (const char* tag : {"harddisk", "hdrawimage", "hdvhdimage", "hdphysdisk", "xelcf", "xelcf3"})
            QVBindDeviceFactory(tag, nullptr);
    }

    void Start(const std::vector<uint8>* firmware, const QVPropertySet& props = QVPropertySet(),
               const std::vector<uint8>* kernel = nullptr) {
        QVBindPortDeviceFactories();
        QVBindStorageDeviceFactories();
        QVHeadlessMachine::Config config;
        if (kernel) {
            config.mpKernel = kernel->data();
            config.mKernelSize = kernel->size();
        }
        mpMachine = std::make_unique<QVHeadlessMachine>(config);
        if (firmware) {
            const QVFirmwareType type = QVGetFirmwareTypeFromName("blackbox");
            mpMachine->Firmware().SetDefaultFirmware(
                type, mpMachine->Firmware().AddImage("black box firmware", type, firmware->data(), firmware->size()));
        }
        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        IQVDevice* dev = dm.AddDevice("blackbox", props, false);
        ASSERT_NE(dev, nullptr);
        mpBB = dynamic_cast<QVBlackBoxEmulator*>(dev);
        ASSERT_NE(mpBB, nullptr);
        Sim().ColdReset();
        ASSERT_TRUE(mpMachine->RunCycles(1000));
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVMemoryManager& Mem() { return *Sim().GetMemoryManager(); }
    uint8 Read(uint16 a) { return Mem().CPUReadByte(a); }
    void Write(uint16 a, uint8 v) { Mem().CPUWriteByte(a, v); }

    // The PIA's port A or B as outputs with a value.
    void PIAOutput(bool portB, uint8 value) {
        const uint16 port = portB ? kPIAPortB : kPIAPortA, control = portB ? kPIACRB : kPIACRA;
        Write(control, 0x00);
        Write(port, 0xFF);
        Write(control, 0x04);
        Write(port, value);
    }

    // A raw disk image of `sectors` 512-byte sectors, byte i of sector s = s * 7 + i * 3.
    IQVDevice* AddDisk(uint32 sectors) {
        const std::string path = mDir / ("disk" + std::to_string(mDiskCount++) + ".img");
        {
            std::ofstream f(path, std::ios::binary);
            for (uint32 s = 0; s < sectors; ++s)
                for (uint32 i = 0; i < 512; ++i)
                    f.put((char)(uint8)(s * 7 + i * 3));
        }
        mPaths.push_back(path);
        const std::wstring wpath(path.begin(), path.end());
        QVPropertySet settings;
        settings.SetString("path", wpath.c_str());
        settings.SetBool("write_enabled", true);
        IQVDevice* disk = Sim().GetDeviceManager()->AddDevice("harddisk", settings, true);
        if (disk)
            mpBB->GetDeviceBusById(1)->AddChildDevice(disk);
        return disk;
    }

    // Port B of the VIA: bit 0 NOT I/O, bit 1 NOT C/D, bit 6 NOT BSY, bit 7 NOT REQ.
    bool WaitPortB(uint8 mask, uint8 value) {
        for (int i = 0; i < 200000; ++i) {
            if ((Read(kVIAORB) & mask) == value)
                return true;
            if (!mpMachine->RunCycles(4))
                return false;
        }
        return false;
    }

    // One SCSI command on target `id` by the REQ/ACK handshake as the board's firmware does it:
    // the data lines are low active, SEL and RST on port B bits 2 and 3, ACK on CA2. Returns the
    // DATA IN bytes and the status byte in `status` ($FF when the command did not run). With
    // `trace`, every handshake's byte is appended in hex, a run of one phase behind its letter
    // (C command, O data out, I data in, S status and message), runs apart by spaces.
    std::vector<uint8> Command(uint32 id, const std::vector<uint8>& cdb, const std::vector<uint8>& out, uint8& status,
                               std::string* trace = nullptr) {
        std::vector<uint8> in;
        char lastPhase = 0;
        const auto record = [&](char phase, uint8 byte) {
            if (!trace)
                return;
            if (phase != lastPhase) {
                if (!trace->empty())
                    *trace += ' ';
                *trace += phase;
                lastPhase = phase;
            }
            static const char kHex[] = "0123456789abcdef";
            *trace += kHex[byte >> 4];
            *trace += kHex[byte & 15];
        };
        status = 0xFF;
        Write(kVIAPCR, kPCRIdle);
        Write(kVIAORA, 0xFF);
        Write(kVIADDRA, 0xFF);
        Write(kVIAORB, 0x0C);
        Write(kVIADDRB, 0x0C);
        Write(kVIAORA, (uint8)~(1u << id));
        Write(kVIAORB, 0x08);  // SEL
        if (!WaitPortB(0x40, 0x00))
            return in;
        Write(kVIAORB, 0x0C);
        Write(kVIAORA, 0xFF);
        size_t cdbIndex = 0, outIndex = 0;
        bool statusSeen = false;
        for (;;) {
            // The next REQ, or the target letting go of the bus.
            for (int i = 0; i < 200000; ++i) {
                const uint8 b = Read(kVIAORB);
                if (!(b & 0x80) || (b & 0x40))
                    break;
                if (!mpMachine->RunCycles(4))
                    return in;
            }
            const uint8 b = Read(kVIAORB);
            if (b & 0x40)
                return in;  // bus free
            if (b & 0x80)
                return in;  // timed out
            const bool io = !(b & 0x01), cd = !(b & 0x02);
            if (!io) {
                const uint8 byte = cd ? (cdbIndex < cdb.size() ? cdb[cdbIndex++] : 0)
                                      : (outIndex < out.size() ? out[outIndex++] : 0);
                record(cd ? 'C' : 'O', byte);
                Write(kVIAORA, (uint8)~byte);
            } else {
                const uint8 byte = (uint8)~Read(kVIAORA);
                record(cd ? 'S' : 'I', byte);
                if (!cd)
                    in.push_back(byte);
                else if (!statusSeen) {
                    status = byte;
                    statusSeen = true;
                }
            }
            Write(kVIAPCR, kPCRAck);
            if (!WaitPortB(0x80, 0x80))
                return in;
            Write(kVIAPCR, kPCRIdle);
            Write(kVIAORA, 0xFF);
        }
    }

    QVTestTempDir mDir;
    uint32 mDiskCount = 0;
    std::vector<std::string> mPaths;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVBlackBoxEmulator* mpBB = nullptr;
};

// Banks of 2 KB, each with its own fill; `signed` puts the firmware signature into banks
// 0, 1, 3 and 7.
std::vector<uint8> Firmware(size_t size, bool withSignature) {
    std::vector<uint8> fw(size);
    for (size_t i = 0; i < size; ++i)
        fw[i] = (uint8)(i / 0x800 * 0x11 + (i & 0x7FF) * 5 + 1);
    if (withSignature) {
        for (size_t bank : {0, 1, 3, 7}) {
            fw[bank * 0x800 + 3] = 0x80;
            fw[bank * 0x800 + 5] = 0x4C;
            fw[bank * 0x800 + 8] = 0x4C;
            fw[bank * 0x800 + 11] = 0x91;
        }
    }
    return fw;
}

TEST_F(BlackBoxTest, FirmwareFormsAndROMBanks) {
    const struct {
        size_t size;
        bool signature;
        bool large;
    } cases[] = {{0x4000, true, false}, {0x4000, false, false}, {0x8000, false, false}, {0xC000, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.signature ? " signed" : ""));
        const std::vector<uint8> fw = Firmware(c.size, c.signature);
        Start(&fw);
        EXPECT_EQ(mpBB->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);
        EXPECT_EQ(mpBB->IsLargeFirmware(), c.large);
        // What the 64 KB ROM image holds at each offset.
        std::vector<uint8> expected(0x10000, 0xFF);
        if (c.size == 0x4000) {
            std::vector<uint8> q = fw;
            if (c.signature)
                std::rotate(q.begin(), q.begin() + 0x3800, q.end());
            for (size_t i = 0; i < 0x10000; ++i)
                expected[i] = q[i & 0x3FFF];
        } else if (c.size == 0x8000) {
            for (size_t i = 0; i < 0x10000; ++i)
                expected[i] = fw[i & 0x7FFF];
        } else {
            std::copy(fw.begin(), fw.end(), expected.begin());
        }
        ASSERT_EQ(0, memcmp(mpBB->GetROM(), expected.data(), 0x10000));

        // Bank register bits 0-3 pick the bank in the half PIA port B bit 2 picks (upper after a
        // reset); 0 turns the window off.
        Sim().WarmReset();
        ASSERT_TRUE(mpMachine->RunCycles(10));
        const uint8 osByte = Sim().DebugReadByte(0xD800);
        for (int upper : {1, 0}) {
            if (!upper)
                PIAOutput(true, 0xFB);
            for (uint8 bank : {1, 5, 15}) {
                Write(kBank, bank);
                EXPECT_EQ(mpBB->GetROMBank(), (upper ? 0x10 : 0) | bank);
                const size_t base = bank * 0x800u + (upper ? 0x8000u : 0u);
                for (uint16 off : {0x000, 0x123, 0x7FF})
                    EXPECT_EQ(Read((uint16)(0xD800 + off)), expected[base + off]) << (int)bank;
            }
        }
        Write(kBank, 0x30);  // bits 4-7 of the value do not count
        EXPECT_EQ(Read(0xD800), osByte);
        TearDown();
    }
    Start(nullptr);
    EXPECT_EQ(mpBB->GetFirmwareStatus(), kQVDeviceFirmwareStatus_Missing);
}

TEST_F(BlackBoxTest, DIPSwitchesAndRAMPagesThroughThePIA) {
    Start(nullptr);
    Write(kPIACRB, 0x04);
    // Port B: bits 0-1 read 1, bits 2-7 the inverse of switches 2-7.
    const struct {
        uint32 dip;
        uint8 portB;
    } cases[] = {{15, 0xE3}, {0, 0xFF}, {255, 0x03}, {0x81, 0xFF}, {0x40, 0x7F}};
    for (const auto& c : cases) {
        QVPropertySet props;
        props.SetUint32("dipsw", c.dip);
        mpBB->SetSettings(props);
        EXPECT_EQ(Read(kPIAPortB), c.portB) << c.dip;
    }
    Write(kPIACRA, 0x04);
    EXPECT_EQ(Read(kPIAPortA), 0xFF);

    // 8 KB: the page is port A AND 31, so 37 and 5 are one page.
    PIAOutput(false, 37);
    Write(0xD600, 0xAB);
    EXPECT_EQ(mpBB->GetRAM()[5 * 256], 0xAB);
    PIAOutput(false, 5);
    EXPECT_EQ(Read(0xD600), 0xAB);

    // 64 KB from the next page change on; port B bit 1 adds 128.
    QVPropertySet props;
    props.SetUint32("ramsize", 64);
    mpBB->SetSettings(props);
    EXPECT_EQ(mpBB->GetRAMPage(), 5);
    PIAOutput(false, 37);  // port B, an input, reads 1 on its undriven pins
    EXPECT_EQ(mpBB->GetRAMPage(), 37 + 128);
    PIAOutput(true, 0xFD);
    EXPECT_EQ(mpBB->GetRAMPage(), 37);
    PIAOutput(true, 0xFF);
    EXPECT_EQ(mpBB->GetRAMPage(), 37 + 128);
    Write(0xD6FF, 0x5C);
    EXPECT_EQ(mpBB->GetRAM()[(37 + 128) * 256 + 255], 0x5C);

    // Settings as stored: sizes rounded down to 8, 32 or 64; other block sizes ignored.
    props.Clear();
    props.SetUint32("blksize", 1024);
    props.SetUint32("ramsize", 33);
    props.SetUint32("dipsw", 7);
    mpBB->SetSettings(props);
    QVPropertySet out;
    mpBB->GetSettings(out);
    EXPECT_EQ(out.GetUint32("blksize", 0), 512u);
    EXPECT_EQ(out.GetUint32("ramsize", 0), 32u);
    EXPECT_EQ(out.GetUint32("dipsw", 0), 7u);
}

TEST_F(BlackBoxTest, PrinterBytesOnTheFallingStrobeOnly) {
    Start(nullptr);
    auto* printer = new QVTestRecordingPrinter;
    printer->AddRef();
    mpBB->GetDeviceBusById(2)->AddChildDevice(printer);
    Write(kVIADDRA, 0xFF);
    Write(kVIAPCR, 0xE0);
    Write(kVIAORA, (uint8)~'A');
    Write(kVIAPCR, 0xC0);  // CB2 falls: the byte goes
    Write(kVIAPCR, 0xC0);
    Write(kVIAORA, (uint8)~'x');  // held low: nothing more
    Write(kVIAPCR, 0xE0);         // rises: nothing
    Write(kVIAORA, (uint8)~'B');
    Write(kVIAPCR, 0xC0);
    EXPECT_EQ(printer->mBytes, (std::vector<uint8>{'A', 'B'}));
    mpBB->GetDeviceBusById(2)->RemoveChildDevice(printer);
    printer->Release();
}

TEST_F(BlackBoxTest, SCSICommandsThroughTheVIA) {
    Start(nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(AddDisk(16), nullptr);

    // READ(6) of block 3 on disk 1 in 512-byte blocks.
    uint8 status = 0;
    std::vector<uint8> data = Command(1, {0x08, 0, 0, 3, 1, 0}, {}, status);
    EXPECT_EQ(status, 0x80);
    ASSERT_EQ(data.size(), 512u);
    for (uint32 i = 0; i < 512; ++i)
        ASSERT_EQ(data[i], (uint8)(3 * 7 + i * 3)) << i;

    // WRITE(6) of block 2 on disk 2, in the image file afterwards.
    std::vector<uint8> out(512);
    for (uint32 i = 0; i < 512; ++i)
        out[i] = (uint8)(0xA5 ^ i);
    Command(2, {0x0A, 0, 0, 2, 1, 0}, out, status);
    EXPECT_EQ(status, 0x80);
    EXPECT_EQ(Command(2, {0x08, 0, 0, 2, 1, 0}, {}, status), out);

    // 256-byte blocks apply to the disks already attached.
    QVPropertySet props;
    props.SetUint32("blksize", 256);
    mpBB->SetSettings(props);
    data = Command(0, {0x08, 0, 0, 3, 1, 0}, {}, status);
    ASSERT_EQ(data.size(), 256u);
    EXPECT_EQ(data[0], (uint8)(1 * 7 + 256 * 3));

    // Removing ID 0 of three moves the others to 0 and 1.
    IQVSCSIDiskDevice* second = mpBB->GetDiskTarget(1);
    IQVSCSIDiskDevice* third = mpBB->GetDiskTarget(2);
    IQVDevice* first = mpBB->GetDiskDevice(0);
    first->AddRef();
    mpBB->RemoveChildDevice(first);
    first->Release();
    ASSERT_EQ(mpBB->GetDiskCount(), 2u);
    EXPECT_EQ(mpBB->GetDiskTarget(0), second);
    EXPECT_EQ(mpBB->GetDiskTarget(1), third);
    data = Command(1, {0x08, 0, 0, 4, 1, 0}, {}, status);  // the former disk 2: block 4 = its block 2's first half
    ASSERT_EQ(data.size(), 256u);
    EXPECT_EQ(data[0], out[0]);
    data = Command(2, {0x08, 0, 0, 0, 1, 0}, {}, status);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(status, 0xFF);

    std::vector<uint8> file = QVTestReadFile(mPaths[2]);
    ASSERT_EQ(file.size(), 16u * 512);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), file.begin() + 2 * 512));
}

// The bus traffic of the disk target against a model of its commands (scsi_model.py): the same
// commands on the same raw image give the same phases and bytes through the VIA handshake, and
// the same image after the writes, in 512-byte blocks on the disk with ID 0 and then in 256-byte
// blocks on the one with ID 1. The list: INQUIRY and its vital-product-data form, TEST UNIT
// READY, READ(6), READ(10) and READ CAPACITY, WRITE(6) and WRITE(10), a read and a write off the
// end of the disk, a read of 256 blocks that runs off it, an unknown operation code, the drive
// parameters command, and REQUEST SENSE after each error (twice: the second finds it cleared).
TEST_F(BlackBoxTest, SCSITrafficMatchesTheModel) {
    Start(nullptr);
    ASSERT_NE(AddDisk(16), nullptr);
    ASSERT_NE(AddDisk(16), nullptr);
    const auto hex = [](const std::vector<uint8>& bytes) {
        std::string text;
        char b[3];
        for (uint8 c : bytes) {
            snprintf(b, sizeof b, "%02x", c);
            text += b;
        }
        return text;
    };
    for (const uint32 blockSize : {512u, 256u}) {
        SCOPED_TRACE(blockSize);
        const uint32 id = blockSize == 512 ? 0 : 1;
        if (blockSize == 256) {
            QVPropertySet props;
            props.SetUint32("blksize", 256);
            mpBB->SetSettings(props);
        }
        const uint8 last = (uint8)(16 * 512 / blockSize - 1);
        std::vector<uint8> two(2 * blockSize), one(blockSize);
        for (uint32 i = 0; i < two.size(); ++i)
            two[i] = (uint8)(i * 13 + 7);
        for (uint32 i = 0; i < one.size(); ++i)
            one[i] = (uint8)(0xC3 ^ i);
        const std::vector<std::pair<std::vector<uint8>, std::vector<uint8>>> commands = {
            {{0x12, 0, 0, 0, 36, 0}, {}},
            {{0x12, 1, 0, 0, 36, 0}, {}},
            {{0x03, 0, 0, 0, 4, 0}, {}},
            {{0x00, 0, 0, 0, 0, 0}, {}},
            {{0x08, 0, 0, 3, 1, 0}, {}},
            {{0x08, 0, 0, (uint8)(last - 1), 2, 0}, {}},
            {{0x08, 0, 0, last, 2, 0}, {}},
            {{0x03, 0, 0, 0, 4, 0}, {}},
            {{0x0A, 0, 0, 5, 2, 0}, two},
            {{0x08, 0, 0, 5, 2, 0}, {}},
            {{0x1A, 0, 0, 0, 0, 0}, {}},
            {{0x03, 0, 0, 0, 4, 0}, {}},
            {{0x03, 0, 0, 0, 4, 0}, {}},
            {{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
            {{0x28, 0, 0, 0, 0, 7, 0, 0, 1, 0}, {}},
            {{0x2A, 0, 0, 0, 0, 9, 0, 0, 1, 0}, one},
            {{0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0}, {}},
            {{0x0C, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8}},
            {{0x0A, 0, 0, (uint8)(last + 1), 1, 0}, one},
            {{0x12, 0, 0, 0, 36, 0}, {}},
            {{0x03, 0, 0, 0, 4, 0}, {}},
            {{0x08, 0, 0, (uint8)(last - 3), 0, 0}, {}},
        };

        const std::string image = mDir / ("image" + std::to_string(blockSize) + ".img");
        const std::string list = mDir / ("commands" + std::to_string(blockSize) + ".txt");
        const std::string traffic = mDir / ("traffic" + std::to_string(blockSize) + ".txt");
        const std::string after = mDir / ("after" + std::to_string(blockSize) + ".img");
        {
            const std::vector<uint8> before = QVTestReadFile(mPaths[id]);
            std::ofstream(image, std::ios::binary).write((const char*)before.data(), (std::streamsize)before.size());
            std::ofstream text(list);
            for (const auto& [cdb, out] : commands)
                text << hex(cdb) << ' ' << hex(out) << '\n';
        }
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/scsi_model.py " +
                                       image + " " + std::to_string(blockSize) + " " + list + " " + traffic + " " +
                                       after + " 2>&1",
                                   &out),
                  0)
            << out;
        const std::vector<uint8> modelText = QVTestReadFile(traffic);
        std::vector<std::string> model(1);
        for (uint8 c : modelText) {
            if (c == '\n')
                model.emplace_back();
            else
                model.back() += (char)c;
        }
        ASSERT_EQ(model.size(), commands.size() + 1);

        for (size_t i = 0; i < commands.size(); ++i) {
            std::string seen;
            uint8 status = 0;
            Command(id, commands[i].first, commands[i].second, status, &seen);
            EXPECT_EQ(seen, model[i]) << "command " << i << " (" << hex(commands[i].first) << ")";
        }
        const std::vector<uint8> file = QVTestReadFile(mPaths[id]);
        EXPECT_TRUE(file == QVTestReadFile(after));
        EXPECT_EQ(file.size(), 16u * 512);
    }
}

TEST_F(BlackBoxTest, SerialLinesButtonsAndInterrupts) {
    Start(nullptr);
    auto* serial = new RecordingSerial;
    serial->AddRef();
    mpBB->GetDeviceBusById(0)->AddChildDevice(serial);
    ASSERT_FALSE(serial->mTerminal.empty());
    // DTR is PIA CB2, RTS CA2 (control bits 5-3 = 110 drive them low, 111 high).
    Write(kPIACRA, 0x34);
    Write(kPIACRB, 0x3C);
    EXPECT_FALSE(serial->mTerminal.back().mbRequestToSend);
    EXPECT_TRUE(serial->mTerminal.back().mbDataTerminalReady);
    QVDeviceSerialStatus lines;
    lines.mbCarrierDetect = lines.mbDataSetReady = true;
    serial->SetStatus(lines);
    EXPECT_EQ(Read(kStatus), 0x0C | 0x80 | 0x20);

    // Dump Screen, then Menu while it is held: CB1 rises only when both events have fired.
    Write(kVIAPCR, 0x10 | kPCRIdle);  // CB1 interrupt flag on a rising edge
    Read(kVIAORB);
    mpBB->ActivateButton(0, true);
    EXPECT_EQ(Read(kStatus) & 0x0C, 0x08);
    ASSERT_TRUE(mpMachine->RunCycles(100000));
    mpBB->ActivateButton(1, true);
    EXPECT_EQ(Read(kStatus) & 0x0C, 0x00);
    ASSERT_TRUE(mpMachine->RunCycles(70001));
    EXPECT_EQ(Read(kStatus) & 0x0C, 0x04);
    EXPECT_FALSE(Sim().DebugReadByte(kVIAIFR) & 0x10);
    ASSERT_TRUE(mpMachine->RunCycles(100000));
    EXPECT_EQ(Read(kStatus) & 0x0C, 0x0C);
    EXPECT_TRUE(Sim().DebugReadByte(kVIAIFR) & 0x10);
    mpBB->ActivateButton(0, false);  // a release does nothing
    EXPECT_EQ(Read(kStatus) & 0x0C, 0x0C);

    // The VIA's interrupt sets status bit 1 and holds the machine's line.
    QVIRQController& irq = *Sim().GetIRQController();
    const uint32 deviceLines = 0xFFFF0000;
    EXPECT_FALSE(irq.IsAsserted(deviceLines));
    Write(0xD15E, 0x90);  // enable CB1
    EXPECT_EQ(Read(kStatus) & 0x03, 0x02);
    EXPECT_TRUE(irq.IsAsserted(deviceLines));
    Read(kVIAORB);  // clears the CB1 flag
    EXPECT_EQ(Read(kStatus) & 0x03, 0x00);
    EXPECT_FALSE(irq.IsAsserted(deviceLines));

    mpBB->GetDeviceBusById(0)->RemoveChildDevice(serial);
    EXPECT_EQ(Read(kStatus) & 0xE0, 0);
    serial->Release();
}

TEST_F(BlackBoxTest, SaveStates) {
    QVPropertySet eightKB;
    eightKB.SetUint32("ramsize", 8);
    Start(nullptr, eightKB);
    for (uint32 i = 0; i < QVBlackBoxEmulator::kRAMSize; ++i)
        mpBB->GetRAM()[i] = (uint8)(i * 13 + 1);
    PIAOutput(false, 9);
    Write(kBank, 6);
    QVSnapshotContext context;
    const kqrefptr<IQVObjectState> state = mpBB->SaveState(context);
    const auto* record = static_cast<const QVSaveStateBlackBox*>(state.get());
    ASSERT_TRUE(record->mpRAM);
    EXPECT_EQ(record->mpRAM->GetReadBuffer().size(), 8192u);

    PIAOutput(false, 2);
    Write(kBank, 0);
    memset(mpBB->GetRAM(), 0x55, QVBlackBoxEmulator::kRAMSize);
    mpBB->LoadState(state.get(), context);
    EXPECT_EQ(mpBB->GetROMBank() & 0x0F, 6);
    EXPECT_EQ(mpBB->GetRAMPage(), 9);
    for (uint32 i : {0u, 8191u})
        EXPECT_EQ(mpBB->GetRAM()[i], (uint8)(i * 13 + 1));
    EXPECT_EQ(mpBB->GetRAM()[8192], 0);
    EXPECT_EQ(mpBB->GetRAM()[0xFFFF], 0);
    EXPECT_EQ(Read(0xD600), (uint8)(9 * 256 * 13 + 1));

    // No record: bank 0 (window off), RAM cleared; a record of another type is refused.
    mpBB->LoadState(nullptr, context);
    EXPECT_EQ(mpBB->GetROMBank() & 0x0F, 0);
    EXPECT_EQ(mpBB->GetRAM()[0], 0);
    kqrefptr<QVSaveStatePia> foreign(new QVSaveStatePia);
    EXPECT_ANY_THROW(mpBB->LoadState(foreign.get(), context));
}

TEST_F(BlackBoxTest, InterfacesAndBuses) {
    Start(nullptr);
    EXPECT_EQ(mpBB->AsInterface(QVVIA6522Emulator::kTypeID), &mpBB->GetVIA());
    for (uint32 id : {QVDeviceInterfaceId("qdmm"), QVDeviceInterfaceId("qdfw"), QVDeviceInterfaceId("qdir"),
                      QVDeviceInterfaceId("qdsc"), QVDeviceInterfaceId("qdbt"), QVDeviceInterfaceId("qdpt"),
                      QVDeviceInterfaceId("qdin")})
        EXPECT_NE(mpBB->AsInterface(id), nullptr) << std::hex << id;
    EXPECT_EQ(mpBB->GetSupportedButtons(), 3u);
    for (uint32 i = 0; i < 4; ++i)
        EXPECT_EQ(mpBB->GetDeviceBusIdByIndex(i), (sint32)i);
    EXPECT_EQ(mpBB->GetDeviceBusIdByIndex(4), -1);
    EXPECT_STREQ(mpBB->GetDeviceBusById(3)->GetBusTag(), "blackboxfloppy");
    uint32 start = 0, end = 0;
    ASSERT_TRUE(mpBB->GetMappedRange(0, start, end));
    EXPECT_EQ(start, 0xD100u);
    ASSERT_TRUE(mpBB->GetMappedRange(1, start, end));
    EXPECT_EQ(start, 0xD600u);
    EXPECT_FALSE(mpBB->GetMappedRange(2, start, end));
    EXPECT_EQ(QVGetBuiltInDeviceDefinition("blackbox")->mFlags & 1, 1u);
}


// Firmware of our own (roms/bbfirmware.s, 64 KB), entered at $D800 by a kernel of our own, runs the
// interface from its ROM: it switches banks in both halves, pages the RAM, reads the switches,
// prints and sends SCSI commands to the raw disk with ID 0 by the REQ/ACK handshake.
TEST_F(BlackBoxTest, OwnFirmwareDrivesBanksRAMSwitchesPrinterAndSCSI) {
    const std::vector<uint8> kernel = QVTestReadFile(QVTestBuildPath("tests/roms/bbfloppykernel.rom"));
    const std::vector<uint8> fw = QVTestReadFile(QVTestBuildPath("tests/roms/bbfirmware.rom"));
    ASSERT_EQ(kernel.size(), 16384u);
    ASSERT_EQ(fw.size(), 65536u);
    constexpr uint8 kSwitches = 0x5A;
    QVPropertySet props;
    props.SetUint32("dipsw", kSwitches);
    Start(&fw, props, &kernel);
    ASSERT_TRUE(mpBB->IsLargeFirmware());
    ASSERT_NE(AddDisk(16), nullptr);
    auto* printer = new QVTestRecordingPrinter;
    printer->AddRef();
    mpBB->GetDeviceBusById(2)->AddChildDevice(printer);
    auto* serial = new RecordingSerial;
    serial->AddRef();
    mpBB->GetDeviceBusById(0)->AddChildDevice(serial);
    Sim().ColdReset();
    Write(0x5FF, 0);
    for (int frame = 0; frame < 300 && mpMachine->Peek(0x5FF) != 0x42; ++frame)
        ASSERT_TRUE(mpMachine->RunFrames(1));
    ASSERT_EQ(mpMachine->Peek(0x5FF), 0x42);

    // Bank numbers seen: bank b of the upper half is image bank 16 + b.
    const uint8 banks[] = {17, 21, 31, 1, 5, 15};
    for (uint32 i = 0; i < 6; ++i)
        EXPECT_EQ(mpMachine->Peek((uint16)(0x600 + i)), banks[i]) << i;
    // 8 KB: page 33 is page 1, page 32 is page 0.
    const uint8 ram[] = {0xA0, 0xB1, 0xA2, 0xA0};
    for (uint32 i = 0; i < 4; ++i)
        EXPECT_EQ(mpMachine->Peek((uint16)(0x610 + i)), ram[i]) << i;
    // Port B: bits 0-2 the outputs written (7), bits 3-7 the inverse of switches 3-7, with
    // switches 1, 2 and 8 off under large firmware.
    const uint8 effective = kSwitches & 0x7C;
    EXPECT_EQ(mpMachine->Peek(0x620), (uint8)(0x07 | ((~effective << 1) & 0xF8)));

    EXPECT_EQ(printer->mBytes, (std::vector<uint8>{'B', 'B', 'O', 'K'}));
    // The same through the 6551 to the serial device.
    EXPECT_EQ(serial->mWritten, (std::vector<uint8>{'B', 'B', 'O', 'K'}));

    // INQUIRY, READ(6) block 3, WRITE(6) block 3, READ(6) block 3: all good (the target's $80).
    const uint16 counts[] = {2, 512, 0, 512};
    for (uint32 i = 0; i < 4; ++i) {
        EXPECT_EQ(mpMachine->Peek((uint16)(0x630 + i)), 0x80) << "command " << i;
        EXPECT_EQ(mpMachine->PeekWord((uint16)(0x640 + i * 2)), counts[i]) << "command " << i;
    }
    EXPECT_EQ(mpMachine->PeekWord(0x4000), 0);
    std::vector<uint8> written(512);
    for (uint32 i = 0; i < 512; ++i) {
        EXPECT_EQ(mpMachine->Peek((uint16)(0x4100 + i)), (uint8)(3 * 7 + i * 3)) << i;
        written[i] = (uint8)((i & 0xFF) ^ (i < 256 ? 0x5A : 0xA5));
        EXPECT_EQ(mpMachine->Peek((uint16)(0x4300 + i)), written[i]) << i;
    }
    // The image, block by block: only block 3 changed.
    mpBB->GetDeviceBusById(2)->RemoveChildDevice(printer);
    printer->Release();
    mpBB->GetDeviceBusById(0)->RemoveChildDevice(serial);
    serial->Release();
    mpMachine.reset();
    const std::vector<uint8> file = QVTestReadFile(mPaths[0]);
    ASSERT_EQ(file.size(), 16u * 512);
    for (uint32 s = 0; s < 16; ++s)
        for (uint32 i = 0; i < 512; ++i)
            ASSERT_EQ(file[s * 512 + i], s == 3 ? written[i] : (uint8)(s * 7 + i * 3)) << s << " " << i;
}


// A 16 KB image of our own with the signature in banks 0, 1, 3 and 7 (roms/bbrotate.s) starts with
// its bank 7: the kernel enters its code at $D800 in window bank 8, and window bank k shows image
// bank (k + 7) mod 8 in either half.
TEST_F(BlackBoxTest, OwnSignedFirmwareRunsFromItsLastBank) {
    const std::vector<uint8> kernel = QVTestReadFile(QVTestBuildPath("tests/roms/bbfloppykernel.rom"));
    const std::vector<uint8> fw = QVTestReadFile(QVTestBuildPath("tests/roms/bbrotate.rom"));
    ASSERT_EQ(fw.size(), 16384u);
    Start(&fw, QVPropertySet(), &kernel);
    EXPECT_FALSE(mpBB->IsLargeFirmware());
    Sim().ColdReset();
    Write(0x5FF, 0);
    for (int frame = 0; frame < 10 && mpMachine->Peek(0x5FF) != 0x42; ++frame)
        ASSERT_TRUE(mpMachine->RunFrames(1));
    ASSERT_EQ(mpMachine->Peek(0x5FF), 0x42);
    for (uint32 k = 1; k < 16; ++k)
        EXPECT_EQ(mpMachine->Peek((uint16)(0x600 + k)), (k + 7) % 8) << "bank " << k;
}

}  // namespace blackbox_test
