/*
 * Builds a graph of row generators by stack operations and hands it to a KQPixmapUberBlitter.
 * Loads create nodes and push their outputs; an operation creates a node, initialises it from the
 * entries on top, then has Consume record the dependencies and swap those entries for the new
 * outputs. Nodes stay in mGenerators, which owns them until create() passes them on, while the
 * stack and the source list merely point at them. A resampler that refuses its parameters sets
 * mbFailed, which surfaces when create() returns null. Otherwise create() maps the stack to
 * outputs and uses the recorded dependencies to find stateful nodes that restrict the output
 * order.
 */
#include <pixmap/uberblittergen.h>

#include <pixmap/genconv.h>
#include <pixmap/genycbcr.h>
#include <pixmap/pixmaptoken.h>

#include <utility>

// The list holds nodes that no blitter has taken over. A node reads from nodes created before it,
// so deleting from the back destroys consumers ahead of their producers.
KQPixmapUberBlitterGenerator::~KQPixmapUberBlitterGenerator() {
    for (size_t i = mGenerators.size(); i-- > 0;)
        delete mGenerators[i];
}

// Creates the node and enters it in mGenerators before any Init runs, so that IndexOf finds it
// when Consume records dependencies, and so that it is freed even if the build fails later.
template<class T, class... Args>
T* KQPixmapUberBlitterGenerator::NewNode(Args&&... args) {
    // The smart pointer holds the node until push_back has succeeded; if the list throws while
    // growing, the node is still freed. After release() the list is the sole owner.
    kqautoptr<T> node(new T(std::forward<Args>(args)...));
    mGenerators.push_back(node.get());
    return node.release();
}

// Must come last in an operation: Init and RequestTop reach their inputs through Top(), and this
// pops them. The node has to be in mGenerators already, or its dependencies would carry an index
// past the end.
void KQPixmapUberBlitterGenerator::Consume(IKQPixmapGen* node, int consumed, int outputs) {
    // Dependencies are recorded in a loop of their own because Top(i) counts from the current top
    // and would shift if entries were popped in between. Two entries from the same producer give
    // two equal records, which do no harm since create() merely ORs bits along them.
    for (int i = 0; i < consumed; ++i)
        MarkDependency(node, Top(i).generator);
    for (int i = 0; i < consumed; ++i)
        mStack.pop_back();
    // Output 0 goes in first and ends up lowest. A node with three outputs therefore leaves output
    // 0 as Cr, 1 as Y and 2 as Cb, the layout that FromTriple reads.
    for (int i = 0; i < outputs; ++i)
        mStack.push_back({node, (uint32)i});
}

// Places a (0, 0) window request with the producers of the top entries. It has to run before
// Consume, while those entries are still on the stack.
void KQPixmapUberBlitterGenerator::RequestTop(int entries) {
    for (int i = 0; i < entries; ++i)
        Top(i).generator->AddWindowRequest(0, 0);
}

// A linear search, repeated for both ends of a dependency; graphs are small enough for that.
// Callers have to compare the result with the list length before using it as an index.
uint32 KQPixmapUberBlitterGenerator::IndexOf(const IKQPixmapGen* gen) const {
    size_t i = 0;
    while (i < mGenerators.size() && mGenerators[i] != gen)
        ++i;
    return (uint32)i;
}

// Order matters to callers from outside as well: create() walks the records backwards once, so a
// node's own inputs must be recorded before anything that consumes that node.
void KQPixmapUberBlitterGenerator::MarkDependency(IKQPixmapGen* consumer, IKQPixmapGen* producer) {
    mDependencies.push_back({IndexOf(consumer), IndexOf(producer)});
}

///////////////////////////////////////////////////////////////////////////////

void KQPixmapUberBlitterGenerator::swap(int n) {
    std::swap(mStack[mStack.size() - 1], mStack[mStack.size() - 1 - (size_t)n]);
}

// The entry is copied first because Top() returns a reference into the vector, which push_back may
// reallocate. Both entries then name the same node output, so one node can end up feeding several
// outputs of the blitter.
void KQPixmapUberBlitterGenerator::dup() {
    const StackEntry top = Top();
    mStack.push_back(top);
}

// Drops the entry, not the node: it stays in mGenerators and moves to the blitter with the rest,
// even if nothing reads it.
void KQPixmapUberBlitterGenerator::pop() { mStack.pop_back(); }

