// The input manager's per-frame cost: 1,000 button events and one Poll per emulated frame with
// 20 maps over 8 controllers (BM_InputFrame), and Poll alone (BM_InputPoll, target at most 2 us).
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>

#include <core/scheduler.h>

#include <tests/frontend/input/inputfakes.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct BenchInput {
    BenchInput() {
        ports.mLog.mbEnabled = false;
        manager.Init(&fast, &slow, static_cast<IQVInputPokey*>(nullptr), &ports, nullptr);
        // Joysticks, paddles, keypad, driving, keyboard controller, tablet, trak-ball, PowerPad.
        const uint32 types[8] = {1, 2, 11, 14, 15, 8, 12, 17};
        for (uint32 i = 0; i < 20; ++i) {
            QVInputMap* m = new QVInputMap;
            m->AddController(types[i % 8], i % 4);
            for (uint32 k = 0; k < 8; ++k)
                m->AddMapping(0x10 + (i * 8 + k) % 64, 0, ((k % 4) << 16) | (k < 4 ? 0x100 + k : k - 4));
            m->AddMapping(0x2000, 0, 0x00540800);  // a relative ramp from a stick axis
            manager.AddInputMap(m);
            manager.ActivateInputMap(m, true);
        }
        manager.OnAxisInput(0, 0x2000, 30000, 30000);
    }
    ~BenchInput() { manager.Shutdown(); }

    QVScheduler fast, slow;
    // The tests' recording ports, with their log off.
    inputfakes::FakePortManager ports;
    QVInputManager manager;
};

void BM_InputFrame(benchmark::State& state) {
    BenchInput b;
    uint32 frame = 0;
    for (auto _ : state) {
        for (uint32 e = 0; e < 1000; ++e) {
            const uint32 id = 0x10 + (e * 7 + frame) % 64;
            if (e & 1)
                b.manager.OnButtonDown(e & 3, id);
            else
                b.manager.OnButtonUp((e >> 1) & 3, id);
        }
        b.manager.Poll(1.0f / 60);
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_InputFrame);

void BM_InputPoll(benchmark::State& state) {
    BenchInput b;
    // Half the buttons held, so auto-fire mappings run in Poll.
    for (uint32 id = 0x10; id < 0x50; id += 2)
        b.manager.OnButtonDown(0, id);
    for (auto _ : state)
        b.manager.Poll(1.0f / 60);
}
BENCHMARK(BM_InputPoll);

}  // namespace
