// Pipeline nodes that read the caller's pixmap, produce constant planes, pick bytes out of
// packed YCbCr, expand palettes, convert between the RGB layouts (with and without ordered
// dithering), between bytes, half floats and floats and through the sRGB curve, pack three byte
// planes into one, and split a plane into its fields or merge two fields.
//
// The converters work row by row: row y of the output is row y of the source converted. They
// change only the pixel type of their source's token. Channel bytes of 32-bit pixels are B, G,
// R, X; four-float pixels hold R, G, B, A.
#pragma once

#include <pixmap/pixmapgen.h>
#include <pixmap/pixmaptoken.h>

// The leaves: rows of a plane of the caller's pixmap, the row number clamped into the plane.
class KQPixmapGenSrc final : public IKQPixmapGen, public IKQPixmapGenSrc {
public:
    // rowBytes is what ProcessRow copies.
    void Init(uint32 w, uint32 h, uint32 token, uint32 rowBytes);

    void SetSource(const void* data, ptrdiff_t pitch, const uint32* palette) override;

    void AddWindowRequest(int, int) override {}
    void Start() override {}
    sint32 GetWidth(int) const override { return (sint32)mWidth; }
    sint32 GetHeight(int) const override { return (sint32)mHeight; }
    bool IsStateful() const override { return false; }
    uint32 GetType(uint32) const override { return mToken; }
    const void* GetRow(sint32 y, uint32 index) override;
    void ProcessRow(void* dst, sint32 y) override;

private:
    const uint8* mpData = nullptr;
    ptrdiff_t mPitch = 0;
    uint32 mRowBytes = 0;
    uint32 mWidth = 0;
    uint32 mHeight = 0;
    uint32 mToken = 0;
};

// A constant plane: every row is rowBytes bytes of the fill value.
class KQPixmapGenFill8 final : public IKQPixmapGen {
public:
    void Init(uint8 fill, uint32 rowBytes, uint32 w, uint32 h, uint32 token);

    void AddWindowRequest(int, int) override {}
    void Start() override {}
    sint32 GetWidth(int) const override { return (sint32)mWidth; }
    sint32 GetHeight(int) const override { return (sint32)mHeight; }
    bool IsStateful() const override { return false; }
    uint32 GetType(uint32) const override { return mToken; }
    const void* GetRow(sint32, uint32) override { return mRow.data(); }
    void ProcessRow(void* dst, sint32 y) override;

private:
    uint32 mWidth = 0;
    uint32 mHeight = 0;
    uint32 mToken = 0;
    kqfastvector<uint8> mRow;
};

// Byte offset of every 16-bit (or 32-bit) unit of the source row: d[i] = s[offset + 2i] (4i).
// The size is given; the consumer asks the window of the source.
class KQPixmapGen_8In16 final : public KQPixmapGenWindowBasedOneSource {
public:
    void Init(IKQPixmapGen* src, uint32 index, int offset, uint32 w, uint32 h);
    void Start() override;
    uint32 GetType(uint32) const override;
    void Compute(void* dst, sint32 y) override;

private:
    sint32 mOffset = 0;
};

class KQPixmapGen_8In32 final : public KQPixmapGenWindowBasedOneSource {
public:
    void Init(IKQPixmapGen* src, uint32 index, int offset, uint32 w, uint32 h);
    void Start() override;
    uint32 GetType(uint32) const override;
    void Compute(void* dst, sint32 y) override;

private:
    sint32 mOffset = 0;
};

// One-to-one converters: kType is the pixel type written into the token, kOutBytes the bytes an
// output pixel takes.
template<uint32 kType, uint32 kOutBytes>
class KQPixmapGenConverter : public KQPixmapGenWindowBasedOneSourceSimple {
public:
    void Start() override {
        mpSource->Start();
        StartWindow(kOutBytes * (size_t)mWidth);
    }
    uint32 GetType(uint32) const override {
        return nsKQPixmapToken::WithType(mpSource->GetType(mSourceIndex), kType);
    }
};

// Palette indices to the 32-bit palette entries, copied whole. The palette comes with the
// source pixmap, bound through SetSource (which ignores data and pitch).
class KQPixmapGenBase_Pal_To_X8R8G8B8 : public KQPixmapGenConverter<nsKQPixmapToken::kType_X8R8G8B8, 4>,
                                        public IKQPixmapGenSrc {
public:
    void SetSource(const void* data, ptrdiff_t pitch, const uint32* palette) override;

protected:
    const uint32* mpPalette = nullptr;
};

