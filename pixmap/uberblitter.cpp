/*
 * Fills a destination pixmap either by copying planes unchanged or by pulling rows out of a graph
 * of generators. For the graph, generators and source bindings are adopted first; each Blit then
 * points the sources at the planes of src, starts the outputs in use and writes their rows. Which
 * outputs are set decides between one, two and three planes, and two flags decide whether planes
 * are written one after another or interleaved.
 */
#include <pixmap/uberblitter.h>

#include <pixmap/blt.h>
#include <pixmap/pixmapgen.h>

#include <base/cpufeatures.h>
#include <base/memory.h>

#include <cstring>

namespace {
namespace uberblit {

// The product is signed, so a negative pitch walks upwards from data.
uint8* RowAt(void* data, ptrdiff_t pitch, ptrdiff_t y) { return (uint8*)data + pitch * y; }

// ceil(v / 2^shift) for v >= 0.
sint32 ShiftUp(sint32 v, sint32 shift) { return -(-v >> shift); }

// Row geometry of a destination format: plane 1 in blocks, the chroma planes in samples.
struct Geometry {
    size_t lumaRowBytes;
    sint32 rows;
    size_t chromaRowBytes;
    sint32 chromaRows;
    uint32 chromaStep;  // subtracted from the chroma counter after every luma row
};

Geometry GetGeometry(const KQPixmap& dst) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(dst.format);
    Geometry g;
    sint32 blocks;
    if (info.chunky) {
        // A partly covered block counts as a whole one: width 5 with blocks of 2 gives 3.
        blocks = (dst.width + info.blockWidth - 1) / info.blockWidth;
        g.rows = ShiftUp(dst.height, info.blockHeightShift);
    } else {
        blocks = dst.width;
        g.rows = dst.height;
    }
    g.lumaRowBytes = (size_t)blocks * (size_t)info.bytesPerBlock;
    g.chromaRowBytes = (size_t)ShiftUp(dst.width, info.chromaWidthShift) * (size_t)info.bytesPerChromaSample;
    g.chromaRows = ShiftUp(g.rows, info.chromaHeightShift);
    // One full turn of the 32-bit counter spans the luma rows that share a chroma row. Shift 0
    // wraps to a step of 0, so the counter stays 0 and each row has chroma; shift 1 gives
    // 0x80000000, every second row; shift 2 gives 0x40000000, every fourth.
    g.chromaStep = (0x80000000u >> info.chromaHeightShift) * 2u;
    return g;
}

}  // namespace uberblit
}  // namespace

// src must have the format of dst, since the layout is read from dst.format alone. Without a rect
// the common top-left area is copied; with one, the start of src lands at the corner of rect.
void KQPixmapUberBlitterDirectCopy::Blit(const KQPixmap& dst, const KQRect<int>* rect, const KQPixmap& src) {
    if (!rect) {
        const sint32 w = src.width < dst.width ? src.width : dst.width;
        const sint32 h = src.height < dst.height ? src.height : dst.height;
        if (w > 0 && h > 0)
            KQPixmapCopyPlanes(dst, src, w, h);
        return;
    }

    if (rect->right < rect->left || rect->bottom < rect->top)
        return;

    const KQPixmapFormatInfo& info = KQPixmapGetInfo(dst.format);
    sint32 left = rect->left, right = rect->right;
    if (info.chunky) {
        // Left rounds down and right rounds up, so a block cut by an edge is copied whole: pixels
        // 3 to 5 with blocks of 2 become blocks 1 to 3.
        left /= info.blockWidth;
        right = (right + info.blockWidth - 1) / info.blockWidth;
    }
    KQMemcpyRect(uberblit::RowAt(dst.data, dst.pitch, rect->top) + (ptrdiff_t)left * info.bytesPerBlock, dst.pitch,
                 src.data, src.pitch, (size_t)(right - left) * (size_t)info.bytesPerBlock,
                 (size_t)(rect->bottom - rect->top));

    if (info.chromaPlanes) {
        // Both edges are shifted and the count is their difference: 2 to 6 at shift 1 becomes 1 to
        // 3, two samples.
        const sint32 cx = rect->left >> info.chromaWidthShift;
        const sint32 cy = rect->top >> info.chromaHeightShift;
        const size_t bytes = (size_t)((rect->right >> info.chromaWidthShift) - cx) * (size_t)info.bytesPerChromaSample;
        const size_t rows = (size_t)((rect->bottom >> info.chromaHeightShift) - cy);
        const ptrdiff_t x = (ptrdiff_t)cx * info.bytesPerChromaSample;
        KQMemcpyRect(uberblit::RowAt(dst.data2, dst.pitch2, cy) + x, dst.pitch2, src.data2, src.pitch2, bytes, rows);
        if (info.chromaPlanes >= 2)
            KQMemcpyRect(uberblit::RowAt(dst.data3, dst.pitch3, cy) + x, dst.pitch3, src.data3, src.pitch3, bytes, rows);
    }
}

