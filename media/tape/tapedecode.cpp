// From a recording to a tape: the reader, a peak-map tap, the resampler to the tape rate, the
// optional crosstalk canceller and speed compensator, each behind a worker queue; then the FSK
// and turbo decoders, the 8-bit audio track, waveforms and the analysis file.
#include <media/cassetteimage.h>

#include <media/audio/audioreaderflac.h>
#include <media/audio/audioreadervorbis.h>
#include <media/audio/audioreaderwav.h>
#include <media/tape/tapeaudiostages.h>
#include <media/tape/tapedecoders.h>

#include <base/stream.h>
#include <core/configvar.h>
#include <core/progress.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

QVConfigVarBool g_QVCVTapeFLACVerifyMD5("tape.flac.verify_md5", false);

uint8 QVEncodeModifiedALaw(float v) {
    float h = std::min(std::fabs(v * 1.9990234f), 1.9995117f);
    const bool small = h < 1.0f / 64.0f;
    if (small)
        h += 1.0f / 64.0f;
    uint32 c = (std::bit_cast<uint32>(h) >> 19) & 0x7F;
    if (small)
        c = (c + 240) & 0xFF;
    return (uint8)(v < 0 ? c ^ 0x7F : c ^ 0x80);
}

const uint8* QVCassetteGetAudioPhaseTable() {
    static const struct Table {
        uint8 mValues[1024];
        Table() {
            for (int i = 0; i < 1024; ++i)
                mValues[i] = (uint8)std::lround((std::sin(2 * M_PI * i / 1024) * 0.25 + 0.5) * 255);
        }
    } sTable;
    return sTable.mValues;
}

namespace {

constexpr uint32 kChunk = 4096;
// The highest sample rate a recording of a tape may declare: what a FLAC stream can hold, far
// above any recorder's. A rate beyond it is a broken or hostile header.
constexpr uint32 kMaxTapeSampleRate = 1048575;
constexpr uint32 kLag = 12;  // half the FSK window

// The analysis WAV: six float channels at 31,961 Hz.
void WriteAnalysisHeader(IKQRandomAccessStream& s, uint32 riffSize, uint32 dataSize) {
    uint8 h[68] = {};
    auto put32 = [&](int at, uint32 v) { memcpy(h + at, &v, 4); };
    auto put16 = [&](int at, uint16 v) { memcpy(h + at, &v, 2); };
    memcpy(h, "RIFF", 4);
    put32(4, riffSize);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 40);
    put16(20, 0xFFFE);
    put16(22, 6);
    put32(24, 31961);
    put32(28, 767064);
    put16(32, 24);
    put16(34, 32);
    put16(36, 22);
    put16(38, 32);
    put32(40, 0x3F);
    static const uint8 kFloatGUID[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    memcpy(h + 44, kFloatGUID, 16);
    memcpy(h + 60, "data", 4);
    put32(64, dataSize);
    s.Write(h, 68);
}

// Stages in order; destroyed last to first, each queue stopping and joining its worker.
struct StageChain {
    std::vector<std::unique_ptr<IQVCassetteAudioSource, void (*)(IQVCassetteAudioSource*)>> mStages;
    template<class T>
    T& Add(T* stage) {
        mStages.emplace_back(stage, [](IQVCassetteAudioSource* p) { delete static_cast<T*>(p); });
        return *stage;
    }
    ~StageChain() {
        while (!mStages.empty())
            mStages.pop_back();
    }
};

// "2 hours 10 minutes", "1 hour 1 minute", "45 minutes": whole minutes, the rest dropped.
KQStringA DescribeDuration(uint64 seconds) {
    const uint64 hours = seconds / 3600;
    const uint64 minutes = seconds / 60 % 60;
    KQStringA text;
    if (hours)
        text.sprintf("%llu hour%s ", (unsigned long long)hours, hours == 1 ? "" : "s");
    text.append_sprintf("%llu minute%s", (unsigned long long)minutes, minutes == 1 ? "" : "s");
    return text;
}

[[noreturn]] void ThrowRecordingTooLong(uint64 declaredSeconds) {
    const KQStringA limit = DescribeDuration(kQVTapeRecordingSeconds);
    if (declaredSeconds)
        throw KQException("The recording lasts %s, longer than the %s of the longest tape.",
                          DescribeDuration(declaredSeconds).c_str(), limit.c_str());
    throw KQException("The recording is longer than the %s of the longest tape.", limit.c_str());
}

struct ProgressScope {
    ProgressScope(uint32 totalKB) { QVBeginProgress(totalKB, L"Processed %uK / %uK", L"Processing raw waveform"); }
    ~ProgressScope() { QVEndProgress(); }
};

}  // namespace

