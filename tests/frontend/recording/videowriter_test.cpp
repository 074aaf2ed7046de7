// The video writer fed as GTIA's video tap and the audio output's tap would feed it, its files
// read back by ffprobe/ffmpeg and by the python model (RIFF walker with RLE8 and ZMBV
// decoders): every codec lossless, the sound equal to one uninterrupted resampling of the
// accepted samples, the start-up alignment, half rate, scaling, frames of another size than
// announced, refusals, and an error on the emulation side reported once with a valid file left.
#include <frontend/recording/videowriter.h>

#include <chips/audio/audiofilter.h>

#include "recordingtest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace videowriter_test {

using namespace recordingtest;

constexpr uint32 kFps = 50;
constexpr double kRate = 64000.0;       // raw audio samples per second
constexpr double kTsRate = 50000.0;     // timestamp units per second
constexpr uint32 kFrameTs = 1000;       // timestamp units per frame
constexpr uint32 kBlock = 1280;         // raw samples per frame

struct Sound {
    std::vector<float> left, right;

    explicit Sound(size_t n) : left(n), right(n) {
        std::mt19937 rng(3);
        for (size_t i = 0; i < n; ++i) {
            left[i] = 0.6f * std::sin((float)i * 0.031f) + 0.002f * (float)(rng() % 100);
            right[i] = 0.5f * std::sin((float)i * 0.007f + 1.0f);
        }
    }
};

Motion MotionOf(int frame) {
    if (frame < 6)
        return Motion::kStill;
    if (frame < 25)
        return Motion::kScroll;
    return frame % 9 == 0 ? Motion::kNoise : Motion::kPatch;
}

struct RecordSetup {
    QVVideoEncoding encoding = kQVVideoEncoding_ZMBV;
    bool rgb32 = false;
    int width = 48;
    int height = 32;
    int frames = 12;
    bool stereo = true;
    bool halfRate = false;
    bool encodeAll = false;
    QVVideoRecordingScalingMode scaling = kQVVideoRecordingScaling_None;
    double par = 1.0;
    QVAVIEncoderLimits limits;
    bool worker = true;
};

// Records frames 0..n-1, frame k at timestamp k x 1000 followed by that frame's sound with the
// same timestamp; frame 0 and its sound are dropped by the start-up alignment, so frames 1..n-1
// and the samples from 1,280 on are written. Returns the RGB24 frames written.
std::vector<uint8> Record(const std::string& path, const RecordSetup& s, const Sound& sound, QVVideoWriter& writer) {
    TestPicture pic(s.width, s.height, s.rgb32);
    writer.SetAVILimitsForTest(s.limits);
    writer.SetEncodeOnWorker(s.worker);
    writer.Init(Widen(path).c_str(), s.encoding, 0, 0, (uint32)s.width, (uint32)s.height, KQFraction(kFps, 1), s.par,
                kQVVideoRecordingResampling_Bilinear, s.scaling, s.rgb32 ? nullptr : pic.palette.data(), kRate,
                s.stereo, kTsRate, s.halfRate, s.encodeAll, nullptr);
    std::vector<uint8> expected;
    for (int k = 0; k < s.frames; ++k) {
        pic.Render(MotionOf(k), k);
        writer.WriteFrame(pic.Pixmap(), (uint64)k * kFrameTs, (uint64)(k + 1) * kFrameTs, 1.0f);
        writer.WriteRawAudio(&sound.left[(size_t)k * kBlock], &sound.right[(size_t)k * kBlock], kBlock,
                             (uint32)(k * kFrameTs));
        if (k >= 1 && (!s.halfRate || (k - 1) % 2 == 0))
            pic.AppendRGB24(expected);
    }
    writer.Shutdown();
    writer.CheckExceptions();
    return expected;
}

// What the writer's sound must be: the accepted samples resampled to 48 kHz in one go.
std::vector<sint16> ExpectedSound(const Sound& sound, size_t first, size_t count, bool stereo) {
    const uint64 step = (uint64)std::llround(kRate * 4294967296.0 / 48000.0);
    const uint64 limit = ((uint64)(count - 7) << 32) - 1;
    const uint32 n = (uint32)(limit / step);
    std::vector<sint16> out((size_t)n * (stereo ? 2 : 1));
    if (stereo) {
        QVFilterResampleStereo16(out.data(), &sound.left[first], &sound.right[first], n, 0, (sint64)step, true);
    } else {
        std::vector<float> mono(count);
        for (size_t i = 0; i < count; ++i)
            mono[i] = (sound.left[first + i] + sound.right[first + i]) * 0.5f;
        QVFilterResampleMono16(out.data(), mono.data(), n, 0, (sint64)step, true);
    }
    return out;
}

