// Vorbis audio packets: floors, residues, channel decoupling, the inverse MDCT and the
// windowed overlap with the previous block, all in place in the channel buffers.
//
// A block of n samples has its n/2 spectrum values centred on index 2,048 of the channel
// buffer; the inverse MDCT leaves there the block's third quarter (below 2,048) and second
// quarter (from 2,048), from which the other two follow by symmetry. Each packet after the
// first makes available the samples from the middle of the previous block to the middle of
// this one: (P + n)/4 values from 2,048 - P/4, with P the previous block's size.
#include <media/audio/vorbisdecoder.h>

#include <media/audio/vorbiskernels.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Indexed by the floor multiplier minus one. A range of 86 takes 7 bits, so a read can return up
// to 127; DecodeFloorCurve1 clamps for that.
const uint32 kVorbisFloor1Ranges[4] = {256, 128, 86, 64};
const uint32 kVorbisFloor1RangeBits[4] = {8, 7, 7, 6};

// Integer height at x on the line from (x0, y0) to (x1, y1); x1 must be greater than x0. Dividing
// the absolute difference rounds toward y0 for rising and falling lines alike: from (0, 10) to (8,
// 3), x = 4 gives an offset of 28 / 8 = 3 and so 7.
int VorbisRenderPoint(int x0, int y0, int x1, int y1, int x) {
    const int dy = y1 - y0;
    const int adx = x1 - x0;
    const int offset = abs(dy) * (x - x0) / adx;
    return dy < 0 ? y0 - offset : y0 + offset;
}

// Converts a frequency in Hz to the Bark scale. Floor 0 spaces its curve evenly on this scale, so
// low frequencies get finer steps.
float VorbisBark(float x) {
    return 13.1f * atanf(0.00074f * x) + 2.24f * atanf(1.85e-8f * x * x) + 1e-4f * x;
}

// Residue vector loops: decode count entries and add their vectors, type 0 interleaved
// (vector k, component j at k + j * count), types 1 and 2 consecutive. False once a code
// crosses the end of the packet; that code and the rest are not added.
template<uint32 kDim>
bool VorbisResidue0Dim(QVVorbisBitReader& reader, const QVVorbisCodeBook& book, float* dst, uint32 count) {
    // The constant kDim lets the compiler unroll the inner loop. The check follows each decode
    // because an entry that ran past the packet is meaningless and must not be added. Vectors
    // added earlier stay in dst.
    const float* vectors = book.mVectors.data();
    for (uint32 k = 0; k < count; ++k) {
        const uint32 entry = reader.DecodeEntry(book);
        if (reader.IsPastEnd())
            return false;
        const float* v = vectors + entry * kDim;
        for (uint32 j = 0; j < kDim; ++j)
            dst[k + j * count] += v[j];
    }
    return true;
}

bool VorbisResidue0General(QVVorbisBitReader& reader, const QVVorbisCodeBook& book, float* dst, uint32 count) {
    const uint32 dims = book.mDimensions;
    const float* vectors = book.mVectors.data();
    for (uint32 k = 0; k < count; ++k) {
        const uint32 entry = reader.DecodeEntry(book);
        if (reader.IsPastEnd())
            return false;
        const float* v = vectors + (size_t)entry * dims;
        for (uint32 j = 0; j < dims; ++j)
            dst[k + j * count] += v[j];
    }
    return true;
}

// The quick flavour calls DecodeEntryQuick, which callers select only for books with
// mbQuickComplete set; the rest of the loop is the same.
template<uint32 kDim, bool kQuickComplete>
bool VorbisResidue1Dim(QVVorbisBitReader& reader, const QVVorbisCodeBook& book, float* dst, uint32 count) {
    const float* vectors = book.mVectors.data();
    for (uint32 k = 0; k < count; ++k, dst += kDim) {
        const uint32 entry = kQuickComplete ? reader.DecodeEntryQuick(book) : reader.DecodeEntry(book);
        if (reader.IsPastEnd())
            return false;
        const float* v = vectors + entry * kDim;
        for (uint32 j = 0; j < kDim; ++j)
            dst[j] += v[j];
    }
    return true;
}

