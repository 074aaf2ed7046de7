// Online-play attention notices while the window may be in the background: flashing the
// window, a desktop notification (freedesktop Notifications on the D-Bus session bus) and a
// short chime on the default audio output, each switched by the user's preferences. Process-wide
// state, main thread only.
#pragma once

#include <base/types.h>

#include <cstddef>

struct SDL_Window;

namespace QVNetplay {

struct NotifyPrefs {
    bool flashWindow = false;
    bool desktopNotification = false;
    bool chime = false;
};

// The window notices flash; null for none.
void SetWindow(SDL_Window* window);
// Readies desktop notifications under `appName` ("QuelvanSDL" for null); always true. Without a
// session bus the desktop channel is skipped later, not counted.
bool Initialize(const char* appName);
// Ends desktop notifications and forgets the chime samples; an open chime stream stays.
void Shutdown();
// Borrowed 16-bit mono samples, kept alive by the caller until Shutdown or the next call; a rate
// of 0 or less means 44,100 Hz.
void SetChimeSample(const int16* samples, size_t count, int rate);
// Queues the chime once on the default playback device; nothing without samples.
void PlayChime();
// Raises one notice; the number of channels that took it, 0 to 3.
int Notify(const char* title, const char* body, const NotifyPrefs& prefs);

// For tests: how many times the chime's audio stream was opened.
uint32 ChimeStreamOpenCount();

}  // namespace QVNetplay
