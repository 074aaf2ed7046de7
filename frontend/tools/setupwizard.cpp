/*
 * Holds the logic behind the setup wizard's pages: their order, what each choice does to the
 * simulator, and the scans started from it. Choices act at once on the settings or the simulator,
 * while the ROM reload and cold reset they may need are gathered in one flag that Wiz_Finish
 * evaluates. Folder dialogs only store a path under a mutex, and Wiz_PumpAsync later takes it and
 * does the work. The game library is reached through replaceable hooks, whose default is an
 * adapter around the program's own library.
 */
#include <frontend/tools/setupwizard.h>

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>

#include <memory>
#include <base/directory.h>
#include <base/exception.h>
#include <base/file.h>
#include <base/path.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <frontend/ui/gaming/effects.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/display/displaybackend.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <chips/video/gtia.h>
#include <frontend/shell/filedialog.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/uistate.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>

SetupWizardState g_setupWiz;

// The state contains a mutex, which cannot be assigned, so the fields are set back one by one.
void SetupWizardState::Reset() {
    currentPage = 0;
    nextPressed = false;
    scanRecognized = 0;
    scanAlreadyPresent = 0;
    scanMessage.clear();
    machineChanged = false;
    port1MapSeeded = false;
}

namespace setupwizard {

// Gaming Mode's screens that the wizard moves between.
constexpr int kMobileScreen_GameBrowser = 7;
constexpr int kMobileScreen_SetupWizard = 8;

// The program's game library as the wizard sees it.
class WizProgramLibrary final : public IQVWizGameLibrary {
public:
    explicit WizProgramLibrary(QVGameLibrary& lib) : mLib(lib) {}
    std::vector<QVWizLibrarySource> GetSources() const override {
        std::vector<QVWizLibrarySource> out;
        for (const GameSource& s : mLib.GetSources())
            out.push_back({s.path, s.isArchive, s.isFile});
        return out;
    }
    // Purges along with setting, so that callers going through the interface need no step of their
    // own for entries whose source is gone.
    void SetSources(const std::vector<QVWizLibrarySource>& sources) override {
        std::vector<GameSource> list;
        for (const QVWizLibrarySource& s : sources)
            list.push_back({s.mPath, s.mbArchive, s.mbFile});
        mLib.SetSources(std::move(list));
        mLib.PurgeRemovedSourceEntries();
    }
    void SaveSettingsToRegistry() override { mLib.SaveSettingsToRegistry(); }
    void StartScan() override { mLib.StartScan(); }
    bool IsScanRunning() const override { return mLib.IsScanning(); }
    bool IsScanFinished() const override { return mLib.HasScanResults(); }
    void ConsumeScanResults() override { mLib.ConsumeScanResults(); }
    uint32 GetScanGamesFound() const override { return (uint32)mLib.GetScanFileCount(); }
    uint32 GetGameCount() const override { return (uint32)mLib.GetGames().size(); }

private:
    QVGameLibrary& mLib;
};

// The adapter holds a reference to the library, so it is rebuilt whenever the library's address
// changes and dropped when there is none. Callers should fetch it anew and not keep the pointer.
IQVWizGameLibrary* WizProgramLibraryGet() {
    static QVGameLibrary* bound = nullptr;
    static std::unique_ptr<WizProgramLibrary> adapter;
    QVGameLibrary* lib = GetGameLibrary();
    if (lib != bound) {
        adapter = lib ? std::make_unique<WizProgramLibrary>(*lib) : nullptr;
        bound = lib;
    }
    return adapter.get();
}

QVWizGameLibraryHooks g_libraryHooks = QVWizProgramGameLibraryHooks();

bool Is5200() {
    const QVSimulator* sim = QVSettingsGetSimulator();
    return sim && sim->GetHardwareMode() == kQVHardwareMode_5200;
}

// Asked afresh on each page change. Switching to Gaming Mode on the mode page therefore removes
// the effects page from the path in both directions.
bool ScreenFXPageApplies() {
    if (QVUIIsGamingMode())
        return false;
    const IDisplayBackend* backend = QVUIGetDisplayBackend();
    return backend && backend->SupportsScreenFX();
}

void FlushSettings() {
    // A failed write is swallowed on purpose here: the choices are already active in memory, and
    // an exception must not keep the wizard from going on or closing.
    try {
        QVRegistryFlushToDisk();
    } catch (...) {
    }
}

// The Gaming Mode side of entering it: its library, then the game browser or the wizard's screen.
void EnterGamingMode(int screen) {
    if (g_libraryHooks.mpInit)
        g_libraryHooks.mpInit();
    g_mobileState.screen = screen;
    if (QVSimulator* sim = QVSettingsGetSimulator())
        sim->Pause();
}

void TakePendingFolder(const char* const* paths, std::string& into) {
    if (!paths || !paths[0])
        return;
    // The dialog may call back from another thread. Only the copy happens under the lock, and a
    // second pick before the next pump replaces the first.
    std::lock_guard<std::mutex> lock(g_setupWiz.pendingMutex);
    into = paths[0];
}

// Lowers both sides one character at a time, so the search words may be written in mixed case.
bool ContainsNoCase(const KQStringW& text, const wchar_t* word) {
    KQStringW lower(text);
    for (wchar_t& c : lower)
        c = (wchar_t)std::towlower((wint_t)c);
    KQStringW lowerWord(word);
    for (wchar_t& c : lowerWord)
        c = (wchar_t)std::towlower((wint_t)c);
    return lower.find(lowerWord) != KQStringW::npos;
}

KQStringW MapName(const QVInputMap* map) { return KQStringW(map->GetName()); }

}  // namespace setupwizard

