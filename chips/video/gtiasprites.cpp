// GTIA's players and missiles: the shift register of each object with its size state machine,
// the runs ("images") it leaves on the line, the queued register effects, and the merge of the
// objects into the line's layer bytes with collision detection; and the line end, whose
// catch-up and object rebasing inline here.
//
// An object's shift register loads its GRAF latch when the beam reaches its horizontal
// position; each colour clock it outputs bit 7 and moves its phase, shifting when the phase
// returns to 0. Size 0 and 2 shift every clock, size 1 every second, size 3 every fourth. Size 2
// is the undocumented "hold" size: entered in the middle of a double-width pixel, the object
// keeps that pixel for the rest of the line.
#include <chips/video/gtia.h>

#include <base/cpufeatures.h>
#include <chips/video/gtiarenderer.h>
#include <chips/video/gtiavbxe.h>
#include <chips/video/videoconnections.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr uint8 kSpriteStateTransitions[4][4] = {
    {0, 0, 0, 0},
    {1, 0, 1, 0},
    {0, 2, 2, 0},
    {1, 2, 3, 0},
};

// Image width in colour clocks by size mode.
constexpr sint32 kWidthLookup[4] = {8, 16, 8, 32};

// Mode 10 pixel value to the playfield bit it shows (none for player and background values).
constexpr uint8 kPFTable[16] = {0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0, 1, 2, 4, 8};
// By one-hot playfield code: no playfield bits where ANTIC showed none.
constexpr uint8 kPFMask[16] = {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Playfield code to the 2-bit GTIA-mode value: the number of its highest set bit.
constexpr uint8 kPriTable[16] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};

inline uint8 ShiftLeft(uint8 v, uint64 n) {
    return n >= 8 ? 0 : (uint8)(v << n);
}

inline void Step(QVGTIAEmulator::SpriteState& s) {
    s.mPhase = kSpriteStateTransitions[s.mSizeMode][s.mPhase];
    if (!s.mPhase)
        s.mShift <<= 1;
}

inline uint8 HiresLayer(uint8 playfield, uint8 hires) {
    return (uint8)((playfield & 0xF0) | (hires ? 4 : 0));
}

// Eight bytes at a time, in memory order: byte i of a word is the byte at offset i.
static_assert(std::endian::native == std::endian::little);

// Byte masks by lit bits: 0xFF in each byte of a word whose clock shows a pixel. Normal width
// by the whole register (clock i shows bit 7 - i), double width by a nibble (clocks 2i and
// 2i + 1 show bit 3 - i).
struct SpriteLitBytes {
    uint64 mMask[256];
    uint64 mDouble[16];

    constexpr SpriteLitBytes() : mMask(), mDouble() {
        for (int v = 0; v < 256; ++v) {
            for (int i = 0; i < 8; ++i) {
                if (v & (0x80 >> i)) {
                    mMask[v] |= (uint64)0xFF << (8 * i);
                    if (v < 16 && i >= 4)
                        mDouble[v] |= (uint64)0xFFFF << (16 * (i - 4));
                }
            }
        }
    }
};

constexpr SpriteLitBytes kSpriteLitBytes;
constexpr uint64 kSpriteBytesOf1 = 0x0101010101010101ull;
// A player's bit in every byte.
constexpr uint64 kPlayerBitsWords[4] = {kSpriteBytesOf1 * 0x10, kSpriteBytesOf1 * 0x20, kSpriteBytesOf1 * 0x40,
                                        kSpriteBytesOf1 * 0x80};

// The layer bytes under the lit bytes of mask (PF2 for a set hires byte when hires is given),
// ORed together; when writing, bits go into the lit bytes.
// The layer bytes of a word as the objects see them: with hires treatment the playfield bits
// are PF2 where the hires byte is not 0.
template<bool kHires>
inline uint64 SpriteWordLayers(uint64 pf, const uint8* hires) {
    if (!kHires)
        return pf;
    // Bit 7 of (h & 0x7F) + 0x7F, or h, moves to bit 2.
    uint64 h;
    memcpy(&h, hires, 8);
    const uint64 nonzero = (((h & (kSpriteBytesOf1 * 0x7F)) + kSpriteBytesOf1 * 0x7F) | h) & (kSpriteBytesOf1 * 0x80);
    return (pf & (kSpriteBytesOf1 * 0xF0)) | (nonzero >> 5);
}

template<bool kWrite, bool kHires>
inline uint8 MergeSpriteWord(uint64 mask, uint8 bits, uint8* playfield, const uint8* hires) {
    uint64 pf;
    memcpy(&pf, playfield, 8);
    uint64 under = SpriteWordLayers<kHires>(pf, hires);
    under &= mask;
    under |= under >> 32;
    under |= under >> 16;
    under |= under >> 8;
    if (kWrite) {
        const uint64 out = pf | (mask & (kSpriteBytesOf1 * bits));
        memcpy(playfield, &out, 8);
    }
    return (uint8)under;
}

}  // namespace

// ---- shift register -------------------------------------------------------------------------------

void QVGTIAEmulator::SpriteState::Advance(uint32 n) {
    if (!n)
        return;
    const uint64 n64 = n;
    switch (mSizeMode) {
        case 0:
            mPhase = 0;
            mShift = ShiftLeft(mShift, n64);
            break;
        case 1:
            mShift = ShiftLeft(mShift, (n64 + (mPhase & 1)) >> 1);
            mPhase = (uint8)((n64 + mPhase) & 1);
            break;
        case 2:
            if (mPhase == 0 || mPhase == 3) {
                mPhase = 0;
                mShift = ShiftLeft(mShift, n64);
            } else {
                mPhase = 2;
            }
            break;
        default:
            mShift = ShiftLeft(mShift, (n64 + mPhase) >> 2);
            mPhase = (uint8)((n64 + mPhase) & 3);
            break;
    }
}

// The clock-by-clock walk behind Detect and Generate: collects the layer bytes under lit
// pixels (with the hires rule when hires is given) and, when writing, ORs bits into them.
template<bool kWrite, bool kHires>
inline uint8 QVGTIAEmulator::SpriteState::Scan(uint32 n, uint8 bits, uint8* playfield, const uint8* hires) {
    uint8 collided = 0;
    if (mSizeMode == 0) {
        // Normal width shifts on every clock: clock i shows bit 7 - i. The eight clocks go as
        // one word, with a byte mask of the lit ones (the buffers hold eight bytes from any
        // position an object can reach).
        const uint8 lit = n < 8 ? (uint8)(mShift & ~(0xFF >> n)) : mShift;
        if (lit)
            collided = MergeSpriteWord<kWrite, kHires>(kSpriteLitBytes.mMask[lit], bits, playfield, hires);
        mShift = ShiftLeft(mShift, n);
        if (n)
            mPhase = 0;
        return collided;
    }
    if (mSizeMode == 1 && n) {
        // Double width: clock i shows bit 7 - (i + q) / 2, q the parity of the phase; the first
        // 16 clocks go as two words (the buffers hold 16 bytes from any position an object can
        // reach), the register is empty after them.
        const uint32 q = mPhase & 1;
        uint64 lo = kSpriteLitBytes.mDouble[mShift >> 4];
        uint64 hi = kSpriteLitBytes.mDouble[mShift & 15];
        if (q) {
            lo = (lo >> 8) | (hi << 56);
            hi >>= 8;
        }
        if (n < 16) {
            if (n <= 8) {
                lo &= ~(uint64)0 >> (8 * (8 - n));
                hi = 0;
            } else {
                hi &= ~(uint64)0 >> (8 * (16 - n));
            }
        }
        if (lo)
            collided = MergeSpriteWord<kWrite, kHires>(lo, bits, playfield, hires);
        if (hi)
            collided |= MergeSpriteWord<kWrite, kHires>(hi, bits, playfield + 8, kHires ? hires + 8 : hires);
        mShift = ShiftLeft(mShift, (n + q) >> 1);
        mPhase = (uint8)((n + mPhase) & 1);
        return collided;
    }
    for (uint32 i = 0; i < n; ++i) {
        if (!mShift) {
            AdvancePhase(n - i);
            break;
        }
        if (mShift & 0x80) {
            collided |= kHires ? HiresLayer(playfield[i], hires[i]) : playfield[i];
            if (kWrite)
                playfield[i] |= bits;
        }
        Step(*this);
    }
    return collided;
}

