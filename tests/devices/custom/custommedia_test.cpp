// The custom device's media and port objects: image drawing against a numpy model
// (image_model.py), images from PNG files that Pillow writes, sounds from WAV files of Python's
// wave module and FLAC files of the flac tool, the video output's info record, text mapping and
// counters, sound parameters, and the serial and printer ports with devices of our own.
#include "support/samplemixer.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/text.h>
#include <core/deviceserial.h>
#include <core/printeroutput.h>
#include <core/propertyset.h>
#include <devices/custom/customdevice.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace custommedia_test {

// The smart pointer takes its own reference before Release() gives back the one that creation
// returned, so the caller ends up as the owner; releasing first could destroy the device. No
// description is loaded here: a test calls Init() to read the file at path, or LoadFromText() to
// supply the text itself.
kqrefptr<QVDeviceCustom> MakeDevice(const std::string& path = "test.qvdevice") {
    QVPropertySet settings;
    settings.SetString("path", KQTextU8ToW(path.c_str(), -1).c_str());
    IQVDevice* device = nullptr;
    QVCreateDeviceCustom(settings, &device);
    kqrefptr<QVDeviceCustom> custom(static_cast<QVDeviceCustom*>(device));
    device->Release();
    return custom;
}

// Two digits make one byte, so "0aff" becomes {0x0A, 0xFF}. An odd last digit is dropped by the
// division, and std::stoi throws if a pair doesn't start with a hex digit.
std::vector<uint8> FromHex(const std::string& hex) {
    std::vector<uint8> v(hex.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (uint8)std::stoi(hex.substr(i * 2, 2), nullptr, 16);
    return v;
}

// An image whose pixels are the little-endian words of the bytes.
void Fill(QVDeviceCustomImage& image, uint32 w, uint32 h, const std::vector<uint8>& bytes) {
    // Rows are copied one by one through Row(), so the image may space its rows wider than w
    // pixels. The byte vector has to hold w * h * 4 bytes, as memcpy doesn't check.
    image.Init(w, h);
    for (uint32 y = 0; y < h; ++y)
        memcpy(image.Row((sint32)y), bytes.data() + (size_t)y * w * 4, (size_t)w * 4);
}

// The counterpart of Fill: the visible pixels row by row, without whatever may lie between rows,
// so that the result compares directly with the model's bytes.
std::vector<uint8> Bytes(QVDeviceCustomImage& image) {
    std::vector<uint8> v;
    for (sint32 y = 0; y < image.GetHeight(); ++y)
        v.insert(v.end(), (const uint8*)image.Row(y), (const uint8*)(image.Row(y) + image.GetWidth()));
    return v;
}

// The script prints one case per line: the operation, which source to use, the numeric arguments,
// then five hex strings with the destination before, the source, the segment, the tiles and the
// expected destination after. Each case is replayed on fresh images.
TEST(CustomImageMethods, MatchTheNumpyModel) {
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/image_model.py 142 600", &out), 0);
    std::istringstream lines(out);
    std::string line;
    int cases = 0, changed = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string op, which;
        f >> op >> which;
        // A plain blt has six numbers, while the expanding and the tile-map calls have eight. A
        // wrong count here would shift all the hex fields that follow on the line.
        std::vector<sint32> args(op == "blt" ? 6 : 8);
        for (sint32& a : args)
            f >> a;
        std::string hd, hs, hseg, ht, hafter;
        f >> hd >> hs >> hseg >> ht >> hafter;
        QVDeviceCustomImage dst, src, tiles;
        // The sizes have to agree with the model's: the destination takes 23 * 17 * 4 = 1564
        // bytes, which is 3128 hex digits, and the tile image stacks its tiles in one column 3
        // pixels wide.
        Fill(dst, 23, 17, FromHex(hd));
        Fill(src, 19, 13, FromHex(hs));
        Fill(tiles, 3, 512, FromHex(ht));
        std::vector<uint8> segBytes = FromHex(hseg);
        QVDeviceCustomSegment seg{};
        // The segment only points into segBytes, which therefore has to stay alive and unresized
        // until the drawing call is done.
        seg.mpData = segBytes.data();
        seg.mSize = (uint32)segBytes.size();
        // With "self" the destination is its own source, which brings in overlapping copies; the
        // model decides what they must leave behind.
        if (op == "blt")
            dst.VMCallBlt(args[0], args[1], which == "self" ? &dst : &src, args[2], args[3], args[4], args[5]);
        else if (op == "blt_expand_1")
            dst.VMCallBltExpand1(args[0], args[1], &seg, args[2], args[3], args[4], args[5], args[6], args[7]);
        else
            dst.VMCallBltTileMap(args[0], args[1], &tiles, args[2], args[3], &seg, args[4], args[5], args[6], args[7]);
        const std::vector<uint8> after = Bytes(dst);
        ASSERT_EQ(after, FromHex(hafter)) << line.substr(0, 60);
        // A case counts as acting if at least one byte differs from before. One that is clipped
        // away entirely must leave bit 0 of the counter clear, which also relies on Init and
        // direct writes through Row() not setting it.
        const bool acted = after != FromHex(hd);
        changed += acted;
        EXPECT_EQ((dst.mChangeCounter & 1) != 0, acted) << "the change bit follows a change";
        ++cases;
    }
    EXPECT_EQ(cases, 600);
    // These bounds keep the random mix meaningful: more than 40 cases have to draw something, and
    // at least 101 of the 600 have to leave the image as it was.
    EXPECT_GT(changed, 40);
    EXPECT_LT(changed, 500);
}

