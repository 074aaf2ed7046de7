/*
 * Turns stretches of tape into blocks of bytes in three ways and formats the result as hex text.
 * DecodeFSK measures the bit length from a sync pattern and keeps it for the whole block,
 * DecodeFSK2 corrects its bit period at the level changes inside the bytes, and DecodeT2000
 * measures pulse lengths. All three append to the caller's blocks and put an end record after each
 * block's bytes; the FSK decoders then share the checksum search and the baud-rate refinement.
 * QVTapeAnalysis picks a decoder, clears the old results and remembers the range, so the same
 * stretch can be decoded again.
 */
#include "tapeeditordecode.h"

#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSampleRate = kQVTapeSampleRate;

// One's-complement style sum of the OS's cassette records: a carry out of bit 7 comes back in.
uint8 AddEndAround(uint8 sum, uint8 v) {
    const uint32 s = (uint32)sum + v;
    // Taking off 255 drops bit 8 and adds the carry in one step: 0xF0 + 0x20 = 272 gives 17, or
    // 0x11.
    return (uint8)(s > 255 ? s - 255 : s);
}

// A plain sum reduced to 1..255 (0 only for 0), as end-around-carry addition leaves it.
uint32 FoldEndAround(uint32 s) { return s ? ((s - 1) % 255) + 1 : 0; }

uint16 SaturateOffset(sint64 v) { return (uint16)std::clamp<sint64>(v, 0, 65535); }

// The end record has no data; its start bounds the last byte of the block, and block byte counts
// leave it out.
void AppendEndRecord(TapeDecodedBlocks& blocks, uint32 pos) {
    TapeDecodedByte end{};
    end.mStartSample = pos;
    blocks.mBytes.push_back(end);
}

}  // namespace

// The zeroed range also matters: ReAnalyze does nothing while start and end are equal.
void TapeDecodedBlocks::Clear() {
    mBlocks.clear();
    mBytes.clear();
    mSampleStart = 0;
    mSampleEnd = 0;
}

QVTapeDecoder::QVTapeDecoder(const QVCassetteEmulator& deck, const IQVCassetteImage& image, bool bypassFSK)
    : mDeck(deck), mImage(image), mbBypassFSK(bypassFSK) {}

QVTapeSlidingWindowCursor QVTapeDecoder::SampleCursor() const {
    QVTapeSlidingWindowCursor c = mDeck.GetFSKSampleCursor();
    // The deck supplies the filter settings, but the choice of data line belongs to this decoder,
    // so it overrides the deck's.
    c.mbBypassFSK = mbBypassFSK;
    return c;
}

QVTapeSlidingWindowCursor QVTapeDecoder::BitCursor(uint32 window) const {
    QVTapeSlidingWindowCursor c = mDeck.GetFSKBitCursor(window);
    c.mbBypassFSK = mbBypassFSK;
    return c;
}

float QVTapeDecoder::RefineBaudRate(uint32 blockStart, uint32 byteCount, uint32 baseRate, uint32 length) const {
    // Works upwards, so the slowest rate that fits wins. Each trial starts from a fresh cursor at
    // the block start, and a rate of 0, which a block without length can produce, is skipped.
    for (uint32 rate = baseRate; rate < baseRate + 5; ++rate) {
        QVCassetteWriteCursor cursor;
        cursor.mPosition = blockStart;
        if (rate && mImage.EstimateWriteStdData(cursor, byteCount, rate) <= length)
            return (float)rate;
    }
    return (float)(baseRate + 5);
}

bool QVTapeDecoder::TryIdentifySuspiciousBit(TapeDecodedBlocks& blocks, TapeDecodedBlock& block,
                                             uint32 missingSyncBytes, uint32 count, uint8 checksum) {
    if (block.mByteCount < count)
        return false;

    uint32 s = 85 * missingSyncBytes;
    for (uint32 i = 0; i < count; ++i)
        s += blocks.mBytes[block.mStartByte + i].mData;

    // End-around sums are equal when they agree modulo 255, so a total of 0 is represented by 255.
    // The checksum comes in as an argument because the live capture calls this before it has
    // stored that byte.
    const uint32 d = s ? ((s - 1) % 255) + 1 : 255;
    const uint32 c = checksum;
    for (uint32 k = 0; k < 8; ++k) {
        const uint32 bit = 1u << k;
        uint8 value;
        // Adding 510 keeps the unsigned differences from going below zero. With d = 80 and c = 72
        // the sum is 8 too high, so at k = 3 a bit read as 1 explains it: mSuspiciousBit becomes 4
        // and the value 1. With the two swapped, the value is 0.
        if ((d + 255 * 2 - c - bit) % 255 == 0)
            value = 1;
        else if ((c + 255 * 2 - d - bit) % 255 == 0)
            value = 0;
        else
            continue;

        block.mSuspiciousBit = (uint8)(k + 1);
        block.mSuspiciousBitValue = value;
        // The checksum byte follows the summed bytes: 131 for a whole record, less for a record
        // whose sync bytes were missed.
        block.mChecksumPos = count;
        return true;
    }
    return false;
}

