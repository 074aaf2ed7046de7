/*
 * Turns SDL key events into commands through one binding table per context, and supplies the
 * shortcut text shown for a command. QVUIInitDefaultAccelTables has to run before
 * QVUILoadAccelTables, because loading and saving both work against the default tables. A key
 * event is routed to the contexts in turn, its scancode becomes a virtual key, the live table is
 * searched for an exact match and the command manager runs the name found there. The shortcut text
 * comes from a cache that is rebuilt on the first request after it was marked invalid, so code
 * that edits the live tables must invalidate it.
 */
#include <frontend/commands/uiaccel.h>

#include <frontend/commands/uicommands.h>
#include <frontend/ui/uistate.h>

#include <base/exception.h>
#include <base/registry.h>
#include <base/text.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace uiaccel {

constexpr uint32 kCtrl = kKQUIAccelModifier_Ctrl;
constexpr uint32 kShift = kKQUIAccelModifier_Shift;
constexpr uint32 kAlt = kKQUIAccelModifier_Alt;
constexpr uint32 kExt = kKQUIAccelModifier_Extended;
constexpr uint32 kRelease = kKQUIAccelModifier_Release;

// The command ids are 0 because a binding is run by its name. Letters and digits are written as
// characters, which works as their virtual keys have the same values; they must be capitals.
constexpr KQAccelTableEntry kDefaultGlobal[] = {
    {"Cheat.CheatDialog", 0, {'H', kAlt | kShift}},
    {"File.BootImage", 0, {'B', kAlt}},
    {"File.OpenImage", 0, {'O', kAlt}},
    {"Debug.OpenSourceFile", 0, {'O', kAlt | kShift}},
    {"Disk.DrivesDialog", 0, {'D', kAlt}},
    {"Pane.Display", 0, {'1', kAlt}},
    {"Pane.Console", 0, {'2', kAlt}},
    {"Pane.Registers", 0, {'3', kAlt}},
    {"Pane.Disassembly", 0, {'4', kAlt}},
    {"Pane.CallStack", 0, {'5', kAlt}},
    {"Pane.History", 0, {'6', kAlt}},
    {"Pane.Memory1", 0, {'7', kAlt}},
    {"Pane.PrinterOutput", 0, {'8', kAlt}},
    {"Pane.ProfileView", 0, {'0', kAlt | kShift}},
    {"System.Configure", 0, {'S', kAlt}},
    {"Debug.RunStop", 0, {0x77, 0}},
    {"Debug.StepInto", 0, {0x7A, 0}},
    {"Debug.StepOver", 0, {0x79, 0}},
    {"Debug.StepOut", 0, {0x7A, kShift}},
    {"Debug.Break", 0, {0x03, kCtrl | kExt}},
};

// F1 (0x70) appears four times with different modifiers. The entry with kRelease fires when the
// key goes up, and so forms a pair with the plain one, which fires when it goes down.
constexpr KQAccelTableEntry kDefaultDisplay[] = {
    {"System.PulseWarpOn", 0, {0x70, 0}},
    {"System.PulseWarpOff", 0, {0x70, kRelease}},
    {"Input.CycleQuickMaps", 0, {0x70, kShift}},
    {"Console.HoldKeys", 0, {0x70, kAlt}},
    {"System.WarmReset", 0, {0x74, 0}},
    {"System.ColdReset", 0, {0x74, kShift}},
    {"Video.ToggleStandardNTSCPAL", 0, {0x76, kCtrl}},
    {"View.NextANTICVisMode", 0, {0x77, kShift}},
    {"View.NextGTIAVisMode", 0, {0x77, kCtrl}},
    {"System.TogglePause", 0, {0x78, 0}},
    {"Input.CaptureMouse", 0, {0x7B, 0}},
    {"View.ToggleFullScreen", 0, {0x0D, kAlt}},
    {"System.ToggleSlowMotion", 0, {0x08, kAlt}},
    {"Audio.ToggleChannel1", 0, {'1', kAlt | kShift}},
    {"Audio.ToggleChannel2", 0, {'2', kAlt | kShift}},
    {"Audio.ToggleChannel3", 0, {'3', kAlt | kShift}},
    {"Audio.ToggleChannel4", 0, {'4', kAlt | kShift}},
    {"Edit.PasteText", 0, {'V', kAlt | kShift}},
    {"Edit.SaveFrame", 0, {0x79, kAlt}},
    {"Edit.CopyText", 0, {'C', kAlt | kShift}},
    {"Edit.CopyFrame", 0, {'M', kAlt | kShift}},
    {"Edit.SelectAll", 0, {'A', kAlt | kShift}},
    {"Edit.Deselect", 0, {'D', kAlt | kShift}},
};

