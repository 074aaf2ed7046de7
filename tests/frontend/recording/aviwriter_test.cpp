// The AVI writer's files read back byte for byte and through the independent python walker
// (avimodel.py: RIFF structure, idx1, odml, INFO, and every indx/ix entry landing on a chunk
// header), and through ffprobe: the header padding to 10,240, odd chunks, alignment padding,
// OpenDML segments with small limits, the super-index capacity refused at the chunk that no
// longer fits, and a file abandoned without finalize.
#include <frontend/recording/aviwriter.h>

#include <base/exception.h>

#include "recordingtest.h"

#include <gtest/gtest.h>

namespace aviwriter_test {

using namespace recordingtest;

uint32 Read32(const std::vector<uint8>& d, size_t pos) {
    uint32 v;
    memcpy(&v, &d[pos], 4);
    return v;
}

std::string Tag(const std::vector<uint8>& d, size_t pos) { return std::string((const char*)&d[pos], 4); }

// One video and one audio stream as the recorder sets them up, at 100 x 50.
struct TestFile {
    std::unique_ptr<AVIOutputFile> file = std::make_unique<AVIOutputFile>();
    IKQMediaOutputStream* video;
    IKQMediaOutputStream* audio;

    explicit TestFile(bool palette, uint32 compression = 0) {
        video = file->createVideoStream();
        audio = file->createAudioStream();
        std::vector<uint8> bih(palette ? 1064 : 40, 0);
        const uint32 fields[] = {40, 100, 50};
        memcpy(bih.data(), fields, sizeof fields);
        memcpy(&bih[16], &compression, 4);
        bih[12] = 1;
        bih[14] = palette ? 8 : 24;
        video->setFormat(bih.data(), (int)bih.size());
        AVIStreamHeader_fixed vh{};
        memcpy(&vh.fccType, "vids", 4);
        vh.dwScale = 1;
        vh.dwRate = 50;
        video->setStreamInfo(vh);
        const uint8 wave[16] = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0};
        audio->setFormat(wave, 16);
        AVIStreamHeader_fixed ah{};
        memcpy(&ah.fccType, "auds", 4);
        ah.dwScale = 4;
        ah.dwRate = 192000;
        ah.dwSampleSize = 4;
        audio->setStreamInfo(ah);
    }
};

std::string Walk(const std::string& path) {
    std::string out;
    EXPECT_EQ(RunModel("walk '" + path + "'", &out), 0) << out;
    return out;
}

TEST(AVIWriter, HeaderEndsAt10240WithOrWithoutPalette) {
    QVTestTempDir dir("qvavi");
    for (bool palette : {true, false}) {
        const std::string path = dir / "h.avi";
        {
            TestFile t(palette);
            t.file->init(Widen(path).c_str());
            t.file->finalize();
        }
        const std::vector<uint8> d = QVTestReadFile(path);
        ASSERT_GE(d.size(), 10240u + 12u);
        EXPECT_EQ(Tag(d, 10240), "LIST");
        EXPECT_EQ(Tag(d, 10248), "movi");
        EXPECT_EQ(Read32(d, 10244), 4u);  // no chunk: "movi" alone
        const size_t junk = 10240 - 8 - (palette ? 372 : 1396);
        EXPECT_EQ(Tag(d, junk), "JUNK");
        EXPECT_EQ(Read32(d, junk + 4), palette ? 372u : 1396u);
        // The stream list's placeholder, the odml list and an empty idx1.
        EXPECT_EQ(Tag(d, 10252), "idx1");
        EXPECT_EQ(Read32(d, 10256), 0u);
        EXPECT_EQ(d.size(), 10260u);
        EXPECT_EQ(Read32(d, 4), 10252u);
        const std::string walk = Walk(path);
        EXPECT_NE(walk.find("\"placeholder\": 4120"), std::string::npos) << walk;
        EXPECT_NE(walk.find("\"movi_pos\": 10240"), std::string::npos) << walk;
        EXPECT_NE(walk.find("\"dmlh_frames\": 0"), std::string::npos) << walk;
        EXPECT_NE(walk.find("\"max_bytes\": 0"), std::string::npos) << walk;
    }
}

