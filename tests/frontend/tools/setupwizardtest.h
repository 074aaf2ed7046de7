// The setup wizard's fixture: the headless UI over a machine with the program's services, the
// settings in a registry of the test's own (the file a finish writes goes to the test's folder),
// a display back end with screen effects, the machine's cold resets counted, and input maps the
// test names on controller ports.
#pragma once

#include "../ui/uiscreentoolbackend.h"
#include "../ui/uiwindowtest.h"

#include <frontend/app/appservices.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/tools/setupwizard.h>
#include <frontend/ui/uimain.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <machine/firmwaremanager.h>
#include <machine/simeventmanager.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace setupwizardtest {

// A game library the wizard's pages draw: its sources as set, counted saves and scans, and the
// scan's state and counts as the test puts them.
class WizTestLibrary final : public IQVWizGameLibrary {
public:
    std::vector<QVWizLibrarySource> mSources;
    bool mbScanning = false;
    bool mbFinished = false;
    int mConsumed = 0;
    int mSaves = 0;
    int mScans = 0;
    uint32 mGames = 0;
    std::vector<QVWizLibrarySource> GetSources() const override { return mSources; }
    void SetSources(const std::vector<QVWizLibrarySource>& s) override { mSources = s; }
    void SaveSettingsToRegistry() override { ++mSaves; }
    void StartScan() override { ++mScans; }
    bool IsScanRunning() const override { return mbScanning; }
    bool IsScanFinished() const override { return mbFinished; }
    void ConsumeScanResults() override {
        ++mConsumed;
        mbFinished = false;
    }
    uint32 GetScanGamesFound() const override { return 3; }
    uint32 GetGameCount() const override { return mGames; }
};

class SetupWizardFixture : public uiwindowtest::WindowTest {
protected:
    std::optional<KQRegistryProviderMemory> mStore;
    std::optional<std::string> mOldConfig;
    ScreenToolBackend mBackend;
    uint32 mColdResetCallback = 0;
    int mColdResets = 0;

    IQVSimulatorServiceFactory& Factory() override { return QVAppGetServiceFactory(); }
    void SetUp() override {
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            mOldConfig = old;
        setenv("XDG_CONFIG_HOME", (mDir / "config").c_str(), 1);
        QVResetConfigDirCache();
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        WindowTest::SetUp();
        Sim().GetFirmwareManager()->SetStore(nullptr);
        g_setupWiz.Reset();
        g_mobileState = QVMobileUIState();
        QVUISetDisplayBackend(&mBackend);
        mColdResetCallback = Sim().GetEventManager()->AddEventCallback(kQVSimEvent_ColdReset, [this] { ++mColdResets; });
    }
    void TearDown() override {
        Sim().GetEventManager()->RemoveEventCallback(mColdResetCallback);
        QVUISetMode(kQVUIMode_Desktop);
        QVUISetDisplayBackend(nullptr);
        QVWizSetGameLibraryHooks({});
        g_setupWiz.Reset();
        {
            std::lock_guard<std::mutex> lock(g_setupWiz.pendingMutex);
            g_setupWiz.pendingFirmwareFolder.clear();
            g_setupWiz.pendingLibraryFolder.clear();
        }
        g_mobileState = QVMobileUIState();
        WindowTest::TearDown();
        KQSetRegistryProvider(nullptr);
        if (mOldConfig)
            setenv("XDG_CONFIG_HOME", mOldConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
    }

    QVInputManager& Input() { return *dynamic_cast<QVInputManager*>(Sim().GetInputManager()); }
    // The machine's own maps go: the test's are the only ones.
    void RemoveAllMaps() {
        while (Input().GetInputMapCount()) {
            QVInputMap* map = nullptr;
            ASSERT_TRUE(Input().GetInputMapByIndex(0, &map));
            Input().RemoveInputMap(map);
            map->Release();
        }
    }
    QVInputMap* AddMap(const wchar_t* name, uint32 type, uint32 unit, bool active = false) {
        QVInputMap* map = new QVInputMap;
        map->AddRef();
        map->SetName(name);
        map->AddController(type, unit);
        Input().AddInputMap(map);
        Input().ActivateInputMap(map, active);
        map->Release();
        return map;
    }
};

}  // namespace setupwizardtest
