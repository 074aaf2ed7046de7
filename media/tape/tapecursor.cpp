// The sliding-window bit filter: it keeps the count of 1s in its window and the positions where
// the levels entering and leaving the window next change, and jumps from one such event to the
// next, or to the point where the count would cross the threshold that flips the output.
#include <media/cassetteimage.h>

#include <algorithm>

namespace {

// Edge searches look this far ahead; past that the search is simply resumed.
constexpr uint32 kTapeCursorSearchRange = 10000;

uint32 TapeCursorSaturate(uint64 v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)v;
}

// The event at which the level `level` of an edge next changes, searching the tape from `from`
// on; an edge at tape position x is met at cursor position x + delta. The level after the event
// goes to nextLevel. A search that ends without a change gives an event at the last position it
// checked with the level unchanged, so that the search resumes right after it. No change before
// the end of the address space gives 0xFFFFFFFF.
uint32 TapeCursorNextEvent(const IQVCassetteImage& image, sint64 from, bool level, bool bypassFSK, sint64 delta,
                           uint8& nextLevel) {
    nextLevel = level;
    if (from > 0xFFFFFFFF)
        return 0xFFFFFFFFu;
    const uint32 start = (uint32)std::max<sint64>(from, 0);
    const uint32 limit = TapeCursorSaturate((uint64)start + kTapeCursorSearchRange);
    const QVCassetteNextBit next = image.FindNextBit(start, limit, !level, bypassFSK);
    nextLevel = next.mbBit;
    sint64 change = next.mPos;
    if (next.mbBit == level) {
        if (next.mPos == 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
        --change;
    }
    return TapeCursorSaturate((uint64)std::max<sint64>(change + delta, 0));
}

}  // namespace

void QVTapeSlidingWindowCursor::Start(const IQVCassetteImage& image, uint32 pos) {
    const bool bypass = mbBypassFSK != 0;

    // Leading edge: the sample that enters the window on the next step.
    const sint64 lead = (sint64)pos + mWindowLen - mWindowLag;
    mLeadingLevel = lead < 0 || image.GetBit((uint32)lead, bypass);
    mNextLeadingEventPos = TapeCursorNextEvent(image, lead < 0 ? 0 : lead + 1, mLeadingLevel, bypass,
                                               (sint64)mWindowLag - mWindowLen, mLeadingNextLevel);

    // Trailing edge: the sample that leaves the window on the next step.
    const sint64 trail = (sint64)pos - mWindowLag;
    mTrailingLevel = trail < 0 || image.GetBit((uint32)trail, bypass);
    mNextTrailingEventPos = TapeCursorNextEvent(image, trail < 0 ? 0 : trail + 1, mTrailingLevel, bypass,
                                                mWindowLag, mTrailingNextLevel);

    // The window's 1s; the part before position 0 reads 1.
    const sint64 winEnd = trail + mWindowLen;
    uint32 count = 0;
    if (trail < 0)
        count += (uint32)(std::min<sint64>(winEnd, 0) - trail);
    if (winEnd > 0) {
        const uint32 from = (uint32)std::max<sint64>(trail, 0);
        count += image.GetBitSum(from, (uint32)(winEnd - from), bypass);
    }
    mOneCount = count;
    mCurrentBit = count >= mWindowLen / 2;
    mCurrentPos = pos;
}

void QVTapeSlidingWindowCursor::Step(const IQVCassetteImage& image) {
    const bool bypass = mbBypassFSK != 0;

    if (mOneCount < mLowThreshold)
        mCurrentBit = 0;
    else if (mOneCount > mHighThreshold)
        mCurrentBit = 1;

    // Events at the current position: the edge levels change and the next change is sought.
    const uint32 cur = mCurrentPos;
    if (mNextLeadingEventPos == cur) {
        mLeadingLevel = mLeadingNextLevel;
        const sint64 delta = (sint64)mWindowLag - mWindowLen;
        mNextLeadingEventPos =
            TapeCursorNextEvent(image, (sint64)cur - delta + 1, mLeadingLevel, bypass, delta, mLeadingNextLevel);
    }
    if (mNextTrailingEventPos == cur) {
        mTrailingLevel = mTrailingNextLevel;
        mNextTrailingEventPos = TapeCursorNextEvent(image, (sint64)cur - mWindowLag + 1, mTrailingLevel, bypass,
                                                    mWindowLag, mTrailingNextLevel);
    }

    // To the nearer event, but no further than the step at which the count crosses the threshold
    // that would flip the output.
    uint32 advance = std::min(mNextLeadingEventPos, mNextTrailingEventPos) - cur;
    const int slope = (int)mLeadingLevel - (int)mTrailingLevel;
    if (mCurrentBit && slope < 0 && mOneCount >= mLowThreshold)
        advance = std::min(advance, mOneCount - mLowThreshold + 1);
    else if (!mCurrentBit && slope > 0 && mOneCount <= mHighThreshold)
        advance = std::min(advance, mHighThreshold - mOneCount + 1);
    advance = std::max<uint32>(advance, 1);
    advance = std::min(advance, 0xFFFFFFFFu - cur);
    if (!advance) {
        // The end of the address space: nothing moves any more.
        mCurrentPos = 0xFFFFFFFFu;
        return;
    }

    mOneCount = (uint32)((sint64)mOneCount + (sint64)slope * advance);
    mCurrentPos = cur + advance;
}

void QVTapeSlidingWindowCursor::Update(const IQVCassetteImage& image, uint32 pos) {
    if (mCurrentPos == 0)
        Start(image, pos);
    while (pos >= mCurrentPos && mCurrentPos != 0xFFFFFFFFu)
        Step(image);
}

bool QVTapeSlidingWindowCursor::GetBit(const IQVCassetteImage& image, uint32 pos) {
    Update(image, pos);
    return mCurrentBit != 0;
}

std::pair<uint32, bool> QVTapeSlidingWindowCursor::GetBitSumAndNext(const IQVCassetteImage& image, uint32 pos,
                                                                    uint32 end) {
    Update(image, pos);
    if (pos >= end)
        return {0, mCurrentBit != 0};

    // The output bit holds from pos up to the current position; step until that reaches end.
    uint32 sum = 0;
    uint32 from = pos;
    while (mCurrentPos < end) {
        if (mCurrentBit)
            sum += mCurrentPos - from;
        from = mCurrentPos;
        Update(image, from);
    }
    if (mCurrentBit)
        sum += end - from;
    Update(image, end);
    return {sum, mCurrentBit != 0};
}

std::pair<uint32, bool> QVTapeSlidingWindowCursor::FindNext(const IQVCassetteImage& image, uint32 pos,
                                                            bool polarity, uint32 limit) {
    Update(image, pos);
    if ((mCurrentBit != 0) == polarity)
        return {pos, polarity};

    while (mCurrentPos <= limit && mCurrentPos != 0xFFFFFFFFu) {
        const uint32 at = mCurrentPos;
        Update(image, at);
        if ((mCurrentBit != 0) == polarity)
            return {at, polarity};
    }
    return {limit + 1, mCurrentBit != 0};
}
