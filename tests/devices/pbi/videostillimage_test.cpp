// The still image video source: samples of PIL-made pictures (gradients and a grid; 640 x 480,
// 1280 x 480, 300 x 600) against PIL's own bilinear resampling at the mapped positions
// (stillimage_model.py), the frame mapping's edge cases, load failures and their error text,
// and the device through its definition.
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/string.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/pbi/videostillimage.h>
#include <devices/port/portdevices.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace videostillimage_test {

// Builds a set of pictures in a temporary directory with a Python script, then points devices at
// them through the path property and reads back samples, error text and settings. SetUp runs
// before each fixture test, so a test has its own copies and may delete them. Most checks go
// through SetPath, and one device is reused from picture to picture, so a load also has to replace
// what the previous one left. The definition test stands outside the fixture because it needs no
// picture.
class VideoStillImageTest : public ::testing::Test {
protected:
    // Fatal asserts here keep the test body from running without its pictures. The command's error
    // output is merged into out, so a Python failure shows up in the test message.
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                       "/stillimage_model.py make " + (mDir / ".") + " 2>&1",
                                   &out),
                  0)
            << out;
    }

    // Widens one char at a time without decoding, which is right for ASCII paths.
    KQStringW Path(const std::string& name) const {
        KQStringW w;
        for (char c : mDir / name)
            w += (wchar_t)c;
        return w;
    }

    // An empty name must stay an empty path; joined with mDir it would name the directory instead.
    // The temporary from Path lives until the end of the SetString statement, so its c_str() is
    // valid for the call.
    void SetPath(QVDeviceVideoStillImage& dev, const std::string& name) const {
        QVPropertySet p;
        p.SetString("path", name.empty() ? L"" : Path(name).c_str());
        EXPECT_TRUE(dev.SetSettings(p));
    }

    QVTestTempDir mDir{"qvstillimage"};
};

// Returns a signed int so that two channels can be subtracted without wrapping. Shifts of 16, 8
// and 0 pick red, green and blue: 0x123456 with shift 8 gives 0x34.
static int Channel(uint32 rgb, int shift) { return (int)(rgb >> shift & 0xFF); }

TEST_F(VideoStillImageTest, SamplesMatchBilinearResampling) {
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/stillimage_model.py samples " +
                                   (mDir / ".") + " 2>&1",
                               &out),
              0)
        << out;
    // The model prints one sample per line: picture name, x, y and the expected colour as a
    // decimal number.
    std::istringstream in(out);
    std::string name, loaded;
    float x = 0;
    int y = 0;
    long long expected = 0;
    QVDeviceVideoStillImage dev;
    dev.Init();
    int checked = 0, black = 0, failures = 0;
    while (in >> name >> x >> y >> expected) {
        // Loads only when the name changes, so a run of samples from one picture costs one load.
        if (name != loaded) {
            SetPath(dev, name);
            KQStringW err;
            ASSERT_FALSE(dev.GetErrorStatus(0, err)) << name;
            loaded = name;
        }
        const uint32 got = dev.ReadVideoSample(x, y);
        ++checked;
        black += expected == 0;
        for (int shift : {16, 8, 0}) {
            // One step of difference per channel is allowed for rounding. Failures are counted per
            // channel, but only the first ten are printed, so a wrong mapping doesn't flood the
            // log.
            if (std::abs(Channel(got, shift) - Channel((uint32)expected, shift)) > 1 && ++failures <= 10)
                ADD_FAILURE() << name << " x " << x << " y " << y << ": " << std::hex << got << " vs " << expected;
        }
    }
    EXPECT_EQ(failures, 0);
    // Without these minimums, empty or cut-off model output would pass with no failures at all.
    EXPECT_GT(checked, 16000);
    EXPECT_GT(black, 200) << "lines -1 and 480 and the cut-off sides";
}

TEST_F(VideoStillImageTest, FrameMapping) {
    QVDeviceVideoStillImage dev;
    dev.Init();

    // A white 640 x 480 picture: the 720 samples cover its 640 columns, the black side columns
    // halve the outermost samples, and the 11 rows cut off at top and bottom leave line 0 and
    // 479 fully lit.
    SetPath(dev, "white.png");
    // 640 picture columns plus one black column on each side.
    EXPECT_EQ(dev.GetImage().width, 642);
    EXPECT_EQ(dev.GetImage().height, 480);
    EXPECT_EQ(dev.ReadVideoSample(360.0f, 240), 0xFFFFFFu & 0xFFFFFF);
    for (float x : {0.0f, 720.0f}) {
        const uint32 edge = dev.ReadVideoSample(x, 240);
        // Halfway between a black and a white column is 255 / 2 = 127.5, hence 128 with a little
        // slack.
        EXPECT_NEAR(Channel(edge, 16), 128, 2) << x;
        EXPECT_EQ(Channel(edge, 16), Channel(edge, 0)) << x;
    }
    EXPECT_EQ(dev.ReadVideoSample(360.0f, 0), 0xFFFFFFu);
    EXPECT_EQ(dev.ReadVideoSample(360.0f, 479), 0xFFFFFFu);
    EXPECT_EQ(dev.ReadVideoSample(360.0f, -1), 0u);
    EXPECT_EQ(dev.ReadVideoSample(360.0f, 480), 0u);
    EXPECT_EQ(dev.ReadVideoSample(-20.0f, 240), 0u) << "left of the left black column";

    // 1280 x 480 (red = column * 255 / 1279, green = row * 255 / 479, black rows every 40): about
    // 654 columns around the centre across the frame, all 480 rows.
    SetPath(dev, "wide1280.png");
    const double left = Channel(dev.ReadVideoSample(0.5f, 245), 16) * 1279.0 / 255.0;
    const double right = Channel(dev.ReadVideoSample(719.5f, 245), 16) * 1279.0 / 255.0;
    // From 0.5 to 719.5 is 719 of the 720 sample widths, so about 653.6 columns are expected. One
    // red level spans about 5 columns, and rounding at both ends can add up to that much, which
    // the tolerance of 6 covers.
    EXPECT_NEAR(right - left, 654.5 * 719.0 / 720.0, 6.0);
    EXPECT_NEAR(Channel(dev.ReadVideoSample(100.5f, 1), 8), 0, 1) << "row 0 at the top";
    EXPECT_NEAR(Channel(dev.ReadVideoSample(100.5f, 478), 8), 254, 1) << "row 479 at the bottom";
}

