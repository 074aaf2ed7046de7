// The program's keyboard shortcuts: one default and one live binding table per input context,
// their settings form under "AccelTables3\<context>", the translation of SDL key events into
// bindings, command activation, conflict search, the cached shortcut texts that menus show and
// the capture of a key for rebinding.
#pragma once

#include <frontend/commands/acceltable.h>

#include <base/string.h>
#include <base/types.h>

#include <SDL.h>

enum QVUIAccelContext : int {
    kQVUIAccelContext_Global = 0,
    kQVUIAccelContext_Display = 1,
    kQVUIAccelContext_Debugger = 2,
    kQVUIAccelContextCount = 3,
};

struct QVUIShortcutCaptureResult {
    bool mbCaptured = false;
    uint32 mVirtKey = 0;
    uint32 mModifiers = 0;
};

// Capture state shared with the keyboard-shortcuts window and the event routing.
extern bool g_shortcutCaptureActive;
extern QVUIShortcutCaptureResult g_shortcutCaptureResult;
extern KQStringA g_pendingShortcutAssign;

void QVUIInitDefaultAccelTables();
void QVUILoadAccelTables();
void QVUISaveAccelTables();
KQAccelTableDefinition* QVUIGetDefaultAccelTables();
KQAccelTableDefinition* QVUIGetAccelTables();
void QVUIInvalidateShortcutCache();

const KQAccelTableEntry* QVUIGetAccelByCommand(QVUIAccelContext context, const char* command);
const KQAccelTableEntry* QVUIFindConflictingVirtKeyMapping(uint32 vk, bool alt, bool ctrl, bool shift, bool extended,
                                                           QVUIAccelContext context);
bool QVUIActivateVirtKeyMapping(uint32 vk, bool alt, bool ctrl, bool shift, bool extended, bool release,
                                QVUIAccelContext context);

uint32 SDLScancodeToVK(SDL_Scancode scancode);
// Whether a scancode is one of the keys that carry the extended bit.
bool QVUIIsExtendedScancode(SDL_Scancode scancode);
// The modifier bits (Ctrl, Shift, Alt, extended) of a key event's scancode and SDL modifiers.
uint32 QVUIAccelModifiersFromSDL(uint16 sdlModifiers, SDL_Scancode scancode);

bool QVUISDLActivateAccelKey(const SDL_KeyboardEvent& event, bool release, QVUIAccelContext context);
bool QVUIFindBoundKey(uint32 vk, uint16 sdlModifiers, SDL_Scancode scancode);

// The menu text of the command's first binding without the release bit; "" when none. Valid
// until the cache is rebuilt.
const char* QVUIGetShortcutStringForCommand(const char* command);
// How often the shortcut texts were rebuilt from the tables.
uint32 QVUIGetShortcutCacheRebuildCount();

void QVUIHandleShortcutCapture(const SDL_KeyboardEvent& event);

// The main loop's routing of a key event to the bindings. A press completes a pending capture;
// otherwise it is offered to Global, then (with the debugger open) to Debugger, then (unless the
// UI holds the keyboard) to Display, until one takes it. A release is offered to the same
// contexts regardless. True when the emulated keyboard must not see the event: a press that ran
// a binding or was captured, or a release of a bound key.
bool QVUIRouteAccelKeyEvent(const SDL_KeyboardEvent& event, bool uiWantsKeyboard, bool debuggerOpen);
void QVUIOpenShortcutEditor(const char* command);
