// CAS files: a sequence of chunks, each an 8-byte header (four type characters, payload length
// and an aux word, little-endian) and its payload. "data" chunks hold bytes in the standard
// framing with the leader before them, "fsk " chunks lists of FSK durations in 0.1 ms, and the
// "pwm*" chunks pulse-width signals of turbo systems. The reader turns a file into the data
// track of an image; the writer turns the data track back into chunks.
#include <media/cassetteimage.h>

#include <base/crc.h>
#include <base/stream.h>
#include <core/logchannel.h>
#include <core/progress.h>

#include <algorithm>
#include <cmath>

QVLogChannel g_QVLCCassetteImage(false, 0, "CASIMAGE", "Cassette image processing");
static const bool sCassetteImageChannelRegistered = (QVLogRegisterChannel(&g_QVLCCassetteImage), true);

namespace {

constexpr uint32 kTapeCASBufferSize = 65536;
// Tape samples in 32.32 fixed point per 0.1 ms; and per PWM sample times the PWM rate.
constexpr double kTapeCASFSKFactor = 13726811347.821714;
constexpr double kTapeCASPWMFactor = 137268113478217.14;
// 0.1 ms units per tape sample, and milliseconds per tape sample (and back).
constexpr double kTapeCASUnitsPerSample = 0.3128889340839571;
constexpr double kTapeCASMsPerSample = 0.03128889340839571;
constexpr double kTapeCASSamplesPerMs = 31.96022265625;
// The PWM sample rate that turbo content is saved at: the nearest whole rate to the tape's.
constexpr uint32 kTapeCASSavePWMRate = 31960;
// PWM pulses collected before a sequence chunk's pulses are written out.
constexpr size_t kTapeCASPulseBatch = 4095;
// Mark written at the end of every tape read from a file: 2 seconds.
constexpr uint32 kTapeCASEndMark = 63920;
// A first data block gets at least this much leader, in seconds.
constexpr double kTapeCASFirstLeader = 10.0;

constexpr uint32 TapeFourCC(const char (&s)[5]) {
    return (uint32)(uint8)s[0] | ((uint32)(uint8)s[1] << 8) | ((uint32)(uint8)s[2] << 16) |
           ((uint32)(uint8)s[3] << 24);
}

uint32 TapeCASGapSamples(double seconds) {
    return (uint32)(seconds * kQVTapeSampleRate + 0.5);
}

uint32 TapeCASGapSamplesMs(uint32 ms) {
    return TapeCASGapSamples(ms / 1000.0);
}

// Minutes and seconds of a tape position, for the log.
void TapeCASTime(uint32 pos, int& minutes, double& seconds) {
    const double t = pos / kQVTapeSampleRate;
    minutes = (int)(t / 60.0);
    seconds = t - minutes * 60.0;
}

// The input side of the reader: a 64 KiB buffer that feeds every byte it reads from the stream
// to the checksums, and reads and skips that fail with the format's message.
class TapeCASInput {
public:
    explicit TapeCASInput(IKQRandomAccessStream& stream)
        : mStream(stream), mBuffer(kTapeCASBufferSize), mPos(stream.Pos()) {}

    sint64 Pos() const { return mPos; }

    // Up to max bytes from the buffer, refilled when empty; 0 at the end of the stream.
    uint32 ReadSome(const uint8*& p, uint32 max) {
        if (mIndex >= mFill && !Refill())
            return 0;
        const uint32 n = std::min(max, mFill - mIndex);
        p = mBuffer.data() + mIndex;
        mIndex += n;
        mPos += n;
        return n;
    }

    // As many of n bytes as the stream holds; dst may be null to skip.
    uint32 ReadUpTo(void* dst, uint32 n) {
        uint32 done = 0;
        while (done < n) {
            const uint8* p;
            const uint32 k = ReadSome(p, n - done);
            if (!k)
                break;
            if (dst)
                memcpy((uint8*)dst + done, p, k);
            done += k;
        }
        return done;
    }

    void Read(void* dst, uint32 n) {
        const sint64 at = mPos;
        if (ReadUpTo(dst, n) != n)
            ThrowReadError(n, at);
    }

    void Skip(uint32 n) { Read(nullptr, n); }

    [[noreturn]] static void ThrowReadError(uint32 n, sint64 at) {
        throw KQException("Failed to read %u bytes at position %lld in file.", n, (long long)at);
    }