uint8 QVGTIAEmulator::SpriteState::Detect(uint32 n, const uint8* playfield) {
    return Scan<false, false>(n, 0, const_cast<uint8*>(playfield), nullptr);
}

uint8 QVGTIAEmulator::SpriteState::Detect(uint32 n, const uint8* playfield, const uint8* hires) {
    return Scan<false, true>(n, 0, const_cast<uint8*>(playfield), hires);
}

uint8 QVGTIAEmulator::SpriteState::Generate(uint32 n, uint8 bits, uint8* playfield) {
    return Scan<true, false>(n, bits, playfield, nullptr);
}

uint8 QVGTIAEmulator::SpriteState::Generate(uint32 n, uint8 bits, uint8* playfield, const uint8* hires) {
    return Scan<true, true>(n, bits, playfield, hires);
}

// ---- images -------------------------------------------------------------------------------------

inline QVGTIAEmulator::SpriteImage* QVGTIAEmulator::AllocImage() {
    SpriteImage* image = mpFreeImages;
    if (image)
        mpFreeImages = image->mpNext;
    else
        image = (SpriteImage*)mImageAllocator.Allocate(sizeof(SpriteImage));
    image->mpNext = nullptr;
    return image;
}

void QVGTIAEmulator::FreeImages(SpriteImage* head, SpriteImage* tail) {
    tail->mpNext = mpFreeImages;
    mpFreeImages = head;
}

// Images are kept in order of position, so those that end by x are at the head of the list.
void QVGTIAEmulator::FreeImagesEndingBy(Sprite& sprite, sint32 x) {
    SpriteImage* head = sprite.mpImageHead;
    if (!head || head->mX2 > x)
        return;
    SpriteImage* last = head;
    while (last->mpNext && last->mpNext->mX2 <= x)
        last = last->mpNext;
    sprite.mpImageHead = last->mpNext;
    if (!sprite.mpImageHead)
        sprite.mpImageTail = nullptr;
    FreeImages(head, last);
}

void QVGTIAEmulator::CutTail(Sprite& sprite, sint32 x) {
    if (sprite.mpImageTail && sprite.mpImageTail->mX2 > x)
        sprite.mpImageTail->mX2 = (sint16)x;
}

inline void QVGTIAEmulator::AddImage(Sprite& sprite, sint32 x) {
    const SpriteState& state = sprite.mState;
    // A size-2 object holding a pixel keeps it to the end of the line.
    const bool holding = state.mSizeMode == 2 && (state.mPhase == 1 || state.mPhase == 2);
    const sint32 x2 = x + (holding ? 1024 : kWidthLookup[state.mSizeMode]);
    // A run outside the display window (34-222) is never merged, and the end of the line frees
    // every run but a held pixel's before anything looks at it again: it is not kept.
    if (!holding && (x2 <= mKeptRunsFrom || x >= mKeptRunsTo))
        return;
    SpriteImage* image = AllocImage();
    mImageObjects |= (uint8)(1u << (&sprite - mSprites));
    image->mX1 = (sint16)x;
    image->mX2 = (sint16)x2;
    image->mState = state;
    if (sprite.mpImageTail)
        sprite.mpImageTail->mpNext = image;
    else
        sprite.mpImageHead = image;
    sprite.mpImageTail = image;
}

void QVGTIAEmulator::ResetSprites() {
    for (Sprite& sprite : mSprites) {
        sprite.mState.Reset();
        sprite.mLastSync = 0;
        if (sprite.mpImageHead)
            FreeImages(sprite.mpImageHead, sprite.mpImageTail);
        sprite.mpImageHead = nullptr;
        sprite.mpImageTail = nullptr;
    }
    mbAnySpriteData = false;
    mMissileLatches = 0;
    mRelatchedObjects = 0;
    mUnmergedAheadRuns = 0;
    mAheadImageObjects = 0;
    mImageObjects = 0;
    mPrestartedObjects = 0;
    mStableObjects = 0;
    mStableStarts = 0;
    mLineSameObjects = 0;
    mTouchedObjects = 0xFF;
    mbStartsAhead = false;
}

void QVGTIAEmulator::ChangeSpriteSize(Sprite& sprite, uint8 mode, sint32 x) {
    if (mode == 2 && mbVBXEAttached)
        mode = 0;
    if (mode == sprite.mState.mSizeMode)
        return;
    TouchObjects((uint8)(1u << (&sprite - mSprites)));
    sprite.Sync(x);
    sprite.mState.mSizeMode = mode;
    CutTail(sprite, x);
    if (sprite.mState.mShift)
        AddImage(sprite, x);
}

void QVGTIAEmulator::SortSpritePositions() {
    for (uint8 i = 0; i < 8; ++i) {
        uint8 k = i;
        for (; k && mSpritePos[mSpriteOrder[k - 1]] > mSpritePos[i]; --k)
            mSpriteOrder[k] = mSpriteOrder[k - 1];
        mSpriteOrder[k] = i;
    }
    SeekSpriteCursor();
}

void QVGTIAEmulator::SeekSpriteCursor() {
    mSpriteCursor = 0;
    while (mSpriteCursor < 8 && mSpritePos[mSpriteOrder[mSpriteCursor]] < mX)
        ++mSpriteCursor;
    mNextSpriteX = mSpriteCursor < 8 ? mSpritePos[mSpriteOrder[mSpriteCursor]] : 1024;
}

// A start done ahead: the state the start at the object's position leaves (a fresh start).
void QVGTIAEmulator::ApplyPrestart(int index) {
    Sprite& sprite = mSprites[index];
    sprite.mState.mShift = sprite.mState.mLatch;
    sprite.mState.mPhase = 0;
    sprite.mLastSync = mSpritePos[index];
}

// A fresh start (the old copy shifted out, no held pixel) depends on nothing but the latch, the
// size and the position: an object that starts fresh at its position and is not written before
// it gets its run now. The class of an object holds while it is not written: after a fresh start
// the copy has shifted out again by the same position of the next line, and an object without
// data or past the line's end (with an empty shift register) stays so.
//
// An object that was started ahead on the last line and not written since is in the state that
// start left: the line start finds it as the last one did, its run is the last one's, and the
// line end finds it unchanged too (RebaseSprites). So is an object that was known not to start
// and not written: its state does not change on the line (with an empty shift register, the phase
// and the last catch-up are never looked at again: the next start loads the latch either way).
__attribute__((always_inline)) inline bool QVGTIAEmulator::PrestartSprites() {
    // Nothing written since and every class known: the line starts as the last one did (what
    // the rest comes to with every object the same), its runs merged from mAheadRuns.
    if (!mTouchedObjects && mStableObjects == 0xFF && mbAheadRunMerge && mbLatchShortcut) {
        mbStartsDecided = true;
        mLineSameObjects = 0xFF;
        mUnmergedAheadRuns = (uint8)(mStableStarts & mAheadRunObjects);
        mPrestartedObjects = mStableStarts;
        mbStartsAhead = true;
        mSpriteCursor = 8;
        mNextSpriteX = 1024;
        return true;
    }
    return PrestartSpritesGeneral();
}

