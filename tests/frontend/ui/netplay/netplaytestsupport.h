// The online play UI tests' surroundings: a settings folder and a settings store of their own,
// and the online play record reset before and after.
#pragma once

#include <frontend/ui/netplay/netplayuistate.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <support/testfiles.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace netplayui_test {

class ScopedNetplaySettings {
public:
    ScopedNetplaySettings() {
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            mOld = old;
        setenv("XDG_CONFIG_HOME", (mDir / "").c_str(), 1);
        QVResetConfigDirCache();
        QVGetConfigDir();
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        QVNetplayUI::Shutdown();
        // A directory of the test's own: no default lobby, no LAN entry.
        WriteLobbyIni("[none]\nname = None\nurl = http://127.0.0.1:1\nenabled = false\n");
    }
    ~ScopedNetplaySettings() {
        QVNetplayUI::Shutdown();
        KQSetRegistryProvider(nullptr);
        if (mOld)
            setenv("XDG_CONFIG_HOME", mOld->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
    }
    ScopedNetplaySettings(const ScopedNetplaySettings&) = delete;
    ScopedNetplaySettings& operator=(const ScopedNetplaySettings&) = delete;

    std::string ConfigDir() const { return mDir / "quelvan"; }
    // A fresh store, filled from the settings file as the program's start-up does.
    void ReloadStoreFromFile() {
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        QVRegistryLoadFromDisk();
    }
    // Writes lobby.ini and reads it back into the directory cache.
    void WriteLobbyIni(const std::string& text) {
        std::ofstream(ConfigDir() + "/lobby.ini", std::ios::binary) << text;
        QVNetplayUI::ReloadLobbyConfig();
    }

private:
    QVTestTempDir mDir;
    std::optional<std::string> mOld;
    std::optional<KQRegistryProviderMemory> mStore;
};

}  // namespace netplayui_test