TEST(AVIWriter, ChunksIndexAndStreamHeaders) {
    QVTestTempDir dir("qvavi");
    const std::string path = dir / "c.avi";
    {
        TestFile t(false, 1);
        t.file->setTextInfo(0x54465349, "Quelvan");  // "ISFT"
        t.file->setTextInfoEncoding(1252, 1, 9, 1);
        t.file->init(Widen(path).c_str());
        const uint8 data[7] = {1, 2, 3, 4, 5, 6, 7};
        t.video->write(0x10, data, 7, 1);
        t.audio->write(0x10, data, 4, 1);
        t.video->write(0, data, 3, 1);
        t.video->write(0, nullptr, 0, 1);
        t.audio->write(0x10, data, 6, 0xFFFFFFFF);  // the length saturates
        t.file->finalize();
    }
    const std::vector<uint8> d = QVTestReadFile(path);
    // The first chunk right after "movi", its odd size padded.
    EXPECT_EQ(Tag(d, 10252), "00dc");
    EXPECT_EQ(Read32(d, 10256), 7u);
    EXPECT_EQ(d[10267], 0);
    EXPECT_EQ(Tag(d, 10268), "01wb");
    const std::string walk = Walk(path);
    EXPECT_NE(walk.find("\"idx1\": [16, 16, 0, 0, 16]"), std::string::npos) << walk;
    EXPECT_NE(walk.find("\"frames\": 3"), std::string::npos) << walk;
    EXPECT_NE(walk.find("\"dmlh_frames\": 3"), std::string::npos) << walk;
    EXPECT_NE(walk.find("\"length\": 4294967295"), std::string::npos) << walk;
    EXPECT_NE(walk.find("\"bufsize\": 7"), std::string::npos) << walk;
    EXPECT_NE(walk.find("\"info\": {\"ISFT\": \"Quelvan\"}"), std::string::npos) << walk;
    // rate x (file size / video chunks) / scale, rounded.
    const double expectMax = std::round(50.0 * ((double)d.size() / 3) / 1);
    EXPECT_NE(walk.find("\"max_bytes\": " + std::to_string((uint32)expectMax)), std::string::npos) << walk;
}

TEST(AVIWriter, AlignmentPaddingIsNeitherCountedNorIndexed) {
    QVTestTempDir dir("qvavi");
    const std::string path = dir / "a.avi";
    std::vector<size_t> dataPos;
    {
        TestFile t(false);
        t.file->setAlignment(0, 512);
        t.file->setAlignment(7, 512);  // no such stream: ignored
        t.file->init(Widen(path).c_str());
        const std::vector<uint8> data(300, 0x55);
        for (int i = 0; i < 6; ++i) {
            t.audio->write(0x10, data.data(), 100 + i, 1);
            dataPos.push_back((size_t)t.file->GetCurrentSize() + 8);
            t.video->write(0x10, data.data(), 300, 1);
        }
        t.file->finalize();
    }
    const std::vector<uint8> d = QVTestReadFile(path);
    for (size_t p : dataPos) {
        // A JUNK chunk may sit in front; the video data itself starts on a multiple of 512.
        size_t pos = p - 8;
        if (Tag(d, pos) == "JUNK")
            pos += 8 + Read32(d, pos + 4);
        EXPECT_EQ(Tag(d, pos), "00db");
        EXPECT_EQ((pos + 8) % 512, 0u);
    }
    const std::string walk = Walk(path);
    EXPECT_NE(walk.find("\"chunks\": 12"), std::string::npos) << walk;
}

// Segment limits of 1 MiB: many AVIX segments, every chunk in some sub-index, and ffprobe and
// ffmpeg read every frame.
TEST(AVIWriter, OpenDMLSegmentsWithSmallLimits) {
    QVTestTempDir dir("qvavi");
    const std::string path = dir / "s.avi";
    const int frames = 120;
    {
        TestFile t(false);
        t.file->SetSegmentLimitsForTest(1 << 20, 1 << 20);
        t.file->setIndexingLimits(256, 50);
        t.file->init(Widen(path).c_str());
        std::vector<uint8> frame(100 * 50 * 3);
        std::vector<uint8> sound(3840, 0);
        for (int f = 0; f < frames; ++f) {
            for (size_t i = 0; i < frame.size(); ++i)
                frame[i] = (uint8)(i * 7 + (size_t)f);
            t.video->write(0x10, frame.data(), (uint32)frame.size(), 1);
            t.audio->write(0x10, sound.data(), (uint32)sound.size(), 960);
        }
        t.file->finalize();
    }
    const std::string walk = Walk(path);
    EXPECT_NE(walk.find("\"indexed\": {\"00db\": 120, \"01wb\": 120}"), std::string::npos) << walk;
    // 120 x (15,016 + 3,856) bytes in segments of at most 1 MiB: at least three.
    size_t segments = 0;
    for (size_t at = walk.find("\"riff\": "); at != std::string::npos; at = walk.find("\"riff\": ", at + 1))
        ++segments;
    EXPECT_GE(segments, 3u) << walk;
    EXPECT_NE(walk.find("\"dmlh_frames\": 120"), std::string::npos) << walk;

    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    std::string probe;
    ASSERT_EQ(QVTestRunCommand(ProbeCommand(path), &probe), 0);
    EXPECT_EQ(ProbeValue(probe, 0, "nb_read_packets"), "120") << probe;
    EXPECT_EQ(ProbeValue(probe, 0, "nb_read_frames"), "120") << probe;
    EXPECT_EQ(ProbeValue(probe, 1, "nb_read_packets"), "120") << probe;
    std::string errors;
    EXPECT_EQ(QVTestRunCommand("ffmpeg -v error -xerror -i '" + path + "' -f null - 2>&1", &errors), 0);
    EXPECT_EQ(errors, "");
}

