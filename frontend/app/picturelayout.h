// Where the emulated picture goes in the main window: the stretch mode's size in the area left
// by the menu bar and the on-screen keyboard, the zoom, the pan, and a snap that moves the
// picture onto whole pixels without resizing it.
#pragma once

struct QVPictureLayoutInputs {
    float mWindowW = 0;  // logical units
    float mWindowH = 0;
    float mMenuBarHeight = 0;
    float mInsetBottom = 0;
    float mInsetSide = 0;
    // 0 fit to window, 1 preserve aspect ratio, 2 square pixels, 3 integral square pixels,
    // 4 integral preserve aspect ratio; any other value acts as 0.
    int mStretchMode = 0;
    int mRawFrameW = 1;  // GTIA's raw frame format
    int mRawFrameH = 1;
    double mPixelAspectRatio = 1.0;
    int mFrameW = 1;  // GTIA's frame size
    int mFrameH = 1;
    float mZoom = 1.0f;
    float mPanX = 0;  // units of the picture size
    float mPanY = 0;
};

struct QVPictureRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
};

QVPictureRect QVComputePictureLayout(const QVPictureLayoutInputs& in);
