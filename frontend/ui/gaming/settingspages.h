// Gaming Mode's settings screen (screen 3): a list of nine categories with a line each of their
// current values, or one category's page of touch controls bound directly to the machine, the
// program options and Gaming Mode's own settings. A change takes effect and is saved in the frame
// it is made. The firmware, game library and online-play pages draw their own bodies inside this
// screen's frame. The page shown and where Back leads are QVMobileUI_SettingsReturn(); the
// machine is reached through the UI's IQVUIMachine. While an online session is engaged the rows
// that change the machine are disabled and loading a state is refused. UI thread only.
#pragma once

#include <base/types.h>

struct SDL_Window;
struct QVUIState;
struct QVMobileUIState;

void RenderSettings(QVUIState& ui, QVMobileUIState& state, SDL_Window* window);

// The settings pages, in list order; 0 is the category list.
enum QVSettingsPage : sint32 {
    kQVSettingsPage_List = 0,
    kQVSettingsPage_Machine = 1,
    kQVSettingsPage_Display = 2,
    kQVSettingsPage_Audio = 3,
    kQVSettingsPage_Performance = 4,
    kQVSettingsPage_Controls = 5,
    kQVSettingsPage_SaveState = 6,
    kQVSettingsPage_Firmware = 7,
    kQVSettingsPage_Library = 8,
    kQVSettingsPage_OnlinePlay = 9,
};

// The artifacting mode switching artifacting on restores (Auto High until one was seen), and
// forgetting it (tests).
uint8 QVSettingsPages_GetSavedArtifactMode();
void QVSettingsPages_ResetForTests();
