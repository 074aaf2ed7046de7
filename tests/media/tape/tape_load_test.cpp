// Tapes from recordings: FSK records made by tests/media/tape/tape_recordings.py (numpy, flac,
// oggenc, espeak-ng) decoded through the whole pipeline and framed back into bytes; routing
// by signature and paired images; tapes saved as WAV.
#include "media/tape/tapetest.h"
#include "media/audio/toolfiles.h"
#include "support/testmessage.h"

#include <media/tape/tapedecoders.h>

#include <base/vfs.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tape_load_test {

constexpr const char* kScript = "tape_recordings.py";

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Bytes in the standard framing at 600 baud from the data track: a falling edge starts a
// frame; bits are read at their centres by the majority of 16 samples.
std::vector<uint8> FrameBytes(const IQVCassetteImage& image) {
    const double spb = 31960.223 / 600;
    std::vector<uint8> out;
    auto bitAt = [&](double pos) { return image.GetBitSum((uint32)(pos - 8), 16, false) > 8; };
    const uint32 len = image.GetDataLength();
    double p = 1;
    while (p + 10 * spb < len) {
        const uint32 i = (uint32)p;
        if (!(image.GetBit(i - 1, false) && !image.GetBit(i, false)) || bitAt(p + 0.5 * spb)) {
            p += 1;
            continue;
        }
        uint8 b = 0;
        for (int k = 0; k < 8; ++k)
            b |= (uint8)(bitAt(p + (1.5 + k) * spb) << k);
        if (bitAt(p + 9.5 * spb))
            out.push_back(b);
        p += 9.5 * spb;
    }
    return out;
}

