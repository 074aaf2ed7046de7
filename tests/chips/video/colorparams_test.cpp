// Colour parameter records, the built-in presets and their lookups, the screen-effect defaults,
// the video enumerations' name tables, and the display configuration variables.
#include <chips/video/colorparams.h>
#include <chips/video/displayvars.h>
#include <chips/video/videodisplay.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace colorparams_test {

// Chains the two lookups that the tests below check. An unknown tag makes the first return ~0u,
// which would go straight into the by-index lookup, so pass only tags from the list in the next
// test.
QVColorParams Preset(const char* tag) {
    return QVGetColorPresetByIndex(QVGetColorPresetIndexByTag(tag));
}
TEST(ColorParamsTest, TwelvePresetsWithTheirTagsTitlesAndCommonValues) {
    // The position in this array is the expected preset index, so inserting or reordering presets
    // shifts the indices used in the tag lookup cases too.
    const char* const tags[] = {"default_ntsc",    "default_pal",     "ntsc_xl_contemporary", "ntsc_xe",
                                "ntsc_800",        "ntsc_xl_1702",    "quelvan320_pal",       "quelvan310_ntsc",
                                "quelvan280_ntsc", "quelvan250_ntsc", "orvane",               "telmishpal"};
    // A fatal check: with another count the test stops here, before the loop uses indices 0 to 11.
    ASSERT_EQ(QVGetColorPresetCount(), 12u);
    for (unsigned i = 0; i < 12; ++i) {
        SCOPED_TRACE(tags[i]);
        EXPECT_STREQ(QVGetColorPresetTagByIndex(i), tags[i]);
        EXPECT_EQ(QVGetColorPresetIndexByTag(tags[i]), i);
        const QVColorParams p = QVGetColorPresetByIndex(i);
        EXPECT_EQ(p.gamma, 1.0f);
        EXPECT_EQ(p.artifacting_sharpness, 0.5f);
        EXPECT_EQ(p.matrix_red_shift, 0.0f);
        EXPECT_EQ(p.matrix_green_shift, 0.0f);
        EXPECT_EQ(p.matrix_red_scale, 1.0f);
        EXPECT_EQ(p.luma_ramp, QVLumaRampMode::kXL);
    }
    EXPECT_STREQ(QVGetColorPresetNameByIndex(5), L"NTSC (XL + Commodore 1702 monitor)");
    EXPECT_STREQ(QVGetColorPresetNameByIndex(11), L"TelmishPAL");

    const QVColorParams a = Preset("ntsc_xl_1702");
    EXPECT_EQ(a.hue_start, -33.0f);
    EXPECT_EQ(a.contrast, 1.08f);
    EXPECT_EQ(a.matrix_green_scale, 0.6f);
    EXPECT_EQ(a.matrix_blue_shift, -5.5f);
    EXPECT_EQ(a.matrix_blue_scale, 1.56f);
    EXPECT_EQ(a.color_correction, QVColorMatchingMode::kNone);
    EXPECT_EQ(Preset("ntsc_800").intensity_scale, 0.77f);
    // Written as the quotient because 5/17 has no exact binary form; an exact comparison with a
    // shortened decimal such as 0.294 would fail.
    EXPECT_EQ(Preset("quelvan250_ntsc").saturation, 5.0f / 17.0f);
    EXPECT_EQ(Preset("orvane").hue_range, 361.019f);
    EXPECT_TRUE(Preset("default_pal").use_pal_quirks);
    EXPECT_TRUE(Preset("quelvan320_pal").use_pal_quirks);
    // The title says PAL; the flag does not.
    EXPECT_FALSE(Preset("telmishpal").use_pal_quirks);
    EXPECT_EQ(Preset("default_ntsc").color_correction, QVColorMatchingMode::kSRGB);
}

// A list is split at commas and its tokens are tried from left to right. A token must equal a
// whole tag, case and spaces included; empty and unknown tokens are skipped, and ~0u means that
// none matched.
TEST(ColorParamsTest, LookupByTagTakesTheFirstMatchingTokenOfAList) {
    struct Case {
        const char* mpTags;
        unsigned mIndex;
    };
    // List order beats table order: "ntsc_800,default_pal" gives 4 although default_pal has the
    // lower index 1. "default" and "default_ntsc_" show that neither a prefix nor a longer word
    // counts as a match.
    const Case cases[] = {
        {"", ~0u},
        {"DEFAULT_NTSC", ~0u},
        {"default_ntsc,", 0},
        {",ntsc_xe", 3},
        {"unknown,default_pal", 1},
        {"ntsc_800,default_pal", 4},
        {",,", ~0u},
        {"default", ~0u},
        {"default_ntsc_", ~0u},
        {" default_ntsc", ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpTags);
        EXPECT_EQ(QVGetColorPresetIndexByTag(c.mpTags), c.mIndex);
    }
}