// F5 (0x74) and F9 (0x78) are bound in the display table too. While the debugger is open,
// QVUIRouteAccelKeyEvent tries this table first, so F5 reaches Debug.Run before System.WarmReset.
constexpr KQAccelTableEntry kDefaultDebugger[] = {
    {"Debug.Run", 0, {0x74, 0}},
    {"Debug.ToggleBreakpoint", 0, {0x78, 0}},
    {"Debug.NewBreakpoint", 0, {'B', kCtrl}},
};

// Scancodes 4..229 (the USB HID usages SDL uses) to virtual keys.
constexpr int kFirstScancode = 4;
constexpr int kLastScancode = 229;

// Evaluated at compile time. The array starts zeroed, and a scancode that is not set below keeps
// 0, which the callers treat as no key.
constexpr std::array<uint16, kLastScancode - kFirstScancode + 1> BuildScancodeTable() {
    std::array<uint16, kLastScancode - kFirstScancode + 1> t{};
    // Scancodes are shifted by the first one to make an index: F1 is scancode 58 and lands in slot
    // 54.
    auto set = [&t](int sc, uint16 vk) { t[(size_t)(sc - kFirstScancode)] = vk; };
    for (int i = 0; i < 26; ++i)
        set(4 + i, (uint16)(0x41 + i));
    // The HID order is 1 to 9 and then 0, whereas virtual keys start at 0, so the zero key is set
    // on its own.
    for (int i = 0; i < 9; ++i)
        set(30 + i, (uint16)(0x31 + i));
    set(39, 0x30);
    // Scancodes 40 to 49: Enter, Esc, Backspace, Tab, Space, minus, equals, the two brackets and
    // the backslash. The position in the list is the mapping, so an inserted value would shift the
    // ones behind it.
    const uint16 row40[] = {0x0D, 0x1B, 0x08, 0x09, 0x20, 0xBD, 0xBB, 0xDB, 0xDD, 0xDC};
    for (int i = 0; i < 10; ++i)
        set(40 + i, row40[i]);
    // Starts at 51; scancode 50 stays unmapped.
    const uint16 row51[] = {0xBA, 0xDE, 0xC0, 0xBC, 0xBE, 0xBF, 0x14};
    for (int i = 0; i < 7; ++i)
        set(51 + i, row51[i]);
    for (int i = 0; i < 12; ++i)
        set(58 + i, (uint16)(0x70 + i));
    // Scancodes 72 to 82, from Pause through the navigation block to the arrows, which HID orders
    // right, left, down, up.
    const uint16 row72[] = {0x13, 0x2D, 0x24, 0x21, 0x2E, 0x23, 0x22, 0x27, 0x25, 0x28, 0x26};
    for (int i = 0; i < 11; ++i)
        set(72 + i, row72[i]);
    // Keypad Enter gets 0x10D rather than 0x0D, so the Alt+Enter binding does not react to it. The
    // value exceeds a byte but still fits the 16 key bits of a tag.
    const uint16 row84[] = {0x6F, 0x6A, 0x6D, 0x6B, 0x10D};
    for (int i = 0; i < 5; ++i)
        set(84 + i, row84[i]);
    // Keypad 1 to 9, followed by keypad 0 and the decimal point, then left and right Ctrl and
    // Shift. The Alt keys get no virtual key: left Alt (226) stays 0 and right Alt (230) is past
    // the table's end.
    for (int i = 0; i < 9; ++i)
        set(89 + i, (uint16)(0x61 + i));
    set(98, 0x60);
    set(99, 0x6E);
    set(224, 0xA2);
    set(225, 0xA0);
    set(228, 0xA3);
    set(229, 0xA1);
    return t;
}