// Init fixes the size and format now; the pixel address comes later, through the SourceEntry that
// tells the blitter which plane and offset to bind to this node.
void KQPixmapUberBlitterGenerator::ldsrc(int srcIndex, int plane, int x, int y, uint32 w, uint32 h, uint32 token,
                                         uint32 rowBytes) {
    KQPixmapGenSrc* node = NewNode<KQPixmapGenSrc>();
    node->Init(w, h, token, rowBytes);
    mSources.push_back({node, srcIndex, plane, x, y});
    mStack.push_back({node, 0});
}

// Unlike ldsrc it adds no SourceEntry, as the rows come from the fill byte and not from the
// caller's pixmap.
void KQPixmapUberBlitterGenerator::ldconst(uint8 fill, uint32 rowBytes, uint32 w, uint32 h, uint32 token) {
    KQPixmapGenFill8* node = NewNode<KQPixmapGenFill8>();
    node->Init(fill, rowBytes, w, h, token);
    mStack.push_back({node, 0});
}

// The size is passed in because the entry's own width counts other units: a plane of 16-bit pairs
// yields one byte per pair, and the caller knows how many are wanted.
void KQPixmapUberBlitterGenerator::extract_8in16(int offset, uint32 w, uint32 h) {
    KQPixmapGen_8In16* node = NewNode<KQPixmapGen_8In16>();
    node->Init(Top().generator, Top().outputIndex, offset, w, h);
    RequestTop(1);
    Consume(node, 1, 1);
}

void KQPixmapUberBlitterGenerator::extract_8in32(int offset, uint32 w, uint32 h) {
    KQPixmapGen_8In32* node = NewNode<KQPixmapGen_8In32>();
    node->Init(Top().generator, Top().outputIndex, offset, w, h);
    RequestTop(1);
    Consume(node, 1, 1);
}

void KQPixmapUberBlitterGenerator::swap_8in16(uint32 w, uint32 h, uint32 rowBytes) {
    KQPixmapGen_Swap8In16* node = NewNode<KQPixmapGen_Swap8In16>();
    node->Init(Top().generator, (int)Top().outputIndex, w, h, rowBytes);
    Consume(node, 1, 1);
}

///////////////////////////////////////////////////////////////////////////////

template<class T>
void KQPixmapUberBlitterGenerator::Convert() {
    T* node = NewNode<T>();
    node->Init(Top().generator, Top().outputIndex);
    RequestTop(1);
    Consume(node, 1, 1);
}

// The new node has two inputs: pixel indices from the entry on top, and the palette from the
// caller's pixmap. For the latter the conversion node itself is registered as a source target,
// with plane 0 and no offset, so T must also be an IKQPixmapGenSrc.
template<class T>
void KQPixmapUberBlitterGenerator::ConvertPalette(int srcIndex) {
    T* node = NewNode<T>();
    node->Init(Top().generator, Top().outputIndex);
    mSources.push_back({node, srcIndex, 0, 0, 0});
    Consume(node, 1, 1);
}

void KQPixmapUberBlitterGenerator::conv_Pal1_to_8888(int srcIndex) { ConvertPalette<KQPixmapGen_Pal1_To_X8R8G8B8>(srcIndex); }
void KQPixmapUberBlitterGenerator::conv_Pal2_to_8888(int srcIndex) { ConvertPalette<KQPixmapGen_Pal2_To_X8R8G8B8>(srcIndex); }
void KQPixmapUberBlitterGenerator::conv_Pal4_to_8888(int srcIndex) { ConvertPalette<KQPixmapGen_Pal4_To_X8R8G8B8>(srcIndex); }
void KQPixmapUberBlitterGenerator::conv_Pal8_to_8888(int srcIndex) { ConvertPalette<KQPixmapGen_Pal8_To_X8R8G8B8>(srcIndex); }