class KQPixmapGen_Pal1_To_X8R8G8B8 final : public KQPixmapGenBase_Pal_To_X8R8G8B8 {
public:
    void Compute(void* dst, sint32 y) override;
};
class KQPixmapGen_Pal2_To_X8R8G8B8 final : public KQPixmapGenBase_Pal_To_X8R8G8B8 {
public:
    void Compute(void* dst, sint32 y) override;
};
class KQPixmapGen_Pal4_To_X8R8G8B8 final : public KQPixmapGenBase_Pal_To_X8R8G8B8 {
public:
    void Compute(void* dst, sint32 y) override;
};
class KQPixmapGen_Pal8_To_X8R8G8B8 final : public KQPixmapGenBase_Pal_To_X8R8G8B8 {
public:
    void Compute(void* dst, sint32 y) override;
};

#define QV_PIXMAP_GEN_CONVERTER(name, type, bytes)                          \
    class name final : public KQPixmapGenConverter<nsKQPixmapToken::type, bytes> { \
    public:                                                                \
        void Compute(void* dst, sint32 y) override;                        \
    }

// RGB widening by bit replication; X is 0, except 255 from RGB888.
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_X1R5G5B5_To_X8R8G8B8, kType_X8R8G8B8, 4);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_R5G6B5_To_X8R8G8B8, kType_X8R8G8B8, 4);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_R8G8B8_To_A8R8G8B8, kType_X8R8G8B8, 4);

// RGB narrowing, truncating; bit 15 of XRGB1555 is written 0.
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_X8R8G8B8_To_X1R5G5B5, kType_X1R5G5B5, 2);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_R5G6B5_To_X1R5G5B5, kType_X1R5G5B5, 2);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_X8R8G8B8_To_R5G6B5, kType_R5G6B5, 2);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_X1R5G5B5_To_R5G6B5, kType_R5G6B5, 2);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_X8R8G8B8_To_R8G8B8, kType_R8G8B8, 3);

// Bytes and floats: c / 255 one way; v * 255 + 0.5 truncated and clamped (NaN 0) the other.
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_8_To_32F, kType_32F, 4);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_32F_To_8, kType_B8, 1);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_16F_To_32F, kType_32F, 4);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_32F_To_16F, kType_16F, 2);
// XRGB8888 to R, G, B, 1.0 as c / 255, or through the sRGB decoding curve.
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_X8R8G8B8_To_X32B32G32R32F, kType_32Fx4, 16);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_X8R8G8B8_To_X32B32G32R32F_Linear, kType_32Fx4, 16);
// R, G, B floats to XRGB8888 with X = 0; the fourth float is ignored.
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_X32B32G32R32F_To_X8R8G8B8, kType_X8R8G8B8, 4);
QV_PIXMAP_GEN_CONVERTER(KQPixmapGen_X32B32G32R32F_Linear_To_X8R8G8B8, kType_X8R8G8B8, 4);

#undef QV_PIXMAP_GEN_CONVERTER

// Pre-scaled dither tables, indexed [row & 3][column & 3].
struct KQPixmapDither16Table {
    uint32 entry[4][4][2];
};
struct KQPixmapDitherFloatTable {
    uint32 entry[4][4];
};

// Ordered dither over the 4 x 4 matrix B = (0 8 2 10 / 12 4 14 6 / 3 11 1 9 / 15 7 13 5),
// indexed by row & 3 and column & 3: a 5-bit channel is (c * 249 + 128 B) >> 11, a 6-bit one
// (c * 253 + 64 B) >> 10, and a float v becomes floor((round(v * 255 * 16) + B) / 16) clamped.
class KQPixmapGen_X8R8G8B8_To_X1R5G5B5_Dithered final
    : public KQPixmapGenConverter<nsKQPixmapToken::kType_X1R5G5B5, 2> {
public:
    void Compute(void* dst, sint32 y) override;
    // Per position: 128 B in both 16-bit halves (red and blue lanes), 128 B << 8 (green).
    static const KQPixmapDither16Table kDitherMatrix;
};

class KQPixmapGen_X8R8G8B8_To_R5G6B5_Dithered final : public KQPixmapGenConverter<nsKQPixmapToken::kType_R5G6B5, 2> {
public:
    void Compute(void* dst, sint32 y) override;
    // Per position: 128 B in both 16-bit halves (red and blue lanes), 16384 B (green).
    static const KQPixmapDither16Table kDitherMatrix;
};

