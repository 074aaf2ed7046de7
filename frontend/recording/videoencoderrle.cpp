/*
 * Encodes 8-bit frames as run-length codes, bottom row first, into an output buffer sized once for
 * the worst case. A key frame writes its rows in full as literals and runs. An inter frame
 * compares the rows with the previous frame and can step over unchanged pixels with position
 * moves. Both use the same piece writers, and the two pixmaps swap at the start of each Compress.
 */
#include <frontend/recording/videoencoder.h>

#include <pixmap/blt.h>

#include <algorithm>
#include <cstring>

// Piece lengths that never leave a remainder of 1 or 2 pixels.
static inline uint32 RLEPieceLength(uint32 n) { return n < 256 ? n : n == 256 ? 252 : 254; }

static uint8* RLEWriteRun(uint8* dst, uint32 n, uint8 value) {
    while (n) {
        // A count must fit one byte. Splitting 256 as 252 + 4 and 257 as 254 + 3 keeps the last
        // piece long enough to be a literal.
        const uint32 piece = RLEPieceLength(n);
        *dst++ = (uint8)piece;
        *dst++ = value;
        n -= piece;
    }
    return dst;
}

static uint8* RLEWriteLiteral(uint8* dst, const uint8* src, uint32 n) {
    while (n) {
        const uint32 piece = RLEPieceLength(n);
        // After a zero byte the values 0, 1 and 2 mean end of line, end of bitmap and move, so one
        // or two pixels go out as runs of length 1 instead.
        if (piece < 3) {
            for (uint32 i = 0; i < piece; ++i) {
                *dst++ = 1;
                *dst++ = src[i];
            }
        } else {
            *dst++ = 0;
            *dst++ = (uint8)piece;
            memcpy(dst, src, piece);
            dst += piece;
            // Literal data is padded to an even length: three pixels take 2 + 3 + 1 = 6 bytes.
            if (piece & 1)
                *dst++ = 0;
        }
        src += piece;
        n -= piece;
    }
    return dst;
}

static inline bool RLEIsRun(const uint8* row, uint32 k, uint32 end) {
    return k + 2 < end && row[k] == row[k + 1] && row[k] == row[k + 2];
}

static inline bool RLEIsUnchanged(const uint8* row, const uint8* prev, uint32 k, uint32 end) {
    // Near end fewer than three equal pixels would do, but CompressInter8 trims its rows so that
    // the last pixel differs; there it takes three.
    return row[k] == prev[k] && (k + 1 >= end || row[k + 1] == prev[k + 1]) &&
           (k + 2 >= end || row[k + 2] == prev[k + 2]);
}

static inline uint32 RLENextDifference(const uint8* row, const uint8* prev, uint32 k, uint32 end) {
    while (k < end && row[k] == prev[k])
        ++k;
    return k;
}


QVVideoEncoderRLE::QVVideoEncoderRLE(uint32 width, uint32 height) : mWidth(width), mHeight(height) {
    // The writers store without checking the room left, so this size has to cover any frame. A row
    // of 640 pixels counts 1280 + 2 + 16 = 1298 bytes.
    mOutput.resize(GetWorstCaseSize(width, height));
    KQPixmapLayout layout;
    KQPixmapCreateLinearLayout(layout, kKQPixmapFormat_Pal8, (int)width, (int)height, 16);
    mCurrent.init(layout, 0);
    mPrevious.init(layout, 0);
    const size_t size = (size_t)layout.pitch * height;
    memset(mCurrent.data, 0, size);
    memset(mPrevious.data, 0, size);
}

// Per row at most: two bytes per pixel (single-pixel runs, or literals with their code and
// pad byte), an end-of-line or a return to column 0, and a chain of moves across the row; per
// frame, moves across rows without changes and the end of the frame.
size_t QVVideoEncoderRLE::GetWorstCaseSize(uint32 width, uint32 height) {
    const size_t perRow = 2 * (size_t)width + 2 + 4 * ((size_t)width / 255 + 2);
    return perRow * height + 4 * ((size_t)height / 255 + 2) + 16;
}

