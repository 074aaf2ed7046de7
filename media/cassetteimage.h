// Tape images: a data track of bits and an optional audio track over the tape time base (one
// sample per 56 cycles of the 1,789,772.5 Hz NTSC machine clock, 31,960.223 a second, whatever
// the video standard), built from reference-counted blocks arranged by piece tables. Every
// position at or past the end of a track, or covered by no block, reads 1 (mark). The image
// also keeps peak maps for drawing whole tapes, optional waveform buffers, and reads and writes
// CAS files. Used on the emulation thread only; only reference counts are atomic.
#pragma once

#include <base/exception.h>
#include <base/sha256.h>
#include <base/vector.h>
#include <media/image.h>
#include <media/tape/tapepiecetable.h>

#include <optional>

class IKQRandomAccessStream;
class QVVFSFileView;
enum class QVCassetteTurboDecodeAlgorithm : uint8;

// Options for loading a tape: how recordings are decoded, and which half of a paired image
// (a CAS data file with an Ogg Vorbis audio file beside it) a file is.
struct QVCassetteLoadContext {
    QVCassetteTurboDecodeAlgorithm mTurboDecodeAlgorithm{2};
    bool mbFSKSpeedCompensation = false;
    bool mbCrosstalkReduction = false;
    bool mbStoreWaveform = false;
    uint8 mPairedRole = 0;  // 0 ordinary tape, 1 data half, 2 audio half
};

// The 8-bit code of the audio track and the waveform buffers for a sample in [-1, 1].
uint8 QVEncodeModifiedALaw(float v);

// Tape samples per second.
inline constexpr double kQVTapeSampleRate = 31960.223;

// The 8-bit logarithmic code of recorded tape sound and stored waveforms: 16 steps in each of 8
// segments per polarity, code 128 (and 127) being silence, the extremes +-2016/2047.5.
extern const float kQVDecodeModifiedALawTable[256];

// A write reached the tape limit of kQVTapeLimit samples.
class QVCassetteTooLongException : public KQException {
public:
    QVCassetteTooLongException();
};

// A recording (WAV, FLAC, Ogg Vorbis) becomes one sample of sound and one of data per tape
// sample, so it may last at most as long as the longest cassettes: C120, an hour a side, and
// ten minutes for the leaders and a slow deck. Longer ones are refused before anything is
// decoded when the file says how long it is, else once decoding reaches the limit.
inline constexpr uint32 kQVTapeRecordingSeconds = 130 * 60;
inline constexpr uint32 kQVTapeRecordingLimit = (uint32)(kQVTapeRecordingSeconds * kQVTapeSampleRate);

struct QVCassetteTransitionInfo {
    uint32 mTransitions;
    uint32 mZerosAfterZero;
    uint32 mOnesAfterOne;
};

struct QVCassetteNextBit {
    uint32 mPos;
    bool mbBit;
};

struct QVCassetteWaveformMinMax {
    float mMin;
    float mMax;
};

// A stretch of tape cut out by CopyRange, to be pasted with InsertRange or ReplaceRange.
class IQVTapeImageClip : public IKQRefCount {
public:
    virtual uint32 GetLength() const = 0;

protected:
    ~IQVTapeImageClip() = default;
};

class IQVCassetteImage : public IQVImage {
public:
    static constexpr uint32 kTypeID = kQVImageIID_Cassette;

    virtual uint32 GetDataLength() const = 0;
    // The audio track's length, or the data track's while there is no audio track.
    virtual uint32 GetAudioLength() const = 0;
    virtual bool IsAudioPresent() const = 0;

    // 0 when fewer than threshold of [pos, pos + windowLen) are 1, 1 when more than
    // windowLen - threshold are, else previousBit.
    virtual bool GetBit(uint32 pos, uint32 windowLen, uint32 threshold, bool previousBit, bool bypassFSK) const = 0;
    virtual bool GetBit(uint32 pos, bool bypassFSK) const = 0;
    // 1s in [pos, pos + len); the part past the end counts fully.
    virtual uint32 GetBitSum(uint32 pos, uint32 len, bool bypassFSK) const = 0;
    // The first position at or after pos up to limit whose bit equals polarity. With none up to
    // a limit inside the tape: (limit + 1, !polarity). At or past the end: (pos or the length, 1)
    // for polarity 1 and (0xFFFFFFFF, 1) for polarity 0.
    virtual QVCassetteNextBit FindNextBit(uint32 pos, uint32 limit, bool polarity, bool bypassFSK) const = 0;
    virtual QVCassetteTransitionInfo GetTransitionInfo(uint32 pos, uint32 len, bool bypassFSK) const = 0;

