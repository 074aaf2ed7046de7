// The OS switch board on a whole 800XL: its firmware is 32 copies of a small kernel
// (roms/warpkernel.s) that report their number at $0600 and bit-bang PB7 on request. Frames the
// kernel sends (14 scan lines a bit) pick or query a kernel; frames the test sends itself, with
// exact machine-cycle gaps, check the link's framing rules; the reply is read back by the kernel
// from the PB7 input, a sample a scan line.
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/warpos.h>
#include <machine/firmware.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace warpos_test {

constexpr uint16 kImageId = 0x0600;
constexpr uint16 kResets = 0x0601;
constexpr uint16 kMailbox = 0x0610;
constexpr uint16 kServed = 0x0614;
constexpr uint32 kIdOffset = 0x0FF0;  // $CFF0 in each kernel

const std::vector<uint8>& Kernel() {
    static const std::vector<uint8> kernel = QVTestReadFile(QVTestBuildPath("tests/roms/warpkernel.rom"));
    return kernel;
}

// 32 copies of the kernel, each with its number.
std::vector<uint8> MakeFirmware() {
    std::vector<uint8> fw;
    for (uint32 i = 0; i < QVWarpOSDevice::kImageCount; ++i) {
        fw.insert(fw.end(), Kernel().begin(), Kernel().end());
        fw[i * QVWarpOSDevice::kImageSize + kIdOffset] = (uint8)i;
    }
    return fw;
}

class WarpOSTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Kernel().size(), QVWarpOSDevice::kImageSize); }

    void TearDown() override {
        mpMachine.reset();
        QVBindDeviceFactory("warpos", nullptr);
    }

    // Builds the machine on the kernel's own copy (number $FF), stores the selection when asked,
    // adds the board and cold-resets.
    void Start(const std::vector<uint8>* firmware, sint32 storedSelection = -1) {
        QVBindCartridgeDeviceFactories();
        QVHeadlessMachine::Config config;
        config.mpKernel = Kernel().data();
        config.mKernelSize = Kernel().size();
        mpMachine = std::make_unique<QVHeadlessMachine>(config);
        if (firmware) {
            const QVFirmwareType type = QVGetFirmwareTypeFromName("warpos");
            mpMachine->Firmware().SetDefaultFirmware(
                type, mpMachine->Firmware().AddImage("warp firmware", type, firmware->data(), firmware->size()));
        }
        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        if (storedSelection >= 0)
            dm.SaveNVRAMInt(QVWarpOSDevice::kSelectionName, storedSelection);
        IQVDevice* dev = dm.AddDevice("warpos", QVPropertySet(), false);
        ASSERT_NE(dev, nullptr);
        mpBoard = dynamic_cast<QVWarpOSDevice*>(dev);
        ASSERT_NE(mpBoard, nullptr);
        Sim().ColdReset();
        // Without firmware the kernel is all $FF and the CPU stops on it.
        if (firmware) {
            ASSERT_TRUE(mpMachine->RunFrames(2));
        }
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    uint8 Peek(uint16 a) { return mpMachine->Peek(a); }
    void Poke(uint16 a, uint8 v) { Sim().GetMemoryManager()->CPUWriteByte(a, v); }

    sint32 Stored() {
        sint32 v = -1;
        return Sim().GetDeviceManager()->LoadNVRAMInt(QVWarpOSDevice::kSelectionName, v) ? v : -1;
    }

    // Asks the kernel to send three frames, and waits until it has served the request.
    void KernelSends(uint8 a, uint8 b, uint8 c) {
        Poke(0x0611, a);
        Poke(0x0612, b);
        Poke(0x0613, c);
        Poke(kMailbox, 1);
        for (int i = 0; i < 60 && Peek(kMailbox); ++i)
            ASSERT_TRUE(mpMachine->RunFrames(1));
        ASSERT_EQ(Peek(kMailbox), 0);
    }

    // Drives PB7 from the test: each bit for exactly `cycles` machine cycles.
    void DriveBits(const std::vector<bool>& bits, uint32 cycles = QVWarpOSDevice::kBitCycles) {
        for (bool bit : bits) {
            Poke(0xD301, bit ? 0xFF : 0x7F);
            ASSERT_TRUE(mpMachine->RunCycles(cycles));
        }
    }

    static std::vector<bool> Frame(uint8 byte, bool stop = true) {
        std::vector<bool> bits{false};
        for (int i = 0; i < 8; ++i)
            bits.push_back(((byte >> i) & 1) != 0);
        bits.push_back(stop);
        bits.push_back(true);  // idle
        return bits;
    }

    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVWarpOSDevice* mpBoard = nullptr;
};

