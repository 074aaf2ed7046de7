// ANTIC and GTIA through the machine-cycle loop: one emulated second (60 NTSC frames) of a
// mode 2 screen with players, missiles and a display-list interrupt on every text line, with
// the vector paths off and on. "Video" runs the chips with a CPU that does nothing, so its
// cost is the chips' and the loop's; "TextOnly" the same screen without objects and interrupts;
// "WithCPU" runs the main 6502 with the interrupt handlers (WSYNC, colour and position writes)
// as well; "WithDisplay" is "Video" with the frame pipeline posting every frame to a display
// (default settings: 8-bit frames, palette-level correction, the artifacting engine idle).
#include "../tests/chips/video/videotestdisplay.h"
#include "../tests/chips/video/videotestmachine.h"

#include <base/cpufeatures.h>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace videotest;

constexpr uint32 kCyclesPerSecond = 60 * 262 * 114;

struct IdleCPU {
    void Cycle(Machine&) {}
};

void SetUpScreen(Machine& m) {
    // 24 mode 2 lines with DLIs, text and font from a fixed pattern.
    std::vector<uint8> dl = {0x70, 0x70, 0x70, 0xC2, 0x00, 0x40};
    for (int i = 0; i < 22; ++i)
        dl.push_back(0x82);
    dl.insert(dl.end(), {0x02, 0x41, 0x00, 0x30});
    for (size_t i = 0; i < dl.size(); ++i)
        m.mRAM[0x3000 + i] = dl[i];
    for (uint32 i = 0; i < 960; ++i)
        m.mRAM[0x4000 + i] = (uint8)(i * 7);
    for (uint32 i = 0; i < 1024; ++i)
        m.mRAM[0xE000 + i] = (uint8)(i * 13 + (i >> 3));
    for (uint32 i = 0; i < 1024; ++i)
        m.mRAM[0x8000 + i] = (uint8)((i & 8) ? 0x3C : 0x7E);

    m.mAntic.WriteByte(0x02, 0x00);
    m.mAntic.WriteByte(0x03, 0x30);
    m.mAntic.WriteByte(0x09, 0xE0);
    m.mAntic.WriteByte(0x07, 0x80);
    m.mAntic.WriteByte(0x01, 0x02);
    m.mAntic.WriteByte(0x00, 0x2E);
    m.mAntic.WriteByte(0x0E, 0xC0);
    m.Write(0xD01D, 0x03);
    for (uint8 i = 0; i < 4; ++i) {
        m.Write((uint16)(0xD000 + i), (uint8)(60 + 30 * i));
        m.Write((uint16)(0xD004 + i), (uint8)(70 + 30 * i));
        m.Write((uint16)(0xD012 + i), (uint8)(0x28 + 0x20 * i));
    }
    m.Write(0xD017, 0x0E);
    m.Write(0xD018, 0x94);
    m.Write(0xD01B, 0x01);
    m.mGTIA.SetDefectMode(QVGTIADefectMode::kNone);
}

// The same text screen without objects or interrupts.
void SetUpTextOnly(Machine& m) {
    SetUpScreen(m);
    m.mAntic.WriteByte(0x00, 0x22);
    m.mAntic.WriteByte(0x0E, 0x00);
    m.Write(0xD01D, 0x00);
    for (uint8 i = 0; i < 8; ++i)
        m.Write((uint16)(0xD000 + i), 0);
    for (uint8 i = 0; i < 5; ++i)
        m.Write((uint16)(0xD00D + i), 0);
}

void LoadProgram(Machine& m, RealCPU& cpu) {
    // Main: JMP *. NMI: BIT NMIST / BPL vbi; DLI: PHA, LDA $0600, STA WSYNC, STA COLBK,
    // INC $0600, PLA, RTI; VBI: INC $0601, LDA $0601, STA HPOSP0, STA NMIRES, RTI.
    m.Load(0x2000, {0x4C, 0x00, 0x20});
    m.Load(0x2100, {0x2C, 0x0F, 0xD4, 0x10, 0x0F, 0x48, 0xAD, 0x00, 0x06, 0x8D, 0x0A, 0xD4, 0x8D, 0x1A, 0xD0,
                    0xEE, 0x00, 0x06, 0x68, 0x40, 0xEE, 0x01, 0x06, 0xAD, 0x01, 0x06, 0x8D, 0x00, 0xD0, 0x8D,
                    0x0F, 0xD4, 0x40});
    m.Load(0xFFFA, {0x00, 0x21});
    cpu.CPU().SetPC(0x2000);
}

template<class CPU>
__attribute__((noinline)) void RunEmulatedSecond(Machine& m, CPU& cpu) {
    m.Run(cpu, kCyclesPerSecond);
}

// One emulated second per iteration after a frame of warm-up; the argument switches the vector
// paths off (0) or on (1).
template<class CPU>
void MeasureSeconds(benchmark::State& state, Machine& m, CPU& cpu) {
    CPUEnableExtensions(state.range(0) ? CPUCheckForExtensions() : 0);
    m.mbRecording = false;
    m.RunFrames(cpu, 1);
    for (auto _ : state)
        RunEmulatedSecond(m, cpu);
    state.counters["cycles/s"] = benchmark::Counter((double)kCyclesPerSecond * (double)state.iterations(),
                                                    benchmark::Counter::kIsRate);
    CPUEnableExtensions(0);
}

void BM_Video(benchmark::State& state) {
    auto m = std::make_unique<Machine>();
    IdleCPU cpu;
    SetUpScreen(*m);
    MeasureSeconds(state, *m, cpu);
}
BENCHMARK(BM_Video)->Arg(0)->Arg(1)->ArgName("vector")->Unit(benchmark::kMillisecond);

void BM_VideoWithDisplay(benchmark::State& state) {
    FakeDisplay display;
    auto m = std::make_unique<Machine>();
    IdleCPU cpu;
    SetUpScreen(*m);
    m->mGTIA.SetVideoOutput(&display);
    m->mbDriveFrames = true;
    MeasureSeconds(state, *m, cpu);
    display.mPosted.clear();
    m->mGTIA.SetVideoOutput(nullptr);
}
BENCHMARK(BM_VideoWithDisplay)->Arg(0)->Arg(1)->ArgName("vector")->Unit(benchmark::kMillisecond);

void BM_VideoTextOnly(benchmark::State& state) {
    auto m = std::make_unique<Machine>();
    IdleCPU cpu;
    SetUpTextOnly(*m);
    MeasureSeconds(state, *m, cpu);
}
BENCHMARK(BM_VideoTextOnly)->Arg(0)->Arg(1)->ArgName("vector")->Unit(benchmark::kMillisecond);

void BM_VideoWithCPU(benchmark::State& state) {
    auto m = std::make_unique<Machine>();
    RealCPU cpu(*m);
    SetUpScreen(*m);
    LoadProgram(*m, cpu);
    MeasureSeconds(state, *m, cpu);
}
BENCHMARK(BM_VideoWithCPU)->Arg(0)->Arg(1)->ArgName("vector")->Unit(benchmark::kMillisecond);

}  // namespace
