// The palette solver: an exact reference scores 0 and never improves, luma step 0 is left out,
// the gamma lock, the bounds, the temperature schedule, Reinit keeping the best error, and a
// search that recovers parameters from a palette made with other ones.
#include "artifactingtest.h"

#include <chips/video/palettegen.h>
#include <chips/video/palettesolver.h>

#include <gtest/gtest.h>

#include <memory>

namespace palettesolver_test {

using namespace videotest;

namespace palettesolvertest {

// A locked seed, so that every run searches the same way.
std::unique_ptr<IQVColorPaletteSolver> MakeSolver(uint32 seed = 0x5EED1234) {
    return std::unique_ptr<IQVColorPaletteSolver>(QVCreateColorPaletteSolver(seed));
}

void Reference(const QVColorParams& p, uint32* out) {
    QVColorPaletteGenerator g;
    g.Generate(p, QVMonitorMode::kColor);
    for (int i = 0; i < 256; ++i)
        out[i] = g.mPalette[i];
}

}  // namespace palettesolvertest

using namespace palettesolvertest;

TEST(PaletteSolverTest, AnExactReferenceScoresZeroAndTheTemperatureRunsOut) {
    const QVColorParams start = Preset("default_ntsc");
    uint32 ref[256];
    Reference(start, ref);
    // Luma step 0 of every hue is left out, and the top byte is ignored.
    for (int i = 0; i < 256; i += 16)
        ref[i] = 0x00FF00FFu ^ ref[i];
    for (int i = 1; i < 256; i += 16)
        ref[i] |= 0xAB000000u;

    auto s = MakeSolver();
    EXPECT_FALSE(s->GetCurrentError().has_value());
    s->Init(start, ref, false, false);
    ASSERT_TRUE(s->GetCurrentError().has_value());
    EXPECT_EQ(*s->GetCurrentError(), 0u);

    // Nothing beats 0: 49 runs of 1000 steps lower the step scale to 0.02, the fiftieth run
    // ends the search.
    int steps = 0;
    int result;
    while ((result = s->Iterate()) == 1)
        ++steps;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(steps, 49999);
    QVColorParams out;
    s->GetCurrentSolution(out);
    EXPECT_TRUE(out.IsSimilar(start));
    EXPECT_EQ(*s->GetCurrentError(), 0u);
}

TEST(PaletteSolverTest, SearchRecoversParametersAndKeepsGammaLocked) {
    const QVColorParams start = Preset("default_ntsc");
    QVColorParams target = start;
    target.hue_start += 12.0f;
    target.saturation *= 0.8f;
    target.brightness += 0.03f;
    target.gamma = 1.3f;
    uint32 ref[256];
    Reference(target, ref);

    for (bool lock : {false, true}) {
        auto s = MakeSolver();
        s->Init(start, ref, true, lock);
        const uint32 initial = *s->GetCurrentError();
        ASSERT_GT(initial, 0u);
        uint32 last = initial;
        int improvements = 0;
        for (int i = 0; i < 6000; ++i) {
            const int r = s->Iterate();
            ASSERT_NE(r, 0);
            if (r == 2) {
                ++improvements;
                ASSERT_LT(*s->GetCurrentError(), last);
                last = *s->GetCurrentError();
                QVColorParams sol;
                s->GetCurrentSolution(sol);
                if (lock) {
                    ASSERT_EQ(sol.gamma, start.gamma);
                }
                // Within the bounds.
                EXPECT_GE(sol.hue_start, -300.0f);
                EXPECT_LE(sol.hue_start, 420.0f);
                EXPECT_LE(sol.saturation, 0.75f);
                EXPECT_GE(sol.contrast, 0.01f);
            }
        }
        EXPECT_GT(improvements, 5);
        EXPECT_LT(last, initial / 10) << lock;
        QVColorParams sol;
        s->GetCurrentSolution(sol);
        EXPECT_NEAR(sol.hue_start, target.hue_start, 3.0f);
        if (lock)
            EXPECT_EQ(sol.gamma, start.gamma);
        else
            EXPECT_NE(sol.gamma, start.gamma);

        // Reinit keeps the best error: the restart parameters are reported until something
        // better than the first pass turns up.
        s->Reinit(start);
        EXPECT_EQ(*s->GetCurrentError(), last);
        s->GetCurrentSolution(sol);
        EXPECT_TRUE(sol.IsSimilar(start));
    }
}

TEST(PaletteSolverTest, BoundsWrapTheHueAndClampTheRest) {
    QVColorParams p = Preset("default_ntsc");
    struct HueCase {
        float in, out;
    };
    for (const HueCase& c : {HueCase{420.0f, 60.0f}, HueCase{-300.0f, 60.0f}, HueCase{419.0f, 419.0f},
                             HueCase{-299.0f, -299.0f}, HueCase{500.0f, 140.0f}, HueCase{-400.0f, -40.0f}}) {
        p.hue_start = c.in;
        QVColorPaletteSolverApplyBounds(p, false);
        EXPECT_FLOAT_EQ(p.hue_start, c.out) << c.in;
    }
    p.hue_range = 600.0f;
    p.brightness = -1.0f;
    p.contrast = 0.0f;
    p.saturation = 2.0f;
    p.gamma = 3.0f;
    QVColorPaletteSolverApplyBounds(p, true);
    EXPECT_EQ(p.hue_range, 540.0f);
    EXPECT_EQ(p.brightness, -0.2f);
    EXPECT_EQ(p.contrast, 0.01f);
    EXPECT_EQ(p.saturation, 0.75f);
    EXPECT_EQ(p.gamma, 3.0f);
    QVColorPaletteSolverApplyBounds(p, false);
    EXPECT_EQ(p.gamma, 2.0f);
}

}  // namespace palettesolver_test
