// The snapshot disk's compressor (".dumpsnap") over the 64 KB RAM image of a running program:
// the built-in BASIC on the built-in XL operating system, a program typed in and left running a
// loop that fills an array and prints.
#include <core/resources.h>
#include <debugger/commands/cmdsnapshot.h>
#include <frontend/ui/menus/uipaste.h>
#include <machine/headlessmachine.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_SnapshotCompressRunningProgram(benchmark::State& state) {
    kqfastvector<uint8> kernel;
    if (!QVLoadKernelResource(174, kernel)) {
        state.SkipWithError("no built-in XL operating system");
        return;
    }
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    QVHeadlessMachine m(config);
    m.Sim().SetBASICEnabled(true);
    m.Sim().ColdReset();
    m.Sim().Resume();
    m.RunFrames(200);
    const std::wstring program =
        L"10 DIM A(500),B$(100)\n20 FOR I=0 TO 500:A(I)=I*I:NEXT I\n30 B$=\"SNAPSHOT\"\n"
        L"40 FOR J=1 TO 1E9:PRINT J;B$;A(J-INT(J/500)*500):NEXT J\nRUN\n";
    std::vector<uint8> codes;
    QVUITranslatePasteText(program.c_str(), program.size(), codes);
    for (uint8 code : codes)
        m.Sim().GetPokey().PushKey(code, false, true, false, true);
    m.RunFrames(1200);
    const std::vector<uint8> image(m.Sim().GetRawMemory(), m.Sim().GetRawMemory() + 65536);
    size_t packed = 0;
    for (auto _ : state) {
        kqfastvector<uint8> out;
        QVSnapshotCompress(image.data(), (uint32)image.size(), out);
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["packed_bytes"] = (double)packed;
    state.SetBytesProcessed((int64_t)state.iterations() * 65536);
}
BENCHMARK(BM_SnapshotCompressRunningProgram)->Unit(benchmark::kMillisecond);

}  // namespace