__attribute__((noinline)) bool QVGTIAEmulator::PrestartSpritesGeneral() {
    mbStartsDecided = true;
    if (!mbLatchShortcut)
        return false;
    if (!mTouchedObjects && mStableObjects == 0xFF) {
        mLineSameObjects = 0xFF;
        const uint8 starts = mStableStarts;
        if (mbAheadRunMerge) {
            mUnmergedAheadRuns = (uint8)(starts & mAheadRunObjects);
        } else {
            for (uint32 m = starts & mAheadRunObjects; m; m &= m - 1)
                MakeAheadImage(__builtin_ctz(m));
        }
        mPrestartedObjects = starts;
        mbStartsAhead = true;
        mSpriteCursor = 8;
        mNextSpriteX = 1024;
        return true;
    }
    const uint8 untouched = (uint8)~mTouchedObjects;
    mTouchedObjects = 0;
    // Every known start was started ahead at the last first start (mStableStarts), and only a
    // write undoes that.
    const uint8 sameStarts = (uint8)(mStableStarts & untouched);
    const uint8 same = (uint8)(sameStarts | (mStableObjects & ~mStableStarts & untouched));
    mLineSameObjects = same;
    // Their runs are the last line's: merged from mAheadRuns, or as images.
    const uint8 sameRuns = (uint8)(sameStarts & mAheadRunObjects);
    if (mbAheadRunMerge) {
        mUnmergedAheadRuns = sameRuns;
    } else {
        for (uint32 m = sameRuns; m; m &= m - 1)
            MakeAheadImage(__builtin_ctz(m));
    }

    uint8 known = same;
    uint8 starts = sameStarts;
    for (uint32 m = (uint8)~same; m; m &= m - 1) {
        const int i = __builtin_ctz(m);
        const uint8 bit = (uint8)(1u << i);
        Sprite& sprite = mSprites[i];
        const SpriteState& state = sprite.mState;
        const sint32 pos = mSpritePos[i];
        if (sprite.mpImageHead || pos < mX)
            continue;
        if (pos >= 228 || !(state.mShift | state.mLatch)) {
            if (!state.mShift)
                known |= bit;
            continue;
        }
        // An empty latch after a copy that has shifted out by the merge position (32 clocks or
        // more and no held pixel, as at the start below): the start leaves the shift register
        // empty, and no catch-up before it finds anything in it, so it is empty now.
        if (!state.mLatch && mX - sprite.mLastSync >= mShiftedOutClocks &&
            (state.mSizeMode != 2 || state.mPhase == 0 || state.mPhase == 3)) {
            sprite.mState.mShift = 0;
            known |= bit;
            continue;
        }
        if (!state.mLatch || (state.mShift && (pos - sprite.mLastSync < mShiftedOutClocks ||
                                               (state.mSizeMode == 2 && (state.mPhase == 1 || state.mPhase == 2)))))
            continue;
        known |= bit;
        starts |= bit;
        mAheadRunObjects &= (uint8)~bit;
        const sint32 x2 = pos + kWidthLookup[state.mSizeMode];
        if (x2 <= mKeptRunsFrom || pos >= mKeptRunsTo)
            continue;
        SetAheadRun(i, pos, x2, SpriteState{state.mLatch, 0, state.mSizeMode, state.mLatch});
        mAheadRunObjects |= bit;
        if (mbAheadRunMerge)
            mUnmergedAheadRuns |= bit;
        else
            MakeAheadImage(i);
    }
    mStableObjects = known;
    mStableStarts = starts;
    mPrestartedObjects = starts;
    if (known != 0xFF)
        return false;
    // No start and every object empty (the last line of a player's data): the rest of the line
    // merges nothing, as after a line end that finds no data (RebaseChangedSprites).
    if (!starts && !HasObjectData())
        mbAnySpriteData = false;
    mbStartsAhead = true;
    mSpriteCursor = 8;
    mNextSpriteX = 1024;
    return true;
}

// Whether an object has a shift register, a latch or an image that is not empty.
bool QVGTIAEmulator::HasObjectData() const {
    uint32 any = 0;
    for (const Sprite& sprite : mSprites)
        any |= (uint32)(sprite.mState.mShift | sprite.mState.mLatch) | (sprite.mpImageHead != nullptr);
    return any != 0;
}

// A fresh start's run: the shift register holds the latch at phase 0, so clock i shows bit
// 7 - i (normal width, and size 2, which holds nothing from phase 0), 7 - i / 2 (double) or
// 7 - i / 4 (quadruple width).
inline void QVGTIAEmulator::SetAheadRun(int index, sint32 x1, sint32 x2, const SpriteState& state) {
    AheadRun& run = mAheadRuns[index];
    run.mImage.mX1 = (sint16)x1;
    run.mImage.mX2 = (sint16)x2;
    memset(run.mLit, 0, sizeof run.mLit);
    run.mWords = state.mSizeMode == 1 ? 2 : state.mSizeMode == 3 ? 4 : 1;
    // Clocks outside the display window (34-222) are never merged: a run across its edges keeps
    // the lit bytes inside it only, so that a span over the whole window takes every run whole.
    // A span that takes a run whole otherwise lies around it, in the window.
    for (uint32 w = 0; w < 4; ++w) {
        const sint32 c = x1 + 8 * (sint32)w;  // the word's first clock
        const sint32 low = std::clamp<sint32>(34 - c, 0, 8);
        const sint32 high = std::clamp<sint32>(c + 8 - 222, 0, 8);
        run.mWindow[w] = low + high >= 8 ? 0 : (~0ull << (8 * low)) & (~0ull >> (8 * high));
    }
    SetAheadRunLatch(index, state);
}

// The run's state and lit bytes for a latch (position and size as they are).
inline void QVGTIAEmulator::SetAheadRunLatch(int index, const SpriteState& state) {
    AheadRun& run = mAheadRuns[index];
    run.mImage.mState = state;
    const uint8 v = state.mShift;
    switch (state.mSizeMode) {
        case 1:
            run.mLit[0] = kSpriteLitBytes.mDouble[v >> 4] & run.mWindow[0];
            run.mLit[1] = kSpriteLitBytes.mDouble[v & 15] & run.mWindow[1];
            break;
        case 3:
            for (uint32 w = 0; w < 4; ++w) {
                const uint32 pair = (v >> (6 - 2 * w)) & 3;
                run.mLit[w] =
                    (((pair & 2) ? 0xFFFFFFFFull : 0) | ((pair & 1) ? 0xFFFFFFFF00000000ull : 0)) & run.mWindow[w];
            }
            break;
        default:
            run.mLit[0] = kSpriteLitBytes.mMask[v] & run.mWindow[0];
            break;
    }
}

// The ahead run as the object's image, as the start would have left it.
void QVGTIAEmulator::MakeAheadImage(int index) {
    SpriteImage* image = AllocImage();
    // Position and state (all but the link) as one 8-byte copy.
    static_assert(offsetof(SpriteImage, mX1) == 8 && sizeof(SpriteImage) == 16);
    memcpy((char*)image + 8, (const char*)&mAheadRuns[index].mImage + 8, 8);
    mSprites[index].mpImageHead = image;
    mSprites[index].mpImageTail = image;
    mUnmergedAheadRuns &= (uint8)~(1u << index);
    mAheadImageObjects |= (uint8)(1u << index);
    mImageObjects |= (uint8)(1u << index);
}

void QVGTIAEmulator::SetAheadRunMergeEnabled(bool enable) {
    for (uint32 m = mUnmergedAheadRuns; m; m &= m - 1)
        MakeAheadImage(__builtin_ctz(m));
    mbAheadRunMerge = enable;
}

void QVGTIAEmulator::UndoPrestarts(uint8 mask) {
    for (uint32 m = mPrestartedObjects & mask; m; m &= m - 1) {
        const int i = __builtin_ctz(m);
        if (mSpritePos[i] < mX) {
            ApplyPrestart(i);
            // The rest of the line may change the run (a size write cuts it).
            if (mUnmergedAheadRuns & (1u << i))
                MakeAheadImage(i);
        } else {
            // Not reached yet: the run goes, and the object starts at its position as usual.
            Sprite& sprite = mSprites[i];
            if (sprite.mpImageHead)
                FreeImages(sprite.mpImageHead, sprite.mpImageTail);
            sprite.mpImageHead = nullptr;
            sprite.mpImageTail = nullptr;
            mUnmergedAheadRuns &= (uint8)~(1u << i);
        }
    }
    mPrestartedObjects &= (uint8)~mask;
    mbStartsAhead = false;
    SeekSpriteCursor();
}

