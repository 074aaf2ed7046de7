// Host key maps: which emulated key (or console switch, or Break) a host key or a typed
// character produces. Natural follows the characters the host layout types, Raw the positions
// of a US keyboard; Custom is a user-edited list kept in the settings. A map is a sorted list
// of words: bits 0-8 the result, 9-24 the virtual key or character, 25-28 Shift, Ctrl, Alt and
// extended, 29 "character entry".
#pragma once

#include <base/types.h>
#include <base/vector.h>

#include <cstddef>

struct QVFrontEndKeyboardOptions;

struct QVUIKeyboardOptions {
    bool rawKeys = false;
    bool fullRawKeys = false;
    bool functionKeys1200XL = false;
    bool allowShiftOnColdReset = false;
    bool allowInputMapOverlap = false;
    bool allowInputMapModifierOverlap = false;
    sint32 arrowKeyMode = 0;  // 0 "Invert Ctrl", 1 "Auto Ctrl", 2 "Default Ctrl"
    sint32 layoutMode = 0;    // 0 "Natural", 1 "Raw", 2 "Custom"
};

extern QVUIKeyboardOptions g_kbdOpts;

inline constexpr uint32 kQVKeyMap_ResultMask = 0x1FF;
inline constexpr uint32 kQVKeyMap_KeyShift = 9;
inline constexpr uint32 kQVKeyMap_Shift = 0x02000000;
inline constexpr uint32 kQVKeyMap_Ctrl = 0x04000000;
inline constexpr uint32 kQVKeyMap_Alt = 0x08000000;
inline constexpr uint32 kQVKeyMap_Extended = 0x10000000;
inline constexpr uint32 kQVKeyMap_Char = 0x20000000;

inline constexpr uint32 kQVKeyMap_Start = 0x100;
inline constexpr uint32 kQVKeyMap_Select = 0x101;
inline constexpr uint32 kQVKeyMap_Option = 0x102;
inline constexpr uint32 kQVKeyMap_Break = 0x103;

// The options as the settings record keeps them.
QVUIKeyboardOptions QVUIKeyboardOptionsFrom(const QVFrontEndKeyboardOptions& options);
void QVUIGetDefaultKeyMap(const QVUIKeyboardOptions& opts, kqfastvector<uint32>& out);
void QVUIInitVirtualKeyMap(const QVUIKeyboardOptions& opts);
const kqfastvector<uint32>& QVUIGetCurrentKeyMap();

bool QVUIGetScanCodeForVirtualKey(uint32 vk, bool alt, bool ctrl, bool shift, bool extended, uint32& result);
bool QVUIGetScanCodeForCharacter32(uint32 ch, uint32& result);
bool QVUIGetScanCodeForKeyInput(uint32 key, uint32& result);
// The Natural layout's key for a character, whatever map is active (for pasting text).
bool QVUIGetDefaultScanCodeForCharacter(uint32 ch, uint8& result);
// Appends the built-in character entries (unsorted).
void QVUIAddDefaultCharMappings(kqfastvector<uint32>& map);

void QVUIGetCustomKeyMap(kqfastvector<uint32>& out);
// Replaces and sorts the custom map; entries are kept as given.
void QVUISetCustomKeyMap(const uint32* entries, size_t count);
kqfastvector<uint32>& QVUIGetCustomKeyMapRef();

bool QVIsValidScanCode(uint32 code);

// Takes the keyboard options and the custom layout over from the settings record whenever the
// settings load them, and rebuilds the active map (also once now).
void QVUIAttachKeyboardSettings();
void QVUIApplyKeyboardSettings(const QVFrontEndKeyboardOptions& options);
// The settings record's keyboard options in the key map's form.
QVUIKeyboardOptions QVUIKeyboardOptionsFrom(const QVFrontEndKeyboardOptions& options);
