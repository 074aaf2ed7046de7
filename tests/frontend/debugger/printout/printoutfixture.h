// Graphical print-outs filled from a table of printed lines and pen strokes, and the scene text
// the rasteriser model (printoutmodel.py) reads.
#pragma once

#include <core/printeroutputs.h>
#include <frontend/debugger/printout/printoutrender.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <cstdio>
#include <string>
#include <vector>

namespace printout_fixture {

struct Column {
    float mX;
    uint32 mMask;
};

struct Line {
    float mY;  // head position
    std::vector<Column> mColumns;
};

struct Stroke {
    uint32 mColour;  // linear 0..64 per channel
    float mX1, mY1, mX2, mY2;
};

struct Scene {
    QVPrinterGraphicsSpec mSpec;
    std::vector<Line> mLines;
    std::vector<Stroke> mStrokes;
};

// A manager and one print-out holding the scene; both released on destruction.
class Printout {
public:
    explicit Printout(const Scene& scene) : mScene(scene) {
        mpManager = QVCreatePrinterOutputManager();
        mpOutput = mpManager->CreateGraphicalOutput(L"Test", scene.mSpec);
        for (const Line& line : scene.mLines) {
            mpOutput->SetVerticalPos(line.mY);
            for (const Column& c : line.mColumns)
                mpOutput->AddColumn(c.mX, c.mMask);
        }
        for (const Stroke& s : scene.mStrokes)
            mpOutput->AddVector(s.mColour, s.mX1, s.mY1, s.mX2, s.mY2);
    }
    ~Printout() {
        mpOutput->Release();
        mpManager->Release();
    }
    Printout(const Printout&) = delete;
    Printout& operator=(const Printout&) = delete;

    QVPrinterGraphicalOutput& Output() { return *mpOutput; }
    const Scene& GetScene() const { return mScene; }

private:
    Scene mScene;
    QVPrinterOutputManager* mpManager;
    QVPrinterGraphicalOutput* mpOutput;
};

inline PrinterViewTransform View(float originX, float originY, float pixelsPerMM) {
    PrinterViewTransform t;
    t.mOriginX = originX;
    t.mOriginY = originY;
    t.mPixelsPerMM = pixelsPerMM;
    t.mMMPerPixel = 1.0f / pixelsPerMM;
    return t;
}

// The model's rendering of the scene in the view.
inline std::vector<uint32> ModelRender(const QVTestTempDir& dir, const Scene& scene, const PrinterViewTransform& t,
                                       uint32 width, uint32 height) {
    const std::string scenePath = dir / "scene.txt", outPath = dir / "model.raw";
    FILE* f = fopen(scenePath.c_str(), "w");
    EXPECT_TRUE(f);
    if (!f)
        return {};
    const QVPrinterGraphicsSpec& s = scene.mSpec;
    fprintf(f, "view %.9g %.9g %.9g %u %u %.9g %.9g %.9g %d %u\n", t.mOriginX, t.mOriginY, t.mPixelsPerMM, width,
            height, s.mDotRadius, s.mPageWidth, s.mPinPitch, s.mbPin0Top ? 1 : 0, s.mPinCount);
    for (const Line& line : scene.mLines) {
        fprintf(f, "line %.9g\n", line.mY);
        for (const Column& c : line.mColumns)
            fprintf(f, "column %.9g 0x%X\n", c.mX, c.mMask);
    }
    for (const Stroke& st : scene.mStrokes)
        fprintf(f, "stroke %X %.9g %.9g %.9g %.9g\n", st.mColour, st.mX1, st.mY1, st.mX2, st.mY2);
    fclose(f);
    std::string text;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/printoutmodel.py " + scenePath + " " + outPath + " 2>&1",
                                        &text);
    EXPECT_EQ(status, 0) << text;
    const std::vector<uint8> raw = QVTestReadFile(outPath);
    std::vector<uint32> pixels(raw.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = raw[4 * i] | raw[4 * i + 1] << 8 | raw[4 * i + 2] << 16 | (uint32)raw[4 * i + 3] << 24;
    return pixels;
}

// Lines of a 7-pin head with a few columns each, near both paper edges and in between, and
// strokes: two crossing ones of different colours, a zero-length one, a diagonal one.
inline Scene MixedScene() {
    Scene s{QVPrinterGraphicsSpec::k1025, {}, {}};
    s.mLines = {
        {8.0f, {{0.1f, 0x7F}, {0.45f, 0x55}, {3.0f, 0x01}, {3.2f, 0x40}, {12.5f, 0x7F}}},
        {11.5f, {{215.8f, 0x7F}, {214.9f, 0x2A}, {6.0f, 0x08}}},
        {4.0f, {{20.0f, 0x41}, {20.3f, 0x41}}},  // a reverse feed: sorted in before the first line
    };
    const uint32 red = 0x400000, blue = 0x000040, green = 0x002A00;
    s.mStrokes = {
        {red, 14.0f, 6.0f, 24.0f, 6.0f},
        {blue, 19.0f, 3.5f, 19.0f, 9.0f},   // crosses the red one: red stays where both lie
        {green, 26.0f, 7.0f, 26.0f, 7.0f},  // zero length: its end-point dot alone
        {0x101010, 205.0f, 2.0f, 216.5f, 13.0f},
        {green, 0.0f, 14.0f, 0.0004f, 14.0004f},  // below 10^-6 mm squared: dots only
    };
    return s;
}

}  // namespace printout_fixture
