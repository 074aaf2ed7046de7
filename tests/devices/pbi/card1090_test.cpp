// The 80-column card on an 800XL running the built-in OS: boot sectors (roms/card1090boot.s)
// call the card's firmware (roms/card1090fw.s, which programs the CRT controller) and write text
// through the video memory window; the frame is compared with an independent model
// (card1090_model.py) drawn from the OS's own character set, for several display starts. Then
// the registers, the window, the firmware overlay, the text and caret mapping and the output's
// registration, on the same machine.
#include "support/busfactory.h"
#include "support/ciomachine.h"
#include "support/osmachine.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <core/resources.h>
#include <devices/pbi/card1090.h>
#include <devices/port/portdevices.h>
#include <machine/firmware.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <machine/videomanager.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace card1090_test {

class Card1090Test : public ::testing::Test {
protected:
    void SetUp() override {
        mpMachine = QVTestMakeBuiltInOSMachine(mFactory);
        ASSERT_TRUE(mpMachine && mFactory.mpBus);
        mFirmware = QVTestReadFile(QVTestBuildPath("tests/roms/card1090fw.rom"));
        ASSERT_EQ(mFirmware.size(), QVDevice1090::kFirmwareSize);
        const QVFirmwareType type = QVGetFirmwareTypeFromName("1090firmware");
        mpMachine->Firmware().SetDefaultFirmware(
            type, mpMachine->Firmware().AddImage("card1090fw", type, mFirmware.data(), mFirmware.size()));
        QVBindPortDeviceFactories();
        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        mpDevice = dm.AddDevice("1090", QVPropertySet(), false);
        ASSERT_NE(mpDevice, nullptr);
        mpCard = dynamic_cast<QVDevice1090*>(mpDevice);
        ASSERT_NE(mpCard, nullptr);
    }

    void TearDown() override {
        if (mpDevice)
            Sim().GetDeviceManager()->RemoveDevice(mpDevice);
        mpDrive.reset();
        mpMachine.reset();
        QVBindDeviceFactory("1090", nullptr);
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    IQVDeviceVideoManager& Videos() {
        return *static_cast<IQVDeviceVideoManager*>(Sim().GetDeviceManager()->GetService(kQVServiceID_VideoOutputManager));
    }
    uint8 Read(uint16 a) { return Sim().GetMemoryManager()->CPUReadByte(a); }
    void Write(uint16 a, uint8 v) { Sim().GetMemoryManager()->CPUWriteByte(a, v); }
    void WriteCRTC(uint8 reg, uint8 v) {
        Write(0xD1FA, reg);
        Write(0xD1FB, v);
    }

    // The OS's first character set, then its international one: what the card's built-in
    // character ROM should hold.
    static std::vector<uint8> OSCharset() {
        kqfastvector<uint8> kernel;
        EXPECT_TRUE(QVLoadKernelResource(174, kernel));
        std::vector<uint8> charset(2048);
        if (kernel.size() == 16384) {
            memcpy(charset.data(), kernel.data() + 0x2000, 0x400);
            memcpy(charset.data() + 0x400, kernel.data() + 0xC00, 0x400);
        }
        return charset;
    }

    void Boot() {
        Sim().ColdReset();
        mSectors = QVTestReadFile(QVTestBuildPath("tests/roms/card1090boot.rom"));
        ASSERT_EQ(mSectors.size(), 384u);
        mpDrive = QVTestBootDrive(*mFactory.mpBus, mSectors);
        for (int frame = 0; frame < 600 && mpMachine->Peek(0x600) != 0x42; ++frame)
            mpMachine->RunFrames(1);
        ASSERT_EQ(mpMachine->Peek(0x600), 0x42);
    }

    // The card's frame, 80 bytes per line.
    std::vector<uint8> Frame() {
        mpCard->UpdateFrame();
        const KQPixmap& fb = mpCard->GetFrameBuffer();
        std::vector<uint8> bytes;
        for (sint32 y = 0; y < fb.height; ++y) {
            const uint8* row = (const uint8*)fb.data + y * fb.pitch;
            bytes.insert(bytes.end(), row, row + 80);
        }
        return bytes;
    }

    // The model's frame: "frame" with a display start, or "signon".
    std::vector<uint8> ModelFrame(uint32 start, const char* mode = "frame") {
        const std::vector<uint8> charset = OSCharset();
        FILE* f = fopen((mDir / "charset.bin").c_str(), "wb");
        EXPECT_TRUE(f);
        if (f) {
            fwrite(charset.data(), 1, charset.size(), f);
            fclose(f);
        }
        std::string out;
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/card1090_model.py " + mode + " " +
                                       (mDir / "charset.bin") + " " +
                                       (std::string(mode) == "frame" ? std::to_string(start) + " " : "") +
                                       (mDir / "model.bin") + " 2>&1",
                                   &out),
                  0)
            << out;
        return QVTestReadFile(mDir / "model.bin");
    }

    QVTestBusFactory mFactory;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    std::vector<uint8> mFirmware;
    std::vector<uint8> mSectors;
    std::unique_ptr<SIOBenchDevice> mpDrive;
    IQVDevice* mpDevice = nullptr;
    QVDevice1090* mpCard = nullptr;
    QVTestTempDir mDir{"qvcard1090"};
};