// Needs at least 132 bytes, which both callers check, and a final mSampleEnd, which becomes the
// validated end when a checksum matches.
void QVTapeDecoder::FindRecordChecksum(TapeDecodedBlocks& blocks, TapeDecodedBlock& block) {
    const TapeDecodedByte* bytes = blocks.mBytes.data() + block.mStartByte;

    uint32 plain = 0;
    bool clean = true;
    for (uint32 i = 0; i < 131; ++i) {
        plain += bytes[i].mData;
        if (bytes[i].mFlags & 1)
            clean = false;
    }

    // Folding once at the end equals carrying at each byte: a plain sum of 700 gives 699 % 255 + 1
    // = 190, which is 700 - 2 * 255.
    uint8 sum = (uint8)FoldEndAround(plain);
    // Bytes past 131 are tried too, each against the sum of everything before it, so the last
    // match in an extended block wins. Once a framing error has been seen, later matches can no
    // longer validate the block; they only mark a position if nothing was valid before.
    for (uint32 j = 131; j < block.mByteCount; ++j) {
        if (bytes[j].mFlags & 1)
            clean = false;

        if (bytes[j].mData == sum) {
            if (clean) {
                block.mChecksumPos = j;
                block.mbValid = true;
            } else if (!block.mbValid) {
                block.mChecksumPos = j;
            }
        }
        sum = AddEndAround(sum, bytes[j].mData);
    }

    if (block.mbValid)
        block.mSampleValidatedEnd = block.mSampleEnd;
    else
        TryIdentifySuspiciousBit(blocks, block, 0, 131, bytes[131].mData);
}