constexpr auto kScancodeToVK = BuildScancodeTable();

struct NameHash {
    using is_transparent = void;
    // Together with is_transparent and std::equal_to<>, this lets the cache be searched with a
    // string_view, without building a std::string for each lookup.
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

struct State {
    // Both arrays are indexed by context. mDefaults is the reference for loading and saving; mLive
    // is what key events are matched against.
    KQAccelTableDefinition mDefaults[kQVUIAccelContextCount];
    KQAccelTableDefinition mLive[kQVUIAccelContextCount];
    std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> mShortcutCache;
    bool mbCacheValid = false;
    uint32 mRebuildCount = 0;
};

// The state is created on first use, so it does not depend on the initialization order of other
// globals.
State& GetState() {
    static State s_state;
    return s_state;
}

// An accelerator key below the application key; remembers whether it exists.
class AccelKey : public KQRegistryAppKey {
public:
    AccelKey(int context, bool write) : KQRegistryAppKey(Name(context).c_str(), write, false) {}
    bool IsOpen() const { return mpKey != nullptr; }

private:
    // Static because it is called while the base class is being constructed, before this object
    // exists. Each context has its own key, for example AccelTables3\0 for context 0.
    static std::string Name(int context) {
        char buf[32];
        snprintf(buf, sizeof buf, "AccelTables3\\%d", context);
        return buf;
    }
};

uint32 MakeModifiers(bool alt, bool ctrl, bool shift, bool extended) {
    return (ctrl ? kCtrl : 0) | (shift ? kShift : 0) | (alt ? kAlt : 0) | (extended ? kExt : 0);
}

// A binding whose command reports failure counts as not handled, just like a missing one, so the
// caller goes on to the next table.
bool RunBinding(const KQAccelTableDefinition& table, const KQUIAccelerator& accel) {
    const KQAccelTableEntry* entry = table(accel);
    return entry && QVUIGetCommandManager()->ExecuteCommandNT(entry->mpCommand, QVUICommandOptions());
}

void RebuildShortcutCache(State& state) {
    state.mShortcutCache.clear();
    // Caps the load at one entry per bucket on average to keep lookups short.
    state.mShortcutCache.max_load_factor(1.0f);
    KQStringW text;
    for (const KQAccelTableDefinition& table : state.mLive) {
        for (size_t i = 0; i < table.GetSize(); ++i) {
            const KQAccelTableEntry& entry = table[i];
            // A release binding is no shortcut a user would press, so it provides no text.
            if (entry.mAccel.mModifiers & kRelease)
                continue;
            // The first binding found wins: tables are visited in context order and entries in
            // table order, so a command bound twice shows the earlier key.
            if (state.mShortcutCache.find(std::string_view(entry.mpCommand)) != state.mShortcutCache.end())
                continue;
            KQUIGetAcceleratorString(entry.mAccel, text);
            if (!text.empty())
                state.mShortcutCache.emplace(entry.mpCommand, KQTextWToU8(text).c_str());
        }
    }
    // Set after the loop, so a rebuild cut short by an exception is repeated at the next request.
    state.mbCacheValid = true;
    ++state.mRebuildCount;
}

}  // namespace uiaccel

// While this is set, the next key press goes to QVUIHandleShortcutCapture instead of running a
// binding.
bool g_shortcutCaptureActive = false;
QVUIShortcutCaptureResult g_shortcutCaptureResult;
KQStringA g_pendingShortcutAssign;