// Starts the objects whose position lies in [mX, x2): those from the cursor on (the line's
// first start has been made).
void QVGTIAEmulator::GenerateSpriteImages(sint32 x2) {
    for (; mSpriteCursor < 8; ++mSpriteCursor) {
        const int i = mSpriteOrder[mSpriteCursor];
        const sint32 pos = mSpritePos[i];
        if (pos >= x2) {
            mNextSpriteX = pos;
            return;
        }
        if (mPrestartedObjects & (1u << i))
            continue;
        // Whether any object still has data is checked once per line (RebaseSprites).
        if (!mbAnySpriteData)
            continue;
        Sprite& sprite = mSprites[i];
        SpriteState& state = sprite.mState;
        if (!(state.mShift | state.mLatch))
            continue;

        if ((pos - sprite.mLastSync >= mShiftedOutClocks && (state.mSizeMode != 2 || state.mPhase == 0 || state.mPhase == 3)) ||
            (!state.mShift && mbLatchShortcut)) {
            // The previous copy has shifted out (32 clocks or more and no held pixel, or an
            // empty shift register): the new one starts alone. With an empty shift register the
            // catch-up would come to the same, so the phase and the last catch-up of such an
            // object are never looked at.
            state.mShift = state.mLatch;
            state.mPhase = 0;
            sprite.mLastSync = pos;
        } else {
            sprite.Sync(pos);
            // A restart while the previous copy still shifts ORs both patterns.
            if (state.mPhase) {
                state.mPhase = 0;
                state.mShift <<= 1;
            }
            state.mShift |= state.mLatch;
        }
        CutTail(sprite, pos);
        if (state.mShift)
            AddImage(sprite, pos);
    }
    mNextSpriteX = 1024;
}

// ---- queued register effects ----------------------------------------------------------------------

inline void QVGTIAEmulator::SetPlayerLatch(int index, uint8 value) {
    const uint8 bit = (uint8)(1u << index);
    // Before the line's first start, an object known to start fresh at its position on every
    // line and not written since does so again with a new latch that is not 0: its class holds
    // and only its run changes (what the start ahead would find). Its start loads the new latch
    // into the shift register. Before the start the register holds the copy the last line's start
    // left (from its position less 228: mLastSync), which only a catch-up reads, and from a
    // position left of 195 every catch-up on this line (from clock -2 on) finds it shifted out
    // whatever it held, so the new latch goes in now; further right the line end puts it there.
    if (value && !mbStartsDecided && (mStableStarts & ~mTouchedObjects & bit) && mbLatchShortcut) {
        SpriteState& state = mSprites[index].mState;
        state.mLatch = value;
        if (mAheadRunObjects & bit)
            SetAheadRunLatch(index, SpriteState{value, 0, state.mSizeMode, value});
        const bool now = mSpritePos[index] <= kRelatchNowPos;
        state.mShift = now ? value : state.mShift;
        mRelatchedObjects |= now ? 0 : bit;
        return;
    }
    TouchObjects(bit);
    mSprites[index].mState.mLatch = value;
    if (value)
        NoteSpriteData();
}

// Lines on which no object has data start none: the cursor stands at the end. Data resumes the
// starts from the merge position (the objects before it had none).
void QVGTIAEmulator::NoteSpriteData() {
    if (!mbAnySpriteData) {
        mbAnySpriteData = true;
        SeekSpriteCursor();
    }
}

void QVGTIAEmulator::SetMissileDMALatches(uint8 value) {
    // Missile DMA arrives before BeginScanline, so mY is the previous line here: a missile with
    // VDELAY takes DMA data on odd lines only.
    TouchObjects(0xF0);
    for (int n = 0; n < 4; ++n) {
        if (!(mY & 1) || !(mVDELAY & (1 << n)))
            mSprites[4 + n].mState.mLatch = (uint8)(((value >> (2 * n)) & 3) << 6);
    }
    NoteMissileLatches();
    if (value)
        NoteSpriteData();
}

// A latch is read only when its object starts. A latch write due at clock x may take effect at
// once when the merge has not passed x, no queued change moves these objects (bit i: object i)
// or writes their latches, and none of them starts in [mX, x): nothing can tell the two apart.
inline bool QVGTIAEmulator::AreLatchesUnobserved(sint32 x, uint32 objects) const {
    if (x < mX || (mQueuedObjects & objects) || !mbLatchShortcut)
        return false;
    for (; objects; objects &= objects - 1) {
        const sint32 pos = mSpritePos[__builtin_ctz(objects)];
        if (pos >= mX && pos < x)
            return false;
    }
    return true;
}

// The DMA hand-off's bytes that may change a latch (gtia.h tests the common case inline in
// ANTIC's fetches).
__attribute__((noinline)) void QVGTIAEmulator::QueuePlayerDMA(int index, uint8 data) {
    const sint32 x = (sint32)mpConnections->GTIAGetXClock() + 3;
    if (AreLatchesUnobserved(x, 1u << index))
        SetPlayerLatch(index, data);
    else
        AddRegisterChange(x, (uint8)(0x0D + index), data);
}

__attribute__((noinline)) void QVGTIAEmulator::QueueMissileDMA(uint8 data) {
    const sint32 x = (sint32)mpConnections->GTIAGetXClock() + 3;
    // After an odd line VDELAY decides when the byte is applied, and a write to it may come
    // first.
    if (!(mY & 1) && AreLatchesUnobserved(x, 0xF0))
        SetMissileDMALatches(data);
    else
        AddRegisterChange(x, kRegMissileDMA, data);
}

void QVGTIAEmulator::UpdateRegisters(const RegisterChange* changes, uint32 count) {
    for (uint32 i = 0; i < count; ++i) {
        const RegisterChange& rc = changes[i];
        const uint8 v = rc.mValue;

        switch (rc.mReg) {
            case 0x00: case 0x01: case 0x02: case 0x03:
            case 0x04: case 0x05: case 0x06: case 0x07:
                TouchObjects((uint8)(1u << rc.mReg));
                mSpritePos[rc.mReg] = v;
                SortSpritePositions();
                break;

            case 0x08: case 0x09: case 0x0A: case 0x0B:
                ChangeSpriteSize(mSprites[rc.mReg - 0x08], v & 3, rc.mX);
                break;

            case 0x0C:
                for (int n = 0; n < 4; ++n)
                    ChangeSpriteSize(mSprites[4 + n], (v >> (2 * n)) & 3, rc.mX);
                break;

            case 0x0D: case 0x0E: case 0x0F: case 0x10:
                SetPlayerLatch(rc.mReg - 0x0D, v);
                break;

            case 0x11:
                TouchObjects(0xF0);
                for (int n = 0; n < 4; ++n)
                    mSprites[4 + n].mState.mLatch = (uint8)(((v >> (2 * n)) & 3) << 6);
                mMissileLatches = v;
                if (v)
                    NoteSpriteData();
                break;

            case kRegMissileDMA:
                SetMissileDMALatches(v);
                break;

            case 0x1B:
                mbModeWork = true;
                if (v >= 0x40) {
                    // The hires bytes are from now on GTIA-mode pixel data.
                    mbHiresTreatment = false;
                } else if (mActivePRIOR >= 0x40) {
                    mbPriorToNormalPending = true;
                    if (rc.mX >= 34 && rc.mX <= 221)
                        mbDefectType2Shift = true;
                }
                mActivePRIOR = v;
                break;

            case 0x1E:
                memset(mPlayerCollFlags, 0, sizeof mPlayerCollFlags);
                memset(mMissileCollFlags, 0, sizeof mMissileCollFlags);
                memset(mCollisionWords, 0, sizeof mCollisionWords);
                break;

            default:
                break;
        }
    }
}

// ---- merge --------------------------------------------------------------------------------------

void QVGTIAEmulator::ConvertPlayfield(sint32 x1, sint32 x2) {
    // The first conversion of a line reaches back one clock, into the pixel the switch split.
    sint32 x = x1;
    if (!mbConversionStarted) {
        mbConversionStarted = true;
        --x;
    }
    if (mbHiresMode) {
        // Hires line shown through a normal mode: the pixel pairs become lores colours.
        for (; x < x2; ++x) {
            if (mpPlayfield[x] & 4)
                mpPlayfield[x] = (uint8)((mpPlayfield[x] & 0xF0) | (1 << mpHires[x]));
        }
    } else {
        // Lores line in a GTIA mode: the playfield codes become the 2-bit pixel values.
        for (; x < x2; ++x)
            mpHires[x] = kPriTable[mpPlayfield[x] & 15];
    }
}

