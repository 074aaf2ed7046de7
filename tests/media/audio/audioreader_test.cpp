// The WAV and FLAC readers against files made by real tools: FLAC streams from flac, ffmpeg and
// metaflac compared sample by sample with `flac -d`, WAV files from Python's wave module and
// sox; damaged and hand-patched streams for the error paths. Every decoding kernel is forced
// in turn through the processor-feature set.
#include <media/audio/audioreaderflac.h>
#include <media/audio/audioreaderwav.h>

#include <base/cpufeatures.h>
#include <base/stream.h>

#include "media/audio/toolfiles.h"
#include "support/testmessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace audioreader_test {

constexpr const char* kScript = "flac_wav_files.py";

std::vector<sint16> ReadAll(IQVAudioReader& reader, uint32 request) {
    std::vector<sint16> out;
    std::vector<sint16> buf(2 * request);
    for (;;) {
        const uint32 n = reader.ReadStereo16(buf.data(), request);
        out.insert(out.end(), buf.begin(), buf.begin() + 2 * n);
        if (n < request)
            break;
    }
    EXPECT_EQ(reader.ReadStereo16(buf.data(), request), 0u);
    return out;
}

std::vector<sint16> DecodeFLAC(const std::vector<uint8>& bytes, bool verify, uint32 request = 4096) {
    KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
    std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderFLAC(stream, verify));
    std::vector<sint16> out = ReadAll(*reader, request);
    EXPECT_EQ(reader->GetDataPos(), bytes.size());
    return out;
}

std::string FLACError(const std::vector<uint8>& bytes, bool verify = false) {
    return QVTestMessageOf([&] { DecodeFLAC(bytes, verify); });
}

// libFLAC's samples by the 16-bit rule: channels 0 and 1 (0 twice for mono), shifted to 16 bits.
std::vector<sint16> ReferenceStereo16(const std::vector<uint8>& raw, uint32 bits, uint32 channels) {
    const uint32 width = (bits + 7) / 8;
    const size_t frames = raw.size() / (width * channels);
    std::vector<sint16> out(2 * frames);
    auto sample = [&](size_t i, uint32 c) {
        const uint8* p = raw.data() + (i * channels + c) * width;
        uint32 v = 0;
        for (uint32 b = 0; b < width; ++b)
            v |= (uint32)p[b] << (8 * b);
        const sint32 s = (sint32)(v << (32 - 8 * width)) >> (32 - 8 * width);
        return bits > 16 ? (sint16)(s >> (bits - 16)) : (sint16)(uint16)((uint32)s << (16 - bits));
    };
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = sample(i, 0);
        out[2 * i + 1] = sample(i, channels > 1 ? 1 : 0);
    }
    return out;
}

// The feature sets that pick each kernel: none, then each of CLMUL and LZCNT alone, then all
// this processor has.
std::vector<long> KernelFeatureSets() {
    const long have = CPUCheckForExtensions();
    std::vector<long> sets = {0};
    for (long f : {(long)kKQCPUExtCLMUL, (long)kKQCPUExtLZCNT})
        if (have & f)
            sets.push_back(f);
    sets.push_back(have);
    return sets;
}

struct FeatureScope {
    long mSaved = g_lCPUExtensionsEnabled;
    explicit FeatureScope(long set) { CPUEnableExtensions(set); }
    ~FeatureScope() { CPUEnableExtensions(mSaved); }
};

// Offset of the first frame: past "fLaC" and every metadata block.
size_t FirstFrameOffset(const std::vector<uint8>& f) {
    size_t pos = 4;
    for (;;) {
        const bool last = f[pos] & 0x80;
        pos += 4 + ((size_t)f[pos + 1] << 16 | (size_t)f[pos + 2] << 8 | f[pos + 3]);
        if (last)
            return pos;
    }
}

uint8 CRC8(const uint8* p, size_t n) {
    uint8 c = 0;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int b = 0; b < 8; ++b)
            c = (uint8)((c & 0x80) ? (c << 1) ^ 7 : c << 1);
    }
    return c;
}

