// The sound of the tape blocks: the mark tone of blank tape, continuous-phase FSK of standard
// bytes, filtered direct levels of sampled bits and the recorded sound itself. Output samples
// come one per 28 machine cycles, two per tape sample; each adds (table value - 128) x scale.
#include <media/cassetteimage.h>
#include <media/tape/tapeblocks.h>

#include <algorithm>
#include <bit>

namespace tape_audio_render {

// Moves the time on by count output samples.
void AdvanceTime(uint32& offset, uint32& cycleOffset, uint32 count) {
    const uint64 cycles = (uint64)cycleOffset + (uint64)count * 28;
    offset += (uint32)(cycles / 56);
    cycleOffset = (uint32)(cycles % 56);
}

// B x P / 2^32 with P split in halves, modulo 2^32.
uint32 ScalePhase(uint64 b, uint32 lo, uint32 hi) { return (uint32)(b * hi + ((b * lo) >> 32)); }

}  // namespace tape_audio_render

// By the number of 1s in the window: -90, -64, -38, -13, 13, 38, 64, 90.
const sint8 g_QVCassetteDirectFilterTable[128] = {
    -90, -64, -64, -38, -64, -38, -38, -13, -64, -38, -38, -13, -38, -13, -13, 13,
    -64, -38, -38, -13, -38, -13, -13, 13, -38, -13, -13, 13, -13, 13, 13, 38,
    -64, -38, -38, -13, -38, -13, -13, 13, -38, -13, -13, 13, -13, 13, 13, 38,
    -38, -13, -13, 13, -13, 13, 13, 38, -13, 13, 13, 38, 13, 38, 38, 64,
    -64, -38, -38, -13, -38, -13, -13, 13, -38, -13, -13, 13, -13, 13, 13, 38,
    -38, -13, -13, 13, -13, 13, 13, 38, -13, 13, 13, 38, 13, 38, 38, 64,
    -38, -13, -13, 13, -13, 13, 13, 38, -13, 13, 13, 38, 13, 38, 38, 64,
    -13, 13, 13, 38, 13, 38, 38, 64, 13, 38, 38, 64, 38, 64, 64, 90,
};

uint32 QVCassetteImageBlockBlank::AccumulateAudio(float*& dst, uint32& offset, uint32& cycleOffset, uint32 count,
                                                  float scale) const {
    const uint8* table = QVCassetteGetAudioPhaseTable();
    uint32 phase = (uint32)(((uint64)offset * 56 + cycleOffset) * 12782640u);
    float* p = dst;
    uint32 n = count;
    for (; n >= 2; n -= 2) {
        p[0] += ((float)table[phase >> 22] - 128.0f) * scale;
        p[1] += ((float)table[(phase + 357913941u) >> 22] - 128.0f) * scale;
        p += 2;
        phase += 715827882u;
    }
    if (n)
        *p++ += ((float)table[phase >> 22] - 128.0f) * scale;
    dst = p;
    tape_audio_render::AdvanceTime(offset, cycleOffset, count);
    return count;
}