std::vector<uint8> ReadBytes(const std::string& path) { return QVTestReadFile(path); }

std::vector<uint8> SoundBytes(const std::vector<sint16>& s) {
    std::vector<uint8> b(s.size() * 2);
    memcpy(b.data(), s.data(), b.size());
    return b;
}

TEST(VideoWriter, EveryCodecDecodesToTheFramesFed) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        QVVideoEncoding encoding;
        bool rgb32;
        const char* codec;
        int frames;
    };
    // 70 frames cross the second key frame (frame 60) of RLE and ZMBV.
    const Case cases[] = {
        {kQVVideoEncoding_Raw, false, "rawvideo", 12}, {kQVVideoEncoding_Raw, true, "rawvideo", 12},
        {kQVVideoEncoding_RLE, false, "msrle", 70},    {kQVVideoEncoding_ZMBV, false, "zmbv", 70},
        {kQVVideoEncoding_ZMBV, true, "zmbv", 70},
    };
    const Sound sound(70 * kBlock);
    for (const Case& c : cases) {
        for (bool encodeAll : {false, true}) {
            SCOPED_TRACE(std::string(c.codec) + (c.rgb32 ? " 32-bit" : " 8-bit") + (encodeAll ? " all" : ""));
            QVTestTempDir dir("qvvw");
            const std::string path = dir / "out.avi";
            RecordSetup s;
            s.encoding = c.encoding;
            s.rgb32 = c.rgb32;
            s.frames = c.frames;
            s.encodeAll = encodeAll;
            s.width = c.encoding == kQVVideoEncoding_RLE ? 47 : 48;
            QVVideoWriter writer;
            const std::vector<uint8> expected = Record(path, s, sound, writer);

            // The python model repeats the previous frame for an empty chunk.
            std::string out;
            ASSERT_EQ(RunModel("frames '" + path + "' '" + dir / "model.rgb" + "'", &out), 0) << out;
            EXPECT_TRUE(ReadBytes(dir / "model.rgb") == expected);
            std::string walk;
            ASSERT_EQ(RunModel("walk '" + path + "'", &walk), 0) << walk;
            EXPECT_NE(walk.find("\"movi_pos\": 10240"), std::string::npos) << walk;

            const std::vector<uint8> wantSound =
                SoundBytes(ExpectedSound(sound, kBlock, (size_t)(c.frames - 1) * kBlock, true));
            ASSERT_EQ(RunModel("audio '" + path + "' '" + dir / "model.pcm" + "'", &out), 0) << out;
            EXPECT_TRUE(ReadBytes(dir / "model.pcm") == wantSound);

            std::string probe;
            ASSERT_EQ(QVTestRunCommand(ProbeCommand(path), &probe), 0);
            EXPECT_EQ(ProbeValue(probe, 0, "codec_name"), c.codec);
            EXPECT_EQ(ProbeValue(probe, 0, "width"), std::to_string(s.width));
            EXPECT_EQ(ProbeValue(probe, 0, "height"), "32");
            EXPECT_EQ(ProbeValue(probe, 0, "r_frame_rate"), "50/1");
            // Frames 2 to 5 repeat frame 1: empty chunks, which ffprobe does not count, unless
            // every frame is encoded (uncompressed frames are all key frames).
            const bool full = encodeAll || c.encoding == kQVVideoEncoding_Raw;
            EXPECT_EQ(ProbeValue(probe, 0, "nb_read_packets"), std::to_string(c.frames - 1 - (full ? 0 : 4)));
            EXPECT_EQ(ProbeValue(probe, 1, "codec_name"), "pcm_s16le");
            EXPECT_EQ(ProbeValue(probe, 1, "sample_rate"), "48000");
            EXPECT_EQ(ProbeValue(probe, 1, "channels"), "2");
            std::string errors;
            EXPECT_EQ(QVTestRunCommand("ffmpeg -v error -xerror -i '" + path + "' -f null - 2>&1", &errors), 0);
            EXPECT_EQ(errors, "");

            ASSERT_EQ(QVTestRunCommand("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le '" + dir / "ff.pcm" + "'"),
                      0);
            EXPECT_TRUE(ReadBytes(dir / "ff.pcm") == wantSound);
            if (encodeAll) {
                ASSERT_EQ(QVTestRunCommand("ffmpeg -v error -i '" + path + "' -map 0:v -pix_fmt rgb24 -f rawvideo '" +
                                           dir / "ff.rgb" + "'"),
                          0);
                EXPECT_TRUE(ReadBytes(dir / "ff.rgb") == expected);
            }
        }
    }
}