TEST(CustomImageMethods, DrawingForcesOpacityAndClips) {
    QVDeviceCustomImage image;
    image.Init(100, 4);
    // A new image starts as opaque magenta, checked here at its very last pixel.
    EXPECT_EQ(image.Row(3)[99], 0xFFFF00FFu);
    image.VMCallClear(0x00123456);
    EXPECT_EQ(image.Row(0)[0], 0xFF123456u);
    image.VMCallPutPixel(5, 1, 0x00ABCDEF);
    EXPECT_EQ(image.Row(1)[5], 0xFFABCDEFu);
    EXPECT_EQ(image.VMCallGetPixel(5, 1), 0xABCDEF) << "never the top byte";
    // Reading outside the image gives 0, the same value as a black pixel, so a caller can't tell
    // the two apart.
    EXPECT_EQ(image.VMCallGetPixel(100, 0), 0);
    EXPECT_EQ(image.VMCallGetPixel(-1, 0), 0);
    // Columns 95 to 104 are clipped to 95 to 99. The colour bits flip and the top byte stays:
    // 0x123456 ^ 0xFFFFFF = 0xEDCBA9. Column 94 is checked as the neighbour that must not change.
    image.VMCallInvertRect(95, 0, 10, 1);
    EXPECT_EQ(image.Row(0)[99], 0xFFEDCBA9u);
    EXPECT_EQ(image.Row(0)[94], 0xFF123456u);
    image.VMCallInvertRect(95, 0, 10, 1);
    EXPECT_EQ(image.Row(0)[99], 0xFF123456u) << "twice restores";

    // dx = -3, w = 10: 7 columns, from 3 columns into the source, to column 0.
    QVDeviceCustomImage src;
    src.Init(20, 1);
    for (uint32 x = 0; x < 20; ++x)
        src.Row(0)[x] = 0xFF000000 | x;
    image.VMCallBlt(-3, 2, &src, 0, 0, 10, 1);
    for (uint32 x = 0; x < 7; ++x)
        EXPECT_EQ(image.Row(2)[x], 0xFF000000 | (x + 3)) << x;
    // Column 7 is the first one past the clipped copy, so it still has the clear colour.
    EXPECT_EQ(image.Row(2)[7], 0xFF123456u);

    // One row down onto itself.
    for (uint32 y = 0; y < 4; ++y)
        image.Row((sint32)y)[50] = 0xFF000000 | y;
    // Rows 0 to 2 go to rows 1 to 3 of the same image. A simple top-down copy would overwrite row
    // 1 before reading it and spread row 0 to all four rows; the expected 0, 0, 1, 2 needs an
    // order that respects the overlap.
    image.VMCallBlt(50, 1, &image, 50, 0, 1, 3);
    EXPECT_EQ((std::vector<uint32>{image.Row(0)[50], image.Row(1)[50], image.Row(2)[50], image.Row(3)[50]}),
              (std::vector<uint32>{0xFF000000, 0xFF000000, 0xFF000001, 0xFF000002}));
}