TEST(FLACReader, MatchesLibFLACSampleForSample) {
    QV_TEST_TOOL_FILES(files, kScript, "flac");
    for (long features : KernelFeatureSets()) {
        FeatureScope scope(features);
        for (const auto& line : files.mManifest) {
            SCOPED_TRACE(line[0] + " features " + std::to_string(features));
            const std::vector<uint8> flac = QVTestReadFile(files.Path(line[0]));
            const std::vector<sint16> ref =
                ReferenceStereo16(QVTestReadFile(files.Path(line[1])), (uint32)std::stoi(line[2]), (uint32)std::stoi(line[3]));
            ASSERT_FALSE(ref.empty());
            EXPECT_EQ(DecodeFLAC(flac, true), ref);
            KQMemoryStream stream(flac.data(), (uint32)flac.size());
            std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderFLAC(stream, false));
            EXPECT_EQ(reader->GetFormatInfo().mChannels, (uint32)std::stoi(line[3]));
            EXPECT_EQ(reader->GetFormatInfo().mSampleRate, 44100u);
            EXPECT_EQ(reader->GetDataSize(), flac.size());
        }
    }
}

TEST(FLACReader, RequestSizeDoesNotChangeTheSamples) {
    QV_TEST_TOOL_FILES(files, kScript, "flac");
    const std::vector<uint8> flac = QVTestReadFile(files.Path("f16.flac"));  // 16-sample blocks
    const std::vector<sint16> whole = DecodeFLAC(flac, false, 1 << 16);
    EXPECT_EQ(DecodeFLAC(flac, false, 1), whole);
    EXPECT_EQ(DecodeFLAC(flac, false, 7), whole);
}

TEST(FLACReader, SignatureAndDamageChecks) {
    QV_TEST_TOOL_FILES(files, kScript, "flac");
    const std::vector<uint8> good = QVTestReadFile(files.Path("f01.flac"));
    // A changed MD5 signature matters only with verification on, and at the end of the stream.
    std::vector<uint8> md5 = good;
    md5[8 + 18] ^= 1;
    EXPECT_EQ(DecodeFLAC(md5, false), DecodeFLAC(good, false));
    EXPECT_EQ(FLACError(md5, true), "A decoding error was detected by a checksum mismatch.");
    // An all-zero signature means none was recorded.
    std::vector<uint8> noMD5 = good;
    memset(noMD5.data() + 8 + 18, 0, 16);
    EXPECT_EQ(DecodeFLAC(noMD5, true), DecodeFLAC(good, false));

    // A flipped bit in each of the last bytes of the stream (the last frame's data and footer),
    // and in bytes around the 64 KiB input boundary, gives the frame checksum error or, where
    // it breaks the bit syntax, a subframe error; never silently wrong samples.
    const size_t first = FirstFrameOffset(good);
    ASSERT_GT(good.size(), 70000u);
    for (size_t at : {good.size() - 1, good.size() - 2, good.size() - 40, (size_t)65530, (size_t)65540, (size_t)65536 + 8}) {
        std::vector<uint8> bad = good;
        bad[at] ^= 0x10;
        const std::string e = FLACError(bad);
        EXPECT_NE(e, "no exception") << at;
        if (at >= good.size() - 2) {
            EXPECT_EQ(e, "Checksum error detected on frame data.");
        }
    }

    EXPECT_EQ(FLACError({'f', 'L', 'a'}), "Unexpected end of file.");
    const std::vector<uint8> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    EXPECT_EQ(FLACError(riff), "The FLAC signature was not found at the beginning of the file.");

    // STREAMINFO of 33 or 35 bytes, a rate of 0, 25 bits per sample.
    for (int delta : {-1, 1}) {
        std::vector<uint8> bad = good;
        bad[7] = (uint8)(34 + delta);
        EXPECT_EQ(FLACError(bad), "Unexpected length of STREAMINFO metadata.");
    }
    std::vector<uint8> rate0 = good;
    rate0[8 + 10] = 0;
    rate0[8 + 11] = 0;
    rate0[8 + 12] &= 0x0F;
    EXPECT_EQ(FLACError(rate0), "Invalid sample rate in STREAMINFO metadata.");
    std::vector<uint8> bits25 = good;
    bits25[8 + 12] |= 1;
    bits25[8 + 13] = (uint8)((bits25[8 + 13] & 0x0F) | 0x80);
    EXPECT_EQ(FLACError(bits25), "Unsupported bit depth in STREAMINFO metadata (>24 bits per sample).");

    // Cut inside a frame or its footer; trailing bytes that are not a frame.
    for (size_t cut : {good.size() - 1, good.size() - 3, first + 7})
        EXPECT_EQ(FLACError(std::vector<uint8>(good.begin(), good.begin() + (ptrdiff_t)cut)), "Unexpected end of file.");
    std::vector<uint8> trailing = good;
    trailing.insert(trailing.end(), {0x12, 0x34, 0x56, 0x78, 0x9A});
    EXPECT_EQ(FLACError(trailing), "An invalid frame header was encountered.");
    // Metadata only: no samples; their digest is not the recorded one.
    const std::vector<uint8> metadata(good.begin(), good.begin() + (ptrdiff_t)first);
    EXPECT_TRUE(DecodeFLAC(metadata, false).empty());
    EXPECT_EQ(FLACError(metadata, true), "A decoding error was detected by a checksum mismatch.");
}

