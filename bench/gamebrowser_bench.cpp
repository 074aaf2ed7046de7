// Gaming Mode's game browser over a library of 10,000 games. BM_GameBrowserFrame: one whole
// headless UI frame in Gaming Mode on the browser screen (no drawing back end) in the grid (arg 0)
// and the list (arg 1), the five last played above, the first covers ready as textures of a
// counting back end; only the visible rows are drawn ("drawn" counts the games drawn in a
// frame). BM_GameArtCacheLookup: the texture of a drawn cover among 512 ready ones.
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/uimain.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>

#include "benchgaming.h"
#include "benchui.h"

#include <tests/frontend/ui/uitestsupport.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gamebrowser_bench {

using benchgaming::CountingTextures;

// A settings folder of its own under /tmp, with n small cover pictures in it.
struct BenchFolder {
    std::string mPath;
    // Empty when the variable wasn't set at all, which differs from set to an empty string; the
    // destructor then removes it again.
    std::optional<std::string> mOldConfig;
    BenchFolder() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/qvgamebrowserbenchXXXXXX";
        if (mkdtemp(name))
            mPath = name;
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            mOldConfig = old;
        setenv("XDG_CONFIG_HOME", mPath.c_str(), 1);
        // The folder looked up earlier may be remembered, so the change of the environment takes
        // effect only with this reset. The destructor needs the same after restoring the variable.
        QVResetConfigDirCache();
    }
    ~BenchFolder() {
        if (mOldConfig)
            setenv("XDG_CONFIG_HOME", mOldConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
        std::error_code ec;
        // The overload with an error code reports failure without throwing, as a destructor must.
        std::filesystem::remove_all(mPath, ec);
    }
    // The pictures are identical but their paths differ, so a cache keyed by path sees n separate
    // covers. Path i belongs to cover i.
    std::vector<KQStringW> Covers(int n) const {
        KQPixmapBuffer px;
        px.init(8, 6, kKQPixmapFormat_XRGB8888);
        memset(px.data, 0x60, px.size());
        std::vector<KQStringW> paths;
        for (int i = 0; i < n; ++i) {
            const std::string path = mPath + "/cover" + std::to_string(i) + ".png";
            paths.push_back(KQTextU8ToW(path.c_str(), -1));
            QVArtWritePNG(px, paths.back().c_str());
        }
        return paths;
    }
};

// Frames until every requested cover is ready (bounded).
void LoadCovers(HeadlessUI& ui, QVUIState& state) {
    for (int i = 0; i < 400; ++i) {
        ui.Frame(state);
        GameArtCache* cache = GetGameArtCache();
        cache->WaitLoaderIdle(50);
        // A picture the loader has finished but the UI hasn't taken yet still counts as loading;
        // the next round's frame can pick it up. After 400 rounds the function returns with
        // whatever is ready.
        bool loading = cache->GetQueuedResultCount() != 0;
        for (const auto& e : cache->GetEntries())
            loading |= e.state == GameArtCache::kLoading;
        if (!loading)
            return;
    }
}

