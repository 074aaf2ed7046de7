// The Bit 3 Full-View 80 on an 800XL running the built-in OS: boot sectors (roms/bit3boot.s)
// pick firmware banks, program the CRT controller for 80 x 24 and then 80 x 25, write video
// memory through the transparent port while polling the status, and read it back through the
// read port; the frames are compared with an independent model (bit3_model.py) drawn from a
// 16-line character set of our own. Then the control register, the status timing of one and two
// access slots, the frame's size and pitch, the rates, text and caret mapping and the output's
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
#include <core/scheduler.h>
#include <devices/pbi/bit3fullview.h>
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

namespace bit3fullview_test {

uint8 Reverse(uint8 v) {
    uint8 r = 0;
    for (int b = 0; b < 8; ++b)
        r = (uint8)(r | ((v >> b) & 1) << (7 - b));
    return r;
}

// 1,789,772.5 Hz / 114 = 15,700 Hz; 262 lines of 114 characters make a frame.
constexpr uint8 kTiming24[16] = {113, 80, 90, 10, 31, 6, 24, 28, 0, 7, 0x06, 7, 0, 0, 0, 165};
constexpr uint64 kLineCycles = 114;
constexpr uint64 kFrameCycles = kLineCycles * 262;

class Bit3FullViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        mpMachine = QVTestMakeBuiltInOSMachine(mFactory);
        ASSERT_TRUE(mpMachine && mFactory.mpBus);
        // Firmware: bank b starts with $B0 + b, then (b << 4) | (offset & 15).
        mFirmware.resize(QVDeviceBit3FullView::kFirmwareSize);
        for (uint32 i = 0; i < mFirmware.size(); ++i)
            mFirmware[i] = (uint8)((i & 0xFF) ? ((i >> 8) << 4 | (i & 15)) : 0xB0 + (i >> 8));
        mCharset = Charset();
        QVMemoryFirmwareStore& fw = mpMachine->Firmware();
        const QVFirmwareType fwType = QVGetFirmwareTypeFromName("bit3firmware");
        const QVFirmwareType csType = QVGetFirmwareTypeFromName("bit3charset");
        if (mbWithImages) {
            fw.SetDefaultFirmware(fwType, fw.AddImage("bit3fw", fwType, mFirmware.data(), mFirmware.size()));
            fw.SetDefaultFirmware(csType, fw.AddImage("bit3cs", csType, mCharset.data(), mCharset.size()));
        }
        QVBindPortDeviceFactories();
        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        mpDevice = dm.AddDevice("bit3", QVPropertySet(), false);
        ASSERT_NE(mpDevice, nullptr);
        mpCard = dynamic_cast<QVDeviceBit3FullView*>(mpDevice);
        ASSERT_NE(mpCard, nullptr);
    }

    void TearDown() override {
        if (mpDevice)
            Sim().GetDeviceManager()->RemoveDevice(mpDevice);
        mpDrive.reset();
        mpMachine.reset();
        QVBindDeviceFactory("bit3", nullptr);
    }

    // 128 characters of 16 lines in ASCII order, the leftmost pixel in bit 0: lines 0-7 the
    // OS's glyph, lines 8-15 the glyph upside down.
    static std::vector<uint8> Charset() {
        kqfastvector<uint8> kernel;
        EXPECT_TRUE(QVLoadKernelResource(174, kernel));
        std::vector<uint8> charset(QVDeviceBit3FullView::kCharsetSize);
        if (kernel.size() != 16384)
            return charset;
        const uint8* os = kernel.data() + 0x2000;
        for (uint32 c = 0; c < 128; ++c) {
            const uint32 code = c < 0x20 ? c + 0x40 : c < 0x60 ? c - 0x20 : c;
            for (uint32 j = 0; j < 8; ++j) {
                charset[c * 16 + j] = Reverse(os[code * 8 + j]);
                charset[c * 16 + 15 - j] = Reverse(os[code * 8 + j]);
            }
        }
        return charset;
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    uint8 Read(uint16 a) { return Sim().GetMemoryManager()->CPUReadByte(a); }
    void Write(uint16 a, uint8 v) { Sim().GetMemoryManager()->CPUWriteByte(a, v); }
    void WriteCRTC(uint8 reg, uint8 v) {
        Write(0xD580, reg);
        Write(0xD581, v);
    }
    void SetUpdateAddress(uint32 a) {
        WriteCRTC(18, (uint8)(a >> 8));
        WriteCRTC(19, (uint8)a);
    }
    // Moves the machine's clock (stopped between runs) to a time within the frame.
    void At(uint64 t) { Sim().GetScheduler().RebaseTick64(t); }

    void Boot() {
        Sim().ColdReset();
        mSectors = QVTestReadFile(QVTestBuildPath("tests/roms/bit3boot.rom"));
        ASSERT_EQ(mSectors.size(), 640u);
        mpDrive = QVTestBootDrive(*mFactory.mpBus, mSectors);
        RunUntil(0x42);
    }

    void RunUntil(uint8 mark) {
        for (int frame = 0; frame < 900 && mpMachine->Peek(0x600) != mark; ++frame)
            mpMachine->RunFrames(1);
        ASSERT_EQ(mpMachine->Peek(0x600), mark);
    }

    // The card's frame, width / 8 bytes per line.
    std::vector<uint8> Frame() {
        mpCard->UpdateFrame();
        const KQPixmap& fb = mpCard->GetFrameBuffer();
        std::vector<uint8> bytes;
        for (sint32 y = 0; y < fb.height; ++y) {
            const uint8* row = (const uint8*)fb.data + y * fb.pitch;
            bytes.insert(bytes.end(), row, row + fb.width / 8);
        }
        return bytes;
    }

    struct View {
        uint32 columns, rows, lines, start, r10, r11, cursor;
    };

    std::vector<uint8> ModelFrame(const View& v, bool blinkOn) {
        FILE* f = fopen((mDir / "charset.bin").c_str(), "wb");
        EXPECT_TRUE(f);
        if (f) {
            fwrite(mCharset.data(), 1, mCharset.size(), f);
            fclose(f);
        }
        std::string args;
        for (const uint32 a : {v.columns, v.rows, v.lines, v.start, v.r10, v.r11, v.cursor, (uint32)blinkOn})
            args += " " + std::to_string(a);
        std::string out;
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/bit3_model.py frame " +
                                       (mDir / "charset.bin") + " " + (mDir / "model.bin") + args + " 2>&1",
                                   &out),
                  0)
            << out;
        return QVTestReadFile(mDir / "model.bin");
    }

    static uint32 Hash(const std::vector<uint8>& bytes) {
        uint32 h = 2166136261u;
        for (const uint8 b : bytes)
            h = (h ^ b) * 16777619u;
        return h;
    }

    bool mbWithImages = true;
    QVTestBusFactory mFactory;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    std::vector<uint8> mFirmware;
    std::vector<uint8> mCharset;
    std::vector<uint8> mSectors;
    std::unique_ptr<SIOBenchDevice> mpDrive;
    IQVDevice* mpDevice = nullptr;
    QVDeviceBit3FullView* mpCard = nullptr;
    QVTestTempDir mDir{"qvbit3"};
};