// The conversions, the clear of modes 9 and 11 and the mode 10 rewrite make nothing but 0 of
// buffers that hold nothing but 0 (mbLineBuffersClean holds); only the objects may not.
__attribute__((noinline)) void QVGTIAEmulator::RewritePlayfield(sint32 x1, sint32 x2, bool spanStartsInDisplay) {
    const bool hiresSpan = mbHiresTreatment || mActivePRIOR >= 0x40;
    if (hiresSpan != mbHiresMode)
        ConvertPlayfield(x1, x2);

    switch (mActivePRIOR & 0xC0) {
        case 0x40:
        case 0xC0:
            // Modes 9 and 11 show no playfield and so collide with none.
            memset(mpPlayfield + x1, 0, (size_t)(x2 - x1));
            break;
        case 0x80:
            RewriteMode10Playfield(x1, x2);
            break;
        default:
            break;
    }

    if (mbPriorToNormalPending) {
        mbPriorToNormalPending = false;
        if (spanStartsInDisplay && mpPlayfield[x1])
            mpPlayfield[x1] = (uint8)(1 << mpHires[x1 - 1]);
    }
}

void QVGTIAEmulator::RewriteMode10Playfield(sint32 x1, sint32 x2) {
    // A mode 10 pixel covers clocks 2k+1 and 2k+2 with the value hires[2k] * 4 + hires[2k+1].
    // On a lores line it shows playfield only where ANTIC delivered some at its first clock;
    // that mask is carried across spans for a pixel that a span boundary splits.
    const bool type1 = mDefectMode == QVGTIADefectMode::kType1;
    const int shift = (mDefectMode == QVGTIADefectMode::kType2 && mbDefectType2Shift) ? 1 : 0;
    uint8* const pf = mpPlayfield;

    for (sint32 x = x1; x < x2; ++x) {
        const sint32 first = (x & 1) ? x : x - 1;
        const uint8 a = mpHires[first - 1 - shift];
        const uint8 b = mpHires[first - shift];
        uint8 mask;
        uint8 v;
        if (x & 1) {
            mask = mbHiresMode ? 0xFF : kPFMask[pf[x] & 15];
            mMode10Mask = mask;
            mMode10MaskClock = x + 1;
            v = (uint8)(a * 4 + b);
        } else {
            mask = mMode10MaskClock == x ? mMode10Mask : (mbHiresMode ? 0xFF : kPFMask[pf[x - 1] & 15]);
            v = type1 ? (uint8)((a | b) * 4 + b) : (uint8)(a * 4 + b);
        }
        pf[x] = kPFTable[v] & mask;
    }
}

// A whole run from its start: a normal-width copy is one word.
template<bool kWrite, bool kHires>
__attribute__((noinline)) uint8 QVGTIAEmulator::MergeRun(SpriteState state, uint32 n, uint8 bits, uint8* playfield,
                                                          const uint8* hires) {
    if (state.mSizeMode == 0 && n >= 8)
        return state.mShift ? MergeSpriteWord<kWrite, kHires>(kSpriteLitBytes.mMask[state.mShift], bits, playfield, hires) : 0;
    return state.Scan<kWrite, kHires>(n, bits, playfield, hires);
}

// The runs of an object over [x1, x2) (x2 at most 222): the OR of the layers under its lit
// pixels and, when writing, its bits ORed into them.
template<bool kWrite, bool kHires>
inline uint8 QVGTIAEmulator::RenderImages(Sprite& sprite, sint32 x1, sint32 x2, uint8 bits) {
    // A single run that lies within the span (the common case: the display window merged in
    // one span) is merged whole, and the writing pass is done with it (the line end would free
    // it; nothing else looks at a finished run).
    SpriteImage* const head = sprite.mpImageHead;
    if (!head->mpNext && head->mX1 >= x1 && head->mX2 <= x2 && head->mX1 < head->mX2 && mbLatchShortcut) {
        const uint8 collided = MergeRun<kWrite, kHires>(head->mState, (uint32)(head->mX2 - head->mX1), bits,
                                                        mpPlayfield + head->mX1, mpHires + head->mX1);
        mbPMRendered = true;
        if (kWrite) {
            sprite.mpImageHead = nullptr;
            sprite.mpImageTail = nullptr;
            FreeImages(head, head);
        }
        return collided;
    }

    // Images that ended before the span are done.
    FreeImagesEndingBy(sprite, x1);

    uint8 collided = 0;
    for (SpriteImage* image = sprite.mpImageHead; image && image->mX1 < x2; image = image->mpNext) {
        SpriteState state = image->mState;
        sint32 start = image->mX1;
        if (start < x1) {
            state.Advance((uint32)(x1 - start));
            start = x1;
        }
        const sint32 stop = std::min<sint32>(image->mX2, x2);
        if (start < stop) {
            collided |= state.Scan<kWrite, kHires>((uint32)(stop - start), bits, mpPlayfield + start, mpHires + start);
            mbPMRendered = true;
            start = stop;
        }
        // Only the writing pass moves the image on; missile detection runs over it first.
        if (kWrite) {
            image->mState = state;
            image->mX1 = (sint16)start;
        }
    }
    return collided;
}

// An ahead run merged whole, word by word: returns the layer bytes under its lit bytes ORed
// over the words (CollisionByte reduces them). bitsWord: the object's bits in every byte; the
// line buffers come in as arguments, as the stores could otherwise change them.
template<bool kWrite, bool kHires>
inline uint64 QVGTIAEmulator::MergeAheadRun(const AheadRun& run, uint64 bitsWord, uint8* playfield, const uint8* hires) {
    const sint32 x = run.mImage.mX1;
    uint8* const p = playfield + x;
    const uint8* const h = hires + x;
    uint64 under = 0;
    uint32 w = 0;
    do {
        uint64 pf;
        memcpy(&pf, p + 8 * w, 8);
        under |= SpriteWordLayers<kHires>(pf, h + 8 * w) & run.mLit[w];
        if (kWrite) {
            pf |= run.mLit[w] & bitsWord;
            memcpy(p + 8 * w, &pf, 8);
        }
    } while (++w < run.mWords);
    return under;
}

uint8 QVGTIAEmulator::CollisionByte(uint64 under) {
    under |= under >> 32;
    under |= under >> 16;
    under |= under >> 8;
    return (uint8)under;
}

void QVGTIAEmulator::FoldCollisions() {
    auto found = [this](int n) {
        const uint64* w = mCollisionWords[n];
        return CollisionByte(w[0] | w[1] | w[2] | w[3]);
    };
    for (int n = 0; n < 4; ++n) {
        mPlayerCollFlags[n] |= found(n);
        mMissileCollFlags[n] |= found(4 + n);
    }
    memset(mCollisionWords, 0, sizeof mCollisionWords);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// One run of the 32-byte form: the layer bytes under its lit bytes ORed into its collision
// words and, when writing, bits into the lit bytes.
struct QVGTIAWideMergeConstants {
    __m256i mThree;  // 0x03 in every byte
    __m256i mPF2;    // 0x04
    __m256i mHigh4;  // 0xF0
};

template<bool kWrite, bool kHires>
__attribute__((target("avx2"), always_inline)) inline void QVGTIAMergeRunWide(uint8* playfield, const uint8* hires,
                                                                           const uint64* lit, uint64* words,
                                                                           const QVGTIAWideMergeConstants& k,
                                                                           __m256i bits) {
    const __m256i pf = _mm256_loadu_si256((const __m256i*)playfield);
    const __m256i mask = _mm256_loadu_si256((const __m256i*)lit);
    __m256i under = pf;
    if (kHires) {
        // PF2 where the hires byte (0-3, as every writer of them leaves them) is not 0: bit 2
        // of the byte plus 3.
        const __m256i h = _mm256_loadu_si256((const __m256i*)hires);
        const __m256i pf2 = _mm256_and_si256(_mm256_add_epi8(h, k.mThree), k.mPF2);
        under = _mm256_or_si256(_mm256_and_si256(pf, k.mHigh4), pf2);
    }
    _mm256_store_si256((__m256i*)words, _mm256_or_si256(_mm256_load_si256((const __m256i*)words),
                                                        _mm256_and_si256(under, mask)));
    if (kWrite)
        _mm256_storeu_si256((__m256i*)playfield, _mm256_or_si256(pf, _mm256_and_si256(mask, bits)));
}

// The merge's constants, one load each (made from immediates they take three steps each).
struct alignas(32) QVGTIAWideMergeBytes {
    uint8 mThree[32];
    uint8 mPF2[32];
    uint8 mHigh4[32];
    uint8 mPlayer0[32];

    constexpr QVGTIAWideMergeBytes() : mThree(), mPF2(), mHigh4(), mPlayer0() {
        for (int i = 0; i < 32; ++i) {
            mThree[i] = 0x03;
            mPF2[i] = 0x04;
            mHigh4[i] = 0xF0;
            mPlayer0[i] = 0x10;
        }
    }
};
constexpr QVGTIAWideMergeBytes kQVGTIAWideMergeBytes;

// Their address, hidden: the compiler would make the bytes from immediates again.
inline const QVGTIAWideMergeBytes* QVGTIAWideMergeBytesAddress() {
    const QVGTIAWideMergeBytes* p = &kQVGTIAWideMergeBytes;
    __asm__("" : "+r"(p));
    return p;
}

}  // namespace