TEST_F(WarpOSTest, APickThroughTheLinkIsStoredAndResetsIntoTheImage) {
    const std::vector<uint8> fw = MakeFirmware();
    Start(&fw);
    EXPECT_EQ(Peek(kImageId), 0);
    EXPECT_EQ(Peek(kResets), 1);
    EXPECT_EQ(mpBoard->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);

    KernelSends(0x55, 0x05, 0x05);
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_EQ(Peek(kImageId), 5);
    EXPECT_EQ(Peek(kResets), 2);  // a reset, not a power cycle: RAM kept
    EXPECT_EQ(mpBoard->GetSelectedImage(), 5);
    EXPECT_EQ(Stored(), 5);

    // The choice survives a cold reset, and a new board reads it back from storage.
    Sim().ColdReset();
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_EQ(Peek(kImageId), 5);
}

TEST_F(WarpOSTest, AQueryIsAnsweredOnPB7WithoutAReset) {
    const std::vector<uint8> fw = MakeFirmware();
    Start(&fw, 7);
    ASSERT_EQ(Peek(kImageId), 7);

    KernelSends(0x55, 0x20, 0x20);
    EXPECT_EQ(Peek(kResets), 1);
    EXPECT_EQ(Peek(kImageId), 7);
    EXPECT_EQ(mpBoard->GetLinkState(), 0);

    // The kernel's samples, one a scan line from shortly after its last stop bit began.
    std::vector<bool> line;
    for (uint16 a = 0x2000; a < 0x2300; ++a)
        line.push_back(Peek(a) != 0);
    size_t edge = 0;
    while (edge < line.size() && line[edge])
        ++edge;
    ASSERT_LT(edge, 60u) << "no reply start bit";
    // The reply's start bit lasts half a bit; bit k is centred k bit times after its edge.
    const uint32 expected = 0x80300754u + 7u * 0x801000u;
    for (uint32 k = 1; k < 32; ++k) {
        const size_t at = edge + (size_t)((k * QVWarpOSDevice::kBitCycles + 57) / 114);
        ASSERT_LT(at, line.size());
        EXPECT_EQ(line[at], ((expected >> k) & 1) != 0) << "reply bit " << k;
    }
    // Released afterwards.
    for (size_t i = edge + 32 * 1600 / 114 + 2; i < line.size(); ++i)
        ASSERT_TRUE(line[i]) << i;
    EXPECT_EQ(mpBoard->GetSelectedImage(), 7);
}

TEST_F(WarpOSTest, FramingRules) {
    struct Case {
        const char* what;
        std::vector<std::vector<bool>> frames;
        bool picks5;
    };
    const std::vector<Case> cases = {
        {"good", {Frame(0x55), Frame(0x05), Frame(0x05)}, true},
        {"wrong sync", {Frame(0x54), Frame(0x05), Frame(0x05)}, false},
        {"sync without stop bit", {Frame(0x55, false), Frame(0x05), Frame(0x05)}, false},
        {"command above $20", {Frame(0x55), Frame(0x25), Frame(0x25)}, false},
        {"repeat differs", {Frame(0x55), Frame(0x05), Frame(0x04)}, false},
        {"repeat without stop bit", {Frame(0x55), Frame(0x05), Frame(0x05, false)}, false},
    };
    const std::vector<uint8> fw = MakeFirmware();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(&fw);
        ASSERT_EQ(Peek(kImageId), 0);
        for (const auto& f : c.frames)
            DriveBits(f);
        ASSERT_TRUE(mpMachine->RunFrames(2));
        EXPECT_EQ(Peek(kImageId), c.picks5 ? 5 : 0);
        EXPECT_EQ(Peek(kResets), c.picks5 ? 2 : 1);
        EXPECT_EQ(Stored(), c.picks5 ? 5 : -1);
        EXPECT_EQ(mpBoard->GetLinkState(), 0);
        TearDown();
    }
}

