// Where the picture goes in the window, for each stretch mode with the menu bar, zoom and pan,
// and the snap that moves the picture onto whole pixels without resizing it.
#include <frontend/app/picturelayout.h>

#include <gtest/gtest.h>

namespace picturelayout_test {

struct LayoutCase {
    const char* name;
    float winW, winH, menu;
    int mode;
    int rawW, rawH;
    double par;
    float zoom, panX, panY;
    float x, y, w, h;
};

TEST(PictureLayout, StretchModesZoomPanAndMenuBar) {
    // Frame 336 x 224 (raw format and frame size alike unless stated).
    const LayoutCase cases[] = {
        {"fit", 1280, 720, 0, 0, 336, 224, 1, 1, 0, 0, 0, 0, 1280, 720},
        {"unknown mode fits", 1280, 720, 0, 9, 336, 224, 1, 1, 0, 0, 0, 0, 1280, 720},
        {"fit below the menu bar", 1280, 720, 20, 0, 336, 224, 1, 1, 0, 0, 0, 20, 1280, 700},
        // Wide window: full height, centred horizontally.
        {"square wide", 1280, 720, 0, 2, 336, 224, 1, 1, 0, 0, 100, 0, 1080, 720},
        // Tall window: full width, centred vertically.
        {"square tall", 400, 800, 0, 2, 336, 224, 1, 1, 0, 0, 0, 800.0f / 3, 400, 800.0f / 3},
        {"integral square", 1280, 720, 0, 3, 336, 224, 1, 1, 0, 0, 136, 24, 1008, 672},
        // Below one whole picture: the square-pixel fit.
        {"integral square, small", 300, 200, 0, 3, 336, 224, 1, 1, 0, 0, 0, 0, 300, 200},
        // Aspect ratio kept with the pixel aspect ratio: target 288 x 224, s = 720 / 224.
        {"aspect", 1280, 720, 0, 1, 336, 224, 288.0 / 336.0, 1, 0, 0, 177.142857f, 0, 925.714286f, 720},
        // Integral aspect: s = 2.9999 becomes 3.
        {"integral aspect 2.9999", 1007.9664f, 1000, 0, 4, 336, 224, 1, 1, 0, 0, 0, 164, 1008, 672},
        {"integral aspect 3.5", 1176, 1000, 0, 4, 336, 224, 1, 1, 0, 0, 84, 164, 1008, 672},
        {"integral aspect, fraction", 168, 112, 0, 4, 336, 224, 1, 1, 0, 0, 0, 0, 168, 112},
        {"zoom 2", 1280, 720, 0, 0, 336, 224, 1, 2, 0, 0, -640, -360, 2560, 1440},
        // Pan 0.5: the centre moves half a picture width to the left.
        {"pan x", 1280, 720, 0, 0, 336, 224, 1, 1, 0.5f, 0, -640, 0, 1280, 720},
        {"pan y below menu", 1280, 720, 20, 0, 336, 224, 1, 1, 0, -0.25f, 0, 195, 1280, 700},
    };
    for (const LayoutCase& c : cases) {
        QVPictureLayoutInputs in;
        in.mWindowW = c.winW;
        in.mWindowH = c.winH;
        in.mMenuBarHeight = c.menu;
        in.mStretchMode = c.mode;
        in.mRawFrameW = c.rawW;
        in.mRawFrameH = c.rawH;
        in.mPixelAspectRatio = c.par;
        in.mFrameW = c.rawW;
        in.mFrameH = c.rawH;
        in.mZoom = c.zoom;
        in.mPanX = c.panX;
        in.mPanY = c.panY;
        const QVPictureRect r = QVComputePictureLayout(in);
        EXPECT_NEAR(r.x, c.x, 1e-3) << c.name;
        EXPECT_NEAR(r.y, c.y, 1e-3) << c.name;
        EXPECT_NEAR(r.w, c.w, 1e-3) << c.name;
        EXPECT_NEAR(r.h, c.h, 1e-3) << c.name;
    }
}

TEST(PictureLayout, SnappingMovesThePictureWithoutResizingIt) {
    QVPictureLayoutInputs in;
    in.mWindowW = 10.3f;  // edges 0 and 10.3: errors 0 and 0.3, moved by -0.15
    in.mWindowH = 7.0f;
    const QVPictureRect r = QVComputePictureLayout(in);
    EXPECT_NEAR(r.x, -0.15f, 1e-5);
    EXPECT_NEAR(r.w, 10.3f, 1e-5);
    EXPECT_NEAR(r.y, 0.0f, 1e-5);
    EXPECT_NEAR(r.h, 7.0f, 1e-5);
    // Halves round away from zero: edges 0.5 and 2.5 have errors -0.5 and -0.5.
    in.mWindowW = 2.0f;
    in.mPanX = -0.25f;
    const QVPictureRect half = QVComputePictureLayout(in);
    EXPECT_NEAR(half.x, 1.0f, 1e-5);
    EXPECT_NEAR(half.w, 2.0f, 1e-5);
}

}  // namespace picturelayout_test
