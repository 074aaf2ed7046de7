// CAS files: fixtures written by tests/media/tape/cas_files.py from the public format description
// and the cassette record layout (one wraps the cc65 sample program built for the cassette boot
// target), checked against the script's own renderer of the format; the file messages; the
// writer's chunks; round trips; the stored signatures against crc32 and sha256sum.
#include <support/testpaths.h>
#include "tapetest.h"

#include "support/digesttool.h"
#include "support/testfiles.h"

#include <base/crc.h>
#include <base/filereplace.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace tape_cas_test {

std::string CASScript() {
    return QVTestSourceDir(__FILE__) + "/cas_files.py";
}

// The fixture folder, made once per process.
struct CASFixtures {
    QVTestTempDir mDir{"qv_cas"};
    std::vector<std::pair<std::string, std::string>> mFiles;  // name, expected message ("" loads)
    std::string mError;

    CASFixtures() {
        const std::string cmd = std::string(QV_PYTHON3) + " " + CASScript() + " make " + mDir.operator/("") + " 2>&1";
        std::string out;
        if (QVTestRunCommand(cmd, &out) != 0) {
            mError = "fixture script failed: " + out;
            return;
        }
        std::ifstream manifest(mDir / "manifest.txt");
        for (std::string line; std::getline(manifest, line);) {
            std::istringstream words(line);
            std::string kind, name, message;
            words >> kind >> name;
            std::getline(words, message);
            if (!message.empty() && message[0] == ' ')
                message.erase(0, 1);
            mFiles.push_back({name, kind == "ok" ? "" : message});
        }
    }
};

const CASFixtures& Fixtures() {
    static CASFixtures sFixtures;
    return sFixtures;
}

struct Rendered {
    uint32 mLength = 0;
    std::vector<uint32> mData;
    std::vector<uint32> mDirect;
    bool mbDirectKnown = false;
};

Rendered Render(const std::string& path) {
    Rendered r;
    const std::string out = path + ".render";
    const std::string cmd = std::string(QV_PYTHON3) + " " + CASScript() + " render " + path + " " + out + " 2>&1";
    EXPECT_EQ(QVTestRunCommand(cmd), 0) << cmd;
    std::ifstream f(out);
    std::string line;
    std::getline(f, line);
    r.mLength = (uint32)std::stoul(line);
    const auto numbers = [](const std::string& text) {
        std::vector<uint32> v;
        std::istringstream in(text);
        for (uint32 x; in >> x;)
            v.push_back(x);
        return v;
    };
    std::getline(f, line);
    r.mData = numbers(line);
    std::getline(f, line);
    r.mbDirectKnown = line != "-";
    r.mDirect = numbers(line);
    return r;
}

// Level changes within `tolerance` samples of each other: 1 where the renderer rounds with exact
// arithmetic and the tape in 32.32 and with float residues; 2 for a tape saved from arbitrary
// runs, whose edges move by up to half an FSK unit of 0.1 ms (1.6 samples).
void ExpectSameTransitions(const std::vector<uint32>& tape, const std::vector<uint32>& model, const std::string& what,
                           sint64 tolerance = 1) {
    ASSERT_EQ(tape.size(), model.size()) << what;
    for (size_t i = 0; i < tape.size(); ++i)
        ASSERT_LE(std::abs((sint64)tape[i] - (sint64)model[i]), tolerance) << what << " transition " << i;
}

#define QV_REQUIRE_FIXTURES()                          \
    if (!Fixtures().mError.empty())                     \
        GTEST_SKIP() << Fixtures().mError;
TEST(TapeCAS, FixturesMatchTheRenderer) {
    QV_REQUIRE_FIXTURES();
    int loaded = 0;
    for (const auto& [name, message] : Fixtures().mFiles) {
        if (!message.empty())
            continue;
        const std::string path = Fixtures().mDir / name;
        kqrefptr<QVCassetteImage> image = QVTestParseCAS(QVTestReadFile(path));
        const Rendered r = Render(path);
        EXPECT_LE(std::abs((sint64)image->GetDataLength() - (sint64)r.mLength), 1) << name;
        ExpectSameTransitions(QVTestTapeTransitions(*image, false), r.mData, name + " data");
        if (r.mbDirectKnown)
            ExpectSameTransitions(QVTestTapeTransitions(*image, true), r.mDirect, name + " direct");
        EXPECT_FALSE(image->HasAudioTrack());
        EXPECT_EQ(image->GetDirtyPeakEnd(), 0u);
        EXPECT_EQ(image->GetDataPeakMap().size(), ((image->GetDataLength() - 1) / 1024 + 1) * 2);
        ++loaded;
    }
    EXPECT_GE(loaded, 4);
}

