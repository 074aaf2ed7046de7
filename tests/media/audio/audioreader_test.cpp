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

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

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

}  // namespace

namespace {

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

}  // namespace