// Frame-header fields patched in the first frame, with its CRC-8 recomputed so that only the
// field is wrong. The first frame of flac's -0 at 44.1 kHz 16-bit stereo has a one-byte number.
TEST(FLACReader, FrameHeaderFields) {
    QV_TEST_TOOL_FILES(files, kScript, "flac");
    const std::vector<uint8> good = QVTestReadFile(files.Path("f01.flac"));
    const size_t f = FirstFrameOffset(good);
    ASSERT_EQ(good[f], 0xFF);
    ASSERT_LT(good[f + 4], 0x80);
    auto patched = [&](int byte, uint8 value) {
        std::vector<uint8> bad = good;
        bad[f + byte] = value;
        bad[f + 5] = CRC8(bad.data() + f, 5);
        return FLACError(bad);
    };
    const uint8 b2 = good[f + 2];
    const uint8 b3 = good[f + 3];
    // Block-size code 0 is reserved: refused rather than taken as a block of no samples.
    EXPECT_EQ(patched(2, (uint8)(b2 & 0x0F)), "An invalid frame header was encountered.");
    EXPECT_EQ(patched(2, (uint8)((b2 & 0xF0) | 15)), "An invalid sample rate was found in a frame header.");
    EXPECT_EQ(patched(2, (uint8)((b2 & 0xF0) | 10)), "A frame header was found with a different sample rate than in the stream info.");
    EXPECT_EQ(patched(3, (uint8)((b3 & 0x0F) | 0xB0)), "An invalid channel assignment was found in a frame header.");
    EXPECT_EQ(patched(3, (uint8)((b3 & 0x0F) | 0x20)), "A frame header was found with a different channel count than in the stream info.");
    EXPECT_EQ(patched(3, (uint8)((b3 & 0xF1) | (3 << 1))), "An invalid sample size code was found in a frame header.");
    EXPECT_EQ(patched(3, (uint8)((b3 & 0xF1) | (6 << 1))), "A frame header was found with a different sample size than in the stream info.");
    EXPECT_EQ(patched(4, 0x80), "An invalid sample/block number was found in a frame header.");
    EXPECT_EQ(patched(4, 0xFF), "An invalid sample/block number was found in a frame header.");
    std::vector<uint8> crc = good;
    crc[f + 5] ^= 1;
    EXPECT_EQ(FLACError(crc), "CRC error occurred in frame header.");
    std::vector<uint8> sync = good;
    sync[f + 1] = 0xFA;
    EXPECT_EQ(FLACError(sync), "An invalid frame header was encountered.");
}

