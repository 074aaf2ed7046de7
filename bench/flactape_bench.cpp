// FLAC decoding of 60 seconds of 44.1 kHz stereo (a sox mix of a sweep, a tone and noise) at 16
// bits (flac -5) and 24 bits (flac -8), with the portable kernels (features 0) and with this
// processor's, beside `flac -t` on the same file (wall time of the process). And the tape
// decode pipeline on ten minutes of 44.1 kHz stereo WAV (a mark tone on the right, a tone on the
// left), with all stages on and with the optional ones off: quote real time / run time.
// Needs sox and flac; without them the benchmarks report an error and skip.
#include <media/audio/audioreaderflac.h>
#include <media/cassetteimage.h>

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

struct BenchFiles {
    std::vector<std::string> mPaths;
    ~BenchFiles() {
        for (const std::string& path : mPaths)
            std::remove(path.c_str());
    }
};

BenchFiles sBenchFiles;

// Made once per process; empty when a tool is missing.
const std::string& MakeOnce(std::string& path, const std::string& target, const std::string& commands) {
    if (path.empty() && std::system(commands.c_str()) == 0) {
        path = target;
        sBenchFiles.mPaths.push_back(target);
    }
    return path;
}

const std::string& FLACMinute(int bits) {
    static std::string sPaths[2];
    const std::string wav = "/tmp/qv_flac_bench.wav";
    const std::string flac = "/tmp/qv_flac_bench_" + std::to_string(bits) + ".flac";
    return MakeOnce(sPaths[bits == 24], flac,
                    "sox -n -b " + std::to_string(bits) + " -r 44100 -c 2 " + wav +
                        " synth 60 sine 60-12000 sine 440 whitenoise gain -12 remix 1,3 2,3 2>/dev/null && flac -s -f " +
                        (bits == 24 ? "-8" : "-5") + " -o " + flac + " " + wav + " && rm -f " + wav);
}

std::vector<uint8> ReadBenchFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Arguments: bits, native kernels.
void BM_FLACDecodeMinute(benchmark::State& state) {
    const std::string& path = FLACMinute((int)state.range(0));
    if (path.empty()) {
        state.SkipWithError("needs sox and flac");
        return;
    }
    CPUEnableExtensions(state.range(1) ? CPUCheckForExtensions() : 0);
    const std::vector<uint8> data = ReadBenchFile(path);
    std::vector<sint16> frames(2 * 4096);
    for (auto _ : state) {
        KQMemoryStream stream(data.data(), (uint32)data.size());
        std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderFLAC(stream, false));
        while (reader->ReadStereo16(frames.data(), 4096))
            benchmark::DoNotOptimize(frames.data());
    }
    CPUEnableExtensions(0);
}

void BM_FLACTestMinute(benchmark::State& state) {
    const std::string& path = FLACMinute((int)state.range(0));
    if (path.empty()) {
        state.SkipWithError("needs sox and flac");
        return;
    }
    const std::string cmd = "flac -s -t " + path;
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("flac failed");
}

// Arguments: compensation and crosstalk reduction on.
void BM_TapeDecodeTenMinutes(benchmark::State& state) {
    static std::string sPath;
    const std::string& path = MakeOnce(sPath, "/tmp/qv_tape_bench.wav",
                                       "sox -n -b 16 -r 44100 -c 2 /tmp/qv_tape_bench.wav synth 600 sine 440 sine 5327 gain -6 "
                                       "2>/dev/null");
    if (path.empty()) {
        state.SkipWithError("needs sox");
        return;
    }
    CPUEnableExtensions(CPUCheckForExtensions());
    QVCassetteLoadContext context;
    context.mbFSKSpeedCompensation = state.range(0) != 0;
    context.mbCrosstalkReduction = state.range(0) != 0;
    for (auto _ : state) {
        KQFileStream file(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
        kqrefptr<QVCassetteImage> image(new QVCassetteImage);
        image->Load(file, nullptr, nullptr, context);
        benchmark::DoNotOptimize(image->GetDataLength());
    }
    CPUEnableExtensions(0);
}

}  // namespace

BENCHMARK(BM_FLACDecodeMinute)->Args({16, 0})->Args({16, 1})->Args({24, 0})->Args({24, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FLACTestMinute)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TapeDecodeTenMinutes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
