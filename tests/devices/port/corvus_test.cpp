// The Corvus controller over an in-memory block device, its addressing and drive-parameter
// block checked against a Python model (corvus_model.py), and the device's nibble protocol on
// recording ports in both port positions.
#include "support/fakeindicators.h"
#include "support/fakeports.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/exception.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/port/corvus.h>
#include <devices/port/portdevices.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvus_test {

using Bytes = std::vector<uint8>;

// Sector n starts with the byte n mod 256, because 512 * 7 is a multiple of 256, and its bytes go
// up by 7: byte 128 of sector 81 is (128 * 7 + 81) mod 256 = 209. Tests take expected data from
// Sector, and set mbFail to make transfers throw.
class MemDisk final : public QVDevice, public IQVBlockDevice {
public:
    explicit MemDisk(uint32 sectors) : mData(sectors * 512) {
        for (size_t i = 0; i < mData.size(); ++i)
            mData[i] = (uint8)(i * 7 + i / 512);
    }
    void GetDeviceInfo(QVDeviceInfo&) override {}
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void* AsInterface(uint32 id) override {
        // The result is a void pointer, so the cast to the block device base must happen here:
        // with two bases that subobject can lie at another address than the object.
        return id == IQVBlockDevice::kTypeID ? static_cast<IQVBlockDevice*>(this) : QVDevice::AsInterface(id);
    }
    bool IsReadOnly() const override { return false; }
    uint32 GetSectorCount() const override { return (uint32)(mData.size() / 512); }
    QVBlockDeviceGeometry GetGeometry() const override { return {}; }
    uint32 GetSerialNumber() const override { return 0; }
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override {
        // A transfer may end exactly at the size: with 12240 sectors, lba 12239 and count 1 end at
        // byte 6266880 and are copied, while lba 12240 throws before memory is touched.
        if (mbFail || (uint64)(lba + count) * 512 > mData.size())
            throw KQException("read failed");
        memcpy(dst, mData.data() + lba * 512, count * 512);
    }
    void WriteSectors(const void* src, uint32 lba, uint32 count) override {
        if (mbFail || (uint64)(lba + count) * 512 > mData.size())
            throw KQException("write failed");
        memcpy(mData.data() + lba * 512, src, count * 512);
    }
    Bytes Sector(uint32 lba) const { return Bytes(mData.begin() + lba * 512, mData.begin() + (lba + 1) * 512); }

    std::vector<uint8> mData;
    bool mbFail = false;
};

// Drives the controller directly, byte by byte, on a clock that tests move by hand through mNow.
// The fixture keeps its own reference to the disk, so a test can detach it and still look at its
// sectors.
class CorvusControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDisk = new MemDisk(12240);
        mDisk->AddRef();
        mCorvus.SetDisk(mDisk);
        mCorvus.SetIndicators(&mIndicators);
    }
    void TearDown() override {
        mCorvus.SetDisk(nullptr);
        mDisk->Release();
    }

    // Sends the command bytes and reads the whole reply.
    Bytes Run(const Bytes& command) {
        // Bytes are 100 cycles apart, far below the 7,000,000 that a stall must exceed, so they
        // add up to one command.
        for (uint8 c : command)
            mCorvus.WriteByte(c, mNow += 100);
        Bytes r;
        // The cap ends the loop if the reply never runs dry; the longest one expected here is 513
        // bytes, a status and a whole sector.
        while (mCorvus.IsReplyPending() && r.size() < 1000)
            r.push_back(mCorvus.ReadByte());
        return r;
    }
    static Bytes Cmd(uint8 cmd, uint32 a, uint8 drive = 1, const Bytes& data = {}) {
        // The address goes low byte first: command 0x12 with address 5 becomes 12 01 05 00.
        // Address bits above 15 are dropped; 65535 is the largest used.
        Bytes v{cmd, drive, (uint8)a, (uint8)(a >> 8)};
        v.insert(v.end(), data.begin(), data.end());
        return v;
    }

    MemDisk* mDisk = nullptr;
    FakeIndicatorManager mIndicators;
    QVCorvusEmulator mCorvus;
    uint64 mNow = 1000;
};