// The arguments go unused because Blit reads format and size from the pixmaps it is given.
kqautoptr<IKQPixmapBlitter> KQCreatePixmapUberBlitterDirectCopy(const KQPixmap&, const KQPixmap&) {
    return kqautoptr<IKQPixmapBlitter>(new KQPixmapUberBlitterDirectCopy);
}

kqautoptr<IKQPixmapBlitter> KQCreatePixmapUberBlitterDirectCopy(const KQPixmapLayout&, const KQPixmapLayout&) {
    return kqautoptr<IKQPixmapBlitter>(new KQPixmapUberBlitterDirectCopy);
}

///////////////////////////////////////////////////////////////////////////////

KQPixmapUberBlitter::~KQPixmapUberBlitter() {
    // Deletes in reverse order of adoption.
    for (size_t i = mGenerators.size(); i-- > 0;)
        delete mGenerators[i];
}

// Ownership moves here: the destructor deletes what is appended, and emptying the caller's list
// leaves the pointers with one owner.
void KQPixmapUberBlitter::AdoptGenerators(kqfastvector<IKQPixmapGen*>& generators) {
    mGenerators.insert(mGenerators.end(), generators.begin(), generators.end());
    generators.clear();
}

void KQPixmapUberBlitter::AdoptSources(kqfastvector<SourceEntry>& sources) {
    mSources.insert(mSources.end(), sources.begin(), sources.end());
    sources.clear();
}

// Runs again on each Blit, for every output in use, before any of its rows are requested.
void KQPixmapUberBlitter::StartOutput(const Output& out) {
    out.gen->AddWindowRequest(0, 0);
    out.gen->Start();
}

namespace {
namespace uberblit {

// Every row of one plane from one output: straight into the plane when the output is the node's
// output 0, else copied out of the node's cache.
void WritePlane(IKQPixmapGen* gen, uint32 index, void* data, ptrdiff_t pitch, size_t rowBytes, sint32 rows) {
    // ProcessRow writes straight into the destination, so rowBytes matters only for the copy from
    // GetRow.
    if (!index) {
        for (sint32 y = 0; y < rows; ++y)
            gen->ProcessRow(RowAt(data, pitch, y), y);
    } else {
        for (sint32 y = 0; y < rows; ++y)
            memcpy(RowAt(data, pitch, y), gen->GetRow(y, index), rowBytes);
    }
}

}  // namespace uberblit
}  // namespace

void KQPixmapUberBlitter::Blit(const KQPixmap& dst, const KQRect<int>* rect, const KQPixmap& src) {
    // Sources are bound before any output starts. yOffset counts rows and xOffset counts bytes.
    for (const SourceEntry& e : mSources) {
        const void* data = e.plane == 0 ? src.data : e.plane == 1 ? src.data2 : src.data3;
        const ptrdiff_t pitch = e.plane == 0 ? src.pitch : e.plane == 1 ? src.pitch2 : src.pitch3;
        e.target->SetSource((const uint8*)data + pitch * e.yOffset + e.xOffset, pitch, src.palette);
    }

    // The highest output set decides the plane count. Separate takes precedence over split, and
    // only the one-plane path looks at rect.
    if (mOutputs[2].gen) {
        if (mbAllowSeparate)
            Blit3Separated(dst);
        else if (mbAllowSplit)
            Blit3Split(dst);
        else
            Blit3(dst);
    } else if (mOutputs[1].gen) {
        Blit2(dst, mbAllowSeparate);
    } else {
        BlitOnePlane(dst, rect);
    }
    KQCPUCleanupExtensions();
}

void KQPixmapUberBlitter::BlitOnePlane(const KQPixmap& dst, const KQRect<int>* rect) {
    const Output& out = mOutputs[0];
    StartOutput(out);

    const KQPixmapFormatInfo& info = KQPixmapGetInfo(dst.format);
    const uberblit::Geometry g = uberblit::GetGeometry(dst);
    uint8* row = (uint8*)dst.data;
    // Turns the byte count back into blocks; the fallback divisor avoids dividing by zero.
    size_t blocks = g.lumaRowBytes / (size_t)(info.bytesPerBlock ? info.bytesPerBlock : 1);
    sint32 rows = g.rows;
    if (rect) {
        sint32 left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
        if (info.chunky) {
            left /= info.blockWidth;
            top /= info.blockHeight;
            right = (right + info.blockWidth - 1) / info.blockWidth;
            bottom = (bottom + info.blockHeight - 1) / info.blockHeight;
        }
        if (right < left || bottom < top)
            return;
        blocks = (size_t)(right - left);
        rows = bottom - top;
        // Only the destination pointer moves: the generators still count from row 0, which lands
        // at the top of rect.
        row = uberblit::RowAt(dst.data, dst.pitch, top) + (ptrdiff_t)left * info.bytesPerBlock;
    }
    uberblit::WritePlane(out.gen, out.index, row, dst.pitch, blocks * (size_t)info.bytesPerBlock, rows);
}