TEST_F(VideoStillImageTest, LoadFailuresAndRetry) {
    struct Case {
        const char* mName;
        bool mLoads;
    };
    // The order matters: loads that succeed come after failures on the same device, so a stale
    // error would show. A side of 16384 is the largest accepted. grad640.png has to stay last,
    // because the code after the loop sets the same path again.
    const Case cases[] = {
        {"", false},           {"missing.png", false},  {"garbage.png", false},
        {"side16385.png", false}, {"side16384.png", true}, {"grad640.png", true},
    };
    QVDeviceVideoStillImage dev;
    dev.Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SetPath(dev, c.mName);
        const KQStringW shown = *c.mName ? Path(c.mName) : KQStringW();
        KQStringW err;
        EXPECT_EQ(dev.GetErrorStatus(0, err), !c.mLoads);
        if (!c.mLoads) {
            // The text carries the path as set, so for the empty path it ends after the colon and
            // space.
            EXPECT_EQ(err, KQStringW(L"Unable to load still image: ") + shown);
            EXPECT_EQ(dev.ReadVideoSample(360.0f, 240), 0u);
            EXPECT_EQ(dev.GetImage().data, nullptr);
        } else {
            EXPECT_NE(dev.ReadVideoSample(360.0f, 240), 0u);
        }
        // Only index 0 ever reports an error, whether or not the picture loaded.
        EXPECT_FALSE(dev.GetErrorStatus(1, err));
        KQStringW blurb;
        dev.GetSettingsBlurb(blurb);
        // The blurb keeps the path even when loading failed.
        EXPECT_EQ(blurb, shown);
    }

    // The same path again does not reload: the file's removal goes unnoticed.
    std::remove((mDir / "grad640.png").c_str());
    SetPath(dev, "grad640.png");
    EXPECT_NE(dev.ReadVideoSample(360.0f, 240), 0u);
    QVPropertySet saved;
    dev.GetSettings(saved);
    EXPECT_EQ(KQStringW(saved.GetString("path", L"")), Path("grad640.png"));

    // Before Init the path is only stored.
    QVDeviceVideoStillImage later;
    // No error is reported either, since nothing has been tried yet; Init does the load.
    SetPath(later, "white.png");
    KQStringW err;
    EXPECT_FALSE(later.GetErrorStatus(0, err));
    EXPECT_EQ(later.ReadVideoSample(360.0f, 240), 0u);
    later.Init();
    EXPECT_EQ(later.ReadVideoSample(360.0f, 240), 0xFFFFFFu);
}

TEST(VideoStillImage, DefinitionAndInterface) {
    // Binding fills in the factory of the shared built-in definition, which is why the test
    // unbinds it again at its end.
    QVBindPortDeviceFactories();
    const QVDeviceDefinition* def = QVGetBuiltInDeviceDefinition("videostillimage");
    ASSERT_TRUE(def && def->mpFactory);
    EXPECT_STREQ(def->mpConfigTag, "videostillimage");
    EXPECT_STREQ(def->mpName, L"Video still image");
    IQVDevice* device = nullptr;
    ASSERT_TRUE(def->mpFactory(QVPropertySet(), &device));
    QVDeviceInfo info;
    device->GetDeviceInfo(info);
    EXPECT_EQ(info.mpDef, def);
    EXPECT_TRUE(device->IsSaveStateAgnostic());
    auto* source = static_cast<IQVDeviceVideoSource*>(device->AsInterface(IQVDeviceVideoSource::kTypeID));
    ASSERT_TRUE(source);
    // Base classes of one object can sit at different addresses, so the pointer from AsInterface
    // must equal the one the compiler's own conversion gives.
    EXPECT_EQ(source, static_cast<IQVDeviceVideoSource*>(static_cast<QVDeviceVideoStillImage*>(device)));
    // Zero shows that the factory handed over the sole reference and that AsInterface added none.
    EXPECT_EQ(device->Release(), 0);
    QVBindDeviceFactory("videostillimage", nullptr);
}

}  // namespace videostillimage_test