void QVTapeDecoder::DecodeFSK(uint32 start, uint32 end, bool stopAtFramingError, TapeDecodedBlocks& blocks) const {
    uint32 a = start;
    while (a < end) {
        // Sync: 19 intervals of 35-71 samples between alternating levels, 1 first.
        QVTapeSlidingWindowCursor sample = SampleCursor();
        // The first two finds are not measured: the search may start in the middle of a 1, so only
        // the following fall to 0 gives a usable edge.
        bool level = true;
        uint32 freePasses = 2;
        uint32 good = 0;
        uint32 prev = 0;
        uint32 syncStart = 0;
        uint32 pos = a;
        for (;;) {
            const uint32 t = sample.FindNext(mImage, pos, level, end - 1).first;
            if (t >= end)
                return;
            level = !level;
            pos = t;

            if (freePasses) {
                --freePasses;
                prev = t;
                continue;
            }

            const uint32 interval = t - prev;
            // A pulse this short is treated as noise: the run starts over, and the next edge only
            // serves as a new reference. After a long interval the edge just found is already a
            // good reference, so no pass is given away.
            if (interval < 35) {
                good = 0;
                freePasses = 1;
            } else if (interval >= 72) {
                good = 0;
            } else {
                if (!good)
                    syncStart = prev;
                // Two 0x55 bytes with their start and stop bits are 20 alternating bits, hence 20
                // edges and 19 intervals.
                if (++good >= 19) {
                    prev = t;
                    break;
                }
            }
            prev = t;
        }

        const double x = (double)(prev - syncStart) / 19.0;
        // If the 19 intervals span 1012 samples, x is 53.26 and e is 53; the bit window is then 26
        // samples and the gap limit 1060. The unrounded x is kept for the baud rate.
        const uint32 e = (uint32)(x + 0.5);

        TapeDecodedBlock block;
        block.mSampleStart = syncStart;
        block.mSampleEnd = syncStart;
        block.mSampleValidatedEnd = syncStart;
        block.mStartByte = (uint32)blocks.mBytes.size();

        QVTapeSlidingWindowCursor bits = BitCursor(e >> 1);
        const uint64 gapLimit = 20 * (uint64)e;
        bool endDecoding = false;
        // Reading restarts at the first sync edge, so the sync bytes become the first bytes of the
        // block, where the checksum search expects them.
        uint32 p = syncStart;
        uint32 endCandidate = syncStart;
        uint32 count = 0;

        // Looks for the next 0 within the gap limit or the range. A result further away than the
        // limit means there is none, and the callers close the block on it. The sum is 64 bits
        // wide so that it cannot wrap near the top of the sample range.
        auto nextStartEdge = [&](uint32 from) -> uint32 {
            const uint64 limit = std::min<uint64>((uint64)from + gapLimit, (uint64)end - 1);
            return bits.FindNext(mImage, from, false, (uint32)limit).first;
        };

        uint32 h = nextStartEdge(p);
        if ((uint64)h - p <= gapLimit) {
            for (;;) {
                // Fewer than ten bit lengths are left, so no whole byte can follow.
                if (h >= end || end - p < 10 * e) {
                    endDecoding = true;
                    break;
                }

                const uint32 centre = h + e / 2;
                // A start bit must still be 0 at its middle. If it is not, the edge was a glitch,
                // and the search goes on from here without storing a byte.
                if (bits.GetBit(mImage, centre)) {
                    p = centre;
                    endCandidate = centre;
                    if (p >= end)
                        break;
                    h = nextStartEdge(p);
                    if ((uint64)h - p > gapLimit)
                        break;
                    continue;
                }

                TapeDecodedByte rec{};
                rec.mStartSample = h;
                rec.mBitSampleOffsets[0] = SaturateOffset(e / 2);
                uint8 value = 0;
                // Bits come lowest first. With e = 53 the start bit's centre is at offset 26, bit
                // 0 at 79 and the stop bit at 503.
                for (uint32 k = 0; k < 8; ++k) {
                    const uint32 off = e / 2 + (k + 1) * e;
                    rec.mBitSampleOffsets[k + 1] = SaturateOffset(off);
                    if (bits.GetBit(mImage, h + off))
                        value |= (uint8)(1u << k);
                }
                const uint32 stopOff = e / 2 + 9 * e;
                rec.mBitSampleOffsets[9] = SaturateOffset(stopOff);
                const bool stop = bits.GetBit(mImage, h + stopOff);
                endCandidate = h + 10 * e;

                // In strict mode the bad byte is dropped and decoding ends, but the bytes read
                // before it still form a block below.
                if (stopAtFramingError && !stop) {
                    endDecoding = true;
                    break;
                }

                rec.mData = value;
                rec.mFlags = stop ? 0 : 1;
                blocks.mBytes.push_back(rec);
                ++count;

                // Resuming at the middle of the stop bit leaves half a bit of slack for a next
                // byte that begins early.
                p = h + stopOff;
                if (p >= end)
                    break;
                h = nextStartEdge(p);
                if ((uint64)h - p > gapLimit)
                    break;
            }
        }

        if (!count) {
            // A sync with no data after it ends the decoding.
            blocks.mBytes.resize(block.mStartByte);
            return;
        }

        // The last byte may reach past the range, so the end is clipped. It has to be set before
        // the checksum search and the length below use it.
        block.mSampleEnd = std::min(endCandidate, end);
        block.mByteCount = count;
        blocks.mBlocks.push_back(block);
        TapeDecodedBlock& added = blocks.mBlocks.back();
        if (count >= 132)
            FindRecordChecksum(blocks, added);
        AppendEndRecord(blocks, added.mSampleEnd);

        const uint32 length = added.mSampleEnd - added.mSampleStart;
        const uint32 fromSync = (uint32)std::lround(kSampleRate / x);
        const uint32 fromLength = length ? (uint32)std::lround(count * 10.0 * kSampleRate / length) : 0;
        // Starts from the faster of two estimates, one from the sync's bit length and one from the
        // bytes over the whole block, then refines it against the block's length.
        added.mBaudRate = RefineBaudRate(added.mSampleStart, count, std::max(fromSync, fromLength), length);

        if (endDecoding)
            return;
        a = added.mSampleEnd;
    }
}