TEST(VideoWriter, MonoHalfRate) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QVTestTempDir dir("qvvw");
    const std::string path = dir / "half.avi";
    const Sound sound(20 * kBlock);
    RecordSetup s;
    s.frames = 20;
    s.stereo = false;
    s.halfRate = true;
    QVVideoWriter writer;
    const std::vector<uint8> expected = Record(path, s, sound, writer);
    std::string out;
    ASSERT_EQ(RunModel("frames '" + path + "' '" + dir / "model.rgb" + "'", &out), 0) << out;
    EXPECT_TRUE(ReadBytes(dir / "model.rgb") == expected);
    EXPECT_EQ(expected.size(), 10u * 48 * 32 * 3);
    ASSERT_EQ(RunModel("audio '" + path + "' '" + dir / "model.pcm" + "'", &out), 0) << out;
    EXPECT_TRUE(ReadBytes(dir / "model.pcm") == SoundBytes(ExpectedSound(sound, kBlock, 19 * kBlock, false)));
    std::string probe;
    ASSERT_EQ(QVTestRunCommand("ffprobe -v error -show_streams '" + path + "'", &probe), 0);
    EXPECT_EQ(ProbeValue(probe, 0, "r_frame_rate"), "25/1");
    EXPECT_EQ(ProbeValue(probe, 1, "channels"), "1");
}

// The first sound arrives 2.5 frames after the last frame seen: t = -2.5/50 + 1/50 s is
// negative, so two frames are dropped and then 640 samples, half a frame's worth.
TEST(VideoWriter, StartUpAlignmentDropsFramesOrSamples) {
    QVTestTempDir dir("qvvw");
    const std::string path = dir / "align.avi";
    const Sound sound(12 * kBlock);
    TestPicture pic(16, 16, false);
    QVVideoWriter writer;
    writer.Init(Widen(path).c_str(), kQVVideoEncoding_Raw, 0, 0, 16, 16, KQFraction(kFps, 1), 1.0,
                kQVVideoRecordingResampling_Nearest, kQVVideoRecordingScaling_None, pic.palette.data(), kRate, true,
                kTsRate, false, false, nullptr);
    // Sound before any frame is dropped.
    writer.WriteRawAudio(sound.left.data(), sound.right.data(), kBlock, 0);
    std::vector<uint8> expected;
    for (int k = 0; k < 10; ++k) {
        pic.Render(Motion::kNoise, k);
        writer.WriteFrame(pic.Pixmap(), (uint64)k * kFrameTs, 0, 1.0f);
        writer.WriteRawAudio(&sound.left[(size_t)k * kBlock], &sound.right[(size_t)k * kBlock], kBlock,
                             (uint32)(k * kFrameTs + 2500));
        if (k >= 3)
            pic.AppendRGB24(expected);
    }
    writer.Shutdown();
    writer.CheckExceptions();
    std::string out;
    ASSERT_EQ(RunModel("frames '" + path + "' '" + dir / "model.rgb" + "'", &out), 0) << out;
    EXPECT_TRUE(ReadBytes(dir / "model.rgb") == expected);
    ASSERT_EQ(RunModel("audio '" + path + "' '" + dir / "model.pcm" + "'", &out), 0) << out;
    EXPECT_TRUE(ReadBytes(dir / "model.pcm") == SoundBytes(ExpectedSound(sound, 640, 10 * kBlock - 640, true)));
}