TEST_F(CorvusControllerTest, ReadsAsTheModelAddresses) {
    // The pairs 11539/11540, 23079/23080 and 46159/46160 straddle one capacity in three transfer
    // sizes: 11540 * 512 = 23080 * 256 = 46160 * 128 = 5908480 bytes.
    const uint32 addresses[] = {0, 1, 2, 3, 4, 5, 255, 4097, 11539, 11540, 23079, 23080, 46159, 46160, 65535};
    QVTestTempDir dir("qvcorvus");
    {
        // The inner block closes the stream, so the list is complete before Python opens it.
        std::ofstream f(dir / "in.txt");
        for (uint8 cmd : {0x02, 0x12, 0x22, 0x32})
            for (uint32 a : addresses)
                f << (int)cmd << " " << a << "\n";
    }
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/corvus_model.py address " +
                                   (dir / "in.txt") + " 2>&1",
                               &out),
              0)
        << out;
    std::istringstream model(out);
    // The model answers in the order of the list, so these loops must visit commands and addresses
    // exactly as the writing loops did.
    for (uint8 cmd : {0x02, 0x12, 0x22, 0x32}) {
        for (uint32 a : addresses) {
            int status, sector, offset, size;
            ASSERT_TRUE(model >> status >> sector >> offset >> size);
            const Bytes r = Run(Cmd(cmd, a));
            ASSERT_FALSE(r.empty());
            EXPECT_EQ(r[0], status) << std::hex << (int)cmd << " " << std::dec << a;
            if (status)
                continue;
            const Bytes s = mDisk->Sector((uint32)sector);
            EXPECT_EQ(r, [&] {
                Bytes v{0};
                v.insert(v.end(), s.begin() + offset, s.begin() + offset + size);
                return v;
            }()) << std::hex << (int)cmd << " " << std::dec << a;
        }
    }
    // The example: command $12, address 5: block-device sector 81, bytes 128-255.
    const Bytes s81 = mDisk->Sector(81);
    // Four 128-byte blocks share a sector, so address 5 is 5 / 4 = 1 with 1 left over: sector 80 +
    // 1, offset 1 * 128.
    Bytes expected{0};
    expected.insert(expected.end(), s81.begin() + 128, s81.begin() + 256);
    EXPECT_EQ(Run(Cmd(0x12, 5)), expected);
    // The first argument is 0 for a read and 1 for a write; the second is the block-device sector,
    // not the command's address.
    EXPECT_EQ(mIndicators.mCalls.back(), "SetIDEActivity(0,81)");
}

TEST_F(CorvusControllerTest, DriveParametersMatchTheModel) {
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/corvus_model.py params",
                               &out),
              0);
    Bytes model;
    // Two hex digits make a byte, up to the line end, and the i + 1 test stops at half a pair. The
    // 129 bytes are a status and a 128-byte block.
    for (size_t i = 0; i + 1 < out.size() && out[i] != '\n'; i += 2)
        model.push_back((uint8)std::stoi(out.substr(i, 2), nullptr, 16));
    ASSERT_EQ(model.size(), 129u);
    EXPECT_EQ(Run({0x10, 0x01}), model);
    EXPECT_EQ(Run({0x10, 0x02}), Bytes{0x87}) << "drive 2";
}

