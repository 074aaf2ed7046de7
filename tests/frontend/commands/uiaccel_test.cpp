/*
 * Checks the path from an SDL key event to a command: scancode and SDL modifiers become a virtual
 * key with modifier bits, which is looked up in the live tables for Global, Display and Debugger.
 * Recording commands append their names to a shared list, so a test can tell which commands ran
 * and in what order. Tables, shortcut text cache, capture state and registry provider are shared
 * by the process, so the fixture resets them around its tests. Further tests cover saving and
 * loading, the settings file, shortcut capture, and the routing that picks the tables for an
 * event.
 */
#include <frontend/commands/uiaccel.h>
#include <frontend/commands/uicommands.h>
#include <frontend/ui/uistate.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace uiaccel_test {

// Names of the recorded commands in the order they ran; SetUp empties it.
std::vector<std::string> g_ran;

const char* const kRecorded[] = {"View.ToggleFullScreen", "System.PulseWarpOn", "System.PulseWarpOff",
                                 "File.BootImage", "System.Configure", "Debug.NewBreakpoint", "Debug.Run"};

// Registers one recording command per name in the process's registry; again at every test, so
// that they shadow commands of the same names other tests registered meanwhile.
void RegisterRecorders() {
    // Static, so the array handed to the command manager outlives this call; it is filled once and
    // not resized afterwards, which keeps the entries at one address.
    static std::vector<QVUICommand> s_commands;
    // A lambda without captures converts to a plain function pointer, so each runner has to spell
    // out its own index. Runner i must push kRecorded[i], and a new name needs a new runner: the
    // fill loop below runs over kRecorded and would read past the end of this array.
    static void (*const kRunners[])() = {
        [] { g_ran.push_back(kRecorded[0]); }, [] { g_ran.push_back(kRecorded[1]); },
        [] { g_ran.push_back(kRecorded[2]); }, [] { g_ran.push_back(kRecorded[3]); },
        [] { g_ran.push_back(kRecorded[4]); }, [] { g_ran.push_back(kRecorded[5]); },
        [] { g_ran.push_back(kRecorded[6]); },
    };
    if (s_commands.empty())
        for (size_t i = 0; i < std::size(kRecorded); ++i)
            s_commands.push_back(QVUICommand{kRecorded[i], kRunners[i], false, nullptr, nullptr, nullptr});
    QVUIGetCommandManager()->RegisterCommands(s_commands.data(), s_commands.size());
}

// The type stays SDL_KEYDOWN unless a test overwrites it. Activation takes press or release as a
// separate argument, while the routing test sets the type.
SDL_KeyboardEvent Key(SDL_Scancode sc, uint16 mod = 0) {
    SDL_KeyboardEvent e{};
    e.type = SDL_KEYDOWN;
    e.keysym.scancode = sc;
    e.keysym.mod = mod;
    return e;
}

class AccelTest : public ::testing::Test {
protected:
    std::optional<KQRegistryProviderMemory> mStore;

    void SetUp() override {
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        KQRegistryAppKey::setDefaultKey("QuelvanTest");
        RegisterRecorders();
        QVUIInitDefaultAccelTables();
        QVUIInvalidateShortcutCache();
        g_ran.clear();
        g_shortcutCaptureActive = false;
        g_shortcutCaptureResult = QVUIShortcutCaptureResult();
    }
    void TearDown() override {
        QVUIInitDefaultAccelTables();
        QVUIInvalidateShortcutCache();
        KQSetRegistryProvider(nullptr);
    }
};

TEST_F(AccelTest, DefaultTables) {
    const KQAccelTableDefinition* defaults = QVUIGetDefaultAccelTables();
    EXPECT_EQ(defaults[0].GetSize(), 20u);
    EXPECT_EQ(defaults[1].GetSize(), 23u);
    EXPECT_EQ(defaults[2].GetSize(), 3u);
    // Index 0 is Global, 1 Display, 2 Debugger. Modifiers 9 are Ctrl (1) plus extended (8), 16 is
    // release, 6 is Alt plus Shift.
    EXPECT_STREQ(defaults[0](KQUIAccelerator{0x03, 9})->mpCommand, "Debug.Break");
    EXPECT_STREQ(defaults[1](KQUIAccelerator{0x70, 16})->mpCommand, "System.PulseWarpOff");
    EXPECT_STREQ(defaults[1](KQUIAccelerator{0x0D, 4})->mpCommand, "View.ToggleFullScreen");
    EXPECT_STREQ(defaults[0](KQUIAccelerator{0x30, 6})->mpCommand, "Pane.ProfileView");
    EXPECT_STREQ(defaults[2](KQUIAccelerator{0x42, 1})->mpCommand, "Debug.NewBreakpoint");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QVUIGetAccelTables()[i].GetSize(), defaults[i].GetSize());
}