TEST_F(Bit3FullViewTest, ProgramOnTheOSDrivesTheCard) {
    ASSERT_TRUE(mDir.ok());
    EXPECT_EQ(mpCard->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);
    EXPECT_FALSE(mpCard->GetVideoInfo().mbSignalValid);
    Boot();

    // Banks 15 and 0 through the window; the status while a write runs and after it; the
    // read port gives the byte at the address twice, then the next; R15 read through the latch.
    EXPECT_EQ(mpMachine->Peek(0x610), 0xBF);
    EXPECT_EQ(mpMachine->Peek(0x611), 0xB0);
    EXPECT_EQ(mpMachine->Peek(0x603) & 0xC0, 0x40);
    EXPECT_EQ(mpMachine->Peek(0x604) & 0xC0, 0xC0);
    EXPECT_EQ(mpMachine->Peek(0x605), 'Q');
    EXPECT_EQ(mpMachine->Peek(0x606), 'Q');
    EXPECT_EQ(mpMachine->Peek(0x607), 'U');
    EXPECT_EQ(mpMachine->Peek(0x608), 165);
    EXPECT_EQ(mpMachine->Peek(0x609), 1);
    EXPECT_EQ(mpMachine->Peek(0x60A), 1);
    EXPECT_TRUE(mpCard->IsDisplayEnabled());

    mpMachine->RunFrames(1);
    const QVDeviceVideoInfo& info = mpCard->GetVideoInfo();
    EXPECT_TRUE(info.mbSignalValid);
    EXPECT_FALSE(info.mbSignalPassThrough);
    EXPECT_NEAR(info.mHorizScanRate, 1789772.5 / 114, 0.5);
    EXPECT_NEAR(info.mVertScanRate, 1789772.5 / 114 / 262, 0.01);
    EXPECT_EQ(info.mTextRows, 24);
    EXPECT_EQ(info.mTextColumns, 80);
    const uint32 layouts = info.mFrameBufferLayoutChangeCount;

    const View view24{80, 24, 8, 0, 0x06, 7, 165};
    const std::vector<uint8> frame24 = Frame();
    ASSERT_EQ(frame24.size(), 80u * 192u);
    EXPECT_EQ(frame24, ModelFrame(view24, true));
    EXPECT_EQ(Hash(frame24), 1067116081u);
    EXPECT_EQ(mpCard->GetVideoInfo().mFrameBufferLayoutChangeCount, layouts);

    // 80 x 25 of 10 lines from $07B0, the cursor blinking every 16 fields.
    Write(0x680, 1);
    RunUntil(0x43);
    const View view25{80, 25, 10, 0x7B0, 0x48, 9, 0x8A5};
    const std::vector<uint8> on = ModelFrame(view25, true);
    const std::vector<uint8> off = ModelFrame(view25, false);
    ASSERT_EQ(on.size(), 80u * 250u);
    bool seenOn = false, seenOff = false;
    for (int step = 0; step < 20; ++step) {
        const std::vector<uint8> frame = Frame();
        seenOn |= frame == on;
        seenOff |= frame == off;
        ASSERT_TRUE(frame == on || frame == off) << step;
        mpCard->Tick(5);
    }
    EXPECT_TRUE(seenOn && seenOff);
    EXPECT_EQ(Hash(off), 2368324307u);
    const KQPixmap& fb = mpCard->GetFrameBuffer();
    EXPECT_EQ(fb.width, 640);
    EXPECT_EQ(fb.height, 250);
    EXPECT_EQ(fb.pitch, 80);
    EXPECT_EQ(mpCard->GetVideoInfo().mFrameBufferLayoutChangeCount, layouts + 1);
    EXPECT_EQ(mpCard->GetVideoInfo().mDisplayArea, (KQRect<sint32>{0, 0, 640, 250}));
    EXPECT_EQ(mpCard->GetVideoInfo().mTextRows, 25);

    // 100 x 30 is 3,000 characters: the screen wraps around the 2 KB (the cursor off).
    WriteCRTC(10, 0x20);
    WriteCRTC(1, 100);
    WriteCRTC(6, 30);
    EXPECT_EQ(Frame(), ModelFrame({100, 30, 10, 0x7B0, 0x20, 9, 0x8A5}, false));
    EXPECT_EQ(mpCard->GetFrameBuffer().pitch, 112);

    // Rows of 18 lines: the glyphs end at 16, the last two lines of every row are blank.
    WriteCRTC(1, 80);
    WriteCRTC(6, 24);
    WriteCRTC(9, 17);
    WriteCRTC(12, 0);
    WriteCRTC(13, 0);
    const std::vector<uint8> tall = Frame();
    EXPECT_EQ(tall, ModelFrame({80, 24, 18, 0, 0x20, 9, 0x8A5}, false));
    for (const uint32 line : {16u, 17u})
        for (uint32 col = 0; col < 80; ++col)
            ASSERT_EQ(tall[line * 80 + col], 0) << line << "," << col;
}

