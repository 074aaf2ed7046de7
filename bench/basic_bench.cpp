// The built-in BASIC on the built-in XL operating system, on an NTSC 800XL: the eight Rugg/Feldman
// benchmark programs as published, typed through the keyboard and run. Each program prints "S"
// before its timed part and "E" after it; the time between the two is counted in emulated frames,
// so the figures do not depend on the host. Reports the frames, the emulated seconds and, where
// published, the seconds Atari BASIC Rev. C takes.
#include <core/resources.h>
#include <frontend/ui/menus/uipaste.h>
#include <machine/headlessmachine.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// An NTSC frame: 262 lines of 114 machine cycles at 3.579545 MHz / 2.
constexpr double kNTSCFrameSeconds = 262.0 * 114.0 / 1789772.5;

struct RuggFeldman {
    const char* mpListing;
    double mRevCSeconds;  // 0: none published
};

// The listings as published (Kilobaud, 1977), with their line numbers.
const RuggFeldman kPrograms[8] = {
    {"300 PRINT \"S\"\n"
     "400 FOR K=1 TO 1000\n"
     "500 NEXT K\n"
     "700 PRINT \"E\"\n"
     "800 END\n",
     2.3},
    {"300 PRINT \"S\"\n"
     "400 K=0\n"
     "500 K=K+1\n"
     "600 IF K<1000 THEN 500\n"
     "700 PRINT \"E\"\n"
     "800 END\n",
     7.6},
    {"300 PRINT \"S\"\n"
     "400 K=0\n"
     "500 K=K+1\n"
     "510 A=K/K*K+K-K\n"
     "600 IF K<1000 THEN 500\n"
     "700 PRINT \"E\"\n"
     "800 END\n",
     20.7},
    {"300 PRINT \"S\"\n"
     "400 K=0\n"
     "500 K=K+1\n"
     "510 A=K/2*3+4-5\n"
     "600 IF K<1000 THEN 500\n"
     "700 PRINT \"E\"\n"
     "800 END\n",
     24.2},
    {"300 PRINT \"S\"\n"
     "400 K=0\n"
     "500 K=K+1\n"
     "510 A=K/2*3+4-5\n"
     "520 GOSUB 820\n"
     "600 IF K<1000 THEN 500\n"
     "700 PRINT \"E\"\n"
     "800 END\n"
     "820 RETURN\n",
     0},
    {"300 PRINT \"S\"\n"
     "400 K=0\n"
     "430 DIM M(5)\n"
     "500 K=K+1\n"
     "510 A=K/2*3+4-5\n"
     "520 GOSUB 820\n"
     "530 FOR L=1 TO 5\n"
     "540 NEXT L\n"
     "600 IF K<1000 THEN 500\n"
     "700 PRINT \"E\"\n"
     "800 END\n"
     "820 RETURN\n",
     0},
    {"300 PRINT \"S\"\n"
     "400 K=0\n"
     "430 DIM M(5)\n"
     "500 K=K+1\n"
     "510 A=K/2*3+4-5\n"
     "520 GOSUB 820\n"
     "530 FOR L=1 TO 5\n"
     "535 M(L)=A\n"
     "540 NEXT L\n"
     "600 IF K<1000 THEN 500\n"
     "700 PRINT \"E\"\n"
     "800 END\n"
     "820 RETURN\n",
     65.3},
    {"300 PRINT \"S\"\n"
     "400 K=0\n"
     "500 K=K+1\n"
     "530 A=K^2\n"
     "540 B=LOG(K)\n"
     "550 C=SIN(K)\n"
     "600 IF K<1000 THEN 500\n"
     "700 PRINT \"E\"\n"
     "800 END\n",
     45.5},
};

// Whether a row of the text screen reads exactly `text`.
bool ScreenHasRow(const QVHeadlessMachine& m, const char* text) {
    const uint16 screen = m.PeekWord(0x58);
    for (int row = 0; row < 24; ++row) {
        std::string s;
        for (int c = 0; c < 40; ++c) {
            const uint8 v = m.Peek((uint16)(screen + row * 40 + c)) & 0x7F;
            s += (char)(v < 0x40 ? v + 0x20 : v < 0x60 ? v - 0x40 : v);
        }
        const size_t first = s.find_first_not_of(' ');
        if (first != std::string::npos && s.substr(first, s.find_last_not_of(' ') - first + 1) == text)
            return true;
    }
    return false;
}

// Runs frames until the row shows; returns the frames run, or -1 past the limit.
int FramesUntilRow(QVHeadlessMachine& m, const char* text, int limit) {
    for (int f = 0; f < limit; ++f) {
        if (ScreenHasRow(m, text))
            return f;
        m.RunFrames(1);
    }
    return -1;
}

void Type(QVHeadlessMachine& m, const std::string& text) {
    const std::wstring wide(text.begin(), text.end());
    std::vector<uint8> codes;
    QVUITranslatePasteText(wide.c_str(), wide.size(), codes);
    for (uint8 code : codes)
        m.Sim().GetPokey().PushKey(code, false, true, false, true);
}

void BM_BasicRuggFeldman(benchmark::State& state) {
    const RuggFeldman& program = kPrograms[state.range(0) - 1];
    kqfastvector<uint8> kernel;
    if (!QVLoadKernelResource(174, kernel)) {
        state.SkipWithError("no built-in XL operating system");
        return;
    }
    int frames = -1;
    for (auto _ : state) {
        QVHeadlessMachine::Config config;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        QVHeadlessMachine m(config);
        m.Sim().SetBASICEnabled(true);
        m.Sim().ColdReset();
        m.Sim().Resume();
        if (FramesUntilRow(m, "READY", 600) < 0) {
            state.SkipWithError("BASIC did not start");
            return;
        }
        // The listing, then RUN on a clear screen; the typing is done when READY shows again.
        Type(m, program.mpListing);
        Type(m, "{clear}RUN\n");
        if (FramesUntilRow(m, "S", 20000) < 0) {
            state.SkipWithError("no \"S\"");
            return;
        }
        frames = FramesUntilRow(m, "E", 20000);
        if (frames < 0 || FramesUntilRow(m, "READY", 600) < 0) {
            state.SkipWithError("no \"E\" and READY");
            return;
        }
    }
    state.counters["frames"] = frames;
    state.counters["emulated_s"] = frames * kNTSCFrameSeconds;
    if (program.mRevCSeconds > 0)
        state.counters["revC_s"] = program.mRevCSeconds;
}
BENCHMARK(BM_BasicRuggFeldman)->DenseRange(1, 8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