void KQPixmapUberBlitterGenerator::conv_555_to_8888() { Convert<KQPixmapGen_X1R5G5B5_To_X8R8G8B8>(); }
void KQPixmapUberBlitterGenerator::conv_565_to_8888() { Convert<KQPixmapGen_R5G6B5_To_X8R8G8B8>(); }
void KQPixmapUberBlitterGenerator::conv_888_to_8888() { Convert<KQPixmapGen_R8G8B8_To_A8R8G8B8>(); }
void KQPixmapUberBlitterGenerator::conv_8888_to_555() { Convert<KQPixmapGen_X8R8G8B8_To_X1R5G5B5>(); }
void KQPixmapUberBlitterGenerator::conv_8888_to_565() { Convert<KQPixmapGen_X8R8G8B8_To_R5G6B5>(); }
void KQPixmapUberBlitterGenerator::conv_8888_to_888() { Convert<KQPixmapGen_X8R8G8B8_To_R8G8B8>(); }
void KQPixmapUberBlitterGenerator::conv_555_to_565() { Convert<KQPixmapGen_X1R5G5B5_To_R5G6B5>(); }
void KQPixmapUberBlitterGenerator::conv_565_to_555() { Convert<KQPixmapGen_R5G6B5_To_X1R5G5B5>(); }
void KQPixmapUberBlitterGenerator::convd_8888_to_555() { Convert<KQPixmapGen_X8R8G8B8_To_X1R5G5B5_Dithered>(); }
void KQPixmapUberBlitterGenerator::convd_8888_to_565() { Convert<KQPixmapGen_X8R8G8B8_To_R5G6B5_Dithered>(); }
void KQPixmapUberBlitterGenerator::conv_8_to_32F() { Convert<KQPixmapGen_8_To_32F>(); }
void KQPixmapUberBlitterGenerator::conv_32F_to_8() { Convert<KQPixmapGen_32F_To_8>(); }
void KQPixmapUberBlitterGenerator::convd_32F_to_8() { Convert<KQPixmapGen_32F_To_8_Dithered>(); }
void KQPixmapUberBlitterGenerator::conv_16F_to_32F() { Convert<KQPixmapGen_16F_To_32F>(); }
void KQPixmapUberBlitterGenerator::conv_32F_to_16F() { Convert<KQPixmapGen_32F_To_16F>(); }
void KQPixmapUberBlitterGenerator::conv_8888_to_X32F() { Convert<KQPixmapGen_X8R8G8B8_To_X32B32G32R32F>(); }
void KQPixmapUberBlitterGenerator::conv_8888_to_X32F_linear() { Convert<KQPixmapGen_X8R8G8B8_To_X32B32G32R32F_Linear>(); }
void KQPixmapUberBlitterGenerator::conv_X32F_to_8888() { Convert<KQPixmapGen_X32B32G32R32F_To_X8R8G8B8>(); }
void KQPixmapUberBlitterGenerator::conv_X32F_linear_to_8888() { Convert<KQPixmapGen_X32B32G32R32F_Linear_To_X8R8G8B8>(); }
void KQPixmapUberBlitterGenerator::convd_X32F_to_8888() { Convert<KQPixmapGen_X32B32G32R32F_To_X8R8G8B8_Dithered>(); }

///////////////////////////////////////////////////////////////////////////////
// Triples: Cr is two below the top, Y one below, Cb on top.

template<class T>
void KQPixmapUberBlitterGenerator::FromTriple(T* node, int outputs) {
    node->Init(Top(1).generator, Top(1).outputIndex, Top(0).generator, Top(0).outputIndex, Top(2).generator,
               Top(2).outputIndex);
    RequestTop(3);
    Consume(node, 3, outputs);
}

void KQPixmapUberBlitterGenerator::interleave_B8G8_R8G8() { FromTriple(NewNode<KQPixmapGen_B8x3_To_B8G8_R8G8>(), 1); }
void KQPixmapUberBlitterGenerator::interleave_G8B8_G8R8() { FromTriple(NewNode<KQPixmapGen_B8x3_To_G8B8_G8R8>(), 1); }
void KQPixmapUberBlitterGenerator::interleave_X8R8G8B8() { FromTriple(NewNode<KQPixmapGen_B8x3_To_X8R8G8B8>(), 1); }

void KQPixmapUberBlitterGenerator::interleave_B8R8() {
    KQPixmapGen_B8x2_To_B8R8* node = NewNode<KQPixmapGen_B8x2_To_B8R8>();
    node->Init(Top(1).generator, Top(1).outputIndex, Top(0).generator, Top(0).outputIndex);
    Consume(node, 2, 1);
}

void KQPixmapUberBlitterGenerator::merge_fields(uint32 w, uint32 h, uint32 rowBytes) {
    KQPixmapGen_MergeFields* node = NewNode<KQPixmapGen_MergeFields>();
    node->Init(Top(1).generator, Top(1).outputIndex, Top(0).generator, Top(0).outputIndex, w, h, rowBytes);
    Consume(node, 2, 1);
}

