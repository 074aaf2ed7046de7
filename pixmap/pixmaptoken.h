// Format tokens: the 32-bit description of a row's samples that the conversion pipeline works
// on, and the chroma siting records that its sampling field selects.
//
// Bits 0-5 are the pixel type, bits 6-11 the chroma sampling (an index into the siting table),
// bits 12-17 the colour space; the bits above are carried along untouched.
#pragma once

#include <base/types.h>

namespace nsKQPixmapToken {

enum : uint32 {
    kTypeMask = 0x3F,
    kSamplingShift = 6,
    kSamplingMask = 0x3F << kSamplingShift,
    kSpaceShift = 12,
    kSpaceMask = 0x3F << kSpaceShift,
};

// Pixel types.
enum : uint32 {
    kType_Pal1 = 1,
    kType_Pal2 = 2,
    kType_Pal4 = 3,
    kType_B8 = 4,           // one byte a sample
    kType_R5G6B5 = 6,
    kType_X1R5G5B5 = 7,
    kType_R8G8B8 = 8,       // bytes B, G, R
    kType_X8R8G8B8 = 9,     // bytes B, G, R, X
    kType_16F = 10,         // one half float a sample
    kType_16Fx3 = 12,       // three planes of half floats
    kType_32F = 13,         // one float a sample
    kType_32Fx4 = 14,       // four floats a pixel: R, G, B, A
    kType_32Fx3 = 15,       // three planes of floats
    kType_B8x3 = 16,        // three planes of bytes
    kType_B8G8_R8G8 = 17,   // 4:2:2 Cb, Y0, Cr, Y1
    kType_G8B8_G8R8 = 18,   // 4:2:2 Y0, Cb, Y1, Cr
    kType_B8_B8R8 = 20,     // a byte plane and a plane of Cb, Cr pairs
    kType_B8R8 = 21,        // Cb, Cr pairs
};

// Chroma sampling indices.
enum : uint32 {
    kSampling_None = 0,
    kSampling_444 = 1,
    kSampling_422 = 2,        // chroma on the even luma columns
    kSampling_422_Centred = 3,
    kSampling_420 = 4,        // on the even columns, between two rows
    kSampling_420_Interlaced = 5,
    kSampling_420_Field1 = 6,
    kSampling_420_Field2 = 7,
    kSampling_420_Centred = 8,
    kSampling_420_FieldFlag = 9,
    kSampling_411 = 10,
    kSampling_410 = 11,
    kSamplingCount = 12,
};

// Colour spaces, already in place (bits 12-17).
enum : uint32 {
    kSpace_Pal = 1 << kSpaceShift,
    kSpace_RGB = 3 << kSpaceShift,
    kSpace_Y601 = 5 << kSpaceShift,        // luma only, Rec. 601 limited range
    kSpace_YFull = 7 << kSpaceShift,       // luma only, full range
    kSpace_YCbCr601 = 11 << kSpaceShift,   // limited range
    kSpace_YCbCr709 = 12 << kSpaceShift,
    kSpace_YCbCr601FR = 13 << kSpaceShift, // full range
    kSpace_YCbCr709FR = 14 << kSpaceShift,
};

constexpr uint32 Type(uint32 token) { return token & kTypeMask; }
constexpr uint32 Sampling(uint32 token) { return (token & kSamplingMask) >> kSamplingShift; }
constexpr uint32 Space(uint32 token) { return token & kSpaceMask; }
constexpr uint32 WithType(uint32 token, uint32 type) { return (token & ~(uint32)kTypeMask) | type; }

}  // namespace nsKQPixmapToken

// A chroma plane is the luma plane shifted right by xShift and yShift; each chroma sample's
// centre lies x/16 and y/16 of a chroma sample away from the centre of the luma block it covers.
struct KQPixmapPlaneSiting {
    sint32 x;
    sint32 y;
    sint32 xShift;
    sint32 yShift;
};

// cb and cr hold for the frame (or the first field); the Field2 records for the second field
// when fieldMode is set.
struct KQPixmapSamplingInfo {
    bool fieldMode;
    KQPixmapPlaneSiting cb;
    KQPixmapPlaneSiting cr;
    KQPixmapPlaneSiting cbField2;
    KQPixmapPlaneSiting crField2;
};

extern const KQPixmapSamplingInfo kPixmapSamplingInfo[nsKQPixmapToken::kSamplingCount];

// The token of a pixel format; 0 for Null, ARGB8888 and values outside the format range.
uint32 KQPixmapGetFormatTokenFromFormat(int format);

// The siting record of the token's sampling field; record 0 (no chroma) for an index of 12 or
// more.
const KQPixmapSamplingInfo* KQPixmapGetSamplingInfo(uint32 token);
