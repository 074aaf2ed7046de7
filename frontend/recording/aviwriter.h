// AVIOutputFile: writes a RIFF "AVI " file with any number of streams. Past a size limit the
// data continues in RIFF "AVIX" segments (OpenDML), indexed by a super-index per stream in the
// header and standard sub-indexes at the end of the data; the first segment also carries the
// classic "idx1". The header is built in memory, written at init with placeholders and again at
// finalize with the final values; everything else is appended sequentially.
#pragma once

#include <base/file.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/vector.h>

#include <map>
#include <memory>
#include <vector>

// A four-character code as the file stores it (first character in the low byte).
constexpr uint32 KQAVIFourCC(const char (&s)[5]) {
    return (uint32)(uint8)s[0] | ((uint32)(uint8)s[1] << 8) | ((uint32)(uint8)s[2] << 16) |
           ((uint32)(uint8)s[3] << 24);
}

// The stream header ("strh" data) exactly as stored in the file.
struct AVIStreamHeader_fixed {
    uint32 fccType;
    uint32 fccHandler;
    uint32 dwFlags;
    uint16 wPriority;
    uint16 wLanguage;
    uint32 dwInitialFrames;
    uint32 dwScale;
    uint32 dwRate;
    uint32 dwStart;
    uint32 dwLength;
    uint32 dwSuggestedBufferSize;
    uint32 dwQuality;
    uint32 dwSampleSize;
    struct {
        sint16 left, top, right, bottom;
    } rcFrame;
};
static_assert(sizeof(AVIStreamHeader_fixed) == 56);

class IKQMediaOutputStream {
public:
    static constexpr uint32 kTypeID = 0x6D6F7473;  // "mots"

    virtual void* AsInterface(uint32 id) = 0;
    virtual ~IKQMediaOutputStream() = default;

    virtual void* getFormat() = 0;
    virtual int getFormatLen() = 0;
    virtual void setFormat(const void* data, int length) = 0;
    virtual AVIStreamHeader_fixed& getStreamInfo() = 0;
    virtual void setStreamInfo(const AVIStreamHeader_fixed& header) = 0;
    virtual void updateStreamInfo(const AVIStreamHeader_fixed& header) = 0;
    // Flag 0x10 marks a key chunk.
    virtual void write(uint32 flags, const void* data, uint32 bytes, uint32 samples) = 0;
    virtual void partialWriteBegin(uint32 flags, uint32 bytes, uint32 samples) = 0;
    virtual void partialWrite(const void* data, uint32 bytes) = 0;
    virtual void partialWriteEnd() = 0;
    virtual void flush() = 0;
    virtual void finish() = 0;
};

class IKQMediaOutput {
public:
    static constexpr uint32 kTypeID = 0x6D6F7574;  // "mout"

    virtual void* AsInterface(uint32 id) = 0;
    virtual ~IKQMediaOutput() = default;

    virtual bool init(const wchar_t* path) = 0;
    virtual void finalize() = 0;
    virtual IKQMediaOutputStream* createAudioStream() = 0;
    virtual IKQMediaOutputStream* createVideoStream() = 0;
    virtual IKQMediaOutputStream* getAudioOutput() = 0;
    virtual IKQMediaOutputStream* getVideoOutput() = 0;
};

class IKQMediaOutputAVIFile : public IKQMediaOutput {
public:
    virtual void disable_os_caching() = 0;
    virtual void disable_extended_avi() = 0;
    virtual void set_1Gb_limit() = 0;
    virtual void set_capture_mode(bool enable) = 0;
    virtual void setAlignment(int stream, uint32 alignment) = 0;
    virtual void setInterleaved(bool interleaved) = 0;
    virtual void setBuffering(int bufferSize, int chunkSize, IKQFileAsync::Mode mode) = 0;
    virtual void setSegmentHintBlock(bool fullPath, const char* text, int length) = 0;
    virtual void setHiddenTag(const char* tag) = 0;
    virtual void setIndexingLimits(int superIndexCapacity, int subIndexLimit) = 0;
    virtual void setTextInfoEncoding(int codePage, int country, int language, int dialect) = 0;
    virtual void setTextInfo(uint32 fourcc, const char* text) = 0;
    virtual uint32 bufferStatus(uint32* bufferAvailable) = 0;
    virtual sint64 GetCurrentSize() const = 0;
};

