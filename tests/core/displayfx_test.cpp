/*
 * Checks the display effect routines: gamma ramp, scanline and screen masks, mask blending,
 * bicubic weights, distortion mapping, bloom parameters and the settings comparison. Larger
 * outputs are dumped as raw values to a scratch file, and a Python script recomputes them from the
 * parameters on its command line, with exit code 0 meaning agreement. Edge cases and exact
 * rounding are pinned by literals instead. The blend and bloom tests change process-wide state
 * (enabled CPU features, bloom settings), so they save it first and put it back for the tests that
 * follow.
 */
#include <core/displayfx.h>

#include <base/cpufeatures.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace displayfx_test {

// The process id keeps test processes running at the same time from overwriting each other's
// files.
std::string ScratchFile(const char* name) {
    return "/tmp/qv_displayfx_" + std::to_string(getpid()) + "_" + name;
}

// Writes the elements as bare native-endian bytes with no header, so the reader must know the
// element type and layout from the mode. The stream closes on return, which flushes the data
// before the model is started.
template<class T>
void WriteValues(const std::string& path, const std::vector<T>& v) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)v.data(), (std::streamsize)(v.size() * sizeof(T)));
}

// The numpy model's verdict on the values in the file; 0 when they agree.
int RunModel(const std::string& mode, const std::string& path, const std::string& args) {
    // The two paths are quoted, but args is left bare so that the shell splits it into separate
    // arguments.
    const std::string command = std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/displayfx_model.py' " +
                                mode + " '" + path + "' " + args;
    const int status = system(command.c_str());
    // The file goes before the status is examined, so a disagreement leaves nothing behind either.
    remove(path.c_str());
    // A model that was killed or could not be launched by system() yields -1, which fails a
    // comparison with 0 just as a disagreement does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file name depends only on mode and process, so repeated checks of one mode reuse the same
// path. That works because writing, running and deleting all finish before this returns.
template<class T>
int CheckWithModel(const std::string& mode, const std::vector<T>& values, const std::string& args) {
    const std::string path = ScratchFile(mode.c_str());
    WriteValues(path, values);
    return RunModel(mode, path, args);
}

// With gamma 1 and no correction the ramp keeps 0 and 128 unchanged but ends at 254 instead of
// 255. Each level is repeated in all four bytes, so 128 is stored as 0x80808080.
TEST(DisplayFXGamma, MatchesTheModelAndEndsBelowWhite) {
    std::vector<uint32> ramp(256);
    KQDisplayCreateGammaRamp(ramp.data(), 256, false, 0.0f, 1.0f);
    EXPECT_EQ(ramp[255], 254u * 0x01010101u);
    EXPECT_EQ(ramp[0], 0u);
    EXPECT_EQ(ramp[128], 128u * 0x01010101u);
    struct Case {
        bool cc;
        // A ccGamma of 0 is tried with cc both off and on, since the flag and the exponent are
        // separate inputs.
        float ccGamma, gamma;
    } cases[] = {{false, 0, 1}, {false, 0, 1.8f}, {true, 0, 1}, {true, 0, 2.2f}, {true, 2.2f, 1}, {true, 2.4f, 0.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cc << " " << c.ccGamma << " " << c.gamma);
        KQDisplayCreateGammaRamp(ramp.data(), 256, c.cc, c.ccGamma, c.gamma);
        char args[96];
        snprintf(args, sizeof args, "256 %d %.6f %.6f", c.cc ? 1 : 0, c.ccGamma, c.gamma);
        EXPECT_EQ(CheckWithModel("gamma", ramp, args), 0);
    }
}

TEST(DisplayFXScanlines, FollowTheSourceLinesOrStayFlat) {
    // The rows per source line decide the result: 1000/240 is about 4.17 and 768/262 about 2.93,
    // enough for a wave, while 300/240 is 1.25 and stays flat.
    struct Case {
        uint32 srcH, rows;
        float intensity;
        bool linear;
    } cases[] = {{240, 1000, 0.0f, true}, {240, 1000, 0.5f, false}, {262, 768, 0.25f, false}, {240, 300, 0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcH << " " << c.rows);
        // Five rows beyond the visible ones start with a marker value, so the check below shows
        // that the padding was really written, as copies of the last visible row.
        std::vector<uint32> rows(c.rows + 5, 0xDEADBEEF);
        KQDisplayCreateScanlineMaskTexture(rows.data(), 4, c.srcH, c.rows, c.rows + 5, c.intensity, c.linear);
        for (uint32 i = c.rows; i < c.rows + 5; ++i)
            EXPECT_EQ(rows[i], rows[c.rows - 1]);
        // The padding is dropped because the model is told about c.rows values only.
        rows.resize(c.rows);
        char args[96];
        snprintf(args, sizeof args, "%u %u %.6f %d", c.srcH, c.rows, c.intensity, c.linear ? 1 : 0);
        EXPECT_EQ(CheckWithModel("scanlines", rows, args), 0);
    }
    // Fewer than two window rows per source line: the flat 0.5 base.
    std::vector<uint32> flat(300);
    KQDisplayCreateScanlineMaskTexture(flat.data(), 4, 240, 300, 300, 0.0f, true);
    for (uint32 v : flat)
        ASSERT_EQ(v, 128u * 0x01010101u);
    // A cosine of period 1/0.24 rows: rows 25 apart (six periods) agree.
    std::vector<uint32> wave(1000);
    KQDisplayCreateScanlineMaskTexture(wave.data(), 4, 240, 1000, 1000, 0.0f, true);
    EXPECT_NEAR((double)(wave[100] & 255), (double)(wave[125] & 255), 1.0);
    // Row 100 is 24 whole periods in and row 102 is 24.48, nearly the opposite phase, so the two
    // must differ if there is a wave at all.
    EXPECT_NE(wave[100], wave[102]);
}

// Builds mask parameters in one expression; members not set here keep their defaults.
KQDScreenMaskParams Mask(KQDScreenMaskType type, float pitch, float openness) {
    KQDScreenMaskParams p;
    p.mType = type;
    p.mDotPitch = pitch;
    p.mOpenness = openness;
    return p;
}

TEST(DisplayFXMasks, CoverageMatchesSupersampling) {
    struct Case {
        float dstW, srcW, pitch, openness;
    } cases[] = {{1920, 456, 1.0f, 0.7f}, {1024, 336, 2.0f, 0.5f}, {1280, 456, 1.5f, 1.0f}, {800, 336, 0.75f, 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dstW << "/" << c.srcW << " pitch " << c.pitch << " open " << c.openness);
        char args[128];
        const uint32 w = 240, h = 24;

        // Starting from all ones makes a texel that was never written visible to the check.
        std::vector<uint32> grille(w, 0xFFFFFFFF);
        KQDisplayCreateApertureGrilleTexture(
            grille.data(), w, 0.0f,
            KQDisplayApertureGrilleParams(Mask(kKQDMaskApertureGrille, c.pitch, c.openness), c.dstW,
                                          c.srcW));
        snprintf(args, sizeof args, "%u %.6f %.6f %.6f %.6f", w, c.dstW, c.srcW, c.pitch, c.openness);
        EXPECT_EQ(CheckWithModel("grille", grille, args), 0);

        // The two-dimensional masks take their row pitch in bytes, hence w * 4 for 32-bit texels.
        std::vector<uint32> slot(w * h);
        KQDisplayCreateSlotMaskTexture(
            slot.data(), w * 4, w, h, 0, 0, 0, 0,
            KQDisplaySlotMaskParams(Mask(kKQDMaskSlotMask, c.pitch, c.openness), c.dstW, c.srcW));
        snprintf(args, sizeof args, "%u %u %.6f %.6f %.6f %.6f", w, h, c.dstW, c.srcW, c.pitch, c.openness);
        EXPECT_EQ(CheckWithModel("slot", slot, args), 0);

        std::vector<uint32> dots(w * h, 0xFFFFFFFF);
        KQDisplayCreateTriadDotMaskTexture(
            dots.data(), w * 4, w, h, 0, 0, 0, 0,
            KQDisplayTriadDotMaskParams(Mask(kKQDMaskDotTriad, c.pitch, c.openness), c.dstW, c.srcW));
        // Reuses the args built for the slot mask, because both masks have the same size and the
        // same parameters. Inserting another snprintf between the two would break this check.
        EXPECT_EQ(CheckWithModel("dots", dots, args), 0);
        // The buffer began as 0xFFFFFFFF, so a zero top byte proves that the routine clears it and
        // does not merely leave it alone.
        for (uint32 v : dots)
            ASSERT_EQ(v >> 24, 0u);
    }
}

TEST(DisplayFXMasks, ClosedOpeningsAreBlackAndTransmitNothing) {
    // The nonzero fill means that black has to be written, not just left over from the allocation.
    std::vector<uint32> row(64, 0x123456);
    KQDisplayCreateApertureGrilleTexture(
        row.data(), 64, 0.0f, KQDisplayApertureGrilleParams(Mask(kKQDMaskApertureGrille, 1, 0), 640, 320));
    for (uint32 v : row)
        ASSERT_EQ(v, 0u);
    std::vector<uint32> dots(64 * 8, 0x123456);
    KQDisplayCreateTriadDotMaskTexture(
        dots.data(), 64 * 4, 64, 8, 0, 0, 0, 0,
        KQDisplayTriadDotMaskParams(Mask(kKQDMaskDotTriad, 1, 0), 640, 320));
    for (uint32 v : dots)
        ASSERT_EQ(v, 0u);
    // The scale is openness / 3 for the three real mask types, so 0.9 gives 0.3 and fully open
    // gives 1/3. With no mask the openness is ignored and the scale is 1.
    EXPECT_EQ(Mask(kKQDMaskApertureGrille, 1, 0).GetMaskIntensityScale(), 0.0f);
    EXPECT_EQ(Mask(kKQDMaskDotTriad, 1, 0).GetMaskIntensityScale(), 0.0f);
    EXPECT_FLOAT_EQ(Mask(kKQDMaskSlotMask, 1, 1).GetMaskIntensityScale(), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Mask(kKQDMaskApertureGrille, 1, 0.9f).GetMaskIntensityScale(), 0.3f);
    EXPECT_EQ(Mask(kKQDMaskNone, 1, 0).GetMaskIntensityScale(), 1.0f);
}

// The scalar form uses 8-bit weights and clears the top byte; the SSSE3 form uses 7-bit weights
// and blends the top byte too. In the first pixel red is (128*255 + 64*16 + 128) >> 8 = 132 = 0x84
// in the scalar form, and the SSSE3 top byte is (64*255 + 64) >> 7 = 128 = 0x80.
TEST(DisplayFXBlend, ScalarAndSSSE3RoundTheirOwnWay) {
    const uint32 a[5] = {0xFFFF8040, 0x00000000, 0x00FFFFFF, 0x80808080, 0x01010101};
    const uint32 b[5] = {0x00102030, 0x00FFFFFF, 0x00FFFFFF, 0x7F7F7F7F, 0x00000000};
    uint32 scalar[5], simd[5];
    KQDisplayBlendMasks_Scalar(scalar, a, b, 5, 0.5f, 0.25f);
    KQDisplayBlendMasks_SSSE3(simd, a, b, 5, 0.5f, 0.25f);
    // Scalar: a = 128, b = 64, (a*A + b*B + 128) >> 8, top byte 0.
    EXPECT_EQ(scalar[0], 0x0084482Cu);
    EXPECT_EQ(scalar[1], 0x00404040u);
    EXPECT_EQ(scalar[2], 0x00BFBFBFu);
    // SSSE3: a = 64, b = 32, (a*A + b*B + 64) >> 7 on all four bytes.
    EXPECT_EQ(simd[0], 0x8084482Cu);
    EXPECT_EQ(simd[1], 0x00404040u);
    EXPECT_EQ(simd[3], 0x60606060u);
    // 1/256 steps the 7-bit weights cannot hold: 0.5 + 1/256 rounds to 129 and to 64.
    KQDisplayBlendMasks_Scalar(scalar, a, b, 5, 0.50390625f, 0.0f);
    KQDisplayBlendMasks_SSSE3(simd, a, b, 5, 0.50390625f, 0.0f);
    EXPECT_EQ(scalar[2] & 0xFF, (129u * 255 + 128) >> 8);
    // The weight 64.5 has to go down to the even 64: this gives 128, where 65 would give 129.
    EXPECT_EQ(simd[2] & 0xFF, (64u * 255 + 64) >> 7);
    // Saturation: both weights 1 over white.
    KQDisplayBlendMasks_SSSE3(simd, b + 2, b + 2, 1, 1.0f, 1.0f);
    EXPECT_EQ(simd[0], 0x00FFFFFFu);

    // Otherwise the two agree within one step on any input, the tail past a multiple of four
    // included.
    std::mt19937 rng(7);
    // 37 is nine groups of four plus one pixel, which forces the tail path. The fixed seed gives
    // the same pixels on each run.
    std::vector<uint32> ra(37), rb(37), rs(37), rv(37);
    for (size_t i = 0; i < ra.size(); ++i) {
        // The top byte is masked off because the two forms treat it differently by design.
        ra[i] = rng() & 0xFFFFFF;
        rb[i] = rng() & 0xFFFFFF;
    }
    // Both weights are whole numbers on either scale, 96 and 128 out of 256 or 48 and 64 out of
    // 128, so rounding of the weights adds no difference here.
    KQDisplayBlendMasks_Scalar(rs.data(), ra.data(), rb.data(), 37, 0.375f, 0.5f);
    KQDisplayBlendMasks_SSSE3(rv.data(), ra.data(), rb.data(), 37, 0.375f, 0.5f);
    for (size_t i = 0; i < ra.size(); ++i)
        for (int s = 0; s < 24; s += 8)
            ASSERT_NEAR((double)((rs[i] >> s) & 255), (double)((rv[i] >> s) & 255), 1.0) << i;

    // The dispatcher takes the SSSE3 form only when the features are enabled.
    const long saved = g_lCPUExtensionsEnabled;
    uint32 out[1];
    CPUEnableExtensions(0);
    KQDisplayBlendMasks(out, a, b, 1, 0.5f, 0.25f);
    // The top byte reveals which form ran: 0x00 from the scalar one, 0x80 from SSSE3.
    EXPECT_EQ(out[0], 0x0084482Cu);
    CPUEnableExtensions(kKQCPUExtSSE2 | kKQCPUExtSSSE3);
    KQDisplayBlendMasks(out, a, b, 1, 0.5f, 0.25f);
    EXPECT_EQ(out[0], 0x8084482Cu);
    CPUEnableExtensions(saved);
}

TEST(DisplayFXBicubic, WeightsMatchTheModel) {
    // The sizes cover enlarging, equal width (336 to 336) and shrinking (200 from 320).
    for (uint32 n : {1280u, 336u, 200u, 1000u}) {
        for (uint32 src : {320u, 336u, 240u}) {
            std::vector<uint32> w(n);
            KQDisplayCreateBicubicTexture(w.data(), n, src);
            EXPECT_EQ(CheckWithModel("bicubic", w, std::to_string(n) + " " + std::to_string(src)), 0) << n << " " << src;
        }
    }
    // Narrower than three texels: every entry is the plain bilinear sample.
    std::vector<uint32> narrow(64, 1);
    KQDisplayCreateBicubicTexture(narrow.data(), 64, 2);
    for (uint32 v : narrow)
        ASSERT_EQ(v, 0u);
}

TEST(DisplayFXDistortion, MappingMatchesTheModelBothWays) {
    struct Case {
        float angle, ratio, aspect;
    } cases[] = {{60, 0.5f, 4.0f / 3.0f}, {90, 1.0f, 1.5f}, {30, 0.8f, 1.0f}};
    for (const Case& c : cases) {
        KQDisplayDistortionMapping m;
        m.Init(c.angle, c.ratio, c.aspect);
        std::vector<float> rows;
        for (int y = 0; y <= 20; ++y) {
            for (int x = 0; x <= 20; ++x) {
                // The mapping overwrites p in place, so the original coordinates are computed
                // again from x and y below.
                kqfloat2 p = {x / 20.0f, y / 20.0f};
                const bool inside = m.MapScreenToImage(p);
                // One record is five floats: screen position, mapped position, and 1 or 0 for
                // whether it hits the image. Points outside are recorded as well, so the model
                // also judges the boundary.
                rows.insert(rows.end(), {x / 20.0f, y / 20.0f, p.x, p.y, inside ? 1.0f : 0.0f});
                // A point that shows the image maps back onto itself.
                if (inside) {
                    kqfloat2 back = p;
                    EXPECT_TRUE(m.MapImageToScreen(back));
                    EXPECT_NEAR(back.x, x / 20.0f, 1e-4);
                    EXPECT_NEAR(back.y, y / 20.0f, 1e-4);
                }
            }
        }
        char args[96];
        // 4/3 reaches the model as 1.333333 while Init gets the nearest float, a relative
        // difference below one millionth.
        snprintf(args, sizeof args, "%.6f %.6f %.6f", c.angle, c.ratio, c.aspect);
        EXPECT_EQ(CheckWithModel("distortion", rows, args), 0);
    }
    KQDisplayDistortionMapping flat;
    flat.Init(0, 1, 1);
    EXPECT_EQ(flat.mScaleX, 0.0f);
    EXPECT_EQ(flat.mScaleY, 0.0f);
    EXPECT_EQ(flat.mSqRadius, 1.0f);
    // A NaN coordinate has to be reported as outside, even by the mapping with no curvature.
    kqfloat2 nan = {NAN, 0.5f};
    EXPECT_FALSE(flat.MapImageToScreen(nan));
}

// Flattens the parameters in a fixed order that the model depends on. The padding members are
// included, so the finiteness check and the model cover them as well.
std::vector<float> BloomValues(const KQDBloomV2Params& p) {
    std::vector<float> v;
    for (const kqfloat2& f : p.mBlendFactors)
        v.insert(v.end(), {f.x, f.y});
    v.insert(v.end(), {p.mTotalScale, p.mPad0, p.mShoulder[0], p.mShoulder[1], p.mShoulder[2], p.mShoulder[3],
                       p.mMidSlope, p.mShoulderX, p.mLimitX, p.mPad1, p.mBaseTapDistance, p.mCornerWeight,
                       p.mSideWeight, p.mCenterWeight, p.mPad2});
    return v;
}

TEST(DisplayFXBloom, ParametersMatchTheModel) {
    const KQDBloomV2Settings saved = KQDGetBloomV2Settings();
    struct Case {
        float scale, radius, direct, indirect;
        KQDBloomV2Settings settings;
    } cases[] = {
        {4.2f, 8.0f, 1.0f, 0.5f, {-1.5f, 0, 0.05f, 0.305f, 0.305f, 1.781f, 0.086f}},
        {2.0f, 3.0f, 0.8f, 1.2f, {-1.5f, 0, 0.05f, 0.5f, 0.6f, 2.5f, 0.2f}},
        {1.0f, 40.0f, 1.0f, 2.0f, {0, 0, 0, 0.3f, 0.3f, 0.3f, 0.0f}},
        // Beyond the coarsest level: no level weight at all, no glow.
        {8.0f, 100.0f, 1.0f, 1.0f, {-1.5f, 0, 0.05f, 0.305f, 0.305f, 1.781f, 0.086f}},
    };
    const uint32 changes = KQDGetBloomV2SettingsChangeCount();
    for (const Case& c : cases) {
        KQDSetBloomV2Settings(c.settings);
        KQDBloomV2ControlParams control;
        control.mScale = c.scale;
        control.mRadius = c.radius;
        control.mDirectIntensity = c.direct;
        control.mIndirectIntensity = c.indirect;
        const KQDBloomV2Params p = KQDComputeBloomV2Parameters(control);
        for (float v : BloomValues(p))
            ASSERT_TRUE(std::isfinite(v));
        char args[160];
        // Of the settings, only the shoulder and limit values are passed on; the others are not
        // given to the model.
        snprintf(args, sizeof args, "%.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f", c.scale, c.radius, c.direct,
                 c.indirect, c.settings.mShoulderX, c.settings.mShoulderY, c.settings.mLimitX,
                 c.settings.mLimitSlope);
        EXPECT_EQ(CheckWithModel("bloom", BloomValues(p), args), 0) << c.radius;
    }
    // Four cases mean four calls to the setter. The count is read before the saved settings are
    // restored, because that is a further call.
    EXPECT_EQ(KQDGetBloomV2SettingsChangeCount(), changes + 4);

    // No indirect light: every running sum clamps to 0.01, so the coarsest pair is (0, 0) and
    // every later one (0.01 / 0.01, 0).
    KQDSetBloomV2Settings(saved);
    KQDBloomV2ControlParams dark;
    dark.mScale = 3;
    dark.mRadius = 6;
    dark.mDirectIntensity = 1;
    const KQDBloomV2Params p = KQDComputeBloomV2Parameters(dark);
    EXPECT_EQ(p.mBlendFactors[0].x, 0.0f);
    // Binding by reference lets the address test pick out entry 0; a copy would never match it.
    for (const kqfloat2& f : p.mBlendFactors) {
        if (&f != &p.mBlendFactors[0]) {
            EXPECT_FLOAT_EQ(f.x, 1.0f);
        }
        EXPECT_EQ(f.y, 0.0f);
    }
    EXPECT_FLOAT_EQ(p.mTotalScale, 0.01f);
    EXPECT_FLOAT_EQ(p.mCenterWeight, 1.0f);
    // With the shoulder off the curve is zero and its knees sit at 100.
    dark.mbShoulderEnabled = false;
    const KQDBloomV2Params off = KQDComputeBloomV2Parameters(dark);
    EXPECT_EQ(off.mShoulderX, 100.0f);
    EXPECT_EQ(off.mLimitX, 100.0f);
    EXPECT_EQ(off.mShoulder[0], 0.0f);
}

// Two default records compare equal, and b is reset from a before each change so that a single
// field is responsible for each difference.
TEST(DisplayFXRecord, DiffersFieldByFieldAndNaNAlwaysDiffers) {
    KQVideoDisplayScreenFXInfo a, b;
    EXPECT_FALSE(KQVideoDisplayScreenFXInfoDiffers(a, b));
    b.mColorCorrectionMatrix.m[2][1] = 0.5f;
    EXPECT_TRUE(KQVideoDisplayScreenFXInfoDiffers(a, b));
    b = a;
    b.mScreenMask.mType = kKQDMaskDotTriad;
    EXPECT_TRUE(KQVideoDisplayScreenFXInfoDiffers(a, b));
    b = a;
    b.mbMaskIntensityCompensation = true;
    EXPECT_TRUE(KQVideoDisplayScreenFXInfoDiffers(a, b));
    a.mGamma = NAN;
    // Comparing the record with itself rules out a shortcut by address or by raw bytes, since
    // either would call a NaN equal to itself.
    EXPECT_TRUE(KQVideoDisplayScreenFXInfoDiffers(a, a));
}

}  // namespace displayfx_test
