// The recorder's video encoders per frame at 456 x 262 (a full NTSC frame) and 640 x 480: a
// still picture, a picture scrolling 2 pixels per frame over a detailed background, and noise;
// uncompressed, RLE8, ZMBV 8-bit and ZMBV 32-bit, ZMBV with the SSE2 block routines and
// without. The whole recorder per frame (a 456 x 262 8-bit frame scaled to 640 x 480, ZMBV, plus
// a frame's sound) against the 16.7 ms of a frame, encoding on the worker thread or on the
// caller's; paced, frames arrive every 16.7 ms as from the emulation, and the times are those
// the emulation thread spends in the writer (wall, and its own CPU). Reports encoded bytes per
// frame.
#include <frontend/recording/videoencoder.h>
#include <frontend/recording/videowriter.h>

#include "benchextensions.h"
#include "benchnoise.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum RecordingBenchScene { kRecScStill = 0, kRecScScroll = 1, kRecScNoise = 2 };

struct RecordingBenchFrame {
    int w, h;
    bool rgb32;
    std::vector<uint8> pixels;
    uint32 palette[256];

    RecordingBenchFrame(int width, int height, bool is32)
        : w(width), h(height), rgb32(is32), pixels((size_t)width * height * (is32 ? 4 : 1)) {
        for (uint32 i = 0; i < 256; ++i)
            palette[i] = QVBenchHash(i) & 0xFFFFFF;
    }

    void Render(int scene, int frame) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32 v;
                if (scene == kRecScNoise)
                    v = QVBenchHash((uint32)(frame * 1000003 + y * w + x));
                else {
                    const int sx = x + (scene == kRecScScroll ? 2 * frame : 0);
                    // Text-like detail in 8 x 8 cells over a plain background.
                    const uint32 cell = QVBenchHash((uint32)((sx / 8) * 97 + y / 8)) % 5;
                    v = cell ? 0x94 : (QVBenchHash((uint32)(sx * 31 + y)) & 1) * 0x0A + 0x90;
                }
                if (rgb32) {
                    const uint32 c = palette[v & 0xFF];
                    memcpy(&pixels[((size_t)y * w + x) * 4], &c, 4);
                } else {
                    pixels[(size_t)y * w + x] = (uint8)v;
                }
            }
    }

    KQPixmap Pixmap() {
        KQPixmap px{};
        px.data = pixels.data();
        px.palette = rgb32 ? nullptr : palette;
        px.width = w;
        px.height = h;
        px.pitch = w * (rgb32 ? 4 : 1);
        px.format = rgb32 ? kKQPixmapFormat_XRGB8888 : kKQPixmapFormat_Pal8;
        return px;
    }
};

// Arguments: codec (0 raw, 1 RLE, 2 ZMBV 8-bit, 3 ZMBV 32-bit), size (0 456 x 262, 1 640 x 480),
// scene, vector paths.
void BM_RecordingEncoder(benchmark::State& state) {
    const int codec = (int)state.range(0);
    const bool large = state.range(1) != 0;
    const int scene = (int)state.range(2);
    BenchExtensions ext(state.range(3) != 0);
    const int w = large ? 640 : 456, h = large ? 480 : 262;
    const bool rgb32 = codec == 3;
    std::unique_ptr<IQVVideoEncoder> enc;
    switch (codec) {
        case 0:
            enc = std::make_unique<QVVideoEncoderRaw>(w, h, kKQPixmapFormat_Pal8);
            break;
        case 1:
            enc = std::make_unique<QVVideoEncoderRLE>(w, h);
            break;
        default:
            enc = std::make_unique<QVVideoEncoderZMBV>(w, h, rgb32);
            break;
    }
    // Pre-rendered frames, so that only encoding is timed.
    constexpr int kFrames = 8;
    std::vector<std::unique_ptr<RecordingBenchFrame>> frames;
    for (int i = 0; i < kFrames; ++i) {
        frames.push_back(std::make_unique<RecordingBenchFrame>(w, h, rgb32));
        frames.back()->Render(scene, i);
    }
    // Key frames every 60 frames as the recorder asks; uncompressed frames are all key frames.
    int n = 0;
    uint64 bytes = 0;
    for (auto _ : state) {
        enc->Compress(frames[(size_t)(n % kFrames)]->Pixmap(), codec == 0 || n % 60 == 0, false);
        bytes += enc->GetEncodedLength();
        ++n;
    }
    state.counters["bytes/frame"] = benchmark::Counter((double)bytes / (double)std::max(n, 1));
}