using namespace setupwizard;

// Has to mirror Wiz_GetNextPage, including its skipped pages, so that going back retraces the way
// forward. The result -1 means that nothing comes before the first page, and an unknown page leads
// back to it.
int Wiz_GetPrevPage(int page) {
    switch (page) {
        case kWizPage_Welcome:
            return -1;
        case kWizPage_Mode:
            return kWizPage_Welcome;
        case kWizPage_Library:
            return kWizPage_Mode;
        case kWizPage_Appearance:
            return kWizPage_Library;
        case kWizPage_ScreenFX:
            return kWizPage_Appearance;
        case kWizPage_Firmware:
            return ScreenFXPageApplies() ? kWizPage_ScreenFX : kWizPage_Appearance;
        case kWizPage_FirmwareDone:
            return kWizPage_Firmware;
        case kWizPage_System:
            return kWizPage_FirmwareDone;
        case kWizPage_VideoStandard:
            return kWizPage_System;
        case kWizPage_Experience:
            // The 5200 has no video standard page. Its path runs from the system page straight to
            // the experience page, and back the same way.
            return Is5200() ? kWizPage_System : kWizPage_VideoStandard;
        case kWizPage_Joystick:
            return kWizPage_Experience;
        case kWizPage_FinishComputer:
        case kWizPage_Finish5200:
            return kWizPage_Joystick;
        default:
            return kWizPage_Welcome;
    }
}

int Wiz_GetNextPage(int page) {
    switch (page) {
        case kWizPage_Welcome:
            return kWizPage_Mode;
        case kWizPage_Mode:
            return kWizPage_Library;
        case kWizPage_Library:
            return kWizPage_Appearance;
        case kWizPage_Appearance:
            return ScreenFXPageApplies() ? kWizPage_ScreenFX : kWizPage_Firmware;
        case kWizPage_ScreenFX:
            return kWizPage_Firmware;
        case kWizPage_Firmware:
            return kWizPage_FirmwareDone;
        case kWizPage_FirmwareDone:
            return kWizPage_System;
        case kWizPage_System:
            return Is5200() ? kWizPage_Experience : kWizPage_VideoStandard;
        case kWizPage_VideoStandard:
            return kWizPage_Experience;
        case kWizPage_Experience:
            return kWizPage_Joystick;
        case kWizPage_Joystick:
            return Is5200() ? kWizPage_Finish5200 : kWizPage_FinishComputer;
        // Both finish pages end up here, and -1 tells the caller that no page follows.
        default:
            return -1;
    }
}

void Wiz_Open(QVUIState& state) {
    state.showSetupWizard = true;
    if (QVUIIsGamingMode())
        g_mobileState.screen = kMobileScreen_SetupWizard;
}

