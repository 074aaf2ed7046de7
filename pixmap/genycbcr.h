// Colour-space pipeline nodes: YCbCr to RGB, RGB to YCbCr and one YCbCr matrix to another, on
// byte planes, XRGB8888 pixels and floats. The fixed nodes hard-code the limited-range Rec. 601
// and Rec. 709 matrices; the generic ones derive theirs from a basis at construction.
//
// A YCbCr triple is three planes. Nodes that produce one compute the three rows of a row number
// together and answer output 0 with Cr, 1 with Y and 2 with Cb. Nodes that read one take luma,
// Cb and Cr sources and the luma source's size. Byte planes hold 8-bit values (limited range:
// luma 16-235, chroma 16-240 around 128); float planes the 8-bit value / 255. XRGB8888 output
// has X = 255; four-float output is R, G, B and A = 1.
#pragma once

#include <pixmap/pixmapgen.h>
#include <pixmap/pixmaptoken.h>

// Luma weights of red and blue (green's is 1 - kr - kb), and what one unit of Cb and of Cr adds
// to R, G and B.
struct KQPixmapGenYCbCrBasis {
    float kr;
    float kb;
    float cbToRGB[3];
    float crToRGB[3];
};

extern const KQPixmapGenYCbCrBasis g_KQPixmapGenYCbCrBasis_601;
extern const KQPixmapGenYCbCrBasis g_KQPixmapGenYCbCrBasis_709;

// Reads a triple. The output's token is the luma source's with the sampling bits and the bits
// above the space kept, and type and space replaced by the subclass's.
class KQPixmapGenYCbCrToRGBBase : public KQPixmapGenWindowBased {
public:
    void Init(IKQPixmapGen* luma, uint32 lumaIndex, IKQPixmapGen* cb, uint32 cbIndex, IKQPixmapGen* cr,
              uint32 crIndex);
    void Start() override;
    uint32 GetType(uint32) const override;
    const void* GetRow(sint32 y, uint32 index) override;
    void ProcessRow(void* dst, sint32 y) override;

protected:
    // type 0 keeps the luma source's pixel type; space 0 keeps its space.
    KQPixmapGenYCbCrToRGBBase(uint32 type, uint32 space, uint32 bytesPerSample, int rowsPerEntry)
        : mOutType(type), mOutSpace(space), mBytesPerSample(bytesPerSample), mRowsPerEntry(rowsPerEntry) {}

    struct Source {
        IKQPixmapGen* gen;
        uint32 index;
        const void* Row(sint32 y) const { return gen->GetRow(y, index); }
    };
    Source mLumaSource{};
    Source mCbSource{};
    Source mCrSource{};
    uint32 mOutType;
    uint32 mOutSpace;
    uint32 mBytesPerSample;
    int mRowsPerEntry;
};

class KQPixmapGenYCbCrToRGB32Base : public KQPixmapGenYCbCrToRGBBase {
protected:
    KQPixmapGenYCbCrToRGB32Base() : KQPixmapGenYCbCrToRGBBase(nsKQPixmapToken::kType_X8R8G8B8, nsKQPixmapToken::kSpace_RGB, 4, 1) {}
};

class KQPixmapGenYCbCrToRGB32FBase : public KQPixmapGenYCbCrToRGBBase {
protected:
    KQPixmapGenYCbCrToRGB32FBase() : KQPixmapGenYCbCrToRGBBase(nsKQPixmapToken::kType_32Fx4, nsKQPixmapToken::kSpace_RGB, 16, 1) {}
};

// Limited-range bytes to full-range XRGB8888, in single precision with the constants k / 255.
class KQPixmapGenYCbCr601ToRGB32 final : public KQPixmapGenYCbCrToRGB32Base {
public:
    void Compute(void* dst, sint32 y) override;
};
class KQPixmapGenYCbCr709ToRGB32 final : public KQPixmapGenYCbCrToRGB32Base {
public:
    void Compute(void* dst, sint32 y) override;
};

// Limited-range float triple to four floats, unclamped.
class KQPixmapGenYCbCr601ToRGB32F final : public KQPixmapGenYCbCrToRGB32FBase {
public:
    void Compute(void* dst, sint32 y) override;
};
class KQPixmapGenYCbCr709ToRGB32F final : public KQPixmapGenYCbCrToRGB32FBase {
public:
    void Compute(void* dst, sint32 y) override;
};

// One source in, a triple out (rows Cr, Y, Cb of one cache entry).
class KQPixmapGenOneSourceToTriple : public KQPixmapGenWindowBasedOneSource {
public:
    // Records the source and takes its size.
    void Init(IKQPixmapGen* src, uint32 index);
    void Start() override;
    uint32 GetType(uint32) const override;
    const void* GetRow(sint32 y, uint32 index) override;
    void ProcessRow(void* dst, sint32 y) override;

protected:
    KQPixmapGenOneSourceToTriple(uint32 type, uint32 space, uint32 bytesPerSample)
        : mOutType(type), mOutSpace(space), mBytesPerSample(bytesPerSample) {}