TEST(TapeCAS, MalformedFilesFailWithTheirMessage) {
    QV_REQUIRE_FIXTURES();
    int failed = 0;
    for (const auto& [name, message] : Fixtures().mFiles) {
        if (message.empty())
            continue;
        try {
            QVTestParseCAS(QVTestReadFile(Fixtures().mDir / name));
            ADD_FAILURE() << name << " loaded";
        } catch (const KQException& e) {
            EXPECT_STREQ(e.c_str(), message.c_str()) << name;
            ++failed;
        }
    }
    EXPECT_GE(failed, 12);
}

TEST(TapeCAS, SignaturesAreTheFileChecksums) {
    QV_REQUIRE_FIXTURES();
    // Trailing bytes that make no header still count.
    std::vector<uint8> file = QVTestReadFile(Fixtures().mDir / "boot.cas");
    file.push_back(0x46);
    file.push_back(0x55);
    kqrefptr<QVCassetteImage> image = QVTestParseCAS(file);
    ASSERT_TRUE(image->GetImageFileCRC().has_value());
    EXPECT_EQ(*image->GetImageFileCRC(), ~KQCRCTable::CRC32.Process(0xFFFFFFFF, file.data(), file.size()));
    const std::string sha = QVTestToolDigest("sha256sum", file);
    if (!sha.empty()) {
        EXPECT_EQ(QVTestHex(image->GetImageFileSHA256()->mDigest, 32), sha);
    }
    std::string crcTool;
    QVTestTempDir dir("qv_cas_crc");
    {
        std::ofstream(dir / "f.cas", std::ios::binary).write((const char*)file.data(), file.size());
    }
    if (QVTestRunCommand("crc32 " + (dir / "f.cas") + " 2>/dev/null", &crcTool) == 0 && crcTool.size() >= 8) {
        char hex[9];
        snprintf(hex, sizeof hex, "%08x", *image->GetImageFileCRC());
        EXPECT_EQ(crcTool.substr(0, 8), hex);
    }

    // Any edit drops them.
    QVCassetteWriteCursor cursor{100, 0};
    image->WriteBlankData(cursor, 1, false);
    EXPECT_FALSE(image->GetImageFileCRC().has_value());
    EXPECT_FALSE(image->GetImageFileSHA256().has_value());
}

TEST(TapeCAS, ReaderCorners) {
    // Only "FUJI": two seconds of mark.
    std::vector<uint8> file;
    QVTestAddChunk(file, "FUJI", {'x'}, 0);
    kqrefptr<QVCassetteImage> image = QVTestParseCAS(file);
    EXPECT_EQ(image->GetDataLength(), 63920u);
    EXPECT_EQ(image->GetBitSum(0, 63920, false), 63920u);

    // The first data leader is at least 10 s, the next one as given.
    QVTestAddChunk(file, "data", {0x55}, 250);
    QVTestAddChunk(file, "data", {0x55}, 250);
    image = QVTestParseCAS(file);
    const uint32 byte = QVCassetteImageDataBlockStd::EstimateNewBlockLen(1, 600);
    EXPECT_EQ(QVTestTapeTransitions(*image, false)[0], 319602u);
    EXPECT_EQ(image->GetDataLength(), 319602u + byte + 7990u + byte + 63920u);

    // FSK: 1 ms space and 1 ms mark; a lone mark becomes blank.
    file.clear();
    QVTestAddChunk(file, "fsk ", {10, 0, 10, 0}, 0);
    QVTestAddChunk(file, "fsk ", {0, 0, 50, 0}, 0);
    image = QVTestParseCAS(file);
    EXPECT_EQ(QVTestTapeTransitions(*image, false), (std::vector<uint32>{0, 32}));
    EXPECT_EQ(image->GetDataLength(), 64u + 160u + 63920u);
    const QVTapeImageSpan* spans = image->GetDataTrack().GetSpans();
    EXPECT_EQ(spans[0].mBlockType, QVCassetteImageBlockType::kRawData);
    EXPECT_EQ(spans[1].mBlockType, QVCassetteImageBlockType::kBlank);
    EXPECT_EQ(spans[1].mStart, 64u);

    // The accumulator carries across chunks: 3 x 0.5 units of 0.1 ms never round away.
    file.clear();
    for (int i = 0; i < 40; ++i)
        QVTestAddChunk(file, "fsk ", {1, 0, 1, 0}, 0);
    image = QVTestParseCAS(file);
    EXPECT_EQ(image->GetDataLength() - 63920u, (uint32)(80 * 3.1960223 + 0.5));

    // A tape past the limit.
    file.clear();
    for (int i = 0; i < 300; ++i)
        QVTestAddChunk(file, "fsk ", {}, 65535);
    EXPECT_THROW(QVTestParseCAS(file), QVCassetteTooLongException);
    try {
        QVTestParseCAS(file);
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Tape too long (exceeds 4 hours 40 minutes).");
    }
}