TEST_F(Bit3FullViewTest, ControlRegisterSelectsBankDisplayAndPicture) {
    // A new card: display off, its (black) picture shown rather than the computer's.
    EXPECT_FALSE(mpCard->IsDisplayEnabled());
    EXPECT_FALSE(mpCard->GetVideoInfo().mbSignalPassThrough);
    struct Case {
        uint8 value;
        uint32 bank;
        bool display, passThrough;
    };
    for (const Case& c : {Case{0x18, 0, true, false}, Case{0x08, 0, true, true}, Case{0x27, 15, false, true},
                          Case{0x05, 5, false, true}, Case{0x32, 10, false, false}, Case{0x1F, 7, true, false}}) {
        const uint32 frames = mpCard->GetVideoInfo().mFrameBufferChangeCount;
        const bool wasPassThrough = mpCard->GetVideoInfo().mbSignalPassThrough;
        Write(0xD508, c.value);
        EXPECT_EQ(mpCard->GetFirmwareBank(), c.bank) << (int)c.value;
        EXPECT_EQ(mpCard->IsDisplayEnabled(), c.display) << (int)c.value;
        EXPECT_EQ(mpCard->GetVideoInfo().mbSignalPassThrough, c.passThrough) << (int)c.value;
        EXPECT_EQ(mpCard->GetVideoInfo().mFrameBufferChangeCount != frames, wasPassThrough != c.passThrough)
            << (int)c.value;
        EXPECT_EQ(Read(0xD600), 0xB0 + c.bank) << (int)c.value;
        EXPECT_EQ(Read(0xD6FF), (uint8)(c.bank << 4 | 15)) << (int)c.value;
        EXPECT_EQ(Sim().GetMemoryManager()->AnticReadByte(0xD601), (uint8)(c.bank << 4 | 1)) << (int)c.value;
    }

    // Display on before the controller is programmed: an empty frame.
    Write(0xD508, 0x18);
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(mpCard->GetVideoInfo().mDisplayArea, (KQRect<sint32>{0, 0, 0, 0}));

    // Display off: the frame turns black and keeps its size.
    for (uint8 r = 0; r < 16; ++r)
        WriteCRTC(r, kTiming24[r]);
    WriteCRTC(6, 25);
    WriteCRTC(9, 9);
    SetUpdateAddress(0);
    for (int i = 0; i < 80; ++i)
        Write(0xD585, 'A');
    std::vector<uint8> frame = Frame();
    ASSERT_EQ(frame.size(), 80u * 250u);
    EXPECT_NE(frame, std::vector<uint8>(frame.size(), 0));
    Write(0xD508, 0x10);
    frame = Frame();
    EXPECT_EQ(frame, std::vector<uint8>(80u * 250u, 0));
    EXPECT_EQ(mpCard->GetFrameBuffer().height, 250);
}