// Format and header storage; the write operations are the file's.
class AVIOutputStream : public IKQMediaOutputStream {
public:
    void* getFormat() override { return mFormat.data(); }
    int getFormatLen() override { return (int)mFormat.size(); }
    void setFormat(const void* data, int length) override;
    AVIStreamHeader_fixed& getStreamInfo() override { return mHeader; }
    void setStreamInfo(const AVIStreamHeader_fixed& header) override { mHeader = header; }
    void updateStreamInfo(const AVIStreamHeader_fixed& header) override { mHeader = header; }
    void flush() override {}
    void finish() override {}

protected:
    kqfastvector<uint8> mFormat;
    AVIStreamHeader_fixed mHeader{};
};

class AVIOutputFile;

class AVIOutputFileStream final : public AVIOutputStream {
public:
    AVIOutputFileStream(AVIOutputFile& file, int index) : mFile(file), mIndex(index) {}

    void* AsInterface(uint32 id) override { return id == kTypeID ? this : nullptr; }
    void write(uint32 flags, const void* data, uint32 bytes, uint32 samples) override;
    void partialWriteBegin(uint32 flags, uint32 bytes, uint32 samples) override;
    void partialWrite(const void* data, uint32 bytes) override;
    void partialWriteEnd() override;

private:
    AVIOutputFile& mFile;
    int mIndex;
    uint32 mChunkSize = 0;
};

class AVIOutputFile final : public IKQMediaOutputAVIFile {
public:
    static constexpr uint32 kDefaultSegmentLimit = 0x7F000000;
    static constexpr uint32 k1GbSegmentLimit = 0x3F000000;

    AVIOutputFile();
    // Without finalize, the file keeps what was written, cut at the highest position reached.
    ~AVIOutputFile() override;

    void* AsInterface(uint32 id) override { return id == kTypeID ? this : nullptr; }

    bool init(const wchar_t* path) override;
    void finalize() override;
    IKQMediaOutputStream* createAudioStream() override { return CreateStream(false); }
    IKQMediaOutputStream* createVideoStream() override { return CreateStream(true); }
    IKQMediaOutputStream* getAudioOutput() override { return mpFirstAudio; }
    IKQMediaOutputStream* getVideoOutput() override { return mpFirstVideo; }

    void disable_os_caching() override {}
    void disable_extended_avi() override { mbExtended = false; }
    void set_1Gb_limit() override { mFirstSegmentLimit = k1GbSegmentLimit; }
    void set_capture_mode(bool enable) override { mbCaptureMode = enable; }
    void setAlignment(int stream, uint32 alignment) override;
    void setInterleaved(bool interleaved) override { mbInterleaved = interleaved; }
    void setBuffering(int bufferSize, int chunkSize, IKQFileAsync::Mode mode) override;
    void setSegmentHintBlock(bool fullPath, const char* text, int length) override;
    void setHiddenTag(const char* tag) override;
    void setIndexingLimits(int superIndexCapacity, int subIndexLimit) override;
    void setTextInfoEncoding(int codePage, int country, int language, int dialect) override;
    void setTextInfo(uint32 fourcc, const char* text) override { mTextInfo[fourcc] = text; }
    uint32 bufferStatus(uint32*) override { return 0; }
    sint64 GetCurrentSize() const override { return mHighestPos; }

    // Lets tests reach the segment limits with small files.
    void SetSegmentLimitsForTest(uint32 firstLimit, uint32 laterLimit) {
        mFirstSegmentLimit = firstLimit;
        mLaterSegmentLimit = laterLimit;
    }

    // Chunk writes of the streams.
    void partialWriteIndexedChunkBegin(int stream, uint32 flags, uint32 size);
    void partialWriteChunk(const void* data, uint32 bytes);
    void partialWriteChunkEnd(uint32 size);

    struct IndexEntry {
        sint64 mPos;    // of the chunk's 8-byte header
        uint32 mCkid;
        uint32 mSize;   // bit 31 set for a chunk that is not a key chunk
    };

private:
    static constexpr uint32 kIndexBlockSize = 1024;