TEST_F(CorvusControllerTest, WritesAndStatuses) {
    // A 128-byte write replaces its quarter of the sector; a 512-byte one the whole.
    const Bytes before = mDisk->Sector(81);
    Bytes quarter(128);
    for (size_t i = 0; i < 128; ++i)
        quarter[i] = (uint8)(0xA0 ^ i);
    EXPECT_EQ(Run(Cmd(0x13, 5, 1, quarter)), Bytes{0x00});
    Bytes after = before;
    std::copy(quarter.begin(), quarter.end(), after.begin() + 128);
    EXPECT_EQ(mDisk->Sector(81), after);
    EXPECT_EQ(mIndicators.mCalls.back(), "SetIDEActivity(1,81)");
    EXPECT_EQ(Run(Cmd(0x12, 5)), [&] {
        Bytes v{0};
        v.insert(v.end(), quarter.begin(), quarter.end());
        return v;
    }());
    const Bytes whole(512, 0x5C);
    EXPECT_EQ(Run(Cmd(0x33, 7, 1, whole)), Bytes{0x00});
    EXPECT_EQ(mDisk->Sector(87), whole);
    // All 256 data bytes are sent although the address, and in the next line the drive, is
    // refused. One status byte answers, and no leftover data is taken for a new command.
    EXPECT_EQ(Run(Cmd(0x03, 23080, 1, Bytes(256))), Bytes{0x8E});
    EXPECT_EQ(Run(Cmd(0x23, 1, 3, Bytes(256))), Bytes{0x87});

    EXPECT_EQ(Run({0x55}), Bytes{0x8F}) << "unknown: answered at once";
    mDisk->mbFail = true;
    // A failed read is as long as a good one: the status 0x33 and then 128 zero bytes. A failed
    // write answers with the status alone. This 0x33 is a status, though the 512-byte write has
    // the same number as its command.
    EXPECT_EQ(Run(Cmd(0x12, 5)), [] {
        Bytes v(129, 0);
        v[0] = 0x33;
        return v;
    }());
    EXPECT_EQ(Run(Cmd(0x33, 7, 1, whole)), Bytes{0x33});
    mDisk->mbFail = false;

    mCorvus.SetDisk(nullptr);
    EXPECT_EQ(Run(Cmd(0x12, 5)), Bytes{0x87});
    EXPECT_EQ(Run({0x10, 0x01}), Bytes{0x87});
    mCorvus.SetDisk(mDisk);
}

TEST_F(CorvusControllerTest, ReplyPendingAndRestart) {
    for (uint8 c : Cmd(0x12, 5))
        mCorvus.WriteByte(c, mNow += 100);
    ASSERT_TRUE(mCorvus.IsReplyPending());
    mCorvus.WriteByte(0x10, mNow += 100);  // ignored
    EXPECT_EQ(mCorvus.ReadByte(), 0x00);
    for (int i = 0; i < 128; ++i)
        mCorvus.ReadByte();
    EXPECT_FALSE(mCorvus.IsReplyPending());
    // 0xFF can also be a data byte, so a reader has to ask IsReplyPending to tell the two apart.
    EXPECT_EQ(mCorvus.ReadByte(), 0xFF) << "no reply";

    // A stall of more than 7,000,000 cycles restarts the command with the new byte.
    mCorvus.WriteByte(0x12, mNow += 100);
    mCorvus.WriteByte(0x01, mNow += 100);
    // Run adds 100 more, so the gap is 7,000,101 cycles. The 12 01 already sent is dropped, and 10
    // 01 gets the 129-byte parameter reply instead of becoming the address of the read.
    mNow += 7000001;
    EXPECT_EQ(Run({0x10, 0x01}).size(), 129u);
    // Exactly 7,000,000 is no stall: the byte goes on the command.
    mCorvus.WriteByte(0x12, mNow += 100);
    mCorvus.WriteByte(0x01, mNow += 100);
    // This byte comes exactly 7,000,000 cycles after 0x01, and the last one at the same time as
    // this one. Together they complete address 5, and the read runs.
    mCorvus.WriteByte(0x05, mNow += 7000000);
    mCorvus.WriteByte(0x00, mNow);
    EXPECT_TRUE(mCorvus.IsReplyPending());
    EXPECT_EQ(mCorvus.ReadByte(), 0x00);
}