    uint32 mOutType;
    uint32 mOutSpace;
    uint32 mBytesPerSample;
};

class KQPixmapGenRGB32ToYCbCrBase : public KQPixmapGenOneSourceToTriple {
protected:
    explicit KQPixmapGenRGB32ToYCbCrBase(uint32 space) : KQPixmapGenOneSourceToTriple(nsKQPixmapToken::kType_B8, space, 1) {}
};

class KQPixmapGenRGB32FToYCbCrBase : public KQPixmapGenOneSourceToTriple {
protected:
    explicit KQPixmapGenRGB32FToYCbCrBase(uint32 space)
        : KQPixmapGenOneSourceToTriple(nsKQPixmapToken::kType_32F, space, 4) {}
};

// XRGB8888 to limited-range bytes: Rec. 601 with 16 fraction bits, Rec. 709 with 15.
class KQPixmapGenRGB32ToYCbCr601 final : public KQPixmapGenRGB32ToYCbCrBase {
public:
    KQPixmapGenRGB32ToYCbCr601() : KQPixmapGenRGB32ToYCbCrBase(nsKQPixmapToken::kSpace_YCbCr601) {}
    void Compute(void* dst, sint32 y) override;
};
class KQPixmapGenRGB32ToYCbCr709_SSE2 final : public KQPixmapGenRGB32ToYCbCrBase {
public:
    KQPixmapGenRGB32ToYCbCr709_SSE2() : KQPixmapGenRGB32ToYCbCrBase(nsKQPixmapToken::kSpace_YCbCr709) {}
    void Compute(void* dst, sint32 y) override;
};

// Four floats to a limited-range float triple, unclamped.
class KQPixmapGenRGB32FToYCbCr601 final : public KQPixmapGenRGB32FToYCbCrBase {
public:
    KQPixmapGenRGB32FToYCbCr601() : KQPixmapGenRGB32FToYCbCrBase(nsKQPixmapToken::kSpace_YCbCr601) {}
    void Compute(void* dst, sint32 y) override;
};
class KQPixmapGenRGB32FToYCbCr709 final : public KQPixmapGenRGB32FToYCbCrBase {
public:
    KQPixmapGenRGB32FToYCbCr709() : KQPixmapGenRGB32FToYCbCrBase(nsKQPixmapToken::kSpace_YCbCr709) {}
    void Compute(void* dst, sint32 y) override;
};

// Limited range both sides. The byte forms keep only bits 16-23 of each sum (no clamping);
// the float forms work on the stored values without offsets.
class KQPixmapGenYCbCr601ToYCbCr709 final : public KQPixmapGenYCbCrToRGBBase {
public:
    KQPixmapGenYCbCr601ToYCbCr709() : KQPixmapGenYCbCrToRGBBase(nsKQPixmapToken::kType_B8, nsKQPixmapToken::kSpace_YCbCr709, 1, 3) {}
    void Compute(void* dst, sint32 y) override;
};
class KQPixmapGenYCbCr709ToYCbCr601 final : public KQPixmapGenYCbCrToRGBBase {
public:
    KQPixmapGenYCbCr709ToYCbCr601() : KQPixmapGenYCbCrToRGBBase(nsKQPixmapToken::kType_B8, nsKQPixmapToken::kSpace_YCbCr601, 1, 3) {}
    void Compute(void* dst, sint32 y) override;
};
class KQPixmapGenYCbCr601ToYCbCr709_32F final : public KQPixmapGenYCbCrToRGBBase {
public:
    KQPixmapGenYCbCr601ToYCbCr709_32F()
        : KQPixmapGenYCbCrToRGBBase(nsKQPixmapToken::kType_32F, nsKQPixmapToken::kSpace_YCbCr709, 4, 3) {}
    void Compute(void* dst, sint32 y) override;
};
class KQPixmapGenYCbCr709ToYCbCr601_32F final : public KQPixmapGenYCbCrToRGBBase {
public:
    KQPixmapGenYCbCr709ToYCbCr601_32F()
        : KQPixmapGenYCbCrToRGBBase(nsKQPixmapToken::kType_32F, nsKQPixmapToken::kSpace_YCbCr601, 4, 3) {}
    void Compute(void* dst, sint32 y) override;
};

// Generic full-range byte triple to XRGB8888 in 16.16 fixed point. Only full range is defined:
// limitedRange must be false.
class KQPixmapGenYCbCrToRGB32Generic final : public KQPixmapGenYCbCrToRGB32Base {
public:
    KQPixmapGenYCbCrToRGB32Generic(const KQPixmapGenYCbCrBasis& basis, bool limitedRange);
    void Compute(void* dst, sint32 y) override;

private:
    sint32 mYScale, mCrToR, mCrToG, mCbToG, mCbToB, mROffset, mGOffset, mBOffset;
};

