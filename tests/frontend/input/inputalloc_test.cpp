// Heap use of the input manager's hot paths, counted by replacing the global allocation
// functions of the test binary: dispatch and Poll allocate nothing, a button's table entry is
// made once, on its first press.
#include "inputfakes.h"

#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>

#include <gtest/gtest.h>

#include <cstdlib>

static long g_inputAllocCount = 0;
static bool g_inputAllocCounting = false;

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer its allocation hooks see every allocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                        void (*free_hook)(const volatile void*));

static void InputAllocHook(const volatile void*, size_t) {
    if (g_inputAllocCounting)
        ++g_inputAllocCount;
}

static void InputFreeHook(const volatile void*) {}

static bool InstallInputAllocHook() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(InputAllocHook, InputFreeHook) != 0;
    return installed;
}
#else
extern "C" void* __libc_malloc(size_t);
// Counts every malloc of the process and passes it on.
extern "C" void* malloc(size_t n) {
    if (g_inputAllocCounting)
        ++g_inputAllocCount;
    return __libc_malloc(n);
}

static bool InstallInputAllocHook() { return true; }
#endif

namespace inputalloc_test {

using namespace inputfakes;

// Allocations made while f runs.
template<class F>
long CountAllocations(F&& f) {
    g_inputAllocCount = 0;
    g_inputAllocCounting = true;
    f();
    g_inputAllocCounting = false;
    return g_inputAllocCount;
}

static void* volatile g_inputAllocSink;

TEST(InputAllocations, DispatchAndPollAllocateNothing) {
    ASSERT_TRUE(InstallInputAllocHook());
    // The counter itself sees an allocation.
    EXPECT_EQ(CountAllocations([] { g_inputAllocSink = new char[16]; }), 1);
    delete[] (char*)g_inputAllocSink;

    QVScheduler fast, slow;
    FakePortManager ports;
    ports.mLog.mbEnabled = false;  // the log's own strings would count
    FakePokey pokey;
    QVInputManager manager;
    manager.Init(&fast, &slow, &pokey, &ports, nullptr);
    std::vector<QVInputMap*> maps;
    // Twenty maps over eight controllers, with every trigger mode.
    const uint32 types[8] = {1, 2, 3, 11, 12, 14, 15, 17};
    for (uint32 i = 0; i < 20; ++i) {
        QVInputMap* m = new QVInputMap;
        m->AddRef();
        m->AddController(types[i % 8], i % 8 < 2 ? i % 4 : (i % 8) % 4);
        for (uint32 k = 0; k < 8; ++k)
            m->AddMapping(0x10 + (i * 8 + k) % 64, 0, ((k % 7) << 16) | (k < 4 ? 0x100 + k : 0) | 0x00550000 * (k == 4));
        m->AddMapping(kQVInputCode_MouseHoriz, 0, 0x0103);
        manager.AddInputMap(m);
        manager.ActivateInputMap(m, true);
        maps.push_back(m);
    }
    ASSERT_GE(manager.GetControllerCount(), 8u);

    // A first pass makes the table entries (keys and mouse directions, each on its first press)
    // and the mouse controller's scheduler events; a second pass allocates nothing.
    auto frames = [&](int first, int end) {
        for (int frame = first; frame < end; ++frame) {
            for (uint32 e = 0; e < 1000; ++e) {
                const uint32 id = 0x10 + (e * 7 + frame) % 64;
                if (e & 1)
                    manager.OnButtonDown(e & 3, id);
                else
                    manager.OnButtonUp((e >> 1) & 3, id);
            }
            manager.OnMouseMove(0, frame - 25, 3);
            manager.OnAxisInput(0, 0x2000, frame * 100, frame * 100);
            manager.Poll(1.0f / 60);
        }
    };
    EXPECT_GT(CountAllocations([&] { frames(0, 50); }), 0);
    EXPECT_EQ(CountAllocations([&] { frames(0, 50); }), 0);

    // A new input's entry: at most one allocation (its bucket may have room already).
    EXPECT_LE(CountAllocations([&] { manager.OnButtonDown(0, 0x1234); }), 1);
    EXPECT_EQ(CountAllocations([&] {
                  manager.OnButtonUp(0, 0x1234);
                  manager.OnButtonDown(3, 0x1234);
              }),
              0);

    manager.Shutdown();
    for (QVInputMap* m : maps)
        m->Release();
}

}  // namespace inputalloc_test