TEST_F(Card1090Test, ProgramOnTheOSWritesTextThroughTheCard) {
    ASSERT_TRUE(mDir.ok());
    const QVDeviceVideoInfo before = mpCard->GetVideoInfo();
    EXPECT_FALSE(before.mbSignalValid);
    EXPECT_GT(before.mHorizScanRate, 16700.0f);
    EXPECT_EQ(mpCard->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);

    Boot();
    // The firmware was there while the card was selected, and only then.
    EXPECT_EQ(std::string((const char*)&mFirmware[0x10], 5), "Q1090");
    for (uint16 i = 0; i < 5; ++i) {
        EXPECT_EQ(mpMachine->Peek(0x610 + i), mFirmware[0x10 + i]) << i;
        EXPECT_EQ(mpMachine->Peek(0x618 + i), mpMachine->Peek(0xD810 + i)) << i;
    }
    EXPECT_NE(mpMachine->Peek(0x618), 'Q');
    // $4005 got 'A' of "QUELVAN" in RAM as well; the data register read the latched R15.
    EXPECT_EQ(mpMachine->Peek(0x601), 0x21);
    EXPECT_EQ(mpCard->GetVRAM()[5], 0x21);
    EXPECT_EQ(mpMachine->Peek(0x602), 165);
    EXPECT_EQ(mpCard->GetApertureBase(), 0x4000u);

    mpMachine->RunFrames(1);
    const QVDeviceVideoInfo& info = mpCard->GetVideoInfo();
    EXPECT_TRUE(info.mbSignalValid);
    EXPECT_NEAR(info.mHorizScanRate, 1789772.5 / 114, 0.5);
    EXPECT_NEAR(info.mVertScanRate, 1789772.5 / 114 / 262, 0.01);
    EXPECT_EQ(info.mTextRows, 24);
    EXPECT_EQ(info.mTextColumns, 80);
    EXPECT_FLOAT_EQ((float)info.mPixelAspectRatio, 3.0f / 7.0f);

    // Starts: the program's, one that shows the cursor on the first row, and one that wraps
    // from the end of the video memory to its start within the first row.
    for (const uint32 start : {0u, 160u, 0x7F0u}) {
        WriteCRTC(12, (uint8)(start >> 8));
        WriteCRTC(13, (uint8)start);
        const std::vector<uint8> frame = Frame();
        const std::vector<uint8> model = ModelFrame(start);
        ASSERT_EQ(frame.size(), 80u * 192u);
        ASSERT_EQ(model.size(), frame.size());
        size_t differ = 0;
        for (size_t i = 0; i < frame.size(); ++i)
            differ += frame[i] != model[i];
        EXPECT_EQ(differ, 0u) << "start " << start;
    }

    // Text reads back in ATASCII, from the controller's start and row length.
    WriteCRTC(12, 0);
    WriteCRTC(13, 0);
    uint8 text[80] = {};
    ASSERT_EQ(mpCard->ReadRawText(text, 0, 0, 27), 27);
    EXPECT_EQ(std::string((const char*)text, 27), "QUELVAN 1090 80-COLUMN CARD");
    ASSERT_EQ(mpCard->ReadRawText(text, 16, 3, 4), 4);
    EXPECT_EQ(std::vector<uint8>(text, text + 4), (std::vector<uint8>{0xD4, 0xC5, 0xD8, 0xD4}));
    EXPECT_EQ(mpCard->ReadRawText(text, 72, 23, 80), 8);
    EXPECT_EQ(std::string((const char*)text, 8), "LAST ROW");
}