void QVTapeDecoder::DecodeFSK2(uint32 start, uint32 end, bool stopAtFramingError, TapeDecodedBlocks& blocks) const {
    if (start >= end)
        return;

    QVTapeSlidingWindowCursor cursor = SampleCursor();
    sint32 period = (sint32)kTapeDecodePLLPeriod;
    sint32 phase = 0;
    bool open = false;
    uint32 a = start;
    uint32 c = start;

    // Closes the open block, if there is one, and moves both positions to current. a is the centre
    // of the last bit read, and c is where the search for the next start bit begins.
    auto finish = [&](uint32 current) {
        if (open) {
            TapeDecodedBlock& block = blocks.mBlocks.back();
            // Half a bit past the last centre, rounded: the period is in 1/256 samples, so 13636
            // gives 13892 >> 9 = 27.
            block.mSampleEnd = std::min<uint32>(current, a + (uint32)((period + 256) >> 9));
            AppendEndRecord(blocks, block.mSampleEnd);
            if (block.mByteCount >= 132)
                FindRecordChecksum(blocks, block);
            const uint32 length = block.mSampleEnd - block.mSampleStart;
            const uint32 base = length ? (uint32)std::lround(block.mByteCount * 10.0 * kSampleRate / length) : 0;
            // The re-encoding may use the space up to current, such as the next start edge, and
            // not just the block's own length.
            block.mBaudRate =
                RefineBaudRate(block.mSampleStart, block.mByteCount, base, current - block.mSampleStart);
            open = false;
        }
        a = c = current;
    };

    for (;;) {
        const uint32 d = cursor.FindNext(mImage, c, false, end - 1).first;
        if (d >= end) {
            finish(end);
            return;
        }

        // About ten nominal bits (10 * 53.27) without a byte end the block. The period goes back
        // to nominal so that one recording's speed is not carried into the next.
        if (d - a > 533) {
            period = (sint32)kTapeDecodePLLPeriod;
            finish(d);
        }

        const uint32 centre = d + (uint32)(period >> 9);
        if (centre >= end) {
            finish(end);
            return;
        }
        if (cursor.GetBit(mImage, centre)) {
            c = centre;
            continue;
        }

        // The fraction of the period is carried from bit to bit, so rounding errors do not pile
        // up. At 13636 the first step is 53 samples with 196 left over, and the next ones are 54,
        // 53, 53, 53 and 54.
        const uint32 l = (uint32)(period + 128) >> 8;
        uint32 frac = (uint32)(period + 128) & 255;
        bool prevLevel = false;
        uint32 prevCentre = centre;
        uint32 o = centre + l;
        uint32 reg = 0;
        uint32 bitsRead = 0;
        uint16 offsets[10] = {};
        offsets[0] = SaturateOffset((sint64)centre - d);

        for (uint32 i = 0; i < 9; ++i) {
            // A byte the range end cuts short keeps the bits read so far.
            if (o >= end)
                break;
            const auto [ones, bit] = cursor.GetBitSumAndNext(mImage, prevCentre, o);
            if (bit != prevLevel) {
                // t is the number of samples before the level change between two bit centres,
                // ideally half a bit. A step can be one sample longer than l, so ones may exceed
                // it; the test keeps the subtraction from wrapping.
                const uint32 t = bit ? (l > ones ? l - ones : 0) : ones;
                // For l = 53, an edge at 20 to 33 samples is on time. Only a run of three or more
                // early or late edges moves the period: the third changes it by 10, the fourth by
                // 20, up to 80 from the tenth on. An edge on time or on the other side resets the
                // run, so single jitters have no effect.
                if (t < ((3 * l + 4) >> 3)) {
                    phase = phase > 0 ? 0 : std::max(phase - 1, -10);
                    if (phase <= -3)
                        period += 10 * phase + 20;
                } else if (t > ((5 * l + 4) >> 3)) {
                    phase = phase < 0 ? 0 : std::min(phase + 1, 10);
                    if (phase >= 3)
                        period += 10 * phase - 20;
                } else {
                    phase = 0;
                }
            }
            prevLevel = bit;
            // New bits enter at bit 8 and move down, so after nine of them the low byte is the
            // data, first bit lowest, and bit 8 is the stop bit.
            reg = (reg >> 1) | (bit ? 0x100u : 0u);
            ++bitsRead;
            a = o;
            offsets[i + 1] = SaturateOffset((sint64)o - d);

            const uint32 step = (frac + (uint32)period) >> 8;
            frac = (frac + (uint32)period) & 255;
            prevCentre = o;
            o = (uint32)std::min<uint64>((uint64)o + step, end);
        }

        if (!bitsRead) {
            finish(end);
            return;
        }
        c = a;
        const bool framingError = !(reg & 0x100);
        // Before a block is open, a bad byte is taken for noise and skipped; inside a block it
        // ends the decoding.
        if (stopAtFramingError && framingError) {
            if (open) {
                finish(c);
                return;
            }
            continue;
        }

        if (!open) {
            TapeDecodedBlock block;
            block.mSampleStart = d;
            block.mSampleEnd = d;
            block.mSampleValidatedEnd = d;
            block.mStartByte = (uint32)blocks.mBytes.size();
            blocks.mBlocks.push_back(block);
            open = true;
        }

        TapeDecodedByte rec{};
        rec.mStartSample = d;
        std::copy(std::begin(offsets), std::end(offsets), rec.mBitSampleOffsets);
        rec.mData = (uint8)reg;
        rec.mFlags = framingError ? 1 : 0;
        blocks.mBytes.push_back(rec);
        ++blocks.mBlocks.back().mByteCount;

        if (c >= end) {
            finish(c);
            return;
        }
    }
}