TEST(CustomVideoOutput, InfoTextAndCounters) {
    QVDeviceCustomVideoOutput out(nullptr, nullptr, "customdevice_v", L"Screen");
    const QVDeviceVideoInfo& info0 = out.GetVideoInfo();
    // Without an image the output still describes a 1 x 1 frame buffer with one zero pixel, so
    // code that reads the frame buffer has valid data to look at.
    EXPECT_FALSE(info0.mbSignalValid);
    EXPECT_EQ(info0.mHorizScanRate, 15735.0f);
    EXPECT_EQ(info0.mVertScanRate, 60.0f);
    EXPECT_EQ(info0.mDisplayArea, (KQRect<sint32>{0, 0, 1, 1}));
    EXPECT_EQ(out.GetFrameBuffer().width, 1);
    EXPECT_EQ(*(const uint32*)out.GetFrameBuffer().data, 0u);

    QVDeviceCustomImage image;
    image.Init(320, 192);
    out.VMCallSetImage(&image);
    EXPECT_EQ(out.GetFrameBuffer().data, image.mBuffer.data) << "the image's pixels, not a copy";
    // This is a copy, unlike info0 above, so later calls to GetVideoInfo() can't alter the values
    // checked here.
    QVDeviceVideoInfo info = out.GetVideoInfo();
    EXPECT_TRUE(info.mbSignalValid);
    EXPECT_EQ(info.mDisplayArea, (KQRect<sint32>{0, 0, 320, 192}));
    const uint32 seen = info.mFrameBufferChangeCount;
    EXPECT_EQ(out.GetVideoInfo().mFrameBufferChangeCount, seen) << "no drawing, no change";
    // Drawing sets bit 0 of the image's counter. The next GetVideoInfo() turns that into a new
    // frame buffer change count and clears the bit, so the bit can only be checked after that
    // call.
    image.VMCallPutPixel(1, 1, 0);
    EXPECT_NE(out.GetVideoInfo().mFrameBufferChangeCount, seen);
    EXPECT_EQ(image.mChangeCounter & 1, 0u) << "seen";

    // 1 / 1000 would be 0.001 and is raised to the lower limit of 0.01. The zero denominator that
    // follows must not divide, and the ratio still reads 0.01.
    out.VMCallSetPAR(1, 1000);
    EXPECT_EQ(out.GetVideoInfo().mPixelAspectRatio, 0.01);
    out.VMCallSetPAR(3, 0);
    EXPECT_EQ(out.GetVideoInfo().mPixelAspectRatio, 0.01);
    // Columns are limited to 2048 while 30 rows pass unchanged. A zero column count switches the
    // whole text area off, so the rows become 0 as well.
    out.VMCallSetTextArea(4000, 30);
    EXPECT_EQ(out.GetVideoInfo().mTextColumns, 2048);
    EXPECT_EQ(out.GetVideoInfo().mTextRows, 30);
    out.VMCallSetTextArea(0, 30);
    EXPECT_EQ(out.GetVideoInfo().mTextColumns, 0);
    EXPECT_EQ(out.GetVideoInfo().mTextRows, 0);

    out.VMCallSetTextArea(40, 24);  // 8 x 8 cells
    // A caret position may lie one past the last column: a point below the text gives the end of
    // the last row, column 40, and one above gives the very start. The point (19, 9) falls in cell
    // 19 / 8 = 2, 9 / 8 = 1.
    EXPECT_EQ(out.PixelToCaretPos({100, 300}), (QVVideoPoint{40, 23})) << "below the last row";
    EXPECT_EQ(out.PixelToCaretPos({100, -5}), (QVVideoPoint{0, 0}));
    EXPECT_EQ(out.PixelToCaretPos({19, 9}), (QVVideoPoint{2, 1}));
    EXPECT_EQ(out.CharToPixelRect({1, 2, 3, 4}), (KQRect<sint32>{8, 16, 24, 32}));
    // The null destination works here because zero characters are returned and nothing is written
    // through it.
    EXPECT_EQ(out.ReadRawText(nullptr, 0, 0, 10), 0) << "no read-text function";

    EXPECT_EQ(out.GetActivityCounter(), 0u);
    // One mark moves the counter on by 2, and the second read shows that reading doesn't move it.
    out.VMCallMarkActive();
    EXPECT_EQ(out.GetActivityCounter(), 2u);
    EXPECT_EQ(out.GetActivityCounter(), 2u);
    out.VMCallSetPassThrough(5);
    EXPECT_TRUE(out.GetVideoInfo().mbSignalPassThrough);
}