void KQPixmapUberBlitter::Blit2(const KQPixmap& dst, bool separated) {
    const Output& luma = mOutputs[0];
    const Output& chroma = mOutputs[1];
    StartOutput(luma);
    StartOutput(chroma);

    const uberblit::Geometry g = uberblit::GetGeometry(dst);
    // Separated writing finishes luma before chroma row 0 is requested, so a node feeding both
    // would be asked to go back to its start.
    if (separated) {
        uberblit::WritePlane(luma.gen, luma.index, dst.data, dst.pitch, g.lumaRowBytes, g.rows);
        uberblit::WritePlane(chroma.gen, chroma.index, dst.data2, dst.pitch2, g.chromaRowBytes, g.chromaRows);
        return;
    }

    // Luma and chroma advance together, each in ascending order. With 5 luma rows at shift 1 the
    // counter is 0 at rows 0, 2 and 4, giving 3 chroma rows, the same number as chromaRows.
    uint32 counter = 0;
    sint32 j = 0;
    for (sint32 i = 0; i < g.rows; ++i) {
        memcpy(uberblit::RowAt(dst.data, dst.pitch, i), luma.gen->GetRow(i, luma.index), g.lumaRowBytes);
        if (!counter) {
            memcpy(uberblit::RowAt(dst.data2, dst.pitch2, j), chroma.gen->GetRow(j, chroma.index), g.chromaRowBytes);
            ++j;
        }
        counter -= g.chromaStep;
    }
}

// All three outputs are started before the first row of any is pulled, whichever of the
// three-plane paths follows.
void KQPixmapUberBlitter::Start3() {
    StartOutput(mOutputs[1]);
    StartOutput(mOutputs[2]);
    StartOutput(mOutputs[0]);
}

void KQPixmapUberBlitter::WriteRows3(const KQPixmap& dst, bool withLuma) {
    const uberblit::Geometry g = uberblit::GetGeometry(dst);
    // With three planes, output 1 fills data, output 2 fills data2 and output 0 fills data3; with
    // two planes, luma is output 0 instead.
    const Output &y = mOutputs[1], &cb = mOutputs[2], &cr = mOutputs[0];
    uint32 counter = 0;
    sint32 j = 0;
    // The loop runs over luma rows even when withLuma is false, because they drive the counter
    // that picks the chroma rows.
    for (sint32 i = 0; i < g.rows; ++i) {
        if (withLuma)
            memcpy(uberblit::RowAt(dst.data, dst.pitch, i), y.gen->GetRow(i, y.index), g.lumaRowBytes);
        if (!counter) {
            memcpy(uberblit::RowAt(dst.data2, dst.pitch2, j), cb.gen->GetRow(j, cb.index), g.chromaRowBytes);
            memcpy(uberblit::RowAt(dst.data3, dst.pitch3, j), cr.gen->GetRow(j, cr.index), g.chromaRowBytes);
            ++j;
        }
        counter -= g.chromaStep;
    }
}

void KQPixmapUberBlitter::Blit3(const KQPixmap& dst) {
    Start3();
    WriteRows3(dst, true);
}

// Luma goes first as a whole plane, which lets it be written without a copy when its index is 0;
// the two chroma planes then advance in step with each other.
void KQPixmapUberBlitter::Blit3Split(const KQPixmap& dst) {
    Start3();
    const uberblit::Geometry g = uberblit::GetGeometry(dst);
    uberblit::WritePlane(mOutputs[1].gen, mOutputs[1].index, dst.data, dst.pitch, g.lumaRowBytes, g.rows);
    WriteRows3(dst, false);
}

// Each plane is completed before the next begins, so here the chroma outputs are not kept in step
// either.
void KQPixmapUberBlitter::Blit3Separated(const KQPixmap& dst) {
    Start3();
    const uberblit::Geometry g = uberblit::GetGeometry(dst);
    uberblit::WritePlane(mOutputs[1].gen, mOutputs[1].index, dst.data, dst.pitch, g.lumaRowBytes, g.rows);
    uberblit::WritePlane(mOutputs[2].gen, mOutputs[2].index, dst.data2, dst.pitch2, g.chromaRowBytes, g.chromaRows);
    uberblit::WritePlane(mOutputs[0].gen, mOutputs[0].index, dst.data3, dst.pitch3, g.chromaRowBytes, g.chromaRows);
}
