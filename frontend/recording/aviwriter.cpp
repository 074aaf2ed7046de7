#include <frontend/recording/aviwriter.h>

#include <base/exception.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>

constexpr uint32 kAVIWriterKeyFlag = 0x10;
constexpr uint32 kAVIWriterNotKeyBit = 0x80000000;
constexpr uint32 kAVIWriterDmlhSize = 248;
constexpr sint64 kAVIWriterGroupSpan = (sint64)1 << 32;
constexpr const char* kAVIWriterSuperIndexError =
    "AVIOutput: Not enough superindex entries to index AVI file.  (%d slots required, %d slots preallocated)";

static void AVIWriterPut32(uint8* p, uint32 v) { memcpy(p, &v, 4); }
static void AVIWriterPut16(uint8* p, uint16 v) { memcpy(p, &v, 2); }
static void AVIWriterPut64(uint8* p, uint64 v) { memcpy(p, &v, 8); }

static uint32 AVIWriterSubIndexDuration(const AVIStreamHeader_fixed& hdr, const AVIOutputFile::IndexEntry* entries,
                                        uint32 n) {
    if (!hdr.dwSampleSize)
        return n;
    uint64 total = 0;
    for (uint32 i = 0; i < n; ++i)
        total += entries[i].mSize & ~kAVIWriterNotKeyBit;
    return (uint32)(total / hdr.dwSampleSize);
}


void AVIOutputStream::setFormat(const void* data, int length) {
    mFormat.resize((size_t)std::max(length, 0));
    if (length > 0)
        memcpy(mFormat.data(), data, (size_t)length);
}

void AVIOutputFileStream::write(uint32 flags, const void* data, uint32 bytes, uint32 samples) {
    partialWriteBegin(flags, bytes, samples);
    partialWrite(data, bytes);
    partialWriteEnd();
}

void AVIOutputFileStream::partialWriteBegin(uint32 flags, uint32 bytes, uint32 samples) {
    // The file may refuse the chunk; the header then stays as it was.
    mFile.partialWriteIndexedChunkBegin(mIndex, flags, bytes);
    mHeader.dwSuggestedBufferSize = std::max(mHeader.dwSuggestedBufferSize, bytes);
    const uint64 length = (uint64)mHeader.dwLength + samples;
    mHeader.dwLength = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)length;
    mChunkSize = bytes;
}

void AVIOutputFileStream::partialWrite(const void* data, uint32 bytes) { mFile.partialWriteChunk(data, bytes); }

void AVIOutputFileStream::partialWriteEnd() { mFile.partialWriteChunkEnd(mChunkSize); }

AVIOutputFile::AVIOutputFile() { mHeader.reserve(16384); }

AVIOutputFile::~AVIOutputFile() {
    if (mpFile && mpFile->IsOpen())
        mpFile->SafeTruncateAndClose(mHighestPos);
}

IKQMediaOutputStream* AVIOutputFile::CreateStream(bool video) {
    StreamInfo& info = mStreams.emplace_back();
    info.mpStream = std::make_unique<AVIOutputFileStream>(*this, (int)mStreams.size() - 1);
    info.mbIsVideo = video;
    IKQMediaOutputStream*& first = video ? mpFirstVideo : mpFirstAudio;
    if (!first)
        first = info.mpStream.get();
    return info.mpStream.get();
}

void AVIOutputFile::setAlignment(int stream, uint32 alignment) {
    if (stream >= 0 && (size_t)stream < mStreams.size())
        mStreams[(size_t)stream].mAlignment = alignment;
}

void AVIOutputFile::setBuffering(int bufferSize, int chunkSize, IKQFileAsync::Mode mode) {
    mBufferSize = (uint32)bufferSize;
    mChunkSize = (uint32)chunkSize;
    mFileMode = mode;
}

void AVIOutputFile::setSegmentHintBlock(bool fullPath, const char* text, int length) {
    mSegmentHint.clear();
    mSegmentHint.resize((size_t)std::max(length, 1), 0);
    mSegmentHint[0] = fullPath ? 0 : 1;
    if (text)
        memcpy(mSegmentHint.data() + 1, text, std::min(strlen(text) + 1, mSegmentHint.size() - 1));
}