TEST(AccelScancodeTest, TableZerosAndExtendedKeys) {
    std::set<int> zeros = {50, 70, 71, 83, 226, 227};
    for (int sc = 100; sc <= 223; ++sc)
        zeros.insert(sc);
    for (int sc = 0; sc < 300; ++sc) {
        const uint32 vk = SDLScancodeToVK((SDL_Scancode)sc);
        if (sc < 4 || sc > 229 || zeros.count(sc))
            EXPECT_EQ(vk, 0u) << sc;
        else
            EXPECT_NE(vk, 0u) << sc;
    }
    // Keypad Enter (88) maps to 0x10D, not to 0x0D like the main Enter (40), so a binding on Enter
    // does not take in the keypad.
    const std::pair<int, uint32> spots[] = {{4, 0x41},   {29, 0x5A},  {30, 0x31}, {39, 0x30}, {40, 0x0D},
                                            {45, 0xBD},  {49, 0xDC},  {51, 0xBA}, {53, 0xC0}, {57, 0x14},
                                            {69, 0x7B},  {72, 0x13},  {73, 0x2D}, {78, 0x22}, {79, 0x27},
                                            {82, 0x26},  {84, 0x6F},  {87, 0x6B}, {88, 0x10D}, {89, 0x61},
                                            {97, 0x69},  {98, 0x60},  {99, 0x6E}, {224, 0xA2}, {225, 0xA0},
                                            {228, 0xA3}, {229, 0xA1}};
    for (const auto& [sc, vk] : spots)
        EXPECT_EQ(SDLScancodeToVK((SDL_Scancode)sc), vk) << sc;
    std::set<int> extended = {84, 88, 228, 230};
    for (int sc = 72; sc <= 82; ++sc)
        extended.insert(sc);
    for (int sc = 0; sc < 300; ++sc)
        EXPECT_EQ(QVUIIsExtendedScancode((SDL_Scancode)sc), extended.count(sc) == 1) << sc;
    // The one scancode that differs between SDL generations is named, not numbered.
    EXPECT_EQ((int)SDL_SCANCODE_AC_BACK, 270);
}

TEST_F(AccelTest, ActivationByContext) {
    const uint16 alt = KMOD_LALT;
    // Alt+Enter on the display; keypad Enter forms $10D with the extended bit and misses it.
    EXPECT_TRUE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_RETURN, alt), false, kQVUIAccelContext_Display));
    EXPECT_FALSE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_KP_ENTER, KMOD_RALT), false, kQVUIAccelContext_Display));
    // Right Alt gives 4 and keypad Enter the extended 8, so the key looked up was {0x10D, 12},
    // where the Display table has {0x0D, 4}.
    EXPECT_EQ(QVUIAccelModifiersFromSDL(KMOD_RALT, SDL_SCANCODE_KP_ENTER), 12u);
    // F1 pressed and released.
    EXPECT_TRUE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_F1), false, kQVUIAccelContext_Display));
    // The release adds 0x10, so F1 up looks for {0x70, 0x10}, a binding of its own:
    // System.PulseWarpOff.
    EXPECT_TRUE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_F1), true, kQVUIAccelContext_Display));
    // Display falls back to Global; Global does not fall back.
    EXPECT_TRUE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_B, KMOD_RALT), false, kQVUIAccelContext_Display));
    EXPECT_FALSE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_F1), false, kQVUIAccelContext_Global));
    // Right Ctrl+B carries no extended bit and matches the debugger's Ctrl+B; GUI is ignored.
    EXPECT_TRUE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_B, KMOD_RCTRL | KMOD_LGUI), false,
                                        kQVUIAccelContext_Debugger));
    EXPECT_EQ(QVUIAccelModifiersFromSDL(0, SDL_SCANCODE_UP), 8u);
    EXPECT_EQ(QVUIAccelModifiersFromSDL(KMOD_LSHIFT | KMOD_RSHIFT, SDL_SCANCODE_A), 2u);
    // A bound command that is not registered counts as handled.
    EXPECT_TRUE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_F5), false, kQVUIAccelContext_Display));
    EXPECT_FALSE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_F13), false, kQVUIAccelContext_Display));
    // Five names for six successful activations: F5 is bound to System.WarmReset, which has no
    // recorder.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"View.ToggleFullScreen", "System.PulseWarpOn", "System.PulseWarpOff",
                                               "File.BootImage", "Debug.NewBreakpoint"}));
}