    // Reads to the end so that the checksums cover the whole file.
    void Drain() {
        while (Refill())
            mIndex = mFill;
    }

    uint32 GetCRC() const { return ~mCRC; }
    QVChecksumSHA256 GetSHA256() { return mSHA.Finalize(); }

private:
    bool Refill() {
        const sint32 n = mStream.ReadData(mBuffer.data(), (sint32)kTapeCASBufferSize);
        if (n <= 0)
            return false;
        mCRC = KQCRCTable::CRC32.Process(mCRC, mBuffer.data(), (size_t)n);
        mSHA.Process(mBuffer.data(), (size_t)n);
        mIndex = 0;
        mFill = (uint32)n;
        return true;
    }

    IKQRandomAccessStream& mStream;
    kqfastvector<uint8> mBuffer;
    uint32 mIndex = 0;
    uint32 mFill = 0;
    sint64 mPos;
    uint32 mCRC = 0xFFFFFFFF;
    QVChecksumEngineSHA256 mSHA;
};

// Ends the progress display however the reader leaves.
class TapeCASProgress {
public:
    TapeCASProgress(uint32 totalKiB) { QVBeginProgress(totalKiB, L"Processing %uK of %uK", L"Processing CAS file"); }
    ~TapeCASProgress() { QVEndProgress(); }
    TapeCASProgress(const TapeCASProgress&) = delete;
    TapeCASProgress& operator=(const TapeCASProgress&) = delete;
};

// Pulses of a PWM period: a half of each level, rounded to whole tape samples with the
// rounding residue carried to the next pulse.
class TapeCASPulseMaker {
public:
    TapeCASPulseMaker(uint32 pwmRate, bool firstLevel)
        : mHalf((float)(kQVTapeSampleRate / pwmRate * 0.5)), mbFirstLevel(firstLevel) {}

    void Add(kqfastvector<QVTapePieceTable::Pulse>& pulses, uint32 width) {
        const float k = mHalf * (float)width;
        const float first = std::nearbyint(mResidue + k);
        const float period = std::nearbyint(mResidue + 2.0f * k);
        mResidue = mResidue + 2.0f * k - period;
        if (first > 0.0f)
            pulses.push_back({mbFirstLevel, (uint32)first});
        if (period > first)
            pulses.push_back({!mbFirstLevel, (uint32)(period - first)});
    }

private:
    float mHalf;
    float mResidue = 0.0f;
    bool mbFirstLevel;
};

}  // namespace