TEST(VideoWriter, OutputSizeAndScaling) {
    QVTestTempDir dir("qvvw");
    struct Case {
        uint32 w, h;
        double par;
        QVVideoRecordingScalingMode mode;
        uint32 outW, outH;
        bool scaled;
    };
    const Case cases[] = {
        {336, 240, 1.0, kQVVideoRecordingScaling_None, 336, 240, false},
        {336, 240, 1.00005, kQVVideoRecordingScaling_None, 336, 240, false},
        {336, 240, 0.5, kQVVideoRecordingScaling_None, 168, 240, true},
        {336, 240, 1.0, kQVVideoRecordingScaling_640x480, 640, 480, true},
        {336, 240, 1.0, kQVVideoRecordingScaling_854x480, 854, 480, true},
        {336, 240, 1.0, kQVVideoRecordingScaling_960x720, 960, 720, true},
        {336, 240, 1.0, kQVVideoRecordingScaling_1280x720, 1280, 720, true},
        {336, 240, 1.0, (QVVideoRecordingScalingMode)9, 336, 240, false},
    };
    TestPicture pic(336, 240, false);
    for (const Case& c : cases) {
        QVVideoWriter writer;
        writer.Init(Widen(dir / "s.avi").c_str(), kQVVideoEncoding_ZMBV, 0, 0, c.w, c.h, KQFraction(kFps, 1), c.par,
                    kQVVideoRecordingResampling_SharpBilinear, c.mode, pic.palette.data(), kRate, true, kTsRate, false,
                    false, nullptr);
        EXPECT_EQ(writer.GetOutputWidth(), c.outW);
        EXPECT_EQ(writer.GetOutputHeight(), c.outH);
        EXPECT_EQ(writer.IsScaling(), c.scaled);
        // RLE needs the palette, which only unscaled 8-bit recordings keep.
        QVVideoWriter rle;
        if (c.scaled) {
            EXPECT_THROW(rle.Init(Widen(dir / "r.avi").c_str(), kQVVideoEncoding_RLE, 0, 0, c.w, c.h,
                                  KQFraction(kFps, 1), c.par, kQVVideoRecordingResampling_Nearest, c.mode,
                                  pic.palette.data(), kRate, true, kTsRate, false, false, nullptr),
                         KQException);
        }
        writer.Shutdown();
    }
}

// 336 x 240 into 640 x 480: s = 640/336, the picture 640 x 457.14 centred, black bars above and
// below. Uncompressed output, so the frame is read straight from the file.
TEST(VideoWriter, ScaledPictureIsCentredWithBlackBars) {
    QVTestTempDir dir("qvvw");
    const std::string path = dir / "bars.avi";
    const Sound sound(4 * kBlock);
    RecordSetup s;
    s.encoding = kQVVideoEncoding_Raw;
    s.width = 336;
    s.height = 240;
    s.frames = 3;
    s.scaling = kQVVideoRecordingScaling_640x480;
    QVVideoWriter writer;
    Record(path, s, sound, writer);
    QVVideoRecordingDebugInfo info;
    writer.GetDebugInfo(info);
    EXPECT_FLOAT_EQ(info.mPlacementTop, (480.0f - 240.0f * 640.0f / 336.0f) / 2);
    EXPECT_FLOAT_EQ(info.mPlacementLeft, 0.0f);
    std::string out;
    ASSERT_EQ(RunModel("frames '" + path + "' '" + dir / "model.rgb" + "'", &out), 0) << out;
    const std::vector<uint8> rgb = ReadBytes(dir / "model.rgb");
    ASSERT_EQ(rgb.size(), 2u * 640 * 480 * 3);
    auto rowSum = [&](int y) {
        uint64 sum = 0;
        for (int i = 0; i < 640 * 3; ++i)
            sum += rgb[(size_t)y * 640 * 3 + (size_t)i];
        return sum;
    };
    for (int y : {0, 10, 469, 479})
        EXPECT_EQ(rowSum(y), 0u) << y;
    for (int y : {12, 240, 467})
        EXPECT_GT(rowSum(y), 0u) << y;
}

