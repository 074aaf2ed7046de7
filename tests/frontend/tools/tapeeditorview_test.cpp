// The tape editor strip's spectrogram and colour tables against tapespectrogram_model.py.
#include <frontend/tools/tapeeditorview.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tapeeditorview_test {

// Builds eight 128-sample columns, writes them to a temporary file and runs a Python model on it,
// then reads the model's text output line by line and compares it with what QVTapeSpectrogram and
// QVTapeDensityPalette compute. The first word of a line selects the check, and column lines are
// matched to the inputs purely by position. A second test needs no model: it checks ruler
// intervals and time labels against fixed tables.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream s(line);
    std::vector<std::string> w;
    for (std::string x; s >> x;)
        w.push_back(x);
    return w;
}

TEST(TapeSpectrogram, ColumnsPaletteWindowAndDensityMatchTheModel) {
    // Columns of the two FSK tones, both at once, silence, a quiet tone and noise.
    std::vector<std::vector<float>> columns;
    // The fixed seed gives the same noise on repeated runs with the same library, so a mismatch
    // can be reproduced.
    std::mt19937 rng(128);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double rate = 31960.223;
    for (double hz : {3995.0, 5327.0}) {
        for (double phase : {0.0, 1.3}) {
            std::vector<float> c(128);
            for (int i = 0; i < 128; ++i)
                c[i] = (float)(0.8 * std::sin(2 * M_PI * hz * i / rate + phase)) + 0.02f * noise(rng);
            columns.push_back(c);
        }
    }
    std::vector<float> both(128), silence(128, 0.0f), quiet(128), loud(128);
    for (int i = 0; i < 128; ++i) {
        both[i] = (float)(0.4 * std::sin(2 * M_PI * 3995 * i / rate) + 0.4 * std::sin(2 * M_PI * 5327 * i / rate));
        quiet[i] = (float)(0.01 * std::sin(2 * M_PI * 1200 * i / rate));
        loud[i] = noise(rng);
    }
    // Order matters: the columns go to the model by position, and the peak check below picks them
    // by index. 0 and 1 are 3,995 Hz, 2 and 3 are 5,327 Hz, then 4 both, 5 silence, 6 quiet, 7
    // noise.
    columns.insert(columns.end(), {both, silence, quiet, loud});

    const uint32 rows = 97;
    const float height = 97.5f;
    QVTestTempDir dir("qv_tapespec");
    const std::string input = dir / "columns.f32";
    {
        FILE* f = fopen(input.c_str(), "wb");
        ASSERT_TRUE(f);
        // Two floats, height then row count, precede the raw samples in native byte order; the
        // model must read the same layout.
        const float head[2] = {height, (float)rows};
        fwrite(head, sizeof(float), 2, f);
        for (const auto& c : columns)
            fwrite(c.data(), sizeof(float), 128, f);
        // Closing flushes the buffered samples, so it has to happen before the model opens the
        // file.
        fclose(f);
    }
    std::string model;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/tapespectrogram_model.py " +
                                   input,
                               &model),
              0)
        << model;

    QVTapeSpectrogram spec;
    std::istringstream lines(model);
    size_t column = 0, exactRows = 0, allRows = 0, densities = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = Words(line);
        ASSERT_FALSE(w.empty());
        if (w[0] == "window") {
            ASSERT_EQ(w.size(), 129u);
            // The tolerance is absolute up to 1 and relative above it: a window value of 4 may
            // differ by 4e-6.
            for (uint32 i = 0; i < 128; ++i)
                EXPECT_NEAR(spec.GetWindow()[i], std::stof(w[i + 1]), 1e-6f * std::max(1.0f, spec.GetWindow()[i])) << i;
        } else if (w[0] == "palette") {
            ASSERT_EQ(w.size(), 257u);
            for (uint32 i = 0; i < 256; ++i)
                EXPECT_EQ(spec.GetPalette()[i], std::stoul(w[i + 1])) << i;
        } else if (w[0] == "density") {
            const sint32 zoom = std::stoi(w[1]);
            uint32 palette[257];
            sint32 shift = -1;
            QVTapeDensityPalette(zoom, palette, shift);
            EXPECT_EQ(shift, std::stoi(w[2])) << zoom;
            // The tag, zoom and shift come first, then 2^min(-zoom, 8) + 1 colours. Zoom -1 gives
            // 3 colours and 6 words; from -8 down it is 257 colours, which just fills the array.
            ASSERT_EQ(w.size(), 3 + (1u << std::min(-zoom, 8)) + 1) << zoom;
            for (size_t i = 3; i < w.size(); ++i)
                EXPECT_EQ(palette[i - 3], std::stoul(w[i])) << zoom << " " << i - 3;
            ++densities;
        } else if (w[0] == "column") {
            ASSERT_LT(column, columns.size());
            ASSERT_EQ(w.size(), rows + 1);
            // Column gets a writable pointer, so it works on a copy; columns 0 and 2 are used
            // again below.
            std::vector<float> samples = columns[column];
            std::vector<uint8> ours(rows);
            spec.Column(samples.data(), rows, height, ours.data());
            for (uint32 y = 0; y < rows; ++y) {
                const int want = std::stoi(w[y + 1]);
                // Single against double precision: an index may land one off at a boundary.
                EXPECT_NEAR(ours[y], want, 1) << column << " row " << y;
                exactRows += ours[y] == want;
                ++allRows;
            }
            ++column;
        }
    }
    // These counts catch a model that printed too few lines, which the loop alone would accept.
    EXPECT_EQ(column, columns.size());
    EXPECT_EQ(densities, 12u);
    // With 8 columns of 97 rows, 776 in all, at least 753 must match exactly, so a general drift
    // by one fails even though each row passes.
    EXPECT_GE(exactRows * 100, allRows * 97);

    // The tones sit where the guide lines are drawn: 3,995 Hz at bin 16 lies 0.6 of the area
    // down, 5,327 Hz at bin 21.33 0.4 of it, each the brightest row of its column.
    const struct {
        size_t column;
        float fraction;
    } tones[] = {{0, 15.999998f / 26.666664f}, {2, 10.666666f / 26.666664f}};
    for (const auto& t : tones) {
        std::vector<float> samples = columns[t.column];
        std::vector<uint8> ours(rows);
        spec.Column(samples.data(), rows, height, ours.data());
        const size_t peak = std::max_element(ours.begin(), ours.end()) - ours.begin();
        // Row 0 is the top, at bin 32, and 26.67 bins span the height. Bin 16 gives 0.6 x 97.5 =
        // 58.5 and bin 21.33 gives 39, each within two rows.
        EXPECT_NEAR((double)peak, t.fraction * height, 2.0) << t.column;
    }
}

