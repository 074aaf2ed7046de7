// The pipeline builder: a stack machine whose loads push node outputs, whose operations replace
// the entries they consume by the outputs of one new node, and whose create() turns what is
// left on the stack into the outputs of a KQPixmapUberBlitter (pixmap/uberblitter.h).
//
// A YCbCr triple sits on the stack as Cr, Y, Cb from bottom to top; a luma plane with an
// interleaved chroma plane as Y, CbCr. Operations do not check the stack: the caller makes sure
// that the entries an operation consumes are there and have the layout it expects.
#pragma once

#include <pixmap/resamplenode.h>
#include <pixmap/uberblitter.h>

#include <base/refcount.h>
#include <base/vector.h>

struct KQPixmapGenYCbCrBasis;

class KQPixmapUberBlitterGenerator {
public:
    struct StackEntry {
        IKQPixmapGen* generator;
        uint32 outputIndex;
    };

    // The consumer reads an output of the producer (indices into the node list).
    struct Dependency {
        uint32 consumer;
        uint32 producer;
    };

    KQPixmapUberBlitterGenerator() = default;
    ~KQPixmapUberBlitterGenerator();
    KQPixmapUberBlitterGenerator(const KQPixmapUberBlitterGenerator&) = delete;
    KQPixmapUberBlitterGenerator& operator=(const KQPixmapUberBlitterGenerator&) = delete;

    // Stack. swap(n) exchanges the top with the entry n places below it.
    void swap(int n);
    void dup();
    void pop();

    // Plane `plane` of the source pixmap from (x bytes, y rows); rowBytes is what a row copies.
    void ldsrc(int srcIndex, int plane, int x, int y, uint32 w, uint32 h, uint32 token, uint32 rowBytes);
    // A constant plane of rowBytes bytes of fill a row.
    void ldconst(uint8 fill, uint32 rowBytes, uint32 w, uint32 h, uint32 token);

    // Byte offset of every 16-bit (32-bit) unit; the size is given.
    void extract_8in16(int offset, uint32 w, uint32 h);
    void extract_8in32(int offset, uint32 w, uint32 h);
    void swap_8in16(uint32 w, uint32 h, uint32 rowBytes);

    // Palettes: the top must be a source node; the palette is bound from source srcIndex.
    void conv_Pal1_to_8888(int srcIndex);
    void conv_Pal2_to_8888(int srcIndex);
    void conv_Pal4_to_8888(int srcIndex);
    void conv_Pal8_to_8888(int srcIndex);

    void conv_555_to_8888();
    void conv_565_to_8888();
    void conv_888_to_8888();
    void conv_8888_to_555();
    void conv_8888_to_565();
    void conv_8888_to_888();
    void conv_555_to_565();
    void conv_565_to_555();
    void convd_8888_to_555();
    void convd_8888_to_565();
    void conv_8_to_32F();
    void conv_32F_to_8();
    void convd_32F_to_8();
    void conv_16F_to_32F();
    void conv_32F_to_16F();
    void conv_8888_to_X32F();
    void conv_8888_to_X32F_linear();
    void conv_X32F_to_8888();
    void conv_X32F_linear_to_8888();
    void convd_X32F_to_8888();

    // The triple packed into 4:2:2 Cb Y0 Cr Y1, 4:2:2 Y0 Cb Y1 Cr or Cb Y Cr X.
    void interleave_B8G8_R8G8();
    void interleave_G8B8_G8R8();
    void interleave_X8R8G8B8();
    // The two top entries into byte pairs, the lower entry's byte first.
    void interleave_B8R8();

    // Even rows from the lower entry, odd rows from the top; and the reverse split.
    void merge_fields(uint32 w, uint32 h, uint32 rowBytes);
    void split_fields(uint32 rowBytes);