// Our own firmware as the system finds it: the bus scan of a cold start calls its
// initialisation, which programs the controller and signs on through the window at $C000,
// where the writes meet the OS ROM and leave it as it was.
TEST_F(Card1090Test, FirmwareSignsOnAtTheBusScan) {
    ASSERT_TRUE(mDir.ok());
    const std::vector<uint8> firmware = QVTestReadFile(QVTestBuildPath("tests/roms/card1090pbi.rom"));
    ASSERT_EQ(firmware.size(), QVDevice1090::kFirmwareSize);
    const QVFirmwareType type = QVGetFirmwareTypeFromName("1090firmware");
    mpMachine->Firmware().SetDefaultFirmware(
        type, mpMachine->Firmware().AddImage("card1090pbi", type, firmware.data(), firmware.size()));
    EXPECT_TRUE(mpCard->ReloadFirmware());
    EXPECT_EQ(mpCard->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);
    const std::vector<uint8> rom = [&] {
        std::vector<uint8> bytes;
        for (uint32 a = 0xC000; a < 0xC800; ++a)
            bytes.push_back(mpMachine->Peek((uint16)a));
        return bytes;
    }();

    Sim().ColdReset();
    mpMachine->RunFrames(30);
    EXPECT_EQ(mpCard->GetApertureBase(), 0xC000u);
    EXPECT_TRUE(mpCard->GetVideoInfo().mbSignalValid);
    for (uint32 a = 0xC000; a < 0xC800; ++a)
        ASSERT_EQ(mpMachine->Peek((uint16)a), rom[a - 0xC000]) << a;
    uint8 text[80] = {};
    ASSERT_EQ(mpCard->ReadRawText(text, 0, 0, 80), 80);
    EXPECT_EQ(std::string((const char*)text, 31), "QUELVAN 1090 80-COLUMN FIRMWARE");
    EXPECT_EQ(text[31], ' ');

    const std::vector<uint8> frame = Frame();
    const std::vector<uint8> model = ModelFrame(0, "signon");
    ASSERT_EQ(model.size(), 80u * 192u);
    EXPECT_EQ(frame, model);
}

TEST_F(Card1090Test, RegistersWindowAndOverlay) {
    // Cold reset: all of video memory is $FF, the window at $0000-$07FF.
    for (uint32 i = 0; i < QVDevice1090::kVRAMSize; ++i)
        ASSERT_EQ(mpCard->GetVRAM()[i], 0xFF) << i;
    EXPECT_EQ(mpCard->GetApertureBase(), 0u);
    Write(0x0600, 0x5A);
    EXPECT_EQ(mpCard->GetVRAM()[0x600], 0x5A);
    EXPECT_EQ(Read(0x0600), 0x5A);

    // $43 moves it to $4000; the old place no longer reaches the card, and reads see RAM.
    Write(0xD1FC, 0x43);
    EXPECT_EQ(mpCard->GetApertureBase(), 0x4000u);
    Write(0x0005, 0x11);
    EXPECT_EQ(mpCard->GetVRAM()[5], 0xFF);
    Write(0x4005, 0x22);
    EXPECT_EQ(mpCard->GetVRAM()[5], 0x22);
    EXPECT_EQ(Read(0x4005), 0x22);
    Write(0x47FF, 0x33);
    Write(0x4800, 0x44);
    EXPECT_EQ(mpCard->GetVRAM()[0x7FF], 0x33);
    EXPECT_EQ(mpCard->GetVRAM()[0], 0xFF);

    // The data register: reads follow the index latch; only non-zero writes count as activity.
    const uint32 activity = mpCard->GetActivityCounter();
    WriteCRTC(15, 0);
    EXPECT_EQ(mpCard->GetActivityCounter(), activity);
    WriteCRTC(15, 0x5A);
    EXPECT_NE(mpCard->GetActivityCounter(), activity);
    WriteCRTC(1, 80);
    Write(0xD1FA, 15 | 0x20);
    EXPECT_EQ(Read(0xD1FB), 0x5A);
    Write(0xD1FA, 1);
    EXPECT_EQ(Read(0xD1FB), 80);
    EXPECT_EQ(Sim().DebugReadByte(0xD1FB), 80);

    // The firmware ROM shows only while the card is selected on the bus.
    const uint8 below = Read(0xD810);
    EXPECT_NE(below, mFirmware[0x10]);
    Write(0xD1FF, 0x02);
    EXPECT_TRUE(mpCard->IsPBIOverlayActive());
    EXPECT_EQ(Read(0xD810), mFirmware[0x10]);
    EXPECT_EQ(Read(0xDFFF), mFirmware[0x7FF]);
    Write(0xD1FF, 0x00);
    EXPECT_FALSE(mpCard->IsPBIOverlayActive());
    EXPECT_EQ(Read(0xD810), below);

    // A byte written again unchanged does not redraw; a changed one does.
    mpCard->UpdateFrame();
    const uint32 frames = mpCard->GetVideoInfo().mFrameBufferChangeCount;
    Write(0x4005, 0x22);
    mpCard->UpdateFrame();
    EXPECT_EQ(mpCard->GetVideoInfo().mFrameBufferChangeCount, frames);
    Write(0x4005, 0x23);
    mpCard->UpdateFrame();
    EXPECT_NE(mpCard->GetVideoInfo().mFrameBufferChangeCount, frames);

    // A cold reset clears the window, the latch and the controller again.
    Sim().ColdReset();
    EXPECT_EQ(mpCard->GetApertureBase(), 0u);
    EXPECT_EQ(mpCard->GetVRAM()[5], 0xFF);
    EXPECT_EQ(Read(0xD1FB), 0);
    EXPECT_FALSE(mpCard->GetVideoInfo().mbSignalValid);
}