// The group size chosen at finalize, kept up to date while writing: with two super-index
// entries of four chunks each, the ninth chunk of a stream no longer fits once the file has
// AVIX segments. It is refused with finalize's message and the file finalizes intact.
TEST(AVIWriter, SuperIndexCapacityRefusesTheChunkThatNoLongerFits) {
    QVTestTempDir dir("qvavi");
    const std::string path = dir / "x.avi";
    std::string message;
    uint32 written = 0;
    {
        TestFile t(false);
        t.file->SetSegmentLimitsForTest(100000, 100000);
        t.file->setIndexingLimits(2, 4);
        t.file->init(Widen(path).c_str());
        std::vector<uint8> frame(30000, 1);
        try {
            for (; written < 20; ++written)
                t.video->write(0x10, frame.data(), (uint32)frame.size(), 1);
        } catch (const KQException& e) {
            message = e.c_str();
        }
        EXPECT_EQ(t.video->getStreamInfo().dwLength, written);
        t.file->finalize();
    }
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(message,
              "AVIOutput: Not enough superindex entries to index AVI file.  (3 slots required, 2 slots preallocated)");
    const std::string walk = Walk(path);
    EXPECT_NE(walk.find("\"indexed\": {\"00db\": 8}"), std::string::npos) << walk;
}

// Without AVIX segments the super-index is never needed, so no chunk is refused.
TEST(AVIWriter, SmallCapacityWithoutSegmentsIsNoError) {
    QVTestTempDir dir("qvavi");
    const std::string path = dir / "y.avi";
    {
        TestFile t(false);
        t.file->setIndexingLimits(1, 2);
        t.file->init(Widen(path).c_str());
        const uint8 b[4] = {};
        for (int i = 0; i < 10; ++i)
            t.video->write(0x10, b, 4, 1);
        t.file->finalize();
    }
    const std::string walk = Walk(path);
    EXPECT_NE(walk.find("\"chunks\": 10"), std::string::npos) << walk;
}

TEST(AVIWriter, AbandonedFileKeepsWhatWasWritten) {
    QVTestTempDir dir("qvavi");
    const std::string path = dir / "ab.avi";
    sint64 size = 0;
    {
        TestFile t(false);
        t.file->init(Widen(path).c_str());
        std::vector<uint8> frame(999, 3);
        for (int i = 0; i < 5; ++i)
            t.video->write(0x10, frame.data(), (uint32)frame.size(), 1);
        size = t.file->GetCurrentSize();
    }
    const std::vector<uint8> d = QVTestReadFile(path);
    EXPECT_EQ((sint64)d.size(), size);
    EXPECT_EQ(d.size(), 10252u + 5 * 1008);
    EXPECT_EQ(Read32(d, 4), 0u);
    EXPECT_EQ(Read32(d, 10244), 0x7FFFFFFFu);
}

// With set_1Gb_limit the first segment ends before 0x3F000000 bytes and the file, over 1 GiB,
// continues in AVIX segments that ffprobe reads to the last frame. Runs as the long test
// AVIWriter.LongRun (QV_AVI_LONG_RUN=1); skipped otherwise.
TEST(AVIWriter, CrossesOneGibibyteWithThe1GbLimit) {
    const char* run = getenv("QV_AVI_LONG_RUN");
    if (!run || strcmp(run, "1") != 0)
        GTEST_SKIP() << "long run: set QV_AVI_LONG_RUN=1";
    QVTestTempDir dir("qvavilong");
    const std::string path = dir / "big.avi";
    const uint32 frameBytes = 1 << 20;
    const int frames = 1200;
    {
        TestFile t(false);
        t.file->set_1Gb_limit();
        t.file->init(Widen(path).c_str());
        std::vector<uint8> frame(frameBytes, 0);
        std::vector<uint8> sound(3840, 0);
        for (int f = 0; f < frames; ++f) {
            memcpy(frame.data(), &f, sizeof f);
            t.video->write(0x10, frame.data(), frameBytes, 1);
            t.audio->write(0x10, sound.data(), (uint32)sound.size(), 960);
        }
        t.file->finalize();
    }
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8 head[12];
    ASSERT_EQ(fread(head, 1, 12, f), 12u);
    uint32 firstSize;
    memcpy(&firstSize, head + 4, 4);
    EXPECT_LT(firstSize, 0x3F000000u + 0x200000u);
    EXPECT_GT(firstSize, 0x3E000000u);
    ASSERT_EQ(fseek(f, (long)firstSize + 8, SEEK_SET), 0);
    ASSERT_EQ(fread(head, 1, 12, f), 12u);
    fclose(f);
    EXPECT_EQ(std::string((const char*)head, 4), "RIFF");
    EXPECT_EQ(std::string((const char*)head + 8, 4), "AVIX");
    const std::string walk = Walk(path);
    EXPECT_NE(walk.find("\"indexed\": {\"00db\": 1200, \"01wb\": 1200}"), std::string::npos) << walk;
    if (HaveFfmpeg()) {
        std::string probe;
        ASSERT_EQ(QVTestRunCommand("ffprobe -v error -show_streams -count_packets '" + path + "'", &probe), 0);
        EXPECT_EQ(ProbeValue(probe, 0, "nb_read_packets"), "1200") << probe;
    }
}

}  // namespace aviwriter_test