void QVTapeDecoder::DecodeT2000(uint32 start, uint32 end, TapeDecodedBlocks& blocks) const {
    if (start >= end)
        return;

    uint32 edge = mImage.FindNextBit(start, end, false, mbBypassFSK).mPos;
    if (edge >= end)
        return;

    uint32 ring[16] = {};
    uint32 ringIndex = 0;
    // Starting at 8 makes the later shift by 4 round the average of 16 to the nearest whole
    // number.
    uint32 ringSum = 8;
    uint32 steady = 0;
    uint32 state = 0;
    uint32 byteStart = 0;
    uint8 value = 0;
    bool haveBlock = false;
    size_t blockIndex = 0;

    uint32 lastHalf = edge - start;
    uint32 g = lastHalf;
    uint32 prevEdge = edge;
    bool level = true;

    for (;;) {
        switch (state) {
            case 0:
                if (ringSum > 95) {
                    // Looks for a pilot tone: g is the length of the last two half pulses, and the
                    // average must be at least 6. With an average of 20, lengths of 18 to 22 count
                    // as steady; 17 or less after 16 steady ones is the sync pulse that ends the
                    // pilot.
                    const uint32 avg = ringSum >> 4;
                    if (g + 2 < avg) {
                        if (steady >= 16)
                            state = 1;
                        steady = 0;
                    } else if (g <= avg + 2) {
                        ++steady;
                    } else {
                        steady = 0;
                    }
                }
                ringSum = ringSum - ring[ringIndex] + g;
                ring[ringIndex] = g;
                ringIndex = (ringIndex + 1) & 15;
                break;
            case 1:
                state = 2;
                break;
            case 2:
                // Data starts at this edge. From here two edges make one bit, and state never
                // returns to 0, so a call yields one block at most.
                byteStart = edge;
                state = 3;
                break;
            case 18: {
                // Eighth bit of the byte. A cycle longer than 15 samples is a 1, and the highest
                // bit comes first.
                value = (uint8)((value << 1) | (g > 15 ? 1 : 0));
                if (!haveBlock) {
                    TapeDecodedBlock block;
                    block.mSampleStart = byteStart;
                    block.mSampleValidatedEnd = byteStart;
                    block.mSampleEnd = edge;
                    block.mStartByte = (uint32)blocks.mBytes.size();
                    blockIndex = blocks.mBlocks.size();
                    blocks.mBlocks.push_back(block);
                    AppendEndRecord(blocks, byteStart);
                    haveBlock = true;
                }
                TapeDecodedBlock& block = blocks.mBlocks[blockIndex];
                block.mSampleEnd = edge;
                ++block.mByteCount;
                // Fills the open last record and appends a new one at this edge, which becomes
                // either the next byte or the end record.
                blocks.mBytes.back().mData = value;
                AppendEndRecord(blocks, edge);
                byteStart = edge;
                state = 3;
                break;
            }
            default:
                // Odd states are the middle of a bit; at even ones g spans both its halves. States
                // 4 to 16 give seven bits, and 18 the last.
                if (!(state & 1))
                    value = (uint8)((value << 1) | (g > 15 ? 1 : 0));
                ++state;
                break;
        }

        const uint32 next = mImage.FindNextBit(prevEdge, end, level, mbBypassFSK).mPos;
        if (next >= end)
            break;
        level = !level;
        const uint32 half = next - prevEdge;
        g = half + lastHalf;
        lastHalf = half;
        prevEdge = edge = next;
    }

    if (!haveBlock)
        return;

    TapeDecodedBlock& block = blocks.mBlocks[blockIndex];
    if (block.mByteCount >= 2) {
        const TapeDecodedByte* bytes = blocks.mBytes.data() + block.mStartByte;
        uint8 x = 0;
        // A byte equal to the XOR of all those before it is taken as the checksum, and the last
        // such byte wins. For 12 34 26 in hex, 0x12 ^ 0x34 = 0x26 matches at index 2.
        for (uint32 j = 1; j < block.mByteCount; ++j) {
            x ^= bytes[j - 1].mData;
            if (x == bytes[j].mData) {
                block.mbValid = true;
                block.mChecksumPos = j;
                block.mSampleValidatedEnd = block.mSampleEnd;
            }
        }
    }
}