// The text source is valid only if the segment covers all rows of the grid, even when the row
// asked for would fit by itself.
TEST(CustomVideoOutput, ReadRawTextNeedsTheWholeGrid) {
    auto device = MakeDevice();
    KQStringW error;
    const std::string text = R"(Segment txt: { size: 47, init_pattern: "ABCDEFGHIJKLMNOPQRSTUVWXYZ" };
int refreshed;
VideoOutput v: { display_name: "Text", pre_copy: function { refreshed = refreshed + 1; } };
Image img: { width: 8, height: 192 };
)";
    ASSERT_TRUE(device->LoadFromText(text.data(), text.size(), error)) << KQTextWToU8(error.c_str(), -1).c_str();
    // The test runs the methods directly on the object the description made.
    QVDeviceCustomVideoOutput* out = nullptr;
    QVVMDomain& d = device->GetDomain();
    // The domain keeps objects and their classes in two parallel lists. The class has to be
    // compared first, since the static casts don't check what the object really is.
    for (size_t i = 0; i < d.mObjects.size(); ++i) {
        if (d.mObjectClasses[i] == &QVDeviceCustomVideoOutput::kVMObjectClass)
            out = static_cast<QVDeviceCustomVideoOutput*>(static_cast<QVVMObject*>(d.mObjects[i]));
    }
    ASSERT_TRUE(out);
    QVDeviceCustomSegment* txt = device->FindSegment("txt");
    QVDeviceCustomImage* img = device->GetImages()[0].get();
    out->VMCallSetImage(img);
    out->VMCallSetTextArea(1, 24);
    // One column plus a skip of one puts row y at offset y * 2. Row 23 is at 46, the last of the
    // 47 bytes, and the 26-letter pattern has come round to letter 46 - 26 = 20 there, counting A
    // as 0: 'U'.
    out->VMCallSetCopyTextSource(txt, 0, 1);  // needs 24 + 23 = 47 bytes
    uint8 c = 0;
    // Five characters are requested, but the row ends after one column, so a single byte is enough
    // as the buffer.
    EXPECT_EQ(out->ReadRawText(&c, 0, 23, 5), 1);
    EXPECT_EQ(c, (uint8)'U') << "row 23 at 23 * 2";
    out->VMCallSetCopyTextSource(txt, 1, 1);  // 46 left: too few
    EXPECT_EQ(out->ReadRawText(&c, 0, 0, 5), 0);
    EXPECT_EQ(out->ReadRawText(&c, 1, 0, 5), 0) << "outside the grid";
    device->Shutdown();
}

// Values arrive as a numerator and a denominator, and the quotient is clamped: volume to 0..1,
// rate to 0.1..10, pan to -1..1.
TEST(CustomSoundParams, RatiosAndClamps) {
    QVDeviceCustomSoundParams p;
    p.VMCallSetVolume(3, 2);
    EXPECT_EQ(p.mVolume, 1.0f);
    p.VMCallSetVolume(-1, 2);
    EXPECT_EQ(p.mVolume, 0.0f);
    p.VMCallSetVolume(1, 4);
    EXPECT_EQ(p.mVolume, 0.25f);
    // 0 / 1 is raised to 0.1, and 50 / 2 = 25 is cut to 10. A zero denominator sets the neutral
    // rate 1 and doesn't keep the 10 from before.
    p.VMCallSetRate(0, 1);
    EXPECT_EQ(p.mRate, 0.1f);
    p.VMCallSetRate(50, 2);
    EXPECT_EQ(p.mRate, 10.0f);
    p.VMCallSetRate(3, 0);
    EXPECT_EQ(p.mRate, 1.0f);
    p.VMCallSetPan(-7, 2);
    EXPECT_EQ(p.mPan, -1.0f);
    // A zero denominator centres the pan, again replacing the earlier -1. A negative denominator
    // is divided as it stands: 1 / -4 = -0.25.
    p.VMCallSetPan(1, 0);
    EXPECT_EQ(p.mPan, 0.0f);
    p.VMCallSetPan(1, -4);
    EXPECT_EQ(p.mPan, -0.25f);
    p.VMCallSetLooping(9);
    EXPECT_TRUE(p.mbLooping);
}

