// The online-play notice's window flash under an X server with a window manager: a window in
// the background that flashes is marked as demanding attention (_NET_WM_STATE, read by xprop).
#include "guitestsupport.h"

#include <frontend/platform/netplaynotify.h>

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <string>
#include <thread>

namespace netplaynotify_window_test {

void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string WmState(unsigned long xid) {
    std::string out;
    guitest::Shell("xprop -id " + std::to_string(xid) + " _NET_WM_STATE", &out);
    return out;
}

TEST(NetplayNotifyWindow, FlashMarksABackgroundWindowAsDemandingAttention) {
    std::string error;
    if (!guitest::InitVideo(&error))
        GTEST_SKIP() << error;
    SDL_Window* target = SDL_CreateWindow("qv flash target", 0, 0, 320, 200, SDL_WINDOW_SHOWN);
    ASSERT_TRUE(target) << SDL_GetError();
    PumpFor(300);
    SDL_Window* front = SDL_CreateWindow("qv flash front", 40, 40, 320, 200, SDL_WINDOW_SHOWN);
    ASSERT_TRUE(front) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(target, &info)) << SDL_GetError();
    const unsigned long xid = (unsigned long)info.info.x11.window;
    // The newer window takes the focus; the flash only marks a window without it.
    for (int i = 0; i < 50 && (SDL_GetWindowFlags(target) & SDL_WINDOW_INPUT_FOCUS); ++i) {
        SDL_RaiseWindow(front);
        PumpFor(100);
    }
    ASSERT_FALSE(SDL_GetWindowFlags(target) & SDL_WINDOW_INPUT_FOCUS);
    EXPECT_EQ(WmState(xid).find("_NET_WM_STATE_DEMANDS_ATTENTION"), std::string::npos);

    QVNetplay::NotifyPrefs prefs;
    prefs.flashWindow = true;
    EXPECT_EQ(QVNetplay::Notify("t", "b", prefs), 0);  // no window set yet
    QVNetplay::SetWindow(target);
    EXPECT_EQ(QVNetplay::Notify("t", "b", prefs), 1);
    bool marked = false;
    for (int i = 0; i < 50 && !marked; ++i) {
        PumpFor(100);
        marked = WmState(xid).find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
    }
    EXPECT_TRUE(marked) << WmState(xid);
    QVNetplay::SetWindow(nullptr);
    SDL_DestroyWindow(front);
    SDL_DestroyWindow(target);
}

}  // namespace netplaynotify_window_test
