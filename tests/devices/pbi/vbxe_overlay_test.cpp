// The board's overlay over the playfield, its collisions with GTIA's layers, and the light
// sensors' view of the drawn row, driven directly on the core.
#include <chips/video/artifacting.h>
#include <devices/pbi/vbxe.h>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Luma of pixel p is lumas[p] (grey $LLLLLL through the corrector); 0 elsewhere.
TEST(VBXEOverlay, SenseScanlineWeighsFromTheCallersStartAndSaturates) {
    QVPaletteCorrector corrector;
    QVVBXEEmulator vbxe;
    vbxe.Init(nullptr, nullptr, nullptr);
    std::vector<uint32> row(912);
    std::vector<uint8> layers(228), hires(230);
    vbxe.BeginScanline(40, row.data(), layers.data(), hires.data() + 2, false);
    vbxe.RenderScanline(222, true);
    vbxe.EndScanline();
    auto grey = [&](uint32 luma) { return corrector.CorrectSingleColor(luma * 0x010101u, false, false); };
    ASSERT_EQ(grey(200) >> 24, 200u);

    struct Case {
        const char* name;
        int h0, h1;
        std::vector<std::pair<int, uint8>> weights;  // (index, weight); the rest 0
        std::vector<std::pair<uint32, uint32>> lumas;  // (pixel, luma); the rest 0
        sint32 expected;
    };
    std::vector<std::pair<int, uint8>> full;
    std::vector<std::pair<uint32, uint32>> white;
    for (int i = 0; i < 456; ++i)
        full.emplace_back(i, 255);
    for (uint32 p = 0; p < 912; ++p)
        white.emplace_back(p, 255);
    const Case cases[] = {
        // Positions 60-67 are clipped off; position 68 takes weight 8, the mean luma (10 + 13 + 1) / 2.
        {"clipped start", 60, 80, {{8, 3}, {0, 200}}, {{120, 255}, {136, 10}, {137, 13}}, 3 * 12 * 12},
        {"last position", 60, 80, {{19, 2}}, {{158, 7}, {159, 7}, {160, 255}}, 2 * 49},
        {"end clipped at 444", 430, 450, {{13, 1}, {14, 255}}, {{886, 20}, {887, 20}, {888, 255}}, 400},
        {"wide bright mask saturates", 0, 456, full, white, INT32_MAX},
        {"empty span", 444, 456, full, white, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8> weights((size_t)(c.h1 - c.h0));
        for (const auto& [i, w] : c.weights) {
            if ((size_t)i < weights.size())
                weights[(size_t)i] = w;
        }
        std::fill(row.begin(), row.end(), grey(0));
        for (const auto& [p, l] : c.lumas)
            row[p] = grey(l);
        EXPECT_EQ(vbxe.SenseScanline(c.h0, c.h1, weights.data()), c.expected);
    }

    // A line without a row sees nothing.
    vbxe.BeginScanline(41, nullptr, layers.data(), hires.data() + 2, false);
    std::vector<uint8> weights(20, 255);
    EXPECT_EQ(vbxe.SenseScanline(60, 80, weights.data()), 0);
}

}  // namespace