bool VorbisResidue1General(QVVorbisBitReader& reader, const QVVorbisCodeBook& book, float* dst, uint32 count) {
    const uint32 dims = book.mDimensions;
    const float* vectors = book.mVectors.data();
    for (uint32 k = 0; k < count; ++k, dst += dims) {
        const uint32 entry = reader.DecodeEntry(book);
        if (reader.IsPastEnd())
            return false;
        const float* v = vectors + (size_t)entry * dims;
        for (uint32 j = 0; j < dims; ++j)
            dst[j] += v[j];
    }
    return true;
}

}  // namespace

// Decodes one packet into mChannelBuffers: floors, residues, decoupling, then per channel the
// floor multiplication, inverse transform and overlap. Returns false only when BeginPacket finds
// nothing to decode. A true result can still come with no new samples, as on the first packet.
bool QVVorbisDecoder::ReadAudioPacket() {
    if (!BeginPacket())
        return false;

    QVVorbisBitReader reader(*this);
    const uint32 packetType = reader.Read(1);
    const uint32 modeNumber = reader.Read(mModeBits);
    // The mode is tested before use because it is not validated until further down. A truncated
    // header must be recognised first, since its bits could otherwise look like an invalid mode.
    if (modeNumber < mModeCount && mModes[modeNumber].mBlockFlag)
        reader.Read(2);  // previous and next window flags: the decoded block flags decide

    // A packet too short for its header is dropped, not treated as an error, and this happens
    // before the block size and overlap state below change.
    if (reader.IsPastEnd()) {
        DiscardRemainingPacket();
        return true;
    }
    if (packetType)
        throw QVVorbisException("Invalid audio packet");
    if (modeNumber >= mModeCount)
        throw QVVorbisException("Invalid mode selected in audio packet");

    const ModeInfo& mode = mModes[modeNumber];
    const MappingInfo& mapping = mMappings[mode.mMapping];
    const uint32 blockFlag = mode.mBlockFlag;
    const uint32 n = 1u << mBlockExponents[blockFlag];
    const uint32 half = n / 2;
    // The n / 2 spectrum values start n / 4 below the centre: for n = 2,048 they occupy indices
    // 1,536 to 2,559. The residue, floor and transform steps share this start, so it must be set
    // before they run.
    mSpectrumStart = 2048 - n / 4;

    const uint32 allChannels = (1u << mChannels) - 1;
    uint32 floorMask = DecodeFloorCurves(reader, mapping, half);
    // If the packet ends within the floors, the whole block becomes silent. With every channel
    // masked, DecodeResidueVectors clears the spectra and reads nothing more.
    if (reader.IsPastEnd())
        floorMask = allChannels;

    // A coupled pair is decoded when either channel has a floor; a channel without one still
    // ends silent, as its floor is zero.
    uint32 residueMask = floorMask;
    // A pair with one masked channel has both bits cleared, while a pair with both set stays
    // skipped. floorMask is kept unchanged, as it later decides which channels are silent.
    for (uint32 i = 0; i < mapping.mCouplingSteps; ++i) {
        const uint32 pair = (1u << mapping.mCoupling[i][0]) | (1u << mapping.mCoupling[i][1]);
        if ((residueMask & pair) != pair)
            residueMask &= ~pair;
    }

    // Decoupling works on the raw residue of both channels, so it has to come before the floors
    // are multiplied in. It also needs every channel decoded first.
    DecodeResidueVectors(reader, mapping, half, residueMask);
    DecoupleChannels(mapping, half);

    // The previous flag must be read before it is replaced by this block's. c is half the overlap
    // length, set by the smaller block, and the long window applies only when both blocks are
    // long.
    const uint32 prevFlag = mPrevBlockLong;
    const uint32 p = 1u << mBlockExponents[prevFlag];
    mPrevBlockLong = (uint8)blockFlag;
    const uint32 c = std::min(p, n) / 4;
    const float* window = mWindows[(prevFlag && blockFlag) ? 1 : 0];

    for (uint32 ch = 0; ch < mChannels; ++ch) {
        float* buf = mChannelBuffers[ch];
        float* overlap = mOverlap[ch];
        if (floorMask & (1u << ch)) {
            // Zeros would transform to zeros, so the transform is skipped. The buffer must still
            // be cleared, because decoupling may have written to it, and still goes through the
            // overlap so the previous block's tail fades out.
            memset(buf + mSpectrumStart, 0, half * sizeof(float));
        } else {
            RenderFloorCurve(mapping, ch, half);
            mTransforms[blockFlag].ForwardImpl(buf + mSpectrumStart, buf + mSpectrumStart);
        }

        if (mbFirstPacket) {
            // There is no earlier block to combine with, so only the quarter needed by the next
            // packet is saved. Saved data is aligned to the end of the overlap buffer, which lets
            // blocks of different sizes meet at the same point.
            memcpy(overlap + kOverlapSize - n / 4, buf + 2048 - n / 4, n / 4 * sizeof(float));
            continue;
        }

        // A longer previous block has samples before the overlap region that this block does not
        // touch; they are copied straight to the output. For p = 2,048 and n = 256 that is 448
        // values, followed by 2c = 128 overlapped ones.
        if (p > n)
            memcpy(buf + 2048 - p / 4, overlap + kOverlapSize - p / 4, (p - n) / 4 * sizeof(float));
        QVVorbisOverlapAdd(buf + 2048 - c, overlap + kOverlapSize - c, window, c);
        // A longer current block has values further from the centre than the c handled by the
        // overlap call. They are saved here so that the next packet finds all n / 4.
        if (n > p)
            memcpy(overlap + kOverlapSize - n / 4, buf + 2048 - n / 4, (n - p) / 4 * sizeof(float));
    }

    if (mbFirstPacket) {
        mbFirstPacket = false;
        mSamplesAvailable = 0;
    } else {
        // For p = 256 and n = 2,048, reading starts at 1,984 and 576 samples are available: 128
        // overlapped and 448 from this block alone. Channels share one read position because they
        // share one block size.
        mReadPosition = 2048 - p / 4;
        mSamplesAvailable = (p + n) / 4;
    }
    mSamplesProduced += mSamplesAvailable;

    // Bytes the decoder had no use for are dropped so that they are not left over when the next
    // packet begins.
    if (!mbPacketComplete)
        DiscardRemainingPacket();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Floors

uint32 QVVorbisDecoder::DecodeFloorCurves(QVVorbisBitReader& reader, const MappingInfo& mapping, uint32 /*half*/) {
    // A set bit means the channel has no floor and will be silent. Floors are coded back to back
    // in channel order, so each must be decoded even when an earlier one is unused.
    uint32 mask = 0;
    for (uint32 ch = 0; ch < mChannels; ++ch) {
        FloorInfo& floor = mFloors[mapping.mSubmaps[mapping.mChannelSubmap[ch]].mFloor];
        const bool used = floor.mType == 0 ? DecodeFloorCurve0(reader, mapping, floor, ch)
                                           : DecodeFloorCurve1(reader, mapping, floor, ch);
        if (!used)
            mask |= 1u << ch;
    }
    return mask;
}

// Decodes the filter coefficients and amplitude that RenderFloorCurve0 turns into a curve. Returns
// false for an amplitude of zero, which marks the channel unused, or when the packet ends; the
// caller tells the two apart by asking the reader.
bool QVVorbisDecoder::DecodeFloorCurve0(QVVorbisBitReader& reader, const MappingInfo&, FloorInfo& floor, uint32 channel) {
    const Floor0Info& f = floor.mFloor0;
    const uint64 amplitude = reader.ReadVar64(f.mAmplitudeBits);
    if (!amplitude || reader.IsPastEnd())
        return false;

    const uint32 bookNumber = reader.Read(f.mBookBits);
    if (bookNumber >= f.mBookCount)
        throw QVVorbisException("Invalid codebook index during floor 0 decode");
    const QVVorbisCodeBook& book = mCodeBooks[f.mBooks[bookNumber]];
    if (book.mVectors.empty())
        throw QVVorbisException("Codebook specified for floor 0 decode is not valid in VQ context");

    // Whole vectors, each offset by the last component of the one before; only the first
    // `order` values are kept, the rest of the last vector is dropped.
    DecodedFloor0Info& out = mDecodedFloors[channel].mFloor0;
    const uint32 dims = book.mDimensions;
    float last = 0;
    for (uint32 i = 0; i < f.mOrder;) {
        const uint32 entry = reader.DecodeEntry(book);
        if (reader.IsPastEnd())
            return false;
        const float* v = book.mVectors.data() + (size_t)entry * dims;
        // The cosines are stored directly, as rendering uses only those. The bound on i is what
        // stops the last vector from writing past the order: with order 10 and 4 dimensions, the
        // third vector gives just 2 values.
        for (uint32 j = 0; j < dims && i < f.mOrder; ++j)
            out.mCosines[i++] = cosf(v[j] + last);
        last += v[dims - 1];
    }

    // Everything that does not depend on frequency is computed once here. 0.11512925 is ln(10) /
    // 20, turning decibels into an exponent for expf. The power of two stands for the factors of 4
    // that RenderFloorCurve0 leaves out of its products: under the square root, order / 2 of them
    // become 2^(order / 2).
    const double maxAmplitude = ldexp(1.0, f.mAmplitudeBits) - 1.0;
    out.mAmplitudeTerm = (float)((double)amplitude * f.mAmplitudeOffset * 0.11512925 / maxAmplitude *
                                 ldexp(1.0, -(int)(f.mOrder / 2)));
    out.mOffsetTerm = -0.11512925f * (float)f.mAmplitudeOffset;
    return true;
}

// Decodes the heights of a piecewise linear curve into mY and marks in mUsed which points are its
// corners. All codes are read before any are interpreted, so a packet ending midway leaves the
// stored floor untouched.
bool QVVorbisDecoder::DecodeFloorCurve1(QVVorbisBitReader& reader, const MappingInfo&, FloorInfo& floor, uint32 channel) {
    const Floor1Info& f = floor.mFloor1;
    if (!reader.ReadBit() || reader.IsPastEnd())
        return false;

    const uint32 range = kVorbisFloor1Ranges[f.mMultiplier - 1];
    const uint32 rangeBits = kVorbisFloor1RangeBits[f.mMultiplier - 1];

    uint32 y[kMaxFloor1Values];
    uint32 count = 0;
    y[count++] = reader.Read(rangeBits);
    y[count++] = reader.Read(rangeBits);
    for (uint32 p = 0; p < f.mPartitionCount; ++p) {
        const Floor1Info::ClassInfo& info = f.mClasses[f.mPartitionClasses[p]];
        // Checked before the partition is read, since its values go into a fixed array on the
        // stack.
        if (count + info.mDimensions > kMaxFloor1Values)
            throw QVVorbisException("Floor_Y vector overflow");
        const uint32 subclassMask = (1u << info.mSubclassBits) - 1;
        // One master code selects the books for the whole partition, with mSubclassBits per value
        // from the low end. With 2 bits, a code of 9 picks subclass 1, then 2. Without subclass
        // bits the mask is 0 and subclass 0 is used throughout.
        uint32 classValue = info.mSubclassBits ? reader.DecodeEntry(mCodeBooks[info.mMasterBook]) : 0;
        for (uint32 j = 0; j < info.mDimensions; ++j) {
            const uint8 book = info.mSubclassBooks[classValue & subclassMask];
            classValue >>= info.mSubclassBits;
            y[count++] = book != Floor1Info::kNoBook ? reader.DecodeEntry(mCodeBooks[book]) : 0;
        }
    }
    if (reader.IsPastEnd())
        return false;

    // Step 2: each value predicted from its neighbours and corrected by the coded offset.
    DecodedFloor1Info& out = mDecodedFloors[channel].mFloor1;
    const int maxY = (int)range - 1;
    // The bit width can express more than the range holds, such as 127 for a range of 86, so the
    // two end points are clamped.
    out.mY[0] = (uint8)std::min<uint32>(y[0], range - 1);
    out.mY[1] = (uint8)std::min<uint32>(y[1], range - 1);
    out.mUsed[0] = out.mUsed[1] = 1;
    for (uint32 i = 2; i < count; ++i) {
        // Heights of both neighbours are read here, so they must belong to points earlier in the
        // list than i, already decoded by this loop.
        const uint32 low = f.mLowNeighbor[i], high = f.mHighNeighbor[i];
        const int predicted = VorbisRenderPoint(f.mX[low], out.mY[low], f.mX[high], out.mY[high], f.mX[i]);
        const uint32 value = y[i];
        const int highRoom = (int)range - predicted;
        const int lowRoom = predicted;
        // Small codes alternate around the prediction, odd below and even above, until one side
        // runs out; larger codes then go on to the other side. With range 256 and prediction 200,
        // room is 112: code 5 gives 197, 6 gives 203, 111 gives 144 and 112 gives 143.
        const uint32 room = (uint32)std::min(highRoom, lowRoom) * 2;
        int finalY = predicted;
        // Cleared first, because a later point can mark this one as used again. A zero code keeps
        // the predicted height, which later predictions may need, but does not by itself make the
        // point a corner.
        out.mUsed[i] = 0;
        if (value) {
            out.mUsed[low] = out.mUsed[high] = out.mUsed[i] = 1;
            if (value >= room)
                finalY = highRoom > lowRoom ? (int)value - lowRoom + predicted : predicted - (int)value + highRoom - 1;
            else if (value & 1)
                finalY = predicted - (int)((value + 1) / 2);
            else
                finalY = predicted + (int)(value / 2);
        }
        out.mY[i] = (uint8)std::clamp(finalY, 0, maxY);
    }
    return true;
}

// Multiplies the decoupled residue in place by the floor. It relies on the data DecodeFloorCurves
// stored for this channel, so it may run only for channels whose floorMask bit is clear.
void QVVorbisDecoder::RenderFloorCurve(const MappingInfo& mapping, uint32 channel, uint32 half) {
    const FloorInfo& floor = mFloors[mapping.mSubmaps[mapping.mChannelSubmap[channel]].mFloor];
    float* v = mChannelBuffers[channel] + mSpectrumStart;
    if (floor.mType == 0)
        RenderFloorCurve0(floor.mFloor0, mDecodedFloors[channel].mFloor0, v, half);
    else
        RenderFloorCurve1(floor.mFloor1, mDecodedFloors[channel].mFloor1, v, half);
}

void QVVorbisDecoder::RenderFloorCurve0(const Floor0Info& floor, const DecodedFloor0Info& decoded, float* v, uint32 half) {
    const float nyquist = (float)floor.mRate / 2.0f;
    // Scales Bark values so that half the sample rate lands on mBarkMapSize; lastMap then caps the
    // top index.
    const float barkScale = (float)floor.mBarkMapSize / VorbisBark(nyquist);
    const int lastMap = floor.mBarkMapSize - 1;
    const uint32 order = floor.mOrder;
    const float wStep = 3.14159265358979f / (float)floor.mBarkMapSize;

    int prevMap = -1;
    float value = 0;
    for (uint32 i = 0; i < half; ++i) {
        const int map = std::min((int)floorf(VorbisBark(nyquist / (float)half * (float)i) * barkScale), lastMap);
        // Neighbouring bins often share a map index, above all at high frequencies, so the costly
        // curve value is recomputed only on a change. Starting at -1 forces it for the first bin.
        if (map != prevMap) {
            prevMap = map;
            const float cw = cosf(wStep * (float)map);
            float p, q;
            uint32 j = 0;
            // Odd and even orders begin with different end factors. Cosines at even positions go
            // into q and those at odd positions into p; with an odd order, one is left over and
            // goes into q after the loop.
            if (order & 1) {
                p = 1.0f - cw * cw;
                q = 1.0f;
            } else {
                p = (1.0f - cw) * 0.5f;
                q = (1.0f + cw) * 0.5f;
            }
            for (; j + 1 < order; j += 2) {
                const float dq = decoded.mCosines[j] - cw, dp = decoded.mCosines[j + 1] - cw;
                q *= dq * dq;
                p *= dp * dp;
            }
            if (j < order) {
                const float dq = decoded.mCosines[j] - cw;
                q *= dq * dq;
            }
            value = expf(decoded.mAmplitudeTerm / sqrtf(p + q) + decoded.mOffsetTerm);
        }
        v[i] *= value;
    }
}

void QVVorbisDecoder::RenderFloorCurve1(const Floor1Info& floor, const DecodedFloor1Info& decoded, float* v, uint32 half) {
    const uint32 multiplier = floor.mMultiplier;
    // Heights times the multiplier index the decibel table and stay at or below 255: the largest
    // are 255 * 1, 127 * 2, 85 * 3 and 63 * 4.
    uint32 lx = 0, ly = decoded.mY[0] * multiplier;
    for (uint32 k = 1; k < floor.mValueCount; ++k) {
        // Points are stored in coding order, but lines must be drawn from left to right, hence the
        // sorted index. Unused points are skipped, so a line joins one used corner directly to the
        // next.
        const uint32 i = floor.mSortedOrder[k];
        if (!decoded.mUsed[i])
            continue;
        const uint32 hx = floor.mX[i], hy = decoded.mY[i] * multiplier;
        QVVorbisRenderFloorLine(lx, ly, hx, hy, v, half);
        lx = hx;
        ly = hy;
    }
    // The last corner may lie before the end of the spectrum; the curve continues flat from there.
    // If it lies at or beyond the end, the loop does nothing.
    const float last = g_QVVorbisInverseDbTable[ly];
    for (uint32 x = lx; x < half; ++x)
        v[x] *= last;
}

// ---------------------------------------------------------------------------------------------
// Residues

bool QVVorbisDecoder::DecodeResidue0(QVVorbisBitReader& reader, const QVVorbisCodeBook& book, float* dst, uint32 count) {
    // Common vector sizes get a loop with a constant size, others the general one. count is the
    // number of vectors and, for type 0, also the distance between components of a vector.
    switch (book.mDimensions) {
        case 1: return VorbisResidue0Dim<1u>(reader, book, dst, count);
        case 2: return VorbisResidue0Dim<2u>(reader, book, dst, count);
        case 3: return VorbisResidue0Dim<3u>(reader, book, dst, count);
        case 4: return VorbisResidue0Dim<4u>(reader, book, dst, count);
        default: return VorbisResidue0General(reader, book, dst, count);
    }
}

// Also used for type 2, whose channels are decoded as one consecutive vector. Only sizes 4 and 8
// have a quick flavour.
bool QVVorbisDecoder::DecodeResidue1(QVVorbisBitReader& reader, const QVVorbisCodeBook& book, float* dst, uint32 count) {
    switch (book.mDimensions) {
        case 1: return VorbisResidue1Dim<1u, false>(reader, book, dst, count);
        case 2: return VorbisResidue1Dim<2u, false>(reader, book, dst, count);
        case 3: return VorbisResidue1Dim<3u, false>(reader, book, dst, count);
        case 4:
            return book.mbQuickComplete ? VorbisResidue1Dim<4u, true>(reader, book, dst, count)
                                        : VorbisResidue1Dim<4u, false>(reader, book, dst, count);
        case 8:
            return book.mbQuickComplete ? VorbisResidue1Dim<8u, true>(reader, book, dst, count)
                                        : VorbisResidue1Dim<8u, false>(reader, book, dst, count);
        default: return VorbisResidue1General(reader, book, dst, count);
    }
}

// Decodes the residues of each submap into the channel spectra. Codes add to what is there, over
// up to eight passes, so the spectra are cleared first, including those of masked channels. The
// end of the packet is not an error: decoding stops and what was added so far is kept.
void QVVorbisDecoder::DecodeResidueVectors(QVVorbisBitReader& reader, const MappingInfo& mapping, uint32 half, uint32 mask) {
    for (uint32 ch = 0; ch < mChannels; ++ch)
        memset(mChannelBuffers[ch] + mSpectrumStart, 0, half * sizeof(float));

    bool ended = false;
    for (uint32 s = 0; s < mapping.mSubmapCount && !ended; ++s) {
        const ResidueInfo& residue = mResidues[mapping.mSubmaps[s].mResidue];

        uint32 channels[2];
        uint32 listed = 0, inSubmap = 0;
        bool anyUnmasked = false;
        for (uint32 ch = 0; ch < mChannels; ++ch) {
            if (mapping.mChannelSubmap[ch] != s)
                continue;
            const bool masked = (mask >> ch) & 1;
            anyUnmasked |= !masked;
            ++inSubmap;
            // Type 2 interleaves every channel of the submap, so masked ones must be listed to
            // keep the layout. They are skipped as a whole only if all are masked. Other types
            // code nothing for a masked channel.
            if (residue.mType == 2 || !masked)
                channels[listed++] = ch;
        }

        const bool interleaved = residue.mType == 2;
        if (interleaved ? !anyUnmasked : !listed)
            continue;

        const uint32 length = interleaved ? half * inSubmap : half;
        // The coded range is cut to the available length. If it ends at or before its beginning
        // there are no partitions, and the test avoids the unsigned subtraction wrapping.
        const uint32 end = std::min(residue.mEnd, length);
        const uint32 partitions = end > residue.mBegin ? (end - residue.mBegin) / residue.mPartitionSize : 0;
        if (!partitions)
            continue;

        float* destinations[2];
        uint32 lists = listed;
        if (interleaved) {
            // The scratch buffer is cleared in full, since values outside the coded range are also
            // copied out by the deinterleaving below.
            memset(mResidueScratch, 0, length * sizeof(float));
            destinations[0] = mResidueScratch + residue.mBegin;
            lists = 1;
        } else {
            for (uint32 j = 0; j < listed; ++j)
                destinations[j] = mChannelBuffers[channels[j]] + mSpectrumStart + residue.mBegin;
        }

        const QVVorbisCodeBook& classBook = mCodeBooks[residue.mClassBook];
        const uint32 classDims = classBook.mDimensions;
        const uint32 psize = residue.mPartitionSize;
        for (uint32 pass = 0; pass < 8 && !ended; ++pass) {
            for (uint32 part = 0; part < partitions && !ended;) {
                // Class codes appear in the first pass only, each just before the group of
                // classDims partitions it describes. Later passes reuse the stored classes.
                if (pass == 0) {
                    for (uint32 j = 0; j < lists; ++j) {
                        uint32 entry = reader.DecodeEntry(classBook);
                        if (reader.IsPastEnd()) {
                            ended = true;
                            break;
                        }
                        uint16* classes = mClassVectors[j].data() + part;
                        // The entry is a number in base mClassifications with the first partition
                        // as its highest digit, so it is unpacked from the back. With 4
                        // classifications and 3 dimensions, entry 27 gives 1, 2, 3. A last group
                        // may reach past the partition count, so the class vector needs room for
                        // up to classDims - 1 more entries.
                        for (uint32 i = classDims; i-- > 0;) {
                            classes[i] = (uint16)(entry % residue.mClassifications);
                            entry /= residue.mClassifications;
                        }
                    }
                }

                for (uint32 i = 0; i < classDims && part < partitions && !ended; ++i, ++part) {
                    for (uint32 j = 0; j < lists; ++j) {
                        const uint16 bookNumber = residue.mBooks[mClassVectors[j][part]][pass];
                        // A class may have no book for some passes; the partition then gets no
                        // refinement there and uses no bits.
                        if (bookNumber & ResidueInfo::kNoBook)
                            continue;
                        const QVVorbisCodeBook& book = mCodeBooks[bookNumber];
                        if (book.mVectors.empty())
                            throw QVVorbisException("Non-VQ codebook referenced in residue");
                        // Vectors must fill the partition exactly, as the vector count below is an
                        // integer quotient and a remainder would go undecoded.
                        if (psize % book.mDimensions)
                            throw QVVorbisException("Residue partition size is not a multiple of the codebook dimension");
                        float* dst = destinations[j] + (size_t)part * psize;
                        const uint32 vectors = psize / book.mDimensions;
                        const bool complete = residue.mType == 0 ? DecodeResidue0(reader, book, dst, vectors)
                                                                 : DecodeResidue1(reader, book, dst, vectors);
                        if (!complete) {
                            // The break leaves only the channel loop; the flag ends the partition,
                            // pass and submap loops through their conditions.
                            ended = true;
                            break;
                        }
                    }
                }
            }
        }

        // Runs even if the packet ended early, so that the part already in the scratch buffer
        // reaches the channels.
        if (interleaved) {
            float* outputs[2];
            for (uint32 j = 0; j < listed; ++j)
                outputs[j] = mChannelBuffers[channels[j]] + mSpectrumStart;
            QVVorbisDeinterleaveResidue(outputs, mResidueScratch, half, listed);
        }
    }
}

void QVVorbisDecoder::DecoupleChannels(const MappingInfo& mapping, uint32 half) {
    // Coupling steps are undone in reverse order, because a later step may involve a channel that
    // an earlier one has changed.
    for (uint32 i = mapping.mCouplingSteps; i-- > 0;) {
        float* magnitude = mChannelBuffers[mapping.mCoupling[i][0]] + mSpectrumStart;
        float* angle = mChannelBuffers[mapping.mCoupling[i][1]] + mSpectrumStart;
        QVVorbisDecoupleChannels(magnitude, angle, half);
    }
}

// ---------------------------------------------------------------------------------------------
// Sample output

uint32 QVVorbisDecoder::ReadInterleavedSamplesStereoS16(sint16* dst, uint32 frames) {
    // Returns the number of frames written, fewer than requested once the block runs out and 0
    // when it is empty. The caller then needs another ReadAudioPacket. Mono input is written to
    // both output channels.
    const uint32 n = std::min(frames, mSamplesAvailable);
    const float* left = mChannelBuffers[0] + mReadPosition;
    if (mChannels == 2)
        QVVorbisConvertF32ToS16x2(dst, left, mChannelBuffers[1] + mReadPosition, n);
    else
        QVVorbisConvertF32ToS16Rep2(dst, left, n);
    mSamplesAvailable -= n;
    mReadPosition += n;
    return n;
}

uint32 QVVorbisDecoder::ReadInterleavedSamplesS16(sint16* dst, uint32 frames) {
    if (mChannels == 2)
        return ReadInterleavedSamplesStereoS16(dst, frames);
    // With one channel a frame is a single sample, so dst needs room for n values here but 2n in
    // the stereo case above.
    const uint32 n = std::min(frames, mSamplesAvailable);
    QVVorbisConvertF32ToS16(dst, mChannelBuffers[0] + mReadPosition, n);
    mSamplesAvailable -= n;
    mReadPosition += n;
    return n;
}
