// The host keyboard routing on real SDL (dummy video driver): a table of key presses with their
// options and mapped inputs against the calls that reach recording fakes of POKEY, GTIA, the
// input manager and the machine; typed text and its UTF-8 decoding; the rule that drops the text
// event following a key the key map typed, met with SDL's own queue; releases, release-all and
// the console callback. On the whole machine, keys typed through the routing reach POKEY and
// the built-in BASIC's screen in the Cooked, Raw and Full Scan modes.
#include <frontend/input/inputcontroller.h>
#include <frontend/input/keyboardsdl.h>
#include <frontend/input/keymap.h>

#include <chips/audio/pokey.h>
#include <chips/video/gtia.h>
#include <core/resources.h>
#include <machine/headlessmachine.h>
#include <machine/simulator.h>

#include <support/screenrow.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace keyboardsdl_test {

using Calls = std::vector<std::string>;

class Recorder final : public IQVKeyboardPokey,
                       public IQVKeyboardConsole,
                       public IQVKeyboardInputs,
                       public IQVKeyboardMachine {
public:
    Calls mCalls;
    std::set<uint32> mMapped;
    IQVInputConsoleCallback* mpCallback = nullptr;

    void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[96];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        mCalls.push_back(buf);
    }
    Calls Take() { return std::exchange(mCalls, {}); }

    void PushKey(uint8 code, bool isRepeat, bool useQueue, bool flushQueue, bool allowFast) override {
        Add("key %02x r%d%d%d%d", code, isRepeat, useQueue, flushQueue, allowFast);
    }
    void PushRawKey(uint8 code, bool immediate) override { Add("raw %02x i%d", code, immediate); }
    void ReleaseRawKey(uint8 code, bool immediate) override { Add("rawup %02x i%d", code, immediate); }
    void ReleaseAllRawKeys(bool immediate) override { Add("rawupall i%d", immediate); }
    void SetShiftKeyState(bool down, bool immediate) override { Add("shift %d i%d", down, immediate); }
    void SetControlKeyState(bool down) override { Add("ctrl %d", down); }
    void SetBreakKeyState(bool down, bool immediate) override { Add("break %d i%d", down, immediate); }
    bool CanPushKey(uint8) const override { return mbTaken; }
    bool mbTaken = true;  // whether the machine took the last key
    void SetConsoleSwitch(uint8 bits, bool down) override { Add("console %d %d", bits, down); }
    bool IsInputMapped(uint32, uint32 id) const override { return mMapped.count(id) != 0; }
    void OnButtonDown(uint32 unit, uint32 id) override { Add("down %u:%x", unit, id); }
    void OnButtonUp(uint32 unit, uint32 id) override { Add("up %u:%x", unit, id); }
    void ReleaseButtons(uint32 first, uint32 last) override { Add("upall %x-%x", first, last); }
    void SetConsoleCallback(IQVInputConsoleCallback* cb) override { mpCallback = cb; }
    void SetRestrictedMode(bool restricted) override { Add("restricted %d", restricted); }
    void DumpMaps(uint32) override {}
    void ColdReset() override { Add("coldreset"); }
    void WarmReset() override { Add("warmreset"); }
    void Resume() override { Add("resume"); }
};

SDL_Event KeyEvent(bool down, SDL_Scancode sc, SDL_Keycode sym, uint16 mod, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.timestamp = SDL_GetTicks();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event TextEvent(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.type = SDL_TEXTINPUT;
    snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

int QueuedEvents() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void StartSDL() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
}

class KeyboardSDLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSDL(); }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_SetModState(KMOD_NONE);
        g_kbdOpts = {};
        g_kbdOpts.rawKeys = false;
        QVUIInitVirtualKeyMap(g_kbdOpts);
        QVInputSDL3_InitTargets(&mRec, &mRec, &mRec, &mRec);
        QVInputSDL3_ReleaseAllKeys();
        mRec.Take();
    }
    void TearDown() override {
        QVInputSDL3_ReleaseAllKeys();
        QVInputSDL3_InitTargets(nullptr, nullptr, nullptr, nullptr);
        g_kbdOpts = {};
        QVUISetCustomKeyMap(nullptr, 0);
        QVUIInitVirtualKeyMap(g_kbdOpts);
    }

    Calls Press(SDL_Scancode sc, SDL_Keycode sym, uint16 mod, bool repeat = false) {
        const SDL_Event e = KeyEvent(true, sc, sym, mod, repeat);
        QVInputSDL3_HandleKeyDown(e.key);
        return Settle();
    }
    Calls Release(SDL_Scancode sc, SDL_Keycode sym) {
        const SDL_Event e = KeyEvent(false, sc, sym, KMOD_NONE);
        QVInputSDL3_HandleKeyUp(e.key);
        return Settle();
    }
    Calls Type(const char* utf8) {
        QVInputSDL3_HandleTextInput(utf8);
        return Settle();
    }
    // The calls so far and (while settling) those of the frames that follow, in which the keys
    // typed faster than the machine took them go out.
    Calls Settle() {
        for (int i = 0; i < 16 && mbSettle; ++i)
            QVInputSDL3_DeliverHeldKeys(++mFrame);
        return mRec.Take();
    }

    Recorder mRec;
    bool mbSettle = true;
    uint32 mFrame = 0;
};

