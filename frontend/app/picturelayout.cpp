/*
 * Sizes the picture by stretch mode within the free area, scales it by the zoom, then places it
 * around the area's centre and snaps its position. The mode sets just the width and height; zoom,
 * pan and snap then apply to every mode alike.
 */
#include <frontend/app/picturelayout.h>

#include <algorithm>
#include <cmath>

namespace {

float LayoutSnapError(float e) { return e - std::round(e); }

}  // namespace

QVPictureRect QVComputePictureLayout(const QVPictureLayoutInputs& in) {
    const float aw = in.mWindowW - in.mInsetSide;
    const float ah = in.mWindowH - in.mMenuBarHeight - in.mInsetBottom;
    const float saw = std::max(aw, 1.0f);
    const float sah = std::max(ah, 1.0f);

    float w = saw;
    float h = sah;
    switch (in.mStretchMode) {
        case 1:
        case 4: {
            const double tw = (double)in.mRawFrameW * in.mPixelAspectRatio;
            const double th = (double)in.mRawFrameH;
            double s = std::min((double)saw / tw, (double)sah / th);
            // Above 1 the scale drops to a whole number; the factor 1.0001 lets 2.9999 count as 3.
            // At or below 1 it stays fractional.
            if (in.mStretchMode == 4 && s > 1)
                s = std::floor(s * 1.0001);
            w = (float)(tw * s);
            h = (float)(th * s);
            break;
        }
        case 2:
        case 3: {
            const float fw = (float)std::max(in.mFrameW, 1);
            const float fh = (float)std::max(in.mFrameH, 1);
            if (in.mStretchMode == 3) {
                const float k = std::floor(std::min(saw / fw, sah / fh));
                // A frame larger than the area gives k below 1 and goes on to the fractional fit
                // of mode 2.
                if (k >= 1) {
                    w = fw * k;
                    h = fh * k;
                    break;
                }
            }
            if (sah * fw > saw * fh) {
                w = saw;
                h = saw * fh / fw;
            } else {
                w = sah * fw / fh;
                h = sah;
            }
            break;
        }
        default:
            break;
    }

    w *= in.mZoom;
    h *= in.mZoom;

    const float x0 = aw / 2 - (0.5f + in.mPanX) * w;
    const float x1 = aw / 2 + (0.5f - in.mPanX) * w;
    const float y0 = ah / 2 + in.mMenuBarHeight - (0.5f + in.mPanY) * h;
    const float y1 = ah / 2 + in.mMenuBarHeight + (0.5f - in.mPanY) * h;

    QVPictureRect r;
    // Shifts by the mean error of both edges: 10.25 and 110.75 give 0.25 and -0.25, so nothing
    // moves.
    r.x = x0 - (LayoutSnapError(x0) + LayoutSnapError(x1)) / 2;
    r.y = y0 - (LayoutSnapError(y0) + LayoutSnapError(y1)) / 2;
    r.w = x1 - x0;
    r.h = y1 - y0;
    return r;
}
