// Helpers of the tape tests: images held by reference, a tape read sample by sample, the span
// invariants, and CAS files loaded from bytes.
#pragma once

#include <media/cassetteimage.h>

#include <base/refcount.h>
#include <base/stream.h>

#include <gtest/gtest.h>

#include <vector>

inline kqrefptr<QVCassetteImage> QVTestNewTape() {
    return kqrefptr<QVCassetteImage>(new QVCassetteImage);
}

// Every sample of the data track, plus `extra` samples past its end.
inline std::vector<uint8> QVTestTapeBits(const IQVCassetteImage& image, bool bypassFSK = false, uint32 extra = 0) {
    std::vector<uint8> bits(image.GetDataLength() + extra);
    for (uint32 i = 0; i < bits.size(); ++i)
        bits[i] = image.GetBit(i, bypassFSK);
    return bits;
}

// The level changes of a track, found with FindNextBit from the start (the tape starts at 1).
inline std::vector<uint32> QVTestTapeTransitions(const IQVCassetteImage& image, bool bypassFSK) {
    std::vector<uint32> t;
    bool level = true;
    uint32 pos = 0;
    for (;;) {
        const QVCassetteNextBit next = image.FindNextBit(pos, 0xFFFFFFFE, !level, bypassFSK);
        if (next.mPos >= image.GetDataLength())
            break;
        t.push_back(next.mPos);
        level = !level;
        pos = next.mPos;
    }
    return t;
}

// Starts never decrease, the first is 0, only the sentinel has no block and its start is the
// length, the cached types are the blocks' and no span shows samples past its block's end.
inline void QVTestCheckSpans(const QVTapePieceList& list) {
    const QVTapeImageSpan* spans = list.GetSpans();
    const uint32 n = list.GetSpanCount();
    ASSERT_EQ(spans[n].mStart, list.GetLength());
    ASSERT_EQ(spans[n].mpImageBlock, nullptr);
    if (n) {
        ASSERT_EQ(spans[0].mStart, 0u);
    }
    for (uint32 i = 0; i < n; ++i) {
        ASSERT_NE(spans[i].mpImageBlock, nullptr) << i;
        ASSERT_LE(spans[i].mStart, spans[i + 1].mStart) << i;
        ASSERT_EQ(spans[i].mBlockType, spans[i].mpImageBlock->GetBlockType()) << i;
        const uint32 len = spans[i + 1].mStart - spans[i].mStart;
        if (spans[i].mBlockType == QVCassetteImageBlockType::kRawData) {
            const auto* raw = static_cast<const QVCassetteImageBlockRawData*>(spans[i].mpImageBlock);
            ASSERT_LE((uint64)spans[i].mOffset + len, raw->GetLength()) << i;
        } else if (spans[i].mBlockType == QVCassetteImageBlockType::kStd) {
            const auto* std = static_cast<const QVCassetteImageDataBlockStd*>(spans[i].mpImageBlock);
            ASSERT_LE((uint64)spans[i].mOffset + len, std->GetDataSampleCount()) << i;
        }
    }
}

inline kqrefptr<QVCassetteImage> QVTestParseCAS(const std::vector<uint8>& bytes) {
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
    image->ParseCAS(stream);
    return image;
}

inline std::vector<uint8> QVTestSaveCAS(const QVCassetteImage& image) {
    KQMemoryBufferStream out;
    image.SaveCAS(out);
    return std::vector<uint8>(out.GetData(), out.GetData() + out.Length());
}

// A chunk of a CAS file.
inline void QVTestAddChunk(std::vector<uint8>& file, const char* type, const std::vector<uint8>& payload,
                           uint32 aux) {
    file.insert(file.end(), type, type + 4);
    const uint32 len = (uint32)payload.size();
    const uint8 h[4] = {(uint8)len, (uint8)(len >> 8), (uint8)aux, (uint8)(aux >> 8)};
    file.insert(file.end(), h, h + 4);
    file.insert(file.end(), payload.begin(), payload.end());
}

struct QVTestCASChunk {
    std::string mType;
    uint32 mAux;
    std::vector<uint8> mPayload;
};

inline std::vector<QVTestCASChunk> QVTestSplitCAS(const std::vector<uint8>& file) {
    std::vector<QVTestCASChunk> chunks;
    for (size_t p = 0; p + 8 <= file.size();) {
        const uint32 len = file[p + 4] | (file[p + 5] << 8);
        QVTestCASChunk c{std::string((const char*)&file[p], 4), (uint32)(file[p + 6] | (file[p + 7] << 8)),
                         std::vector<uint8>(file.begin() + p + 8, file.begin() + p + 8 + len)};
        chunks.push_back(std::move(c));
        p += 8 + len;
    }
    return chunks;
}