TEST_F(KeyboardSDLTest, InitConnectsTheReceiversAndReleasesEverything) {
    QVInputSDL3_InitTargets(&mRec, &mRec, &mRec, &mRec);
    EXPECT_EQ(mRec.mpCallback, &QVInputSDL3_GetConsoleCallback());
    EXPECT_EQ(mRec.Take(), (Calls{"restricted 0", "shift 0 i1", "ctrl 0", "rawupall i1", "console 7 0"}));
}

TEST_F(KeyboardSDLTest, ScancodesToInputCodes) {
    const std::pair<int, uint32> cases[] = {{3, 0}, {4, 0x41}, {29, 0x5A}, {30, 0x31}, {39, 0x30}, {40, 0x0D},
                                            {49, 0xDC}, {50, 0}, {53, 0xC0}, {57, 0x14}, {69, 0x7B}, {70, 0},
                                            {72, 0x13}, {77, 0x23}, {82, 0x26}, {83, 0}, {88, 0x10D}, {98, 0x60},
                                            {99, 0x6E}, {100, 0}, {103, 0}, {226, 0}, {229, 0xA1}, {230, 0}};
    for (const auto& [sc, code] : cases)
        EXPECT_EQ(QVInputSDL3_ScancodeToInputCode((SDL_Scancode)sc), code) << sc;
}

// One key press: options, mapped input codes, the event, and every call it causes.
struct PressCase {
    const char* mpName;
    bool mbRaw, mbFullScan, mbOverlap, mbModOverlap;
    sint32 mLayout;
    std::set<uint32> mMapped;
    SDL_Scancode mScancode;
    SDL_Keycode mSym;
    uint16 mMod;
    bool mbRepeat;
    Calls mExpected;
};