TEST(VideoWriter, Refusals) {
    QVTestTempDir dir("qvvw");
    struct Case {
        QVVideoEncoding encoding;
        bool palette;
        const char* message;
    };
    const Case cases[] = {
        {kQVVideoEncoding_RLE, false,
         "RLE encoding is not available as the current emulation video and recording settings require 24-bit video."},
        {(QVVideoEncoding)3, true,
         "This video encoding format is not available on the SDL3 build. Use Uncompressed, RLE, or ZMBV."},
    };
    TestPicture pic(16, 16, false);
    for (const Case& c : cases) {
        QVVideoWriter writer;
        try {
            writer.Init(Widen(dir / "r.avi").c_str(), c.encoding, 0, 0, 16, 16, KQFraction(kFps, 1), 1.0,
                        kQVVideoRecordingResampling_Nearest, kQVVideoRecordingScaling_None,
                        c.palette ? pic.palette.data() : nullptr, kRate, true, kTsRate, false, false, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const KQException& e) {
            EXPECT_STREQ(e.c_str(), c.message);
        }
    }
}

// A video standard change mid-recording: frames taller, narrower or 32-bit where 8-bit was
// announced pass through the announced size, the common area kept and the rest black
// (palette entry 0), scaled or not.
TEST(VideoWriter, FramesOfAnotherSizeKeepTheCommonArea) {
    QVTestTempDir dir("qvvw");
    for (bool scaled : {false, true}) {
        const std::string path = dir / "size.avi";
        TestPicture base(40, 30, false);
        QVVideoWriter writer;
        writer.Init(Widen(path).c_str(), kQVVideoEncoding_Raw, 0, 0, 40, 30, KQFraction(kFps, 1), scaled ? 2.0 : 1.0,
                    kQVVideoRecordingResampling_Nearest, kQVVideoRecordingScaling_None, base.palette.data(), kRate,
                    false, kTsRate, false, false, nullptr);
        const Sound sound(8 * kBlock);
        std::vector<uint8> expected;
        const int sizes[4][2] = {{40, 30}, {56, 24}, {24, 48}, {40, 30}};
        for (int k = 0; k < 4; ++k) {
            TestPicture pic(sizes[k][0], sizes[k][1], false);
            pic.Render(Motion::kNoise, k);
            writer.WriteFrame(pic.Pixmap(), (uint64)k * kFrameTs, 0, 1.0f);
            writer.WriteRawAudio(&sound.left[(size_t)k * kBlock], &sound.right[(size_t)k * kBlock], kBlock,
                                 (uint32)(k * kFrameTs));
            if (k >= 1 && !scaled) {
                TestPicture fit(40, 30, false);
                for (int y = 0; y < std::min(30, pic.height); ++y)
                    for (int x = 0; x < std::min(40, pic.width); ++x)
                        fit.pixels[(size_t)y * 40 + x] = pic.pixels[(size_t)y * pic.width + x];
                fit.AppendRGB24(expected);
            }
        }
        writer.Shutdown();
        writer.CheckExceptions();
        std::string out;
        ASSERT_EQ(RunModel("frames '" + path + "' '" + dir / "model.rgb" + "'", &out), 0) << out;
        const std::vector<uint8> rgb = ReadBytes(dir / "model.rgb");
        if (scaled)
            EXPECT_EQ(rgb.size(), 3u * 80 * 30 * 3);
        else
            EXPECT_TRUE(rgb == expected);
    }
}

// Super-index room for one sub-index of 16 chunks and segments of 64 KiB: a chunk is refused on the
// emulation side; the error is kept, thrown once, writing stops, and Shutdown leaves a file
// that the walker and ffmpeg read without complaint.
TEST(VideoWriter, ErrorWhileWritingIsThrownOnceAndTheFileStaysValid) {
    QVTestTempDir dir("qvvw");
    const std::string path = dir / "err.avi";
    const Sound sound(40 * kBlock);
    RecordSetup s;
    s.encoding = kQVVideoEncoding_Raw;
    s.frames = 40;
    s.limits.mSegmentLimit = 1 << 16;
    s.limits.mSuperIndexCapacity = 1;
    s.limits.mSubIndexLimit = 16;
    for (bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "worker thread" : "caller's thread");
        s.worker = worker;
        QVVideoWriter writer;
        std::string message;
        try {
            Record(path, s, sound, writer);
        } catch (const KQException& e) {
            message = e.c_str();
        }
        EXPECT_EQ(message.rfind("AVIOutput: Not enough superindex entries to index AVI file.  (", 0), 0u) << message;
        EXPECT_NO_THROW(writer.CheckExceptions());
        std::string walk;
        ASSERT_EQ(RunModel("walk '" + path + "'", &walk), 0) << walk;
        EXPECT_NE(walk.find("\"indexed\": {\"00db\": 16, \"01wb\": 16}"), std::string::npos) << walk;
        if (HaveFfmpeg()) {
            std::string errors;
            EXPECT_EQ(QVTestRunCommand("ffmpeg -v error -xerror -i '" + path + "' -f null - 2>&1", &errors), 0);
            EXPECT_EQ(errors, "");
        }
    }
}