void Wiz_Finish(QVSimulator& sim, QVUIState& state, SDL_Window*) {
    // Reloads and resets only if the wizard was moved forward and something changed the machine,
    // so merely opening and closing it leaves a running session alone. The ROMs are loaded first,
    // because the cold reset should start with them.
    if (g_setupWiz.nextPressed && g_setupWiz.machineChanged) {
        sim.LoadROMs();
        sim.ColdReset();
    }
    QVUISaveMode();
    if (QVUIIsGamingMode()) {
        if (g_libraryHooks.mpInit)
            g_libraryHooks.mpInit();
        // The page's theme and preset choices as Gaming Mode starts with them.
        QVMobileUI_ApplyStartupEffects(sim, state, g_mobileState);
        g_mobileState.screen = kMobileScreen_GameBrowser;
        sim.Pause();
    } else if (g_mobileState.screen == kMobileScreen_SetupWizard) {
        // In desktop mode the wizard's screen number may be left from an earlier switch to Gaming
        // Mode. It is cleared so that the closed wizard is not shown there again.
        g_mobileState.screen = 0;
    }
    // The mode was saved above, so this flush includes it. The state is reset only now, after its
    // flags have been used.
    FlushSettings();
    g_setupWiz.Reset();
    state.showSetupWizard = false;
}

void Wiz_ApplyMode(QVUIMode mode, SDL_Window* window) {
    // Choosing the current mode again does nothing, so the simulator is not paused and the style
    // is not rebuilt.
    if (mode == QVUIGetMode())
        return;
    QVUISetMode(mode);
    // With a window the content scale is held between 1 and 4, so 0.5 becomes 1 and 5 becomes 4.
    // Without one the scale is 1.
    QVUIApplyModeStyle(window ? std::clamp(QVUIGetContentScale(), 1.0f, 4.0f) : 1.0f);
    if (mode == kQVUIMode_Gaming)
        EnterGamingMode(kMobileScreen_SetupWizard);
}

bool Wiz_Is60Hz(QVSimulator& sim) {
    const QVVideoStandard standard = sim.GetVideoStandard();
    // PAL60 counts as 60 Hz. A user on PAL60 who picks 60 Hz therefore keeps it and is not moved
    // to NTSC.
    return standard == kQVVideoStandard_NTSC || standard == kQVVideoStandard_PAL60;
}

bool Wiz_IsAuthentic(QVSimulator& sim) { return sim.GetGTIA().GetArtifactingMode() != QVArtifactMode::kNone; }

void Wiz_ChooseSystem(QVSimulator& sim, bool console5200) {
    // Every mode other than the 5200 counts as a computer. Choosing the computer on such a machine
    // changes nothing, whatever its model, and only a real switch loads the default profile.
    if ((sim.GetHardwareMode() == kQVHardwareMode_5200) == console5200)
        return;
    QVSettingsSwitchProfile(QVGetDefaultProfileId(console5200 ? kQVDefaultProfile_5200 : kQVDefaultProfile_XL));
    g_setupWiz.machineChanged = true;
}

void Wiz_ChooseVideoStandard(QVSimulator& sim, bool hz60) {
    if (Wiz_Is60Hz(sim) == hz60)
        return;
    QVSetVideoStandard(hz60 ? kQVVideoStandard_NTSC : kQVVideoStandard_PAL);
    g_setupWiz.machineChanged = true;
}

void Wiz_ChooseExperience(QVSimulator& sim, bool authentic) {
    // Which experience is active is judged by the artifacting mode alone. If that already fits the
    // choice, the other settings stay as they are, even if they were changed one by one.
    if (Wiz_IsAuthentic(sim) == authentic)
        return;
    if (authentic) {
        // The authentic choice turns the SIO patches off and accurate disk timing and drive sounds
        // on, and the other branch reverses each of these. A setting added to one branch needs its
        // counterpart in the other, or switching back and forth would not restore it.
        sim.GetGTIA().SetArtifactingMode(QVArtifactMode::kAutoHi);
        sim.SetCassetteSIOPatchEnabled(false);
        sim.SetDiskSIOPatchEnabled(false);
        sim.SetDiskAccurateTimingEnabled(true);
        QVUISetDriveSoundsEnabled(true);
        QVUISetDisplayFilterMode(1);  // bilinear
    } else {
        QVUISetDriveSoundsEnabled(false);
        sim.SetCassetteSIOPatchEnabled(true);
        sim.SetDiskSIOPatchEnabled(true);
        sim.SetDiskAccurateTimingEnabled(false);
        sim.GetGTIA().SetArtifactingMode(QVArtifactMode::kNone);
        QVUISetDisplayFilterMode(4);  // sharp bilinear
        QVUISetViewFilterSharpness(1);  // sharp
    }
    g_setupWiz.machineChanged = true;
}

void Wiz_TriggerFirmwareScan(SDL_Window* window) {
    QVUIShowOpenFolderDialog(FirmwareScanCallback, nullptr, window, nullptr);
}

void Wiz_TriggerLibFolderPicker(SDL_Window* window) {
    QVUIShowOpenFolderDialog(LibFolderCallback, nullptr, window, nullptr);
}