TEST(CustomSound, PlayingAgainRestartsTheSample) {
    // Only the "other" category is audible: the group's category shows too. Samples are read
    // back times 32,767, the registered samples' scale.
    QVTestSampleMixer mixer;
    mixer.mLevels[kQVAudioMix_Drive] = mixer.mLevels[kQVAudioMix_Covox] = 0;
    mixer.mLevels[kQVAudioMix_Modem] = mixer.mLevels[kQVAudioMix_Cassette] = 0;
    const auto mix = [&mixer](uint32 count) {
        std::vector<float> out = mixer.Mix(count);
        for (float& v : out)
            v *= 32767.0f;
        return out;
    };
    QVDeviceCustomSound sound(&mixer.mPlayer);
    QVDeviceCustomSoundParams params;
    sound.VMCallPlay(&params);
    EXPECT_EQ(mixer.mPlayer.GetActiveSoundCount(), 0u) << "no sample data yet";

    // Sample i is 100 * (i + 1), so an output level tells the position in the sound: 4000 is
    // sample 39.
    std::vector<sint16> ramp(100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (sint16)(100 * (i + 1));
    sound.SetSoundData(ramp, (uint32)QVTestSampleMixer::kRate);  // within 1e-5 of the mixing rate: played directly
    sound.VMCallPlay(&params);
    std::vector<float> out = mix(40);
    EXPECT_NEAR(out[0], 100, 0.05);
    EXPECT_NEAR(out[39], 4000, 0.5);

    // Played again halfway: the first instance stops where the second starts from the top.
    sound.VMCallPlay(&params);
    // The first instance has played 40 samples and would go on with 4100. At out[59] it would
    // reach its last sample, 40 + 59 = 99, so both places show whether it is still being mixed in.
    out = mix(100);
    EXPECT_NEAR(out[0], 100, 0.05) << "not 4100 + 100";
    EXPECT_NEAR(out[59], 6000, 0.5) << "not 10000 + 6000";
    EXPECT_NEAR(out[99], 10000, 0.5);
    out = mix(10);
    EXPECT_EQ(out, std::vector<float>(10, 0.0f)) << "the sample ended; nothing of the first instance is left";
    EXPECT_EQ(mixer.mPlayer.GetActiveSoundCount(), 0u);

    // The parameters travel: half volume, looping without a seam.
    params.VMCallSetVolume(1, 2);
    params.VMCallSetLooping(1);
    sound.VMCallPlay(&params);
    // 150 samples are more than the 100 of the ramp, so the loop wraps: out[99] is the last sample
    // at half volume, 5000, and out[100] is the first again, 50.
    out = mix(150);
    EXPECT_NEAR(out[0], 50, 0.05);
    EXPECT_NEAR(out[99], 5000, 0.5);
    EXPECT_NEAR(out[100], 50, 0.05) << "looped";
    // The loop was halfway through its second pass and would continue with sample 50 at 2550; 50
    // shows that it began again.
    sound.VMCallPlay(&params);
    out = mix(10);
    EXPECT_NEAR(out[0], 50, 0.05) << "a looping sound restarts too";
    sound.VMCallStopAll();
    out = mix(10);
    EXPECT_EQ(out, std::vector<float>(10, 0.0f));
    EXPECT_EQ(mixer.mPlayer.GetActiveSoundCount(), 0u);
}

// GoogleTest builds a new fixture for each test, so the tests have separate temporary directories
// and can use the same file names.
class CustomMediaFiles : public testing::Test {
protected:
    std::string Path(const std::string& name) { return mDir / name; }
    bool Python(const std::string& script) {
        // The stream is a temporary that closes at the end of this statement, so the script is
        // completely on disk before Python starts. The script receives the directory as its first
        // argument.
        std::ofstream(mDir / "make.py") << script;
        return QVTestRunCommand(std::string(QV_PYTHON3) + " " + Path("make.py") + " " + Path("")) == 0;
    }
    QVTestTempDir mDir{"qvcustommedia"};
};

TEST_F(CustomMediaFiles, ImagesFromPillowPNGs) {
    ASSERT_TRUE(mDir.ok());
    ASSERT_TRUE(Python(R"(import sys
from PIL import Image
d = sys.argv[1]
rgb = Image.new('RGB', (7, 5))
for y in range(5):
    for x in range(7):
        rgb.putpixel((x, y), (x * 30, y * 50, (x * y * 7) & 255))
rgb.save(d + '/rgb.png')
pal = rgb.convert('P', palette=Image.ADAPTIVE, colors=16)
pal.save(d + '/pal.png')
pal.convert('RGB').save(d + '/palref.png')
)"));
    std::ofstream(mDir / "d.qvdevice") << "Image a: { source: \"rgb.png\" }; Image b: { source: \"pal.png\" };";
    auto device = MakeDevice(Path("d.qvdevice"));
    // Init() reads the description from the path given to MakeDevice; the PNG names in it are
    // relative and lie next to it.
    device->Init();
    ASSERT_TRUE(device->IsLoaded()) << KQTextWToU8(device->GetLoadError().c_str(), -1).c_str();
    ASSERT_EQ(device->GetImages().size(), 2u);
    QVDeviceCustomImage& a = *device->GetImages()[0];
    ASSERT_EQ(a.GetWidth(), 7);
    ASSERT_EQ(a.GetHeight(), 5);
    // The three channels follow different formulas, so swapped channels or axes would show. Pixel
    // (3, 2) has 90, 100 and 42, which makes 0x5A642A.
    for (sint32 y = 0; y < 5; ++y)
        for (sint32 x = 0; x < 7; ++x)
            EXPECT_EQ(a.VMCallGetPixel(x, y), (x * 30) << 16 | (y * 50) << 8 | ((x * y * 7) & 255)) << x << "," << y;
    // The palette image decodes to Pillow's own RGB rendering of it.
    std::string out;
    // Python prints one number per pixel, row by row, packed as red << 16 | green << 8 | blue, the
    // form in which VMCallGetPixel returns it.
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"from PIL import Image; im = Image.open('" + Path("palref.png") +
                                   "'); print(' '.join('%d' % (r << 16 | g << 8 | b) for (r, g, b) in im.getdata()))\"",
                               &out),
              0);
    std::istringstream values(out);
    QVDeviceCustomImage& b = *device->GetImages()[1];
    for (sint32 i = 0; i < 35; ++i) {
        // If Python printed too few numbers, v stays at -1, which can't match a pixel, since the
        // top byte is never returned.
        sint32 v = -1;
        values >> v;
        EXPECT_EQ(b.VMCallGetPixel(i % 7, i / 7), v) << i;
    }
    device->Shutdown();
}