TEST_F(KeyboardSDLTest, KeyPressesReachTheRightReceivers) {
    const SDL_Scancode A = SDL_SCANCODE_A, UP = SDL_SCANCODE_UP;
    const PressCase cases[] = {
        {"plain letter: left to its text", false, false, false, false, 0, {}, A, 'a', 0, false,
         {"down 0:41", "shift 0 i1", "ctrl 0"}},
        {"Ctrl+A cooked", false, false, false, false, 0, {}, A, 'a', KMOD_LCTRL, false,
         {"down 0:41", "shift 0 i1", "ctrl 1", "key bf r0011"}},
        {"Ctrl+A cooked repeat", false, false, false, false, 0, {}, A, 'a', KMOD_LCTRL, true,
         {"down 0:41", "key bf r1011"}},
        {"Ctrl+A raw", true, false, false, false, 0, {}, A, 'a', KMOD_RCTRL, false,
         {"down 0:41", "shift 0 i1", "ctrl 1", "raw bf i1"}},
        {"Ctrl+A raw repeat", true, false, false, false, 0, {}, A, 'a', KMOD_RCTRL, true, {"down 0:41"}},
        {"Ctrl+A full scan", true, true, false, false, 0, {}, A, 'a', KMOD_LCTRL, false,
         {"down 0:41", "shift 0 i1", "ctrl 1", "raw bf i0"}},
        {"mapped key, overlap off", true, false, false, false, 1, {0x41}, A, 'a', KMOD_LSHIFT, false, {"down 0:41"}},
        {"mapped key repeat still goes down", false, false, false, false, 1, {0x41}, A, 'a', 0, true, {"down 0:41"}},
        {"mapped key, overlap on", false, false, true, false, 1, {0x41}, A, 'a', 0, false,
         {"down 0:41", "shift 0 i1", "ctrl 0", "key 3f r0011"}},
        {"Alt: no input map, Alt flag in the lookup", false, false, false, false, 0, {0x30}, SDL_SCANCODE_0, '0',
         KMOD_LALT | KMOD_LCTRL | KMOD_LSHIFT, false, {"shift 1 i1", "ctrl 1", "key f2 r0011"}},
        {"AltGr is neither Ctrl nor Alt", false, false, false, false, 0, {}, SDL_SCANCODE_0, '0',
         KMOD_MODE | KMOD_LCTRL | KMOD_LSHIFT, false, {"down 0:30", "shift 1 i1", "ctrl 0"}},
        {"left Ctrl + right Alt is AltGr", false, false, false, false, 0, {}, SDL_SCANCODE_0, '0',
         KMOD_LCTRL | KMOD_RALT | KMOD_LSHIFT, false, {"shift 1 i1", "ctrl 0"}},
        {"left Shift mapped: left Shift+Up unshifted", false, false, false, false, 0, {0xA0}, UP, SDLK_UP,
         KMOD_LSHIFT, false, {"down 0:26", "shift 1 i1", "ctrl 0", "key 8e r0011"}},
        {"left Shift mapped: right Shift+Up shifted", false, false, false, false, 0, {0xA0}, UP, SDLK_UP,
         KMOD_RSHIFT, false, {"down 0:26", "shift 1 i1", "ctrl 0", "key ce r0011"}},
        {"both Ctrls mapped, modifier overlap on", false, false, false, true, 0, {0xA2, 0xA3}, UP, SDLK_UP,
         KMOD_LCTRL, false, {"down 0:26", "shift 0 i1", "ctrl 1", "key 0e r0011"}},
        {"both Ctrls mapped, modifier overlap off", false, false, false, false, 0, {0xA2, 0xA3}, UP, SDLK_UP,
         KMOD_LCTRL | KMOD_RCTRL, false, {"down 0:26", "shift 0 i1", "ctrl 1", "key 8e r0011"}},
        {"keypad Enter by scancode", false, false, false, false, 0, {}, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0,
         false, {"down 0:10d", "shift 0 i1", "ctrl 0", "key 0c r0011"}},
        {"keypad 5 has no binding", false, false, false, false, 1, {}, SDL_SCANCODE_KP_5, SDLK_KP_5, 0, false,
         {"down 0:65", "shift 0 i1", "ctrl 0"}},
        {"the host layout's character decides (de: Z on the Y key)", false, false, false, false, 0, {},
         SDL_SCANCODE_Y, 'z', KMOD_LCTRL, false, {"down 0:59", "shift 0 i1", "ctrl 1", "key 97 r0011"}},
        {"Raw layout: the keycode's key", true, false, false, false, 1, {}, SDL_SCANCODE_Y, 'z', 0, false,
         {"down 0:59", "shift 0 i1", "ctrl 0", "raw 17 i1"}},
        {"an unknown keycode falls back to the scancode", true, false, false, false, 1, {}, SDL_SCANCODE_SEMICOLON,
         0xF6, 0, false, {"down 0:ba", "shift 0 i1", "ctrl 0", "raw 02 i1"}},
        {"F2 is Start", false, false, false, false, 0, {}, SDL_SCANCODE_F2, SDLK_F2, 0, false,
         {"down 0:71", "shift 0 i1", "ctrl 0", "console 1 1"}},
        {"Start ignores repeats", false, false, false, false, 0, {}, SDL_SCANCODE_F2, SDLK_F2, 0, true,
         {"down 0:71"}},
        {"Shift+F7 is Break", false, true, false, false, 0, {}, SDL_SCANCODE_F7, SDLK_F7, KMOD_LSHIFT, false,
         {"down 0:76", "shift 1 i1", "ctrl 0", "break 1 i0"}},
        {"Num Lock has no key", false, false, false, false, 0, {}, SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0,
         false, {"shift 0 i1", "ctrl 0"}},
    };
    for (const PressCase& c : cases) {
        g_kbdOpts = {};
        g_kbdOpts.rawKeys = c.mbRaw;
        g_kbdOpts.fullRawKeys = c.mbFullScan;
        g_kbdOpts.allowInputMapOverlap = c.mbOverlap;
        g_kbdOpts.allowInputMapModifierOverlap = c.mbModOverlap;
        g_kbdOpts.layoutMode = c.mLayout;
        QVUIInitVirtualKeyMap(g_kbdOpts);
        mRec.mMapped = c.mMapped;
        EXPECT_EQ(Press(c.mScancode, c.mSym, c.mMod, c.mbRepeat), c.mExpected) << c.mpName;
        QVInputSDL3_ReleaseAllKeys();
        mRec.Take();
    }
}

