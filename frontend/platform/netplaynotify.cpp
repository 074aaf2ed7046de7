/*
 * Tells the player about online-play events through up to three channels that share sNotify.
 * Notify tries each channel the preferences allow and counts them: the window flash goes straight
 * to SDL, the desktop text passes through BusText to PostDesktopNotification, and the chime goes
 * to PlayChime. The bus connection and the audio device are opened at first use and then kept, and
 * each is replaced when found dead. Initialize must run before a desktop notice can be posted,
 * while the window and the samples come from their own setters.
 */
#include <frontend/platform/netplaynotify.h>


#include <SDL.h>
#include <dbus/dbus.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace QVNetplay {

namespace {

struct NotifyState {
    SDL_Window* window = nullptr;
    const int16* chimeSamples = nullptr;
    size_t chimeCount = 0;
    int chimeRate = 44100;
    // Zero means that no device is open.
    SDL_AudioDeviceID chimeDevice = 0;
    // The rate the open device was made for; PlayChime compares it with chimeRate to notice new
    // samples at another rate.
    int chimeDeviceRate = 0;
    uint32 chimeOpens = 0;
    bool notificationsReady = false;
    std::string appName = "QuelvanSDL";
    DBusConnection* bus = nullptr;
};

NotifyState sNotify;

// The session bus, only where one is announced: the environment's address, or the per-user
// socket of the runtime folder. libdbus's own fallback could start a bus of its own, which
// nothing here wants.
DBusConnection* ConnectSessionBus() {
    std::string address;
    // A variable that is set but empty counts as missing, here and for the runtime folder.
    if (const char* env = getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
        address = env;
    } else if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            return nullptr;
        address = "unix:path=" + path;
    } else {
        return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    // A private connection belongs to this code alone. libdbus does not allow a shared one to be
    // closed, and CloseSessionBus needs to close it.
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
    if (!c) {
        dbus_error_free(&error);
        return nullptr;
    }
    if (!dbus_bus_register(c, &error)) {
        dbus_error_free(&error);
        // libdbus wants a private connection closed before its last reference is dropped.
        dbus_connection_close(c);
        dbus_connection_unref(c);
        return nullptr;
    }
    // With this flag on, libdbus ends the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    return c;
}

void CloseSessionBus() {
    if (!sNotify.bus)
        return;
    dbus_connection_close(sNotify.bus);
    dbus_connection_unref(sNotify.bus);
    sNotify.bus = nullptr;
}

// One freedesktop notification, handed to the bus without waiting for the service's answer.
// replaces_id 0 makes every post a notification of its own.
bool PostDesktopNotification(const char* title, const char* body) {
    if (!sNotify.notificationsReady)
        return false;
    // A dead connection is dropped first, so the same post can try a new one.
    if (sNotify.bus && !dbus_connection_get_is_connected(sNotify.bus))
        CloseSessionBus();
    if (!sNotify.bus)
        sNotify.bus = ConnectSessionBus();  // at the first post, so that start-up costs nothing
    if (!sNotify.bus)
        return false;
    DBusError error;
    dbus_error_init(&error);
    // Waits for the bus to answer. A service that is not running counts as absent, even if the bus
    // could start it on demand; the post then fails and is not counted.
    const bool served = dbus_bus_name_has_owner(sNotify.bus, "org.freedesktop.Notifications", &error);
    dbus_error_free(&error);
    if (!served)
        return false;
    DBusMessage* m = dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                  "org.freedesktop.Notifications", "Notify");
    if (!m)
        return false;
    dbus_message_set_no_reply(m, TRUE);
    // The append calls take the address of a value, so each argument needs a variable of its own.
    const char* app = sNotify.appName.c_str();
    const dbus_uint32_t replaces = 0;
    const char* icon = "";
    // In the notification protocol, -1 leaves the display time to the service.
    const dbus_int32_t expire = -1;
    DBusMessageIter args, actions, hints;
    dbus_message_iter_init_append(m, &args);
    // The order of the appends is the method's signature: application, replaced id, icon, title,
    // body, actions, hints, timeout. The first failure skips all the later steps.
    bool ok = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body);
    // An array without entries must still be opened and closed, or the signature would lack it.
    ok = ok && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions) &&
         dbus_message_iter_close_container(&args, &actions);
    ok = ok && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
         dbus_message_iter_close_container(&args, &hints);
    ok = ok && dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expire);
    ok = ok && dbus_connection_send(sNotify.bus, m, nullptr);
    // The connection holds its own reference to a queued message, so this one is released whether
    // or not the send worked.
    dbus_message_unref(m);
    if (!ok)
        return false;
    // No main loop runs the connection here, so the queued message has to be written out now.
    dbus_connection_flush(sNotify.bus);
    // Nothing here listens: drop whatever the bus sent us (its greeting, signals).
    while (DBusMessage* incoming = dbus_connection_pop_message(sNotify.bus))
        dbus_message_unref(incoming);
    return true;
}