TEST_F(CorvusControllerTest, PrepMode) {
    // Command 0x11, the drive and 512 more bytes, 514 in total, enter prep mode and get a single
    // status.
    EXPECT_EQ(Run([] {
                  Bytes v{0x11, 0x01};
                  v.resize(514, 0);
                  return v;
              }()),
              Bytes{0x00});
    ASSERT_TRUE(mCorvus.IsPrepMode());
    // In normal mode 0x12 waits for three more bytes; here one byte is enough to have it refused.
    EXPECT_EQ(Run({0x12}), Bytes{0x8F}) << "not a prep command";
    // Firmware block b: sector (b / 32) x 20 + b mod 32.
    const Bytes s21 = mDisk->Sector(21);
    Bytes expected{0};
    expected.insert(expected.end(), s21.begin(), s21.end());
    // Block 33 is 33 / 32 = 1 with 1 left over: 1 * 20 + 1 = sector 21. The byte after the command
    // is the block here, not the drive.
    EXPECT_EQ(Run({0x32, 33}), expected);
    // Block 20 has remainder 20, past the 20 sectors of a group, and block 64 has quotient 2.
    // Block numbers therefore have gaps: 19 and 33 work, 20 does not.
    EXPECT_EQ(Run({0x32, 20}), Bytes{0x8E});
    EXPECT_EQ(Run({0x32, 64}), Bytes{0x8E});
    Bytes write{0x33, 19};
    write.resize(514, 0x77);
    EXPECT_EQ(Run(write), Bytes{0x00});
    EXPECT_EQ(mDisk->Sector(19), Bytes(512, 0x77));
    EXPECT_EQ(Run({0x07}), (Bytes{0x00, 0x00}));
    EXPECT_EQ(Run({0x00}), Bytes{0x00});
    EXPECT_FALSE(mCorvus.IsPrepMode());
}

// ---- the nibble protocol ----------------------------------------------------------------------

using FakePorts = QVTestFakePorts;

class Services final : public IQVDeviceManager {
public:
    void* GetService(uint32 id) override {
        return id == kQVServiceID_PortManager ? static_cast<IQVDevicePortManager*>(&mPorts) : nullptr;
    }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}
    FakePorts mPorts;
};

struct ProtocolCase {
    const char* name;
    bool altports;
};

// Runs the same test in both port positions. Values are written as the device sees them, in bits
// 8-15, and Shift moves them to bits 0-7 when altports is set.
class CorvusProtocol : public ::testing::TestWithParam<ProtocolCase> {
protected:
    void SetUp() override {
        mScheduler.SetRate(3579545, 2);
        mScheduler.RebaseTick64(0);
        QVPropertySet p;
        if (GetParam().altports)
            p.SetBool("altports", true);
        // Settings come before Init, so the device starts out watching the port position chosen.
        // With altports false the property is left out, which covers the default.
        mCorvus.SetSettings(p);
        mCorvus.SetManager(&mServices);
        mCorvus.InitScheduling(&mScheduler, nullptr);
        mCorvus.Init();
        mDisk = new MemDisk(12240);
        auto* parent = static_cast<IQVDeviceParent*>(mCorvus.AsInterface(kQVDeviceIID_Parent));
        parent->GetDeviceBusById(0)->AddChildDevice(mDisk);
    }
    void TearDown() override { mCorvus.Shutdown(); }

    uint32 Shift() const { return GetParam().altports ? 8 : 0; }
    // One strobe of a function with a nibble, in the device's view, moved onto its ports.
    void Strobe(uint32 fn, uint32 nibble) {
        // Bit 15 is the strobe, bits 12-14 the function, bits 8-11 the nibble. Function 1 with
        // nibble 1 is 0x9100, then 0x1100, and the fall of bit 15 makes the device act. In the
        // other position that is 0xFF91 and 0xFF11, with the unused byte held at ones.
        const uint32 view = 0x8000 | fn << 12 | nibble << 8;
        mServices.mPorts.Output((view >> Shift()) | (Shift() ? 0xFF00 : 0x00FF));
        mServices.mPorts.Output(((view & 0x7FFF) >> Shift()) | (Shift() ? 0xFF00 : 0x00FF));
    }
    // The device's lines in its view.
    uint32 Lines() const { return (mServices.mPorts.mInput << Shift()) & 0xFF00; }
    void Send(uint8 c) {
        // The low nibble goes first: 0x12 is function 0 with 2, then function 1 with 1. In
        // between, the device holds none of its lines low.
        Strobe(0, c & 15);
        EXPECT_EQ(Lines(), 0xFF00u);
        Strobe(1, c >> 4);
    }
    uint8 Receive() {
        // Function 2 puts the low nibble on bits 8-11 and function 3 the high one, so the lines
        // must be read between the two strobes.
        Strobe(2, 0);
        const uint8 lo = (uint8)((Lines() >> 8) & 15);
        Strobe(3, 0);
        return (uint8)(lo | ((Lines() >> 8) & 15) << 4);
    }
    bool Pending() {
        // Function 4 shows the status: bit 8 is low, and bit 9 is high while a reply is pending.
        Strobe(4, 0);
        EXPECT_EQ(Lines() & 0x100, 0u);
        return Lines() & 0x200;
    }

