#include <pixmap/pixmaptoken.h>

#include <pixmap/pixmap.h>

namespace {

constexpr KQPixmapPlaneSiting kTokenNoSiting{0, 0, 0, 0};

constexpr KQPixmapSamplingInfo TokenFrameSiting(KQPixmapPlaneSiting s) { return {false, s, s, kTokenNoSiting, kTokenNoSiting}; }

}  // namespace

const KQPixmapSamplingInfo kPixmapSamplingInfo[nsKQPixmapToken::kSamplingCount] = {
    TokenFrameSiting(kTokenNoSiting),
    TokenFrameSiting(kTokenNoSiting),
    TokenFrameSiting({-4, 0, 1, 0}),
    TokenFrameSiting({0, 0, 1, 0}),
    TokenFrameSiting({-4, 0, 1, 1}),
    {true, {-4, -2, 1, 1}, {-4, -2, 1, 1}, {-4, 2, 1, 1}, {-4, 2, 1, 1}},
    TokenFrameSiting({-4, -2, 1, 1}),
    TokenFrameSiting({-4, 2, 1, 1}),
    TokenFrameSiting({0, 0, 1, 1}),
    {true, {-4, 0, 1, 1}, {-4, 0, 1, 1}, kTokenNoSiting, kTokenNoSiting},
    TokenFrameSiting({-6, 0, 2, 0}),
    TokenFrameSiting({-6, 0, 2, 2}),
};

namespace {

constexpr uint32 MakeFormatToken(uint32 type, uint32 sampling, uint32 space) {
    return type | sampling << nsKQPixmapToken::kSamplingShift | space << nsKQPixmapToken::kSpaceShift;
}

// Indexed by format; Null and ARGB8888 have none.
constexpr uint32 kTokenOfFormat[kKQPixmapFormatCount] = {
    0,
    MakeFormatToken(1, 1, 1),    // Pal1
    MakeFormatToken(2, 1, 1),    // Pal2
    MakeFormatToken(3, 1, 1),    // Pal4
    MakeFormatToken(4, 1, 1),    // Pal8
    MakeFormatToken(7, 1, 3),    // XRGB1555
    MakeFormatToken(6, 1, 3),    // RGB565
    MakeFormatToken(8, 1, 3),    // RGB888
    MakeFormatToken(9, 1, 3),    // XRGB8888
    MakeFormatToken(4, 1, 5),    // Y8
    MakeFormatToken(17, 2, 11),  // UYVY
    MakeFormatToken(18, 2, 11),  // YUYV
    MakeFormatToken(9, 1, 11),   // XVYU
    MakeFormatToken(16, 1, 11),  // YUV444
    MakeFormatToken(16, 2, 11),  // YUV422
    MakeFormatToken(16, 4, 11),  // YUV420
    MakeFormatToken(16, 3, 11),  // YUV422C
    MakeFormatToken(16, 8, 11),  // YUV420C
    MakeFormatToken(12, 2, 11),  // YUV422_16F
    MakeFormatToken(17, 2, 12),  // UYVY_709
    MakeFormatToken(20, 4, 11),  // NV12
    MakeFormatToken(4, 1, 7),    // I8
    MakeFormatToken(18, 2, 12),  // YUYV_709
    MakeFormatToken(16, 1, 12),  // YUV444_709
    MakeFormatToken(16, 2, 12),  // YUV422_709
    MakeFormatToken(16, 4, 12),  // YUV420_709
    MakeFormatToken(17, 2, 13),  // UYVY_FR
    MakeFormatToken(18, 2, 13),  // YUYV_FR
    MakeFormatToken(16, 1, 13),  // YUV444_FR
    MakeFormatToken(16, 2, 13),  // YUV422_FR
    MakeFormatToken(16, 4, 13),  // YUV420_FR
    MakeFormatToken(17, 2, 14),  // UYVY_709_FR
    MakeFormatToken(18, 2, 14),  // YUYV_709_FR
    MakeFormatToken(16, 1, 14),  // YUV444_709_FR
    MakeFormatToken(16, 2, 14),  // YUV422_709_FR
    MakeFormatToken(16, 4, 14),  // YUV420_709_FR
    0,                     // ARGB8888
};

}  // namespace

uint32 KQPixmapGetFormatTokenFromFormat(int format) {
    return (unsigned)format < (unsigned)kKQPixmapFormatCount ? kTokenOfFormat[format] : 0;
}

const KQPixmapSamplingInfo* KQPixmapGetSamplingInfo(uint32 token) {
    const uint32 index = nsKQPixmapToken::Sampling(token);
    return &kPixmapSamplingInfo[index < nsKQPixmapToken::kSamplingCount ? index : 0];
}