TEST(ColorParamsTest, SimilarWithinTenMillionthsAndEqualModes) {
    const QVColorParams base = Preset("default_ntsc");
    EXPECT_TRUE(base.IsSimilar(base));

    // Each of the sixteen floats (the record's first 64 bytes) in turn.
    static_assert(offsetof(QVColorParams, matrix_blue_scale) == 60);
    // Returns a copy of base with float i replaced. Offset 60 plus 4 bytes makes 64, exactly
    // sixteen floats, so the write back leaves the mode and flag members after them as in base.
    auto withFloat = [&](int i, float v) {
        float f[16];
        memcpy(f, &base, sizeof f);
        f[i] = v;
        QVColorParams p = base;
        memcpy(&p, f, sizeof f);
        return p;
    };
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        float f[16];
        memcpy(f, &base, sizeof f);
        // The two steps lie on either side of the 0.00001 tolerance. They depend on the size of
        // the preset's values: between 256 and 512 neighbouring floats are about 0.00003 apart, so
        // adding 0.000004 there would change nothing.
        EXPECT_TRUE(base.IsSimilar(withFloat(i, f[i] + 0.000004f)));
        EXPECT_FALSE(base.IsSimilar(withFloat(i, f[i] + 0.00002f)));
        // Every ordered comparison with NaN is false, so a check that only looks for a difference
        // above the limit would let NaN pass. Comparing the record with itself also rules out a
        // shortcut by address or by bytes.
        const QVColorParams nan = withFloat(i, std::numeric_limits<float>::quiet_NaN());
        EXPECT_FALSE(base.IsSimilar(nan));
        EXPECT_FALSE(nan.IsSimilar(nan));
    }

    // The members that are not floats have no tolerance. Each case starts again from base and
    // changes one member to a value base does not hold, so only that member can cause the
    // mismatch.
    QVColorParams p = base;
    p.use_pal_quirks = true;
    EXPECT_FALSE(base.IsSimilar(p));
    p = base;
    p.luma_ramp = QVLumaRampMode::kLinear;
    EXPECT_FALSE(base.IsSimilar(p));
    p = base;
    p.color_correction = QVColorMatchingMode::kGamma22;
    EXPECT_FALSE(base.IsSimilar(p));
}

TEST(ColorParamsTest, DefaultColorSettingsAndScreenEffects) {
    const QVColorSettings s = QVGetDefaultColorSettings();
    EXPECT_STREQ(s.mNTSCParams.mPresetTag.c_str(), "default_ntsc");
    EXPECT_STREQ(s.mPALParams.mPresetTag.c_str(), "default_pal");
    EXPECT_TRUE(s.mbUsePALParams);
    // The tag is only a label beside the numbers, so the values are compared with the preset as
    // well.
    EXPECT_TRUE(s.mNTSCParams.IsSimilar(Preset("default_ntsc")));
    EXPECT_TRUE(s.mPALParams.IsSimilar(Preset("default_pal")));

    const QVArtifactingParams a = QVArtifactingParams::GetDefault();
    EXPECT_EQ(a.mScanlineIntensity, 0.75f);
    EXPECT_EQ(a.mDistortionViewAngleX, 35.0f);
    EXPECT_EQ(a.mDistortionYRatio, 0.9f);
    EXPECT_TRUE(a.mbEnableVignette);
    EXPECT_EQ(a.mVignetteIntensity, 0.18f);
    EXPECT_TRUE(a.mbEnableBloom);
    EXPECT_TRUE(a.mbBloomScanlineCompensation);
    EXPECT_EQ(a.mBloomRadius, 0.2f);
    EXPECT_EQ(a.mBloomDirectIntensity, 1.0f);
    EXPECT_EQ(a.mBloomIndirectIntensity, 0.7f);
    EXPECT_FALSE(a.mbEnableHDR);
    EXPECT_EQ(a.mSDRIntensity, 200.0f);
    EXPECT_EQ(a.mHDRIntensity, 350.0f);
    EXPECT_FALSE(a.mbUseSystemSDR);
    EXPECT_FALSE(a.mbUseSystemHDR);
}