// A run's four words are one 32-byte vector from its first clock (the words past its width are
// 0, and the buffers hold 32 bytes from any clock a run starts at), so each object is one
// load, the hires rule, a masked OR into its collision words and a store.
template<bool kHires>
__attribute__((target("avx2"), hot)) void QVGTIAEmulator::MergeAheadRunsWide(uint32 runs) {
    uint8* const playfield = mpPlayfield;
    const uint8* const hires = mpHires;
    const QVGTIAWideMergeBytes* const c = QVGTIAWideMergeBytesAddress();
    const QVGTIAWideMergeConstants k = {_mm256_load_si256((const __m256i*)c->mThree),
                                        _mm256_load_si256((const __m256i*)c->mPF2),
                                        _mm256_load_si256((const __m256i*)c->mHigh4)};
    // The players in order: each one's collisions see the bits of those before it. (Unrolled,
    // the objects' fields lie at fixed offsets; the bits double from player to player.)
    __m256i bits = _mm256_load_si256((const __m256i*)c->mPlayer0);
#pragma GCC unroll 4
    for (int n = 0; n < 4; ++n) {
        if (runs & (1u << n)) {
            const AheadRun& run = mAheadRuns[n];
            QVGTIAMergeRunWide<true, kHires>(playfield + run.mImage.mX1, hires + run.mImage.mX1, run.mLit,
                                             mCollisionWords[n], k, bits);
        }
        bits = _mm256_add_epi8(bits, bits);
    }
    if (!(runs & 0xF0u))
        return;
    // Missiles collide with the players and the playfield, not with each other.
#pragma GCC unroll 4
    for (int n = 4; n < 8; ++n) {
        if (runs & (1u << n)) {
            const AheadRun& run = mAheadRuns[n];
            QVGTIAMergeRunWide<false, kHires>(playfield + run.mImage.mX1, hires + run.mImage.mX1, run.mLit,
                                              mCollisionWords[n], k, _mm256_setzero_si256());
        }
    }
    const bool fifthPlayer = (mActivePRIOR & 0x10) != 0;
    for (uint32 m = runs & 0xF0u; m; m &= m - 1) {
        const int n = __builtin_ctz(m);
        const AheadRun& run = mAheadRuns[n];
        uint8* const p = playfield + run.mImage.mX1;
        const __m256i bits = _mm256_set1_epi8((char)(fifthPlayer ? 0x08 : 1u << n));
        const __m256i lit = _mm256_loadu_si256((const __m256i*)run.mLit);
        _mm256_storeu_si256((__m256i*)p, _mm256_or_si256(_mm256_loadu_si256((const __m256i*)p), _mm256_and_si256(lit, bits)));
    }
}
#endif

uint8 QVGTIAEmulator::TakeAheadRuns(uint8 mask, sint32 x1, sint32 x2) {
    uint8 taken = 0;
    for (uint32 m = mUnmergedAheadRuns & mask; m; m &= m - 1) {
        const int i = __builtin_ctz(m);
        const SpriteImage& run = mAheadRuns[i].mImage;
        if (run.mX1 >= x2)
            continue;
        if (run.mX1 >= x1 && run.mX2 <= x2)
            taken |= (uint8)(1u << i);
        else
            MakeAheadImage(i);
    }
    mUnmergedAheadRuns &= (uint8)~taken;
    return taken;
}

template<bool kHires>
__attribute__((always_inline)) inline void QVGTIAEmulator::RenderObjects(sint32 x1, sint32 x2) {
    // The common line (every run an ahead run, and the span the whole display window) in the
    // 32-byte form.
#if defined(__x86_64__) || defined(__i386__)
    const uint32 runs = mUnmergedAheadRuns;
    constexpr long kWideSet = kKQCPUExtAVX | kKQCPUExtAVX2;
    if (!mImageObjects && runs && x1 <= 34 && x2 >= 222 && (g_lCPUExtensionsEnabled & kWideSet) == kWideSet) {
        mUnmergedAheadRuns = 0;
        mbPMRendered = true;
        return MergeAheadRunsWide<kHires>(runs);
    }
#endif
    RenderObjectsWord<kHires>(x1, x2);
}

template<bool kHires>
__attribute__((noinline)) void QVGTIAEmulator::RenderObjectsWord(sint32 x1, sint32 x2) {
    // The common line, a word at a time.
    const uint32 runs = mUnmergedAheadRuns;
    if (!mImageObjects && runs && x1 <= 34 && x2 >= 222) {
        mUnmergedAheadRuns = 0;
        mbPMRendered = true;
        uint8* const playfield = mpPlayfield;
        const uint8* const hires = mpHires;
        // The players in order: each one's collisions see the bits of those before it.
        // Their collisions are kept as words, reduced when they are read (FoldCollisions).
        for (uint32 m = runs & 0x0Fu; m; m &= m - 1) {
            const int n = __builtin_ctz(m);
            mCollisionWords[n][0] |= MergeAheadRun<true, kHires>(mAheadRuns[n], kPlayerBitsWords[n], playfield, hires);
        }
        if (runs & 0xF0u) {
            for (uint32 m = runs & 0xF0u; m; m &= m - 1) {
                const int n = __builtin_ctz(m);
                mCollisionWords[n][0] |= MergeAheadRun<false, kHires>(mAheadRuns[n], 0, playfield, hires);
            }
            const bool fifthPlayer = (mActivePRIOR & 0x10) != 0;
            for (uint32 m = runs & 0xF0u; m; m &= m - 1) {
                const int n = __builtin_ctz(m);
                const uint8 bits = fifthPlayer ? 0x08 : (uint8)(1u << n);
                MergeAheadRun<true, kHires>(mAheadRuns[n], kSpriteBytesOf1 * bits, playfield, hires);
            }
        }
        return;
    }
    RenderObjectsGeneral<kHires>(x1, x2);
}