void QVVideoEncoderRLE::Compress(const KQPixmap& frame, bool keyFrame, bool encodeAllFrames) {
    mCurrent.swap(mPrevious);
    KQPixmap dst = mCurrent;
    dst.palette = frame.palette;
    KQPixmapBlt(dst, frame);
    if (keyFrame)
        CompressIntra8();
    else
        CompressInter8(encodeAllFrames);
}

void QVVideoEncoderRLE::CompressIntra8() {
    uint8* const start = mOutput.data();
    uint8* dst = start;
    for (uint32 r = 0; r < mHeight; ++r) {
        const uint8* row = (const uint8*)mCurrent.data + (ptrdiff_t)(mHeight - 1 - r) * mCurrent.pitch;
        uint32 x = 0;
        while (x < mWidth) {
            // For a row 7 7 7 7 5 the literal before the run is empty and writes nothing, the run
            // gives 4 7, and the lone 5 becomes 1 5.
            uint32 k = x;
            while (k < mWidth && !RLEIsRun(row, k, mWidth))
                ++k;
            dst = RLEWriteLiteral(dst, row + x, k - x);
            if (k >= mWidth)
                break;
            uint32 e = k + 3;
            while (e < mWidth && row[e] == row[k])
                ++e;
            dst = RLEWriteRun(dst, e - k, row[k]);
            x = e;
        }
        *dst++ = 0;
        *dst++ = r + 1 == mHeight ? 1 : 0;
    }
    mEncodedLength = (uint32)(dst - start);
}

void QVVideoEncoderRLE::CompressInter8(bool encodeAllFrames) {
    uint8* const start = mOutput.data();
    uint8* dst = start;
    uint32 posX = 0;
    uint32 posY = 0;
    for (uint32 r = 0; r < mHeight; ++r) {
        const ptrdiff_t offset = (ptrdiff_t)(mHeight - 1 - r) * mCurrent.pitch;
        const uint8* row = (const uint8*)mCurrent.data + offset;
        const uint8* prev = (const uint8*)mPrevious.data + offset;
        uint32 end = mWidth;
        // Unchanged pixels at the end of a row cost nothing; the next write moves on from wherever
        // the position was left.
        while (end && row[end - 1] == prev[end - 1])
            --end;

        uint32 x = 0;
        while (x < end) {
            uint32 k = x;
            bool run = false;
            bool unchanged = false;
            for (; k < end; ++k) {
                if ((run = RLEIsRun(row, k, end)))
                    break;
                if ((unchanged = RLEIsUnchanged(row, prev, k, end)))
                    break;
            }
            if (unchanged && k == x) {
                // No move is written yet. It waits until there are pixels to write, so skipped
                // stretches and whole unchanged rows merge into one move.
                x = RLENextDifference(row, prev, k, end);
                continue;
            }

            // Moves only go right and onward. Within a row x never falls behind posX, so this
            // happens only when posY is an earlier row, and the end of line cannot overshoot r.
            if (x < posX) {
                *dst++ = 0;
                *dst++ = 0;
                posX = 0;
                ++posY;
            }
            while (posX != x || posY != r) {
                // Each move covers at most 255 in either direction: going from (0, 0) to (300, 2)
                // takes (255, 2) and then (45, 0).
                const uint32 dx = std::min<uint32>(255, x - posX);
                const uint32 dy = std::min<uint32>(255, r - posY);
                *dst++ = 0;
                *dst++ = 2;
                *dst++ = (uint8)dx;
                *dst++ = (uint8)dy;
                posX += dx;
                posY += dy;
            }

            dst = RLEWriteLiteral(dst, row + x, k - x);
            posX = k;
            if (run) {
                uint32 e = k + 3;
                while (e < end && row[e] == row[k])
                    ++e;
                dst = RLEWriteRun(dst, e - k, row[k]);
                posX = x = e;
            } else if (unchanged) {
                // posX stays at k, where the literal ended, so the next move spans the gap.
                x = RLENextDifference(row, prev, k, end);
            } else {
                x = end;
            }
        }
    }
    // With encodeAllFrames an unchanged frame still yields the two-byte end code.
    if (dst != start || encodeAllFrames) {
        *dst++ = 0;
        *dst++ = 1;
    }
    mEncodedLength = (uint32)(dst - start);
}