void QVCassetteImage::ParseCAS(IKQRandomAccessStream& stream) {
    InitNew();

    const sint64 streamLength = stream.Length();
    TapeCASProgress progress((uint32)std::clamp<sint64>(streamLength / 1024, 0, 0xFFFFFFFF));
    TapeCASInput in(stream);
    const sint64 base = in.Pos();

    QVTapePieceTable& track = mDataTrack;
    QVCassetteWriteCursor cursor;
    uint32 baud = 600;
    uint32 pwmRate = 2000;
    bool pwmFirstLevel = false;
    bool pwmMSBFirst = false;
    double minLeader = kTapeCASFirstLeader;
    sint64 acc = 0;
    kqfastvector<QVTapePieceTable::Pulse> pulses;
    kqfastvector<uint8> payload;

    const auto writeBlank = [&](uint32 n) {
        if (!track.WriteBlankData(cursor, n, false))
            throw QVCassetteTooLongException();
    };
    const auto writePulses = [&](bool fsk) {
        uint64 total = 0;
        for (const QVTapePieceTable::Pulse& pulse : pulses)
            total += pulse.mLength;
        if (total > kQVTapeLimit)
            throw QVCassetteTooLongException();
        if (total && !track.WritePulses(cursor, pulses.data(), (uint32)pulses.size(), (uint32)total, false, fsk))
            throw QVCassetteTooLongException();
        pulses.clear();
    };
    const auto writeHighLevel = [&](uint32 n) {
        pulses.clear();
        pulses.push_back({true, n});
        writePulses(false);
    };
    const auto readPayload = [&](uint32 len) {
        payload.resize(len);
        in.Read(payload.data(), len);
    };

    for (;;) {
        QVUpdateProgress((uint32)std::clamp<sint64>((in.Pos() - base) / 1024, 0, 0xFFFFFFFF));

        const sint64 offset = in.Pos();
        uint8 header[8];
        if (in.ReadUpTo(header, 8) < 8)
            break;
        for (int i = 0; i < 4; ++i)
            if (header[i] < 0x20 || header[i] > 0x7F)
                throw KQException("The cassette image contains an invalid chunk at offset %lld.", (long long)offset);

        const uint32 type = header[0] | (header[1] << 8) | (header[2] << 16) | ((uint32)header[3] << 24);
        const uint32 len = header[4] | (header[5] << 8);
        const uint32 aux = header[6] | (header[7] << 8);

        switch (type) {
            case TapeFourCC("fsk "):
            case TapeFourCC("pwml"): {
                const bool fsk = type == TapeFourCC("fsk ");
                if (len & 1)
                    throw KQException("Broken %s chunk found at offset %lld.", fsk ? "FSK" : "PWM", (long long)offset);

                const uint32 gap = TapeCASGapSamplesMs(aux);
                if (fsk)
                    writeBlank(gap);
                else
                    writeHighLevel(gap);
                minLeader = 0;

                const uint32 count = len / 2;
                uint64 blockLen = 0;
                if (count) {
                    readPayload(len);
                    const double factor = fsk ? kTapeCASFSKFactor : kTapeCASPWMFactor / pwmRate;
                    bool level = fsk ? false : pwmFirstLevel;
                    pulses.clear();
                    for (uint32 i = 0; i < count; ++i) {
                        const uint32 v = payload[i * 2] | (payload[i * 2 + 1] << 8);
                        acc += (sint64)(v * factor);
                        if (acc >= 0) {
                            const uint64 k = (uint64)(acc + 0x80000000LL) >> 32;
                            acc -= (sint64)(k << 32);
                            if (k) {
                                if (k > kQVTapeLimit)
                                    throw QVCassetteTooLongException();
                                if (!pulses.empty() && pulses.back().mbLevel == level)
                                    pulses.back().mLength += (uint32)k;
                                else
                                    pulses.push_back({level, (uint32)k});
                                if (pulses.back().mLength > kQVTapeLimit)
                                    throw QVCassetteTooLongException();
                                blockLen += k;
                            }
                        }
                        level = !level;
                    }

                    if (fsk && pulses.size() == 1 && pulses[0].mbLevel) {
                        writeBlank(pulses[0].mLength);
                        pulses.clear();
                    } else {
                        writePulses(fsk);
                    }
                }

                int minutes;
                double seconds;
                TapeCASTime(track.GetLength(), minutes, seconds);
                g_QVLCCassetteImage("%s block @ %3d:%06.3f: %ums gap, %u transition%s (%.1f ms)\n", fsk ? "FSK" : "PWM",
                                    minutes, seconds, aux, count, count == 1 ? "" : "s",
                                    (double)blockLen / kQVTapeSampleRate * 1000.0);
                break;
            }

            case TapeFourCC("data"): {
                int minutes;
                double seconds;
                TapeCASTime(track.GetLength(), minutes, seconds);
                g_QVLCCassetteImage("Data block @ %3d:%06.3f: %ums gap, %u data bytes @ %u baud\n", minutes, seconds,
                                    aux, len, baud);

                writeBlank(TapeCASGapSamples(std::max(aux / 1000.0, minLeader)));
                minLeader = 0;

                // Straight from the input buffer, piece by piece.
                const sint64 at = in.Pos();
                for (uint32 left = len; left;) {
                    const uint8* p;
                    const uint32 n = in.ReadSome(p, left);
                    if (!n)
                        TapeCASInput::ThrowReadError(len, at);
                    if (!track.WriteStdData(cursor, p, n, baud, false))
                        throw QVCassetteTooLongException();
                    left -= n;
                }
                break;
            }

            case TapeFourCC("pwmc"): {
                if (len % 3)
                    throw KQException("Broken PWM sequence chunk found at offset %lld.", (long long)offset);
                if (aux)
                    writeHighLevel(TapeCASGapSamplesMs(aux));

                readPayload(len);
                TapeCASPulseMaker maker(pwmRate, pwmFirstLevel);
                pulses.clear();
                for (uint32 i = 0; i < len; i += 3) {
                    const uint32 width = payload[i];
                    const uint32 count = payload[i + 1] | (payload[i + 2] << 8);
                    for (uint32 j = 0; j < count; ++j)
                        maker.Add(pulses, width);
                    if (pulses.size() > kTapeCASPulseBatch)
                        writePulses(false);
                }
                writePulses(false);
                break;
            }

            case TapeFourCC("pwmd"): {
                const uint32 width0 = aux & 0xFF;
                const uint32 width1 = aux >> 8;
                if (!width0 || !width1)
                    throw KQException("Broken PWM data chunk found at offset %lld.", (long long)offset);

                readPayload(len);
                TapeCASPulseMaker maker(pwmRate, pwmFirstLevel);
                pulses.clear();
                for (uint32 i = 0; i < len; ++i) {
                    const uint8 byte = payload[i];
                    for (int b = 0; b < 8; ++b) {
                        const bool bit = (byte >> (pwmMSBFirst ? 7 - b : b)) & 1;
                        maker.Add(pulses, bit ? width1 : width0);
                    }
                }
                writePulses(false);
                break;
            }

            case TapeFourCC("baud"):
                if (!aux)
                    throw KQException("The cassette image contains an invalid FSK baud rate in the data block at offset %lld.",
                                      (long long)offset);
                baud = aux;
                in.Skip(len);
                break;

            case TapeFourCC("pwms"): {
                if (len != 2)
                    throw KQException("The cassette image contains an invalid PWMS chunk at offset %lld.", (long long)offset);
                uint8 rate[2];
                in.Read(rate, 2);
                const uint32 newRate = rate[0] | (rate[1] << 8);
                if (!newRate)
                    throw KQException("The cassette image contains an invalid PWM sample rate at offset %lld.",
                                      (long long)offset);
                const uint32 pulseType = aux & 3;
                if (pulseType != 1 && pulseType != 2)
                    throw KQException("The cassette image contains an invalid PWM pulse type at offset %lld.",
                                      (long long)offset);
                pwmRate = newRate;
                pwmFirstLevel = pulseType == 2;
                pwmMSBFirst = (aux & 4) != 0;
                break;
            }

            default:
                in.Skip(len);
                break;
        }
    }

    in.Drain();
    writeBlank(kTapeCASEndMark);

    mbHasAudioTrack = false;
    mAudioTrack.Clear();
    mDataPeakMap.clear();
    mAudioPeakMap.clear();
    RefreshPeaksFromData(0, mDataTrack.GetLength());
    ValidatePeakMaps();

    mFileCRC = in.GetCRC();
    mFileSHA256 = in.GetSHA256();
    mbSignaturesValid = true;
}