TEST(TapeCAS, WriterChunks) {
    // Two seconds of blank, a 600-baud block, the final mark: FUJI, baud, data with aux 2000.
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    image->WriteBlankData(cursor, 63920, false);
    for (uint8 b : {1, 2, 3})
        image->WriteStdData(cursor, b, 600, false);
    image->WriteBlankData(cursor, 63920, false);
    std::vector<QVTestCASChunk> chunks = QVTestSplitCAS(QVTestSaveCAS(*image));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].mType, "FUJI");
    EXPECT_EQ(chunks[1].mType, "baud");
    EXPECT_EQ(chunks[1].mAux, 600u);
    EXPECT_EQ(chunks[2].mType, "data");
    EXPECT_EQ(chunks[2].mAux, 2000u);
    EXPECT_EQ(chunks[2].mPayload, (std::vector<uint8>{1, 2, 3}));

    // A long leader is split with empty chunks; a long block into 65,535-byte chunks; the baud
    // chunk comes only on a change.
    image = QVTestNewTape();
    cursor = {};
    image->WriteBlankData(cursor, (uint32)(70000 * 31.96022265625) + 5, false);
    for (int i = 0; i < 70000; ++i)
        image->WriteStdData(cursor, (uint8)i, 1200, false);
    image->WriteBlankData(cursor, 4000, false);
    image->WriteStdData(cursor, 9, 1200, false);
    chunks = QVTestSplitCAS(QVTestSaveCAS(*image));
    // What is left of a leader after its whole milliseconds goes out as a short FSK mark.
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].mType == "fsk ") {
            EXPECT_EQ(chunks[i].mPayload, (std::vector<uint8>{0, 0, (uint8)(i == 1 ? 1 : 2), 0})) << i;
            chunks.erase(chunks.begin() + i--);
        }
    }
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(chunks[1].mType, "baud");
    EXPECT_EQ(chunks[2].mType, "data");
    EXPECT_EQ(chunks[2].mAux, 65535u);
    EXPECT_TRUE(chunks[2].mPayload.empty());
    EXPECT_EQ(chunks[3].mAux, 70000u - 65535u);
    EXPECT_EQ(chunks[3].mPayload.size(), 65535u);
    EXPECT_EQ(chunks[4].mAux, 0u);
    EXPECT_EQ(chunks[4].mPayload.size(), 70000u - 65535u);
    EXPECT_EQ(chunks[5].mType, "data");
    EXPECT_EQ(chunks[5].mAux, 125u);  // 4,000 samples hold 125 whole ms

    // A trimmed block goes out as FSK, and a long run is split with an empty value.
    image->DeleteRange(2238220, 2238320);
    EXPECT_TRUE(image->HasCASIncompatibleStdBlocks());
    QVCassetteWriteCursor end{image->GetDataLength(), 0};
    image->WritePulse(end, false, 25000, false, true);
    chunks = QVTestSplitCAS(QVTestSaveCAS(*image));
    bool sawFSK = false;
    bool sawSplit = false;
    for (const QVTestCASChunk& c : chunks) {
        if (c.mType != "fsk ")
            continue;
        sawFSK = true;
        for (size_t i = 0; i + 5 < c.mPayload.size(); i += 2)
            if (c.mPayload[i] == 0xFF && c.mPayload[i + 1] == 0xFF && c.mPayload[i + 2] == 0 && c.mPayload[i + 3] == 0)
                sawSplit = true;
    }
    EXPECT_TRUE(sawFSK);
    EXPECT_FALSE(sawSplit);  // 25,000 samples are 7,822 units: no split
    image = QVTestNewTape();
    end = {};
    image->WritePulse(end, false, 250000, false, true);
    image->WritePulse(end, true, 10, false, true);
    chunks = QVTestSplitCAS(QVTestSaveCAS(*image));
    ASSERT_EQ(chunks.size(), 2u);
    const std::vector<uint8>& v = chunks[1].mPayload;
    ASSERT_EQ(v.size(), 6u);  // the final mark is not written
    EXPECT_EQ(v[0] | (v[1] << 8), 65535);
    EXPECT_EQ(v[2] | (v[3] << 8), 0);
    EXPECT_EQ(v[4] | (v[5] << 8), (int)(250000 * 0.3128889340839571 + 0.5) - 65535);
}