// Output 0 lands below output 1, so a merge_fields that follows finds its two entries in the order
// it reads them.
void KQPixmapUberBlitterGenerator::split_fields(uint32 rowBytes) {
    KQPixmapGen_SplitFields* node = NewNode<KQPixmapGen_SplitFields>();
    node->Init(Top().generator, Top().outputIndex, rowBytes);
    Consume(node, 1, 2);
}

// Reverse of FromTriple: one packed entry becomes Cr, Y, Cb, all three being outputs of the same
// node. If that node or one above it is stateful, create() sees it serving several outputs.
template<class T>
void KQPixmapUberBlitterGenerator::OneToTriple(T* node) {
    node->Init(Top().generator, Top().outputIndex);
    Consume(node, 1, 3);
}

void KQPixmapUberBlitterGenerator::ycbcr601_to_rgb32() { FromTriple(NewNode<KQPixmapGenYCbCr601ToRGB32>(), 1); }
void KQPixmapUberBlitterGenerator::ycbcr709_to_rgb32() { FromTriple(NewNode<KQPixmapGenYCbCr709ToRGB32>(), 1); }
void KQPixmapUberBlitterGenerator::ycbcr601_to_rgb32_32f() { FromTriple(NewNode<KQPixmapGenYCbCr601ToRGB32F>(), 1); }
void KQPixmapUberBlitterGenerator::ycbcr709_to_rgb32_32f() { FromTriple(NewNode<KQPixmapGenYCbCr709ToRGB32F>(), 1); }

// Basis and range go to the constructor, because FromTriple calls Init with the three planes and
// nothing else.
void KQPixmapUberBlitterGenerator::ycbcr_to_rgb32_generic(const KQPixmapGenYCbCrBasis& basis, bool limitedRange) {
    FromTriple(NewNode<KQPixmapGenYCbCrToRGB32Generic>(basis, limitedRange), 1);
}

void KQPixmapUberBlitterGenerator::ycbcr_to_rgb32f_generic(const KQPixmapGenYCbCrBasis& basis) {
    FromTriple(NewNode<KQPixmapGenYCbCrToRGB32FGeneric>(basis), 1);
}

void KQPixmapUberBlitterGenerator::rgb32_to_ycbcr601() { OneToTriple(NewNode<KQPixmapGenRGB32ToYCbCr601>()); }
void KQPixmapUberBlitterGenerator::rgb32_to_ycbcr709() { OneToTriple(NewNode<KQPixmapGenRGB32ToYCbCr709_SSE2>()); }
void KQPixmapUberBlitterGenerator::rgb32_to_ycbcr601_32f() { OneToTriple(NewNode<KQPixmapGenRGB32FToYCbCr601>()); }
void KQPixmapUberBlitterGenerator::rgb32_to_ycbcr709_32f() { OneToTriple(NewNode<KQPixmapGenRGB32FToYCbCr709>()); }

void KQPixmapUberBlitterGenerator::rgb32_to_ycbcr_generic(const KQPixmapGenYCbCrBasis& basis, bool limitedRange,
                                                          uint32 space) {
    OneToTriple(NewNode<KQPixmapGenRGB32ToYCbCrGeneric>(basis, limitedRange, space));
}

void KQPixmapUberBlitterGenerator::rgb32f_to_ycbcr_generic(const KQPixmapGenYCbCrBasis& basis, uint32 space) {
    OneToTriple(NewNode<KQPixmapGenRGB32FToYCbCrGeneric>(basis, space));
}

namespace {
namespace ubgen {

// Float planes take the float forms of the matrix nodes.
bool IsFloatTriple(const IKQPixmapGen* bottom, uint32 index) {
    // One plane decides for the whole triple. Callers pass the lowest entry, Cr, and the other two
    // must have the same sample type.
    return nsKQPixmapToken::Type(bottom->GetType(index)) == nsKQPixmapToken::kType_32F;
}

}  // namespace ubgen
}  // namespace

void KQPixmapUberBlitterGenerator::ycbcr601_to_ycbcr709() {
    if (ubgen::IsFloatTriple(Top(2).generator, Top(2).outputIndex))
        FromTriple(NewNode<KQPixmapGenYCbCr601ToYCbCr709_32F>(), 3);
    else
        FromTriple(NewNode<KQPixmapGenYCbCr601ToYCbCr709>(), 3);
}

