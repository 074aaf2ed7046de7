// Ogg Vorbis decoding of 60 seconds of 44.1 kHz stereo (a sox mix of sweeps, tones and noise)
// encoded by oggenc at quality 3 and 10: the audio reader to 16-bit stereo frames, beside
// `oggdec -R` writing to /dev/null on the same file (wall time of the process, so it includes
// its start-up of a few milliseconds). Quote the ratio of the two. Needs vorbis-tools and sox;
// without them the benchmarks report an error and skip.
#include <media/audio/audioreadervorbis.h>

#include <base/cpufeatures.h>
#include <base/stream.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The encoded minutes, removed when the process ends.
struct VorbisBenchFiles {
    std::string mPaths[11];
    ~VorbisBenchFiles() {
        for (const std::string& path : mPaths)
            if (!path.empty())
                std::remove(path.c_str());
    }
};

// The encoded minute for a quality, made once per process; empty when the tools are missing.
const std::string& VorbisBenchFile(int quality) {
    static VorbisBenchFiles sFiles;
    std::string& path = sFiles.mPaths[quality];
    if (!path.empty())
        return path;

    const std::string wav = "/tmp/qv_vorbis_bench.wav";
    const std::string ogg = "/tmp/qv_vorbis_bench_q" + std::to_string(quality) + ".ogg";
    const std::string makeWav = "sox -n -b 16 -r 44100 -c 2 " + wav +
                                " synth 60 sine 60-12000 sine 440 whitenoise gain -12 remix 1,3 2,3 2>/dev/null";
    const std::string encode = "oggenc -Q -q " + std::to_string(quality) + " -o " + ogg + " " + wav + " 2>/dev/null";
    if (std::system(makeWav.c_str()) == 0 && std::system(encode.c_str()) == 0)
        path = ogg;
    std::remove(wav.c_str());
    return path;
}

std::vector<uint8> ReadVorbisBenchFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void BM_VorbisDecodeMinute(benchmark::State& state) {
    const std::string& path = VorbisBenchFile((int)state.range(0));
    if (path.empty()) {
        state.SkipWithError("needs sox and oggenc");
        return;
    }
    CPUEnableExtensions(CPUCheckForExtensions());
    const std::vector<uint8> data = ReadVorbisBenchFile(path);
    std::vector<sint16> frames(2 * 4096);
    uint64 total = 0;
    for (auto _ : state) {
        KQMemoryStream stream(data.data(), (uint32)data.size());
        std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderVorbis(stream));
        while (const uint32 n = reader->ReadStereo16(frames.data(), 4096))
            total += n;
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["frames"] = benchmark::Counter((double)total / (double)state.iterations());
    state.counters["kbps"] = (double)data.size() * 8 / 60 / 1000;
}

void BM_VorbisOggdecMinute(benchmark::State& state) {
    const std::string& path = VorbisBenchFile((int)state.range(0));
    if (path.empty() || std::system("command -v oggdec > /dev/null") != 0) {
        state.SkipWithError("needs sox, oggenc and oggdec");
        return;
    }
    const std::string cmd = "oggdec -Q -R -o /dev/null " + path;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("oggdec failed");
            return;
        }
    }
}

}  // namespace

BENCHMARK(BM_VorbisDecodeMinute)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VorbisOggdecMinute)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