TEST(TapeRuler, IntervalsAtLeast100PixelsApartAndTheirLabels) {
    // Pixels per millisecond: 2^zoom x 31.96.
    const struct {
        sint32 zoom;
        double interval;
    } intervals[] = {{16, 1}, {2, 1}, {1, 2}, {-1, 10}, {-2, 20}, {-5, 200}, {-7, 500}, {-8, 1000}, {-12, 20000},
                     {-13, 30000}, {-14, 60000}, {-16, 300000}, {-18, 1200000}, {-19, 1800000}, {-20, 3600000}};
    for (const auto& tc : intervals) {
        EXPECT_EQ(QVTapeRulerInterval(tc.zoom), tc.interval) << tc.zoom;
        // At zoom -1 a millisecond is 15.98 pixels: 10 ms spans 159.8, while 5 ms would span only
        // 79.9.
        EXPECT_GE(tc.interval * std::ldexp(31.960223, tc.zoom), 100.0) << tc.zoom;
    }
    // Beyond 30 minutes the hours go 1, 2, 5, 10, ... (a zoom past the window's range).
    EXPECT_EQ(QVTapeRulerInterval(-22), 18000000.0);
    // 20 hours: at this zoom they span about 137 pixels, and 10 hours only about 69.
    EXPECT_EQ(QVTapeRulerInterval(-24), 72000000.0);

    const struct {
        uint64 ms;
        double interval;
        const char* text;
    } labels[] = {{0, 20, "0:00:00.000"},       {1020, 20, "0:00:01.020"},     {3599999, 500, "0:59:59.999"},
                  {3723456, 1000, "1:02:03"},  {59999, 20000, "0:00:59"},     {36000000, 3600000, "10:00:00"}};
    // The interval decides the precision: below a second the label has milliseconds, from a second
    // up they are cut off, not rounded, so 59,999 ms reads 0:00:59.
    for (const auto& tc : labels)
        EXPECT_EQ(QVTapeRulerLabel(tc.ms, tc.interval), tc.text) << tc.ms;
}

}  // namespace tapeeditorview_test