uint32 QVCassetteImageDataBlockStd::AccumulateAudio(float*& dst, uint32& offset, uint32& cycleOffset, uint32 count,
                                                    float scale) const {
    if (!count)
        return 0;

    const uint8* table = QVCassetteGetAudioPhaseTable();
    const uint32 dataLen = (uint32)mData.size();
    const uint64 t = (uint64)offset * 56 + cycleOffset;
    const uint64 p = t * mBytesPerCycle;
    uint64 byteIndex = p >> 32;
    const uint64 tenths = (p & 0xFFFFFFFFu) * 10;
    uint32 frameBit = (uint32)(tenths >> 32);
    uint32 fraction = (uint32)tenths;

    const auto levelOf = [&](uint64 j, uint32 k) -> bool {
        if (j >= dataLen || k == 9)
            return true;
        if (k == 0)
            return false;
        return ((mData[(size_t)j] >> (k - 1)) & 1) != 0;
    };

    // The 1 bits (data and stop bits) before the starting frame bit, counted whole: the running
    // counts of the block wrap at 24, and 24 whole 1 bits are no whole number of tone cycles, so
    // a call starting after a wrap would not continue the tone of the call before it.
    uint64 ones = 0;
    const uint64 wholeBytes = std::min<uint64>(byteIndex, dataLen);
    for (uint64 j = 0; j < wholeBytes; ++j)
        ones += (uint64)std::popcount(mData[(size_t)j]) + 1;
    if (byteIndex < dataLen) {
        for (uint32 k = 0; k < frameBit; ++k)
            ones += levelOf(byteIndex, k) ? 1 : 0;
    }

    const uint32 lo = mAudioOneBitPhaseLo;
    const uint32 hi = mAudioOneBitPhaseHi;
    bool level = levelOf(byteIndex, frameBit);
    uint32 phase = (uint32)(t * 9586980u) + (uint32)(ones * GetAudioOneBitPhase()) +
                   (level ? tape_audio_render::ScalePhase(fraction, lo, hi) : 0);

    float* out = dst;
    *out++ += ((float)table[phase >> 22] - 128.0f) * scale;
    for (uint32 i = 1; i < count; ++i) {
        const uint32 old = fraction;
        fraction += mAudioBitStep;
        uint64 b;
        if (fraction >= old) {
            b = level ? mAudioBitStep : 0;
        } else {
            const bool oldLevel = level;
            if (++frameBit == 10) {
                frameBit = 0;
                ++byteIndex;
            }
            level = levelOf(byteIndex, frameBit);
            b = (oldLevel ? (uint64)(0x100000000ull - old) : 0) + (level ? fraction : 0);
        }
        phase += 0x10000000u + tape_audio_render::ScalePhase(b, lo, hi);
        *out++ += ((float)table[phase >> 22] - 128.0f) * scale;
    }
    dst = out;
    tape_audio_render::AdvanceTime(offset, cycleOffset, count);
    return count;
}

uint32 QVCassetteImageBlockRawData::AccumulateAudio(float*& dst, uint32& offset, uint32& cycleOffset, uint32 count,
                                                    float scale) const {
    if (!mLength) {
        dst += count;
        tape_audio_render::AdvanceTime(offset, cycleOffset, count);
        return count;
    }

    const uint32* plane = mDirectPlane.data();
    const auto levelAt = [&](sint64 i) -> uint32 {
        if (i < 0 || i >= (sint64)mLength)
            return 0;
        return (plane[(size_t)(i >> 5)] >> (31 - (i & 31))) & 1;
    };

    uint32 produced = 0;
    uint32 e = cycleOffset;
    float* out = dst;
    while (produced < count && offset < mLength) {
        // Eight levels from offset - 3 on are all the two windows use.
        uint32 w = 0;
        for (sint64 i = 0; i < 8; ++i)
            w = (w << 1) | levelAt((sint64)offset - 3 + i);
        const float a = g_QVCassetteDirectFilterTable[w >> 1];
        const float c = g_QVCassetteDirectFilterTable[w & 0x7F];
        *out++ += (a + (float)e * (c - a) / 56.0f) * scale;
        ++produced;
        e += 28;
        if (e > 55) {
            e -= 56;
            ++offset;
        }
    }
    dst = out;
    cycleOffset = e;
    return produced;
}

uint32 QVCassetteImageBlockRawAudio::AccumulateAudio(float*& dst, uint32& offset, uint32& cycleOffset, uint32 count,
                                                     float scale) const {
    const uint8* codes = mCodes.data();
    uint32 produced = 0;
    uint32 e = cycleOffset;
    float* out = dst;
    while (produced < count && offset < mLength) {
        const float f = (float)e / 56.0f;
        *out++ += scale * 127.0f *
                  ((1.0f - f) * kQVDecodeModifiedALawTable[codes[offset]] +
                   f * kQVDecodeModifiedALawTable[codes[offset + 1]]);
        ++produced;
        e += 28;
        if (e > 55) {
            e -= 56;
            ++offset;
        }
    }
    dst = out;
    cycleOffset = e;
    return produced;
}