void AVIOutputFile::setHiddenTag(const char* tag) { mHiddenTag.assign((const uint8*)tag, strlen(tag)); }

void AVIOutputFile::setIndexingLimits(int superIndexCapacity, int subIndexLimit) {
    mSuperIndexCapacity = (uint32)superIndexCapacity;
    mSubIndexLimit = (uint32)subIndexLimit;
}

void AVIOutputFile::setTextInfoEncoding(int codePage, int country, int language, int dialect) {
    mTextEncoding[0] = codePage;
    mTextEncoding[1] = country;
    mTextEncoding[2] = language;
    mTextEncoding[3] = dialect;
}

void AVIOutputFile::FastWrite(const void* data, uint32 len) {
    mpFile->FastWrite(data, len);
    mPos += len;
    mHighestPos = std::max(mHighestPos, mPos);
}

void AVIOutputFile::HeaderWrite(const void* data, uint32 len) {
    const size_t end = (size_t)mHeaderPos + len;
    if (end > mHeader.size())
        mHeader.resize(end);
    if (data)
        memcpy(mHeader.data() + mHeaderPos, data, len);
    else
        memset(mHeader.data() + mHeaderPos, 0, len);
    mHeaderPos = (uint32)end;
}

uint32 AVIOutputFile::HeaderWriteChunk(uint32 ckid, const void* data, uint32 len) {
    const uint32 pos = mHeaderPos;
    HeaderWrite32(ckid);
    HeaderWrite32(len);
    HeaderWrite(data, len);
    if (len & 1)
        HeaderWrite(nullptr, 1);
    return pos;
}

uint32 AVIOutputFile::HeaderBeginList(uint32 type) {
    const uint32 pos = mHeaderPos;
    HeaderWrite32(KQAVIFourCC("LIST"));
    HeaderWrite32(0);
    HeaderWrite32(type);
    return pos;
}

void AVIOutputFile::HeaderEndList(uint32 listPos) {
    AVIWriterPut32(mHeader.data() + listPos + 4, mHeaderPos - listPos - 8);
}