TEST_F(Bit3FullViewTest, StatusFollowsOneOrTwoAccessSlots) {
    for (uint8 r = 0; r < 16; ++r)
        WriteCRTC(r, kTiming24[r]);
    const uint64 frame0 = 1000 * kFrameCycles;

    // Idle: $C0 while lines are shown, $E0 in the vertical blank (from line 24 x 8 = 192).
    At(frame0 + 10 * kLineCycles);
    EXPECT_EQ(Read(0xD580), 0xC0);
    At(frame0 + 200 * kLineCycles);
    EXPECT_EQ(Read(0xD580), 0xE0);

    // Selecting R31 at column 0 of a shown line: the controller takes the memory after the 80
    // shown characters and 4 more, at +84.
    At(frame0 + 2 * kFrameCycles + 10 * kLineCycles);
    Write(0xD580, 31);
    At(frame0 + 2 * kFrameCycles + 10 * kLineCycles + 83);
    EXPECT_EQ(Read(0xD580), 0x40);
    At(frame0 + 2 * kFrameCycles + 10 * kLineCycles + 84);
    EXPECT_EQ(Read(0xD580), 0xC0);

    // A write takes two slots: +84, then 4 more in the blank part of the line.
    const uint64 t = frame0 + 4 * kFrameCycles + 20 * kLineCycles;
    At(t);
    Write(0xD585, 0x55);
    for (const uint64 busy : {0u, 84u, 87u}) {
        At(t + busy);
        EXPECT_EQ(Read(0xD580), 0x40) << busy;
    }
    At(t + 88);
    EXPECT_EQ(Read(0xD580), 0xC0);
    // In the vertical blank the status keeps bit 5 while busy too.
    const uint64 blank = frame0 + 6 * kFrameCycles + 230 * kLineCycles;
    At(blank);
    Write(0xD585, 0x66);
    EXPECT_EQ(Read(0xD580), 0x60);
}

