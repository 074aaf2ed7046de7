// Heap use of the host input hot paths under the address sanitizer's allocation hooks: a key
// press through the key map, its release, typed text and the joystick manager's Poll allocate
// nothing (skipped in builds without the sanitizer).
#include <frontend/input/joysticksdl.h>
#include <frontend/input/keyboardsdl.h>
#include <frontend/input/keymap.h>

#include <gtest/gtest.h>

#include <memory>

namespace hostinputalloc_sdl_test {

long g_hostAllocCount = 0;
bool g_hostAllocCounting = false;

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                        void (*free_hook)(const volatile void*));
void HostAllocHook(const volatile void*, size_t) {
    if (g_hostAllocCounting)
        ++g_hostAllocCount;
}
void HostFreeHook(const volatile void*) {}
bool InstallHostAllocHook() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(HostAllocHook, HostFreeHook) != 0;
    return installed;
}
#else
bool InstallHostAllocHook() { return false; }
#endif

class NullPokey final : public IQVKeyboardPokey {
public:
    void PushKey(uint8, bool, bool, bool, bool) override { ++mKeys; }
    void PushRawKey(uint8, bool) override { ++mKeys; }
    void ReleaseRawKey(uint8, bool) override {}
    void ReleaseAllRawKeys(bool) override {}
    void SetShiftKeyState(bool, bool) override {}
    void SetControlKeyState(bool) override {}
    void SetBreakKeyState(bool, bool) override {}
    bool CanPushKey(uint8) const override { return true; }
    int mKeys = 0;
};

class NullSink final : public IQVJoystickSink {
public:
    sint32 RegisterInputUnit(const QVInputUnitIdentifier&, const wchar_t*) override { return 0; }
    void UnregisterInputUnit(sint32) override {}
    void OnButtonDown(uint32, uint32) override { ++mPosts; }
    void OnButtonUp(uint32, uint32) override { ++mPosts; }
    void OnAxisInput(uint32, uint32, sint32, sint32) override { ++mPosts; }
    int mPosts = 0;
};

TEST(HostInputAlloc, KeysTextAndPollAllocateNothing) {
    if (!InstallHostAllocHook())
        GTEST_SKIP() << "needs the address sanitizer's allocation hooks";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0);
    g_kbdOpts = {};
    QVUIInitVirtualKeyMap(g_kbdOpts);
    NullPokey pokey;
    QVInputSDL3_InitTargets(&pokey, nullptr, nullptr, nullptr);
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym = {SDL_SCANCODE_A, 'a', KMOD_LCTRL, 0};
    SDL_Event up = down;
    up.type = SDL_KEYUP;

    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    SDL_Joystick* pad = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&desc));
    NullSink sink;
    std::unique_ptr<QVJoystickManagerSDL3> manager(QVCreateJoystickManager());
    manager->InitWithSink(&sink);

    uint32 frame = 0;
    for (int i = 0; i < 100; ++i) {
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, (Uint8)(i & 1));
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, (Sint16)(i * 300));
        SDL_JoystickUpdate();
        // The first pass may set up what the handlers keep for good (function-local statics).
        g_hostAllocCounting = i > 0;
        QVInputSDL3_HandleKeyDown(down.key);
        QVInputSDL3_HandleKeyUp(up.key);
        QVInputSDL3_HandleTextInput("Hello, \xC3\xA9!");
        manager->Poll();
        for (int k = 0; k < 10; ++k)  // the keys that wait go out one a frame
            QVInputSDL3_DeliverHeldKeys(++frame);
        g_hostAllocCounting = false;
    }
    EXPECT_EQ(g_hostAllocCount, 0);
    EXPECT_EQ(pokey.mKeys, 100 * 10);  // Ctrl+A and nine characters
    EXPECT_GE(sink.mPosts, 100);

    manager.reset();
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(0);
    QVInputSDL3_InitTargets(nullptr, nullptr, nullptr, nullptr);
    SDL_Quit();
}

}  // namespace hostinputalloc_sdl_test