    QVScheduler mScheduler;
    Services mServices;
    QVDeviceCorvus mCorvus;
    MemDisk* mDisk = nullptr;
};

TEST_P(CorvusProtocol, ReadsASectorByNibbles) {
    EXPECT_EQ(mServices.mPorts.mMask, 0xFF00u >> Shift());
    EXPECT_FALSE(Pending());
    for (uint8 c : {0x12, 0x01, 0x05, 0x00})
        Send(c);
    EXPECT_TRUE(Pending());
    EXPECT_EQ(Receive(), 0x00);
    const Bytes s81 = mDisk->Sector(81);
    // The last of the 129 reply bytes is read separately, to see that the pending bit holds until
    // then and drops right after it.
    for (int i = 0; i < 127; ++i)
        ASSERT_EQ(Receive(), s81[128 + i]) << i;
    EXPECT_TRUE(Pending());
    EXPECT_EQ(Receive(), s81[255]);
    EXPECT_FALSE(Pending()) << "the last byte read";
    EXPECT_EQ(Receive(), 0xFF);

    // The other ports' lines are left alone.
    const uint32 other = Shift() ? 0xFFFFFF00u : 0xFFFF00FFu;
    EXPECT_EQ(mServices.mPorts.mInput & other, other);

    // Only a falling strobe acts: a rising one or a change without it does nothing.
    const uint32 before = mServices.mPorts.mInput;
    // The last strobe left bit 15 low, so 0x2F00 changes function and nibble without an edge, and
    // 0xAF00 then raises the strobe.
    mServices.mPorts.Output((0x2F00u >> Shift()) | (Shift() ? 0xFF00 : 0x00FF));
    mServices.mPorts.Output((0xAF00u >> Shift()) | (Shift() ? 0xFF00 : 0x00FF));
    EXPECT_EQ(mServices.mPorts.mInput, before);

    QVPropertySet saved;
    mCorvus.GetSettings(saved);
    bool alt = false;
    // The return value is compared, not alt: the setting is saved only when it is on.
    EXPECT_EQ(saved.TryGetBool("altports", alt), GetParam().altports);
}

INSTANTIATE_TEST_SUITE_P(Ports, CorvusProtocol,
                         ::testing::Values(ProtocolCase{"Ports34", false}, ProtocolCase{"Ports12", true}),
                         [](const ::testing::TestParamInfo<ProtocolCase>& info) { return info.param.name; });

TEST(Corvus, SwitchingPortsMovesTheWatcher) {
    Services services;
    QVDeviceCorvus corvus;
    corvus.SetManager(&services);
    corvus.Init();
    EXPECT_EQ(services.mPorts.mMask, 0xFF00u);
    services.mPorts.mInput = 0x1234;
    QVPropertySet p;
    p.SetBool("altports", true);
    // A change after Init has to move the watch mask to the low byte and also let go of the old
    // lines; 0x1234 stands there beforehand so that the release shows.
    corvus.SetSettings(p);
    EXPECT_EQ(services.mPorts.mMask, 0x00FFu);
    EXPECT_EQ(services.mPorts.mInput, ~0u) << "lines released";
    corvus.Shutdown();
    EXPECT_TRUE(services.mPorts.mbInputFreed);

    QVDeviceInfo info;
    corvus.GetDeviceInfo(info);
    EXPECT_STREQ(info.mpDef->mpName, L"Corvus Disk Interface");
    EXPECT_NE(corvus.AsInterface(kQVDeviceIID_Indicators), nullptr);
    EXPECT_NE(corvus.AsInterface(kQVDeviceIID_Scheduling), nullptr);
}

}  // namespace corvus_test

#include "../storage/testharddisk.h"
#include "support/busfactory.h"
#include "support/ciomachine.h"
#include "support/osmachine.h"

#include <core/devicemanager.h>
#include <devices/storage/storagedevices.h>

