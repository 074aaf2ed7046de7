/*
 * Draws a picture once in Init and afterwards only samples it. Init fills the triangles from large
 * to small, so a later one paints over those before it. ReadVideoSample turns a sample position
 * into a picture position and blends two neighbouring pixels of one row. Before Init the picture
 * is black, since the array starts at zero.
 */
#include <devices/port/videogenerator.h>

#include <core/devicedefinitions.h>

#include <algorithm>
#include <cmath>

namespace {

struct Point {
    float x, y;
};

// Twice the signed area of (a, b, p): which side of the edge a-b the point lies on.
float Side(const Point& a, const Point& b, float px, float py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

}  // namespace

QVDeviceVideoGenerator::QVDeviceVideoGenerator() { mbSaveStateAgnostic = true; }

void QVDeviceVideoGenerator::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("videogenerator");
}

void QVDeviceVideoGenerator::Init() {
    constexpr float kTwoPi = 6.28318530717958647692f;
    for (int i = 1; i <= 15; ++i) {
        const float d = (float)(63 - i) * 200.0f / 64.0f;
        Point v[3];
        for (int k = 0; k < 3; ++k) {
            // k steps 120 degrees and i steps 8; d falls from 193.75 at i = 1 to 150 at i = 15.
            const float theta = ((float)i / 15.0f + (float)k) / 3.0f * kTwoPi;
            v[k] = {320.0f + d * std::cos(theta), 240.0f - d * std::sin(theta)};
        }
        const float minX = std::min({v[0].x, v[1].x, v[2].x});
        const float maxX = std::max({v[0].x, v[1].x, v[2].x});
        const float minY = std::min({v[0].y, v[1].y, v[2].y});
        const float maxY = std::max({v[0].y, v[1].y, v[2].y});
        const int x0 = std::max(0, (int)std::floor(minX));
        const int x1 = std::min(kWidth - 1, (int)std::ceil(maxX));
        const int y0 = std::max(0, (int)std::floor(minY));
        const int y1 = std::min(kHeight - 1, (int)std::ceil(maxY));
        const uint8 level = (uint8)(17 * i);
        for (int py = y0; py <= y1; ++py) {
            for (int px = x0; px <= x1; ++px) {
                const float cx = (float)px + 0.5f;
                const float cy = (float)py + 0.5f;
                const float s0 = Side(v[0], v[1], cx, cy);
                const float s1 = Side(v[1], v[2], cx, cy);
                const float s2 = Side(v[2], v[0], cx, cy);
                // Taking either sign makes the test independent of the order in which the corners
                // run.
                if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
                    mPicture[py * kWidth + px] = level;
            }
        }
    }
}

uint32 QVDeviceVideoGenerator::ReadVideoSample(float x, int y) const {
    if (y < 0 || y >= kHeight)
        return 0;
    // The position in 1/256 pixel, pixel centres on multiples of 256.
    const sint32 p = (sint32)((x - 8.0f) * 0.90909094f * 256.0f - 128.0f + 0.5f);
    // x = 360 gives p = 81792, halfway between pixels 319 and 320. The limits let a position run
    // up to one pixel past the end centres, where it fades to black.
    if (p < -256 || p > 163839)
        return 0;
    const uint8* row = mPicture + y * kWidth;
    sint32 a, b;
    if (p < 0) {
        a = 0;
        b = row[0];
    } else if (p > 163583) {
        a = row[kWidth - 1];
        b = 0;
    } else {
        // p is at most 163583 here, so the right neighbour is at most 639.
        a = row[p >> 8];
        b = row[(p >> 8) + 1];
    }
    // The 128 rounds: from 17 to 34 at fraction 128 this gives 17 + (2304 >> 8) = 26. For a
    // negative p the low eight bits still count up from the left.
    const sint32 level = a + (((b - a) * (p & 255) + 128) >> 8);
    return (uint32)level * 0x010101;
}

bool QVCreateDeviceVideoGenerator(const QVPropertySet&, IQVDevice** device) {
    auto* gen = new QVDeviceVideoGenerator;
    gen->AddRef();
    *device = gen;
    return true;
}
