// The First Time Setup wizard's state and the operations behind its pages, shared by every
// rendering of it (the desktop window and Gaming Mode's screen): the page order, opening and
// finishing, the interface mode switch, the folder choosers with their hand-over to the main
// thread, the wizard's firmware folder scan, and the input maps of controller port 1.
//
// Everything runs on the main thread but the two folder-chooser callbacks, which only write the
// pending folders under the state's mutex.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <frontend/ui/uimain.h>

#include <mutex>
#include <string>
#include <vector>

struct SDL_Window;
class QVInputManager;
class QVInputMap;
class QVSimulator;
struct QVUIState;

struct SetupWizardState {
    sint32 currentPage = 0;
    bool nextPressed = false;  // "Next >" pressed in this run
    sint32 scanRecognized = 0;
    sint32 scanAlreadyPresent = 0;
    KQStringA scanMessage;  // empty: no scan yet
    bool machineChanged = false;  // the ROMs reload and the machine cold-resets at the end
    bool port1MapSeeded = false;
    std::mutex pendingMutex;  // guards the two pending folders
    std::string pendingFirmwareFolder;  // UTF-8, not scanned yet
    std::string pendingLibraryFolder;  // UTF-8, not added yet

    // Page 0 with the flags, counts and message cleared; the pending folders stay.
    void Reset();
};
extern SetupWizardState g_setupWiz;

// The pages; each step owns a range of numbers.
enum : int {
    kWizPage_Welcome = 0,
    kWizPage_Mode = 1,
    kWizPage_Library = 2,
    kWizPage_Appearance = 5,
    kWizPage_ScreenFX = 6,
    kWizPage_Firmware = 10,
    kWizPage_FirmwareDone = 11,
    kWizPage_System = 20,
    kWizPage_VideoStandard = 21,
    kWizPage_Experience = 30,
    kWizPage_Joystick = 35,
    kWizPage_FinishComputer = 40,
    kWizPage_Finish5200 = 41,
};

// Firmware ids below this are the built-in images; a user's images lie above.
constexpr uint64 kWizFirstUserFirmwareId = 0x10000;

// An input map offered for a port; the input manager keeps the map alive.
struct WizPortMapEntry {
    QVInputMap* map = nullptr;
    KQStringA name;  // UTF-8
    bool active = false;  // enabled when the entry was made
};

// The neighbouring pages (-1: none). The screen-effects page is skipped in Gaming Mode and
// without a display back end that supports effects; the 5200 skips the video standard and
// ends on its own finish page. Unknown pages go back to 0 and on to nowhere.
int Wiz_GetPrevPage(int page);
int Wiz_GetNextPage(int page);

// Sets the wizard's window flag (in Gaming Mode its screen too); the state is not reset.
void Wiz_Open(QVUIState& state);
// Every way out of the wizard: the ROMs reload and the machine cold-resets when "Next >" was
// pressed and a page changed the machine; the mode is saved; in Gaming Mode the screen effects
// and the performance preset are applied and the paused machine shows the game browser; the
// settings are written, the state reset and the window flag cleared. The window is not used.
void Wiz_Finish(QVSimulator& sim, QVUIState& state, SDL_Window* window);
// Switches the interface mode now (nothing when it is the current one); Wiz_Finish saves it.
void Wiz_ApplyMode(QVUIMode mode, SDL_Window* window);

// The machine choices of the system, video standard and experience pages. Choosing what is
// current changes nothing; anything else changes the machine and sets machineChanged. The 60 Hz
// standard is NTSC or PAL60; the experience is Authentic while GTIA artifacts. Authentic:
// artifacting Auto High, both SIO patches off, accurate disk timing and drive sounds on, the
// bilinear filter. Convenient: drive sounds off, both SIO patches on, accurate timing and
// artifacting off, the sharp bilinear filter at Sharp.
bool Wiz_Is60Hz(QVSimulator& sim);
bool Wiz_IsAuthentic(QVSimulator& sim);
void Wiz_ChooseSystem(QVSimulator& sim, bool console5200);
void Wiz_ChooseVideoStandard(QVSimulator& sim, bool hz60);
void Wiz_ChooseExperience(QVSimulator& sim, bool authentic);

// The folder choosers; the choice is taken over by the next Wiz_PumpAsync.
void Wiz_TriggerFirmwareScan(SDL_Window* window);
void Wiz_TriggerLibFolderPicker(SDL_Window* window);
void FirmwareScanCallback(void* userData, const char* const* paths, int filter);
void LibFolderCallback(void* userData, const char* const* paths, int filter);

// At the start of every frame a rendering draws: scans a picked firmware folder and adds a
// picked library folder.
void Wiz_PumpAsync();
// Registers every image in the folder (one level, names with a dot) that the detection
// identifies exactly; the counts and the result line go to g_setupWiz.
void QVUIDoFirmwareScan(const char* folderU8);

// The maps that place a controller on the port (0: port 1), sorted by name ignoring case.
void Wiz_GatherPortMaps(QVInputManager& manager, int portIndex, std::vector<WizPortMapEntry>& list);
// Activates the chosen map and switches the other listed ones off (null: all off).
void Wiz_ActivatePortMap(QVInputManager& manager, const std::vector<WizPortMapEntry>& list, QVInputMap* chosen);
// With no listed map active: activates the arrow-keys joystick map (a 5200: the keyboard's
// 5200 controller map, absolute first) and marks the entries.
void Wiz_SeedDefaultPort1Map(QVInputManager& manager, std::vector<WizPortMapEntry>& list);

// The game library as the wizard sees it. The game library registers its provider when it
// exists; until then the wizard has no library (the library page shows no list, a picked folder
// is dropped).
struct QVWizLibrarySource {
    KQStringW mPath;
    bool mbArchive = false;
    bool mbFile = false;
};
class IQVWizGameLibrary {
public:
    virtual ~IQVWizGameLibrary() = default;
    virtual std::vector<QVWizLibrarySource> GetSources() const = 0;
    virtual void SetSources(const std::vector<QVWizLibrarySource>& sources) = 0;
    virtual void SaveSettingsToRegistry() = 0;
    virtual void StartScan() = 0;
    virtual bool IsScanRunning() const = 0;
    // A finished background scan's results not yet taken over.
    virtual bool IsScanFinished() const = 0;
    virtual void ConsumeScanResults() = 0;
    virtual uint32 GetScanGamesFound() const = 0;
    virtual uint32 GetGameCount() const = 0;
};
// init creates the library when needed; get returns it (null: none).
struct QVWizGameLibraryHooks {
    void (*mpInit)() = nullptr;
    IQVWizGameLibrary* (*mpGet)() = nullptr;
};
void QVWizSetGameLibraryHooks(const QVWizGameLibraryHooks& hooks);
// The hooks the program starts with: the game library of GameBrowser_Init.
QVWizGameLibraryHooks QVWizProgramGameLibraryHooks();
// Creates the library when needed and returns it; null without one.
IQVWizGameLibrary* QVWizGetGameLibrary();