void FirmwareScanCallback(void*, const char* const* paths, int) {
    TakePendingFolder(paths, g_setupWiz.pendingFirmwareFolder);
}

void LibFolderCallback(void*, const char* const* paths, int) {
    TakePendingFolder(paths, g_setupWiz.pendingLibraryFolder);
}

// Has to be called regularly from the UI side, as picked folders are handled nowhere else. The
// strings are swapped out under the lock and used after it, so a callback never waits for a scan.
void Wiz_PumpAsync() {
    std::string firmwareFolder;
    std::string libraryFolder;
    {
        std::lock_guard<std::mutex> lock(g_setupWiz.pendingMutex);
        firmwareFolder.swap(g_setupWiz.pendingFirmwareFolder);
        libraryFolder.swap(g_setupWiz.pendingLibraryFolder);
    }
    if (!firmwareFolder.empty())
        QVUIDoFirmwareScan(firmwareFolder.c_str());
    if (!libraryFolder.empty()) {
        if (IQVWizGameLibrary* library = QVWizGetGameLibrary()) {
            std::vector<QVWizLibrarySource> sources = library->GetSources();
            QVWizLibrarySource source;
            source.mPath = KQTextU8ToW(libraryFolder.c_str(), -1);
            // A folder picked twice is one source, as the Game Library window keeps it.
            const bool known = std::any_of(sources.begin(), sources.end(), [&](const QVWizLibrarySource& s) {
                return !s.mbArchive && !s.mbFile && s.mPath == source.mPath;
            });
            if (!known) {
                sources.push_back(source);
                // Sources are set and saved before the scan starts, and the flush then puts the
                // saved list on disk.
                library->SetSources(sources);
                library->SaveSettingsToRegistry();
                library->StartScan();
                FlushSettings();
            }
        }
    }
}