void QVCassetteImage::ParseWAVE(IKQRandomAccessStream& stream, IKQRandomAccessStream* analysis,
                                QVCassetteTurboDecodeAlgorithm algorithm, RawImageFormat format, bool storeWaveform,
                                bool audioOnly, bool speedCompensation, bool crosstalkReduction) {
    std::unique_ptr<IQVAudioReader> reader(format == kRawImageFormat_Vorbis ? QVCreateAudioReaderVorbis(stream)
                                           : format == kRawImageFormat_FLAC ? QVCreateAudioReaderFLAC(stream, g_QVCVTapeFLACVerifyMD5)
                                                                            : QVCreateAudioReaderWAV(stream));
    const uint64 dataSize = reader->GetDataSize();
    const QVAudioFormatInfo info = reader->GetFormatInfo();
    if (info.mSampleRate > kMaxTapeSampleRate)
        throw KQException(L"'%ls' declares a sample rate of %u Hz; a tape recording may have at most %u Hz.",
                          stream.GetNameForError(), info.mSampleRate, kMaxTapeSampleRate);
    const bool stereo = info.mChannels > 1;

    // What the file declares is checked before anything is decoded, and sizes the output so
    // that it does not move as it grows; without a declared length, room for the longest tape
    // is taken (it costs memory only as it fills).
    const uint64 declaredFrames = reader->GetDeclaredFrames();
    uint32 expected = kQVTapeRecordingLimit;
    if (declaredFrames && info.mSampleRate) {
        const double seconds = (double)declaredFrames / info.mSampleRate;
        if (seconds > kQVTapeRecordingSeconds)
            ThrowRecordingTooLong((uint64)std::ceil(seconds / 60) * 60);
        expected = std::min<uint32>(kQVTapeRecordingLimit, (uint32)(seconds * kQVTapeSampleRate) + 4096);
    }

    QVCassetteDecoderFSK fsk;
    QVCassetteDecoderTurbo turbo;
    const bool wantAnalysis = analysis || storeWaveform;
    turbo.Init(algorithm, wantAnalysis);
    if (!audioOnly)
        turbo.Reserve(expected);

    mDataPeakMap.clear();
    mAudioPeakMap.clear();
    mWaveforms[0].clear();
    mWaveforms[1].clear();

    StageChain chain;
    auto& source = chain.Add(new QVCassetteAudioSource(*reader));
    IQVCassetteAudioSource* last = &chain.Add(new QVCassetteAudioPeakMapFilter(
        source, stereo, info.mSampleRate / 31.211155, mAudioPeakMap, mDataPeakMap));
    last = &chain.Add(new QVCassetteAudioThreadedQueue(*last));
    const uint64 step = (uint64)std::llround(info.mSampleRate / 31960.22265625 * 4294967296.0);
    last = &chain.Add(new QVCassetteAudioResampler(*last, step));
    last = &chain.Add(new QVCassetteAudioThreadedQueue(*last));
    if (crosstalkReduction && stereo) {
        last = &chain.Add(new QVCassetteAudioCrosstalkCanceller(*last));
        last = &chain.Add(new QVCassetteAudioThreadedQueue(*last));
    }
    if (speedCompensation) {
        last = &chain.Add(new QVCassetteAudioFSKSpeedCompensator(*last));
        last = &chain.Add(new QVCassetteAudioThreadedQueue(*last));
    }

    std::vector<float> records;
    std::unique_ptr<KQBufferedWriteStream> out;
    if (wantAnalysis)
        records.resize(6 * kChunk);
    if (analysis) {
        out.reset(new KQBufferedWriteStream(analysis, 65536));
        WriteAnalysisHeader(*out, 0, 0);
    }
    uint32 stretchLeft = 41115;
    uint64 stretchAccum = 0x2885C9F8;

    kqrefptr<QVCassetteImageBlockRawAudio> audio(new QVCassetteImageBlockRawAudio);
    audio->Reserve(expected);
    ProgressScope progress((uint32)std::min<uint64>(dataSize / 1024, 0xFFFFFFFF));

    std::vector<uint32> fskBits;
    if (!audioOnly)
        fskBits.reserve(((size_t)expected + 31) / 32);
    uint32 decoded = 0;
    sint16 work[kChunk][2] = {};
    {
        const sint16 silence[kLag][2] = {};
        uint32 discard[1] = {};
        fsk.Process<false>(&silence[0][1], kLag, discard, 0, nullptr);
    }

    // The first chunk fills the whole buffer: its first 12 frames are only what the other
    // consumers see while the decoder takes the frames 12 ahead.
    uint32 have = 0;
    for (;;) {
        const uint32 want = kChunk - std::max(have, kLag);
        const uint32 got = last->ReadAudio(work + have, want);
        if (got > kChunk - kLag)
            KQRaiseInternalFailure("QVCassetteImage::ParseWAVE: stage overrun");
        QVUpdateProgress(source.GetLastDataPosKB());
        have += got;
        if (have <= kLag) {
            if (!got)
                break;
            continue;
        }
        const uint32 n = have - kLag;
        if (decoded + (uint64)n > kQVTapeRecordingLimit)
            ThrowRecordingTooLong(0);

        if (!audioOnly) {
            fskBits.resize(((size_t)decoded + n + 31) / 32, 0);
            if (wantAnalysis)
                fsk.Process<true>(&work[kLag][1], n, fskBits.data(), decoded, records.data());
            else
                fsk.Process<false>(&work[kLag][1], n, fskBits.data(), decoded, nullptr);
            turbo.Process(&work[0][1], n, wantAnalysis ? records.data() : nullptr);
        }
        if (storeWaveform && !audioOnly) {
            for (uint32 i = 0; i < n; ++i) {
                mWaveforms[0].push_back(QVEncodeModifiedALaw(records[6 * i]));
                mWaveforms[1].push_back(QVEncodeModifiedALaw(records[6 * i + 4]));
            }
        }
        if (out && !audioOnly) {
            for (uint32 start = 0; start < n;) {
                const uint32 run = std::min(stretchLeft, n - start);
                out->Write(&records[6 * start], (sint32)(run * 24));
                start += run;
                stretchLeft -= run;
                if (!stretchLeft) {
                    out->Write(&records[6 * (start - 1)], 24);
                    stretchAccum += 0xA09AA885C9F8ull;
                    stretchLeft = (uint32)(stretchAccum >> 32);
                    stretchAccum &= 0xFFFFFFFFu;
                }
            }
        }
        uint8* codes = audio->Extend(n);
        for (uint32 i = 0; i < n; ++i)
            codes[i] = QVEncodeModifiedALaw(work[i][0] * (1.0f / 32767.0f));

        decoded += n;
        memmove(work, work + n, kLag * sizeof work[0]);
        have = kLag;
        if (!got)
            break;
    }

    if (!audioOnly && decoded) {
        kqrefptr<QVCassetteImageBlockRawData> data(new QVCassetteImageBlockRawData);
        const std::vector<uint32> direct = turbo.Finalize();
        data->SetPlanes(fskBits.data(), direct.data(), direct.size(), decoded);
        mDataTrack.SetSingleBlock(data.get(), decoded);
    }
    mAudioTrack.SetSingleBlock(audio.get(), audio->GetLength());
    mbHasAudioTrack = true;
    mbAudioPresent = true;

    if (!audioOnly && !stereo)
        mAudioPeakMap = mDataPeakMap;
    ValidatePeakMaps();

    if (out) {
        out->Flush();
        const sint64 len = analysis->Length();
        const uint32 riffSize = (uint64)(len - 8) > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32)(len - 8);
        const uint32 dataBytes = (uint64)(len - 68) > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32)(len - 68);
        out->Seek(0);
        WriteAnalysisHeader(*out, riffSize, dataBytes);
        out->Flush();
    }
}
