/*
 * Hands out and takes back byte ranges of a buffer the caller owns, growing it at the tail when no
 * free range fits and cutting it when its tail is freed. Free ranges stay sorted by offset, with
 * no two touching and none reaching the end of the buffer. Allocate relies on this when it
 * appends, Free restores it by merging, and Validate tests it. A list describes one buffer, so its
 * calls must get that same buffer.
 */
#include <media/disk/diskimagestore.h>

#include <base/exception.h>

#include <algorithm>

uint32 QVDiskImageFreeList::Allocate(uint32 size, kqfastvector<uint8>& data) {
    if (!size)
        return 0;

    // First fit: the lowest range that is large enough is used from its front, so what remains
    // keeps its place in the order.
    for (Range* r = mRanges.begin(); r != mRanges.end(); ++r) {
        if (r->mLength < size)
            continue;
        const uint32 offset = r->mOffset;
        if (r->mLength == size) {
            mRanges.erase(r);
        } else {
            r->mOffset += size;
            r->mLength -= size;
        }
        return offset;
    }

    // Sector offsets are 32-bit.
    const size_t end = data.size();
    if (end + size > 0xFFFFFFFFu)
        throw KQAllocationFailedException(end + size);
    data.resize(end + size);
    return (uint32)end;
}

void QVDiskImageFreeList::Free(uint32 offset, uint32 size, kqfastvector<uint8>& data) {
    if (!size)
        return;

    const uint64 end = (uint64)offset + size;
    // r is the first free range at or after the freed offset and p the one before it; only these
    // two can join the freed bytes.
    Range* r = std::lower_bound(mRanges.begin(), mRanges.end(), offset,
                                [](const Range& range, uint32 o) { return range.mOffset < o; });
    Range* p = r != mRanges.begin() ? r - 1 : nullptr;

    if (r != mRanges.end() && r->mOffset <= end) {
        if (p && (uint64)p->mOffset + p->mLength == offset) {
            // Joins the range before, the freed bytes and the range after.
            p->mLength = r->mOffset + r->mLength - p->mOffset;
            mRanges.erase(r);
        } else {
            r->mOffset = offset;
            r->mLength += size;
        }
    } else if (r != mRanges.end() || end < data.size()) {
        if (p && (uint64)p->mOffset + p->mLength >= offset)
            p->mLength += size;
        else
            mRanges.insert(r, Range{offset, size});
    } else {
        // The freed bytes reach the end of the buffer: cut it, with a free range just before.
        uint32 cut = offset;
        // r is the end here, so p is the last range. Freeing 80 to 99 of a 100-byte buffer with 60
        // to 79 already free cuts it to 60.
        if (p && (uint64)p->mOffset + p->mLength == offset) {
            cut = p->mOffset;
            mRanges.pop_back();
        }
        data.resize(cut);
    }
}

uint64 QVDiskImageFreeList::GetAvailable() const {
    uint64 sum = 0;
    for (const Range& r : mRanges)
        sum += r.mLength;
    return sum;
}

uint32 QVDiskImageFreeList::GetLargestFree() const {
    uint32 largest = 0;
    for (const Range& r : mRanges)
        largest = std::max(largest, r.mLength);
    return largest;
}

bool QVDiskImageFreeList::Validate(const kqfastvector<uint8>& data) const {
    uint64 prevEnd = 0;
    bool first = true;
    for (const Range& r : mRanges) {
        if (!r.mLength)
            return false;
        // Equality fails too, since Free would have merged touching ranges.
        if (!first && r.mOffset <= prevEnd)
            return false;
        prevEnd = (uint64)r.mOffset + r.mLength;
        if (prevEnd >= data.size())
            return false;
        first = false;
    }
    return true;
}