TEST_F(Card1090Test, TextAndCaretMapping) {
    // Screen codes back to ATASCII by their top three bits.
    WriteCRTC(1, 80);
    WriteCRTC(6, 24);
    const uint8 codes[8] = {0x00, 0x21, 0x41, 0x61, 0x80, 0xA1, 0xC1, 0xE1};
    for (uint16 i = 0; i < 8; ++i)
        Write(i, codes[i]);
    uint8 text[80] = {};
    ASSERT_EQ(mpCard->ReadRawText(text, 0, 0, 8), 8);
    EXPECT_EQ(std::vector<uint8>(text, text + 8),
              (std::vector<uint8>{0x20, 0x41, 0x01, 0x61, 0xA0, 0xC1, 0x81, 0xE1}));

    struct TextCase {
        int x, y, n, expected;
    };
    for (const TextCase& c : {TextCase{79, 0, 10, 1}, TextCase{80, 0, 10, 0}, TextCase{0, 24, 10, 0},
                              TextCase{-1, 0, 10, 0}, TextCase{0, -1, 10, 0}, TextCase{10, 23, 80, 70},
                              TextCase{0, 0, 0, 0}})
        EXPECT_EQ(mpCard->ReadRawText(text, c.x, c.y, c.n), c.expected) << c.x << "," << c.y << "," << c.n;
    // The controller's row length, not the card's fixed 80, steps through the rows.
    WriteCRTC(1, 4);
    ASSERT_EQ(mpCard->ReadRawText(text, 0, 1, 80), 4);
    EXPECT_EQ(std::vector<uint8>(text, text + 4), (std::vector<uint8>{0xA0, 0xC1, 0x81, 0xE1}));

    struct CaretCase {
        QVVideoPoint pixel, caret;
    };
    for (const CaretCase& c : {CaretCase{{5, -1}, {0, 0}}, CaretCase{{5, 192}, {80, 24}}, CaretCase{{-5, 8}, {0, 1}},
                               CaretCase{{3, 0}, {0, 0}}, CaretCase{{4, 0}, {1, 0}}, CaretCase{{639, 191}, {80, 23}},
                               CaretCase{{100, 77}, {13, 9}}})
        EXPECT_EQ(mpCard->PixelToCaretPos(c.pixel), c.caret) << c.pixel.x << "," << c.pixel.y;
    const KQRect<sint32> r = mpCard->CharToPixelRect({1, 2, 3, 4});
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.top, 16);
    EXPECT_EQ(r.right, 24);
    EXPECT_EQ(r.bottom, 32);
}