TEST_F(CustomMediaFiles, SoundsFromWaveAndFlacFiles) {
    ASSERT_TRUE(mDir.ok());
    ASSERT_TRUE(Python(R"(import sys, wave, struct
d = sys.argv[1]
frames = [((i * 37) % 2000 - 1000) * 7 for i in range(3000)]
with wave.open(d + '/mono.wav', 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
    w.writeframes(b''.join(struct.pack('<h', v) for v in frames))
with wave.open(d + '/stereo.wav', 'wb') as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b''.join(struct.pack('<hh', v, -v // 3) for v in frames))
with open(d + '/mono.txt', 'w') as f:
    f.write(' '.join(str(v) for v in frames))
)"));
    ASSERT_EQ(QVTestRunCommand("flac --silent --force -o " + Path("mono.flac") + " " + Path("mono.wav")), 0);
    std::ofstream(mDir / "d.qvdevice") << "Sound a: { source_file: \"mono.wav\" }; Sound b: { source_file: \"stereo.wav\" }; "
                                          "Sound c: { source_file: \"mono.flac\" }; SoundParams p;";
    auto device = MakeDevice(Path("d.qvdevice"));
    device->Init();
    ASSERT_TRUE(device->IsLoaded()) << KQTextWToU8(device->GetLoadError().c_str(), -1).c_str();
    std::vector<sint32> frames;
    {
        std::ifstream f(mDir / "mono.txt");
        sint32 v;
        while (f >> v)
            frames.push_back(v);
    }
    ASSERT_EQ(frames.size(), 3000u);
    std::vector<QVDeviceCustomSound*> sounds;
    // The object list also holds the SoundParams object; the cast skips it. The sounds are
    // expected in the order of the description, which rates[] below follows.
    for (const auto& object : device->GetObjects()) {
        if (auto* s = dynamic_cast<QVDeviceCustomSound*>(object.get()))
            sounds.push_back(s);
    }
    ASSERT_EQ(sounds.size(), 3u);
    const uint32 rates[] = {22050, 44100, 22050};
    for (size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(sounds[n]->mSampleRate, rates[n]);
        // The stereo file has 3000 samples too: its two channels are mixed into one, so the length
        // counts frames.
        ASSERT_EQ(sounds[n]->mSamples.size(), 3000u);
        for (size_t i = 0; i < 3000; i += 97) {
            const sint32 v = frames[i];
            // The script's -v // 3 rounds down, while C++ division rounds towards zero, so
            // positive v needs its own form. For v = 7 the right channel is -((7 + 2) / 3) = -3,
            // and the mix is (7 - 3 + 1) >> 1 = 2. Stereo may differ by 1 from rounding; mono WAV
            // and FLAC must match exactly.
            const sint32 expected = n == 1 ? (v + (-v >= 0 ? -v / 3 : -((v + 2) / 3)) + 1) >> 1 : v;
            EXPECT_NEAR(sounds[n]->mSamples[i], expected, n == 1 ? 1 : 0) << i;
        }
    }
    device->Shutdown();
}

// A serial device of our own that loops what is written back to the reader.
class Loopback final : public QVDevice, public IQVDeviceSerial {
public:
    // The result travels as void*, so the cast to the interface is essential: with two base
    // classes the serial part can have another address than the object itself.
    void* AsInterface(uint32 id) override {
        if (id == IQVDeviceSerial::kTypeID)
            return static_cast<IQVDeviceSerial*>(this);
        return QVDevice::AsInterface(id);
    }
    void GetDeviceInfo(QVDeviceInfo&) override {}
    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>&) override {}
    void SetTerminalState(const QVDeviceSerialTerminalState&) override {}
    QVDeviceSerialStatus GetStatus() override { return {}; }
    void SetOnReadReady(kqfunction<void()> fn) override { mReady = std::move(fn); }
    // An empty queue returns false and leaves both outputs untouched. One rate is kept for the
    // whole queue, that of the latest Write, and reading at another rate still delivers the byte
    // but reports a framing error.
    bool Read(uint32 baudRate, uint8& c, bool& framingError) override {
        if (mBytes.empty())
            return false;
        c = mBytes.front();
        mBytes.erase(mBytes.begin());
        framingError = baudRate != mBaud;
        return true;
    }
    // Asking at the stored rate can't give a framing error, so fe is dropped. The rate is filled
    // in even if there is no byte.
    bool Read(uint32& baudRate, uint8& c) override {
        bool fe;
        baudRate = mBaud;
        return Read(mBaud, c, fe);
    }
    // The rate and the byte are stored before the callback runs, because a thread waiting on the
    // port reads them from inside that call.
    void Write(uint32 baudRate, uint8 c) override {
        mBaud = baudRate;
        mBytes.push_back(c);
        if (mReady)
            mReady();
    }
    void FlushBuffers() override { mBytes.clear(); }
    // Both base classes declare the reference calls; forwarding them to QVDevice keeps a single
    // count whichever interface is used.
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }

    std::vector<uint8> mBytes;
    uint32 mBaud = 0;
    kqfunction<void()> mReady;
};

// Returns the first object of the type, or null. The device remains the owner, so the pointer must
// not be used after the device is gone.
template<class T>
T* FindObject(QVDeviceCustom& device) {
    for (const auto& object : device.GetObjects()) {
        if (auto* p = dynamic_cast<T*>(object.get()))
            return p;
    }
    return nullptr;
}

TEST(CustomPorts, SerialPortReadsWaitsAndReportsFramingErrors) {
    auto device = MakeDevice();
    KQStringW error;
    // The globals start at -2, which differs from the values the test expects and from the -1 of
    // an empty read, so an assignment that didn't happen is visible.
    const std::string text = R"(SerialPort port;
int got = -2; int err = -2;
function void read() { got = port.read_wait(9600); }
function void watch() { err = port.wait_error(); }
)";
    ASSERT_TRUE(device->LoadFromText(text.data(), text.size(), error)) << KQTextWToU8(error.c_str(), -1).c_str();
    QVDeviceCustomSerialPort* port = FindObject<QVDeviceCustomSerialPort>(*device);
    ASSERT_TRUE(port);
    EXPECT_EQ(port->VMCallRead(9600), -1) << "nothing attached";
    // A byte takes ten bits on the line. A rate of 0 counts as 10 baud, which gives one second of
    // cycles, and 9600 gives 1789773 * 10 / 9600 = 1864.
    EXPECT_EQ(port->VMCallBaudToCyclesPerByte(0), 1789773) << "10 baud at the NTSC clock";
    EXPECT_EQ(port->VMCallBaudToCyclesPerByte(9600), 1864);

    kqrefptr<Loopback> loop(new Loopback);
    port->mBus.AddChildDevice(loop.get());
    ASSERT_TRUE(loop->mReady) << "the port listens for data";
    EXPECT_EQ(port->VMCallRead(9600), -1) << "no byte";
    // Only the low eight bits are sent: 0x141 becomes 0x41.
    port->VMCallWrite(0x141, 9600);
    EXPECT_EQ(loop->mBytes, std::vector<uint8>{0x41});
    EXPECT_EQ(port->VMCallRead(0), 0x41) << "any rate";

    // A waiting read resumes with the next byte.
    QVVMThread& thread = device->GetEventThread();
    // Entries can be null or unnamed and are skipped. An unknown name falls back to function 0, so
    // the names passed in have to match the description.
    const auto fn = [&](const char* name) -> const QVVMFunction& {
        for (const QVVMFunction* f : device->GetDomain().mFunctions)
            if (f && f->mpName && !strcmp(f->mpName, name))
                return *f;
        return *device->GetDomain().mFunctions[0];
    };
    auto global = [&](const char* name) {
        QVVMDomain& d = device->GetDomain();
        for (size_t i = 0; i < d.mGlobalVariableNames.size(); ++i)
            if (!strcmp(d.mGlobalVariableNames[i], name))
                return d.mGlobalVariables[i];
        // No expected value is -99, so a misspelled global fails the comparison.
        return -99;
    };
    // RunVoid returns false as the thread is suspended in read_wait. The write below reaches the
    // port through the loopback's callback, which resumes the thread before VMCallWrite returns,
    // so the result can be checked at once.
    EXPECT_FALSE(thread.RunVoid(fn("read")));
    EXPECT_EQ(global("got"), -2);
    port->VMCallWrite(0x5A, 9600);
    EXPECT_EQ(global("got"), 0x5A);

    // A framing error (another rate) is kept until a thread asks, then the next one waits.
    port->VMCallWrite(0x33, 300);
    EXPECT_EQ(port->VMCallRead(9600), 0x33);
    // The error is already recorded, so the function finishes without waiting. Asking also clears
    // it, which is why the second run suspends.
    EXPECT_TRUE(thread.RunVoid(fn("watch")));
    EXPECT_EQ(global("err"), 1);
    EXPECT_FALSE(thread.RunVoid(fn("watch")));
    port->VMCallWrite(0x34, 300);
    EXPECT_EQ(port->VMCallRead(9600), 0x34);
    EXPECT_EQ(global("err"), 1);
    thread.Reset();
    // The loopback outlives its attachment, so the port has to take its callback back, or a later
    // Write would still call into the port.
    port->mBus.RemoveChildDevice(loop.get());
    EXPECT_FALSE(loop->mReady) << "detached: no more notifications";
    device->Shutdown();
}

// A print-out manager of our own.
class PrintOut final : public kqrefcounted<IQVPrinterOutput> {
public:
    void* AsInterface(uint32) override { return nullptr; }
    bool WantUnicode() const override { return true; }
    void WriteRaw(const uint8* data, size_t length) override { mRaw.insert(mRaw.end(), data, data + length); }
    void WriteUnicode(const wchar_t* chars, size_t length) override { mText.append(chars, length); }
    std::vector<uint8> mRaw;
    std::wstring mText;
};

class PrintOuts final : public IQVPrinterOutputManager, public IQVDeviceManager {
public:
    // The manager keeps a second reference, so the recorded output can still be read if the port
    // lets go of its own; the destructor gives the manager's references back.
    IQVPrinterOutput* CreatePrinterOutput(const wchar_t* name) override {
        mNames.push_back(name);
        auto* out = new PrintOut;
        out->AddRef();  // the caller's
        mOutputs.push_back(out);
        out->AddRef();  // ours
        return out;
    }
    // As with the devices, the pointer goes out as void* and has to be cast to the requested
    // interface first, since this class has two bases.
    void* GetService(uint32 id) override {
        return id == kQVServiceID_PrinterOutputManager ? static_cast<IQVPrinterOutputManager*>(this) : nullptr;
    }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}
    ~PrintOuts() {
        for (PrintOut* out : mOutputs)
            out->Release();
    }
    std::vector<std::wstring> mNames;
    std::vector<PrintOut*> mOutputs;
};

