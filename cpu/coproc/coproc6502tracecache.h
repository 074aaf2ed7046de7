// Storage of the 6502 co-processor's trace cache: one block holding this record, the trace
// space and an exception space of the same size (the exception byte of the trace byte at p is
// at p + size). Traces grow upwards from the base; 1 KB segments, one per page that holds
// compiled code and one 32-bit entry per address of that page, grow downwards from the end.
#pragma once

#include <base/types.h>

class QVCoProcTraceCache {
public:
    static constexpr uint32 kSegmentSize = 1024;

    // One allocation: the record, then size / 2 (rounded up to the alignment) of trace space and
    // as much exception space. Throws std::bad_alloc when memory is exhausted.
    static QVCoProcTraceCache* Create(uint32 size, uint32 alignment);
    void Destroy();

    // Over memory the caller provides: the trace space of size bytes at base, exception space
    // right after it.
    QVCoProcTraceCache(uint8* base, uint32 size, uint32 alignment);

    QVCoProcTraceCache(const QVCoProcTraceCache&) = delete;
    QVCoProcTraceCache& operator=(const QVCoProcTraceCache&) = delete;

    bool IsEmpty() const { return mpWrite == mpBase && mpSegmentLimit == mpEnd; }
    void Clear();

    uint8* GetWritePointer() const { return mpWrite; }
    uint8* GetExceptionWritePointer() const { return mpWrite + mSize; }
    // Moves the write pointer on by n rounded up to the alignment.
    void Advance(uint32 n);

    // Segment k (k >= 2) ends at end - (k - 2) * 1 KB.
    uint32* GetSegment(uint32 k) const { return (uint32*)(mpEnd - (k - 1) * kSegmentSize); }
    // Returns the new segment's number (from 2 up), zeroed, or 0 when it would not fit above
    // the write pointer.
    uint32 AllocateSegment();

    bool Contains(const uint8* p) const { return p >= mpBase && p <= mpEnd; }

    uint8* mpBase;
    uint8* mpWrite;
    uint8* mpSegmentLimit;
    uint8* mpEnd;
    uint32 mAlignment;
    uint32 mSegmentCount;
    uint32 mSize;
};
