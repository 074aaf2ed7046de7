/*
 * Gathers bytes as the deck delivers them into blocks, testing each record's checksum on the way,
 * and separately turns decoded blocks back into file data. OnByteDecoded keeps the sum, checksum
 * position and framing-error count of the block being filled in members, so bytes must come in
 * tape order; one that starts before the captured end begins a new capture. The extraction takes a
 * sample range, which it decodes first, or finished blocks, and throws at the first bad record.
 */
#include "tapeeditorcapture.h"

#include <base/exception.h>

namespace {

uint8 CaptureSum(uint8 sum, uint8 value) {
    const uint32 s = (uint32)sum + value;
    // The carry out of bit 7 is added back: 0xFA + 0x55 = 0x14F gives 0x4F + 1 = 0x50.
    return (uint8)((s & 0xFF) + (s >> 8));
}

bool IsControlByte(uint8 v) { return v == 0xFA || v == 0xFC || v == 0xFE; }

// The deck's samples last 56 machine cycles.
constexpr uint32 kSampleCycles = 56;

}  // namespace

void QVTapeCapture::OnByteDecoded(uint32 start, uint32 end, uint8 value, bool framingError, uint32 halfBitCycles) {
    if (!halfBitCycles)
        return;

    TapeDecodedBlocks& r = mResults;
    // The tape went back: a new pass over it replaces the old capture.
    if (r.mBlocks.empty() || (r.mSampleStart != r.mSampleEnd && start < r.mSampleEnd)) {
        r.Clear();
        r.mSampleStart = r.mSampleEnd = start;
    }

    if (r.mBlocks.empty() || start - r.mSampleEnd >= kBlockGap) {
        TapeDecodedBlock& b = r.mBlocks.emplace_back();
        b.mSampleStart = b.mSampleEnd = b.mSampleValidatedEnd = start;
        b.mBaudRate = 31960.223f / ((float)halfBitCycles * 2.0f / (float)kSampleCycles);
        b.mStartByte = (uint32)r.mBytes.size();
        // The last record is always an open one: it takes the next byte, and until then it serves
        // as the block's end record.
        r.mBytes.emplace_back().mStartSample = start;
        mSum = 0;
        mChecksumIndex = ~(uint32)0;
        mFramingErrors = 0;
    }

    TapeDecodedBlock& b = r.mBlocks.back();
    if (framingError)
        ++mFramingErrors;

    const uint32 d = b.mByteCount;
    if (d == 2) {
        const uint8 b0 = r.mBytes[b.mStartByte].mData;
        const uint8 b1 = r.mBytes[b.mStartByte + 1].mData;
        if (IsControlByte(b0)) {
            // Both sync bytes were missed: the checksum is byte 129.
            mChecksumIndex = 129;
            // The sum already holds the first two bytes received. Adding the missed 0x55 + 0x55
            // this late is fine, since the order of end-around additions does not matter.
            mSum = CaptureSum(mSum, 0xAA);
        } else if (IsControlByte(b1)) {
            mChecksumIndex = 130;
            mSum = CaptureSum(mSum, 0x55);
        } else {
            // 131 minus this index is the number of missed sync bytes, which the flipped-bit
            // search below is given.
            mChecksumIndex = 131;
        }
    } else if (d >= mChecksumIndex && value == mSum) {
        if (!b.mbValid) {
            b.mChecksumPos = d;
            if (!mFramingErrors) {
                b.mbValid = true;
                b.mSampleValidatedEnd = b.mSampleEnd;
            }
        } else if (!mFramingErrors) {
            b.mChecksumPos = d;
        }
    }
    // No valid sum where the checksum belongs: perhaps one bit flipped.
    if (d != 2 && d == mChecksumIndex && !b.mbValid)
        QVTapeDecoder::TryIdentifySuspiciousBit(r, b, 131 - d, d, value);

    // Added after the test above, so a byte is compared with the sum of those before it.
    mSum = CaptureSum(mSum, value);

    b.mByteCount = d + 1;
    b.mSampleEnd = end;
    TapeDecodedByte& rec = r.mBytes.back();
    rec.mData = value;
    rec.mFlags |= framingError ? 1 : 0;
    if (rec.mStartSample < start)
        rec.mStartSample = start;

    // Bit centres from the period in cycles, in whole samples, carrying the remainder.
    const uint32 h = halfBitCycles;
    // With h = 1491 the centres are 27, 80, 133, 186, 240: steps of 53 samples, and 54 when the
    // carried remainder fills a sample.
    uint32 centre = (h + kSampleCycles / 2) / kSampleCycles;
    rec.mBitSampleOffsets[0] = (uint16)centre;
    uint32 rem = (h + kSampleCycles / 2) % kSampleCycles + 2 * h;
    centre += rem / kSampleCycles;
    rec.mBitSampleOffsets[1] = (uint16)centre;
    for (uint32 i = 2; i < 10; ++i) {
        rem = 2 * h + rem % kSampleCycles;
        centre += rem / kSampleCycles;
        rec.mBitSampleOffsets[i] = (uint16)centre;
    }

    r.mBytes.emplace_back().mStartSample = end;
    r.mSampleEnd = end;
}

void TapeExtractCFile(const QVTapeDecoder& decoder, uint32 start, uint32 end, std::vector<uint8>& out) {
    TapeDecodedBlocks blocks;
    decoder.DecodeFSK(start, end, true, blocks);
    TapeExtractCFile(blocks, out);
}

// After a throw, out holds the data of the records before the bad one.
void TapeExtractCFile(const TapeDecodedBlocks& blocks, std::vector<uint8>& out) {
    out.clear();
    int n = 0;
    for (const TapeDecodedBlock& b : blocks.mBlocks) {
        ++n;
        const TapeDecodedByte* bytes = blocks.mBytes.data() + b.mStartByte;
        if (b.mByteCount <= 2)
            throw KQException("Block #%d is too short", n);
        if (bytes[0].mData != 0x55 || bytes[1].mData != 0x55)
            throw KQException("Sync error on block #%d", n);
        if (b.mByteCount <= 131)
            throw KQException("Block #%d is too short", n);
        for (uint32 i = 0; i < b.mByteCount; ++i) {
            if (bytes[i].mFlags & 1)
                throw KQException("Block #%d has a framing error.", n);
        }

        const uint8 control = bytes[2].mData;
        if (control == 0xFE)
            return;
        if (control == 0xFA && bytes[130].mData >= 128)
            throw KQException("Block #%d has invalid length for a partial block.", n);
        if (control != 0xFA && control != 0xFC)
            throw KQException("Block #%d has unrecognized control byte.", n);

        uint8 sum = 0;
        for (uint32 i = 0; i < 131; ++i)
            sum = CaptureSum(sum, bytes[i].mData);
        if (sum != bytes[131].mData)
            throw KQException("Block #%d has a checksum error.", n);

        // A full record carries 128 bytes; a partial one keeps its count in its last data byte,
        // index 130, limited to 127 above.
        const uint32 k = control == 0xFC ? 128 : bytes[130].mData;
        for (uint32 i = 0; i < k; ++i)
            out.push_back(bytes[3 + i].mData);
    }
}