TEST_F(WarpOSTest, StartPulsesShorterThanHalfABitAreIgnored) {
    const std::vector<uint8> fw = MakeFirmware();
    Start(&fw);
    // The kernel's pulse: 4 scan lines.
    Poke(kMailbox, 2);
    ASSERT_TRUE(mpMachine->RunFrames(1));
    ASSERT_EQ(Peek(kMailbox), 0);
    EXPECT_EQ(Peek(kServed), 1);
    EXPECT_EQ(mpBoard->GetLinkState(), 0);

    // 799 cycles low is a glitch; the link then still takes a whole message.
    DriveBits({false}, 799);
    DriveBits({true}, 100);
    EXPECT_EQ(mpBoard->GetLinkState(), 0);
    DriveBits({false}, 801);
    EXPECT_EQ(mpBoard->GetLinkState(), 2);  // past the start bit's middle
    DriveBits({true}, 20000);
    EXPECT_EQ(mpBoard->GetLinkState(), 0);  // $FF with its stop bit is no sync byte

    for (const auto& f : {Frame(0x55), Frame(0x05), Frame(0x05)})
        DriveBits(f);
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_EQ(Peek(kImageId), 5);
}

TEST_F(WarpOSTest, SelectHeldAtResetStartsTheLastImage) {
    const std::vector<uint8> fw = MakeFirmware();
    Start(&fw, 5);
    ASSERT_EQ(Peek(kImageId), 5);

    Sim().GetGTIA().SetConsoleSwitch(2, true);
    Sim().WarmReset();
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_EQ(Peek(kImageId), 31);
    EXPECT_EQ(mpBoard->GetSelectedImage(), 5);
    EXPECT_EQ(Stored(), 5);

    // Picking the last image through the link resets without storing it.
    Sim().GetGTIA().SetConsoleSwitch(2, false);
    for (const auto& f : {Frame(0x55), Frame(0x1F), Frame(0x1F)})
        DriveBits(f);
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_EQ(Peek(kImageId), 5);
    EXPECT_EQ(Stored(), 5);
}

TEST_F(WarpOSTest, StoredSelectionOutOfRangeLoadsAsZero) {
    const std::vector<uint8> fw = MakeFirmware();
    Start(&fw, 40);
    EXPECT_EQ(mpBoard->GetSelectedImage(), 0);
    EXPECT_EQ(Peek(kImageId), 0);
}

TEST_F(WarpOSTest, FirmwareStatusFollowsTheLastImagesResetVector) {
    struct Case {
        uint16 vector;
        QVDeviceFirmwareStatus status;
    };
    const Case cases[] = {
        {0xC000, kQVDeviceFirmwareStatus_OK},      {0xCFFF, kQVDeviceFirmwareStatus_OK},
        {0xD000, kQVDeviceFirmwareStatus_Invalid}, {0xD7FF, kQVDeviceFirmwareStatus_Invalid},
        {0xD800, kQVDeviceFirmwareStatus_OK},      {0xFFFF, kQVDeviceFirmwareStatus_OK},
        {0xBFFF, kQVDeviceFirmwareStatus_Invalid}, {0x0000, kQVDeviceFirmwareStatus_Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vector);
        std::vector<uint8> fw = MakeFirmware();
        fw[QVWarpOSDevice::kFirmwareSize - 4] = (uint8)c.vector;
        fw[QVWarpOSDevice::kFirmwareSize - 3] = (uint8)(c.vector >> 8);
        Start(&fw);
        EXPECT_EQ(mpBoard->GetFirmwareStatus(), c.status);
        TearDown();
    }

    // No firmware: missing, and the kernel is the $FF-filled image.
    Start(nullptr);
    EXPECT_EQ(mpBoard->GetFirmwareStatus(), kQVDeviceFirmwareStatus_Missing);
    EXPECT_EQ(Sim().DebugReadByte(0xE000), 0xFF);
}

}  // namespace warpos_test
