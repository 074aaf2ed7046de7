// Helpers of the Gaming Mode benchmarks: cover-art textures that are only counted, the game
// browser started with its library's scan stopped, so that a benchmark fills the library itself,
// and a settings folder of the benchmark's own.
#pragma once

#include <base/settingsfile.h>

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/gamebrowser.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchgaming {

class CountingTextures final : public IQVArtTextureBackend {
public:
    uint64 CreateTexture(const KQPixmap&, bool& gl) override {
        gl = false;
        return ++mNext;
    }
    void DestroyTexture(uint64, bool) override {}
    uint64 mNext = 1;
};

// The game browser over `textures`, its library's scan stopped and its results dropped.
inline QVGameLibrary& StartGameBrowserWithoutScan(IQVArtTextureBackend& textures) {
    GameBrowser_SetArtTextureBackend(&textures);
    GameBrowser_Init();
    QVGameLibrary& library = *GetGameLibrary();
    library.CancelScan();
    if (library.HasScanResults())
        library.ConsumeScanResults();
    return library;
}

// XDG_CONFIG_HOME names a new folder under /tmp while this lives, and the folder is removed
// afterwards: cover-art thumbnails and the library's cache file never reach the user's settings.
class TemporaryConfigHome {
public:
    TemporaryConfigHome() {
        char dir[] = "/tmp/qvbenchgamingXXXXXX";
        if (!mkdtemp(dir))
            return;
        mPath = dir;
        setenv("XDG_CONFIG_HOME", dir, 1);
        QVResetConfigDirCache();
    }
    ~TemporaryConfigHome() {
        if (mPath.empty())
            return;
        unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
        std::error_code error;
        std::filesystem::remove_all(mPath, error);
    }
    TemporaryConfigHome(const TemporaryConfigHome&) = delete;
    TemporaryConfigHome& operator=(const TemporaryConfigHome&) = delete;
    bool ok() const { return !mPath.empty(); }

private:
    std::string mPath;
};

}  // namespace benchgaming