kqrefptr<QVCassetteImage> LoadFile(const std::string& path, const QVCassetteLoadContext& context,
                                   IKQRandomAccessStream* analysis = nullptr) {
    KQFileStream stream(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    image->Load(stream, nullptr, analysis, context);
    return image;
}

bool Contains(const std::vector<uint8>& hay, const std::vector<uint8>& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(TapeLoad, RecordingsDecodeToTheirRecords) {
    QV_TEST_TOOL_FILES(files, kScript, "make");
    const std::vector<uint8> sent = QVTestReadFile(files.Path("bytes.bin"));
    ASSERT_EQ(sent.size(), 396u);
    for (const auto& line : files.mManifest) {
        SCOPED_TRACE(line[0]);
        QVCassetteLoadContext context;
        context.mbFSKSpeedCompensation = line[1] == "fast" || line[1] == "slow";
        context.mbCrosstalkReduction = line[1] == "speech";
        const kqrefptr<QVCassetteImage> image = LoadFile(files.Path(line[0]), context);
        EXPECT_TRUE(image->HasAudioTrack());
        EXPECT_TRUE(image->IsAudioPresent());
        EXPECT_EQ(image->GetAudioLength(), image->GetDataLength());
        const double seconds = image->GetDataLength() / 31960.223;
        EXPECT_GT(seconds, 7.0);
        EXPECT_TRUE(Contains(FrameBytes(*image), sent));
        if (line[1] != "speech") {
            // Mono: the audio peaks are the data peaks.
            EXPECT_EQ(image->GetAudioPeakMap().size(), image->GetDataPeakMap().size());
            EXPECT_TRUE(!memcmp(image->GetAudioPeakMap().data(), image->GetDataPeakMap().data(), image->GetDataPeakMap().size()));
        }
        // One entry per 1,024 tape samples of the recording as played (before compensation).
        if (!context.mbFSKSpeedCompensation) {
            EXPECT_NEAR(image->GetDataPeakMap().size() / 2.0, image->GetDataLength() / 1024.0, 2.0);
        }
    }
}

TEST(TapeLoad, OffSpeedNeedsCompensation) {
    QV_TEST_TOOL_FILES(files, kScript, "make");
    const std::vector<uint8> sent = QVTestReadFile(files.Path("bytes.bin"));
    const kqrefptr<QVCassetteImage> image = LoadFile(files.Path("fast.wav"), QVCassetteLoadContext{});
    EXPECT_FALSE(Contains(FrameBytes(*image), sent));
}

TEST(TapeLoad, AnalysisFileAndWaveforms) {
    QV_TEST_TOOL_FILES(files, kScript, "make");
    KQMemoryBufferStream analysis;
    QVCassetteLoadContext context;
    context.mbStoreWaveform = true;
    const kqrefptr<QVCassetteImage> image = LoadFile(files.Path("t22.wav"), context, &analysis);
    const uint8* h = analysis.GetData();
    ASSERT_GE(analysis.Length(), 68);
    uint32 riff, data, rate;
    uint16 channels, tag;
    memcpy(&riff, h + 4, 4);
    memcpy(&tag, h + 20, 2);
    memcpy(&channels, h + 22, 2);
    memcpy(&rate, h + 24, 4);
    memcpy(&data, h + 64, 4);
    EXPECT_EQ(tag, 0xFFFE);
    EXPECT_EQ(channels, 6);
    EXPECT_EQ(rate, 31961u);
    EXPECT_EQ(riff, analysis.Length() - 8);
    EXPECT_EQ(data, analysis.Length() - 68);
    const double samples = data / 24.0;
    EXPECT_NEAR(samples, image->GetDataLength() * 31961.0 / 31960.223, 2.0);
    EXPECT_EQ(image->GetWaveformLength(), image->GetDataLength());
}

// A WAV header (PCM, 8-bit mono) at the rate with half a second of silence at 44.1 kHz: a rate
// beyond what any recording may declare is refused with the rate, the highest one loads.
TEST(TapeLoad, SampleRatesBeyondAnyRecordingAreRefusedWithTheRate) {
    const auto wav = [](uint32 rate) {
        std::vector<uint8> b;
        const auto put = [&](uint32 v, int n) {
            for (int i = 0; i < n; ++i)
                b.push_back((uint8)(v >> (8 * i)));
        };
        const uint32 samples = 22050;
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        put(36 + samples, 4);
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put(16, 4);
        put(1, 2);
        put(1, 2);
        put(rate, 4);
        put(rate, 4);
        put(1, 2);
        put(8, 2);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        put(samples, 4);
        b.insert(b.end(), samples, 0x80);
        return b;
    };
    for (const uint32 rate : {1048576u, 4000000000u, 0xFFFFFFFFu}) {
        const std::vector<uint8> bytes = wav(rate);
        KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
        kqrefptr<QVCassetteImage> image = QVTestNewTape();
        EXPECT_EQ(QVTestMessageOf([&] { image->Load(stream, L"fast.wav", nullptr, {}); }),
                  "'memory stream' declares a sample rate of " + std::to_string(rate) +
                      " Hz; a tape recording may have at most 1048575 Hz.");
    }
    const std::vector<uint8> bytes = wav(1048575);
    KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    EXPECT_EQ(QVTestMessageOf([&] { image->Load(stream, L"fast.wav", nullptr, {}); }), "no exception");
}

// A recording that says it lasts longer than the longest tape is refused before anything is
// decoded, by how long it says it is (in whole minutes, rounded up); one that says it lasts
// exactly as long passes the check and fails only where its bytes end.
TEST(TapeLoad, RecordingsLongerThanTheLongestTapeAreRefusedUnread) {
    const auto wav = [](uint32 rate, uint16 channels, uint16 bits, uint32 dataBytes) {
        std::vector<uint8> f(44 + 1024, 0x80);
        const uint16 align = (uint16)(channels * bits / 8);
        const auto put = [&](size_t at, uint32 v, int n) {
            for (int i = 0; i < n; ++i)
                f[at + i] = (uint8)(v >> (8 * i));
        };
        memcpy(f.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
        put(4, 0xFFFFFFFF, 4);
        put(16, 16, 4);
        put(20, 1, 2);
        put(22, channels, 2);
        put(24, rate, 4);
        put(28, rate * align, 4);
        put(32, align, 2);
        put(34, bits, 2);
        memcpy(f.data() + 36, "data", 4);
        put(40, dataBytes, 4);
        return f;
    };
    // STREAMINFO: block sizes, frame sizes, then rate (20 bits), channels - 1, bits - 1 and
    // the total samples (36 bits), then the MD5.
    const auto flac = [](uint32 rate, uint64 samples) {
        std::vector<uint8> f = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0};
        const uint64 packed = (uint64)rate << 44 | (uint64)1 << 41 | (uint64)15 << 36 | samples;
        for (int i = 7; i >= 0; --i)
            f.push_back((uint8)(packed >> (8 * i)));
        f.resize(f.size() + 16);
        return f;
    };
    const struct {
        const char* label;
        std::vector<uint8> file;
        const char* message;
    } cases[] = {
        {"one second over", wav(8000, 1, 8, 8000 * 7801),
         "The recording lasts 2 hours 11 minutes, longer than the 2 hours 10 minutes of the longest tape."},
        {"the RIFF maximum", wav(44100, 2, 16, 0xFFFFFF00),
         "The recording lasts 6 hours 46 minutes, longer than the 2 hours 10 minutes of the longest tape."},
        {"FLAC", flac(44100, 44100ull * 7801),
         "The recording lasts 2 hours 11 minutes, longer than the 2 hours 10 minutes of the longest tape."},
        {"FLAC of 2^36 samples at 1 Hz", flac(1, 0xFFFFFFFFFull),
         "The recording lasts 19088743 hours 33 minutes, longer than the 2 hours 10 minutes of the longest tape."},
    };
    for (const auto& c : cases) {
        KQMemoryStream stream(c.file.data(), (uint32)c.file.size());
        EXPECT_EQ(QVTestMessageOf([&] { QVTestNewTape()->Load(stream, L"long", nullptr, {}); }), c.message) << c.label;
    }
    const std::vector<uint8> limit = wav(8000, 1, 8, 8000 * 7800);
    KQMemoryStream stream(limit.data(), (uint32)limit.size());
    const std::string message = QVTestMessageOf([&] { QVTestNewTape()->Load(stream, L"limit", nullptr, {}); });
    EXPECT_EQ(message.find("longest tape"), std::string::npos) << message;
    EXPECT_NE(message, "no exception");
}

TEST(TapeLoad, RoutingAndPairs) {
    QV_TEST_TOOL_FILES(files, kScript, "make");
    const uint8 tiny[] = {'F', 'U', 'J'};
    KQMemoryStream shortStream(tiny, 3);
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    EXPECT_EQ(QVTestMessageOf([&] { image->Load(shortStream, L"x.cas", nullptr, {}); }),
              "x.cas is not in a recognizable Atari cassette format.");
    QVCassetteLoadContext dataHalf;
    dataHalf.mPairedRole = 1;
    KQFileStream wav(files.Path("t22.wav").c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
    EXPECT_EQ(QVTestMessageOf([&] { image->Load(wav, L"t22.wav", nullptr, dataHalf); }),
              "t22.wav could not be loaded as a paired tape data track as it is not in CAS format.");

    // A CAS tape: with an analysis stream it is refused.
    kqrefptr<QVCassetteImage> cas = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    cas->WriteBlankData(cursor, 20000, false);
    for (uint8 b : {0x55, 0x55, 0xFC, 1, 2, 3})
        cas->WriteStdData(cursor, b, 600, false);
    const std::vector<uint8> casBytes = QVTestSaveCAS(*cas);
    KQMemoryStream casStream(casBytes.data(), (uint32)casBytes.size());
    KQMemoryBufferStream analysis;
    EXPECT_EQ(QVTestMessageOf([&] { image->Load(casStream, nullptr, &analysis, {}); }),
              "Cannot write analysis file for this cassette format.");

    // game.data.cas alone fails after its data half was read; with game.audio.ogg beside it
    // the pair loads with the CAS data and the recording's sound.
    // The tool files' folder lives as long as the process: a fresh pair folder each time.
    const std::string dir = files.Path("pair");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        FILE* f = fopen((dir + "/game.data.cas").c_str(), "wb");
        fwrite(casBytes.data(), 1, casBytes.size(), f);
        fclose(f);
    }
    const std::wstring dataPath = Wide(dir + "/game.data.cas");
    EXPECT_EQ(QVTestMessageOf([&] { QVLoadCassetteImage(dataPath.c_str(), nullptr, {}); }),
              "Unable to load paired audio track: game.audio.ogg.");
    std::filesystem::copy_file(files.Path("t44.ogg"), dir + "/game.audio.ogg");
    const kqrefptr<IQVCassetteImage> pair = QVLoadCassetteImage(dataPath.c_str(), nullptr, {});
    EXPECT_EQ(pair->GetDataLength(), QVTestParseCAS(casBytes)->GetDataLength());
    EXPECT_GT(pair->GetAudioLength(), 7 * 31960u);
    EXPECT_FALSE(pair->GetImageFileCRC().has_value());
    const auto* combined = static_cast<const QVCassetteImage*>(pair.get());
    EXPECT_GT(combined->GetAudioPeakMap().size(), 400u);
}

TEST(TapeSave, WAVHeaderToneAndRoundTrip) {
    EXPECT_EQ(QVEncodeModifiedALaw(0.0f), 0x80);
    EXPECT_EQ(QVEncodeModifiedALaw(0.5f), 0xEF);
    EXPECT_EQ(QVEncodeModifiedALaw(-0.5f), 0x10);
    EXPECT_EQ(QVEncodeModifiedALaw(1.0f), 0xFF);
    EXPECT_EQ(QVEncodeModifiedALaw(-1.0f), 0x00);

    kqrefptr<QVCassetteImage> empty = QVTestNewTape();
    KQMemoryBufferStream out;
    empty->SaveWAV(out);
    ASSERT_EQ(out.Length(), 44);
    uint32 riff, data;
    memcpy(&riff, out.GetData() + 4, 4);
    memcpy(&data, out.GetData() + 40, 4);
    EXPECT_EQ(riff, 36u);
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(out.Pos(), 44);

    // 31,960 samples of mark: 44,099 samples of a steady 5,327 Hz tone, read back by our reader.
    kqrefptr<QVCassetteImage> mark = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    mark->WriteBlankData(cursor, 31960, false);
    KQMemoryBufferStream markWAV;
    mark->SaveWAV(markWAV);
    ASSERT_EQ(markWAV.Length(), 44 + 44099);
    uint32 crossings = 0;
    const uint8* s = markWAV.GetData() + 44;
    for (uint32 i = 1; i < 44099; ++i)
        crossings += (s[i - 1] < 128) != (s[i] < 128);
    EXPECT_NEAR(crossings / 2.0, 5327, 3);

    // A decoded recording saved as WAV and loaded again keeps its records.
    QV_TEST_TOOL_FILES(files, kScript, "make");
    const std::vector<uint8> sent = QVTestReadFile(files.Path("bytes.bin"));
    const kqrefptr<QVCassetteImage> decoded = LoadFile(files.Path("t48.wav"), {});
    const std::string saved = files.Path("saved.wav");
    QVSaveCassetteImageWAV(Wide(saved).c_str(), decoded.get());
    const kqrefptr<QVCassetteImage> again = LoadFile(saved, {});
    EXPECT_TRUE(Contains(FrameBytes(*again), sent));
    if (std::system(("soxi " + saved + " > " + saved + ".txt 2>&1").c_str()) == 0) {
        const std::vector<uint8> info = QVTestReadFile(saved + ".txt");
        const std::string text(info.begin(), info.end());
        EXPECT_NE(text.find("44100"), std::string::npos) << text;
        EXPECT_NE(text.find("8-bit"), std::string::npos) << text;
    }
}

}  // namespace tape_load_test