bool AVIOutputFile::init(const wchar_t* path) {
    mIndexBlocks.clear();
    mIndexBlocks.reserve(16);
    mIndexCount = 0;
    memset(mMainHeader, 0, sizeof mMainHeader);
    AVIWriterPut32(mMainHeader + 12, 0x10 | (mbInterleaved ? 0x100 : 0) | (mbCaptureMode ? 0x10000 : 0));
    AVIWriterPut32(mMainHeader + 24, (uint32)mStreams.size());
    if (mpFirstVideo) {
        const AVIStreamHeader_fixed& hdr = mpFirstVideo->getStreamInfo();
        if (hdr.dwRate)
            AVIWriterPut32(mMainHeader, (uint32)((uint64)hdr.dwScale * 1000000 / hdr.dwRate));
        if (mpFirstVideo->getFormatLen() >= 12)
            memcpy(mMainHeader + 32, (const uint8*)mpFirstVideo->getFormat() + 4, 8);
    }

    mpFile.reset(KQCreateFileAsync(mFileMode));
    mpFile->SetPreemptiveExtend(true);
    mpFile->Open(path, mChunkSize ? mBufferSize / mChunkSize : 0, mChunkSize);
    mPos = 0;
    mHighestPos = 0;
    mHeaderPos = 0;
    mHeader.clear();

    HeaderWrite32(KQAVIFourCC("RIFF"));
    HeaderWrite32(0);
    HeaderWrite32(KQAVIFourCC("AVI "));
    const uint32 hdrl = HeaderBeginList(KQAVIFourCC("hdrl"));
    mAvihPos = HeaderWriteChunk(KQAVIFourCC("avih"), mMainHeader, sizeof mMainHeader);
    for (size_t i = 0; i < mStreams.size(); ++i) {
        StreamInfo& info = mStreams[i];
        AVIOutputFileStream& stream = *info.mpStream;
        char id[5];
        uint32 suffix = KQAVIFourCC("00wb") >> 16;
        if (info.mbIsVideo) {
            uint32 compression = 0;
            if (stream.getFormatLen() >= 20)
                memcpy(&compression, (const uint8*)stream.getFormat() + 16, 4);
            suffix = (compression ? KQAVIFourCC("00dc") : KQAVIFourCC("00db")) >> 16;
        }
        snprintf(id, sizeof id, "%02x", (unsigned)i & 0xFF);
        info.mCkid = (uint32)(uint8)id[0] | ((uint32)(uint8)id[1] << 8) | (suffix << 16);
        const uint32 strl = HeaderBeginList(KQAVIFourCC("strl"));
        info.mStrhPos = HeaderWriteChunk(KQAVIFourCC("strh"), &stream.getStreamInfo(), sizeof(AVIStreamHeader_fixed));
        info.mStrfPos = HeaderWriteChunk(KQAVIFourCC("strf"), stream.getFormat(), (uint32)stream.getFormatLen());
        if (mbExtended)
            info.mIndxPos = HeaderWriteChunk(KQAVIFourCC("JUNK"), nullptr, 16 * mSuperIndexCapacity + 24);
        HeaderEndList(strl);
        info.mChunks = 0;
        info.mGroups = GroupTracker{};
    }
    if (mbExtended) {
        const uint32 odml = HeaderBeginList(KQAVIFourCC("odml"));
        mDmlhPos = HeaderWriteChunk(KQAVIFourCC("dmlh"), nullptr, kAVIWriterDmlhSize);
        HeaderEndList(odml);
    }
    if (!mSegmentHint.empty())
        mSegmPos = HeaderWriteChunk(KQAVIFourCC("segm"), mSegmentHint.data(), (uint32)mSegmentHint.size());
    HeaderEndList(hdrl);

    const uint32 end = mHeaderPos;
    if (end < 8192 || (end & 2047)) {
        const uint32 target = std::max<uint32>(8192, (end + 8 + 2047) & ~2047u);
        const uint32 padSize = target - end - 8;
        const uint32 pos = HeaderWriteChunk(KQAVIFourCC("JUNK"), nullptr, padSize);
        if (!mHiddenTag.empty())
            memcpy(mHeader.data() + pos + 8, mHiddenTag.data(), std::min<size_t>(mHiddenTag.size(), padSize));
    }

    FastWrite(mHeader.data(), (uint32)mHeader.size());
    mSegments.clear();
    mClosedSegments = 0;
    mCountedBytes = 0;
    BlockOpen();

    mInfoSize = 0;
    if (!mTextInfo.empty()) {
        mInfoSize = ComputeInfoSize();
        mCountedBytes += mInfoSize + 8;
    }
    mbInitialized = true;
    return true;
}

void AVIOutputFile::BlockOpen() {
    AVIBlock block{};
    if (mSegments.empty()) {
        block.mRiffPos = 0;
        block.mMoviPos = mPos;
        const uint32 list[3] = {KQAVIFourCC("LIST"), 0x7FFFFFFF, KQAVIFourCC("movi")};
        FastWrite(list, sizeof list);
    } else {
        block.mRiffPos = mPos;
        block.mMoviPos = mPos + 12;
        const uint32 hdr[6] = {KQAVIFourCC("RIFF"), 0x7F000000, KQAVIFourCC("AVIX"),
                               KQAVIFourCC("LIST"), 0x7F000000, KQAVIFourCC("movi")};
        FastWrite(hdr, sizeof hdr);
    }
    mSegments.push_back(block);
}

void AVIOutputFile::BlockClose() {
    AVIBlock& block = mSegments.back();
    block.mMoviSize = (uint32)(mPos - block.mMoviPos - 8);
    if (mSegments.size() == 1) {
        if (mpFirstVideo)
            memcpy(mMainHeader + 16, &mpFirstVideo->getStreamInfo().dwLength, 4);
        WriteIdx1();
        if (!mTextInfo.empty())
            WriteInfo();
    }
    block.mRiffSize = (uint32)(mPos - block.mRiffPos - 8);
    ++mClosedSegments;
    mCountedBytes = 0;
}