namespace corvus_test {

// A driver in boot sectors on the built-in XL OS does the nibble protocol on ports 1 and 2
// against a Python-made image (tests/devices/storage/basedisk.py) on the device's disk bus.
TEST(CorvusMachine, DriverReadsAndWritesTheImage) {
    QVTestTempDir dir("qvcorvusmachine");
    ASSERT_TRUE(dir.ok());
    const std::string image = dir / "disk.img";
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/../storage/basedisk.py " +
                                   image + " 200 2>&1",
                               &out),
              0)
        << out;
    const Bytes before = QVTestReadFile(image);
    ASSERT_EQ(before.size(), 200u * 512);

    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    QVBindPortDeviceFactories();
    QVBindStorageDeviceFactories();
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    QVPropertySet settings;
    settings.SetBool("altports", true);
    IQVDevice* corvus = devices.AddDevice("corvus", settings, false);
    ASSERT_TRUE(corvus);
    QVPropertySet disk;
    disk.SetString("path", std::wstring(image.begin(), image.end()).c_str());
    disk.SetBool("write_enabled", true);
    IQVDevice* hd = devices.AddDevice("harddisk", disk, true);
    ASSERT_TRUE(hd);
    static_cast<IQVDeviceParent*>(corvus->AsInterface(kQVDeviceIID_Parent))->GetDeviceBusById(0)->AddChildDevice(hd);
    machine->Sim().ColdReset();

    const std::vector<uint8> sectors = QVTestReadFile(QVTestBuildPath("tests/roms/corvusdriver.rom"));
    ASSERT_EQ(sectors.size(), 384u);
    {
        // The loop ends when the driver has stored 0x42 at 0x600 or after 600 frames, and the
        // assertion after the block tells the two apart.
        const auto drive = QVTestBootDrive(*factory.mpBus, sectors);
        for (int frame = 0; frame < 600 && machine->Peek(0x600) != 0x42; ++frame)
            machine->RunFrames(1);
    }
    ASSERT_EQ(machine->Peek(0x600), 0x42);
    EXPECT_EQ(machine->Peek(0x602), 0x02) << "status lines: bit 0 low, reply pending";
    EXPECT_EQ(machine->Peek(0x603), 0x00) << "the write's status";

    auto mem = [&](uint16 at, size_t n) {
        Bytes v;
        for (size_t i = 0; i < n; ++i)
            v.push_back(machine->Peek((uint16)(at + i)));
        return v;
    };
    // The parameter block as the model has it.
    std::string params;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/corvus_model.py params",
                               &params),
              0);
    Bytes model;
    for (size_t i = 0; i + 1 < params.size() && params[i] != '\n'; i += 2)
        model.push_back((uint8)std::stoi(params.substr(i, 2), nullptr, 16));
    EXPECT_EQ(mem(0x4000, 129), model);

    // Address 3 of the 512-byte commands is block-device sector 83.
    Bytes s83{0};
    s83.insert(s83.end(), before.begin() + 83 * 512, before.begin() + 84 * 512);
    EXPECT_EQ(mem(0x4100, 513), s83);

    // The write reached sector 85 of the image (and nothing else); address 21 of the 128-byte
    // read is its second quarter.
    Bytes pattern(512);
    // The halves differ, byte 0 being 0x5A and byte 256 being 0xA5, so swapped or repeated halves
    // would show.
    for (size_t i = 0; i < 512; ++i)
        pattern[i] = (uint8)(i < 256 ? i ^ 0x5A : (i - 256) ^ 0xA5);
    // The image is read back only after the device has gone, so the comparison sees the file as
    // the removal leaves it.
    devices.RemoveDevice(corvus);
    const Bytes after = QVTestReadFile(image);
    Bytes expected = before;
    std::copy(pattern.begin(), pattern.end(), expected.begin() + 85 * 512);
    EXPECT_EQ(after, expected);
    // 21 / 4 = 5 with 1 left over: sector 80 + 5, bytes 128-255.
    Bytes quarter{0};
    quarter.insert(quarter.end(), pattern.begin() + 128, pattern.begin() + 256);
    EXPECT_EQ(mem(0x4400, 129), quarter);
    // The binding is not part of this machine and outlives it, so it is undone for later tests.
    QVBindDeviceFactory("corvus", nullptr);
}

}  // namespace corvus_test