///////////////////////////////////////////////////////////////////////////////

namespace {

// Run lists: entry k is a run of level k % 2 (even entries space, odd entries mark).
void TapeCASAppendRun(kqfastvector<uint32>& runs, bool level, uint32 n) {
    if ((runs.size() & 1) != (size_t)level)
        runs.push_back(0);
    runs.push_back(n);
}

class TapeCASWriter {
public:
    explicit TapeCASWriter(IKQRandomAccessStream& stream) : mOut(&stream, kTapeCASBufferSize) {}

    void Chunk(uint32 type, const void* data, uint32 len, uint32 aux) {
        const uint8 header[8] = {(uint8)type,        (uint8)(type >> 8), (uint8)(type >> 16), (uint8)(type >> 24),
                                 (uint8)len,         (uint8)(len >> 8),  (uint8)aux,          (uint8)(aux >> 8)};
        mOut.Write(header, 8);
        if (len)
            mOut.Write(data, (sint32)len);
    }

    kqfastvector<uint32>& Runs() { return mRuns; }

    // Takes a leader in whole milliseconds off the mark at the end of the run list.
    uint32 TakeLeader() {
        if (mRuns.size() < 2 || (mRuns.size() & 1))
            return 0;
        const uint32 ms = TakeLeaderFrom(mRuns.back());
        while (!mRuns.empty() && !mRuns.back())
            mRuns.pop_back();
        return ms;
    }