TEST_F(Card1090Test, BlinkingCursorFollowsTicks) {
    // 80 x 24 timing at 59.9 Hz; the cursor blinks every 16 fields over all 8 lines of the cell
    // at row 1, column 2.
    const uint8 timing[16] = {113, 80, 90, 10, 31, 6, 24, 28, 0, 7, 0x40, 7, 0, 0, 0, 82};
    for (uint8 r = 0; r < 16; ++r)
        WriteCRTC(r, timing[r]);
    mpCard->Tick(0);
    EXPECT_TRUE(mpCard->GetVideoInfo().mbSignalValid);
    const auto cell = [&] {
        const std::vector<uint8> frame = Frame();
        std::vector<uint8> bytes;
        for (uint32 line = 0; line < 8; ++line)
            bytes.push_back(frame[(8 + line) * 80 + 2]);
        return bytes;
    };
    Write(82, 0x80);                                    // an inverse space: all lines set
    EXPECT_EQ(cell(), std::vector<uint8>(8, 0x00));    // the cursor inverts them back
    mpCard->Tick(5);                                    // one field: still on
    EXPECT_EQ(cell(), std::vector<uint8>(8, 0x00));
    mpCard->Tick(40);                                   // 8 more fields: off
    EXPECT_EQ(cell(), std::vector<uint8>(8, 0xFF));
    mpCard->Tick(45);                                   // into the next period: on again
    EXPECT_EQ(cell(), std::vector<uint8>(8, 0x00));
}

TEST_F(Card1090Test, FirmwareReloadsFromTheManager) {
    EXPECT_EQ(mpCard->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);
    EXPECT_FALSE(mpCard->ReloadFirmware());  // nothing changed
    // The built-in firmware is an empty image: the ROM reads $FF throughout.
    mpMachine->Firmware().SetDefaultFirmware(QVGetFirmwareTypeFromName("1090firmware"), 19);
    EXPECT_TRUE(mpCard->ReloadFirmware());
    Write(0xD1FF, 0x02);
    EXPECT_EQ(Read(0xD810), 0xFF);
    Write(0xD1FF, 0x00);
}

TEST_F(Card1090Test, OutputRegisteredWhileAttached) {
    IQVDeviceVideoManager& videos = Videos();
    IQVDeviceVideoOutput* output = videos.GetOutputByName("1090");
    ASSERT_EQ(output, static_cast<IQVDeviceVideoOutput*>(mpCard));
    EXPECT_EQ(mpDevice->AsInterface(IQVDeviceVideoOutput::kTypeID), output);
    EXPECT_EQ(mpDevice->AsInterface(IQVDeviceVideoOutput::kTypeID), (void*)mpDevice->AsInterface(0x01FCE103));
    EXPECT_EQ(mpDevice->AsInterface(QVDeviceInterfaceId("qdfw")), static_cast<IQVDeviceFirmware*>(mpCard));
    EXPECT_EQ(mpDevice->AsInterface(QVDeviceInterfaceId("qdmm")), static_cast<IQVDeviceMemMap*>(mpCard));
    EXPECT_EQ(mpDevice->AsInterface(QVDeviceInterfaceId("qvpc")), static_cast<IQVDevicePBIConnection*>(mpCard));
    EXPECT_STREQ(output->GetDisplayName(), L"1090");
    const KQPixmap& fb = output->GetFrameBuffer();
    EXPECT_EQ(fb.width, 640);
    EXPECT_EQ(fb.height, 192);
    EXPECT_EQ(fb.format, kKQPixmapFormat_Pal1);
    ASSERT_NE(fb.palette, nullptr);
    EXPECT_EQ(fb.palette[0], 0x000000u);
    EXPECT_EQ(fb.palette[1], 0xFFFFFFu);
    uint32 start = 0, end = 0;
    EXPECT_TRUE(mpCard->GetMappedRange(0, start, end));
    EXPECT_EQ(start, 0xD1FAu);
    EXPECT_EQ(end, 0xD1FFu);
    EXPECT_FALSE(mpCard->GetMappedRange(1, start, end));
    QVPBIDeviceInfo bus{};
    mpCard->GetPBIDeviceInfo(bus);
    EXPECT_EQ(bus.mDeviceId, 0x02);
    EXPECT_FALSE(bus.mbHasIrq);

    Sim().GetDeviceManager()->RemoveDevice(mpDevice);
    mpDevice = nullptr;
    EXPECT_EQ(videos.GetOutputByName("1090"), nullptr);
}

}  // namespace card1090_test