// A valid UTF-8 text for the bus (libdbus refuses a message holding anything else).
const char* BusText(const char* text, std::string& storage) {
    // The result points either to the caller's text or into storage, so both must outlive its use.
    if (dbus_validate_utf8(text, nullptr))
        return text;
    // Each byte outside ASCII becomes one question mark, so a two-byte character in a damaged text
    // turns into two.
    storage.clear();
    for (const char* p = text; *p; ++p)
        storage += ((unsigned char)*p < 0x80) ? *p : '?';
    return storage.c_str();
}

}  // namespace

void SetWindow(SDL_Window* window) {
    sNotify.window = window;
}

bool Initialize(const char* appName) {
    // A repeated call keeps the first name until Shutdown.
    if (sNotify.notificationsReady)
        return true;
    sNotify.appName = appName ? appName : "QuelvanSDL";
    // The freedesktop service asks no permission; the bus is reached at the first post.
    sNotify.notificationsReady = true;
    return true;
}

void Shutdown() {
    sNotify.notificationsReady = false;
    CloseSessionBus();
    // The samples are borrowed, and the caller may free them after this.
    sNotify.chimeSamples = nullptr;
    sNotify.chimeCount = 0;
}

void SetChimeSample(const int16* samples, size_t count, int rate) {
    sNotify.chimeSamples = samples;
    sNotify.chimeCount = count;
    sNotify.chimeRate = rate > 0 ? rate : 44100;
}

void PlayChime() {
    if (!sNotify.chimeSamples || sNotify.chimeCount == 0)
        return;
    if (sNotify.chimeDevice) {
        // A device that went away with the audio subsystem reports itself stopped.
        const bool alive = SDL_GetAudioDeviceStatus(sNotify.chimeDevice) != SDL_AUDIO_STOPPED;
        // The device can be reused only at the rate it was opened for; otherwise it is closed and
        // opened again below.
        if (alive && sNotify.chimeDeviceRate == sNotify.chimeRate) {
            // The size is in bytes: 1,000 samples are 2,000 bytes. Chimes queued close together
            // play one after the other.
            SDL_QueueAudio(sNotify.chimeDevice, sNotify.chimeSamples, (Uint32)(sNotify.chimeCount * 2));
            return;
        }
        SDL_CloseAudioDevice(sNotify.chimeDevice);
        sNotify.chimeDevice = 0;
    }
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    SDL_AudioSpec want{};
    want.freq = sNotify.chimeRate;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    // Without a callback SDL plays what SDL_QueueAudio hands it.
    want.callback = nullptr;
    SDL_AudioSpec have{};
    // The final 0 allows no changes to the format, so SDL converts if the hardware differs and the
    // samples can be queued as they are.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device)
        return;
    ++sNotify.chimeOpens;
    sNotify.chimeDevice = device;
    sNotify.chimeDeviceRate = sNotify.chimeRate;
    // SDL opens devices paused.
    SDL_PauseAudioDevice(device, 0);
    SDL_QueueAudio(device, sNotify.chimeSamples, (Uint32)(sNotify.chimeCount * 2));
}

int Notify(const char* title, const char* body, const NotifyPrefs& prefs) {
    int count = 0;
    if (prefs.flashWindow && sNotify.window && SDL_FlashWindow(sNotify.window, SDL_FLASH_UNTIL_FOCUSED) == 0)
        ++count;
    if (prefs.desktopNotification) {
        // Declared here so that converted text lives until the post has finished.
        std::string titleStorage, bodyStorage;
        if (PostDesktopNotification(BusText(title ? title : "QuelvanSDL", titleStorage),
                                    BusText(body ? body : "", bodyStorage)))
            ++count;
    }
    if (prefs.chime && sNotify.chimeSamples && sNotify.chimeCount) {
        PlayChime();
        ++count;
    }
    return count;
}

uint32 ChimeStreamOpenCount() {
    return sNotify.chimeOpens;
}

}  // namespace QVNetplay