    void ycbcr601_to_rgb32();
    void ycbcr709_to_rgb32();
    void ycbcr601_to_rgb32_32f();
    void ycbcr709_to_rgb32_32f();
    void ycbcr_to_rgb32_generic(const KQPixmapGenYCbCrBasis& basis, bool limitedRange);
    void ycbcr_to_rgb32f_generic(const KQPixmapGenYCbCrBasis& basis);
    void rgb32_to_ycbcr601();
    void rgb32_to_ycbcr709();
    void rgb32_to_ycbcr601_32f();
    void rgb32_to_ycbcr709_32f();
    void rgb32_to_ycbcr_generic(const KQPixmapGenYCbCrBasis& basis, bool limitedRange, uint32 space);
    void rgb32f_to_ycbcr_generic(const KQPixmapGenYCbCrBasis& basis, uint32 space);
    void ycbcr601_to_ycbcr709();
    void ycbcr709_to_ycbcr601();
    void ycbcr_to_ycbcr_generic(const KQPixmapGenYCbCrBasis& dstBasis, bool dstLimitedRange,
                                const KQPixmapGenYCbCrBasis& srcBasis, bool srcLimitedRange, uint32 space);

    // Resampling of the top entry (pixmap/resamplenode.h): no node when offset is 0.5, step 1
    // and the size the entry's own. A node that cannot serve the request fails the build.
    void pointh(float offset, float step, uint32 w);
    void pointv(float offset, float step, uint32 h);
    // On byte planes the exact 2:1, 4:1, 1:2 and 1:4 cases take the fixed-ratio nodes.
    void linearh(float offset, float step, uint32 w, bool interpolationOnly);
    void linearv(float offset, float step, uint32 h, bool interpolationOnly);
    void cubich(float offset, float step, uint32 w, float A, bool interpolationOnly);
    void cubicv(float offset, float step, uint32 h, float A, bool interpolationOnly);
    void lanczos3h(float offset, float step, uint32 w);
    void lanczos3v(float offset, float step, uint32 h);
    void sharplinearh(float offset, float step, uint32 w, float sharpness);
    void sharplinearv(float offset, float step, uint32 h, float sharpness);
    // Horizontal, then vertical; prefiltered when shrinking.
    void linear(float xOffset, float xStep, uint32 w, float yOffset, float yStep, uint32 h);
    void cubic(float xOffset, float xStep, uint32 w, float yOffset, float yStep, uint32 h, float A);
    void lanczos3(float xOffset, float xStep, uint32 w, float yOffset, float yStep, uint32 h);

    void MarkDependency(IKQPixmapGen* consumer, IKQPixmapGen* producer);

    // The blitter whose outputs 0, 1, 2 are the stack's entries from the bottom, with the output
    // orders its stateful nodes permit; null when an operation failed. Leaves the builder empty.
    kqautoptr<IKQPixmapBlitter> create();

    bool HasFailed() const { return mbFailed; }
    const kqfastvector<StackEntry>& GetStack() const { return mStack; }
    const kqfastvector<IKQPixmapGen*>& GetGenerators() const { return mGenerators; }
    const kqfastvector<Dependency>& GetDependencies() const { return mDependencies; }

private:
    // A new node owned by the builder.
    template<class T, class... Args>
    T* NewNode(Args&&... args);
    // Records that node reads the top `consumed` entries and replaces them by its outputs 0 ..
    // outputs - 1, bottom first.
    void Consume(IKQPixmapGen* node, int consumed, int outputs);
    // The node's place in the node list; the list's length for a node not in it.
    uint32 IndexOf(const IKQPixmapGen* gen) const;
    const StackEntry& Top(int below = 0) const { return mStack[mStack.size() - 1 - (size_t)below]; }
    void RequestTop(int entries);
    template<class T>
    void Convert();
    template<class T>
    void ConvertPalette(int srcIndex);
    // Y from one below the top, Cb from the top, Cr from two below.
    template<class T>
    void FromTriple(T* node, int outputs);
    template<class T>
    void OneToTriple(T* node);
    void ResampleRow(float offset, float step, uint32 w, nsKQPixmap::FilterMode mode, float param,
                     bool interpolationOnly);
    void ResampleCol(float offset, float step, uint32 h, nsKQPixmap::FilterMode mode, float param,
                     bool interpolationOnly);
    bool NoNode(float offset, float step, uint32 size, bool horizontal) const;
    template<class T>
    void Fixed();

    kqfastvector<StackEntry> mStack;
    kqfastvector<IKQPixmapGen*> mGenerators;
    kqfastvector<Dependency> mDependencies;
    kqfastvector<KQPixmapUberBlitter::SourceEntry> mSources;
    bool mbFailed = false;
};
