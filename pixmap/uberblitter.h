// Built blitters: converters between two fixed formats and sizes. The direct copier copies
// pixmaps of one format plane by plane; the pipeline blitter binds the caller's source planes to
// a graph of row generators (pixmap/pixmapgen.h) and writes its one to three outputs into the
// destination planes.
#pragma once

#include <pixmap/pixmap.h>

#include <base/rect.h>
#include <base/refcount.h>
#include <base/vector.h>

class IKQPixmapGen;
class IKQPixmapGenSrc;

class IKQPixmapBlitter {
public:
    virtual ~IKQPixmapBlitter() = default;
    virtual void Blit(const KQPixmap& dst, const KQPixmap& src) { Blit(dst, nullptr, src); }
    // rect (right and bottom exclusive) places the output in dst; null for none.
    virtual void Blit(const KQPixmap& dst, const KQRect<int>* rect, const KQPixmap& src) = 0;
};

// Both pixmaps in the destination's format. Without a rectangle the common size is copied; with
// one, the rectangle's size from the source origins to the rectangle in the destination.
class KQPixmapUberBlitterDirectCopy final : public IKQPixmapBlitter {
public:
    using IKQPixmapBlitter::Blit;
    void Blit(const KQPixmap& dst, const KQRect<int>* rect, const KQPixmap& src) override;
};

kqautoptr<IKQPixmapBlitter> KQCreatePixmapUberBlitterDirectCopy(const KQPixmap& dst, const KQPixmap& src);
kqautoptr<IKQPixmapBlitter> KQCreatePixmapUberBlitterDirectCopy(const KQPixmapLayout& dst, const KQPixmapLayout& src);

// Plane convention of the outputs: one output is plane 1; two are plane 1 (luma) and plane 2
// (interleaved chroma); three are plane 3 (Cr), plane 1 (Y) and plane 2 (Cb) for outputs 0, 1, 2.
class KQPixmapUberBlitter final : public IKQPixmapBlitter {
public:
    // A node that reads the caller's pixmap: plane 0-2 of the source, its origin offset by
    // xOffset bytes and yOffset rows.
    struct SourceEntry {
        IKQPixmapGenSrc* target;
        sint32 sourceIndex;  // reserved for a second source pixmap; always 0
        sint32 plane;
        sint32 xOffset;
        sint32 yOffset;
    };

    KQPixmapUberBlitter() = default;
    ~KQPixmapUberBlitter() override;
    KQPixmapUberBlitter(const KQPixmapUberBlitter&) = delete;
    KQPixmapUberBlitter& operator=(const KQPixmapUberBlitter&) = delete;

    using IKQPixmapBlitter::Blit;
    // Only the one-plane writer honours rect; generated rows always start at pipeline row 0.
    void Blit(const KQPixmap& dst, const KQRect<int>* rect, const KQPixmap& src) override;

    // Assembly, by the pipeline builder. The blitter owns every node handed to it and
    // destroys them last first.
    void SetOutput(int slot, IKQPixmapGen* gen, uint32 index) { mOutputs[slot] = {gen, index}; }
    void AdoptGenerators(kqfastvector<IKQPixmapGen*>& generators);
    void AdoptSources(kqfastvector<SourceEntry>& sources);
    // The output orders the graph permits: planes one after another (separate) or luma first
    // and then the chroma planes row by row together (split).
    void SetAllowedOrders(bool allowSplit, bool allowSeparate) {
        mbAllowSplit = allowSplit;
        mbAllowSeparate = allowSeparate;
    }

    IKQPixmapGen* GetOutputGenerator(int slot) const { return mOutputs[slot].gen; }
    uint32 GetOutputIndex(int slot) const { return mOutputs[slot].index; }
    const kqfastvector<IKQPixmapGen*>& GetGenerators() const { return mGenerators; }
    bool AllowsSplit() const { return mbAllowSplit; }
    bool AllowsSeparate() const { return mbAllowSeparate; }

private:
    struct Output {
        IKQPixmapGen* gen = nullptr;
        uint32 index = 0;
    };

    void StartOutput(const Output& out);
    void BlitOnePlane(const KQPixmap& dst, const KQRect<int>* rect);
    void Blit2(const KQPixmap& dst, bool separated);
    void Start3();
    // Rows of the three planes together (chroma where the vertical counter allows); the luma
    // plane left out when it is already written.
    void WriteRows3(const KQPixmap& dst, bool withLuma);
    void Blit3(const KQPixmap& dst);
    void Blit3Split(const KQPixmap& dst);
    void Blit3Separated(const KQPixmap& dst);

    Output mOutputs[3];
    kqfastvector<IKQPixmapGen*> mGenerators;
    kqfastvector<SourceEntry> mSources;
    bool mbAllowSplit = true;
    bool mbAllowSeparate = true;
};