// The order of the lists must follow the context numbers, since the index i picks both. The live
// tables are overwritten as well, so calling this again drops the user's changes.
void QVUIInitDefaultAccelTables() {
    uiaccel::State& state = uiaccel::GetState();
    const struct {
        const KQAccelTableEntry* mpEntries;
        size_t mCount;
    } lists[] = {{uiaccel::kDefaultGlobal, std::size(uiaccel::kDefaultGlobal)},
                 {uiaccel::kDefaultDisplay, std::size(uiaccel::kDefaultDisplay)},
                 {uiaccel::kDefaultDebugger, std::size(uiaccel::kDefaultDebugger)}};
    for (int i = 0; i < kQVUIAccelContextCount; ++i) {
        state.mDefaults[i].Clear();
        state.mDefaults[i].AddRange(lists[i].mpEntries, lists[i].mCount);
        state.mLive[i] = state.mDefaults[i];
    }
}

void QVUILoadAccelTables() {
    uiaccel::State& state = uiaccel::GetState();
    kqfastvector<KQAccelToCommandEntry> commands;
    QVUIGetCommandManager()->ListCommands(commands);
    for (int i = 0; i < kQVUIAccelContextCount; ++i) {
        uiaccel::AccelKey key(i, false);
        // Nothing stored for this context: its live table stays as it is, normally the copy of the
        // defaults.
        if (!key.IsOpen())
            continue;
        try {
            state.mLive[i].Load(key, state.mDefaults[i], commands.data(), (uint32)commands.size());
        } catch (const KQException&) {
            // The table keeps what the failed load left; the other contexts still load.
        }
    }
    // The bindings may have changed, so texts cached earlier must not be used again.
    state.mbCacheValid = false;
}

void QVUISaveAccelTables() {
    uiaccel::State& state = uiaccel::GetState();
    for (int i = 0; i < kQVUIAccelContextCount; ++i) {
        uiaccel::AccelKey key(i, true);
        state.mLive[i].Save(key, state.mDefaults[i]);
    }
}

KQAccelTableDefinition* QVUIGetDefaultAccelTables() {
    return uiaccel::GetState().mDefaults;
}

// Returns the first element of an array indexed by context. After changing a table through it,
// call QVUIInvalidateShortcutCache, or menus may keep showing the old key.
KQAccelTableDefinition* QVUIGetAccelTables() {
    return uiaccel::GetState().mLive;
}

void QVUIInvalidateShortcutCache() {
    uiaccel::GetState().mbCacheValid = false;
}

// The name must match in case. A command missing from the display table is looked up in the global
// one too, while the other contexts have no such fallback. The pointer is valid until that live
// table changes.
const KQAccelTableEntry* QVUIGetAccelByCommand(QVUIAccelContext context, const char* command) {
    const uiaccel::State& state = uiaccel::GetState();
    auto find = [command](const KQAccelTableDefinition& table) -> const KQAccelTableEntry* {
        for (size_t i = 0; i < table.GetSize(); ++i) {
            if (!strcmp(table[i].mpCommand, command))
                return &table[i];
        }
        return nullptr;
    };
    const KQAccelTableEntry* entry = find(state.mLive[context]);
    if (!entry && context == kQVUIAccelContext_Display)
        entry = find(state.mLive[kQVUIAccelContext_Global]);
    return entry;
}