    void WriteData(const QVCassetteImageDataBlockStd& block) {
        uint32 ms = TakeLeader();
        FlushRuns();
        if (block.GetBaudRate() != mLastBaud) {
            Chunk(TapeFourCC("baud"), nullptr, 0, block.GetBaudRate());
            mLastBaud = block.GetBaudRate();
        }
        ms = WriteLongLeader(TapeFourCC("data"), ms);

        const uint8* data = block.GetData();
        for (uint32 left = block.GetDataLen(); left;) {
            const uint32 n = std::min<uint32>(left, 65535);
            Chunk(TapeFourCC("data"), data, n, ms);
            ms = 0;
            data += n;
            left -= n;
        }
    }

    // Turbo content: the direct levels over [start, start + n) of a raw block, as PWM durations
    // at the nearest whole rate to the tape's, after the leader the run list ends with.
    void WriteDirect(const QVCassetteImageBlockRawData& block, uint32 start, uint32 n) {
        uint32 ms = TakeLeader();
        FlushRuns();
        if (!mbPWMSettingsWritten) {
            const uint8 rate[2] = {(uint8)kTapeCASSavePWMRate, (uint8)(kTapeCASSavePWMRate >> 8)};
            Chunk(TapeFourCC("pwms"), rate, 2, 1);  // low then high, least significant bit first
            mbPWMSettingsWritten = true;
        }
        ms = WriteLongLeader(TapeFourCC("pwml"), ms);

        mPWMRuns.clear();
        block.ExtractPulses(mPWMRuns, start, n, true);
        ConvertRuns(mPWMRuns, (double)kTapeCASSavePWMRate / kQVTapeSampleRate);
        WriteValues(TapeFourCC("pwml"), ms);
    }

    // The run list as "fsk " chunks.
    void FlushRuns() {
        // Tidy: a zero-length entry inside the list joins its neighbours.
        kqfastvector<uint32>& runs = mRuns;
        size_t out = 0;
        bool nonZero = false;
        for (size_t i = 0, n = runs.size(); i < n; ++i) {
            if (i > 0 && !runs[i]) {
                if (i + 1 < n)
                    runs[out - 1] += runs[i + 1];
                ++i;
                continue;
            }
            runs[out++] = runs[i];
        }
        runs.resize(out);
        for (uint32 v : runs)
            nonZero |= v != 0;
        if (!nonZero)
            runs.clear();

        uint32 ms = 0;
        if (runs.size() >= 2 && !runs[0]) {
            ms = TakeLeaderFrom(runs[1]);
            ms = WriteLongLeader(TapeFourCC("fsk "), ms);
        }

        ConvertRuns(runs, kTapeCASUnitsPerSample);
        WriteValues(TapeFourCC("fsk "), ms);
        runs.clear();
    }

    // The mark at the end of the tape is not written: past its end a tape reads mark anyway,
    // and the reader adds its own.
    void Finish() {
        if (mRuns.size() >= 2 && !(mRuns.size() & 1))
            mRuns.pop_back();
        FlushRuns();
        mOut.Flush();
    }

private:
    // ms = the largest whole number of milliseconds not above the mark's rounded length whose
    // own length fits in the mark; the mark shrinks by that length.
    static uint32 TakeLeaderFrom(uint32& mark) {
        uint32 ms = (uint32)std::floor(mark * kTapeCASMsPerSample + 0.5);
        uint32 samples = 0;
        for (; ms; --ms) {
            samples = (uint32)std::floor(ms * kTapeCASSamplesPerMs + 0.5);
            if (samples <= mark)
                break;
        }
        if (!ms)
            return 0;
        mark -= samples;
        return ms;
    }

    // Leaders longer than a chunk's aux can hold go out as empty chunks of 65,535 ms.
    uint32 WriteLongLeader(uint32 type, uint32 ms) {
        for (; ms > 65535; ms -= 65535)
            Chunk(type, nullptr, 0, 65535);
        return ms;
    }