TEST_F(AccelTest, BoundKeysAndConflicts) {
    EXPECT_TRUE(QVUIFindBoundKey(0x70, 0, SDL_SCANCODE_F1));
    EXPECT_TRUE(QVUIFindBoundKey(0x42, KMOD_LCTRL, SDL_SCANCODE_B));
    EXPECT_FALSE(QVUIFindBoundKey(0x26, 0, SDL_SCANCODE_UP));
    EXPECT_FALSE(QVUIFindBoundKey(0, 0, SDL_SCANCODE_UNKNOWN));
    // Only the release binding of a key: found through the release bit.
    QVUIGetAccelTables()[1].RemoveAt(0);
    EXPECT_STREQ(QVUIFindConflictingVirtKeyMapping(0x70, false, false, false, false, kQVUIAccelContext_Display)->mpCommand,
                 "System.PulseWarpOff");
    EXPECT_TRUE(QVUIFindBoundKey(0x70, 0, SDL_SCANCODE_F1));
    // The first flag stands for Alt. Alt+B is a Global binding, found from Display by fallback;
    // the Debugger context has no such fallback, hence the null results below.
    EXPECT_STREQ(QVUIFindConflictingVirtKeyMapping('B', true, false, false, false, kQVUIAccelContext_Display)->mpCommand,
                 "File.BootImage");
    EXPECT_EQ(QVUIFindConflictingVirtKeyMapping('B', true, false, false, false, kQVUIAccelContext_Debugger), nullptr);
    EXPECT_STREQ(QVUIGetAccelByCommand(kQVUIAccelContext_Display, "File.BootImage")->mpCommand, "File.BootImage");
    EXPECT_EQ(QVUIGetAccelByCommand(kQVUIAccelContext_Debugger, "File.BootImage"), nullptr);
    // Command names must match in case here, unlike in the comparison with the defaults on saving.
    EXPECT_EQ(QVUIGetAccelByCommand(kQVUIAccelContext_Global, "file.bootimage"), nullptr);
}

TEST_F(AccelTest, ShortcutTextsAreCachedUntilAChange) {
    const uint32 before = QVUIGetShortcutCacheRebuildCount();
    for (int frame = 0; frame < 100; ++frame) {
        EXPECT_STREQ(QVUIGetShortcutStringForCommand("Debug.StepOut"), "Shift+F11");
        // Bound to the release of F1, and a release binding yields no shortcut text.
        EXPECT_STREQ(QVUIGetShortcutStringForCommand("System.PulseWarpOff"), "");
        EXPECT_STREQ(QVUIGetShortcutStringForCommand("Debug.Break"), "Ctrl+0x03");
        EXPECT_STREQ(QVUIGetShortcutStringForCommand("System.WarmReset"), "F5");  // Display before Debugger
        EXPECT_STREQ(QVUIGetShortcutStringForCommand("No.Such"), "");
    }
    EXPECT_EQ(QVUIGetShortcutCacheRebuildCount(), before + 1);
    // Saving does not make the cache stale; invalidation and loading do.
    QVUIGetAccelTables()[0].Add(KQAccelTableEntry{"Debug.Break", 0, {'K', 1}});
    QVUISaveAccelTables();
    EXPECT_STREQ(QVUIGetShortcutStringForCommand("Debug.Break"), "Ctrl+0x03");
    QVUIInvalidateShortcutCache();
    // Rebuilt now, yet the text stays: Ctrl+K was appended behind the default binding, and the
    // first match supplies the text.
    EXPECT_STREQ(QVUIGetShortcutStringForCommand("Debug.Break"), "Ctrl+0x03");
    EXPECT_EQ(QVUIGetShortcutCacheRebuildCount(), before + 2);
    // This removal is not saved, so the load below undoes it: the live table is made anew from
    // stored values and defaults.
    QVUIGetAccelTables()[0].RemoveAt(19);
    QVUILoadAccelTables();  // the stored table puts Ctrl+K first
    EXPECT_STREQ(QVUIGetShortcutStringForCommand("Debug.Break"), "Ctrl+K");
    EXPECT_EQ(QVUIGetShortcutCacheRebuildCount(), before + 3);
}