TEST_F(Bit3FullViewTest, TransparentPortsAndDataRegister) {
    SetUpdateAddress(0x7FE);
    for (const uint8 v : {0x11, 0x22, 0x33})
        Write(0xD585, v);
    EXPECT_EQ(mpCard->GetVRAM()[0x7FE], 0x11);
    EXPECT_EQ(mpCard->GetVRAM()[0x7FF], 0x22);
    EXPECT_EQ(mpCard->GetVRAM()[0x000], 0x33);   // the 14-bit address wraps the 2 KB
    EXPECT_EQ(mpCard->GetCRTC().GetTranspAccessAddr(), 0x801u);

    // R31 loads the latch; each read returns it and reloads it before the address moves on.
    SetUpdateAddress(0x7FE);
    Write(0xD580, 31);
    std::vector<uint8> got;
    for (int i = 0; i < 4; ++i)
        got.push_back(Read(0xD583));
    EXPECT_EQ(got, (std::vector<uint8>{0x11, 0x11, 0x22, 0x33}));
    // The debugger's read shows the latch and moves nothing.
    EXPECT_EQ(Sim().DebugReadByte(0xD583), 0xFF);
    EXPECT_EQ(Sim().DebugReadByte(0xD583), 0xFF);
    EXPECT_EQ(mpCard->GetCRTC().GetTranspAccessAddr(), 0x802u);

    // $D581 reads the register the latch selects; only non-zero data counts as activity.
    const uint32 activity = mpCard->GetActivityCounter();
    WriteCRTC(15, 0);
    EXPECT_EQ(mpCard->GetActivityCounter(), activity);
    WriteCRTC(15, 0x5A);
    EXPECT_NE(mpCard->GetActivityCounter(), activity);
    WriteCRTC(1, 80);
    Write(0xD580, 15);
    EXPECT_EQ(Read(0xD581), 0x5A);
    EXPECT_EQ(Sim().DebugReadByte(0xD581), 0x5A);
    Write(0xD580, 18);
    EXPECT_EQ(Read(0xD581), 0x08);
    Write(0xD580, 20);
    EXPECT_EQ(Read(0xD581), 0);

    // A cold reset refills the memory and clears the controller; the control state stays.
    Write(0xD508, 0x1B);
    Sim().ColdReset();
    EXPECT_EQ(mpCard->GetVRAM()[0x7FE], 0xFF);
    EXPECT_EQ(mpCard->GetFirmwareBank(), 0u);
    EXPECT_TRUE(mpCard->IsDisplayEnabled());
    EXPECT_EQ(Read(0xD581), 0);
}