TEST(ColorParamsTest, EnumerationNameTablesInTheirOrder) {
    // Joins the entries in table order, with a space after each one; hence the trailing space in
    // the expected strings.
    auto names = [](const QVEnumLookupTable& t) {
        std::string s;
        for (size_t i = 0; i < t.mCount; ++i)
            s += std::string(t.mpEntries[i].mpName) + "=" + std::to_string(t.mpEntries[i].mValue) + " ";
        return s;
    };
    EXPECT_EQ(names(QVGetEnumLookupTable<QVLumaRampMode>()), "linear=0 xl=1 ");
    EXPECT_EQ(names(QVGetEnumLookupTable<QVColorMatchingMode>()), "none=0 srgb=1 adobergb=2 gamma22=3 gamma24=4 ");
    // Table order is not value order here: monoamber=3 stands before monogreen=2.
    EXPECT_EQ(names(QVGetEnumLookupTable<QVMonitorMode>()),
              "color=0 peritel=1 monoamber=3 monogreen=2 monobluishwhite=4 monowhite=5 ");
    EXPECT_EQ(names(QVGetEnumLookupTable<QVVideoDeinterlaceMode>()), "none=0 adaptivebob=1 ");

    EXPECT_EQ(QVParseEnum<QVMonitorMode>("monogreen").mValue, QVMonitorMode::kMonoGreen);
    // Enumeration names are parsed without regard to case, unlike preset tags.
    EXPECT_EQ(QVParseEnum<QVMonitorMode>("MonoAmber").mValue, QVMonitorMode::kMonoAmber);
    // The 3 is a value, not a table position; position 3 holds monogreen.
    EXPECT_STREQ(QVEnumToString(QVGetEnumLookupTable<QVMonitorMode>(), 3), "monoamber");
    EXPECT_FALSE(QVParseEnum<QVColorMatchingMode>("srgb2").mValid);
}

TEST(DisplayVarsTest, DefaultsAndBloomChangesSendAllSevenValues) {
    // These defaults hold only while no earlier test in the same process has left one of the
    // variables changed.
    EXPECT_EQ((unsigned)g_QVCVDisplayMonoColorWhite, 0xFFFFFFu);
    EXPECT_EQ((float)g_QVCVDisplayPersistanceTc1, 0.0f);
    EXPECT_EQ((float)g_QVCVDisplayPersistanceTc2, 0.247f);
    EXPECT_EQ((int)g_QVCVDisplayDropCountThreshold, 20);
    EXPECT_EQ((float)g_QVCVDisplayDropLagThreshold, 0.007f);
    EXPECT_FALSE((bool)g_QVCVDisplayForceHDRRendering);
    EXPECT_TRUE((bool)g_QVCVVBXENTSCVerticalOffset);

    // The counter belongs to the whole process, so the test measures the increase and not an
    // absolute count.
    const uint32 before = KQDGetBloomV2SettingsChangeCount();
    // The new value must differ from the current one, or the counter would stay put. One
    // assignment delivers the complete record: the other six members are expected at their
    // defaults.
    g_KQCVDisplayBloomShoulderY = 0.5f;
    EXPECT_EQ(KQDGetBloomV2SettingsChangeCount(), before + 1);
    const KQDBloomV2Settings& b = KQDGetBloomV2Settings();
    EXPECT_EQ(b.mCoeffWidthBase, -1.5f);
    EXPECT_EQ(b.mCoeffWidthBaseSlope, 0.0f);
    EXPECT_EQ(b.mCoeffWidthAdjustSlope, 0.05f);
    EXPECT_EQ(b.mShoulderX, 0.305f);
    EXPECT_EQ(b.mShoulderY, 0.5f);
    EXPECT_EQ(b.mLimitX, 1.781f);
    EXPECT_EQ(b.mLimitSlope, 0.086f);
    // Assigning the same value again changes nothing.
    g_KQCVDisplayBloomShoulderY = 0.5f;
    EXPECT_EQ(KQDGetBloomV2SettingsChangeCount(), before + 1);
    // The variable is global, so an override left in place would reach later tests.
    g_KQCVDisplayBloomShoulderY.Unset();
}

}  // namespace colorparams_test
