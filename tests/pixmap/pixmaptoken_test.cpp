/*
 * Checks how a format number becomes a token that packs sample type, chroma sampling and colour
 * space, and how the sampling part selects a siting record. Expected tokens are composed from
 * separately written fields, so a wrong field in the format table shows up by itself. The last
 * test ties the siting records back to the chroma shifts of the format table, which must agree for
 * planes to be sized and sampled alike.
 */
#include <pixmap/pixmap.h>
#include <pixmap/pixmaptoken.h>

#include <gtest/gtest.h>

#include <cstring>

namespace pixmaptoken_test {

TEST(PixmapToken, EveryFormatHasItsTypeSamplingAndSpace) {
    struct Row {
        int format;
        uint32 type, sampling, space;
    };
    // Type / sampling / space of each format, written out as fields and composed here.
    const Row rows[] = {
        {kKQPixmapFormat_Pal1, 1, 1, 1},       {kKQPixmapFormat_Pal2, 2, 1, 1},
        {kKQPixmapFormat_Pal4, 3, 1, 1},       {kKQPixmapFormat_Pal8, 4, 1, 1},
        {kKQPixmapFormat_XRGB1555, 7, 1, 3},   {kKQPixmapFormat_RGB565, 6, 1, 3},
        {kKQPixmapFormat_RGB888, 8, 1, 3},     {kKQPixmapFormat_XRGB8888, 9, 1, 3},
        {kKQPixmapFormat_Y8, 4, 1, 5},         {kKQPixmapFormat_UYVY, 17, 2, 11},
        {kKQPixmapFormat_YUYV, 18, 2, 11},     {kKQPixmapFormat_XVYU, 9, 1, 11},
        {kKQPixmapFormat_YUV444, 16, 1, 11},   {kKQPixmapFormat_YUV422, 16, 2, 11},
        {kKQPixmapFormat_YUV420, 16, 4, 11},   {kKQPixmapFormat_YUV422C, 16, 3, 11},
        {kKQPixmapFormat_YUV420C, 16, 8, 11},  {kKQPixmapFormat_YUV422_16F, 12, 2, 11},
        {kKQPixmapFormat_UYVY_709, 17, 2, 12}, {kKQPixmapFormat_NV12, 20, 4, 11},
        {kKQPixmapFormat_I8, 4, 1, 7},         {kKQPixmapFormat_YUYV_709, 18, 2, 12},
        {kKQPixmapFormat_YUV444_709, 16, 1, 12}, {kKQPixmapFormat_YUV422_709, 16, 2, 12},
        {kKQPixmapFormat_YUV420_709, 16, 4, 12}, {kKQPixmapFormat_UYVY_FR, 17, 2, 13},
        {kKQPixmapFormat_YUYV_FR, 18, 2, 13},  {kKQPixmapFormat_YUV444_FR, 16, 1, 13},
        {kKQPixmapFormat_YUV422_FR, 16, 2, 13}, {kKQPixmapFormat_YUV420_FR, 16, 4, 13},
        {kKQPixmapFormat_UYVY_709_FR, 17, 2, 14}, {kKQPixmapFormat_YUYV_709_FR, 18, 2, 14},
        {kKQPixmapFormat_YUV444_709_FR, 16, 1, 14}, {kKQPixmapFormat_YUV422_709_FR, 16, 2, 14},
        {kKQPixmapFormat_YUV420_709_FR, 16, 4, 14},
    };
    // The count guards against a format being dropped from the table: numbers 0 to 36 are valid,
    // and Null and ARGB8888 have no token, which leaves 35.
    ASSERT_EQ(std::size(rows), 35u);
    for (const Row& r : rows) {
        SCOPED_TRACE(KQPixmapGetInfo(r.format).name);
        const uint32 token = KQPixmapGetFormatTokenFromFormat(r.format);
        // The type takes the low 6 bits, the sampling starts at bit 6 and the space at bit 12. For
        // NV12 that is 20 | 4 << 6 | 11 << 12 = 0xB114.
        EXPECT_EQ(token, r.type | r.sampling << 6 | r.space << 12);
        EXPECT_EQ(nsKQPixmapToken::Type(token), r.type);
        EXPECT_EQ(nsKQPixmapToken::Sampling(token), r.sampling);
        // Space returns its field still in place, unlike Type and Sampling, which shift theirs
        // down to a small number.
        EXPECT_EQ(nsKQPixmapToken::Space(token), r.space << 12);
    }
    // The three values the format table pins in hexadecimal.
    EXPECT_EQ(KQPixmapGetFormatTokenFromFormat(kKQPixmapFormat_NV12), 0xB114u);
    EXPECT_EQ(KQPixmapGetFormatTokenFromFormat(kKQPixmapFormat_I8), 0x7044u);
    EXPECT_EQ(KQPixmapGetFormatTokenFromFormat(kKQPixmapFormat_YUV422_16F), 0xB08Cu);
}

TEST(PixmapToken, NullArgbAndOutOfRangeFormatsHaveNone) {
    // The negative values matter because a check against the upper bound alone would let them
    // index before the table.
    for (int format : {(int)kKQPixmapFormat_Null, (int)kKQPixmapFormat_ARGB8888, 37, 100, -1, -1000000})
        EXPECT_EQ(KQPixmapGetFormatTokenFromFormat(format), 0u) << format;
}

TEST(PixmapToken, RelatedFormatsDifferInOneField) {
    const uint32 yuv422 = KQPixmapGetFormatTokenFromFormat(kKQPixmapFormat_YUV422);
    const uint32 yuv422c = KQPixmapGetFormatTokenFromFormat(kKQPixmapFormat_YUV422C);
    // XOR leaves just the differing bits, so equality proves that type and space match: 2 ^ 3 = 1
    // in the sampling field gives 0x40.
    EXPECT_EQ(yuv422 ^ yuv422c, (2u ^ 3u) << 6);
    const uint32 yuv420 = KQPixmapGetFormatTokenFromFormat(kKQPixmapFormat_YUV420);
    const uint32 yuv420_709 = KQPixmapGetFormatTokenFromFormat(kKQPixmapFormat_YUV420_709);
    EXPECT_EQ(yuv420 ^ yuv420_709, (11u ^ 12u) << 12);
}

TEST(PixmapToken, SitingRecordsAndOutOfRangeIndices) {
    for (uint32 i = 0; i < 64; ++i) {
        // The mask sets the type and space bits on both sides of the sampling field, so the lookup
        // has to ignore them. Indices 12 to 63 fall back to record 0 instead of reading past the
        // table.
        const KQPixmapSamplingInfo* info = KQPixmapGetSamplingInfo(i << 6 | 0x3F03F);
        EXPECT_EQ(info, &kPixmapSamplingInfo[i < 12 ? i : 0]) << i;
    }
    // Every record's Cb and Cr sitings agree.
    for (const KQPixmapSamplingInfo& r : kPixmapSamplingInfo) {
        EXPECT_EQ(memcmp(&r.cb, &r.cr, sizeof r.cb), 0);
        EXPECT_EQ(memcmp(&r.cbField2, &r.crField2, sizeof r.cb), 0);
    }
    // The chroma plane of each subsampled format matches the format table's shifts.
    for (int format = 1; format < kKQPixmapFormatCount; ++format) {
        const KQPixmapFormatInfo& fi = KQPixmapGetInfo(format);
        if (!fi.chromaPlanes)
            continue;
        const KQPixmapSamplingInfo* s = KQPixmapGetSamplingInfo(KQPixmapGetFormatTokenFromFormat(format));
        EXPECT_EQ(s->cb.xShift, fi.chromaWidthShift) << fi.name;
        EXPECT_EQ(s->cb.yShift, fi.chromaHeightShift) << fi.name;
    }
    const KQPixmapSamplingInfo& interlaced = kPixmapSamplingInfo[5];
    EXPECT_TRUE(interlaced.fieldMode);
    // The two fields are sited at equal distances on opposite sides vertically, so swapping them
    // would flip both signs.
    EXPECT_EQ(interlaced.cb.y, -2);
    EXPECT_EQ(interlaced.cbField2.y, 2);
    EXPECT_EQ(kPixmapSamplingInfo[10].cb.x, -6);
    // A shift of 2 means chroma at a quarter of the luma height.
    EXPECT_EQ(kPixmapSamplingInfo[11].cb.yShift, 2);
}

}  // namespace pixmaptoken_test