    // Fills n columns of the time span [t0 + i dt, t0 + (i + 1) dt) seconds with the low and high
    // envelope of the data and of the audio, two floats per column each, in -1..1.
    virtual void ReadPeakMap(float t0, float dt, uint32 n, float* data, float* audio) = 0;
    // Adds n output samples of tape sound (two per tape sample) from (pos, cycleOffset) on.
    virtual void AccumulateAudio(float*& dst, uint32& pos, uint32& cycleOffset, uint32 n, float volume) const = 0;

    virtual QVCassetteRegionInfo GetRegionInfo(uint32 pos) const = 0;

    virtual void WriteBlankData(QVCassetteWriteCursor& cursor, uint32 len, bool insert) = 0;
    virtual void WriteStdData(QVCassetteWriteCursor& cursor, uint8 byte, uint32 baud, bool insert) = 0;
    virtual void WritePulse(QVCassetteWriteCursor& cursor, bool polarity, uint32 len, bool insert, bool fsk) = 0;
    virtual uint32 EstimateWriteStdData(QVCassetteWriteCursor& cursor, uint32 byteCount, uint32 baud) const = 0;

    // Clips come from CopyRange of an image of this module. Both return the end of the range.
    virtual uint32 InsertRange(uint32 pos, const IQVTapeImageClip& clip) = 0;
    virtual uint32 ReplaceRange(uint32 pos, const IQVTapeImageClip& clip) = 0;
    virtual void DeleteRange(uint32 start, uint32 end) = 0;
    // A new clip with one reference for the caller.
    virtual IQVTapeImageClip* CopyRange(uint32 start, uint32 len) = 0;

    virtual uint32 GetWaveformLength() const = 0;
    virtual uint32 ReadWaveform(float* dst, uint32 offset, uint32 count, bool second) const = 0;
    virtual QVCassetteWaveformMinMax ReadWaveformMinMax(uint32 offset, uint32 count, bool second) const = 0;

    // Whether some standard-data span cannot be saved as a "data" chunk of a CAS file.
    virtual bool HasCASIncompatibleStdBlocks() const = 0;

protected:
    ~IQVCassetteImage() override = default;
};

class QVTapeImageClip final : public kqrefcounted<IQVTapeImageClip> {
public:
    uint32 GetLength() const override { return mDataList.GetLength(); }

    QVTapePieceList mDataList;
    QVTapePieceList mAudioList;
    bool mbHasAudio = false;
};

class QVCassetteImage final : public kqrefcounted<IQVCassetteImage> {
public:
    QVCassetteImage();

    void* AsInterface(uint32 id) override;
    QVImageType GetImageType() const override { return kQVImageType_Tape; }
    std::optional<uint32> GetImageFileCRC() const override;
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override;

    uint32 GetDataLength() const override { return mDataTrack.GetLength(); }
    uint32 GetAudioLength() const override;
    bool IsAudioPresent() const override { return mbAudioPresent; }

    bool GetBit(uint32 pos, uint32 windowLen, uint32 threshold, bool previousBit, bool bypassFSK) const override;
    bool GetBit(uint32 pos, bool bypassFSK) const override { return mDataTrack.GetBit(pos, bypassFSK); }
    uint32 GetBitSum(uint32 pos, uint32 len, bool bypassFSK) const override {
        return mDataTrack.GetBitSum(pos, len, bypassFSK);
    }
    QVCassetteNextBit FindNextBit(uint32 pos, uint32 limit, bool polarity, bool bypassFSK) const override;
    QVCassetteTransitionInfo GetTransitionInfo(uint32 pos, uint32 len, bool bypassFSK) const override;

    void ReadPeakMap(float t0, float dt, uint32 n, float* data, float* audio) override;
    void AccumulateAudio(float*& dst, uint32& pos, uint32& cycleOffset, uint32 n, float volume) const override;

    QVCassetteRegionInfo GetRegionInfo(uint32 pos) const override { return mDataTrack.GetRegionInfo(pos); }

    void WriteBlankData(QVCassetteWriteCursor& cursor, uint32 len, bool insert) override;
    void WriteStdData(QVCassetteWriteCursor& cursor, uint8 byte, uint32 baud, bool insert) override;
    void WritePulse(QVCassetteWriteCursor& cursor, bool polarity, uint32 len, bool insert, bool fsk) override;
    uint32 EstimateWriteStdData(QVCassetteWriteCursor& cursor, uint32 byteCount, uint32 baud) const override {
        return mDataTrack.EstimateWriteStdData(cursor, byteCount, baud);
    }