TEST(TapeCAS, LongFSKListsSplitIntoChunksThatKeepTheAlternation) {
    // 40,001 runs: two chunks of at most 32,766 values, the second starting at space again.
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    for (int i = 0; i < 40001; ++i)
        image->WritePulse(cursor, i & 1, 10 + i % 7, false, true);
    image->WriteBlankData(cursor, 1000, false);
    const std::vector<uint8> saved = QVTestSaveCAS(*image);
    const std::vector<QVTestCASChunk> chunks = QVTestSplitCAS(saved);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].mPayload.size(), 32766u * 2);
    EXPECT_EQ(chunks[2].mType, "fsk ");
    EXPECT_LE(chunks[2].mPayload.size(), 32766u * 2);
    kqrefptr<QVCassetteImage> again = QVTestParseCAS(saved);
    ExpectSameTransitions(QVTestTapeTransitions(*again, false), QVTestTapeTransitions(*image, false), "long list",
                          2);
}

TEST(TapeCAS, RoundTripsKeepTheContent) {
    QV_REQUIRE_FIXTURES();
    for (const auto& [name, message] : Fixtures().mFiles) {
        if (!message.empty())
            continue;
        const std::vector<uint8> original = QVTestReadFile(Fixtures().mDir / name);
        kqrefptr<QVCassetteImage> first = QVTestParseCAS(original);
        const std::vector<uint8> saved = QVTestSaveCAS(*first);
        kqrefptr<QVCassetteImage> second = QVTestParseCAS(saved);

        // Data bits (and the direct levels of turbo content) come back within a sample each; the
        // end mark is not saved, so the reader adds its own.
        for (const bool bypass : {false, true}) {
            if (bypass && name != "pwm.cas")
                continue;
            ExpectSameTransitions(QVTestTapeTransitions(*second, bypass), QVTestTapeTransitions(*first, bypass),
                                  name + (bypass ? " direct" : " data"));
        }
        // Saving again gives the same file, but for the durations of turbo content, which are saved
        // at a whole PWM rate a few millionths off the tape's and so may move by a sample.
        if (name != "pwm.cas") {
            EXPECT_EQ(QVTestSaveCAS(*second), saved) << name;
        }
        EXPECT_FALSE(first->HasCASIncompatibleStdBlocks());
    }
}

TEST(TapeCAS, SavingToAPathReplacesTheFileWhole) {
    QVTestTempDir dir("qv_cas_save");
    const std::string path = dir / "tape.cas";
    {
        std::ofstream(path, std::ios::binary) << "old tape";
    }
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    image->WriteBlankData(cursor, 40000, false);
    image->WriteStdData(cursor, 0xAA, 600, false);
    const std::wstring wpath(path.begin(), path.end());
    QVSaveCassetteImageCAS(wpath.c_str(), image.get());
    EXPECT_EQ(QVTestReadFile(path), QVTestSaveCAS(*image));
}

}  // namespace tape_cas_test