void QVUIDoFirmwareScan(const char* folderU8) {
    QVSimulator* sim = QVSettingsGetSimulator();
    QVFirmwareManager* manager = sim ? sim->GetFirmwareManager() : nullptr;
    if (!manager || !folderU8)
        return;

    // Hidden and system entries (attribute bits 2 and 4) are never listed on this platform.
    constexpr uint32 kSkippedAttributes = 0x06;
    // The paths are gathered first, and the iterator is gone before any file is opened. Files
    // whose size cannot belong to a firmware image are left out without being read.
    std::vector<KQStringW> paths;
    {
        const KQStringW folder = KQTextU8ToW(folderU8, -1);
        KQDirectoryIterator it(KQMakePath(folder.c_str(), L"*.*").c_str());
        while (it.Next()) {
            if (it.IsDirectory() || (it.GetAttributes() & kSkippedAttributes))
                continue;
            if (it.GetSize() < 0 || !QVFirmwareAutodetectCheckSize((uint64)it.GetSize()))
                continue;
            paths.push_back(it.GetFullPath());
        }
    }

    std::vector<QVFirmwareInfo> images;
    for (const KQStringW& path : paths) {
        try {
            KQFile file(path.c_str(), nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
            const sint64 size = file.size();
            // The size is checked again on the open file, as it may have changed since the folder
            // was listed. It also bounds the buffer allocated next.
            if (size < 0 || !QVFirmwareAutodetectCheckSize((uint64)size))
                continue;
            std::vector<uint8> data((size_t)size);
            file.read(data.data(), (sint32)size);
            file.close();

            QVFirmwareInfo info;
            QVSpecificFirmwareType role = kQVSpecificFirmwareType_None;
            int knownIndex = -1;
            // Only the result 2 is accepted. Weaker matches are skipped and do not appear in the
            // counts.
            if (QVFirmwareAutodetect(data.data(), (uint32)data.size(), info, role, knownIndex) != 2)
                continue;
            // The ID comes from the path, so scanning the same folder again meets the same IDs and
            // counts the images as present instead of adding them twice.
            info.mId = QVGetFirmwareIdFromPath(path.c_str());
            info.mPath = path;
            images.push_back(info);
            // The role is set at once, so a later image for the same role finds it taken. The
            // first match in folder order wins, and a role the user had already assigned is kept.
            if (role != kQVSpecificFirmwareType_None && manager->GetSpecificFirmware(role) == 0)
                manager->SetSpecificFirmware(role, info.mId);
        } catch (const KQException&) {
        }
    }

    int alreadyPresent = 0;
    // Recognized counts both kinds: with 5 images of which 2 are registered, 3 are added and the
    // message reads "5 (2 already present)".
    for (const QVFirmwareInfo& image : images) {
        QVFirmwareInfo existing;
        if (manager->GetFirmwareInfo(image.mId, existing))
            ++alreadyPresent;
        else
            manager->AddFirmware(image);
    }

    g_setupWiz.scanRecognized = (sint32)images.size();
    g_setupWiz.scanAlreadyPresent = alreadyPresent;
    char text[96];
    snprintf(text, sizeof text, "Firmware images recognized: %d (%d already present)", (int)images.size(),
             alreadyPresent);
    g_setupWiz.scanMessage = text;
    // Set even when nothing new was added, since a known image may still have filled a free role
    // above.
    if (!images.empty())
        g_setupWiz.machineChanged = true;
}

void Wiz_GatherPortMaps(QVInputManager& manager, int portIndex, std::vector<WizPortMapEntry>& list) {
    list.clear();
    const uint32 count = manager.GetInputMapCount();
    for (uint32 i = 0; i < count; ++i) {
        QVInputMap* map = nullptr;
        if (!manager.GetInputMapByIndex(i, &map))
            continue;
        // The manager keeps the map alive: the reference taken here goes at once.
        map->Release();
        if (!map->UsesPhysicalPort(portIndex))
            continue;
        const KQStringW name = MapName(map);
        list.push_back({map, KQTextWToU8(name.c_str(), (int)name.size()), manager.IsInputMapEnabled(map)});
    }
    // Sorted without regard to case. The order also decides which map Wiz_SeedDefaultPort1Map
    // finds first.
    std::sort(list.begin(), list.end(), [](const WizPortMapEntry& a, const WizPortMapEntry& b) {
        return wcscasecmp(a.map->GetName(), b.map->GetName()) < 0;
    });
}

// Switches every map in the list on or off, so at most the chosen one stays active, and a null
// choice turns them all off. Maps missing from the list are not touched. The entries' active flags
// keep their old values until the list is gathered again.
void Wiz_ActivatePortMap(QVInputManager& manager, const std::vector<WizPortMapEntry>& list, QVInputMap* chosen) {
    for (const WizPortMapEntry& entry : list)
        manager.ActivateInputMap(entry.map, entry.map == chosen);
}

void Wiz_SeedDefaultPort1Map(QVInputManager& manager, std::vector<WizPortMapEntry>& list) {
    // Any active map counts as the user's choice and is left alone, which also makes a second call
    // do nothing.
    if (std::any_of(list.begin(), list.end(), [](const WizPortMapEntry& e) { return e.active; }))
        return;
    const bool is5200 = Is5200();
    const wchar_t* const best = is5200 ? L"5200 Controller" : L"Arrow Keys";
    const wchar_t* const bestAlso = is5200 ? L"absolute" : L"Joystick";
    const wchar_t* const fallback = is5200 ? L"5200 Controller" : L"Arrow";
    QVInputMap* found = nullptr;
    QVInputMap* fallbackFound = nullptr;
    for (const WizPortMapEntry& entry : list) {
        const KQStringW name = MapName(entry.map);
        // Both words must occur: on a computer "Arrow Keys -> Joystick" is taken at once, while
        // "Arrow Keys -> Paddle" is only remembered as the fallback. The search goes on after a
        // fallback, as a full match may still follow.
        if (ContainsNoCase(name, best) && ContainsNoCase(name, bestAlso)) {
            found = entry.map;
            break;
        }
        if (!fallbackFound && ContainsNoCase(name, fallback))
            fallbackFound = entry.map;
    }
    if (!found)
        found = fallbackFound;
    if (!found)
        return;
    for (WizPortMapEntry& entry : list) {
        manager.ActivateInputMap(entry.map, entry.map == found);
        // The flag in the list is updated along with the manager, so the page can show the seeded
        // map without gathering again.
        entry.active = entry.map == found;
    }
}

void QVWizSetGameLibraryHooks(const QVWizGameLibraryHooks& hooks) { g_libraryHooks = hooks; }

QVWizGameLibraryHooks QVWizProgramGameLibraryHooks() { return {GameBrowser_Init, WizProgramLibraryGet}; }

// Runs the init hook before each fetch, so the library can exist by the time it is asked for.
// Either hook may be null, and the result may be too, so callers must check it.
IQVWizGameLibrary* QVWizGetGameLibrary() {
    if (g_libraryHooks.mpInit)
        g_libraryHooks.mpInit();
    return g_libraryHooks.mpGet ? g_libraryHooks.mpGet() : nullptr;
}