TEST(WAVReader, AcceptsAndRefusesToolMadeFiles) {
    QV_TEST_TOOL_FILES(files, kScript, "wav");
    for (const auto& line : files.mManifest) {
        SCOPED_TRACE(line[0]);
        const std::string path = files.Path(line[0]);
        KQFileStream stream(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
        std::string expected;
        const std::string name = "'" + path + "'";
        if (line[1] == "ok") {
            std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderDetect(stream));
            ASSERT_TRUE(reader);
            const std::vector<uint8> raw = QVTestReadFile(path.substr(0, path.size() - 4) + ".raw");
            std::vector<sint16> ref(raw.size() / 2);
            memcpy(ref.data(), raw.data(), raw.size());
            EXPECT_EQ(ReadAll(*reader, 333), ref);
            // A partial last frame is not read.
            EXPECT_LE(reader->GetDataPos(), reader->GetDataSize());
            EXPECT_LT(reader->GetDataSize() - reader->GetDataPos(), 4u);
            continue;
        }
        if (line[1] == "unsupported")
            expected = name + " uses an unsupported WAV format.";
        else if (line[1] == "notwav")
            expected = name + " is not a WAV file.";
        else if (line[1] == "invalid")
            expected = name + " is not a valid WAV file.";
        else
            expected = name + " is an invalid WAV file.";
        EXPECT_EQ(QVTestMessageOf([&] { delete QVCreateAudioReaderWAV(stream); }), expected);
    }
}
TEST(AudioReaderDetect, ChoosesBySignature) {
    QV_TEST_TOOL_FILES(files, kScript, "flac");
    const std::vector<uint8> flac = QVTestReadFile(files.Path("f01.flac"));
    KQMemoryStream flacStream(flac.data(), (uint32)flac.size());
    std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderDetect(flacStream));
    ASSERT_TRUE(dynamic_cast<QVAudioReaderFLAC*>(reader.get()));
    EXPECT_EQ(ReadAll(*reader, 4096), DecodeFLAC(flac, false));

    const uint8 mp3[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0xFF, 0xFB, 0x90, 0x64};
    KQMemoryStream mp3Stream(mp3, sizeof mp3);
    EXPECT_EQ(QVCreateAudioReaderDetect(mp3Stream), nullptr);
    KQMemoryStream empty(mp3, 0);
    EXPECT_EQ(QVCreateAudioReaderDetect(empty), nullptr);
    KQMemoryStream shortRIFF(reinterpret_cast<const uint8*>("RIF"), 3);
    EXPECT_EQ(QVCreateAudioReaderDetect(shortRIFF), nullptr);
    // The chosen reader's errors pass on.
    KQMemoryStream badFLAC(reinterpret_cast<const uint8*>("fLaC\x80\0\0\x05"), 8);
    EXPECT_EQ(QVTestMessageOf([&] { delete QVCreateAudioReaderDetect(badFLAC); }), "Unexpected length of STREAMINFO metadata.");
}
// Builds FLAC streams bit by bit, for frames no encoder writes.
struct FLACWriter {
    std::vector<uint8> mBytes;
    uint32 mBitCount = 0;

    void Bits(uint64 v, uint32 n) {
        for (uint32 i = n; i-- > 0;) {
            if (mBitCount % 8 == 0)
                mBytes.push_back(0);
            if ((v >> i) & 1)
                mBytes.back() |= (uint8)(0x80 >> (mBitCount % 8));
            ++mBitCount;
        }
    }
    void Align() {
        while (mBitCount % 8)
            Bits(0, 1);
    }

    // "fLaC" and a STREAMINFO for mono at 44.1 kHz (or the rate given), no MD5.
    void Header(uint32 bits, uint32 maxBlock = 255, uint32 rate = 44100) {
        for (char c : std::string("fLaC"))
            Bits((uint8)c, 8);
        Bits(0x80, 8);
        Bits(34, 24);
        Bits(1, 16);
        Bits(maxBlock, 16);
        Bits(0, 24);
        Bits(0, 24);
        Bits(rate, 20);
        Bits(0, 3);
        Bits(bits - 1, 5);
        Bits(0, 36);
        for (int i = 0; i < 16; ++i)
            Bits(0, 8);
    }

    // A frame header with variable blocking (the first sample's number, below 128), block-size
    // code 6 (8-bit size - 1), and rate and size from STREAMINFO.
    uint32 mSampleNumber = 0;
    size_t FrameHeader(uint32 blockSize) {
        const size_t start = mBytes.size();
        Bits(0xFFF9, 16);
        Bits(6, 4);
        Bits(0, 4);
        Bits(0, 4);
        Bits(0, 3);
        Bits(0, 1);
        Bits(mSampleNumber, 8);
        mSampleNumber += blockSize;
        Bits(blockSize - 1, 8);
        Bits(CRC8(mBytes.data() + start, mBytes.size() - start), 8);
        return start;
    }

