/*
 * Plans the conversion between two pixel formats and has a generator build the blitter for it. A
 * format is described by a token of type, chroma sampling and colour space; the router loads the
 * source, brings its token to the destination's space, then to its type and sampling, emitting
 * generator operations on the way. These work on a stack of images, where a planar triple lies as
 * Cr, Y, Cb with Cb on top. The uint32 helpers return the token of what the stack then holds, and
 * later decisions rest on it. A pair with no way through throws NoRoute and ends as a null
 * blitter.
 */
#include <pixmap/createblitter.h>

#include <pixmap/genycbcr.h>
#include <pixmap/pixmaptoken.h>
#include <pixmap/uberblittergen.h>

namespace {
namespace blitroute {

// Thrown by a route step that has no way on; the planner then returns no blitter.
struct NoRoute {};

// Spaces and types as plain numbers.
enum : uint32 {
    // The values are those of the token's space field: SpaceOf results are compared with them
    // directly, and some calls shift them left by 12 to form a token. They have to stay below 16,
    // because kSamplingSpaceBits carries only four space bits.
    kPal = 1,
    kRGB = 3,
    kY601 = 5,
    kYFull = 7,
    kYCC601 = 11,
    kYCC709 = 12,
    kYCC601FR = 13,
    kYCC709FR = 14,
};

constexpr uint32 kSamplingSpaceBits = 0xF3C0;  // sampling bits 6-9 and space bits 12-15

inline uint32 TypeOf(uint32 t) { return t & nsKQPixmapToken::kTypeMask; }
inline uint32 SpaceOf(uint32 t) { return (t >> nsKQPixmapToken::kSpaceShift) & 63; }
inline uint32 SamplingOf(uint32 t) { return nsKQPixmapToken::Sampling(t); }
inline uint32 WithType(uint32 t, uint32 type) { return nsKQPixmapToken::WithType(t, type); }
// Both fields are cleared before the new ones are OR-ed in, or old and new bits would mix. The
// sampling bits survive, so a triple still describes its chroma size after a colour step.
inline uint32 WithSpaceType(uint32 t, uint32 space, uint32 type) {
    return (t & ~(uint32)(nsKQPixmapToken::kTypeMask | nsKQPixmapToken::kSpaceMask)) | space << nsKQPixmapToken::kSpaceShift |
           type;
}
// A packed 4:2:2 token: the space and the bits above it, no sampling.
inline uint32 Packed(uint32 t, uint32 type) { return (t & ~(uint32)0xFFF) | type; }

// Divides by 2^shift rounding up, so an odd size keeps its last chroma sample: 5 with shift 1 is
// -(-5 >> 1) = -(-3) = 3. This depends on >> keeping the sign of a negative number.
inline sint32 ShiftUp(sint32 v, sint32 shift) { return -(-v >> shift); }

// Row bytes of a plane of w samples as loaded.
uint32 LoadRowBytes(uint32 type, uint32 w) {
    // Types of less than a byte per pixel round up to whole bytes: 5 pixels of type 3 take (5 + 1)
    // >> 1 = 3. Planar types are not listed, as Load works out their row bytes plane by plane.
    switch (type) {
        case 1: return (w + 7) >> 3;
        case 2: return (w + 3) >> 2;
        case 3: return (w + 1) >> 1;
        case 4: return w;
        case 6:
        case 7: return 2 * w;
        case 8: return 3 * w;
        case 9:
        case 13: return 4 * w;
        case 14: return 16 * w;
        // Two pixels share a four-byte block, so an odd width still takes its whole last block: w
        // = 5 gives 12 & ~3 = 12 bytes, w = 4 gives 10 & ~3 = 8.
        case 17:
        case 18: return (2 * w + 2) & ~3u;
        default: return 0;
    }
}

// Chroma position of a destination sample in source chroma samples (centres at 0.5, 1.5, ...),
// and the distance between destination samples.
float SitingOffset(sint32 sx, sint32 sxs, sint32 dx, sint32 dxs) {
    // Works in sixteenths of a sample, with 8 as the centre. From shift 1 to shift 0, both sited
    // at 0, (8 >> 1) - 0 - 8 = -4, which gives -4 / 16 + 0.5 = 0.25: the first output lies a
    // quarter into the first source sample. Equal sitings and shifts give 0.5, the centre of the
    // first sample.
    return (float)((((dx + 8) << dxs) >> sxs) - sx - 8) / 16.0f + 0.5f;
}

// From shift 1 to shift 0 this is 8 / 16 = 0.5, two outputs per source sample; the other way it is
// 32 / 16 = 2.
float SitingStep(sint32 sxs, sint32 dxs) { return (float)((16 << dxs) >> sxs) / 16.0f; }

// Emits the operations for one conversion and keeps no record of the stack itself: the token
// handed from method to method is the only description of it. A caller that ignores a returned
// token has to rebuild it by hand.
class Router {
public:
    Router(KQPixmapUberBlitterGenerator& gen, sint32 w, sint32 h) : mGen(gen), mW(w), mH(h) {}