    uint32 InsertRange(uint32 pos, const IQVTapeImageClip& clip) override;
    uint32 ReplaceRange(uint32 pos, const IQVTapeImageClip& clip) override;
    void DeleteRange(uint32 start, uint32 end) override;
    IQVTapeImageClip* CopyRange(uint32 start, uint32 len) override;

    uint32 GetWaveformLength() const override { return (uint32)mWaveforms[0].size(); }
    uint32 ReadWaveform(float* dst, uint32 offset, uint32 count, bool second) const override;
    QVCassetteWaveformMinMax ReadWaveformMinMax(uint32 offset, uint32 count, bool second) const override;

    bool HasCASIncompatibleStdBlocks() const override;

    // Clears both tracks and the has-audio-track flag.
    void InitNew();
    // The audio track becomes a copy of the data track (sharing its blocks).
    void CreateAudioTrack();
    bool HasAudioTrack() const { return mbHasAudioTrack; }
    void SetAudioPresent(bool present) { mbAudioPresent = present; }

    // The tracks, for the loaders that fill an image directly.
    QVTapePieceTable& GetDataTrack() { return mDataTrack; }
    const QVTapePieceTable& GetDataTrack() const { return mDataTrack; }
    QVTapePieceTable& GetAudioTrack() { return mAudioTrack; }
    const QVTapePieceTable& GetAudioTrack() const { return mAudioTrack; }

    // Sound formats of Load and ParseWAVE.
    enum RawImageFormat : uint8 { kRawImageFormat_CAS = 1, kRawImageFormat_WAV = 2, kRawImageFormat_FLAC = 3, kRawImageFormat_Vorbis = 4 };

    // Detects the format by signature and fills the image; name (or the stream's) is used in
    // messages; analysis, when given, receives the decoders' 6-channel analysis WAV.
    void Load(IKQRandomAccessStream& stream, const wchar_t* name, IKQRandomAccessStream* analysis,
              const QVCassetteLoadContext& context);
    // Decodes a recording into the image: the data track from the right channel, the audio
    // track from the left.
    void ParseWAVE(IKQRandomAccessStream& stream, IKQRandomAccessStream* analysis, QVCassetteTurboDecodeAlgorithm algorithm,
                   RawImageFormat format, bool storeWaveform, bool audioOnly, bool speedCompensation, bool crosstalkReduction);
    // Takes other's audio track, and its data peaks as this image's audio peaks.
    void CombineAudioFrom(QVCassetteImage& other);
    // Renders the data track as FSK tones: 8-bit mono 44,100 Hz WAV.
    void SaveWAV(IKQRandomAccessStream& stream);

    // Reads a whole CAS file into the image (replacing what it held); throws KQException on a
    // format error and QVCassetteTooLongException past the tape limit.
    void ParseCAS(IKQRandomAccessStream& stream);
    // Writes the data track as a CAS file from the stream's current position.
    void SaveCAS(IKQRandomAccessStream& stream) const;

    // Peak maps: two bytes (low, high) per 1,024 tape samples, 128 the centre line.
    static constexpr uint32 kPeakMapBlockSize = 1024;
    const kqfastvector<uint8>& GetDataPeakMap() const { return mDataPeakMap; }
    const kqfastvector<uint8>& GetAudioPeakMap() const { return mAudioPeakMap; }
    kqfastvector<uint8>& GetDataPeakMap() { return mDataPeakMap; }
    kqfastvector<uint8>& GetAudioPeakMap() { return mAudioPeakMap; }
    void RefreshPeaksFromData(uint32 start, uint32 end);
    void RefreshPeaksFromAudio(uint32 start, uint32 end);
    void UpdatePeakMaps();
    void InvalidatePeaksStartingAt(uint32 pos);
    void InvalidatePeaksInRangeLen(uint32 pos, uint32 len);
    void InvalidatePeaksInRangeEnd(uint32 start, uint32 end);
    void InvalidatePeakMaps();
    void ValidatePeakMaps();
    uint32 GetDirtyPeakStart() const { return mDirtyPeakStart; }
    uint32 GetDirtyPeakEnd() const { return mDirtyPeakEnd; }