    // A frame header with variable blocking, the first sample's number in the long coded form
    // (up to seven bytes for 36 bits), block-size code 6 or 7 and rate code 12, 13 or 14 with
    // their trailing fields.
    size_t FrameHeaderLong(uint64 number, uint32 blockSize, uint32 sizeCode, uint32 rateCode, uint32 rateField) {
        const size_t start = mBytes.size();
        Bits(0xFFF9, 16);
        Bits(sizeCode, 4);
        Bits(rateCode, 4);
        Bits(0, 4);
        Bits(0, 3);
        Bits(0, 1);
        if (number < 0x80) {
            Bits(number, 8);
        } else {
            int extra = 1;
            while (number >> (6 * extra + 6 - extra) && extra < 6)
                ++extra;
            const uint32 lead = extra == 6 ? 0xFE : (0xFF00u >> (extra + 1)) & 0xFF;
            Bits(lead | (uint32)(number >> (6 * extra)), 8);
            for (int i = extra; i-- > 0;)
                Bits(0x80 | ((number >> (6 * i)) & 0x3F), 8);
        }
        Bits(blockSize - 1, sizeCode == 6 ? 8 : 16);
        Bits(rateField, rateCode == 12 ? 8 : 16);
        Bits(CRC8(mBytes.data() + start, mBytes.size() - start), 8);
        return start;
    }