void BM_GameBrowserFrame(benchmark::State& bench) {
    benchui::MemorySettings settings;
    BenchFolder folder;
    RecordingUIMachine machine;
    // Set before the UI exists and cleared after the inner block has destroyed it, so the UI never
    // outlives its machine.
    QVUISetMachine(&machine);
    CountingTextures textures;
    {
        HeadlessUI ui(1.0f, 1280, 720);
        QVUISetMode(kQVUIMode_Gaming);
        KQRegistryAppKey("Mobile", true, false).setBool("FirstRunComplete", true);
        g_mobileState = QVMobileUIState();
        g_mobileState.screen = kQVMobileScreen_GameBrowser;
        QVGameLibrary& library = benchgaming::StartGameBrowserWithoutScan(textures);
        const std::vector<KQStringW> covers = folder.Covers(200);
        auto& games = library.GetGames();
        games.assign(10000, GameEntry());
        uint32 seed = 12345;
        for (size_t i = 0; i < games.size(); ++i) {
            // A fixed start value and wrapping 32-bit arithmetic give the same library in every
            // run.
            seed = seed * 1103515245u + 12345u;
            // The first letter follows the index, so the list rises from A to Z: game 0 gets A,
            // game 5000 gets 130000 / 10000 = 13, which is N, and game 9999 gets Z. The second
            // letter is scattered.
            char name[64];
            snprintf(name, sizeof name, "%c%c Game %08X", 'A' + (int)(i * 26 / games.size()), 'a' + (int)(seed % 26),
                     seed);
            games[i].displayName = KQTextU8ToW(name, -1);
            games[i].variants.resize(1 + seed % 3);
            for (GameVariant& v : games[i].variants) {
                v.type = (GameVariantType)(seed % 4);
                v.path = KQTextU8ToW(("/games/" + std::string(name) + ".atr").c_str(), -1);
            }
            // Multiples of 997 below 10,000 are 0 to 9970, so 11 games have been played, more than
            // the five shown. Later ones are more recent, and 0 marks a game never played.
            games[i].lastPlayed = i % 997 == 0 ? 1700000000 + (sint64)i : 0;
            // Only the first 200 games have a cover; the rest keep an empty path.
            if (i < covers.size())
                games[i].artPath = covers[i];
        }
        GameLibrarySettings s = library.GetSettings();
        // The argument is the reverse of the setting: 0 selects mode 1, the grid, and 1 selects
        // mode 0, the list.
        s.ViewMode = bench.range(0) == 0 ? 1 : 0;
        s.GridSize = 0;
        library.SetSettings(s);
        // The games were replaced directly in the library's own vector, so the browser has to be
        // told to rebuild what it derived from them.
        GameBrowser_Invalidate();
        QVUIState state;
        // Done before the timed loop, so that the measured frames don't include loading covers.
        LoadCovers(ui, state);
        for (auto _ : bench)
            ui.Frame(state);
        bench.counters["drawn"] = GameBrowser_GetDrawnCount();
        bench.counters["games"] = (double)GameBrowser_GetFilteredGames().size();
        // The browser is shut down and detached from the textures while both the UI and the
        // texture back end still exist.
        GameBrowser_Shutdown();
        GameBrowser_SetArtTextureBackend(nullptr);
        GameBrowser_ResetForTests();
        QVUISetMode(kQVUIMode_Desktop);
        g_mobileState = QVMobileUIState();
    }
    QVUISetMachine(nullptr);
}
BENCHMARK(BM_GameBrowserFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GameArtCacheLookup(benchmark::State& bench) {
    BenchFolder folder;
    CountingTextures textures;
    // Exactly as many covers as the cache can hold, so filling it needs no eviction and they can
    // all be ready at once.
    const std::vector<KQStringW> covers = folder.Covers((int)GameArtCache::kMaxEntries);
    GameArtCache cache(&textures);
    // The first call for a path only starts the load; its return value isn't needed here.
    for (const KQStringW& path : covers)
        cache.GetTexture(path);
    auto ready = [&] {
        int n = 0;
        for (const auto& e : cache.GetEntries())
            n += e.state == GameArtCache::kReady;
        return n;
    };
    for (int i = 0; i < 400 && ready() < (int)covers.size(); ++i) {
        cache.WaitLoaderIdle(50);
        // Finished loads become ready textures here, on this thread, so waiting for the loader
        // alone wouldn't raise the count.
        cache.ProcessPending();
    }
    size_t next = 0;
    uint64 sum = 0;
    for (auto _ : bench) {
        sum += cache.GetTexture(covers[next]);
        // 37 shares no factor with 512, so the walk visits all the covers before it repeats, and
        // not in the order they were added: 0, 37, 74, up to 481, then 518 - 512 = 6.
        next = (next + 37) % covers.size();
    }
    benchmark::DoNotOptimize(sum);
    // Shows whether the bounded wait above was long enough: a value below the number of covers
    // means some lookups were for unfinished ones.
    bench.counters["ready"] = ready();
}
BENCHMARK(BM_GameArtCacheLookup);

}  // namespace gamebrowser_bench