void AVIOutputFile::WriteIdx1() {
    const uint32 hdr[2] = {KQAVIFourCC("idx1"), 16 * mIndexCount};
    FastWrite(hdr, sizeof hdr);
    const sint64 base = mSegments[0].mMoviPos + 8;
    uint32 batch[kIndexBlockSize][4];
    for (uint32 i = 0; i < mIndexCount;) {
        const uint32 n = std::min(kIndexBlockSize, mIndexCount - i);
        for (uint32 j = 0; j < n; ++j) {
            const IndexEntry& e = Entry(i + j);
            batch[j][0] = e.mCkid;
            batch[j][1] = (e.mSize & kAVIWriterNotKeyBit) ? 0 : kAVIWriterKeyFlag;
            batch[j][2] = (uint32)(e.mPos - base);
            batch[j][3] = e.mSize & ~kAVIWriterNotKeyBit;
        }
        FastWrite(batch, n * 16);
        i += n;
    }
}

uint32 AVIOutputFile::ComputeInfoSize() const {
    uint32 size = 4;
    if (mTextEncoding[0] || mTextEncoding[1] || mTextEncoding[2] || mTextEncoding[3])
        size += 16;
    for (const auto& [code, text] : mTextInfo)
        size += ((uint32)text.size() & ~1u) + 10;
    return size;
}

void AVIOutputFile::WriteInfo() {
    const uint32 hdr[3] = {KQAVIFourCC("LIST"), mInfoSize, KQAVIFourCC("INFO")};
    FastWrite(hdr, sizeof hdr);
    if (mTextEncoding[0] || mTextEncoding[1] || mTextEncoding[2] || mTextEncoding[3]) {
        uint8 cset[16];
        AVIWriterPut32(cset, KQAVIFourCC("CSET"));
        AVIWriterPut32(cset + 4, 8);
        for (int i = 0; i < 4; ++i)
            AVIWriterPut16(cset + 8 + 2 * i, (uint16)mTextEncoding[i]);
        FastWrite(cset, sizeof cset);
    }
    for (const auto& [code, text] : mTextInfo) {
        const uint32 size = (uint32)text.size() + 1;
        const uint32 ck[2] = {code, size};
        FastWrite(ck, sizeof ck);
        FastWrite(text.c_str(), size);
        if (size & 1)
            FastWrite(nullptr, 1);
    }
}

uint32 AVIOutputFile::ChooseGroupSize(const sint64* positions, uint32 count, uint32 limit) {
    if (limit < 2)
        return limit;
    for (uint32 n = limit; n >= 2; --n) {
        bool pass = true;
        for (uint32 i = 0; i < count && pass; ++i)
            pass = positions[i] - positions[i - i % n] < kAVIWriterGroupSpan;
        if (pass)
            return n;
    }
    return 1;
}

// The group size that finalize will choose only shrinks as entries are added (a size that fails
// keeps failing), so each new entry is checked against the current size alone and a full
// re-evaluation happens only when that fails.
void AVIOutputFile::TrackGroups(StreamInfo& stream, sint64 pos, bool willSplit) {
    GroupTracker& g = stream.mGroups;
    if (!g.mGroupSize)
        g.mGroupSize = std::max<uint32>(mSubIndexLimit, 1);
    g.mPositions.push_back(pos);
    const uint32 count = (uint32)g.mPositions.size();
    uint32 n = g.mGroupSize;
    if (n >= 2) {
        const uint32 last = count - 1;
        if (pos - g.mPositions[last - last % n] >= kAVIWriterGroupSpan)
            n = ChooseGroupSize(g.mPositions.data(), count, n - 1);
    }
    const uint32 slots = n ? (count + n - 1) / n : 0;
    if ((mClosedSegments || willSplit) && slots > mSuperIndexCapacity) {
        g.mPositions.pop_back();
        throw KQException(kAVIWriterSuperIndexError, (int)slots, (int)mSuperIndexCapacity);
    }
    g.mGroupSize = n;
}