TEST_F(AccelTest, StoredBindingsWinAfterLoad) {
    {
        KQRegistryAppKey key("AccelTables3\\0", true, false);
        key.setString("00040042", "System.Configure");
        KQRegistryAppKey display("AccelTables3\\1", true, false);
        // The empty string removes the default on pressing F1, {0x70, 0}, which leaves 22 of 23
        // entries. The release binding would be named "00100070" and stays.
        display.setString("00000070", "");
    }
    QVUILoadAccelTables();
    EXPECT_TRUE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_B, KMOD_LALT), false, kQVUIAccelContext_Global));
    EXPECT_FALSE(QVUISDLActivateAccelKey(Key(SDL_SCANCODE_F1), false, kQVUIAccelContext_Display));
    EXPECT_EQ(g_ran, std::vector<std::string>{"System.Configure"});
    EXPECT_EQ(QVUIGetAccelTables()[1].GetSize(), 22u);
    EXPECT_EQ(QVUIGetAccelTables()[2].GetSize(), 3u);  // no key: unchanged
}

// The tables through the settings file, read back by an independent parser.
TEST_F(AccelTest, SettingsFileHoldsOnlyDifferences) {
    KQAccelTableDefinition* live = QVUIGetAccelTables();
    live[0].RemoveAt(1);  // File.BootImage (Alt+B)
    live[1].Add(KQAccelTableEntry{"Edit.PasteText", 0, {'V', 1}});
    // Ctrl+V was appended, so index 4 still refers to the default F5.
    live[1].RemoveAt(4);  // System.WarmReset (F5), bound again below in other case: no difference
    live[1].Add(KQAccelTableEntry{"system.warmreset", 0, {0x74, 0}});
    // 0x18 is extended (8) plus release (0x10), and 0x75 is F6, which makes the value name
    // "00180075".
    live[2].Add(KQAccelTableEntry{"Debug.Run", 0, {0x75, 0x18}});
    QVUISaveAccelTables();
    QVTestTempDir dir("qvaccel");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "settings.ini";
    QVUISaveRegistry(KQTextU8ToW(path.c_str(), -1).c_str());
    std::string out;
    const std::string script = QVTestSourceDir(__FILE__) + "/accel_settings.py";
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + script + "' '" + path + "'", &out), 0);
    // One line for each difference: table index, value name, key/modifiers in hex, command. F5 is
    // absent because its command differs in case alone.
    EXPECT_EQ(out, "0 00040042+42/4 <removed>\n1 00010056+56/1 Edit.PasteText\n2 00180075+75/18 Debug.Run\n");

    // Default tables and an empty store wipe out the edits, so the differences checked below can
    // have come from the file alone.
    QVUIInitDefaultAccelTables();
    mStore.emplace();
    KQSetRegistryProvider(&*mStore);
    QVUILoadRegistry(KQTextU8ToW(path.c_str(), -1).c_str());
    QVUILoadAccelTables();
    // 20 defaults less the removed Alt+B. Stored bindings load ahead of the defaults, hence index
    // 0 in the checks that follow.
    EXPECT_EQ(QVUIGetAccelTables()[0].GetSize(), 19u);
    EXPECT_STREQ(QVUIGetAccelTables()[1][0].mpCommand, "Edit.PasteText");
    EXPECT_STREQ(QVUIGetAccelTables()[2][0].mpCommand, "Debug.Run");
    EXPECT_EQ(QVUIGetAccelTables()[2][0].mAccel.mModifiers, 0x18u);
}

