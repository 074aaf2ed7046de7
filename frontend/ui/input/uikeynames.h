// Names of emulated keys and host keys as the keyboard windows show them, the list of every
// emulated key in display order, and the host keys a capture recognises (by SDL scancode, as
// ImGui's io.KeysDown is indexed here).
#pragma once

#include <base/types.h>

#include <array>
#include <cstddef>

// Every valid key-map result once: Start, Select, Option, Break, then the 58 keys plain, with
// Shift, with Control and with both.
inline constexpr size_t kScanCodeTableSize = 236;
extern const std::array<uint16, kScanCodeTableSize> kScanCodeTable;

// "A", "Shift+1 (!)", "Ctrl++ (Left)", "Start"...; null for an invalid code or above 0x103.
const char* GetNameForKeyCode(uint32 code);
// A host virtual key's name; letters and digits come back in one static buffer that the next
// such call overwrites. "?" for keys without a name.
const char* GetVKName(uint32 vk);
bool IsExtendedVK(uint32 vk);
// The host side of a key-map entry: "Char 'a'", "Char U+00E9" or the modifiers and key name.
// Keypad Enter (Enter with the extended bit) reads "Numpad Enter".
void FormatMappingHostKey(uint32 entry, char* buffer, size_t size);
bool QVIsValidScanCodeLocal(uint32 code);

// The host keys a capture takes, in the order it looks for them.
struct QVUICaptureKey {
    uint16 mScancode;  // SDL scancode
    uint16 mVirtKey;
};
inline constexpr size_t kCaptureKeyMapSize = 94;
extern const QVUICaptureKey kCaptureKeyMap[kCaptureKeyMapSize];
// Virtual-key capture from held keys: the first key of kCaptureKeyMap pressed (Escape and the
// Ctrl keys skipped) as a key-map host key with result 0, modifiers from the flags. Keypad
// Enter becomes Enter with the extended bit, the form keyboard routing looks up. 0 for none.
uint32 QVUICaptureHostKey(const bool* pressed, size_t count, bool shift, bool ctrl, bool alt);