// Checks the press binding first and then the release binding of the same key, because either one
// makes the key taken. With F1 and no modifiers, it looks for modifiers 0x00 and then 0x10.
const KQAccelTableEntry* QVUIFindConflictingVirtKeyMapping(uint32 vk, bool alt, bool ctrl, bool shift, bool extended,
                                                           QVUIAccelContext context) {
    const uiaccel::State& state = uiaccel::GetState();
    const uint32 mods = uiaccel::MakeModifiers(alt, ctrl, shift, extended);
    auto find = [vk, mods](const KQAccelTableDefinition& table) -> const KQAccelTableEntry* {
        if (const KQAccelTableEntry* entry = table(KQUIAccelerator{vk, mods}))
            return entry;
        return table(KQUIAccelerator{vk, mods | uiaccel::kRelease});
    };
    const KQAccelTableEntry* entry = find(state.mLive[context]);
    if (!entry && context == kQVUIAccelContext_Display)
        entry = find(state.mLive[kQVUIAccelContext_Global]);
    return entry;
}

// The release flag is part of the match: letting go of F1 searches for key 0x70 with modifiers
// 0x10 and finds System.PulseWarpOff, not the press binding.
bool QVUIActivateVirtKeyMapping(uint32 vk, bool alt, bool ctrl, bool shift, bool extended, bool release,
                                QVUIAccelContext context) {
    const uiaccel::State& state = uiaccel::GetState();
    const KQUIAccelerator accel{vk,
                                uiaccel::MakeModifiers(alt, ctrl, shift, extended) | (release ? uiaccel::kRelease : 0)};
    if (uiaccel::RunBinding(state.mLive[context], accel))
        return true;
    return context == kQVUIAccelContext_Display && uiaccel::RunBinding(state.mLive[kQVUIAccelContext_Global], accel);
}

uint32 SDLScancodeToVK(SDL_Scancode scancode) {
    const int sc = (int)scancode;
    if (sc < uiaccel::kFirstScancode || sc > uiaccel::kLastScancode)
        return 0;
    return uiaccel::kScancodeToVK[(size_t)(sc - uiaccel::kFirstScancode)];
}

// Relies on SDL numbering Pause to Up without gaps. Lookups compare modifiers exactly, so a
// binding for one of these keys must carry the Extended bit: Alt+Left is key 0x25 with modifiers
// 0x04 + 0x08 = 0x0C.
bool QVUIIsExtendedScancode(SDL_Scancode scancode) {
    return (scancode >= SDL_SCANCODE_PAUSE && scancode <= SDL_SCANCODE_UP) || scancode == SDL_SCANCODE_KP_DIVIDE ||
           scancode == SDL_SCANCODE_KP_ENTER || scancode == SDL_SCANCODE_RCTRL || scancode == SDL_SCANCODE_RALT;
}

// The SDL masks cover the left and right keys alike, so either Ctrl, Alt or Shift satisfies a
// binding.
uint32 QVUIAccelModifiersFromSDL(uint16 sdlModifiers, SDL_Scancode scancode) {
    return uiaccel::MakeModifiers((sdlModifiers & KMOD_ALT) != 0, (sdlModifiers & KMOD_CTRL) != 0,
                                  (sdlModifiers & KMOD_SHIFT) != 0, QVUIIsExtendedScancode(scancode));
}

bool QVUISDLActivateAccelKey(const SDL_KeyboardEvent& event, bool release, QVUIAccelContext context) {
    const uint32 vk = SDLScancodeToVK(event.keysym.scancode);
    if (!vk)
        return false;
    const uint32 mods = QVUIAccelModifiersFromSDL(event.keysym.mod, event.keysym.scancode);
    return QVUIActivateVirtKeyMapping(vk, (mods & uiaccel::kAlt) != 0, (mods & uiaccel::kCtrl) != 0,
                                      (mods & uiaccel::kShift) != 0, (mods & uiaccel::kExt) != 0, release, context);
}

// Searches every context and ignores the release bit on the stored side, so it answers whether the
// key is bound at all, not whether a command would run now.
bool QVUIFindBoundKey(uint32 vk, uint16 sdlModifiers, SDL_Scancode scancode) {
    if (!vk)
        return false;
    const uint32 mods = QVUIAccelModifiersFromSDL(sdlModifiers, scancode);
    for (const KQAccelTableDefinition& table : uiaccel::GetState().mLive) {
        for (size_t i = 0; i < table.GetSize(); ++i) {
            const KQUIAccelerator& accel = table[i].mAccel;
            if (accel.mVirtKey == vk && (accel.mModifiers & ~uiaccel::kRelease) == mods)
                return true;
        }
    }
    return false;
}