void KQPixmapUberBlitterGenerator::ycbcr709_to_ycbcr601() {
    if (ubgen::IsFloatTriple(Top(2).generator, Top(2).outputIndex))
        FromTriple(NewNode<KQPixmapGenYCbCr709ToYCbCr601_32F>(), 3);
    else
        FromTriple(NewNode<KQPixmapGenYCbCr709ToYCbCr601>(), 3);
}

void KQPixmapUberBlitterGenerator::ycbcr_to_ycbcr_generic(const KQPixmapGenYCbCrBasis& dstBasis, bool dstLimitedRange,
                                                          const KQPixmapGenYCbCrBasis& srcBasis, bool srcLimitedRange,
                                                          uint32 space) {
    if (ubgen::IsFloatTriple(Top(2).generator, Top(2).outputIndex))
        FromTriple(NewNode<KQPixmapGenYCbCrToYCbCrGeneric_32F>(dstBasis, dstLimitedRange, srcBasis, srcLimitedRange,
                                                               space),
                   3);
    else
        FromTriple(NewNode<KQPixmapGenYCbCrToYCbCrGeneric>(dstBasis, dstLimitedRange, srcBasis, srcLimitedRange, space),
                   3);
}

///////////////////////////////////////////////////////////////////////////////

bool KQPixmapUberBlitterGenerator::NoNode(float offset, float step, uint32 size, bool horizontal) const {
    const IKQPixmapGen* gen = Top().generator;
    const sint32 extent = horizontal ? gen->GetWidth((int)Top().outputIndex) : gen->GetHeight((int)Top().outputIndex);
    return offset == 0.5f && step == 1.0f && (sint32)size == extent;
}

void KQPixmapUberBlitterGenerator::ResampleRow(float offset, float step, uint32 w, nsKQPixmap::FilterMode mode,
                                               float param, bool interpolationOnly) {
    if (NoNode(offset, step, w, true))
        return;
    KQPixmapGenResampleRow* node = NewNode<KQPixmapGenResampleRow>();
    // A refusal is remembered, not reported here. The node is consumed all the same, which keeps
    // the stack depth as the following operations expect, and create() later discards the whole
    // graph.
    if (!node->Init(Top().generator, Top().outputIndex, w, offset, step, mode, param, interpolationOnly))
        mbFailed = true;
    Consume(node, 1, 1);
}

void KQPixmapUberBlitterGenerator::ResampleCol(float offset, float step, uint32 h, nsKQPixmap::FilterMode mode,
                                               float param, bool interpolationOnly) {
    if (NoNode(offset, step, h, false))
        return;
    KQPixmapGenResampleCol* node = NewNode<KQPixmapGenResampleCol>();
    if (!node->Init(Top().generator, Top().outputIndex, h, offset, step, mode, param, interpolationOnly))
        mbFailed = true;
    Consume(node, 1, 1);
}

// For nodes whose ratio and phase are built into the type: Init gets no offset, step or size, so
// the caller must have checked that the request matches exactly.
template<class T>
void KQPixmapUberBlitterGenerator::Fixed() {
    T* node = NewNode<T>();
    node->Init(Top().generator, Top().outputIndex);
    Consume(node, 1, 1);
}

void KQPixmapUberBlitterGenerator::pointh(float offset, float step, uint32 w) {
    ResampleRow(offset, step, w, nsKQPixmap::kFilterPoint, 0.0f, false);
}

void KQPixmapUberBlitterGenerator::pointv(float offset, float step, uint32 h) {
    ResampleCol(offset, step, h, nsKQPixmap::kFilterPoint, 0.0f, false);
}