TEST_F(KeyboardSDLTest, WithoutReceiversNothingIsCalled) {
    QVInputSDL3_InitTargets(&mRec, nullptr, nullptr, nullptr);
    mRec.Take();
    // No GTIA: Start and Break bindings are ignored.
    EXPECT_EQ(Press(SDL_SCANCODE_F2, SDLK_F2, 0), (Calls{"shift 0 i1", "ctrl 0"}));
    EXPECT_EQ(Press(SDL_SCANCODE_F7, SDLK_F7, 0), (Calls{"shift 0 i1", "ctrl 0"}));
    EXPECT_EQ(Release(SDL_SCANCODE_F7, SDLK_F7), Calls{});
    QVInputSDL3_InitTargets(nullptr, &mRec, nullptr, nullptr);
    mRec.Take();
    EXPECT_EQ(Press(SDL_SCANCODE_A, 'a', KMOD_LCTRL), (Calls{"down 0:41"}));
    EXPECT_EQ(Type("abc"), Calls{});
}

TEST_F(KeyboardSDLTest, CustomResultsOutsideTheKeyCodesAreIgnored) {
    const uint32 entries[] = {('Q' << 9) | 0x104, ('W' << 9) | 0x49, ('E' << 9) | 0x2A, (0x71u << 9) | 0x1FF,
                              ('q' << 9) | 0x20000000 | 0x150, ('w' << 9) | 0x20000000 | 0x09};
    QVUISetCustomKeyMap(entries, 6);
    g_kbdOpts.layoutMode = 2;
    QVUIInitVirtualKeyMap(g_kbdOpts);
    const Calls mods{"down 0:51", "shift 0 i1", "ctrl 0"};
    EXPECT_EQ(Press(SDL_SCANCODE_Q, 'q', 0), mods);
    EXPECT_EQ(Press(SDL_SCANCODE_W, 'w', 0), (Calls{"down 0:57", "shift 0 i1", "ctrl 0"}));
    EXPECT_EQ(Press(SDL_SCANCODE_F2, SDLK_F2, 0), (Calls{"down 0:71", "shift 0 i1", "ctrl 0"}));
    EXPECT_EQ(Press(SDL_SCANCODE_E, 'e', 0), (Calls{"down 0:45", "shift 0 i1", "ctrl 0", "key 2a r0011"}));
    EXPECT_EQ(Type("qw"), Calls{});
}