    // Waveform buffers of 8-bit codes, one per tape sample: the first with the data reading,
    // the second with the direct reading. Filled by the audio decoder when asked to.
    kqfastvector<uint8>& GetWaveformBuffer(bool second) { return mWaveforms[second ? 1 : 0]; }

private:
    ~QVCassetteImage() override;

    const QVTapePieceTable& GetAudioSourceTrack() const { return mbHasAudioTrack ? mAudioTrack : mDataTrack; }
    void OnEdited() { mbSignaturesValid = false; }
    uint32 ApplyClip(uint32 pos, const IQVTapeImageClip& clip, bool insert);
    template<class Fn>
    void WriteTracks(QVCassetteWriteCursor& cursor, uint32 len, bool insert, Fn&& write);

    QVTapePieceTable mDataTrack;
    QVTapePieceTable mAudioTrack;
    bool mbHasAudioTrack = false;
    bool mbAudioPresent = false;
    kqfastvector<uint8> mDataPeakMap;
    kqfastvector<uint8> mAudioPeakMap;
    kqfastvector<uint8> mWaveforms[2];
    uint32 mDirtyPeakStart = 0xFFFFFFFF;
    uint32 mDirtyPeakEnd = 0;
    uint32 mFileCRC = 0;
    QVChecksumSHA256 mFileSHA256{};
    bool mbSignaturesValid = false;
};

// A new empty image with one reference for the caller.
void QVCreateNewCassetteImage(IQVCassetteImage** out);

// Write an image of this module as a CAS file: to a stream, or to a host file through a
// temporary file that replaces the old one only once the whole tape is written, so that a
// failing save leaves the old file as it was.
void QVSaveCassetteImageCAS(IKQRandomAccessStream& stream, IQVCassetteImage* image);
void QVSaveCassetteImageCAS(const wchar_t* path, IQVCassetteImage* image);

// Loads a tape: from a path, or from an opened view (name for messages, or the stream's). A
// view named like "x.data.cas" is the data half of a pair whose audio half is "x.audio.ogg"
// beside it. The result has one reference for the caller.
kqrefptr<IQVCassetteImage> QVLoadCassetteImage(const wchar_t* path, IKQRandomAccessStream* analysis,
                                               const QVCassetteLoadContext& context);
void QVLoadCassetteImage(QVVFSFileView& view, IKQRandomAccessStream* unused, const wchar_t* name,
                         IKQRandomAccessStream* analysis, const QVCassetteLoadContext& context, IQVCassetteImage** out);

// Writes the data track as WAV: to a stream, or to a host file replacing it only once whole.
void QVSaveCassetteImageWAV(IKQRandomAccessStream& stream, IQVCassetteImage* image);
void QVSaveCassetteImageWAV(const wchar_t* path, IQVCassetteImage* image);

// 1,024 bytes of one sine period around 127.5 at a quarter of full scale.
const uint8* QVCassetteGetAudioPhaseTable();

// A sliding-window bit filter over a tape: the count of 1s in the window [p - lag, p - lag +
// windowLen) around position p, with hysteresis between the low and high thresholds. Samples
// before tape position 0 count as 1. It moves forward only, jumping from event to event (a
// level change entering or leaving the window, or a threshold crossing). Zero-initialise it,
// set the last five fields, then query at non-decreasing positions; zero it again to restart.
struct QVTapeSlidingWindowCursor {
    uint32 mNextLeadingEventPos;
    uint8 mLeadingLevel;
    uint8 mLeadingNextLevel;
    uint32 mNextTrailingEventPos;
    uint8 mTrailingLevel;
    uint8 mTrailingNextLevel;
    uint32 mOneCount;
    uint32 mCurrentPos;  // 0: not started
    uint8 mCurrentBit;
    uint8 mbBypassFSK;
    uint32 mLowThreshold;
    uint32 mHighThreshold;
    uint32 mWindowLen;
    uint32 mWindowLag;

    void Update(const IQVCassetteImage& image, uint32 pos);
    bool GetBit(const IQVCassetteImage& image, uint32 pos);
    // (Samples of [pos, end) whose filtered bit is 1, filtered bit at end).
    std::pair<uint32, bool> GetBitSumAndNext(const IQVCassetteImage& image, uint32 pos, uint32 end);
    // (First position at or after pos whose filtered bit equals polarity, that bit), or
    // (limit + 1, last bit seen) when there is none up to limit.
    std::pair<uint32, bool> FindNext(const IQVCassetteImage& image, uint32 pos, bool polarity, uint32 limit);

private:
    void Start(const IQVCassetteImage& image, uint32 pos);
    void Step(const IQVCassetteImage& image);
};