void AVIOutputFile::partialWriteIndexedChunkBegin(int streamIndex, uint32 flags, uint32 size) {
    StreamInfo& stream = mStreams[(size_t)streamIndex];
    const uint32 need = size + (size & 1) + 16;
    const bool split = mbExtended && mCountedBytes + (uint64)need > CurrentLimit();

    // The position the chunk will land on, to check the index before anything is written.
    sint64 pos = mPos + (split ? 24 : 0);
    uint32 junk = 0;
    if (stream.mAlignment && mIndexCount) {
        const uint32 t = (uint32)(pos + 8) & (stream.mAlignment - 1);
        if (t)
            junk = (uint32)(-8 - (sint32)t) & (stream.mAlignment - 1);
        if (junk || t)
            pos += 8 + junk;
    }
    if (mbExtended)
        TrackGroups(stream, pos, split);

    if (split) {
        BlockClose();
        BlockOpen();
    }
    if (stream.mAlignment && mIndexCount) {
        const uint32 t = (uint32)(mPos + 8) & (stream.mAlignment - 1);
        if (t) {
            const uint32 hdr[2] = {KQAVIFourCC("JUNK"), junk};
            FastWrite(hdr, sizeof hdr);
            FastWrite(nullptr, junk);
        }
    }

    if (mIndexCount % kIndexBlockSize == 0 && mIndexCount / kIndexBlockSize >= mIndexBlocks.size())
        mIndexBlocks.push_back(std::make_unique<IndexEntryBlock>());
    IndexEntry& e = mIndexBlocks[mIndexCount / kIndexBlockSize]->mEntries[mIndexCount % kIndexBlockSize];
    e.mPos = mPos;
    e.mCkid = stream.mCkid;
    e.mSize = (flags & kAVIWriterKeyFlag) ? size : (size | kAVIWriterNotKeyBit);
    ++stream.mChunks;
    ++mIndexCount;

    const uint32 hdr[2] = {stream.mCkid, size};
    FastWrite(hdr, sizeof hdr);
    mCountedBytes += need;
}

void AVIOutputFile::partialWriteChunk(const void* data, uint32 bytes) { FastWrite(data, bytes); }

void AVIOutputFile::partialWriteChunkEnd(uint32 size) {
    if (size & 1)
        FastWrite(nullptr, 1);
}

void AVIOutputFile::WriteSubIndexAVI2(const StreamInfo& stream, const IndexEntry* entries, uint32 count,
                                      uint8* superEntry) {
    if (mCountedBytes + (uint64)(8 * count + 32) > CurrentLimit()) {
        BlockClose();
        BlockOpen();
    }
    AVIWriterPut64(superEntry, (uint64)mPos);
    AVIWriterPut32(superEntry + 8, 8 * count + 32);
    AVIWriterPut32(superEntry + 12, AVIWriterSubIndexDuration(stream.mpStream->getStreamInfo(), entries, count));

    const sint64 first = entries[0].mPos;
    uint8 hdr[32] = {};
    AVIWriterPut32(hdr, KQAVIFourCC("ix00"));
    memcpy(hdr + 2, &stream.mCkid, 2);
    AVIWriterPut32(hdr + 4, 8 * count + 24);
    AVIWriterPut16(hdr + 8, 2);
    hdr[11] = 1;
    AVIWriterPut32(hdr + 12, count);
    AVIWriterPut32(hdr + 16, stream.mCkid);
    AVIWriterPut64(hdr + 20, (uint64)(first + 8));
    FastWrite(hdr, sizeof hdr);

    uint32 batch[64][2];
    for (uint32 i = 0; i < count;) {
        const uint32 n = std::min<uint32>(64, count - i);
        for (uint32 j = 0; j < n; ++j) {
            batch[j][0] = (uint32)(entries[i + j].mPos - first);
            batch[j][1] = entries[i + j].mSize;
        }
        FastWrite(batch, n * 8);
        i += n;
    }
}