TEST_F(KeyboardSDLTest, TextIsDecodedAndTyped) {
    struct Case {
        const char* mpText;
        Calls mExpected;
    };
    const Case cases[] = {
        {"aB1", {"key 3f r0011", "key 55 r0011", "key 1f r0011"}},
        {"a\x80" "b", {"key 3f r0011"}},                    // a stray continuation byte ends it
        {"\xC3\xA9" "a", {"key ad r0011", "key 3f r0011"}},  // é
        {"\xF0\x9F\x98\x80" "a", {"key 3f r0011"}},         // a 4-byte character is skipped whole
        {"\xC0\x80" "a", {}},
        {"\xC3" "a", {}},                                   // a missing continuation byte
        {"\xF5\x80\x80\x80" "a", {}},
        {"\xE2\x86\x90" "{}\x7F\t" "a", {"key 3f r0011"}},  // no binding: skipped
        {"\xEF\xBF\xBF", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Type(c.mpText), c.mExpected) << c.mpText;
    EXPECT_EQ(Type(nullptr), Calls{});
    // Text never touches the raw matrix.
    g_kbdOpts.rawKeys = true;
    EXPECT_EQ(Type("a"), (Calls{"key 3f r0011"}));
}

TEST_F(KeyboardSDLTest, TextFollowingAKeyTheMapTypedIsDropped) {
    // Ctrl+A typed 0xBF: its text event (as some hosts send one) goes.
    SDL_Event text = TextEvent("a");
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    EXPECT_EQ(Press(SDL_SCANCODE_A, 'a', KMOD_LCTRL).back(), "key bf r0011");
    EXPECT_EQ(QueuedEvents(), 0);
    // A plain letter has no binding: its text stays to be typed.
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    Press(SDL_SCANCODE_A, 'a', 0);
    SDL_Event e;
    ASSERT_EQ(SDL_PollEvent(&e), 1);
    ASSERT_EQ(e.type, (uint32)SDL_TEXTINPUT);
    EXPECT_EQ(Type(e.text.text), (Calls{"key 3f r0011"}));
    // Only a text event directly next in the queue goes.
    SDL_Event key = KeyEvent(false, SDL_SCANCODE_B, 'b', 0);
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    Press(SDL_SCANCODE_A, 'a', KMOD_LCTRL);
    EXPECT_EQ(QueuedEvents(), 2);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // Raw mode: also for a repeat, which presses nothing.
    g_kbdOpts.rawKeys = true;
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    EXPECT_EQ(Press(SDL_SCANCODE_A, 'a', KMOD_LCTRL, true), (Calls{"down 0:41"}));
    EXPECT_EQ(QueuedEvents(), 0);
}

TEST_F(KeyboardSDLTest, ReleasesUndoWhatThePhysicalKeyDid) {
    g_kbdOpts.rawKeys = true;
    g_kbdOpts.layoutMode = 1;
    QVUIInitVirtualKeyMap(g_kbdOpts);
    // A raw key held with Shift, released after Shift: exactly that key goes up.
    EXPECT_EQ(Press(SDL_SCANCODE_A, 'a', KMOD_LSHIFT).back(), "raw 7f i1");
    EXPECT_EQ(Press(SDL_SCANCODE_A, 'a', KMOD_LSHIFT, true), (Calls{"down 0:41"}));
    EXPECT_EQ(Release(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), (Calls{"shift 0 i1", "up 0:a0"}));
    EXPECT_EQ(Release(SDL_SCANCODE_A, 'a'), (Calls{"up 0:41", "rawup 7f i1"}));
    EXPECT_EQ(Release(SDL_SCANCODE_A, 'a'), (Calls{"up 0:41"}));

    // Modifier releases read SDL's own state: right Shift still held.
    SDL_SetModState((SDL_Keymod)(KMOD_RSHIFT | KMOD_LCTRL));
    EXPECT_EQ(Release(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), (Calls{"shift 1 i1", "up 0:a0"}));
    EXPECT_EQ(Release(SDL_SCANCODE_RCTRL, SDLK_RCTRL), (Calls{"ctrl 1", "up 0:a3"}));
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(Release(SDL_SCANCODE_LCTRL, SDLK_LCTRL), (Calls{"ctrl 0", "up 0:a2"}));

    // Start through the key map: released by the same key whatever the modifiers.
    Press(SDL_SCANCODE_F3, SDLK_F3, KMOD_LCTRL);
    EXPECT_EQ(Release(SDL_SCANCODE_F3, SDLK_F3), (Calls{"up 0:72", "console 2 0"}));
    EXPECT_EQ(Release(SDL_SCANCODE_F3, SDLK_F3), (Calls{"up 0:72"}));

    // Break on F7; Pause always releases Break, even when an input map took the press.
    g_kbdOpts.fullRawKeys = true;
    Press(SDL_SCANCODE_F7, SDLK_F7, 0);
    EXPECT_EQ(Release(SDL_SCANCODE_F7, SDLK_F7), (Calls{"up 0:76", "break 0 i0"}));
    mRec.mMapped = {0x13};
    EXPECT_EQ(Press(SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0), (Calls{"down 0:13"}));
    EXPECT_EQ(Release(SDL_SCANCODE_PAUSE, SDLK_PAUSE), (Calls{"up 0:13", "break 0 i0"}));
}

TEST_F(KeyboardSDLTest, ReleaseAllForgetsTheHeldKeys) {
    Press(SDL_SCANCODE_F4, SDLK_F4, 0);
    Press(SDL_SCANCODE_F7, SDLK_F7, 0);
    g_kbdOpts.rawKeys = true;
    Press(SDL_SCANCODE_A, 'a', KMOD_LCTRL);
    QVInputSDL3_ReleaseAllKeys();
    EXPECT_EQ(mRec.Take(), (Calls{"upall 0-1fff", "shift 0 i1", "ctrl 0", "rawupall i1", "break 0 i1", "console 7 0"}));
    EXPECT_EQ(Release(SDL_SCANCODE_F4, SDLK_F4), (Calls{"up 0:73"}));
    EXPECT_EQ(Release(SDL_SCANCODE_F7, SDLK_F7), (Calls{"up 0:76"}));
    EXPECT_EQ(Release(SDL_SCANCODE_A, 'a'), (Calls{"up 0:41"}));
}

// Presses faster than the machine takes them wait in line: the next goes out once the machine ran
// a frame and took the one before (or after eight frames), one a frame; a raw release follows its
// press a frame later; repeats of a held key are dropped while keys wait. Main-loop passes
// within one frame hand on nothing.
TEST_F(KeyboardSDLTest, PressesWaitUntilTheMachineTookTheOneBefore) {
    // What reached POKEY's keys.
    const auto keys = [](Calls calls) {
        std::erase_if(calls, [](const std::string& x) { return x.rfind("key", 0) && x.rfind("raw", 0); });
        return calls;
    };
    mbSettle = false;
    const auto pass = [&] {
        QVInputSDL3_DeliverHeldKeys(++mFrame);
        QVInputSDL3_DeliverHeldKeys(mFrame);  // another pass in the same frame
        return keys(mRec.Take());
    };
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "Raw" : "Cooked");
        g_kbdOpts = {};
        g_kbdOpts.rawKeys = raw;
        QVUIInitVirtualKeyMap(g_kbdOpts);
        QVInputSDL3_ReleaseAllKeys();
        mRec.Take();
        // Cooked: typed text; Raw: Ctrl+letter presses. Code, release, and the calls of each.
        const auto typeKey = [&](SDL_Scancode sc, SDL_Keycode sym, const char* text, bool repeat = false) {
            return raw ? keys(Press(sc, sym, KMOD_LCTRL, repeat)) : keys(Type(text));
        };
        const Calls a = raw ? Calls{"raw bf i1"} : Calls{"key 3f r0011"};
        const Calls b = raw ? Calls{"raw 95 i1"} : Calls{"key 15 r0011"};
        const Calls c = raw ? Calls{"raw 92 i1"} : Calls{"key 12 r0011"};
        // A, B and C within one pass: A goes out, B and C wait while A is not taken.
        mRec.mbTaken = false;
        QVInputSDL3_DeliverHeldKeys(++mFrame);
        EXPECT_EQ(typeKey(SDL_SCANCODE_A, 'a', "a"), a);
        EXPECT_EQ(typeKey(SDL_SCANCODE_B, 'b', "b"), Calls{});
        EXPECT_EQ(keys(Release(SDL_SCANCODE_B, 'b')), Calls{}) << "B's release waits behind B";
        EXPECT_EQ(typeKey(SDL_SCANCODE_C, 'c', "c"), Calls{});
        if (raw) {
            EXPECT_EQ(typeKey(SDL_SCANCODE_C, 'c', "c", true), Calls{}) << "no repeat while keys wait";
        }
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(pass(), Calls{}) << i;
        EXPECT_EQ(pass(), b) << "the eighth frame gives up waiting for A";
        mRec.mbTaken = true;
        EXPECT_EQ(pass(), raw ? (Calls{"rawup 95 i1", "raw 92 i1"}) : c) << "taken: B's release and C";
        EXPECT_EQ(pass(), Calls{});
        // Nothing waits: after a frame, a taken key's successor goes out at once; release-all
        // forgets what waits.
        EXPECT_EQ(pass(), Calls{});
        EXPECT_EQ(typeKey(SDL_SCANCODE_D, 'd', "d").size(), 1u);
        mRec.mbTaken = false;
        EXPECT_EQ(typeKey(SDL_SCANCODE_E, 'e', "e"), Calls{});
        QVInputSDL3_ReleaseAllKeys();
        mRec.Take();
        EXPECT_EQ(pass(), Calls{});
        EXPECT_EQ(typeKey(SDL_SCANCODE_F, 'f', "f").size(), 1u) << "the first press after release-all";
        mRec.mbTaken = true;
        QVInputSDL3_ReleaseAllKeys();
        mRec.Take();
    }
}

