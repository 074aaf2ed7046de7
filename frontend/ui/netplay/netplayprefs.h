// The online play preferences: the controls shared by the Gaming Mode sheet and Gaming Mode's
// settings page, the Gaming Mode sheet, and the desktop window with its General and Hosting
// tabs. Changes reach the online play record at once and the settings when the sheet or window
// is left (the emote switches are saved the moment they change). UI thread only.
#pragma once

namespace QVNetplayUI {

// Focus requests: the nickname field refilled from the nickname; the first control focused.
inline constexpr int kFocusPrefsNickname = 5001;
inline constexpr int kFocusPrefsScreen = 4002;

// True when a preference of the online play record changed this frame (the emote switches
// save themselves).
bool RenderOnlinePlayPrefsBody();
// Gaming Mode's sheet for the screen Prefs.
void RenderPrefs();
// The desktop window for the screen Prefs.
void RenderDesktopPrefs();
// Opens the preferences as the online menu does: the screen Prefs with the nickname refilled.
void OpenPrefsFromMenu();

// Tests: the edit buffers as they stand, and forgetting them.
const char* SharedNicknameBuffer();
const char* DesktopNicknameBuffer();
void ResetPrefsForTests();

}  // namespace QVNetplayUI
