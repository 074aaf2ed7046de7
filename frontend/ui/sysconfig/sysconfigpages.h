// The pages of the System Configuration window and the list mappings they share with tests.
#pragma once

#include <frontend/ui/sysconfig/sysconfighost.h>

#include <machine/options.h>

#include <string>

struct QVUIState;

// Category ids of the pages, in the order of the window's tree.
enum QVSysConfigCategory : sint32 {
    kQVSysConfig_Overview = 0,
    kQVSysConfig_Recommendations = 1,
    kQVSysConfig_System = 2,
    kQVSysConfig_CPU = 3,
    kQVSysConfig_Firmware = 4,
    kQVSysConfig_Memory = 5,
    kQVSysConfig_Acceleration = 6,
    kQVSysConfig_Speed = 7,
    kQVSysConfig_Boot = 8,
    kQVSysConfig_Video = 9,
    kQVSysConfig_EnhancedText = 10,
    kQVSysConfig_Audio = 11,
    kQVSysConfig_Devices = 12,
    kQVSysConfig_Keyboard = 13,
    kQVSysConfig_MediaDefaults = 14,
    kQVSysConfig_Disk = 15,
    kQVSysConfig_Cassette = 16,
    kQVSysConfig_Flash = 17,
    kQVSysConfig_CompatDB = 18,
    kQVSysConfig_Display = 19,
    kQVSysConfig_ErrorHandling = 21,
    kQVSysConfig_Caption = 23,
    kQVSysConfig_Workarounds = 24,
    kQVSysConfig_Accessibility = 25,
    kQVSysConfig_Debugger = 26,
    kQVSysConfig_UI = 27,
    kQVSysConfig_Fonts = 28,
    kQVSysConfig_DisplayEffects = 29,
    kQVSysConfig_Settings = 30,
    kQVSysConfig_EaseOfUse = 20,
    kQVSysConfig_Input = 22,
    kQVSysConfig_Last = 31,
};

struct QVSysConfigTreeRow {
    const char* mpLabel;
    sint32 mCategory;  // -1 for a group header
};
// The tree's 37 rows.
const QVSysConfigTreeRow* QVSysConfigGetTree(int& count);

// A combo list: labels in list order and the stored value of each position.
struct QVSysConfigList {
    const char* const* mpLabels;
    const sint32* mpValues;
    int mCount;
    int mFallback;  // the position shown for a value without one
    // The position of a stored value.
    int PositionOf(sint32 value) const;
};
// The combo boxes of the Computer pages.
enum class QVSysConfigListId : uint8 {
    Hardware,  // the hardware switch, without the profile
    Video,     // the video standard; resets when reset flag bit 2 is set
    Defect,
    Memory,  // the memory switch
    Clear,
    Axlon,    // resets
    HighMem,  // resets
    Speed,      // the shell's speed modifier (factor - 1)
    FrameRate,  // the shell's frame-rate mode
    LoadMode,   // the program load mode
    PowerOn,    // the power-on delay
    Artifact,
    Monitor,
    PALPhase,
    EnhancedText,  // the shell's enhanced text mode
    KeyboardMode,  // Cooked, Raw, Full Scan: the raw flags, without rebuilding the key map
    ArrowKeys,     // rebuilds the key map
    Layout,        // rebuilds the key map
    ErrorMode,     // program option
    Theme,         // program option; re-applies the theme
    PreSymbols,    // the debugger's
    PostSymbols,
    ScriptLoad,
    WriteMode,     // program option: the default write mode
    TurboMode,     // the tape deck's
    TurboDecoder,
    DirectSense,
    Count
};
const QVSysConfigList& QVSysConfigGetList(QVSysConfigListId id);
// What choosing a position of a list does (the list's value, its follow-up and reset).
void QVSysConfigChoose(IQVSysConfigHost& host, QVSysConfigListId id, int position);
// The value that a list shows for the machine's current state.
sint32 QVSysConfigCurrentValue(IQVSysConfigHost& host, QVSysConfigListId id);
// A checkbox: the flag, then the reset that it calls for (Ultimate1MB, floating I/O bus,
// BASIC when reset flag bit 1 is set).
void QVSysConfigSetFlag(IQVSysConfigHost& host, QVSysConfigFlag flag, bool value);
// "Toggle NTSC/PAL": NTSC becomes PAL, any other standard NTSC.
void QVSysConfigToggleNTSCPAL(IQVSysConfigHost& host);