// A printer device of our own that plugs into the port.
class Printer final : public QVDevice, public IQVPrinterOutput {
public:
    void* AsInterface(uint32 id) override {
        if (id == IQVPrinterOutput::kTypeID)
            return static_cast<IQVPrinterOutput*>(this);
        return QVDevice::AsInterface(id);
    }
    void GetDeviceInfo(QVDeviceInfo&) override {}
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    bool WantUnicode() const override { return false; }
    void WriteRaw(const uint8* data, size_t length) override { mRaw.insert(mRaw.end(), data, data + length); }
    void WriteUnicode(const wchar_t* chars, size_t length) override { mText.append(chars, length); }
    std::vector<uint8> mRaw;
    std::wstring mText;
};

TEST(CustomPorts, PrinterPortWritesToAPrintOutWhenNothingIsAttached) {
    // Declared outside the block so that it outlives the device, which is given its address.
    PrintOuts manager;
    {
        auto device = MakeDevice();
        // The manager has to be set before the port's first write, as the print-out is obtained
        // through it.
        device->SetManager(&manager);
        KQStringW error;
        const std::string text = "option \"name\": \"Plotter\"; PrinterPort lp;";
        ASSERT_TRUE(device->LoadFromText(text.data(), text.size(), error)) << KQTextWToU8(error.c_str(), -1).c_str();
        QVDeviceCustomPrinterPort* port = FindObject<QVDeviceCustomPrinterPort>(*device);
        ASSERT_TRUE(port);
        port->VMCallWriteRaw(0x141);
        port->VMCallWriteUnicode(0x263A);
        port->VMCallWriteUnicode(0xDFFF);    // a surrogate: nothing
        port->VMCallWriteUnicode(0x110000);  // beyond Unicode: nothing
        // The raw and the Unicode write share one print-out, so a single name is recorded.
        ASSERT_EQ(manager.mNames, std::vector<std::wstring>{L"Plotter"}) << "one print-out, named after the description";
        EXPECT_EQ(manager.mOutputs[0]->mRaw, std::vector<uint8>{0x41});
        EXPECT_EQ(manager.mOutputs[0]->mText, std::wstring(1, (wchar_t)0x263A));

        // A printer plugged in takes the output over.
        kqrefptr<Printer> printer(new Printer);
        // From here the attached printer gets the bytes instead of the print-out, which stays at
        // the one byte it already had.
        port->mBus.AddChildDevice(printer.get());
        port->VMCallWriteRaw('B');
        EXPECT_EQ(printer->mRaw, std::vector<uint8>{'B'});
        EXPECT_EQ(manager.mOutputs[0]->mRaw.size(), 1u);
        port->mBus.RemoveChildDevice(printer.get());
        device->Shutdown();
    }
}

}  // namespace custommedia_test
