/*
 * Turns SDL key events and typed text into POKEY key codes, modifier and Break levels and console
 * switches. A key down goes to the input maps first; unless they take it, its virtual key and
 * modifiers are looked up in the key map and the result goes out as a key or a special. What a key
 * holds down is recorded by scancode, so its key up undoes that without a second lookup. Typed
 * presses share one ring, which QVInputSDL3_DeliverHeldKeys must empty as the machine runs frames.
 * QVInputSDL3_Init sets the receivers before events have any effect on the machine.
 */
#include <frontend/input/keyboardsdl.h>

#include <frontend/input/adaptiveinput.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/input/keymap.h>
#include <frontend/input/netplayinput.h>
#include <frontend/commands/acceltable.h>
#include <frontend/commands/uiaccel.h>
#include <frontend/shell/uistateaccess.h>

#include <chips/audio/pokey.h>
#include <chips/video/gtia.h>
#include <machine/simulator.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace keyboardsdl {

// Both key handlers return on a scancode past this size before they index a table. TraceKeyEvent
// runs ahead of that check, but indexes only with its own short list of scancodes.
constexpr uint32 kScancodeSlots = SDL_NUM_SCANCODES;

// Borrowed pointers, each of which may be null: the part of the input that needs a missing
// receiver is skipped.
struct InputState {
    IQVKeyboardPokey* mpPokey = nullptr;
    IQVKeyboardInputs* mpInputs = nullptr;
    IQVKeyboardConsole* mpGTIA = nullptr;
    IQVKeyboardMachine* mpMachine = nullptr;
};
InputState g_inputState;

// What each physical key holds down: a console switch bit (0 none), Break, a raw key (-1 none).
std::array<uint8, kScancodeSlots> g_customConsoleSwitches{};
std::array<bool, kScancodeSlots> g_customBreakKeys{};
// Any value from 0 up counts as a held key, so "none" must be -1, and the type must be wider than
// the 8-bit code.
std::array<sint16, kScancodeSlots> g_rawActiveKeys = [] {
    std::array<sint16, kScancodeSlots> a{};
    a.fill(-1);
    return a;
}();

// Diagnostics.
std::array<bool, kScancodeSlots> s_loggedScancode{};
bool s_dumpedMaps = false;
// Downs and ups of a key count against the same budget, so a key stops being traced after 12
// events in total.
std::array<sint32, kScancodeSlots> s_logged{};
std::array<uint64, kScancodeSlots> s_lastTs{};
constexpr sint32 kTraceBudget = 12;

// When this is false, raw presses and releases bypass the held keys and go straight to POKEY with
// its immediate flag off.
bool Immediate() { return !g_kbdOpts.fullRawKeys; }

// ---- typed keys held until the machine takes them
//
// Two presses handed to POKEY before the machine ran would overwrite each other's key code, so a
// press waits while the one before has not been taken; the releases behind it wait in line.
struct HeldKey {
    // A cooked key is a press with no release of its own; a raw key stays down until its
    // kRawRelease or a direct release.
    enum Kind : uint8 { kCooked, kRaw, kRawRelease };
    Kind mKind;
    uint8 mCode;
};
// A ring of fixed size, so that typing allocates nothing; when full, a new key is dropped.
class HeldKeys {
public:
    bool empty() const { return mCount == 0; }
    const HeldKey& front() const { return mKeys[mFirst]; }
    // Callers check empty() first, since on an empty ring mCount would wrap around to a huge
    // value.
    void pop_front() {
        mFirst = (mFirst + 1) % kSize;
        --mCount;
    }
    // The slot after the last key is used, wrapping at the end: with mFirst 250 and 10 keys
    // waiting, the new key lands in slot 260 % 256 = 4.
    void push_back(const HeldKey& key) {
        if (mCount < kSize)
            mKeys[(mFirst + mCount++) % kSize] = key;
    }
    void clear() { mFirst = mCount = 0; }

private:
    static constexpr uint32 kSize = 256;
    std::array<HeldKey, kSize> mKeys{};
    uint32 mFirst = 0, mCount = 0;
};
// Filled by key downs, key ups and typed text alike, so that their order is kept across all three.
HeldKeys g_heldKeys;
bool g_pressUntaken = false;    // a press went out that the machine may not have taken yet
uint32 g_framesSincePress = 0;  // frames the machine ran since it went out
uint32 g_lastFrame = 0;
// False after a reset, so that the next frame number is only a starting point and adds no frames
// to the count.
bool g_bLastFrameKnown = false;
// A program that takes no keyboard interrupts never shows that it took a key: its next key
// follows after this many frames.
constexpr uint32 kMaxFramesPerKey = 8;

// The machine ran a frame with the last press and took it (or had the frames to).
bool PressTaken(const IQVKeyboardPokey& pokey, uint8 code) {
    // Only ForgetHeldKeys clears g_pressUntaken, so after the first press the frame count and
    // POKEY decide. A press sent at frame 100 blocks the next one during that frame whatever POKEY
    // says; from 101 CanPushKey decides, and from 108 the next press passes regardless.
    return !g_pressUntaken ||
           (g_framesSincePress > 0 && (g_framesSincePress >= kMaxFramesPerKey || pokey.CanPushKey(code)));
}

// Takes presses only: a kRawRelease would end up in the PushRawKey branch and press the key again,
// so the caller sorts releases out first.
void DeliverPress(IQVKeyboardPokey& pokey, const HeldKey& key) {
    if (key.mKind == HeldKey::kCooked)
        pokey.PushKey(key.mCode, false, false, true, true);
    else
        pokey.PushRawKey(key.mCode, true);
    // Restarting the count here is what makes the next press, and this key's queued release, wait
    // for a frame.
    g_pressUntaken = true;
    g_framesSincePress = 0;
}

// A new press goes out at once when nothing waits and the machine took the one before.
void TypePress(IQVKeyboardPokey& pokey, HeldKey::Kind kind, uint8 code) {
    const HeldKey key{kind, code};
    // The ring must be empty as well, or this press would overtake those waiting and the letters
    // would come out in the wrong order.
    if (g_heldKeys.empty() && PressTaken(pokey, code))
        DeliverPress(pokey, key);
    else
        g_heldKeys.push_back(key);
}

// Drops waiting keys without sending them. g_framesSincePress may keep its old value: with no
// press outstanding PressTaken doesn't read it, and the next press sets it to 0.
void ForgetHeldKeys() {
    g_heldKeys.clear();
    g_pressUntaken = false;
    g_bLastFrameKnown = false;
}

// SDL returns an empty string for a scancode without a name, which would leave a gap in the log
// line.
const char* ScancodeName(uint32 sc) {
    const char* name = SDL_GetScancodeName((SDL_Scancode)sc);
    return name && *name ? name : "?";
}

void TraceKeyEvent(const SDL_KeyboardEvent& ev, bool down) {
    const uint32 sc = (uint32)ev.keysym.scancode;
    // Only the left and right Ctrl and Shift keys (224, 228, 225, 229) and the arrow keys (79 to
    // 82) are traced.
    if (!(sc == 224 || sc == 225 || sc == 228 || sc == 229 || (sc >= 79 && sc <= 82)))
        return;
    if (s_logged[sc] >= kTraceBudget)
        return;
    const uint64 ts = (uint64)ev.timestamp * 1000000u;  // SDL2 stamps in ms
    // Stamps are held in nanoseconds and printed in microseconds: events at 1000 and 1016 ms give
    // 16000 us. The first event of a key has nothing to compare with and prints 0.
    const unsigned long long dt = s_logged[sc] ? (unsigned long long)((ts - s_lastTs[sc]) / 1000) : 0;
    s_lastTs[sc] = ts;
    if (down) {
        fprintf(stderr, "[input-trace] DOWN sc=%d (%s) repeat=%d dt=%llu us\n", (int)sc, ScancodeName(sc), (int)ev.repeat, dt);
    } else {
        SDL_Event next;
        bool paired = false;
        sint32 gap = 0;
        // A peek leaves the key down in the queue for normal handling. Only the first one queued
        // is looked at, so a down of this key behind another key's down is not reported as paired.
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) == 1 &&
            (uint32)next.key.keysym.scancode == sc) {
            const uint64 nextTs = (uint64)next.key.timestamp * 1000000u;
            // A following down with the same or an earlier stamp gives a gap of 0, which still
            // counts as paired.
            gap = nextTs > ts ? (sint32)(uint32)((nextTs - ts) / 1000) : 0;
            paired = gap >= 0;
        }
        if (paired)
            fprintf(stderr, "[input-trace] UP   sc=%d (%s) dt=%llu us  paired-DOWN follows in %d us\n", (int)sc,
                    ScancodeName(sc), dt, gap);
        else
            fprintf(stderr, "[input-trace] UP   sc=%d (%s) dt=%llu us  no-paired-DOWN\n", (int)sc, ScancodeName(sc), dt);
    }
    if (++s_logged[sc] == kTraceBudget)
        fprintf(stderr, "[input-trace]   (budget exhausted for sc=%d; no further events logged for this key)\n", (int)sc);
}

// The modifier as the key map sees it once the input maps have taken their keys.
bool FilterModifier(IQVKeyboardInputs& inputs, uint32 leftCode, bool leftHeld, bool rightHeld) {
    // Called only while the modifier is down. The right key's code follows the left one's, as 0xA0
    // and 0xA1 for Shift. A side that an input map uses doesn't count: with left Shift mapped and
    // only left Shift held, the result is false and the key is looked up unshifted.
    const bool left = inputs.IsInputMapped(0, leftCode);
    const bool right = inputs.IsInputMapped(0, leftCode + 1);
    if (left && right)
        return false;
    if (left)
        return rightHeld;
    if (right)
        return leftHeld;
    // With neither side mapped, the caller's finding that the modifier is down stands.
    return true;
}

uint32 VirtualKeyFor(const SDL_Keysym& key, uint32 inputCode) {
    const uint32 sc = (uint32)key.scancode;
    // Num Lock and the keypad are told by position, since their key symbols can't be matched
    // below. Keypad Enter, input code 0x10D, becomes the plain 0x0D of Return; the extended flag
    // of the lookup keeps the two apart.
    if (sc == 83 || (sc >= 84 && sc <= 99) || sc == 103)
        return inputCode == 0x10D ? 0x0D : inputCode;
    const SDL_Keycode k = key.sym;
    // Letters, digits and punctuation follow the host's layout rather than the key's position: the
    // key that gives 'a' becomes 0x41 wherever it sits.
    if (k >= 'a' && k <= 'z')
        return (uint32)(k - 'a' + 'A');
    if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9'))
        return (uint32)k;
    // These are the Windows virtual-key codes for punctuation; a symbol without an entry falls
    // back to the code of the key's position.
    switch (k) {
        case '\'': return 0xDE;
        case ',': return 0xBC;
        case '-': return 0xBD;
        case '.': return 0xBE;
        case '/': return 0xBF;
        case ';': return 0xBA;
        case '=': return 0xBB;
        case '[': return 0xDB;
        case '\\': return 0xDC;
        case ']': return 0xDD;
        case '`': return 0xC0;
        default: return inputCode;
    }
}

// The key map typed this key already: its character must not be typed a second time.
void DropPendingText() {
    SDL_Event next;
    // Text goes only if it is the very next event. Behind any other event it may belong to a later
    // key and has to stay.
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_TEXTINPUT)
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
}

void DispatchSpecial(uint32 sc, uint32 result, bool repeat) {
    InputState& s = g_inputState;
    // Break and the console switches are levels held until the key up, so a host repeat has
    // nothing to add.
    if (repeat || !s.mpGTIA)
        return;
    if (result == kQVKeyMap_Break) {
        if (s.mpPokey)
            s.mpPokey->SetBreakKeyState(true, Immediate());
        // Recorded by scancode, because by the time of the key up the modifiers may have changed
        // and the same key could map to something else.
        g_customBreakKeys[sc] = true;
        return;
    }
    // Results count up from kQVKeyMap_Start: the first gives bit 1, the next 2, the one after 4.
    const uint8 bit = (uint8)(1 << (result - kQVKeyMap_Start));
    if (QVNetplayInput::IsSuppressingLocalInput())
        QVNetplayInput::OnLocalConsoleSwitch(bit, true);
    else
        s.mpGTIA->SetConsoleSwitch(bit, true);
    g_customConsoleSwitches[sc] = bit;
}

// The caller has checked that mpPokey isn't null. While local input is suppressed the key goes to
// online play and the local machine isn't touched.
void DispatchKey(uint32 sc, uint8 code, bool repeat) {
    IQVKeyboardPokey& pokey = *g_inputState.mpPokey;
    if (QVNetplayInput::IsSuppressingLocalInput()) {
        if (!repeat)
            QVNetplayInput::OnLocalKeyDown(code);
    } else if (!g_kbdOpts.rawKeys) {
        if (!repeat)
            TypePress(pokey, HeldKey::kCooked, code);
        else if (g_heldKeys.empty())  // the host's repeat of a held key, not while keys wait
            pokey.PushKey(code, true, false, true, true);
    } else if (!repeat) {
        // Recorded even if the press has to wait in the ring, so that the key up knows to queue
        // the matching release.
        g_rawActiveKeys[sc] = code;
        if (Immediate())
            TypePress(pokey, HeldKey::kRaw, code);
        else
            pokey.PushRawKey(code, false);
    }
    // Runs for repeats too, as the host can send text with each of them.
    DropPendingText();
}

class ConsoleCallback final : public IQVInputConsoleCallback {
public:
    // Input maps reach the console through this. The switches and the turbo pulse follow the state
    // both ways, while the two resets act on the press alone, so letting go doesn't reset again.
    void SetConsoleTrigger(uint32 id, bool state) override {
        InputState& s = g_inputState;
        switch (id) {
            case 0x200:
            case 0x201:
            case 0x202:
                if (s.mpGTIA)
                    s.mpGTIA->SetConsoleSwitch((uint8)(1 << (id - 0x200)), state);
                break;
            case 0x203:
                QVUISetTurboPulse(state);
                break;
            case 0x204:
                if (state && s.mpMachine) {
                    s.mpMachine->ColdReset();
                    // A reset leaves a paused machine paused, so it is set running explicitly.
                    s.mpMachine->Resume();
                    // Shift may still be held as part of the reset key's combination; unless the
                    // option allows it, it is let go so that the starting machine doesn't see it.
                    if (!g_kbdOpts.allowShiftOnColdReset && s.mpPokey)
                        s.mpPokey->SetShiftKeyState(false, true);
                }
                break;
            case 0x205:
                if (state && s.mpMachine) {
                    s.mpMachine->WarmReset();
                    s.mpMachine->Resume();
                }
                break;
            default:
                break;
        }
    }
};
ConsoleCallback g_consoleCallback;

// ---- the real machine's receivers

class PokeyTarget final : public IQVKeyboardPokey {
public:
    // The adapters in this group keep a reference and own nothing, so the emulator object must
    // outlive them.
    explicit PokeyTarget(QVPokeyEmulator& pokey) : mPokey(pokey) {}
    void PushKey(uint8 code, bool isRepeat, bool useQueue, bool flushQueue, bool allowFast) override {
        mPokey.PushKey(code, isRepeat, useQueue, flushQueue, allowFast);
    }
    void PushRawKey(uint8 code, bool immediate) override { mPokey.PushRawKey(code, immediate); }
    void ReleaseRawKey(uint8 code, bool immediate) override { mPokey.ReleaseRawKey(code, immediate); }
    void ReleaseAllRawKeys(bool immediate) override { mPokey.ReleaseAllRawKeys(immediate); }
    void SetShiftKeyState(bool down, bool immediate) override { mPokey.SetShiftKeyState(down, immediate); }
    void SetControlKeyState(bool down) override { mPokey.SetControlKeyState(down); }
    void SetBreakKeyState(bool down, bool immediate) override { mPokey.SetBreakKeyState(down, immediate); }
    bool CanPushKey(uint8 code) const override { return mPokey.CanPushKey(code); }

private:
    QVPokeyEmulator& mPokey;
};

class GTIATarget final : public IQVKeyboardConsole {
public:
    explicit GTIATarget(QVGTIAEmulator& gtia) : mGTIA(gtia) {}
    void SetConsoleSwitch(uint8 bits, bool down) override { mGTIA.SetConsoleSwitch(bits, down); }

private:
    QVGTIAEmulator& mGTIA;
};

std::string DumpMapName(const wchar_t* name) {
    std::string s;
    // Characters outside ASCII become '?', and the name is cut at 255 characters; a null or empty
    // name gives "?".
    for (; name && *name && s.size() < 255; ++name)
        s += (uint32)*name >= 0x80 ? '?' : (char)*name;
    return s.empty() ? "?" : s;
}

class InputsTarget final : public IQVKeyboardInputs {
public:
    explicit InputsTarget(QVInputManager& im) : mIM(im) {}
    bool IsInputMapped(uint32 unit, uint32 id) const override { return mIM.IsInputMapped(unit, id); }
    void OnButtonDown(uint32 unit, uint32 id) override { mIM.OnButtonDown(unit, id); }
    void OnButtonUp(uint32 unit, uint32 id) override { mIM.OnButtonUp(unit, id); }
    void ReleaseButtons(uint32 firstId, uint32 lastId) override { mIM.ReleaseButtons(firstId, lastId); }
    void SetConsoleCallback(IQVInputConsoleCallback* cb) override { mIM.SetConsoleCallback(cb); }
    void SetRestrictedMode(bool restricted) override { mIM.SetRestrictedMode(restricted); }

    void DumpMaps(uint32 inputCode) override {
        const uint32 n = mIM.GetInputMapCount();
        fprintf(stderr, "[input] active input maps (%u total):\n", n);
        for (uint32 i = 0; i < n; ++i) {
            QVInputMap* map = nullptr;
            // On success the map comes with a reference, which the Release at the end of the loop
            // gives back; on failure there is none to release.
            if (!mIM.GetInputMapByIndex(i, &map))
                continue;
            const bool enabled = mIM.IsInputMapEnabled(map);
            fprintf(stderr, "[input]   [%u] %s  enabled=%s  controllers=%u  mappings=%u\n", i,
                    DumpMapName(map->GetName()).c_str(), enabled ? "yes" : "no", map->GetControllerCount(),
                    map->GetMappingCount());
            if (enabled) {
                for (uint32 c = 0; c < map->GetControllerCount(); ++c) {
                    const QVInputMap::Controller& ctl = map->GetController(c);
                    fprintf(stderr, "[input]       controller[%u] type=%u index=%u\n", c, ctl.mType, ctl.mUnit);
                }
                for (uint32 m = 0; m < map->GetMappingCount(); ++m) {
                    const QVInputMap::Mapping& mp = map->GetMapping(m);
                    // Of the mappings, only those for the key just pressed are printed, and only
                    // in enabled maps.
                    if (mp.mInputCode == inputCode)
                        fprintf(stderr, "[input]       MATCH: inputCode=0x%x -> controllerId=%u code=0x%x\n",
                                mp.mInputCode, mp.mControllerIndex, mp.mTargetCode);
                }
            }
            map->Release();
        }
    }

private:
    QVInputManager& mIM;
};

class MachineTarget final : public IQVKeyboardMachine {
public:
    explicit MachineTarget(QVSimulator& sim) : mSim(sim) {}
    void ColdReset() override { mSim.ColdReset(); }
    void WarmReset() override { mSim.WarmReset(); }
    void Resume() override { mSim.Resume(); }

private:
    QVSimulator& mSim;
};

// These own what g_inputState points to. Replacing one leaves the old pointer there until
// QVInputSDL3_InitTargets runs, so that call has to follow in the same step.
std::unique_ptr<PokeyTarget> g_pokeyTarget;
std::unique_ptr<GTIATarget> g_gtiaTarget;
std::unique_ptr<InputsTarget> g_inputsTarget;
std::unique_ptr<MachineTarget> g_machineTarget;

}  // namespace keyboardsdl

// Input codes are the virtual-key codes the shortcut tables use.
uint32 QVInputSDL3_ScancodeToInputCode(SDL_Scancode scancode) { return SDLScancodeToVK(scancode); }

IQVInputConsoleCallback& QVInputSDL3_GetConsoleCallback() { return keyboardsdl::g_consoleCallback; }

// Any receiver may be null. Those given are put in a known state with every key, modifier and
// switch up, since what was held before the change isn't carried over.
void QVInputSDL3_InitTargets(IQVKeyboardPokey* pokey, IQVKeyboardInputs* inputs, IQVKeyboardConsole* gtia,
                             IQVKeyboardMachine* machine) {
    using namespace keyboardsdl;
    g_inputState = {pokey, inputs, gtia, machine};
    ForgetHeldKeys();
    if (inputs) {
        inputs->SetConsoleCallback(&g_consoleCallback);
        inputs->SetRestrictedMode(false);
    }
    if (pokey) {
        pokey->SetShiftKeyState(false, Immediate());
        pokey->SetControlKeyState(false);
        pokey->ReleaseAllRawKeys(Immediate());
    }
    // 7 is all three switch bits at once: 1, 2 and 4.
    if (gtia)
        gtia->SetConsoleSwitch(7, false);
}

// A null argument gives a null receiver and turns that part of the input off. The machine receiver
// is whatever the simulator overload set before, or null.
void QVInputSDL3_Init(QVPokeyEmulator* pokey, QVInputManager* inputManager, QVGTIAEmulator* gtia) {
    using namespace keyboardsdl;
    g_pokeyTarget = pokey ? std::make_unique<PokeyTarget>(*pokey) : nullptr;
    g_gtiaTarget = gtia ? std::make_unique<GTIATarget>(*gtia) : nullptr;
    g_inputsTarget = inputManager ? std::make_unique<InputsTarget>(*inputManager) : nullptr;
    QVInputSDL3_InitTargets(g_pokeyTarget.get(), g_inputsTarget.get(), g_gtiaTarget.get(), g_machineTarget.get());
}

void QVInputSDL3_Init(QVSimulator& sim) {
    // Has to exist before the call to the other overload below, which passes it on to
    // g_inputState.
    keyboardsdl::g_machineTarget = std::make_unique<keyboardsdl::MachineTarget>(sim);
    QVUIAttachKeyboardSettings();
    QVInputManager* im = dynamic_cast<QVInputManager*>(sim.GetInputManager());
    // The simulator is captured by reference and asked for its hardware mode at each call, so it
    // must outlive this attachment.
    QVAdaptiveInput::Attach(im, [&sim] { return sim.GetHardwareMode() == kQVHardwareMode_5200; });
    if (im) {
        im->AttachSettings();
        QVInputManager::SetKeyNameFormatter([](uint32 vk, bool extended, KQStringW& out) {
            KQUIGetAcceleratorString({vk, extended ? kKQUIAccelModifier_Extended : 0u}, out);
        });
    }
    QVInputSDL3_Init(&sim.GetPokey(), im, &sim.GetGTIA());
    // Online play's capture drives this machine and lets the held host keys go as it begins.
    QVNetplayInput::Attach(&sim);
    QVNetplayInput::SetHostKeyRelease(QVInputSDL3_ReleaseAllKeys);
}

void QVInputSDL3_HandleKeyDown(const SDL_KeyboardEvent& ev) {
    using namespace keyboardsdl;
    TraceKeyEvent(ev, true);
    InputState& s = g_inputState;
    const uint32 sc = (uint32)ev.keysym.scancode;
    if (sc >= kScancodeSlots)
        return;
    const uint16 mod = ev.keysym.mod;
    const bool repeat = ev.repeat != 0;
    bool alt = (mod & (KMOD_LALT | KMOD_RALT)) != 0;
    const uint32 inputCode = QVInputSDL3_ScancodeToInputCode(ev.keysym.scancode);

    // Alt combinations skip the input maps. This is tested before AltGr clears alt further down,
    // so keys typed with right Alt skip them too.
    if (s.mpInputs && !alt && inputCode) {
        const bool mapped = s.mpInputs->IsInputMapped(0, inputCode);
        if (!repeat && !s_loggedScancode[sc]) {
            s_loggedScancode[sc] = true;
            fprintf(stderr, "[input] first press: scancode=%d (%s) inputCode=0x%x mapped=%s overlap=%s\n", (int)sc,
                    ScancodeName(sc), inputCode, mapped ? "yes" : "no", g_kbdOpts.allowInputMapOverlap ? "yes" : "no");
            if (!s_dumpedMaps) {
                s_dumpedMaps = true;
                s.mpInputs->DumpMaps(inputCode);
            }
        }
        // Sent for unmapped keys and host repeats as well. A mapped key then stops here, unless
        // overlap is allowed and it may also type.
        s.mpInputs->OnButtonDown(0, inputCode);
        if (mapped && !g_kbdOpts.allowInputMapOverlap)
            return;
    }
    if (!s.mpPokey)
        return;

    bool shift = (mod & KMOD_SHIFT) != 0;
    bool ctrl = (mod & KMOD_CTRL) != 0;
    // AltGr, or the left Ctrl + right Alt that some host layouts send for it.
    if ((mod & KMOD_MODE) || (mod & (KMOD_LCTRL | KMOD_RALT)) == (KMOD_LCTRL | KMOD_RALT)) {
        // Left as they are, these flags would look the key up as a Ctrl+Alt combination instead of
        // the character the host layout gives. Shift is kept.
        ctrl = false;
        alt = false;
    }
    // POKEY gets the real modifier state here, before the filter below. A Shift key used by an
    // input map therefore still reads as held on the machine, even though the key map ignores it.
    if (!repeat) {
        if (QVNetplayInput::IsSuppressingLocalInput()) {
            QVNetplayInput::OnLocalShiftCtrlState(shift, ctrl);
        } else {
            s.mpPokey->SetShiftKeyState(shift, true);
            s.mpPokey->SetControlKeyState(ctrl);
        }
    }
    if (s.mpInputs && !g_kbdOpts.allowInputMapModifierOverlap) {
        if (shift)
            shift = FilterModifier(*s.mpInputs, 0xA0, (mod & KMOD_LSHIFT) != 0, (mod & KMOD_RSHIFT) != 0);
        if (ctrl)
            ctrl = FilterModifier(*s.mpInputs, 0xA2, (mod & KMOD_LCTRL) != 0, (mod & KMOD_RCTRL) != 0);
    }

    const uint32 vk = VirtualKeyFor(ev.keysym, inputCode);
    if (vk == 0 || vk > 0xFFFF)
        return;
    // Insert through the arrow keys (73 to 82) and keypad Enter (88) share virtual keys with other
    // keys, and this flag tells them apart.
    const bool extended = (sc >= 73 && sc <= 82) || sc == 88;
    uint32 result = 0;
    // A custom layout may hold results that are neither a key nor a special code.
    if (!QVUIGetScanCodeForVirtualKey(vk, alt, ctrl, shift, extended, result) || !QVIsValidScanCode(result))
        return;
    // Results below kQVKeyMap_Start are key codes that fit in 8 bits; the rest are Break and the
    // console switches.
    if (result >= kQVKeyMap_Start)
        DispatchSpecial(sc, result, repeat);
    else
        DispatchKey(sc, (uint8)result, repeat);
}

// Types the characters that the key map didn't handle as a key. They go out as cooked presses even
// in raw mode, because text has no key up that could release a raw key.
void QVInputSDL3_HandleTextInput(const char* utf8) {
    using namespace keyboardsdl;
    if (!utf8 || !g_inputState.mpPokey)
        return;
    const auto* p = (const uint8*)utf8;
    // The terminating zero is not a continuation byte, so a sequence cut short fails its test
    // before anything past the end is read.
    const auto cont = [](uint8 b) { return (b & 0xC0) == 0x80; };
    while (*p) {
        uint32 ch = 0;
        const uint8 b = p[0];
        if (b < 0x80) {
            ch = b;
            p += 1;
        } else if (b >= 0xC2 && b <= 0xDF && cont(p[1])) {
            // For example, C3 A9 gives (3 << 6) | 0x29 = 0xE9. Lead bytes C0 and C1 are refused,
            // as they could only encode ASCII the long way.
            ch = ((b & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(p[1]) && cont(p[2])) {
            ch = (((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)) & 0xFFFF;
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(p[1]) && cont(p[2]) && cont(p[3])) {
            // Four bytes encode a character above 0xFFFF; it is stepped over and the rest of the
            // text is still typed.
            p += 4;
            continue;
        } else {
            // A malformed byte ends the text here, but the characters before it have already been
            // typed.
            return;
        }
        uint32 code = 0;
        // The limit of 0x100 keeps special results out, so a character can't press Break or a
        // console switch.
        if (ch == 0 || !QVUIGetScanCodeForCharacter32(ch, code) || code >= 0x100 || !QVIsValidScanCode(code))
            continue;
        if (QVNetplayInput::IsSuppressingLocalInput())
            QVNetplayInput::OnLocalKeyDown((uint8)code);
        else
            TypePress(*g_inputState.mpPokey, HeldKey::kCooked, (uint8)code);
    }
}

void QVInputSDL3_HandleKeyUp(const SDL_KeyboardEvent& ev) {
    using namespace keyboardsdl;
    TraceKeyEvent(ev, false);
    InputState& s = g_inputState;
    const uint32 sc = (uint32)ev.keysym.scancode;
    if (sc >= kScancodeSlots)
        return;
    if (s.mpPokey && (sc == 224 || sc == 228 || sc == 225 || sc == 229)) {
        // The current state covers both sides: with both Shift keys held, letting go of one leaves
        // Shift down on the machine.
        const SDL_Keymod mods = SDL_GetModState();
        const bool shift = (mods & KMOD_SHIFT) != 0;
        const bool ctrl = (mods & KMOD_CTRL) != 0;
        if (QVNetplayInput::IsSuppressingLocalInput())
            QVNetplayInput::OnLocalShiftCtrlState(shift, ctrl);
        else if (sc == 224 || sc == 228)
            s.mpPokey->SetControlKeyState(ctrl);
        else
            s.mpPokey->SetShiftKeyState(shift, true);
    }
    const uint32 inputCode = QVInputSDL3_ScancodeToInputCode(ev.keysym.scancode);
    // Sent whatever Alt or the mapping says now, so a button pressed before Alt went down doesn't
    // stay stuck.
    if (s.mpInputs && inputCode)
        s.mpInputs->OnButtonUp(0, inputCode);
    if (g_rawActiveKeys[sc] >= 0) {
        const uint8 code = (uint8)g_rawActiveKeys[sc];
        // The press may itself still be waiting. Sent directly, the release would arrive before it
        // and the key would then stay down.
        if (s.mpPokey && Immediate() && !g_heldKeys.empty())
            g_heldKeys.push_back({HeldKey::kRawRelease, code});
        else if (s.mpPokey)
            s.mpPokey->ReleaseRawKey(code, Immediate());
        g_rawActiveKeys[sc] = -1;
    }
    if (const uint8 bit = g_customConsoleSwitches[sc]) {
        if (QVNetplayInput::IsSuppressingLocalInput())
            QVNetplayInput::OnLocalConsoleSwitch(bit, false);
        else if (s.mpGTIA)
            s.mpGTIA->SetConsoleSwitch(bit, false);
        g_customConsoleSwitches[sc] = 0;
        return;
    }
    if (g_customBreakKeys[sc]) {
        if (s.mpPokey)
            s.mpPokey->SetBreakKeyState(false, Immediate());
        g_customBreakKeys[sc] = false;
        return;
    }
    // The Pause key lets Break go even when no Break was recorded for it.
    if (sc == SDL_SCANCODE_PAUSE && s.mpPokey)
        s.mpPokey->SetBreakKeyState(false, Immediate());
}

void QVInputSDL3_DeliverHeldKeys(uint32 frame) {
    using namespace keyboardsdl;
    if (g_bLastFrameKnown && frame == g_lastFrame)
        return;
    // A counter that went back (another machine state) counts as one frame.
    const uint32 ran = !g_bLastFrameKnown ? 0 : frame - g_lastFrame < 0x80000000u ? frame - g_lastFrame : 1;
    // PressTaken makes no difference between 8 frames and more, so the cap only keeps the count
    // from overflowing.
    g_framesSincePress = std::min(g_framesSincePress + ran, kMaxFramesPerKey);
    g_lastFrame = frame;
    g_bLastFrameKnown = true;
    IQVKeyboardPokey* pokey = g_inputState.mpPokey;
    if (!pokey) {
        ForgetHeldKeys();
        return;
    }
    // A release once its press was down for a frame; at most one press a frame.
    while (!g_heldKeys.empty()) {
        const HeldKey key = g_heldKeys.front();
        if (key.mKind == HeldKey::kRawRelease) {
            // With A, its release and B waiting, this call sends A and stops here, as the count is
            // 0 again. A later call, a frame on, releases A and may send B at once.
            if (g_framesSincePress == 0)
                break;
            pokey->ReleaseRawKey(key.mCode, true);
        } else {
            // Each press sent resets the frame count, so the next one fails this test and the loop
            // ends.
            if (!PressTaken(*pokey, key.mCode))
                break;
            DeliverPress(*pokey, key);
        }
        g_heldKeys.pop_front();
    }
}

void QVInputSDL3_ReleaseAllKeys() {
    using namespace keyboardsdl;
    // Comes first, so that no waiting key is typed after everything has been let go.
    ForgetHeldKeys();
    InputState& s = g_inputState;
    if (s.mpInputs)
        s.mpInputs->ReleaseButtons(0, 0x1FFF);
    if (s.mpPokey) {
        s.mpPokey->SetShiftKeyState(false, Immediate());
        s.mpPokey->SetControlKeyState(false);
        s.mpPokey->ReleaseAllRawKeys(Immediate());
        s.mpPokey->SetBreakKeyState(false, Immediate());
    }
    if (s.mpGTIA)
        s.mpGTIA->SetConsoleSwitch(7, false);
    // With the records empty, the later key up of a key still held on the host finds no switch,
    // Break or raw key to release a second time.
    g_customConsoleSwitches.fill(0);
    g_customBreakKeys.fill(false);
    g_rawActiveKeys.fill(-1);
}