template<bool kHires>
__attribute__((noinline)) void QVGTIAEmulator::RenderObjectsGeneral(sint32 x1, sint32 x2) {
    // The ahead runs this span merges whole (the common case: one span for the whole window,
    // which takes every run that lies in it).
    uint8 taken = 0;
    if (mUnmergedAheadRuns) {
        if (x1 <= 34 && x2 >= 222) {
            taken = mUnmergedAheadRuns;
            mUnmergedAheadRuns = 0;
        } else {
            taken = TakeAheadRuns(0xFF, x1, x2);
        }
        if (taken)
            mbPMRendered = true;
    }
    uint8* const playfield = mpPlayfield;
    const uint8* const hires = mpHires;
    // The players in order: each one's collisions see the bits of those before it.
    if (!((uintptr_t)mSprites[0].mpImageHead | (uintptr_t)mSprites[1].mpImageHead |
          (uintptr_t)mSprites[2].mpImageHead | (uintptr_t)mSprites[3].mpImageHead)) {
        for (uint32 m = taken & 0x0Fu; m; m &= m - 1) {
            const int n = __builtin_ctz(m);
            mPlayerCollFlags[n] |=
                CollisionByte(MergeAheadRun<true, kHires>(mAheadRuns[n], kPlayerBitsWords[n], playfield, hires));
        }
    } else {
        for (int n = 0; n < 4; ++n) {
            if (taken & (1u << n))
                mPlayerCollFlags[n] |=
                    CollisionByte(MergeAheadRun<true, kHires>(mAheadRuns[n], kPlayerBitsWords[n], playfield, hires));
            else if (mSprites[n].mpImageHead)
                mPlayerCollFlags[n] |= RenderImages<true, kHires>(mSprites[n], x1, x2, (uint8)(0x10 << n));
        }
    }

    // Missiles mostly have no runs: one test for the four instead of two passes over them.
    if (!((uintptr_t)mSprites[4].mpImageHead | (uintptr_t)mSprites[5].mpImageHead |
          (uintptr_t)mSprites[6].mpImageHead | (uintptr_t)mSprites[7].mpImageHead | (taken & 0xF0)))
        return;

    for (int n = 0; n < 4; ++n) {
        if (taken & (0x10u << n))
            mMissileCollFlags[n] |= CollisionByte(MergeAheadRun<false, kHires>(mAheadRuns[4 + n], 0, playfield, hires));
        else if (mSprites[4 + n].mpImageHead)
            mMissileCollFlags[n] |= RenderImages<false, kHires>(mSprites[4 + n], x1, x2, 0);
    }

    // The fifth player: missiles in PF3's colour.
    const bool fifthPlayer = (mActivePRIOR & 0x10) != 0;
    for (int n = 0; n < 4; ++n) {
        const uint8 bits = fifthPlayer ? 0x08 : (uint8)(0x10 << n);
        if (taken & (0x10u << n))
            MergeAheadRun<true, kHires>(mAheadRuns[4 + n], kSpriteBytesOf1 * bits, playfield, hires);
        else if (mSprites[4 + n].mpImageHead)
            RenderImages<true, kHires>(mSprites[4 + n], x1, x2, bits);
    }
}

// One span of the catch-up, from the merge position to x2: the objects that start in it, then
// the merge.
__attribute__((always_inline)) inline void QVGTIAEmulator::MergeSpanTo(sint32 x2) {
    if (x2 > mNextSpriteX && (mbStartsDecided || !PrestartSprites()))
        GenerateSpriteImages(x2);
    // Spans outside the display window (34-222) merge nothing.
    if ((x2 > 34) & (mX < 222))
        Render(mX, x2);
    mX = x2;
}

// The same for the catch-up's loop (the line end has it inline).
void QVGTIAEmulator::CatchUpSpan(sint32 x2) {
    MergeSpanTo(x2);
}

__attribute__((always_inline)) inline void QVGTIAEmulator::Render(sint32 x1, sint32 x2) {
    if (mVBlankMode == kVBlankModeOn)
        return;

    const bool spanStartsInDisplay = x1 >= 34;
    x1 = std::max<sint32>(x1, 34);
    x2 = std::min<sint32>(x2, 222);
    if (x1 >= x2)
        return;

    // A normal mode on a line shown as it was fetched, with no switch back from a GTIA mode to
    // finish, needs none of the rewrites.
    // (One test: mbModeWork holds whenever one of the three does; without them the rewrite does
    // nothing.)
    if (mbModeWork)
        RewritePlayfield(x1, x2, spanStartsInDisplay);

    // Without data no object has runs: the last line end found every shift register empty (a
    // held pixel's is not), and nothing has started since.
    if (!mbAnySpriteData)
        return;

    mbLineBuffersClean = false;
    if (mbHiresTreatment)
        RenderObjects<true>(x1, x2);
    else
        RenderObjects<false>(x1, x2);
}

// ---- end of line --------------------------------------------------------------------------------

// A line without object data on which nothing was started ahead or given a new latch: what the
// general form below comes to then (no object has runs, so there is nothing to move).
__attribute__((always_inline)) inline void QVGTIAEmulator::RebaseSpritesWithoutData() {
    mbStartsAhead = false;
    mLineSameObjects = 0;
    mUnmergedAheadRuns = 0;
    mAheadImageObjects = 0;
    if (!mbStartsDecided) {
        mStableObjects = 0;
        mStableStarts = 0;
    }
    mbStartsDecided = false;
}

__attribute__((always_inline)) inline void QVGTIAEmulator::RebaseSprites() {
    // The common line with objects: every object left as the last line left it and not written
    // since, none made an image, some started ahead (so there is data). The general form below
    // comes to this.
    if (mLineSameObjects == 0xFF && !mTouchedObjects && !mAheadImageObjects && mbStartsDecided && mStableStarts &&
        mbAnySpriteData) {
        for (uint32 m = mRelatchedObjects; m; m &= m - 1) {
            SpriteState& state = mSprites[__builtin_ctz(m)].mState;
            state.mShift = state.mLatch;
        }
        mRelatchedObjects = 0;
        mPrestartedObjects = 0;
        mbStartsAhead = false;
        mLineSameObjects = 0;
        mUnmergedAheadRuns = 0;
        mbStartsDecided = false;
        mImageObjects = 0;
        return;
    }
    RebaseSpritesGeneral();
}

// The rest of RebaseSprites, out of the line ends.
__attribute__((noinline)) void QVGTIAEmulator::RebaseSpritesGeneral() {
    // (Tested first: the line end's common form takes most of these lines itself.)
    if (!mbAnySpriteData & mbLatchShortcut & !(mPrestartedObjects | mRelatchedObjects))
        return RebaseSpritesWithoutData();
    // Objects not written since the line's first start that were started ahead from the state
    // the last line left, or known not to start: the line leaves them as it found them, but for
    // the run in place (never a held pixel's).
    const uint8 same = (uint8)(mLineSameObjects & ~mTouchedObjects);
    for (uint32 m = mPrestartedObjects & ~same; m; m &= m - 1)
        ApplyPrestart(__builtin_ctz(m));
    // Those that started so with a new latch (SetPlayerLatch) hold it in the shift register now.
    for (uint32 m = mRelatchedObjects & same; m; m &= m - 1) {
        SpriteState& state = mSprites[__builtin_ctz(m)].mState;
        state.mShift = state.mLatch;
    }
    mRelatchedObjects = 0;
    mPrestartedObjects = 0;
    mbStartsAhead = false;
    mLineSameObjects = 0;
    // Ahead runs left unmerged (a line without a merge of the window) are over like the others.
    mUnmergedAheadRuns = 0;
    const uint8 aheadImages = mAheadImageObjects;
    mAheadImageObjects = 0;
    // A line without starts leaves nothing known for the next.
    if (!mbStartsDecided) {
        mStableObjects = 0;
        mStableStarts = 0;
    }
    mbStartsDecided = false;
    // No object has data (every shift register and latch empty, so no runs): nothing moves but
    // the phases and last catch-ups, which nothing looks at with an empty shift register.
    if (!mbAnySpriteData && mbLatchShortcut)
        return;
    // Every object left as it was, none made an image and some started ahead (so there is data):
    // no object has images now.
    if (same == 0xFF && !aheadImages && mStableStarts) {
        mImageObjects = 0;
        return;
    }
    RebaseChangedSprites(same, aheadImages);
}

