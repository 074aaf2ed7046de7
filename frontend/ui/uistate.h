// The desktop UI's window flags: a window is open while its byte is set and clears it itself
// when closed; menus, commands and servers open windows by setting the byte.
#pragma once

#include <base/types.h>

struct QVUIState {
    bool showExitConfirm = false;
    bool exitConfirmed = false;
    bool showSystemConfig = false;
    bool showDiskManager = false;
    bool showCassetteControl = false;
    bool showAbout = false;
    bool showDebugLog = false;
    bool showAdjustColors = false;
    bool showDisplaySettings = false;
    bool showCartridgeMapper = false;
    bool showAudioOptions = false;
    bool showInputMappings = false;
    bool showInputSetup = false;
    bool showProfiles = false;
    bool showCommandLineHelp = false;
    bool showChangeLog = false;
    bool showCompatWarning = false;
    bool showHelpContents = false;
    bool showDiskExplorer = false;
    bool showSetupWizard = false;
    bool showKeyboardShortcuts = false;
    bool showKeyboardCustomize = false;
    bool showCompatDB = false;
    bool showAdvancedConfig = false;
    bool showCheater = false;
    bool showLightPen = false;
    bool showGameLibrary = false;
    bool showRewind = false;
    bool showTapeEditor = false;
    bool showScreenEffects = false;
    bool showShaderParameters = false;
    bool showShaderSetupHelp = false;
    sint32 screenEffectsMode = 0;  // 0 none, 1 basic, 2 shader preset
    bool showCalibration = false;
    bool showCustomizeHud = false;
    bool showVirtualKeyboard = false;
    sint32 virtualKeyboardMode = 0;
    sint32 systemConfigCategory = 0;  // not persisted
};

// The one record of the desktop UI.
extern QVUIState g_QVUIState;
