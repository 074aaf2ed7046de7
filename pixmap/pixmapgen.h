// Row generators: the nodes of a conversion pipeline. Each node produces the rows of one or
// more image planes on demand, pulling the rows it needs from its source nodes; the leaves read
// the caller's pixmap, the roots feed the destination planes.
//
// Calling order for a run: window requests (consumers announce the rows around their own row
// that they will read), Start on each output (which starts the sources first), then rows in
// increasing order from row 0. Rows outside 0..height-1 may be asked for: stateful nodes
// compute them like any other and the source node at the leaves clamps them to the edge rows.
#pragma once

#include <base/allocator.h>
#include <base/types.h>
#include <base/vector.h>

#include <cstddef>

class IKQPixmapGen {
public:
    virtual ~IKQPixmapGen() = default;

    // While the consumer works on its row y it reads rows y + minDY .. y + maxDY of this node.
    // Requests accumulate.
    virtual void AddWindowRequest(int minDY, int maxDY) = 0;
    // Prepares a run: sources first, then the node's own row cache. Called before every run.
    virtual void Start() = 0;
    virtual sint32 GetWidth(int index) const = 0;
    virtual sint32 GetHeight(int index) const = 0;
    // True when the rows kept depend on the order in which rows were asked for.
    virtual bool IsStateful() const = 0;
    // The format token of output index.
    virtual uint32 GetType(uint32 index) const = 0;
    // Row y of output index, valid at least until the node next computes a row.
    virtual const void* GetRow(sint32 y, uint32 index) = 0;
    // Row y of output 0 written straight into dst.
    virtual void ProcessRow(void* dst, sint32 y) = 0;
};

// Nodes that read the caller's pixmap; the blitter binds the plane (and palette) before every run.
class IKQPixmapGenSrc {
public:
    virtual void SetSource(const void* data, ptrdiff_t pitch, const uint32* palette) = 0;

protected:
    ~IKQPixmapGenSrc() = default;
};

// Base of the stateful nodes: a ring of the last windowSize computed rows, windowSize being the
// union of the requests. Each row is computed once, in increasing order; a jump further than
// the window, or back past the oldest row computed since the cache was last forgotten, forgets
// the cache and computes only the row asked for.
class KQPixmapGenWindowBased : public IKQPixmapGen {
public:
    // windowLastY when no row is cached.
    static constexpr sint32 kNoRowCached = -1073741823;

    void AddWindowRequest(int minDY, int maxDY) override;
    sint32 GetWidth(int) const override { return (sint32)mWidth; }
    sint32 GetHeight(int) const override { return (sint32)mHeight; }
    bool IsStateful() const override { return true; }
    const void* GetRow(sint32 y, uint32 index) override;
    // Computes into dst, bypassing the cache and leaving it untouched.
    void ProcessRow(void* dst, sint32 y) override;

    // Writes row y of every output into dst, outputs windowPitch bytes apart.
    virtual void Compute(void* dst, sint32 y) = 0;

    sint32 GetWindowSize() const { return mWindowSize; }
    sint32 GetWindowLastY() const { return mWindowLastY; }
    ptrdiff_t GetWindowPitch() const { return mWindowPitch; }

protected:
    // Sizes the cache for rows of rowBytes (rounded up to 16) and rowsPerEntry outputs computed
    // together, and empties it. Storage only grows; running out of memory throws
    // KQAllocationFailedException.
    void StartWindow(size_t rowBytes, int rowsPerEntry = 1);

    // The cache entry of row y, computing the rows up to it.
    uint8* GetEntry(sint32 y);

    kqfastvector<uint8, kqaligned_alloc> mWindow;
    kqfastvector<uint8*> mWindowRows;  // 2 x windowSize, the second half repeating the first
    ptrdiff_t mWindowPitch = 0;  // bytes from one entry's output to the next
    sint32 mWindowIndex = 0;
    sint32 mWindowMinDY = 65535;
    sint32 mWindowMaxDY = -65535;
    sint32 mWindowSize = 0;
    sint32 mWindowLastY = kNoRowCached;
    sint32 mWindowFirstY = kNoRowCached;  // the oldest valid row in the cache
    uint32 mWidth = 0;
    uint32 mHeight = 0;
};

// A stateful node with one source; requests pass on to the source unchanged, and the token is
// the source's unless a subclass changes it.
class KQPixmapGenWindowBasedOneSource : public KQPixmapGenWindowBased {
public:
    void AddWindowRequest(int minDY, int maxDY) override;
    uint32 GetType(uint32) const override { return mpSource->GetType(mSourceIndex); }

protected:
    // Records the source and its size; sizes the node as given.
    void InitSource(IKQPixmapGen* src, uint32 index, uint32 w, uint32 h);
    // Row y of the source output.
    const void* SourceRow(sint32 y) { return mpSource->GetRow(y, mSourceIndex); }

    IKQPixmapGen* mpSource = nullptr;
    uint32 mSourceIndex = 0;
    sint32 mSourceWidth = 0;
    sint32 mSourceHeight = 0;
};

// One-to-one converters: the source's size, and the window (0, 0) asked of the source.
class KQPixmapGenWindowBasedOneSourceSimple : public KQPixmapGenWindowBasedOneSource {
public:
    void Init(IKQPixmapGen* src, uint32 index);
};

// Rows 0..rows-1 of output index copied to dst (rowBytes each), or written by ProcessRow; both
// end with KQCPUCleanupExtensions. The generator has its window requested and is started.
void KQPixmapGenerate(void* dst, ptrdiff_t pitch, int rowBytes, int rows, IKQPixmapGen* gen, int index);
void KQPixmapGenerateFast(void* dst, ptrdiff_t pitch, int rows, IKQPixmapGen* gen);