    struct AVIBlock {
        sint64 mRiffPos;
        sint64 mMoviPos;
        uint32 mRiffSize;
        uint32 mMoviSize;
    };

    struct IndexEntryBlock {
        IndexEntry mEntries[kIndexBlockSize];
    };

    // Keeps the sub-index group size of one stream as finalize would choose it, so that a chunk
    // that would need more super-index entries than reserved is refused when written.
    struct GroupTracker {
        uint32 mGroupSize = 0;  // 0 until the limit is known
        kqfastvector<sint64> mPositions;
    };

    struct StreamInfo {
        std::unique_ptr<AVIOutputFileStream> mpStream;
        uint32 mChunks = 0;
        uint32 mCkid = 0;
        uint32 mStrhPos = 0;
        uint32 mStrfPos = 0;
        uint32 mIndxPos = 0;
        uint32 mAlignment = 0;
        bool mbIsVideo = false;
        GroupTracker mGroups;
    };

    IKQMediaOutputStream* CreateStream(bool video);

    void FastWrite(const void* data, uint32 len);
    void HeaderWrite(const void* data, uint32 len);
    void HeaderWrite32(uint32 v) { HeaderWrite(&v, 4); }
    uint32 HeaderWriteChunk(uint32 ckid, const void* data, uint32 len);
    uint32 HeaderBeginList(uint32 type);
    void HeaderEndList(uint32 listPos);

    void BlockOpen();
    void BlockClose();
    uint32 CurrentLimit() const { return mClosedSegments ? mLaterSegmentLimit : mFirstSegmentLimit; }

    const IndexEntry& Entry(uint32 i) const { return mIndexBlocks[i / kIndexBlockSize]->mEntries[i % kIndexBlockSize]; }
    void WriteIdx1();
    void WriteInfo();
    uint32 ComputeInfoSize() const;
    void WriteIndexAVI2(StreamInfo& stream, uint8* indx);
    void WriteSubIndexAVI2(const StreamInfo& stream, const IndexEntry* entries, uint32 count, uint8* superEntry);
    static uint32 ChooseGroupSize(const sint64* positions, uint32 count, uint32 limit);
    void TrackGroups(StreamInfo& stream, sint64 pos, bool willSplit);

    std::unique_ptr<IKQFileAsync> mpFile;
    sint64 mPos = 0;
    sint64 mHighestPos = 0;

    uint32 mCountedBytes = 0;
    std::vector<AVIBlock> mSegments;
    int mClosedSegments = 0;

    kqfastvector<uint8> mHeader;
    uint32 mHeaderPos = 0;
    uint32 mAvihPos = 0;
    uint32 mDmlhPos = 0;
    uint32 mSegmPos = 0;
    uint8 mMainHeader[56] = {};

    std::vector<std::unique_ptr<IndexEntryBlock>> mIndexBlocks;
    uint32 mIndexCount = 0;

    std::vector<StreamInfo> mStreams;
    IKQMediaOutputStream* mpFirstVideo = nullptr;
    IKQMediaOutputStream* mpFirstAudio = nullptr;

    uint32 mSuperIndexCapacity = 256;
    uint32 mSubIndexLimit = 8192;
    uint32 mBufferSize = 1048576;
    uint32 mChunkSize = 262144;
    IKQFileAsync::Mode mFileMode = IKQFileAsync::kModeAsynchronous;
    uint32 mFirstSegmentLimit = kDefaultSegmentLimit;
    uint32 mLaterSegmentLimit = kDefaultSegmentLimit;
    bool mbExtended = true;
    bool mbCaptureMode = false;
    bool mbInterleaved = true;
    kqfastvector<uint8> mHiddenTag;
    kqfastvector<uint8> mSegmentHint;

    std::map<uint32, KQStringA> mTextInfo;
    int mTextEncoding[4] = {};
    uint32 mInfoSize = 0;

    bool mbInitialized = false;
};

IKQMediaOutputAVIFile* KQCreateMediaOutputAVIFile();
inline IKQMediaOutputAVIFile* KQGetIMediaOutputFile(IKQMediaOutputAVIFile* p) { return p; }