// Tries the fixed-ratio byte nodes before the general resampler. The output width must match as
// well as offset and step, since a fixed node derives its width from the input; interpolationOnly
// plays no part in that choice.
void KQPixmapUberBlitterGenerator::linearh(float offset, float step, uint32 w, bool interpolationOnly) {
    if (NoNode(offset, step, w, true))
        return;
    const IKQPixmapGen* gen = Top().generator;
    if (nsKQPixmapToken::Type(gen->GetType(Top().outputIndex)) == nsKQPixmapToken::kType_B8) {
        const uint32 sw = (uint32)gen->GetWidth((int)Top().outputIndex);
        // Rounds up: a width of 5 needs w = 3, sampling at 0.5, 2.5 and 4.5, the centres of
        // samples 0, 2 and 4. With w = 2 the general node is used.
        if (offset == 0.5f && step == 2.0f && w == (sw + 1) >> 1)
            return Fixed<KQPixmapGenResampleRow_d2_p0_lin_u8>();
        if (offset == 0.5f && step == 4.0f && w == (sw + 3) >> 2)
            return Fixed<KQPixmapGenResampleRow_d4_p0_lin_u8>();
        // Doubling with the first output on the first source centre: 4 samples become 8, at 0.5,
        // 1.0, 1.5 and so on up to 4.0.
        if (offset == 0.5f && step == 0.5f && w == 2 * sw)
            return Fixed<KQPixmapGenResampleRow_x2_p0_lin_u8>();
        if (offset == 0.5f && step == 0.25f && w == 4 * sw)
            return Fixed<KQPixmapGenResampleRow_x4_p0_lin_u8>();
    }
    ResampleRow(offset, step, w, nsKQPixmap::kFilterLinear, 0.0f, interpolationOnly);
}

// Same scheme as linearh but with other phases: here the output rows are centred over the source
// area they cover, while the horizontal cases start on the first sample's centre. Note the node
// names too: a step of 2 picks an x2 node here and a d2 node in linearh.
void KQPixmapUberBlitterGenerator::linearv(float offset, float step, uint32 h, bool interpolationOnly) {
    if (NoNode(offset, step, h, false))
        return;
    const IKQPixmapGen* gen = Top().generator;
    if (nsKQPixmapToken::Type(gen->GetType(Top().outputIndex)) == nsKQPixmapToken::kType_B8) {
        const uint32 sh = (uint32)gen->GetHeight((int)Top().outputIndex);
        // Offset 1.0 lies midway between the centres of rows 0 and 1, at 0.5 and 1.5. A height of
        // 5 gives 3 rows, at 1.0, 3.0 and 5.0.
        if (offset == 1.0f && step == 2.0f && h == (sh + 1) >> 1)
            return Fixed<KQPixmapGenResampleCol_x2_phalf_lin_u8>();
        if (offset == 2.0f && step == 4.0f && h == (sh + 2) >> 2)
            return Fixed<KQPixmapGenResampleCol_x4_p1half_lin_u8>();
        // Two output rows per source row, a quarter to either side of its centre: 0.25 and 0.75
        // for row 0, then 1.25 and 1.75 for row 1.
        if (offset == 0.25f && step == 0.5f && h == 2 * sh)
            return Fixed<KQPixmapGenResampleCol_d2_pnqrtr_lin_u8>();
        if (offset == 0.125f && step == 0.25f && h == 4 * sh)
            return Fixed<KQPixmapGenResampleCol_d4_pn38_lin_u8>();
    }
    // Reached by planes of other sample types and by byte planes whose ratio, phase or height
    // matches none of the cases above.
    ResampleCol(offset, step, h, nsKQPixmap::kFilterLinear, 0.0f, interpolationOnly);
}

// A travels in the general filter parameter, the slot that carries the sharpness for the sharp
// linear filter and 0 for the point, linear and Lanczos filters.
void KQPixmapUberBlitterGenerator::cubich(float offset, float step, uint32 w, float A, bool interpolationOnly) {
    ResampleRow(offset, step, w, nsKQPixmap::kFilterCubic, A, interpolationOnly);
}

void KQPixmapUberBlitterGenerator::cubicv(float offset, float step, uint32 h, float A, bool interpolationOnly) {
    ResampleCol(offset, step, h, nsKQPixmap::kFilterCubic, A, interpolationOnly);
}

void KQPixmapUberBlitterGenerator::lanczos3h(float offset, float step, uint32 w) {
    ResampleRow(offset, step, w, nsKQPixmap::kFilterLanczos3, 0.0f, false);
}

void KQPixmapUberBlitterGenerator::lanczos3v(float offset, float step, uint32 h) {
    ResampleCol(offset, step, h, nsKQPixmap::kFilterLanczos3, 0.0f, false);
}

void KQPixmapUberBlitterGenerator::sharplinearh(float offset, float step, uint32 w, float sharpness) {
    ResampleRow(offset, step, w, nsKQPixmap::kFilterSharpLinear, sharpness, true);
}

void KQPixmapUberBlitterGenerator::sharplinearv(float offset, float step, uint32 h, float sharpness) {
    ResampleCol(offset, step, h, nsKQPixmap::kFilterSharpLinear, sharpness, true);
}