__attribute__((noinline)) void QVGTIAEmulator::RebaseChangedSprites(uint8 same, uint8 aheadImages) {
    const uint8 sameStarts = (uint8)(same & mStableStarts);
    // Those objects have an image only where their ahead run became one.
    for (uint32 m = sameStarts & aheadImages; m; m &= m - 1) {
        Sprite& sprite = mSprites[__builtin_ctz(m)];
        if (sprite.mpImageHead) {
            FreeImages(sprite.mpImageHead, sprite.mpImageTail);
            sprite.mpImageHead = nullptr;
            sprite.mpImageTail = nullptr;
        }
    }
    // A start ahead has data in its latch.
    bool anyData = sameStarts != 0;
    for (uint32 m = anyData ? 0 : same; m; m &= m - 1)
        anyData |= mSprites[__builtin_ctz(m)].mState.mLatch != 0;
    // The objects left with images (held pixels): those the line left as they were have none.
    uint8 images = 0;
    for (uint32 m = (uint8)~same; m; m &= m - 1) {
        Sprite& sprite = mSprites[__builtin_ctz(m)];
        anyData |= (sprite.mState.mShift | sprite.mState.mLatch) != 0;

        // An object not touched for about 43 lines is brought up to date so that its
        // position stays in range.
        if (sprite.mLastSync < -9772)
            sprite.Sync(226);
        sprite.mLastSync -= 228;
        SpriteImage* const head = sprite.mpImageHead;
        if (!head)
            continue;

        // Every run but a held pixel's ends by clock 259 (it starts before 228 and is at most 32
        // clocks long), so it is over after the rebase below; a held pixel's run ends at 796 or
        // later and is always the tail. A tail that is not held means the whole list goes.
        if (sprite.mpImageTail->mX2 <= 261) {
            FreeImages(head, sprite.mpImageTail);
            sprite.mpImageHead = nullptr;
            sprite.mpImageTail = nullptr;
            continue;
        }

        for (SpriteImage* image = sprite.mpImageHead; image; image = image->mpNext) {
            image->mX1 = (sint16)(image->mX1 - 228);
            image->mX2 = (sint16)(image->mX2 - 228);
        }
        FreeImagesEndingBy(sprite, 33);

        const SpriteState& state = sprite.mState;
        SpriteImage* tail = sprite.mpImageTail;
        if (tail && state.mSizeMode == 2 && (state.mPhase == 1 || state.mPhase == 2)) {
            if (tail->mX1 < -2)
                tail->mState.Advance((uint32)(-2 - tail->mX1));
            tail->mX1 = -2;
            tail->mX2 = 1024;
        }
        if (sprite.mpImageHead)
            images |= (uint8)(1u << (&sprite - mSprites));
    }
    mImageObjects = images;
    // Objects are skipped until a GRAF write or DMA gives one data again.
    if (!anyData)
        mbAnySpriteData = false;
}

// What every line end does after the render: the queue and the objects moved on to the next
// line, and the line's records.
// kCommon: no change pending, and a line without object data on which nothing was started
// ahead or given a new latch (see RebaseSprites).
template<bool kCommon>
__attribute__((always_inline)) inline void QVGTIAEmulator::FinishLine() {
    // Applied changes are dropped; pending ones (written late on the line, or ahead of the beam)
    // move to the next line.
    if (!kCommon && !mRCQueue.empty())
        RebaseRegisterChanges();

    if (kCommon)
        RebaseSpritesWithoutData();
    else
        RebaseSprites();

    // The general forms find the mode work exactly; until the next PRIOR write the next line
    // start can only end it (the common form runs only without it).
    if (!kCommon && mbModeWork)
        mbModeWork = (mActivePRIOR >= 0x40) | (mbHiresTreatment != mbHiresMode) | mbPriorToNormalPending |
                     !mbLatchShortcut;
    mX = -2;
    mSpriteCursor = 0;
    mNextSpriteX = mbAnySpriteData || !mbLatchShortcut ? mSpritePos[mSpriteOrder[0]] : 1024;
    // The line's colours are those owed unless one changed (see mLineColorsFrom; the common
    // form runs only without a change).
    mEndedY = mY;
    if (!kCommon && mbLineColorsChanged) [[unlikely]]
        RecordLineColors();
}

__attribute__((noinline)) void QVGTIAEmulator::RebaseRegisterChanges() {
    // Dropped in batches.
    if (mRCIndex >= 64) {
        mRCQueue.erase(mRCQueue.begin(), mRCQueue.begin() + mRCIndex);
        mRCIndex = 0;
    }
    for (uint32 i = mRCIndex; i < mRCQueue.size(); ++i)
        mRCQueue[i].mX = (sint16)(mRCQueue[i].mX - 228);
}

void QVGTIAEmulator::UpdateLineEndExtras() {
    mbLineEndExtras = mpVBXE || mbLightSensorsActive || mAnalysisMode >= AnalysisMode::kColorRegisters ||
                      !mbLineShortcuts;
    mbLineStartExtras = mpVBXE || !mbLineShortcuts;
}

// The rest of the common line end after the catch-up: the move to the next line first, then
// the render, which reads nothing the move changes (the renderer's state and the line buffers)
// and is then a tail call.
template<bool kCommon>
__attribute__((always_inline)) inline void QVGTIAEmulator::FinishCommonLine() {
    const bool anySprites = mbPMRendered;
    const bool converted = mbConversionStarted;
    const bool blank = mbLineBuffersClean;
    const bool render = mpDst != nullptr;
    FinishLine<kCommon>();
    if (render) {
        // (The merging line end wrote a held hand-off into the buffers first.)
        if (kCommon && mbHiresHeld) {
            // The window in the hires form without objects straight from the held bytes: the
            // buffers stay 0, so the next line start needs no clear. (GTIA's row is the
            // renderer's: the line start began both.)
            if (mpRenderer->TakesHeldWindow(anySprites)) {
                mbLineBuffersClean = mbBlankLineShortcuts;
                return mpRenderer->FinishScanlineHeld(mHeldHires);
            }
            return AfterHeldHires(
                [](QVGTIAEmulator& g, bool s, bool c) { g.mpRenderer->FinishScanline(s, c, false); }, anySprites,
                converted);
        }
        return mpRenderer->FinishScanline(anySprites, converted, blank);
    }
    mpRenderer->EndScanline();
}

// The line end of a line whose catch-up to the end has objects to merge, a playfield to rewrite
// or changes to apply, or whose objects have more to do at the end (or that was caught up to
// its end before).
__attribute__((noinline)) void QVGTIAEmulator::EndScanlineMerging() {
    ExpandHeldHires();
    if (mX < 228) {
        if (mRCQueue.empty())
            MergeSpanTo(228);
        else
            SyncTo(228);
    }
    FinishCommonLine<false>();
}

__attribute__((hot)) void QVGTIAEmulator::EndScanline(uint8 dlControl, bool pfActive) {
    if (mbLineEndExtras) [[unlikely]]
        return EndScanlineGeneral(dlControl, pfActive);
    // ANTIC calls this at the line's end (its cycle 114, where the catch-up's position is 228)
    // right after pushing its playfield up to there, so asking it again finds nothing to push.
    // With no change queued, no object to start or merge and no playfield rewrite, the catch-up
    // to the end moves the position alone (see MergeSpanTo and Render), and without object data
    // the objects need no more than RebaseSpritesWithoutData; a colour changed on the line
    // needs the line's colour record (FinishLine). (The rest of the line end then calls
    // nothing but its last step.)
    // (Object data first: it holds for runs of lines.)
    if (mbAnySpriteData)
        return EndScanlineMerging();
    if ((mX >= 228) | !mRCQueue.empty() | (mNextSpriteX < 228) | (mPrestartedObjects | mRelatchedObjects) |
        mbModeWork | mbLineColorsChanged)
        return EndScanlineMerging();
    mX = 228;
    FinishCommonLine<true>();
}

// The line end with an attached core, light sensors, an analysis view's swatches or without the
// line shortcuts.
__attribute__((noinline)) void QVGTIAEmulator::EndScanlineGeneral(uint8 dlControl, bool pfActive) {
    ExpandHeldHires();
    if (mbLineShortcuts) {
        if (mX < 228)
            SyncTo(228);
    } else
        Sync(0);

    if (mpDst)
        mpRenderer->RenderScanline(222, pfActive, mbPMRendered, mbConversionStarted, mbLineBuffersClean);
    if (mpVBXE)
        VBXERenderScanline(pfActive || mbPMRendered);
    if (mbLightSensorsActive)
        ProcessLightSensors();
    mpRenderer->EndScanline();
    if (mpVBXE)
        mpVBXE->EndScanline();

    FinishLine<false>();

    if (mpDst && mAnalysisMode >= AnalysisMode::kColorRegisters)
        DrawAnalysisSwatches(dlControl);
}