// Generic float triple (chroma centred on 128/255) to four floats; no luma offset, no clamping.
class KQPixmapGenYCbCrToRGB32FGeneric final : public KQPixmapGenYCbCrToRGB32FBase {
public:
    explicit KQPixmapGenYCbCrToRGB32FGeneric(const KQPixmapGenYCbCrBasis& basis);
    void Compute(void* dst, sint32 y) override;

private:
    float mCrToR, mCrToG, mCbToG, mCbToB;
};

// Generic XRGB8888 to a full-range byte triple in 16.16 fixed point; limitedRange must be
// false. space is the colour space in place (bits 12-17) that the output reports.
class KQPixmapGenRGB32ToYCbCrGeneric final : public KQPixmapGenRGB32ToYCbCrBase {
public:
    KQPixmapGenRGB32ToYCbCrGeneric(const KQPixmapGenYCbCrBasis& basis, bool limitedRange, uint32 space);
    void Compute(void* dst, sint32 y) override;

private:
    sint32 mYR, mYG, mYB, mCbR, mCbG, mCbB, mCrR, mCrG, mCrB, mYOffset, mCbOffset, mCrOffset;
};

// Generic four floats to a full-range float triple.
class KQPixmapGenRGB32FToYCbCrGeneric final : public KQPixmapGenRGB32FToYCbCrBase {
public:
    KQPixmapGenRGB32FToYCbCrGeneric(const KQPixmapGenYCbCrBasis& basis, uint32 space);
    void Compute(void* dst, sint32 y) override;

private:
    float mYR, mYG, mYB, mCbScale, mCrScale;
};

// One YCbCr matrix and range to another: T = D^-1 S of the two sides' YCbCr-to-RGB matrices.
// The byte node works in 16.16 fixed point and clamps; the float node keeps floats.
struct KQPixmapGenYCbCrToYCbCrCoefs {
    float yFromY, yFromCb, yFromCr, yOffset;
    float cbFromCb, cbFromCr, cbOffset;
    float crFromCb, crFromCr, crOffset;
};

KQPixmapGenYCbCrToYCbCrCoefs KQPixmapGenComputeYCbCrToYCbCr(const KQPixmapGenYCbCrBasis& dstBasis, bool dstLimitedRange,
                                                              const KQPixmapGenYCbCrBasis& srcBasis, bool srcLimitedRange);

class KQPixmapGenYCbCrToYCbCrGeneric final : public KQPixmapGenYCbCrToRGBBase {
public:
    KQPixmapGenYCbCrToYCbCrGeneric(const KQPixmapGenYCbCrBasis& dstBasis, bool dstLimitedRange,
                                   const KQPixmapGenYCbCrBasis& srcBasis, bool srcLimitedRange, uint32 space);
    void Compute(void* dst, sint32 y) override;

private:
    sint32 mYFromY, mYFromCb, mYFromCr, mYOffset, mCbFromCb, mCbFromCr, mCbOffset, mCrFromCb, mCrFromCr, mCrOffset;
};

class KQPixmapGenYCbCrToYCbCrGeneric_32F final : public KQPixmapGenYCbCrToRGBBase {
public:
    KQPixmapGenYCbCrToYCbCrGeneric_32F(const KQPixmapGenYCbCrBasis& dstBasis, bool dstLimitedRange,
                                       const KQPixmapGenYCbCrBasis& srcBasis, bool srcLimitedRange, uint32 space);
    void Compute(void* dst, sint32 y) override;

private:
    KQPixmapGenYCbCrToYCbCrCoefs mCoefs;
};

// The bytes of every 16-bit pair swapped (UYVY and YUYV into each other); an odd last byte is
// copied.
class KQPixmapGen_Swap8In16 final : public KQPixmapGenWindowBasedOneSource {
public:
    void Init(IKQPixmapGen* src, int index, uint32 width, uint32 height, uint32 rowBytes);
    void Start() override;
    void Compute(void* dst, sint32 y) override;

private:
    sint32 mRowBytes = 0;
};

// Two byte planes interleaved into pairs (Cb first, Cr second: the chroma plane of NV12).
class KQPixmapGen_B8x2_To_B8R8 final : public KQPixmapGenWindowBased {
public:
    void Init(IKQPixmapGen* first, uint32 firstIndex, IKQPixmapGen* second, uint32 secondIndex);
    void Start() override;
    uint32 GetType(uint32) const override;
    void Compute(void* dst, sint32 y) override;

private:
    IKQPixmapGen* mpFirst = nullptr;
    uint32 mFirstIndex = 0;
    IKQPixmapGen* mpSecond = nullptr;
    uint32 mSecondIndex = 0;
};