TEST_F(KeyboardSDLTest, ConsoleTriggers) {
    IQVInputConsoleCallback& cb = QVInputSDL3_GetConsoleCallback();
    cb.SetConsoleTrigger(0x200, true);
    cb.SetConsoleTrigger(0x202, false);
    EXPECT_EQ(mRec.Take(), (Calls{"console 1 1", "console 4 0"}));
    cb.SetConsoleTrigger(0x204, true);
    EXPECT_EQ(mRec.Take(), (Calls{"coldreset", "resume", "shift 0 i1"}));
    g_kbdOpts.allowShiftOnColdReset = true;
    cb.SetConsoleTrigger(0x204, true);
    EXPECT_EQ(mRec.Take(), (Calls{"coldreset", "resume"}));
    cb.SetConsoleTrigger(0x204, false);
    cb.SetConsoleTrigger(0x205, false);
    cb.SetConsoleTrigger(0x206, true);
    cb.SetConsoleTrigger(0x207, true);
    EXPECT_EQ(mRec.Take(), Calls{});
    cb.SetConsoleTrigger(0x205, true);
    EXPECT_EQ(mRec.Take(), (Calls{"warmreset", "resume"}));
}

// ---- the whole machine: the built-in OS with the built-in BASIC

class KeyboardMachineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSDL(); }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        ASSERT_TRUE(QVLoadKernelResource(174, mKernel));
        QVHeadlessMachine::Config c;
        c.mpKernel = mKernel.data();
        c.mKernelSize = mKernel.size();
        mpMachine = std::make_unique<QVHeadlessMachine>(c);
        QVSimulator& sim = mpMachine->Sim();
        sim.SetBASICEnabled(true);
        sim.ColdReset();
        sim.Resume();
        QVInputSDL3_Init(&sim.GetPokey(), nullptr, &sim.GetGTIA());
        // The default key map, whatever ran before in this process.
        g_kbdOpts = {};
        QVUIInitVirtualKeyMap(g_kbdOpts);
        ASSERT_TRUE(WaitFor("READY", 600)) << Screen();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        QVInputSDL3_Init(nullptr, nullptr, nullptr);
        g_kbdOpts = {};
        QVUIInitVirtualKeyMap(g_kbdOpts);
    }

    std::string Screen() const {
        std::string s;
        for (int r = 0; r < 24; ++r)
            s += QVTestScreenRow(*mpMachine, r) + "|";
        return s;
    }
    bool WaitFor(const std::string& text, int frames) {
        for (int f = 0; f < frames; ++f) {
            if (Screen().find(text) != std::string::npos)
                return true;
            mpMachine->RunFrames(1);
        }
        return false;
    }

    // The main loop's part: every queued event through the routing, then a few frames.
    void Pump(int frames) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_KEYDOWN)
                QVInputSDL3_HandleKeyDown(e.key);
            else if (e.type == SDL_KEYUP)
                QVInputSDL3_HandleKeyUp(e.key);
            else if (e.type == SDL_TEXTINPUT)
                QVInputSDL3_HandleTextInput(e.text.text);
        }
        for (int i = 0; i < frames; ++i) {
            QVInputSDL3_DeliverHeldKeys(mpMachine->Sim().GetAntic().mFrame);
            mpMachine->RunFrames(1);
        }
    }

    // A US keyboard typing the line as SDL reports it: key down, its text, key up; each key with
    // frames of its own, or (at once) the whole line before the machine runs again, as a host
    // that runs the machine slower than the keys come delivers it.
    void TypeLine(const std::string& line, bool atOnce = false) {
        for (char ch : line + "\n") {
            SDL_Scancode sc = SDL_SCANCODE_RETURN;
            SDL_Keycode sym = SDLK_RETURN;
            uint16 mod = 0;
            if (ch >= 'A' && ch <= 'Z') {
                sc = (SDL_Scancode)(SDL_SCANCODE_A + (ch - 'A'));
                sym = ch - 'A' + 'a';
                mod = KMOD_LSHIFT;
            } else if (ch >= '1' && ch <= '9') {
                sc = (SDL_Scancode)(SDL_SCANCODE_1 + (ch - '1'));
                sym = ch;
            } else if (ch == '*') {
                sc = SDL_SCANCODE_8;
                sym = '8';
                mod = KMOD_LSHIFT;
            } else if (ch == ' ') {
                sc = SDL_SCANCODE_SPACE;
                sym = ' ';
            }
            SDL_Event down = KeyEvent(true, sc, sym, mod);
            SDL_PushEvent(&down);
            if (ch != '\n') {
                const char text[2] = {ch, 0};
                SDL_Event t = TextEvent(text);
                SDL_PushEvent(&t);
            }
            if (!atOnce)
                Pump(3);
            SDL_SetModState((SDL_Keymod)0);
            SDL_Event up = KeyEvent(false, sc, sym, 0);
            SDL_PushEvent(&up);
            if (!atOnce)
                Pump(3);
        }
        if (atOnce)
            Pump(1);
    }

    kqfastvector<uint8> mKernel;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
};