void AVIOutputFile::WriteIndexAVI2(StreamInfo& stream, uint8* indx) {
    if (!stream.mChunks)
        return;
    std::vector<IndexEntry> entries;
    entries.reserve(stream.mChunks);
    kqfastvector<sint64> positions;
    positions.reserve(stream.mChunks);
    for (uint32 i = 0; i < mIndexCount; ++i) {
        const IndexEntry& e = Entry(i);
        if (e.mCkid == stream.mCkid) {
            entries.push_back(e);
            positions.push_back(e.mPos);
        }
    }
    const uint32 count = (uint32)entries.size();
    const uint32 n = ChooseGroupSize(positions.data(), count, mSubIndexLimit);
    const uint32 slots = n ? (count + n - 1) / n : 0;
    if (!n || slots > mSuperIndexCapacity)
        throw KQException(kAVIWriterSuperIndexError, (int)slots, (int)mSuperIndexCapacity);

    memset(indx, 0, 32 + 16 * (size_t)mSuperIndexCapacity);
    uint32 written = 0;
    for (uint32 i = 0; i < count; i += n)
        WriteSubIndexAVI2(stream, entries.data() + i, std::min(n, count - i), indx + 32 + 16 * written++);

    AVIWriterPut32(indx, KQAVIFourCC("indx"));
    AVIWriterPut32(indx + 4, 16 * mSuperIndexCapacity + 24);
    AVIWriterPut16(indx + 8, 4);
    AVIWriterPut32(indx + 12, written);
    AVIWriterPut32(indx + 16, stream.mCkid);
}

void AVIOutputFile::finalize() {
    if (!mbInitialized)
        return;
    if (mbExtended) {
        if (mpFirstVideo)
            memcpy(mHeader.data() + mDmlhPos + 8, &mpFirstVideo->getStreamInfo().dwLength, 4);
        if (mClosedSegments) {
            for (StreamInfo& stream : mStreams)
                WriteIndexAVI2(stream, mHeader.data() + stream.mIndxPos);
        }
    }
    BlockClose();
    mpFile->FastWriteEnd();
    mpFile->Truncate(mPos);

    for (StreamInfo& stream : mStreams) {
        const AVIStreamHeader_fixed& hdr = stream.mpStream->getStreamInfo();
        if (hdr.fccType != KQAVIFourCC("vids"))
            continue;
        if (stream.mChunks && hdr.dwScale) {
            const double rate = std::round((double)hdr.dwRate * ((double)mPos / stream.mChunks) / hdr.dwScale);
            const uint32 v = rate < 0 ? 0 : rate >= 4294967296.0 ? 0xFFFFFFFFu : (uint32)rate;
            AVIWriterPut32(mMainHeader + 4, v);
        }
        break;
    }

    memcpy(mHeader.data() + mAvihPos + 8, mMainHeader, sizeof mMainHeader);
    for (StreamInfo& stream : mStreams) {
        memcpy(mHeader.data() + stream.mStrhPos + 8, &stream.mpStream->getStreamInfo(), sizeof(AVIStreamHeader_fixed));
        if (!stream.mbIsVideo && mpFirstAudio) {
            uint32 len;
            memcpy(&len, mHeader.data() + stream.mStrfPos + 4, 4);
            memcpy(mHeader.data() + stream.mStrfPos + 8, mpFirstAudio->getFormat(),
                   std::min<size_t>(len, (size_t)mpFirstAudio->getFormatLen()));
        }
    }
    if (!mSegmentHint.empty())
        memcpy(mHeader.data() + mSegmPos + 8, mSegmentHint.data(), mSegmentHint.size());

    mpFile->Write(0, mHeader.data(), (uint32)mHeader.size());
    for (const AVIBlock& block : mSegments) {
        mpFile->Write(block.mRiffPos + 4, &block.mRiffSize, 4);
        mpFile->Write(block.mMoviPos + 4, &block.mMoviSize, 4);
    }
    mpFile->Close();
    mbInitialized = false;
}

IKQMediaOutputAVIFile* KQCreateMediaOutputAVIFile() { return new AVIOutputFile; }
