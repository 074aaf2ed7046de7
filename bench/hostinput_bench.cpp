// The host input paths: a key-map lookup (one binary search, 10^6 per iteration), the joystick
// manager's Poll over 4 virtual gamepads (target at most 10 us per frame) and the input
// manager's RebuildMappings with the 13 default maps active (target at most 200 us; every map
// toggle runs it).
#include <frontend/input/inputmanager.h>
#include <frontend/input/joysticksdl.h>
#include <frontend/input/keymap.h>

#include <core/scheduler.h>

#include <tests/frontend/input/inputfakes.h>

#include <benchmark/benchmark.h>

#include <SDL.h>

namespace hostinput_bench {

void BM_KeyMapLookup(benchmark::State& state) {
    QVUIKeyboardOptions opts;
    QVUIInitVirtualKeyMap(opts);
    const uint32 keys[8] = {'A', 'Q', 0x26, 0x0D, 0x71, 0x76, '7', 0xBA};
    for (auto _ : state) {
        // The sum uses up the results, so that the compiler cannot drop the lookups.
        uint32 sum = 0;
        for (uint32 i = 0; i < 1000000; ++i) {
            uint32 r = 0;
            // The flags come from bits of i, so the mix of keys and flags repeats every 32 passes.
            // The last flag is set for index 2 alone, the key 0x26.
            if (QVUIGetScanCodeForVirtualKey(keys[i & 7], false, (i & 8) != 0, (i & 16) != 0, (i & 7) == 2, r))
                sum += r;
            // A second lookup in the same pass, by character instead of key: 'a' to 'p' in turn.
            if (QVUIGetScanCodeForCharacter32('a' + (i & 15), r))
                sum += r;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_KeyMapLookup)->Unit(benchmark::kMillisecond);

// Stands in for the input manager as the receiver of events and just counts them, so the time
// measured is the joystick manager's own.
class CountingSink final : public IQVJoystickSink {
public:
    // Units are numbered 0, 1, 2 and so on; unregistering does not lower the count, so a number is
    // not given out twice.
    sint32 RegisterInputUnit(const QVInputUnitIdentifier&, const wchar_t*) override { return mUnits++; }
    void UnregisterInputUnit(sint32) override {}
    void OnButtonDown(uint32, uint32) override { ++mPosts; }
    void OnButtonUp(uint32, uint32) override { ++mPosts; }
    void OnAxisInput(uint32, uint32, sint32, sint32) override { ++mPosts; }
    sint32 mUnits = 0;
    uint32 mPosts = 0;
};

void BM_JoystickPoll4Gamepads(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    SDL_Joystick* pads[4];
    for (int i = 0; i < 4; ++i) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // Attaching returns a device index, which the open turns into the handle needed to move
        // the axis. The pads exist before the manager is initialised.
        pads[i] = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&desc));
    }
    CountingSink sink;
    QVJoystickManagerSDL3* manager = QVCreateJoystickManager();
    manager->InitWithSink(&sink);
    Sint16 v = 0;
    for (auto _ : state) {
        // One stick moves every frame: four axis posts and the occasional direction.
        v = (Sint16)(v + 997);
        // v wraps through the whole signed range: after 32 steps it is 31904, and the next gives
        // 32901, which becomes -32635.
        SDL_JoystickSetVirtualAxis(pads[0], SDL_CONTROLLER_AXIS_LEFTX, v);
        // SDL applies a virtual axis value at the next update; without this call Poll would see
        // the old position.
        SDL_JoystickUpdate();
        benchmark::DoNotOptimize(manager->PollWithResult());
    }
    // The manager goes first, while its sink, the open pads and SDL still exist.
    delete manager;
    for (SDL_Joystick* j : pads)
        SDL_JoystickClose(j);
    while (SDL_NumJoysticks() > 0)
        SDL_JoystickDetachVirtual(0);
    SDL_Quit();
}
BENCHMARK(BM_JoystickPoll4Gamepads)->Unit(benchmark::kMicrosecond);

void BM_RebuildDefaultMaps(benchmark::State& state) {
    QVScheduler fast, slow;
    inputfakes::FakePortManager ports;
    // With the log off, recording port changes neither costs time nor uses up memory.
    ports.mLog.mbEnabled = false;
    QVInputManager manager;
    manager.Init(&fast, &slow, static_cast<IQVInputPokey*>(nullptr), &ports, nullptr);
    manager.ResetToDefaults();
    for (uint32 i = 0; i < manager.GetInputMapCount(); ++i) {
        QVInputMap* map = nullptr;
        manager.GetInputMapByIndex(i, &map);
        manager.ActivateInputMap(map, true);
        // Gives back the reference that GetInputMapByIndex handed out; the map is not used here
        // after this.
        map->Release();
    }
    for (auto _ : state)
        manager.RebuildMappings();
    manager.Shutdown();
}
BENCHMARK(BM_RebuildDefaultMaps)->Unit(benchmark::kMicrosecond);

}  // namespace hostinput_bench