TEST_F(KeyboardMachineTest, TypedLinesReachBASICInEveryKeyboardMode) {
    struct Mode {
        const char* mpName;
        bool mbRaw, mbFullScan;
        sint32 mLayout;
        const char* mpLine;
        const char* mpResult;
    };
    const Mode modes[] = {
        {"Cooked, Natural", false, false, 0, "PRINT 6*7", "42"},
        {"Raw, Natural", true, false, 0, "PRINT 5*9", "45"},
        {"Full Scan, Raw layout", true, true, 1, "PRINT 88", "88"},
    };
    for (const Mode& m : modes) {
        g_kbdOpts = {};
        g_kbdOpts.rawKeys = m.mbRaw;
        g_kbdOpts.fullRawKeys = m.mbFullScan;
        g_kbdOpts.layoutMode = m.mLayout;
        QVUIInitVirtualKeyMap(g_kbdOpts);
        TypeLine(m.mpLine);
        EXPECT_TRUE(WaitFor(std::string(m.mpLine) + "|" + m.mpResult + "|READY", 120)) << m.mpName << ": " << Screen();
    }
}

// Every key of a line typed before the machine runs again: the keys wait for the machine to
// take each, and BASIC gets the whole line, in the Cooked and the Raw mode.
TEST_F(KeyboardMachineTest, KeysTypedFasterThanTheMachineRunsAllArrive) {
    for (bool raw : {false, true}) {
        g_kbdOpts = {};
        g_kbdOpts.rawKeys = raw;
        QVUIInitVirtualKeyMap(g_kbdOpts);
        const char* line = raw ? "PRINT 12345*9" : "PRINT 98765*3";
        TypeLine(line, true);
        for (int f = 0; f < 120; ++f)
            Pump(1);
        EXPECT_TRUE(WaitFor(std::string(line) + "|" + (raw ? "111105" : "296295") + "|READY", 60))
            << (raw ? "Raw: " : "Cooked: ") << Screen();
    }
}

TEST_F(KeyboardMachineTest, KeyCodeReachesPOKEYAndTheOS) {
    // Ctrl+A through the key map: KBCODE and the OS's last key (CH1) hold 0xBF.
    SDL_Event down = KeyEvent(true, SDL_SCANCODE_A, 'a', KMOD_LCTRL);
    SDL_PushEvent(&down);
    Pump(2);
    EXPECT_EQ(mpMachine->Peek(0xD209), 0xBF);
    EXPECT_EQ(mpMachine->Peek(0x2F2), 0xBF);
    // Arrow keys: Up is Ctrl+- (0x8E) in the default arrow mode.
    SDL_Event up = KeyEvent(false, SDL_SCANCODE_A, 'a', 0);
    SDL_PushEvent(&up);
    SDL_Event arrow = KeyEvent(true, SDL_SCANCODE_UP, SDLK_UP, 0);
    SDL_PushEvent(&arrow);
    Pump(2);
    EXPECT_EQ(mpMachine->Peek(0xD209), 0x8E);
    EXPECT_EQ(mpMachine->Peek(0x2F2), 0x8E);
}

}  // namespace keyboardsdl_test