TEST_F(AccelTest, CaptureTakesTheFirstRealKey) {
    g_shortcutCaptureActive = true;
    // Shift and Ctrl have nonzero virtual keys, so capture has to skip them as modifiers; F13 maps
    // to 0, which names no key. Capture goes on waiting after each.
    const SDL_Scancode ignored[] = {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL,
                                    SDL_SCANCODE_LALT,   SDL_SCANCODE_RALT,   SDL_SCANCODE_LGUI,  SDL_SCANCODE_RGUI,
                                    SDL_SCANCODE_F13};
    for (SDL_Scancode sc : ignored) {
        QVUIHandleShortcutCapture(Key(sc, KMOD_LSHIFT));
        EXPECT_TRUE(g_shortcutCaptureActive) << sc;
        EXPECT_FALSE(g_shortcutCaptureResult.mbCaptured);
    }
    QVUIHandleShortcutCapture(Key(SDL_SCANCODE_A, KMOD_LSHIFT));
    EXPECT_FALSE(g_shortcutCaptureActive);
    EXPECT_TRUE(g_shortcutCaptureResult.mbCaptured);
    EXPECT_EQ(g_shortcutCaptureResult.mVirtKey, 0x41u);
    EXPECT_EQ(g_shortcutCaptureResult.mModifiers, 2u);

    g_shortcutCaptureActive = true;
    // Escape ends the capture without a result, even with Ctrl held, and clears the mbCaptured
    // left true by the A key above.
    QVUIHandleShortcutCapture(Key(SDL_SCANCODE_ESCAPE, KMOD_LCTRL));
    EXPECT_FALSE(g_shortcutCaptureActive);
    EXPECT_FALSE(g_shortcutCaptureResult.mbCaptured);

    g_QVUIState.showKeyboardShortcuts = false;
    QVUIOpenShortcutEditor("System.Configure");
    EXPECT_STREQ(g_pendingShortcutAssign.c_str(), "System.Configure");
    EXPECT_TRUE(g_QVUIState.showKeyboardShortcuts);
    QVUIOpenShortcutEditor(nullptr);
    EXPECT_TRUE(g_pendingShortcutAssign.empty());
    g_QVUIState.showKeyboardShortcuts = false;
}

// The main loop's routing: Global first, Debugger while it is open, Display unless the UI holds
// the keyboard; releases go everywhere and are kept from the machine when bound.
TEST_F(AccelTest, RoutingOfPressesAndReleases) {
    SDL_KeyboardEvent altEnter = Key(SDL_SCANCODE_RETURN, KMOD_LALT);
    EXPECT_TRUE(QVUIRouteAccelKeyEvent(altEnter, false, false));
    EXPECT_FALSE(QVUIRouteAccelKeyEvent(altEnter, true, false));  // the UI holds the keyboard
    SDL_KeyboardEvent f5 = Key(SDL_SCANCODE_F5);
    // With the UI holding the keyboard Display is left out, and the open debugger supplies
    // Debug.Run for a key that means System.WarmReset in Display.
    EXPECT_TRUE(QVUIRouteAccelKeyEvent(f5, true, true));  // Debug.Run in the debugger
    SDL_KeyboardEvent f1Up = Key(SDL_SCANCODE_F1);
    f1Up.type = SDL_KEYUP;
    // The release is consumed, yet the list below lacks System.PulseWarpOff: true for a release
    // means that the key is bound, not that its command ran.
    EXPECT_TRUE(QVUIRouteAccelKeyEvent(f1Up, true, false));  // bound: kept from the machine
    SDL_KeyboardEvent aUp = Key(SDL_SCANCODE_A);
    aUp.type = SDL_KEYUP;
    EXPECT_FALSE(QVUIRouteAccelKeyEvent(aUp, false, true));
    EXPECT_EQ(g_ran, (std::vector<std::string>{"View.ToggleFullScreen", "Debug.Run"}));

    g_shortcutCaptureActive = true;
    // Capture comes before the tables: Alt+Enter is taken as the captured key, 0x0D with 4, and
    // the full-screen command does not run again, so the list stays at two.
    EXPECT_TRUE(QVUIRouteAccelKeyEvent(altEnter, false, false));
    EXPECT_FALSE(g_shortcutCaptureActive);
    EXPECT_EQ(g_shortcutCaptureResult.mVirtKey, 0x0Du);
    EXPECT_EQ(g_shortcutCaptureResult.mModifiers, 4u);
    EXPECT_EQ(g_ran.size(), 2u);
}

}  // namespace uiaccel_test