void KQPixmapUberBlitterGenerator::linear(float xOffset, float xStep, uint32 w, float yOffset, float yStep, uint32 h) {
    linearh(xOffset, xStep, w, false);
    // Works on whatever the horizontal pass left on top: its node, or the original entry if that
    // pass was an identity and added none.
    linearv(yOffset, yStep, h, false);
}

void KQPixmapUberBlitterGenerator::cubic(float xOffset, float xStep, uint32 w, float yOffset, float yStep, uint32 h,
                                         float A) {
    cubich(xOffset, xStep, w, A, false);
    cubicv(yOffset, yStep, h, A, false);
}

void KQPixmapUberBlitterGenerator::lanczos3(float xOffset, float xStep, uint32 w, float yOffset, float yStep,
                                            uint32 h) {
    lanczos3h(xOffset, xStep, w);
    lanczos3v(yOffset, yStep, h);
}

///////////////////////////////////////////////////////////////////////////////

kqautoptr<IKQPixmapBlitter> KQPixmapUberBlitterGenerator::create() {
    // The nodes go in the same order as in the destructor, and the flag is reset, so the builder
    // can be used for a fresh graph after a failure.
    if (mbFailed) {
        for (size_t i = mGenerators.size(); i-- > 0;)
            delete mGenerators[i];
        mGenerators.clear();
        mStack.clear();
        mDependencies.clear();
        mSources.clear();
        mbFailed = false;
        return nullptr;
    }

    kqautoptr<KQPixmapUberBlitter> blitter(new KQPixmapUberBlitter);
    // Slots are filled from the bottom of the stack. Entries above the third get no slot, though
    // their nodes are handed over with the others.
    const size_t outputs = mStack.size() < 3 ? mStack.size() : 3;
    for (size_t i = 0; i < outputs; ++i)
        blitter->SetOutput((int)i, mStack[i].generator, mStack[i].outputIndex);

    bool allowSplit = true, allowSeparate = true;
    // A single output has no planes to put in order, so both flags keep their initial true.
    if (outputs >= 2) {
        // Carry each output's bit down to every node it depends on; consumers are recorded after
        // their producers, so one backward walk reaches them all.
        kqfastvector<uint8> marks;
        // One byte per node: bits 0 to 2 say which outputs depend on it, bit 7 that it is
        // stateful.
        marks.resize(mGenerators.size(), 0);
        for (size_t i = 0; i < outputs; ++i) {
            const size_t n = IndexOf(mStack[i].generator);
            if (n < marks.size())
                marks[n] |= (uint8)(1 << i);
        }
        // Flags are set before the walk, but the walk masks them out with 0x7F: being stateful
        // concerns the node itself and must not spread to its producers.
        for (size_t i = 0; i < mGenerators.size(); ++i)
            if (mGenerators[i]->IsStateful())
                marks[i] |= 0x80;
        // Going backwards, a node's own bits are complete before they are passed to its inputs. If
        // one node supplies all three outputs it starts with 7, and a stateful source it reads
        // ends up with 0x87.
        for (size_t i = mDependencies.size(); i-- > 0;) {
            const Dependency& d = mDependencies[i];
            if (d.consumer < marks.size() && d.producer < marks.size())
                marks[d.producer] |= marks[d.consumer] & 0x7F;
        }
        for (uint8 m : marks) {
            if (!(m & 0x80))
                continue;
            // Clearing the lowest set bit leaves something just when two or more are set: 5 & 4 is
            // 4, but 4 & 3 is 0. A stateful node that no output reaches has bits 0 and restricts
            // nothing.
            const uint32 bits = m & 7u;
            const bool several = (bits & (bits - 1)) != 0;
            // With two outputs, a stateful node shared by both rules out either order.
            if (outputs == 2) {
                if (several)
                    allowSplit = allowSeparate = false;
            } else {
                if (several)
                    allowSeparate = false;
                if ((bits & 1) && (bits & 6))
                    allowSplit = false;
            }
        }
    }
    // Cleared after the analysis, which needs both; the entries and indices refer to nodes that
    // are about to change owner.
    mStack.clear();
    mDependencies.clear();

    blitter->SetAllowedOrders(allowSplit, allowSeparate);
    blitter->AdoptGenerators(mGenerators);
    // The source entries point into the node list just handed over, so both lists have to go to
    // the same blitter.
    blitter->AdoptSources(mSources);
    return kqautoptr<IKQPixmapBlitter>(blitter.release());
}