    void Footer(size_t start) {
        Align();
        uint16 crc = 0;
        for (size_t i = start; i < mBytes.size(); ++i) {
            crc ^= (uint16)(mBytes[i] << 8);
            for (int b = 0; b < 8; ++b)
                crc = (uint16)((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
        }
        Bits(crc, 16);
    }
};

// Samples of a stream through `flac -d -F` (16-bit mono; frames it refuses come out as
// silence), or empty without the tool.
std::vector<sint16> LibFLACDecode(const std::vector<uint8>& stream) {
    char dir[] = "/tmp/qv_flacw_XXXXXX";
    if (!mkdtemp(dir))
        return {};
    const std::string in = std::string(dir) + "/s.flac", out = std::string(dir) + "/s.raw";
    FILE* f = fopen(in.c_str(), "wb");
    fwrite(stream.data(), 1, stream.size(), f);
    fclose(f);
    std::vector<sint16> samples;
    const std::string cmd = "flac -s -d -F -f --force-raw-format --endian=little --sign=signed -o " + out + " " + in + " 2>/dev/null";
    if (std::system(cmd.c_str()) == 0) {
        const std::vector<uint8> raw = QVTestReadFile(out);
        samples.resize(raw.size() / 2);
        memcpy(samples.data(), raw.data(), raw.size());
    }
    std::filesystem::remove_all(dir);
    return samples;
}

// An LPC subframe whose coefficient magnitudes sum to exactly 2^(32 - w): eight coefficients
// of -8,192 over samples of -32,768 sum to +2^31, which wraps in 32 bits. The samples stay
// -32,768; residuals in an escape partition of 18 bits.
TEST(FLACReader, LPCSumAtTheNarrowLimitDoesNotWrap) {
    FLACWriter w;
    w.Header(16);
    const uint32 n = 24;
    const size_t frame = w.FrameHeader(n);
    w.Bits(0, 1);
    w.Bits(32 + 8 - 1, 6);  // LPC order 8
    w.Bits(0, 1);
    for (int i = 0; i < 8; ++i)
        w.Bits((uint16)-32768, 16);
    w.Bits(14, 4);  // precision 15
    w.Bits(15, 5);  // shift 15
    for (int i = 0; i < 8; ++i)
        w.Bits((uint16)-8192 & 0x7FFF, 15);
    w.Bits(0, 2);   // Rice, 4-bit parameters
    w.Bits(0, 4);   // one partition
    w.Bits(15, 4);  // escape
    w.Bits(18, 5);
    // prediction = (8 * -8192 * -32768) >> 15 = 65536; residual = -32768 - 65536.
    for (uint32 i = 8; i < n; ++i)
        w.Bits((uint32)-98304 & 0x3FFFF, 18);
    w.Footer(frame);

    const std::vector<sint16> expected(2 * n, -32768);
    for (long features : KernelFeatureSets()) {
        FeatureScope scope(features);
        EXPECT_EQ(DecodeFLAC(w.mBytes, false), expected) << features;
    }
    const std::vector<sint16> lib = LibFLACDecode(w.mBytes);
    if (std::system("command -v flac > /dev/null") == 0) {
        EXPECT_EQ(lib, std::vector<sint16>(n, -32768));
    }
}

// Corners in one stream: escape widths 0 and 31 (through the 64-bit load), Rice parameter 30
// in method 1, a fixed predictor of order 4 in a block of 4, a constant with 3 wasted bits.
TEST(FLACReader, HandWrittenSubframeCorners) {
    FLACWriter w;
    w.Header(16);
    // Frame 1: verbatim-free fixed order 1, 32 samples, method 1, partition order 1:
    // partition 0 escaped at width 0 (31 zeros after the warm-up), partition 1 Rice 30.
    size_t frame = w.FrameHeader(32);
    w.Bits(0, 1);
    w.Bits(8 + 1, 6);
    w.Bits(0, 1);
    w.Bits(100, 16);
    w.Bits(1, 2);
    w.Bits(1, 4);
    w.Bits(31, 5);
    w.Bits(0, 5);
    w.Bits(30, 5);
    std::vector<sint16> expected(16, 100);
    sint32 s = 100;
    for (int i = 0; i < 16; ++i) {
        const sint32 r = (i % 2) ? -(i + 1) : i + 1;
        const uint32 v = r >= 0 ? 2 * (uint32)r : 2 * (uint32)(-r) - 1;
        w.Bits(1, 1);  // quotient 0
        w.Bits(v, 30);
        s += r;
        expected.push_back((sint16)s);
    }
    w.Footer(frame);
    // Frame 2: fixed order 4 in a block of 4 (warm-up only).
    frame = w.FrameHeader(4);
    w.Bits(0, 1);
    w.Bits(8 + 4, 6);
    w.Bits(0, 1);
    for (sint16 v : {-5, 7, -9, 11}) {
        w.Bits((uint16)v, 16);
        expected.push_back(v);
    }
    w.Bits(0, 2);
    w.Bits(0, 4);
    w.Bits(0, 4);
    w.Footer(frame);
    // Frame 3: constant 5 with 3 wasted bits (13-bit value) = 40.
    frame = w.FrameHeader(3);
    w.Bits(0, 1);
    w.Bits(0, 6);
    w.Bits(1, 1);
    w.Bits(0b001, 3);
    w.Bits(5, 13);
    expected.insert(expected.end(), 3, 40);
    w.Footer(frame);
    // Frame 4: escape width 31 in method 0 partition (values need the 64-bit load).
    frame = w.FrameHeader(2);
    w.Bits(0, 1);
    w.Bits(8, 6);  // fixed order 0
    w.Bits(0, 1);
    w.Bits(0, 2);
    w.Bits(0, 4);
    w.Bits(15, 4);
    w.Bits(31, 5);
    w.Bits((uint32)-1234 & 0x7FFFFFFF, 31);
    w.Bits(32767, 31);
    expected.push_back(-1234);
    expected.push_back(32767);
    w.Footer(frame);

    std::vector<sint16> stereo;
    for (sint16 v : expected)
        stereo.insert(stereo.end(), {v, v});
    for (long features : KernelFeatureSets()) {
        FeatureScope scope(features);
        EXPECT_EQ(DecodeFLAC(w.mBytes, false), stereo) << features;
    }
    const std::vector<sint16> lib = LibFLACDecode(w.mBytes);
    // libFLAC agrees on frames 1 and 4. It refuses frame 2 (a fixed predictor whose order
    // equals the block size, which leaves only warm-up samples) and, resynchronising, frame 3,
    // writing silence for both; this reader decodes them.
    if (std::system("command -v flac > /dev/null") == 0) {
        ASSERT_EQ(lib.size(), expected.size());
        std::vector<sint16> libFrames14 = expected;
        std::fill(libFrames14.begin() + 32, libFrames14.begin() + 39, 0);
        EXPECT_EQ(lib, libFrames14);
    }
}

// Header and predictor corners: sample numbers of one to seven coded bytes, block-size code 7
// with 32,768 samples in 32,768 partitions (order 15), rate codes 12 to 14, and an LPC
// predictor of order 32 in a block of 32 (warm-up only).
TEST(FLACReader, HandWrittenHeaderAndOrderCorners) {
    FLACWriter w;
    w.Header(16, 32768, 48000);
    std::vector<sint16> expected;
    // Frame 1: 32,768 samples, fixed order 0, Rice method 0 with partition order 15: one
    // residual per partition, parameter 4 for each.
    size_t frame = w.FrameHeaderLong(0, 32768, 7, 12, 48);
    w.Bits(0, 1);
    w.Bits(8, 6);
    w.Bits(0, 1);
    w.Bits(0, 2);
    w.Bits(15, 4);
    for (uint32 i = 0; i < 32768; ++i) {
        const sint32 r = (sint32)(i % 23) - 11;
        const uint32 v = r >= 0 ? 2 * (uint32)r : 2 * (uint32)(-r) - 1;
        w.Bits(4, 4);
        for (uint32 q = v >> 4; q > 0; --q)
            w.Bits(0, 1);
        w.Bits(1, 1);
        w.Bits(v & 15, 4);
        expected.push_back((sint16)r);
    }
    w.Footer(frame);
    // Frames 2 to 4: sample numbers needing 2, 6 and 7 bytes; rate codes 13 and 14.
    const uint64 numbers[] = {0x7FF, 0x7FFFFFFFull, 0xFFFFFFFFFull};
    const uint32 rates[][2] = {{13, 48000}, {14, 4800}, {12, 48}};
    for (int k = 0; k < 3; ++k) {
        frame = w.FrameHeaderLong(numbers[k], 2, 6, rates[k][0], rates[k][1]);
        w.Bits(0, 1);
        w.Bits(1, 6);  // verbatim
        w.Bits(0, 1);
        w.Bits((uint16)(sint16)(1000 * k - 7), 16);
        w.Bits((uint16)(sint16)(-1000 * k), 16);
        expected.push_back((sint16)(1000 * k - 7));
        expected.push_back((sint16)(-1000 * k));
        w.Footer(frame);
    }
    // Frame 5: LPC order 32 in a block of 32, precision 15, shift 0: only the warm-up samples.
    frame = w.FrameHeaderLong(40000, 32, 6, 12, 48);
    w.Bits(0, 1);
    w.Bits(32 + 31, 6);
    w.Bits(0, 1);
    for (int i = 0; i < 32; ++i) {
        const sint16 v = (sint16)(i * 997 - 16000);
        w.Bits((uint16)v, 16);
        expected.push_back(v);
    }
    w.Bits(14, 4);  // precision 15
    w.Bits(0, 5);   // shift 0
    for (int i = 0; i < 32; ++i)
        w.Bits((uint32)(i - 16) & 0x7FFF, 15);
    w.Bits(0, 2);
    w.Bits(0, 4);
    w.Bits(0, 4);
    w.Footer(frame);

    std::vector<sint16> stereo;
    for (sint16 v : expected)
        stereo.insert(stereo.end(), {v, v});
    for (long features : KernelFeatureSets()) {
        FeatureScope scope(features);
        EXPECT_EQ(DecodeFLAC(w.mBytes, false), stereo) << features;
    }
    // libFLAC agrees on the first four frames; it refuses a predictor order equal to the block
    // size, and as the last frame that one leaves nothing behind.
    if (std::system("command -v flac > /dev/null") == 0) {
        const std::vector<sint16> lib = LibFLACDecode(w.mBytes);
        EXPECT_EQ(lib, std::vector<sint16>(expected.begin(), expected.end() - 32));
    }
}

}  // namespace audioreader_test