struct QVSysConfigCPURow {
    const char* mpLabel;
    QVCPUMode mMode;
    uint32 mMultiplier;
};
constexpr int kQVSysConfigCPURowCount = 10;
extern const QVSysConfigCPURow kQVSysConfigCPURows[kQVSysConfigCPURowCount];
// The highlighted CPU row for a type and multiplier.
int QVSysConfigCPURowOf(QVCPUMode mode, uint32 multiplier);
// Clicking a CPU row: resets when the type changes, unless an upgrade board sets the mode.
void QVSysConfigChooseCPU(IQVSysConfigHost& host, int row);

// The OS (basic false) or BASIC entries offered on a hardware model: ids, with 0 "[Autoselect]"
// first, the rest sorted by name with ASCII case folding.
struct QVSysConfigFirmwareEntry {
    uint64 mId;
    std::string mName;
    QVFirmwareType mType;
};
std::vector<QVSysConfigFirmwareEntry> QVSysConfigBuildFirmwareList(const std::vector<QVFirmwareInfo>& list,
                                                                   QVHardwareMode hardware, bool basic);
// Choosing an OS entry: the hardware and memory switches, the kernel and the reset.
void QVSysConfigChooseKernel(IQVSysConfigHost& host, const QVSysConfigFirmwareEntry& entry);
// Choosing a BASIC entry, the current one too: the BASIC and a reset.
void QVSysConfigChooseBasic(IQVSysConfigHost& host, const QVSysConfigFirmwareEntry& entry);

void QVSysConfigRenderSystemPage(IQVSysConfigHost& host);
void QVSysConfigRenderCPUPage(IQVSysConfigHost& host);
void QVSysConfigRenderFirmwarePage(IQVSysConfigHost& host);
void QVSysConfigRenderMemoryPage(IQVSysConfigHost& host);

// The SIO accelerator radios: 0 software patch (shown whenever the PBI patch is off), 1 PBI
// patch, 2 both; choosing sets the SIO and PBI patches.
int QVSysConfigSIOAccelMode(IQVSysConfigHost& host);
void QVSysConfigSetSIOAccelMode(IQVSysConfigHost& host, int mode);
// The boot-unload checkboxes: the mask read before them with one bit replaced.
uint32 QVSysConfigUnloadMask(uint32 mask, uint32 bit, bool on);
// The seed field's text as an unsigned decimal number; empty, unreadable or too large: 0 (auto).
uint32 QVSysConfigParseSeed(const char* text);

void QVSysConfigRenderAccelerationPage(IQVSysConfigHost& host);
void QVSysConfigRenderSpeedPage(IQVSysConfigHost& host);
void QVSysConfigRenderBootPage(IQVSysConfigHost& host);

// Controls shared by the pages: a combo over a list that acts on the choice, and a checkbox
// over a flag (null tooltip: none).
void QVSysConfigListCombo(IQVSysConfigHost& host, const char* id, QVSysConfigListId list);
void QVSysConfigFlagBox(IQVSysConfigHost& host, const char* label, QVSysConfigFlag flag, const char* tooltip);

// The Overview table: rows of (label, lines) as shown; the clipboard text.
struct QVSysConfigOverviewRow {
    const char* mpLabel;
    std::vector<std::string> mLines;
    bool mbIssue = false;  // drawn as a warning
};
std::vector<QVSysConfigOverviewRow> QVSysConfigBuildOverview(IQVSysConfigHost& host);
std::string QVSysConfigOverviewClipboardText(IQVSysConfigHost& host);
// The findings of the Recommendations page for a goal (0 compatibility, 1 accuracy, 2 emulator
// performance), in order.
std::vector<const char*> QVSysConfigRecommendations(IQVSysConfigHost& host, int goal);
void QVSysConfigRenderOverviewPage(IQVSysConfigHost& host);
void QVSysConfigRenderRecommendationsPage(IQVSysConfigHost& host);