TEST_F(Bit3FullViewTest, RatesTextAndCaret) {
    // Rates outside 10-240 Hz vertical read as 0; the grid follows R1 and R6.
    struct RateCase {
        uint8 r0, r4, r9, r5;
        float horizontal, vertical;
        bool valid;
    };
    for (const RateCase& c : {RateCase{113, 31, 7, 6, 1789772.5f / 114, 1789772.5f / 114 / 262, true},
                              RateCase{113, 0, 0, 0, 0, 0, false},            // 15.7 kHz over one line
                              RateCase{113, 127, 31, 31, 0, 0, false},        // 3.8 Hz
                              RateCase{113, 34, 7, 0, 1789772.5f / 114, 1789772.5f / 114 / 280, false}}) {
        WriteCRTC(0, c.r0);
        WriteCRTC(4, c.r4);
        WriteCRTC(9, c.r9);
        WriteCRTC(5, c.r5);
        mpCard->Tick(0);
        const QVDeviceVideoInfo& info = mpCard->GetVideoInfo();
        EXPECT_NEAR(info.mHorizScanRate, c.horizontal, 0.5) << (int)c.r4;
        EXPECT_NEAR(info.mVertScanRate, c.vertical, 0.01) << (int)c.r4;
        EXPECT_EQ(info.mbSignalValid, c.valid) << (int)c.r4;
    }

    WriteCRTC(1, 80);
    WriteCRTC(6, 24);
    WriteCRTC(9, 9);
    mpCard->Tick(0);
    EXPECT_EQ(mpCard->GetVideoInfo().mTextColumns, 80);
    EXPECT_EQ(mpCard->GetVideoInfo().mTextRows, 24);
    SetUpdateAddress(80);
    for (const uint8 v : {0x41, 0xC2, 0x00})
        Write(0xD585, v);
    uint8 text[80] = {};
    ASSERT_EQ(mpCard->ReadRawText(text, 0, 1, 3), 3);
    EXPECT_EQ(std::vector<uint8>(text, text + 3), (std::vector<uint8>{0x41, 0xC2, 0x00}));
    struct TextCase {
        int x, y, n, expected;
    };
    for (const TextCase& c : {TextCase{79, 0, 10, 1}, TextCase{80, 0, 10, 0}, TextCase{0, 24, 10, 0},
                              TextCase{-1, 0, 10, 0}, TextCase{0, -1, 10, 0}, TextCase{10, 23, 80, 70}})
        EXPECT_EQ(mpCard->ReadRawText(text, c.x, c.y, c.n), c.expected) << c.x << "," << c.y;

    struct CaretCase {
        QVVideoPoint pixel, caret;
    };
    for (const CaretCase& c : {CaretCase{{5, -1}, {0, 0}}, CaretCase{{5, 240}, {80, 24}}, CaretCase{{-5, 10}, {0, 1}},
                               CaretCase{{4, 9}, {1, 0}}, CaretCase{{639, 239}, {80, 23}},
                               CaretCase{{100, 77}, {13, 7}}})
        EXPECT_EQ(mpCard->PixelToCaretPos(c.pixel), c.caret) << c.pixel.x << "," << c.pixel.y;
    const KQRect<sint32> r = mpCard->CharToPixelRect({1, 2, 3, 4});
    EXPECT_EQ(r, (KQRect<sint32>{8, 20, 24, 40}));

    uint32 start = 0, end = 0;
    const uint32 ranges[3][2] = {{0xD508, 0xD508}, {0xD580, 0xD58F}, {0xD600, 0xD6FF}};
    for (uint32 i = 0; i < 3; ++i) {
        ASSERT_TRUE(mpCard->GetMappedRange(i, start, end));
        EXPECT_EQ(start, ranges[i][0]);
        EXPECT_EQ(end, ranges[i][1]);
    }
    EXPECT_FALSE(mpCard->GetMappedRange(3, start, end));
}

// No images of either type: the built-in set has none for the card.
class Bit3FullViewNoImagesTest : public Bit3FullViewTest {
protected:
    Bit3FullViewNoImagesTest() { mbWithImages = false; }
};

TEST_F(Bit3FullViewNoImagesTest, OutputRegisteredAndFirmwareMissing) {
    auto& videos =
        *static_cast<IQVDeviceVideoManager*>(Sim().GetDeviceManager()->GetService(kQVServiceID_VideoOutputManager));
    IQVDeviceVideoOutput* output = videos.GetOutputByName("bit3");
    ASSERT_NE(output, nullptr);
    EXPECT_STREQ(output->GetDisplayName(), L"Bit 3 Full-View 80");
    for (const uint32 id : {0x01FCE103u, IQVDeviceFirmware::kTypeID, IQVDeviceMemMap::kTypeID,
                            IQVDeviceScheduling::kTypeID})
        EXPECT_NE(mpDevice->AsInterface(id), nullptr) << id;

    EXPECT_EQ(mpCard->GetFirmwareStatus(), kQVDeviceFirmwareStatus_Missing);
    EXPECT_FALSE(mpCard->ReloadFirmware());
    Write(0xD508, 0x27);
    EXPECT_EQ(Read(0xD600), 0xFF);
    EXPECT_EQ(Read(0xD6FF), 0xFF);

    Sim().GetDeviceManager()->RemoveDevice(mpDevice);
    mpDevice = nullptr;
    EXPECT_EQ(videos.GetOutputByName("bit3"), nullptr);
}

}  // namespace bit3fullview_test