    // Runs of tape samples into alternating durations starting at level 0 (a leading 0 when the
    // first run is a mark), in units of unitsPerSample rounded on the running total so that
    // rounding never adds up; durations over 65,535 are split with empty durations of the other
    // level, and runs too short to show are merged into their neighbours.
    void ConvertRuns(const kqfastvector<uint32>& runs, double unitsPerSample) {
        mValues.clear();
        mValues.push_back(0);
        uint64 g = 0;
        uint64 h = 0;
        bool merging = true;
        for (uint32 run : runs) {
            g += run;
            const uint64 o = (uint64)(g * unitsPerSample + 0.5);
            uint64 r = o - h;
            if (merging) {
                const uint64 room = 65535 - mValues.back();
                const uint64 add = std::min(room, r);
                mValues.back() += (uint16)add;
                r -= add;
            }
            if (!r) {
                h = o;
                merging = !merging;
                continue;
            }
            if (merging) {
                mValues.push_back(0);
                merging = false;
            }
            for (; r >= 65536; r -= 65535) {
                mValues.push_back(65535);
                mValues.push_back(0);
            }
            mValues.push_back((uint16)r);
            h = o;
        }
        while (!mValues.empty() && !mValues.back())
            mValues.pop_back();
    }

    // The durations in chunks of at most 32,766 values, the first carrying the leader.
    void WriteValues(uint32 type, uint32 ms) {
        const size_t n = mValues.size();
        for (size_t i = 0; i < n; i += 32766) {
            const size_t k = std::min<size_t>(n - i, 32766);
            mBytes.resize(k * 2);
            for (size_t j = 0; j < k; ++j) {
                mBytes[j * 2] = (uint8)mValues[i + j];
                mBytes[j * 2 + 1] = (uint8)(mValues[i + j] >> 8);
            }
            Chunk(type, mBytes.data(), (uint32)k * 2, ms);
            ms = 0;
        }
    }

    KQBufferedWriteStream mOut;
    kqfastvector<uint32> mRuns;
    kqfastvector<uint32> mPWMRuns;
    kqfastvector<uint16> mValues;
    kqfastvector<uint8> mBytes;
    uint32 mLastBaud = 0;
    bool mbPWMSettingsWritten = false;
};

}  // namespace

void QVCassetteImage::SaveCAS(IKQRandomAccessStream& stream) const {
    TapeCASWriter writer(stream);
    writer.Chunk(TapeFourCC("FUJI"), nullptr, 0, 0);

    const QVTapeImageSpan* spans = mDataTrack.GetSpans();
    for (uint32 i = 0, n = mDataTrack.GetSpanCount(); i < n; ++i) {
        const QVTapeImageSpan& span = spans[i];
        const uint32 len = spans[i + 1].mStart - span.mStart;
        if (!span.mpImageBlock || !len)
            continue;

        switch (span.mBlockType) {
            case QVCassetteImageBlockType::kStd: {
                const auto& block = *static_cast<const QVCassetteImageDataBlockStd*>(span.mpImageBlock);
                if (!span.mOffset && len == block.GetDataSampleCount()) {
                    writer.WriteData(block);
                    break;
                }

                // A cut block: its runs of equal bits, from level change to level change.
                uint32 pos = span.mOffset;
                const uint32 end = span.mOffset + len;
                bool level = block.GetBit(pos, false);
                while (pos < end) {
                    const uint32 next = std::clamp(block.FindBit(pos, end, !level, false), pos + 1, end);
                    TapeCASAppendRun(writer.Runs(), level, next - pos);
                    pos = next;
                    level = !level;
                }
                break;
            }

            case QVCassetteImageBlockType::kRawData: {
                // FSK content as runs of the data plane; direct pulses that vary as PWM chunks.
                const auto& block = *static_cast<const QVCassetteImageBlockRawData*>(span.mpImageBlock);
                const kqfastvector<uint32>& direct = block.GetDirectRanges();
                const uint32 end = span.mOffset + len;
                uint32 pos = span.mOffset;
                size_t r = 0;
                while (r < direct.size() && direct[r + 1] <= pos)
                    r += 2;
                while (pos < end) {
                    if (r < direct.size() && direct[r] <= pos) {
                        const uint32 stop = std::min(direct[r + 1], end);
                        const uint32 k = stop - pos;
                        if (block.GetBitSum(pos, k, true) == k)
                            TapeCASAppendRun(writer.Runs(), true, k);
                        else
                            writer.WriteDirect(block, pos, k);
                        pos = stop;
                        r += 2;
                    } else {
                        const uint32 stop = r < direct.size() ? std::min(direct[r], end) : end;
                        block.ExtractPulses(writer.Runs(), pos, stop - pos, false);
                        pos = stop;
                    }
                }
                break;
            }

            default:
                TapeCASAppendRun(writer.Runs(), true, len);
                break;
        }
    }

    writer.Finish();
}