// "Copy Default Layout to Custom": the default map of the current options becomes the custom
// map, the layout Custom, and the key map is rebuilt.
void QVSysConfigCopyDefaultLayout(IQVSysConfigHost& host);
void QVSysConfigRenderKeyboardPage(IQVSysConfigHost& host, QVUIState& state);
void QVSysConfigRenderInputPage(IQVSysConfigHost& host);
void QVSysConfigRenderEaseOfUsePage(IQVSysConfigHost& host);

// Changing the program options: copy the record, change it, and only when it differs mark it
// dirty, run the update callbacks with the copy and save. Returns whether it changed.
template<class Change>
bool QVSysConfigChangeOptions(Change change);
bool QVSysConfigCommitOptions(const QVOptions& previous);
// The opacity slider's percentage for an alpha, and the UI scale slider's value.
int QVSysConfigOpacityPercent(float alpha);
int QVSysConfigScalePercent(sint32 themeScale);
// The Browse result of the Compat DB page: the first chosen path becomes deferred action 17.
void QVSysConfigCompatDBChosen(void* userData, const char* const* fileList, int filter);

// The flash chip lists: labels and the chip ids stored as text in the program options.
struct QVSysConfigFlashList {
    const char* mpLabel;
    const char* const* mpChipLabels;
    const char* const* mpChipIds;
    int mCount;
    KQStringA QVOptionsData::*mpField;
    const char* mpTooltip;
};
constexpr int kQVSysConfigFlashListCount = 4;
extern const QVSysConfigFlashList kQVSysConfigFlashLists[kQVSysConfigFlashListCount];
// The entry shown: the first id equal to the field, else 0.
int QVSysConfigFlashPosition(const QVSysConfigFlashList& list);
// Choosing an entry runs the options sequence with its id.
void QVSysConfigChooseFlash(const QVSysConfigFlashList& list, int position);

void QVSysConfigRenderMediaDefaultsPage(IQVSysConfigHost& host);
void QVSysConfigRenderDiskPage(IQVSysConfigHost& host);
void QVSysConfigRenderCassettePage(IQVSysConfigHost& host);
void QVSysConfigRenderFlashPage(IQVSysConfigHost& host);
// The resolution list: modes without repeats of (width, height, rounded refresh).
std::vector<IQVSysConfigHost::DisplayMode> QVSysConfigUniqueModes(const std::vector<IQVSysConfigHost::DisplayMode>& modes);
// The resolution combo's preview for the full-screen options.
std::string QVSysConfigResolutionPreview(const QVOptionsData& options);
// The full-screen choices: borderless (which forgets the resolution), exclusive, a mode (null:
// the desktop resolution).
void QVSysConfigSetBorderless(bool borderless);
void QVSysConfigSetFullScreenMode(const IQVSysConfigHost::DisplayMode* mode);

void QVSysConfigRenderDisplayPage(IQVSysConfigHost& host);
void QVSysConfigRenderDisplayEffectsPage(IQVSysConfigHost& host);
void QVSysConfigRenderCaptionPage(IQVSysConfigHost& host);
void QVSysConfigRenderCompatDBPage(IQVSysConfigHost& host);
void QVSysConfigRenderErrorHandlingPage(IQVSysConfigHost& host);
void QVSysConfigRenderWorkaroundsPage(IQVSysConfigHost& host);
void QVSysConfigRenderAccessibilityPage(IQVSysConfigHost& host);
void QVSysConfigRenderDebuggerPage(IQVSysConfigHost& host);
void QVSysConfigRenderUIPage(IQVSysConfigHost& host);
void QVSysConfigRenderSettingsPage(IQVSysConfigHost& host);

void QVSysConfigRenderVideoPage(IQVSysConfigHost& host);
void QVSysConfigRenderEnhancedTextPage(IQVSysConfigHost& host);
void QVSysConfigRenderAudioPage(IQVSysConfigHost& host, QVUIState& state);

// The firmware manager window's open flag (program-wide).
bool& QVSysConfigFirmwareManagerOpen();

template<class Change>
bool QVSysConfigChangeOptions(Change change) {
    const QVOptions previous = g_QVOptions;
    change(static_cast<QVOptionsData&>(g_QVOptions));
    return QVSysConfigCommitOptions(previous);
}