// Encoding on the worker thread writes the same file, byte for byte, as encoding on the thread
// that feeds the writer, while the caller redraws its frame right after handing it over and
// the worker falls behind by whole frames: every codec, scaled and unscaled, and OpenDML
// segments.
TEST(VideoWriter, WorkerThreadWritesTheSameBytes) {
    struct Case {
        QVVideoEncoding encoding;
        bool rgb32;
        QVVideoRecordingScalingMode scaling;
        uint32 segmentLimit;
        int frames;
    };
    // 70 frames cross the second key frame; the scaled case keeps to fewer of its larger frames.
    const Case cases[] = {
        {kQVVideoEncoding_Raw, false, kQVVideoRecordingScaling_None, 1 << 16, 70},
        {kQVVideoEncoding_RLE, false, kQVVideoRecordingScaling_None, 0, 70},
        {kQVVideoEncoding_ZMBV, false, kQVVideoRecordingScaling_None, 0, 70},
        {kQVVideoEncoding_ZMBV, true, kQVVideoRecordingScaling_None, 1 << 16, 70},
        {kQVVideoEncoding_ZMBV, false, kQVVideoRecordingScaling_640x480, 0, 30},
    };
    const Sound sound(70 * kBlock);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << (c.rgb32 ? " 32-bit" : " 8-bit")
                                        << " scaling " << c.scaling);
        QVTestTempDir dir("qvvw");
        RecordSetup s;
        s.encoding = c.encoding;
        s.rgb32 = c.rgb32;
        s.scaling = c.scaling;
        s.frames = c.frames;
        s.limits.mSegmentLimit = c.segmentLimit;
        std::vector<uint8> files[2];
        for (int worker = 0; worker < 2; ++worker) {
            s.worker = worker != 0;
            const std::string path = dir / (worker ? "worker.avi" : "caller.avi");
            QVVideoWriter writer;
            Record(path, s, sound, writer);
            files[worker] = ReadBytes(path);
        }
        ASSERT_GT(files[0].size(), 10240u);
        EXPECT_TRUE(files[0] == files[1]) << files[0].size() << " / " << files[1].size() << " bytes";
    }
}

// Paused frames and sound are not written; after Resume the two line up again from the totals.
TEST(VideoWriter, PauseAndResume) {
    QVTestTempDir dir("qvvw");
    const std::string path = dir / "pause.avi";
    const Sound sound(20 * kBlock);
    TestPicture pic(16, 16, false);
    QVVideoWriter writer;
    writer.Init(Widen(path).c_str(), kQVVideoEncoding_Raw, 0, 0, 16, 16, KQFraction(kFps, 1), 1.0,
                kQVVideoRecordingResampling_Nearest, kQVVideoRecordingScaling_None, pic.palette.data(), kRate, true,
                kTsRate, false, false, nullptr);
    std::vector<uint8> expected;
    for (int k = 0; k < 20; ++k) {
        if (k == 5)
            writer.Pause();
        if (k == 12) {
            EXPECT_TRUE(writer.IsPaused());
            writer.Resume();
        }
        pic.Render(Motion::kNoise, k);
        writer.WriteFrame(pic.Pixmap(), (uint64)k * kFrameTs, 0, 1.0f);
        writer.WriteRawAudio(&sound.left[(size_t)k * kBlock], &sound.right[(size_t)k * kBlock], kBlock,
                             (uint32)(k * kFrameTs));
        // Frame 0 and frame 12 are only seen; the first sound after each drops up to the next frame.
        if ((k >= 1 && k < 5) || k >= 13)
            pic.AppendRGB24(expected);
    }
    EXPECT_FALSE(writer.IsPaused());
    writer.Shutdown();
    writer.CheckExceptions();
    std::string out;
    ASSERT_EQ(RunModel("frames '" + path + "' '" + dir / "model.rgb" + "'", &out), 0) << out;
    EXPECT_TRUE(ReadBytes(dir / "model.rgb") == expected);
}

}  // namespace videowriter_test