void QVTapeAnalysis::Analyze(const QVTapeDecoder& decoder, uint32 start, uint32 end) {
    mResults.Clear();
    switch (mDecoder) {
        case kDecoder_FSKSync:
            decoder.DecodeFSK(start, end, false, mResults);
            break;
        case kDecoder_FSKPLL:
            decoder.DecodeFSK2(start, end, false, mResults);
            break;
        case kDecoder_T2000:
            decoder.DecodeT2000(start, end, mResults);
            break;
        default:
            break;
    }
    // Set after decoding because the decoders leave the range alone, and set even when nothing was
    // found, so that ReAnalyze can repeat the attempt.
    mResults.mSampleStart = start;
    mResults.mSampleEnd = end;
}

void QVTapeAnalysis::ReAnalyze(const QVTapeDecoder& decoder) {
    // The bounds are passed by value, so Analyze can clear the results they come from.
    if (mResults.mSampleStart < mResults.mSampleEnd)
        Analyze(decoder, mResults.mSampleStart, mResults.mSampleEnd);
}

// Swaps the two FSK decoders and decodes the range again; with the Turbo 2000 decoder it changes
// nothing.
void QVTapeAnalysis::ReAnalyzeFlip(const QVTapeDecoder& decoder) {
    if (mDecoder == kDecoder_FSKSync)
        mDecoder = kDecoder_FSKPLL;
    else if (mDecoder == kDecoder_FSKPLL)
        mDecoder = kDecoder_FSKSync;
    else
        return;
    ReAnalyze(decoder);
}

std::string TapeFormatDecodedData(const TapeDecodedBlocks& blocks, uint32 selStart, uint32 selEnd) {
    const auto& bytes = blocks.mBytes;
    if (blocks.mBlocks.empty() || bytes.empty())
        return {};

    uint32 rangeStart = bytes.front().mStartSample;
    uint32 rangeEnd = bytes.back().mStartSample;
    if (selStart < selEnd) {
        rangeStart = selStart;
        rangeEnd = selEnd;
    }

    // The record whose span holds the range start, through the one before the first record
    // that starts after the range end.
    const auto byStart = [](uint32 pos, const TapeDecodedByte& b) { return pos < b.mStartSample; };
    // The binary searches need the records, end records included, in order of start sample. With
    // starts at 100, 200 and 300 and an end record at 400, a selection of 250 to 350 gives first =
    // 1 and lastEnd = 3, so the bytes at 200 and 300.
    auto it = std::upper_bound(bytes.begin(), bytes.end(), rangeStart, byStart);
    const size_t first = it == bytes.begin() ? 0 : (size_t)(it - bytes.begin()) - 1;
    const size_t lastEnd = (size_t)(std::upper_bound(bytes.begin(), bytes.end(), rangeEnd, byStart) - bytes.begin());

    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const TapeDecodedBlock& block : blocks.mBlocks) {
        // Clipping to the block's own count keeps end records out of the text; a block outside the
        // range gets an empty loop.
        const size_t lo = std::max<size_t>(block.mStartByte, first);
        const size_t hi = std::min<size_t>((size_t)block.mStartByte + block.mByteCount, lastEnd);
        for (size_t i = lo; i < hi; ++i) {
            if (!text.empty())
                text += ' ';
            text += kHex[bytes[i].mData >> 4];
            text += kHex[bytes[i].mData & 15];
        }
    }
    return text;
}