// The command must not be null. The text belongs to the cache and is lost at the next rebuild, so
// a caller that keeps it needs a copy. A command without a shortcut gives an empty string.
const char* QVUIGetShortcutStringForCommand(const char* command) {
    uiaccel::State& state = uiaccel::GetState();
    if (!state.mbCacheValid)
        uiaccel::RebuildShortcutCache(state);
    const auto it = state.mShortcutCache.find(std::string_view(command));
    return it != state.mShortcutCache.end() ? it->second.c_str() : "";
}

uint32 QVUIGetShortcutCacheRebuildCount() {
    return uiaccel::GetState().mRebuildCount;
}

void QVUIHandleShortcutCapture(const SDL_KeyboardEvent& event) {
    const SDL_Scancode sc = event.keysym.scancode;
    switch (sc) {
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_RALT:
            // A modifier alone leaves the capture active, so the user can hold Ctrl and then press
            // the key that completes the shortcut.
            return;
        // Escape cancels the capture and can therefore not be assigned this way. The key and
        // modifiers of an earlier capture stay in the result, so mbCaptured has to be checked
        // first.
        case SDL_SCANCODE_ESCAPE:
            g_shortcutCaptureActive = false;
            g_shortcutCaptureResult.mbCaptured = false;
            return;
        default:
            break;
    }
    const uint32 vk = SDLScancodeToVK(sc);
    // A key without a virtual key cannot be bound; the capture goes on waiting.
    if (!vk)
        return;
    g_shortcutCaptureActive = false;
    g_shortcutCaptureResult.mbCaptured = true;
    g_shortcutCaptureResult.mVirtKey = vk;
    g_shortcutCaptureResult.mModifiers = QVUIAccelModifiersFromSDL(event.keysym.mod, sc);
}

bool QVUIRouteAccelKeyEvent(const SDL_KeyboardEvent& event, bool uiWantsKeyboard, bool debuggerOpen) {
    const bool release = event.type == SDL_KEYUP;
    // Only presses are captured; a release during capture takes the normal path below.
    if (!release && g_shortcutCaptureActive) {
        QVUIHandleShortcutCapture(event);
        return true;
    }
    if (!release) {
        // The first context that runs a command ends the chain. The global table comes first, and
        // the display table is left out while the user interface wants the keyboard.
        return QVUISDLActivateAccelKey(event, false, kQVUIAccelContext_Global) ||
               (debuggerOpen && QVUISDLActivateAccelKey(event, false, kQVUIAccelContext_Debugger)) ||
               (!uiWantsKeyboard && QVUISDLActivateAccelKey(event, false, kQVUIAccelContext_Display));
    }
    // For a release, success in one context does not stop the others, so the results are ignored
    // here.
    QVUISDLActivateAccelKey(event, true, kQVUIAccelContext_Global);
    if (debuggerOpen)
        QVUISDLActivateAccelKey(event, true, kQVUIAccelContext_Debugger);
    if (!uiWantsKeyboard)
        QVUISDLActivateAccelKey(event, true, kQVUIAccelContext_Display);
    // Reports the key as ours if it is bound with these modifiers, even when no release command
    // ran. F5 going up thus returns true because its press is bound.
    return QVUIFindBoundKey(SDLScancodeToVK(event.keysym.scancode), event.keysym.mod, event.keysym.scancode);
}

void QVUIOpenShortcutEditor(const char* command) {
    // A null command opens the editor with no command waiting for a key.
    g_pendingShortcutAssign = command ? command : "";
    g_QVUIState.showKeyboardShortcuts = true;
}
