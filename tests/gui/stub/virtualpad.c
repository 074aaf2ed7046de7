/* A game controller for the window tests of the emulator program, preloaded into it
 * (LD_PRELOAD): once the program has started SDL's game controller subsystem, an SDL virtual
 * controller named "Test pad" is attached, and while the program polls its events the pad
 * follows the words in the file that QV_TEST_PAD names ("left", "right", "up", "down" for the
 * D-pad, "a" for the south button, "b" for the east one, "back" and "start"; anything else or an
 * empty file lets go), read again every
 * 50 ms. The program itself is not changed: it sees one more controller. */
#define _GNU_SOURCE
#include <SDL.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SDL_Joystick* g_pad;
static Uint32 g_lastRead;

static void PadAttach(void) {
    SDL_VirtualJoystickDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0)
        g_pad = SDL_JoystickOpen(index);
    fprintf(stderr, "virtual pad: %s\n", g_pad ? "attached" : SDL_GetError());
}

static void PadFollowFile(void) {
    const char* path = getenv("QV_TEST_PAD");
    const Uint32 now = SDL_GetTicks();
    if (!g_pad || !path || (g_lastRead && now - g_lastRead < 50))
        return;
    g_lastRead = now;
    char words[256] = "";
    FILE* f = fopen(path, "r");
    if (f) {
        const size_t n = fread(words, 1, sizeof words - 1, f);
        words[n] = 0;
        fclose(f);
    }
    static const struct {
        const char* word;
        int button;
    } kButtons[] = {{"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
                    {"up", SDL_CONTROLLER_BUTTON_DPAD_UP},     {"down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
                    {"a", SDL_CONTROLLER_BUTTON_A},           {"b", SDL_CONTROLLER_BUTTON_B},
                    {"back", SDL_CONTROLLER_BUTTON_BACK},     {"start", SDL_CONTROLLER_BUTTON_START}};
    for (size_t i = 0; i < sizeof kButtons / sizeof kButtons[0]; ++i) {
        int held = 0;
        for (char* w = words; *w;) {
            const size_t len = strcspn(w, " \t\r\n");
            held |= len == strlen(kButtons[i].word) && !strncmp(w, kButtons[i].word, len);
            w += len;
            w += strspn(w, " \t\r\n");
        }
        SDL_JoystickSetVirtualButton(g_pad, kButtons[i].button, (Uint8)held);
    }
}

int SDL_Init(Uint32 flags) {
    int (*real)(Uint32) = (int (*)(Uint32))dlsym(RTLD_NEXT, "SDL_Init");
    const int result = real(flags);
    if (result == 0 && (flags & SDL_INIT_GAMECONTROLLER) && !g_pad)
        PadAttach();
    return result;
}

int SDL_PollEvent(SDL_Event* event) {
    static int (*real)(SDL_Event*);
    if (!real)
        real = (int (*)(SDL_Event*))dlsym(RTLD_NEXT, "SDL_PollEvent");
    PadFollowFile();
    return real(event);
}