void RecordingEncoderArgs(benchmark::internal::Benchmark* b) {
    for (int codec = 0; codec < 4; ++codec)
        for (int size = 0; size < 2; ++size)
            for (int scene = 0; scene < 3; ++scene)
                for (int vector = (codec >= 2 ? 0 : 1); vector < 2; ++vector)
                    b->Args({codec, size, scene, vector});
}
BENCHMARK(BM_RecordingEncoder)->Apply(RecordingEncoderArgs)->ArgNames({"codec", "large", "scene", "sse2"})
    ->Unit(benchmark::kMicrosecond);

// The whole recorder per frame: a 456 x 262 8-bit frame scaled to 640 x 480 with sharp bilinear
// filtering, ZMBV, and 1,066 stereo samples resampled to 48 kHz, into a file under /tmp.
// Arguments: scene, worker thread, paced (a frame every 16.7 ms; drawing the frame and the wait
// are not timed).
void BM_RecordingWriterScaled(benchmark::State& state) {
    BenchExtensions ext(true);
    const int scene = (int)state.range(0);
    const bool worker = state.range(1) != 0;
    const bool paced = state.range(2) != 0;
    char path[] = "/tmp/qvrecbenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    RecordingBenchFrame frame(456, 262, false);
    std::vector<float> left(1066), right(1066);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = (float)(QVBenchHash((uint32)i) & 0xFFFF) / 65536.0f - 0.5f;
        right[i] = -left[i];
    }
    {
        QVVideoWriter writer;
        writer.SetEncodeOnWorker(worker);
        const std::wstring wpath(path, path + strlen(path));
        writer.Init(wpath.c_str(), kQVVideoEncoding_ZMBV, 0, 0, 456, 262, KQFraction(60, 1), 1.0,
                    kQVVideoRecordingResampling_SharpBilinear, kQVVideoRecordingScaling_640x480, frame.palette, 63960.0,
                    true, 63960.0 * 28, false, false, nullptr);
        constexpr auto kFramePeriod = std::chrono::microseconds(16683);
        auto next = std::chrono::steady_clock::now();
        uint64 ts = 0;
        int n = 0;
        for (auto _ : state) {
            state.PauseTiming();
            frame.Render(scene, n++);
            if (paced) {
                next += kFramePeriod;
                std::this_thread::sleep_until(next);
            }
            state.ResumeTiming();
            writer.WriteFrame(frame.Pixmap(), ts, ts + 29868, 1.0f);
            writer.WriteRawAudio(left.data(), right.data(), (uint32)left.size(), (uint32)ts);
            ts += 1066 * 28;
        }
        writer.Shutdown();
        try {
            writer.CheckExceptions();
        } catch (const KQException& e) {
            state.SkipWithError(e.c_str());
        }
    }
    remove(path);
}
void RecordingWriterArgs(benchmark::internal::Benchmark* b) {
    for (int scene = kRecScStill; scene <= kRecScNoise; ++scene)
        for (int worker = 0; worker < 2; ++worker)
            for (int paced = 0; paced < 2; ++paced)
                b->Args({scene, worker, paced});
}
BENCHMARK(BM_RecordingWriterScaled)->Apply(RecordingWriterArgs)->ArgNames({"scene", "worker", "paced"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
