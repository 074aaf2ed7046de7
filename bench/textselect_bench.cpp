// What the screen text selection costs: one mouse move over a whole 40 x 24 text screen
// (the spans of every scanline rebuilt, O(lines)) and one copy of the whole screen as text
// (O(characters)), over a display list built by hand.
#include <frontend/ui/menus/uitextselect.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

class BenchTextScreen final : public IQVUITextScreen {
public:
    QVAnticEmulator::DLHistoryEntry mHistory[QVAnticEmulator::kMaxScanlines] = {};
    uint8 mMemory[0x10000] = {};

    BenchTextScreen() {
        for (int row = 0; row < 24; ++row)
            for (int line = 0; line < 8; ++line) {
                auto& e = mHistory[32 + row * 8 + line];
                e.mControl = 2;
                e.mDMACTL = 0x22;
                e.mPFAddress = (uint16)(0x9C40 + row * 40);
                e.mFlags = (uint8)((line == 0 ? 0x80 : 0) | 0x70);
            }
        for (int i = 0; i < 960; ++i)
            mMemory[0x9C40 + i] = (uint8)(0x21 + i % 26);
    }
    const QVAnticEmulator::DLHistoryEntry* GetDLHistory() override { return mHistory; }
    KQRect<sint32> GetFrameScanArea() override { return {34, 8, 222, 248}; }
    uint8 DebugAnticReadByte(uint16 address) override { return mMemory[address]; }
    bool IsMouseCaptured() override { return false; }
};

void BM_SelectWholeScreen(benchmark::State& state) {
    BenchTextScreen screen;
    QVUISetTextScreen(&screen);
    for (auto _ : state) {
        QVUITextSelectByBeamPosition(0, 8, 228, 248);
        benchmark::DoNotOptimize(QVUIGetTextSelection().mSpans.data());
    }
    QVUITextDeselect();
    QVUISetTextScreen(nullptr);
}
BENCHMARK(BM_SelectWholeScreen);

void BM_CopyWholeScreen(benchmark::State& state) {
    BenchTextScreen screen;
    QVUISetTextScreen(&screen);
    QVUITextSelectAll();
    std::wstring text;
    for (auto _ : state) {
        QVUITextCopyToString((QVTextCopyMode)state.range(0), text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * 960);
    QVUITextDeselect();
    QVUISetTextScreen(nullptr);
}
BENCHMARK(BM_CopyWholeScreen)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace
