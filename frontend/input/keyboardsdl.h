// Host keyboard routing: SDL key presses, releases and typed text become emulated input. Each
// key goes to the input manager's maps, to POKEY's keyboard (keys, Shift, Control, Break) and to
// GTIA's console switches, as the active key map decides; a release undoes exactly what its
// press did, matched by physical key. Also the console callback through which input maps press
// Start, Select, Option, turbo and the reset buttons.
#pragma once

#include <base/types.h>

#include <SDL.h>

class IQVInputConsoleCallback;
class QVGTIAEmulator;
class QVInputManager;
class QVPokeyEmulator;
class QVSimulator;

// The receivers, narrowed to what the routing calls (tests record them).
class IQVKeyboardPokey {
public:
    virtual void PushKey(uint8 code, bool isRepeat, bool useQueue, bool flushQueue, bool allowFast) = 0;
    virtual void PushRawKey(uint8 code, bool immediate) = 0;
    virtual void ReleaseRawKey(uint8 code, bool immediate) = 0;
    virtual void ReleaseAllRawKeys(bool immediate) = 0;
    virtual void SetShiftKeyState(bool down, bool immediate) = 0;
    virtual void SetControlKeyState(bool down) = 0;
    virtual void SetBreakKeyState(bool down, bool immediate) = 0;
    // Whether the machine has taken the key typed last (its interrupt served, the program ready)
    // and would take this one now.
    virtual bool CanPushKey(uint8 code) const = 0;

protected:
    ~IQVKeyboardPokey() = default;
};

class IQVKeyboardConsole {
public:
    virtual void SetConsoleSwitch(uint8 bits, bool down) = 0;

protected:
    ~IQVKeyboardConsole() = default;
};

class IQVKeyboardInputs {
public:
    virtual bool IsInputMapped(uint32 unit, uint32 id) const = 0;
    virtual void OnButtonDown(uint32 unit, uint32 id) = 0;
    virtual void OnButtonUp(uint32 unit, uint32 id) = 0;
    virtual void ReleaseButtons(uint32 firstId, uint32 lastId) = 0;
    virtual void SetConsoleCallback(IQVInputConsoleCallback* cb) = 0;
    virtual void SetRestrictedMode(bool restricted) = 0;
    // Writes the maps to standard error, with the mappings of this input code.
    virtual void DumpMaps(uint32 inputCode) = 0;

protected:
    ~IQVKeyboardInputs() = default;
};

class IQVKeyboardMachine {
public:
    virtual void ColdReset() = 0;
    virtual void WarmReset() = 0;
    virtual void Resume() = 0;

protected:
    ~IQVKeyboardMachine() = default;
};

void QVInputSDL3_Init(QVPokeyEmulator* pokey, QVInputManager* inputManager, QVGTIAEmulator* gtia);
// The simulator's own chips and input manager; the console callback resets this machine.
void QVInputSDL3_Init(QVSimulator& sim);
// Any receivers (null ones are skipped).
void QVInputSDL3_InitTargets(IQVKeyboardPokey* pokey, IQVKeyboardInputs* inputs, IQVKeyboardConsole* gtia,
                             IQVKeyboardMachine* machine);

void QVInputSDL3_HandleKeyDown(const SDL_KeyboardEvent& ev);
void QVInputSDL3_HandleKeyUp(const SDL_KeyboardEvent& ev);
void QVInputSDL3_HandleTextInput(const char* utf8);
void QVInputSDL3_ReleaseAllKeys();
// Every main-loop pass, with the machine's frame counter: typed keys that came faster than the
// machine took them wait (presses with the releases behind them, in order); at each new frame
// this hands on the next press once the machine has taken the one before (or after eight
// frames), and a release once its press was down for a frame.
void QVInputSDL3_DeliverHeldKeys(uint32 frame);

// The console callback installed in the input manager.
IQVInputConsoleCallback& QVInputSDL3_GetConsoleCallback();

// The host-key input code of an SDL scancode; 0 for keys without one.
uint32 QVInputSDL3_ScancodeToInputCode(SDL_Scancode scancode);