class KQPixmapGen_32F_To_8_Dithered final : public KQPixmapGenConverter<nsKQPixmapToken::kType_B8, 1> {
public:
    void Compute(void* dst, sint32 y) override;
    // Per position: B plus the constant that takes the exponent of 786,432.0 off a float's bits.
    static const KQPixmapDitherFloatTable kDitherMatrix;
};

class KQPixmapGen_X32B32G32R32F_To_X8R8G8B8_Dithered final
    : public KQPixmapGenConverter<nsKQPixmapToken::kType_X8R8G8B8, 4> {
public:
    void Compute(void* dst, sint32 y) override;
    static const KQPixmapDitherFloatTable kDitherMatrix;
};

// The sRGB decoding curve of c / 255, evaluated in double precision and stored as floats.
extern const float* const kKQSrgbToLinearFTab;

// Three byte planes (Y, Cb, Cr) packed into one: 4:2:2 Cb Y0 Cr Y1, 4:2:2 Y0 Cb Y1 Cr (the last
// luma sample repeated on an odd width), or Cb Y Cr 255 per pixel. The size is the luma
// source's; requests are not passed on.
class KQPixmapGenB8x3Packer : public KQPixmapGenWindowBased {
public:
    void Init(IKQPixmapGen* luma, uint32 lumaIndex, IKQPixmapGen* cb, uint32 cbIndex, IKQPixmapGen* cr,
              uint32 crIndex);
    void Start() override;

protected:
    virtual size_t RowBytes() const = 0;

    struct Source {
        IKQPixmapGen* gen;
        uint32 index;
    };
    Source mLumaSource{};
    Source mCbSource{};
    Source mCrSource{};
};

class KQPixmapGen_B8x3_To_B8G8_R8G8 final : public KQPixmapGenB8x3Packer {
public:
    uint32 GetType(uint32) const override;
    void Compute(void* dst, sint32 y) override;

private:
    size_t RowBytes() const override { return (2 * (size_t)mWidth + 2) & ~(size_t)3; }
};

class KQPixmapGen_B8x3_To_G8B8_G8R8 final : public KQPixmapGenB8x3Packer {
public:
    uint32 GetType(uint32) const override;
    void Compute(void* dst, sint32 y) override;

private:
    size_t RowBytes() const override { return (2 * (size_t)mWidth + 2) & ~(size_t)3; }
};

class KQPixmapGen_B8x3_To_X8R8G8B8 final : public KQPixmapGenB8x3Packer {
public:
    uint32 GetType(uint32) const override;
    void Compute(void* dst, sint32 y) override;

private:
    size_t RowBytes() const override { return 4 * (size_t)mWidth; }
};

// Even rows from one source, odd rows from the other; row y is row y >> 1 of its field.
class KQPixmapGen_MergeFields final : public IKQPixmapGen {
public:
    void Init(IKQPixmapGen* even, uint32 evenIndex, IKQPixmapGen* odd, uint32 oddIndex, uint32 w, uint32 h,
              uint32 rowBytes);

    void AddWindowRequest(int minDY, int maxDY) override;
    void Start() override;
    sint32 GetWidth(int) const override { return (sint32)mWidth; }
    sint32 GetHeight(int) const override { return (sint32)mHeight; }
    bool IsStateful() const override { return false; }
    uint32 GetType(uint32) const override { return mFields[0].gen->GetType(mFields[0].index); }
    const void* GetRow(sint32 y, uint32 index) override;
    void ProcessRow(void* dst, sint32 y) override;

private:
    struct Field {
        IKQPixmapGen* gen;
        uint32 index;
    };
    Field mFields[2]{};
    uint32 mWidth = 0;
    uint32 mHeight = 0;
    uint32 mRowBytes = 0;
};

// Output 0 the even rows and output 1 the odd rows of the source.
class KQPixmapGen_SplitFields final : public IKQPixmapGen {
public:
    void Init(IKQPixmapGen* src, uint32 index, uint32 rowBytes);

    void AddWindowRequest(int minDY, int maxDY) override;
    void Start() override { mpSource->Start(); }
    sint32 GetWidth(int) const override { return (sint32)mWidth; }
    sint32 GetHeight(int index) const override { return (sint32)mFieldHeights[index ? 1 : 0]; }
    bool IsStateful() const override { return false; }
    uint32 GetType(uint32) const override { return mpSource->GetType(mSourceIndex); }
    const void* GetRow(sint32 y, uint32 index) override;
    void ProcessRow(void* dst, sint32 y) override;

private:
    IKQPixmapGen* mpSource = nullptr;
    uint32 mSourceIndex = 0;
    uint32 mWidth = 0;
    uint32 mFieldHeights[2]{};
    uint32 mRowBytes = 0;
};