    void Route(uint32 S, uint32 D);

private:
    uint32 Load(uint32 S);
    uint32 SplitPacked(uint32 S);
    uint32 SpaceStep(uint32 S, uint32 target);
    uint32 DropChroma(uint32 S, uint32 space);
    uint32 ChromaFromLuma(uint32 S, uint32 space);
    uint32 ConvertSampling(uint32 S, uint32 D);
    uint32 ConvertType(uint32 S, uint32 D, int depth = 0);
    // Each plane of the triple through one operation, the order Cr, Y, Cb kept.
    template<class Op>
    void OnTriple(Op op);
    void ResitePlane(const KQPixmapPlaneSiting& from, const KQPixmapPlaneSiting& to, uint32 cw, uint32 ch);

    // Held by reference, so the generator has to outlive the router; CreateBlitter uses the router
    // as a temporary next to it.
    KQPixmapUberBlitterGenerator& mGen;
    // Size in luma pixels, the same for source and destination. Chroma sizes are derived from it
    // through the shifts of the sampling in force.
    sint32 mW;
    sint32 mH;
};

uint32 Router::Load(uint32 S) {
    const KQPixmapSamplingInfo& si = *KQPixmapGetSamplingInfo(S & 0x3C0);
    const uint32 w = (uint32)mW, h = (uint32)mH;
    const uint32 cw = (uint32)ShiftUp(mW, si.cr.xShift), ch = (uint32)ShiftUp(mH, si.cr.yShift);
    const uint32 T = S & kSamplingSpaceBits;
    // Pushes plane 2, then 0, then 1, which sets up the Cr, Y, Cb order that OnTriple, DropChroma
    // and ConvertSampling count on. The planes carry a single-plane type, while the token returned
    // by Load still names the whole triple.
    const auto planes = [&](uint32 type, uint32 bytes) {
        mGen.ldsrc(0, 2, 0, 0, cw, ch, T | type, bytes * cw);
        mGen.ldsrc(0, 0, 0, 0, w, h, T | type, bytes * w);
        mGen.ldsrc(0, 1, 0, 0, cw, ch, T | type, bytes * cw);
    };
    switch (TypeOf(S)) {
        case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 13: case 14: case 17: case 18:
            mGen.ldsrc(0, 0, 0, 0, w, h, S, LoadRowBytes(TypeOf(S), w));
            break;
        case 16: planes(4, 1); break;
        case 12: planes(10, 2); break;
        case 15: planes(13, 4); break;
        case 20:
            // Leaves Y below the interleaved chroma plane, the order in which SplitPacked expects
            // them. A chroma row holds two bytes per sample, hence 2 * cw.
            mGen.ldsrc(0, 0, 0, 0, w, h, T | 4, w);
            mGen.ldsrc(0, 1, 0, 0, cw, ch, T | 21, 2 * cw);
            break;
        default: throw NoRoute();
    }
    return S;
}

// Interleaved YCbCr into three byte planes, Cr, Y, Cb. The chroma plane of type 20 is sited
// as its token says.
uint32 Router::SplitPacked(uint32 S) {
    const uint32 w = (uint32)mW, h = (uint32)mH;
    const uint32 hw = (w + 1) >> 1;
    switch (TypeOf(S)) {
        case 20: {
            const KQPixmapSamplingInfo& si = *KQPixmapGetSamplingInfo(S);
            const uint32 cw = (uint32)ShiftUp(mW, si.cb.xShift), ch = (uint32)ShiftUp(mH, si.cb.yShift);
            // The stack goes from Y, C to Y, C, C; byte 1 of the top copy becomes Cr, and the two
            // swaps turn Y, C, Cr into Cr, Y, C. Extracting byte 0 of what is on top then
            // completes Cr, Y, Cb.
            mGen.dup();
            mGen.extract_8in16(1, cw, ch);
            mGen.swap(2);
            mGen.swap(1);
            mGen.extract_8in16(0, cw, ch);
            break;
        }
        case 17:
        case 18: {
            // The blocks are Cb Y Cr Y for type 17 and Y Cb Y Cr for type 18, which decides the
            // byte offsets below. Chroma is one byte in every four, giving hw samples per row;
            // luma is one byte in every two, giving w.
            const bool uyvy = TypeOf(S) == 17;
            mGen.dup();
            mGen.dup();
            mGen.extract_8in32(uyvy ? 2 : 3, hw, h);
            mGen.swap(2);
            mGen.extract_8in16(uyvy ? 1 : 0, w, h);
            mGen.swap(1);
            mGen.extract_8in32(uyvy ? 0 : 1, hw, h);
            break;
        }
        default: return S;
    }
    return (S & kSamplingSpaceBits) | nsKQPixmapToken::kType_B8x3;
}

void Router::Route(uint32 S, uint32 D) {
    S = Load(S);

    // Compares the space together with all bits above it. Colour steps need one Cb and one Cr for
    // each pixel, so packed sources are split and subsampled or offset chroma is brought to
    // sampling 1 before the first step.
    if (S >> 12 != D >> 12) {
        S = SplitPacked(S);
        const KQPixmapSamplingInfo& si = *KQPixmapGetSamplingInfo(S);
        if (si.cb.x || si.cb.y || si.cr.x || si.cr.y || si.cr.xShift || si.cr.yShift)
            S = ConvertSampling(S, 1 << nsKQPixmapToken::kSamplingShift);
        // One call may reach only an intermediate space, so it is repeated with the new token.
        // Palette to kY601 takes three steps: to RGB, to kYCC601, then dropping the chroma. The
        // limit of 8 ends a route that does not arrive.
        for (int steps = 0; SpaceOf(S) != SpaceOf(D); ++steps) {
            if (steps >= 8)
                throw NoRoute();
            S = SpaceStep(S, SpaceOf(D));
        }
    }

    if (TypeOf(S) != TypeOf(D)) {
        // When the sampling has to change too, the route stops at separate planes first:
        // interleaved chroma cannot be resited as it is, and ConvertSampling works on half floats
        // as 32-bit floats. The last ConvertType then makes the real destination type.
        uint32 d = TypeOf(D);
        if (SamplingOf(S) != SamplingOf(D)) {
            if (d == nsKQPixmapToken::kType_B8_B8R8)
                d = nsKQPixmapToken::kType_B8x3;
            else if (d == nsKQPixmapToken::kType_16Fx3)
                d = nsKQPixmapToken::kType_32Fx3;
        }
        // D's sampling bits go along because the packed 4:2:2 cases of ConvertType compare them
        // and resite the chroma before interleaving.
        S = ConvertType(S, (D & kSamplingSpaceBits) | d);
    }
    // Only these types have separate chroma planes to resite. Two byte-planar formats that differ
    // just in sampling skip the type block above and are converted here.
    const uint32 type = TypeOf(S);
    if ((type == 12 || type == 15 || type == 16) && SamplingOf(S) != SamplingOf(D))
        S = ConvertSampling(S, D);
    // Does nothing if the type already matches. Otherwise it undoes the detours, for example 15
    // back to 12, or 16 to 20.
    ConvertType(S, D);
}

uint32 Router::DropChroma(uint32 S, uint32 space) {
    // Cr, Y, Cb becomes Cr, Y, then Y, Cr, and finally Y alone. The token must then name the
    // single-plane counterpart of the triple's type, so that ConvertType picks one-plane
    // operations: from 12 it continues as 10, 13 and 4.
    mGen.pop();
    mGen.swap(1);
    mGen.pop();
    switch (TypeOf(S)) {
        case 12: S = WithSpaceType(S, space, 10); break;
        case 16: S = WithSpaceType(S, space, 4); break;
        case 15: S = WithSpaceType(S, space, 13); break;
        default: throw NoRoute();
    }
    return ConvertType(S, 4);
}

// Neutral chroma for a luma plane: one fill node serves as Cb and Cr.
uint32 Router::ChromaFromLuma(uint32 S, uint32 space) {
    const KQPixmapSamplingInfo& si = *KQPixmapGetSamplingInfo(S);
    // Rounds up like ShiftUp: for mW = 5 and shift 1, (4 >> 1) + 1 = 3.
    const uint32 cw = (uint32)(((mW - 1) >> si.cr.xShift) + 1);
    const uint32 ch = (uint32)(((mH - 1) >> si.cr.yShift) + 1);
    mGen.ldconst(128, cw, cw, ch, WithSpaceType(S, space, 4));
    // From Y, C the stack becomes Y, C, C, and the swaps move Y to the middle.
    mGen.dup();
    mGen.swap(2);
    mGen.swap(1);
    return WithSpaceType(S, space, nsKQPixmapToken::kType_B8x3);
}

// One step towards the target space; an intermediate space is looked up again within the step.
uint32 Router::SpaceStep(uint32 S, uint32 target) {
    const KQPixmapGenYCbCrBasis& b601 = g_KQPixmapGenYCbCrBasis_601;
    const KQPixmapGenYCbCrBasis& b709 = g_KQPixmapGenYCbCrBasis_709;
    uint32 t = target;
    // A continue only changes the space being looked for and emits nothing; a return follows an
    // emitted conversion. Palette to kY601 looks up kY601, kYCC601 and kRGB, three of the four
    // rounds, before it emits the palette lookup.
    for (int hop = 0; hop < 4; ++hop) {
        const uint32 s = SpaceOf(S), type = TypeOf(S);
        const bool triple = type == 15 || type == 16;
        switch (t) {
            case kRGB:
                switch (s) {
                    case kPal:
                        switch (type) {
                            case 1: mGen.conv_Pal1_to_8888(0); break;
                            case 2: mGen.conv_Pal2_to_8888(0); break;
                            case 3: mGen.conv_Pal4_to_8888(0); break;
                            case 4: mGen.conv_Pal8_to_8888(0); break;
                            default: throw NoRoute();
                        }
                        return WithSpaceType(S, kRGB, 9);
                    case kY601: t = kYCC601; continue;
                    case kYFull: t = kYCC601FR; continue;
                    case kYCC601:
                    case kYCC709: {
                        const bool is601 = s == kYCC601;
                        // The colour operations take 32-bit float or byte triples, so half floats
                        // are widened first. The float path yields type 14, the byte path type 9.
                        if (type == 12)
                            S = ConvertType(S, 15);
                        if (TypeOf(S) == 15) {
                            is601 ? mGen.ycbcr601_to_rgb32_32f() : mGen.ycbcr709_to_rgb32_32f();
                            return WithSpaceType(S, kRGB, 14);
                        }
                        if (type != 16)
                            throw NoRoute();
                        is601 ? mGen.ycbcr601_to_rgb32() : mGen.ycbcr709_to_rgb32();
                        return WithSpaceType(S, kRGB, 9);
                    }
                    case kYCC601FR:
                    case kYCC709FR:
                        if (type != 16)
                            throw NoRoute();
                        mGen.ycbcr_to_rgb32_generic(s == kYCC601FR ? b601 : b709, false);
                        return WithSpaceType(S, kRGB, 9);
                    default: throw NoRoute();
                }
            case kY601:
            case kYFull: {
                const uint32 ycc = t == kY601 ? kYCC601 : kYCC601FR;
                if (s != ycc) {
                    t = ycc;
                    continue;
                }
                // Luma is the Y plane of the matching YCbCr space, so once that space is reached
                // no arithmetic on Y is left, only the removal of chroma and the change to bytes.
                return DropChroma(S, t);
            }
            case kYCC601:
            case kYCC709:
                switch (s) {
                    case kPal: t = kRGB; continue;
                    case kRGB:
                        // The encoding operations are fed 8888 pixels, so 565, 555, 888 and float
                        // RGB are brought to type 9 first.
                        S = ConvertType(S, 9);
                        t == kYCC601 ? mGen.rgb32_to_ycbcr601() : mGen.rgb32_to_ycbcr709();
                        return WithSpaceType(S, t, nsKQPixmapToken::kType_B8x3);
                    // Goes straight to either matrix: with neutral chroma the pixel is grey, and
                    // grey has the same Y in 601 and 709. Only a change of range needs arithmetic,
                    // which is why kYFull takes the way through kYCC601FR.
                    case kY601: return ChromaFromLuma(S, t);
                    case kYFull: t = kYCC601FR; continue;
                    case kYCC601:
                    case kYCC709:
                        // Only 601 to 709 and back remain here.
                        if (t == kYCC601)
                            mGen.ycbcr709_to_ycbcr601();
                        else if (type == 16)
                            mGen.ycbcr601_to_ycbcr709();
                        else
                            mGen.ycbcr_to_ycbcr_generic(b709, true, b601, true, kYCC709 << 12);
                        return WithSpaceType(S, t, type);
                    case kYCC601FR:
                    case kYCC709FR:
                        if (!triple)
                            throw NoRoute();
                        // The arguments give the destination basis and range flag, then those of
                        // the source; the flag is true for kYCC601 and kYCC709 and false for the
                        // FR spaces.
                        mGen.ycbcr_to_ycbcr_generic(t == kYCC601 ? b601 : b709, true, s == kYCC601FR ? b601 : b709, false,
                                                    t << 12);
                        return WithSpaceType(S, t, type);
                    default: throw NoRoute();
                }
            case kYCC601FR:
            case kYCC709FR: {
                const KQPixmapGenYCbCrBasis& B = t == kYCC601FR ? b601 : b709;
                switch (s) {
                    case kPal: t = kRGB; continue;
                    case kRGB:
                        S = ConvertType(S, 9);
                        mGen.rgb32_to_ycbcr_generic(B, false, t << 12);
                        return WithSpaceType(S, t, nsKQPixmapToken::kType_B8x3);
                    case kY601: t = kYCC601; continue;
                    case kYFull: return ChromaFromLuma(S, t);
                    case kYCC601:
                    case kYCC709:
                    case kYCC601FR:
                    case kYCC709FR:
                        if (!triple)
                            throw NoRoute();
                        mGen.ycbcr_to_ycbcr_generic(B, false, s == kYCC601 || s == kYCC601FR ? b601 : b709,
                                                    s == kYCC601 || s == kYCC709, t << 12);
                        return WithSpaceType(S, t, type);
                    default: throw NoRoute();
                }
            }
            default: throw NoRoute();
        }
    }
    throw NoRoute();
}

template<class Op>
void Router::OnTriple(Op op) {
    // With a, b, c from bottom to top, op meets c, then b, then a, and the last two swaps restore
    // a, b, c. op must replace the top image by exactly one, or the swaps would move the wrong
    // planes.
    op();
    mGen.swap(1);
    op();
    mGen.swap(2);
    op();
    mGen.swap(2);
    mGen.swap(1);
}

void Router::ResitePlane(const KQPixmapPlaneSiting& from, const KQPixmapPlaneSiting& to, uint32 cw, uint32 ch) {
    mGen.linear(SitingOffset(from.x, from.xShift, to.x, to.xShift), SitingStep(from.xShift, to.xShift), cw,
                SitingOffset(from.y, from.yShift, to.y, to.yShift), SitingStep(from.yShift, to.yShift), ch);
}

// Both chroma planes of the triple from the siting of S to that of D.
uint32 Router::ConvertSampling(uint32 S, uint32 D) {
    // The caller gets type 15 back instead of 12 and has to go on with the returned token; Route
    // returns to 12 in its last ConvertType.
    if (TypeOf(S) == 12) {
        OnTriple([this] { mGen.conv_16F_to_32F(); });
        S = WithType(S, 15);
    }
    const KQPixmapSamplingInfo& p = *KQPixmapGetSamplingInfo(S);
    const KQPixmapSamplingInfo& q = *KQPixmapGetSamplingInfo(D);
    // No format is sited by field.
    if (p.fieldMode || q.fieldMode)
        throw NoRoute();
    const uint32 cw = (uint32)ShiftUp(mW, q.cb.xShift), ch = (uint32)ShiftUp(mH, q.cb.yShift);
    // Swapping the outer planes brings Cr to the top, and the second swap restores the order with
    // Cb on top. Y stays in the middle untouched. Of D only the sampling bits are used, so a bare
    // sampling value will do.
    mGen.swap(2);
    ResitePlane(p.cr, q.cr, cw, ch);
    mGen.swap(2);
    ResitePlane(p.cb, q.cb, cw, ch);
    return (S & ~(uint32)nsKQPixmapToken::kSamplingMask) | (D & nsKQPixmapToken::kSamplingMask);
}

// From S's type to D's, one conversion at a time; "via" steps reach an intermediate type first.
uint32 Router::ConvertType(uint32 S, uint32 D, int depth) {
    // D may be a full token or a bare type number, as in the recursive calls. A bare number has no
    // sampling bits, which works because no via is 17 or 18, the targets that read D's sampling. S
    // keeps its own space throughout.
    if (depth > 4)
        throw NoRoute();
    const uint32 target = TypeOf(D);
    const uint32 w = (uint32)mW, h = (uint32)mH;
    while (TypeOf(S) != target) {
        const uint32 g = TypeOf(S);
        uint32 via = 0;
        switch (target) {
            case 4:
                if (g == 10)
                    via = 13;
                else if (g == 13) {
                    mGen.conv_32F_to_8();
                    S = WithType(S, 4);
                } else if (g == 16) {
                    mGen.pop();
                    mGen.swap(1);
                    mGen.pop();
                    S = WithType(S, 4);
                } else
                    via = 16;
                break;
            case 6:
            case 7: {
                const bool to565 = target == 6;
                if (g == 9) {
                    to565 ? mGen.conv_8888_to_565() : mGen.conv_8888_to_555();
                    S = WithType(S, target);
                } else if (g == (to565 ? 7u : 6u)) {
                    to565 ? mGen.conv_555_to_565() : mGen.conv_565_to_555();
                    S = WithType(S, target);
                } else
                    via = g == 17 || g == 18 ? 16 : 9;
                break;
            }
            case 8:
                if (g == 9) {
                    mGen.conv_8888_to_888();
                    S = WithType(S, 8);
                } else
                    via = 9;
                break;
            case 9:
                switch (g) {
                    case 6: mGen.conv_565_to_8888(); break;
                    case 7: mGen.conv_555_to_8888(); break;
                    case 8: mGen.conv_888_to_8888(); break;
                    case 14: mGen.conv_X32F_to_8888(); break;
                    case 16:
                        // Interleaving puts one sample of each plane into every pixel, so all
                        // three planes need the full size.
                        if (SamplingOf(S) != 1)
                            S = ConvertSampling(S, 1 << nsKQPixmapToken::kSamplingShift);
                        mGen.interleave_X8R8G8B8();
                        break;
                    // Packed and float YCbCr reach XVYU through byte planes.
                    case 12: case 15: case 17: case 18: case 20: via = 16; break;
                    default: throw NoRoute();
                }
                if (!via)
                    S = WithType(S, 9);
                break;
            case 12:
                if (g == 15) {
                    OnTriple([this] { mGen.conv_32F_to_16F(); });
                    S = WithType(S, 12);
                } else
                    via = 15;
                break;
            case 13:
                if (g == 10)
                    mGen.conv_16F_to_32F();
                else if (g == 4)
                    mGen.conv_8_to_32F();
                else
                    throw NoRoute();
                S = WithType(S, 13);
                break;
            case 15:
                if (g == 12)
                    OnTriple([this] { mGen.conv_16F_to_32F(); });
                else if (g == 16)
                    OnTriple([this] { mGen.conv_8_to_32F(); });
                else if (g == 17 || g == 18 || g == 20)
                    via = 16;
                else
                    throw NoRoute();
                if (!via)
                    S = WithType(S, 15);
                break;
            case 16:
                if (g == 12)
                    via = 15;
                else if (g == 15) {
                    OnTriple([this] { mGen.conv_32F_to_8(); });
                    S = WithType(S, 16);
                } else if (g == 17 || g == 18) {
                    // The returned token is not used: sampling 2 is set outright to match the
                    // half-width chroma just extracted, since a token made by Packed has no
                    // sampling bits left.
                    SplitPacked(S);
                    S = (S & ~(uint32)0xFFF) | 2 << nsKQPixmapToken::kSamplingShift | 16;
                } else if (g == 20) {
                    SplitPacked(S);
                    S = WithType(S, 16);
                } else
                    throw NoRoute();
                break;
            case 17:
            case 18: {
                const uint32 other = target == 17 ? 18 : 17;
                if (g == other) {
                    // Both layouts have the same blocks with the bytes of each 16-bit pair
                    // exchanged, so no planes are needed.
                    mGen.swap_8in16(w, h, (2 * w + 2) & ~3u);
                    S = Packed(S, target);
                } else if (g == 16) {
                    if (SamplingOf(S) != SamplingOf(D))
                        S = ConvertSampling(S, D);
                    target == 17 ? mGen.interleave_B8G8_R8G8() : mGen.interleave_G8B8_G8R8();
                    S = Packed(S, target);
                } else
                    via = 16;
                break;
            }
            case 20:
                if (g == 16) {
                    // Cr, Y, Cb becomes Cr, Cb, Y and then Y, Cb, Cr, which puts the two chroma
                    // planes together on top for interleaving and leaves Y below.
                    mGen.swap(1);
                    mGen.swap(2);
                    mGen.interleave_B8R8();
                    S = WithType(S, 20);
                } else
                    via = 16;
                break;
            default: throw NoRoute();
        }
        if (via) {
            // Converting to the type already held would change nothing, and the loop would ask for
            // the same via forever.
            if (via == g)
                throw NoRoute();
            S = ConvertType(S, via, depth + 1);
        }
    }
    return S;
}

kqautoptr<IKQPixmapBlitter> CreateBlitter(sint32 dstFormat, sint32 srcFormat, sint32 w, sint32 h) {
    // Tested before the tokens are looked up, so equal formats get a plain copy whether or not
    // they have a token.
    if (dstFormat == srcFormat)
        return KQCreatePixmapUberBlitterDirectCopy(KQPixmapLayout{}, KQPixmapLayout{});

    const uint32 S = KQPixmapGetFormatTokenFromFormat(srcFormat);
    const uint32 D = KQPixmapGetFormatTokenFromFormat(dstFormat);
    // No token; nothing converts into palette indices; nothing unpacks YCbCr held as XRGB8888.
    if (!S || !D || SpaceOf(D) == kPal || (TypeOf(S) == 9 && SpaceOf(S) != kRGB))
        return nullptr;

    KQPixmapUberBlitterGenerator gen;
    // Only NoRoute is turned into null; other exceptions pass on to the caller. The partly filled
    // generator is dropped with the scope.
    try {
        Router(gen, w, h).Route(S, D);
    } catch (const NoRoute&) {
        return nullptr;
    }
    return gen.create();
}

}  // namespace blitroute
}  // namespace

kqautoptr<IKQPixmapBlitter> KQPixmapCreateBlitter(const KQPixmapLayout& dst, const KQPixmapLayout& src) {
    // The size comes from the source alone; dst contributes just its format, so it must have room
    // for the source's width and height.
    return blitroute::CreateBlitter(dst.format, src.format, src.width, src.height);
}

kqautoptr<IKQPixmapBlitter> KQPixmapCreateBlitter(const KQPixmap& dst, const KQPixmap& src) {
    return blitroute::CreateBlitter(dst.format, src.format, src.width, src.height);
}
