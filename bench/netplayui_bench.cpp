// The online play UI on the main thread: one browser frame of 40 session tiles, each with its
// cover art looked up by title over a 10,000-game library and its spec line built (headless
// ImGui, the art cache's images failing to load as files that are not there; arg 1: the library
// changed before every frame), and the hand-off
// of one request to the lobby worker with the swap of the results queued meanwhile; and one
// pass of the online play poll with 256 saved hosted games, 5 of them on (their coordinators
// listening on loopback) and registered on three lobbies (the worker stopped: requests are
// dropped, so the figure is the main thread's own work).
#include "benchgaming.h"
#include "benchui.h"

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/netplay/lobbyworker.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <base/settingsfile.h>
#include <base/text.h>
#include <netplay/lobbyclient.h>
#include <netplay/netplayglue.h>
#include <netplay/udptransport.h>

#include <core/configvar.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A settings folder of the run's own below `dir` (a mkdtemp pattern); false (and the benchmark
// skipped) when none could be made.
bool UseTemporaryConfigHome(benchmark::State& state, char* dir) {
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return false;
    }
    setenv("XDG_CONFIG_HOME", dir, 1);
    QVResetConfigDirCache();
    return true;
}

void BM_NetplayBrowserFrame(benchmark::State& state) {
    benchui::MemorySettings settings;
    char dir[] = "/tmp/qvnetplaybenchXXXXXX";
    if (!UseTemporaryConfigHome(state, dir))
        return;
    benchgaming::CountingTextures textures;
    QVGameLibrary* library = &benchgaming::StartGameBrowserWithoutScan(textures);
    std::vector<GameEntry>& games = library->GetGames();
    games.assign(10000, GameEntry());
    for (size_t i = 0; i < games.size(); ++i) {
        char name[64];
        snprintf(name, sizeof name, "Game Title %05zu (1984)(Maker)", i);
        games[i].displayName = KQTextU8ToW(name, -1);
        games[i].canonicalName = games[i].displayName;
        games[i].artPath = KQTextU8ToW((std::string(dir) + "/missing" + std::to_string(i) + ".png").c_str(), -1);
        GameVariant v;
        v.path = KQTextU8ToW((std::string("/games/") + name + ".atr").c_str(), -1);
        games[i].variants.push_back(v);
    }
    std::vector<QVNetplay::LobbySession> sessions(40);
    std::vector<std::string> titles(40);
    for (size_t i = 0; i < sessions.size(); ++i) {
        // Titles spread over the library, a few matching no game.
        char title[64];
        snprintf(title, sizeof title, i % 8 == 7 ? "Unknown %zu" : "Game Title %05zu", i * 997 % 10000);
        sessions[i].cartName = title;
        sessions[i].hostHandle = "host" + std::to_string(i);
        sessions[i].hardwareMode = "800XL";
        sessions[i].videoStandard = "PAL";
        sessions[i].memoryMode = "64K";
        sessions[i].kernelCRC32 = i % 3 ? "" : "DEADBEEF";
        titles[i] = title;
    }

    benchui::CreateHeadlessContext(1280, 8000);
    ImGuiIO& io = ImGui::GetIO();
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##browser", nullptr, ImGuiWindowFlags_NoDecoration);
        QVNetplayUI::PumpArtCache();
        const ImVec2 size = QVNetplayUI::BeginScreenGrid(4, 240, 0.75f);
        for (size_t i = 0; i < sessions.size(); ++i) {
            QVNetplayUI::TileInfo tile;
            tile.title = sessions[i].cartName.c_str();
            tile.subtitle = sessions[i].hostHandle.c_str();
            int aw = 0, ah = 0;
            tile.artTexture = QVNetplayUI::LookupArtByGameName(titles[i].c_str(), &aw, &ah);
            tile.artWidth = (float)aw;
            tile.artHeight = (float)ah;
            const QVNetplayUI::SpecLine line =
                QVNetplayUI::BuildSpecLineFromSession(sessions[i], QVNetplayUI::JoinCompat::MissingOS);
            tile.tokens = line.tokens;
            tile.missingFirmware = line.missingFirmware;
            QVNetplayUI::SessionTile(tile, size);
        }
        QVNetplayUI::EndScreenGrid();
        ImGui::End();
        ImGui::Render();
    };
    for (int i = 0; i < 20; ++i)  // the failed loads settle
        frame();
    if (GameArtCache* cache = GetGameArtCache())
        cache->WaitLoaderIdle(5000);
    frame();
    // Arg 1: the library changes every frame, so the keys are rebuilt once a frame.
    const bool changing = state.range(0) != 0;
    for (auto _ : state) {
        if (changing)
            library->GetGames();
        frame();
    }
    ImGui::DestroyContext();
    GameBrowser_Shutdown();
    GameBrowser_SetArtTextureBackend(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    QVResetConfigDirCache();
    std::string cleanup = std::string("rm -rf '") + dir + "'";
    if (system(cleanup.c_str()) != 0)
        state.SkipWithError("could not remove the temporary folder");
}
BENCHMARK(BM_NetplayBrowserFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The look-up as a plain walk of the library for each of the 40 titles (every name folded per
// tile per frame), for comparison with the browser frame's keyed look-up.
void BM_NetplayArtLookupLinearWalk(benchmark::State& state) {
    std::vector<GameEntry> games(10000);
    for (size_t i = 0; i < games.size(); ++i) {
        char name[64];
        snprintf(name, sizeof name, "Game Title %05zu (1984)(Maker)", i);
        games[i].displayName = KQTextU8ToW(name, -1);
        games[i].canonicalName = games[i].displayName;
        games[i].artPath = L"/art.png";
        GameVariant v;
        v.path = KQTextU8ToW((std::string("/games/") + name + ".atr").c_str(), -1);
        games[i].variants.push_back(v);
    }
    std::vector<KQStringW> keys;
    for (size_t i = 0; i < 40; ++i) {
        char title[64];
        snprintf(title, sizeof title, i % 8 == 7 ? "Unknown %zu" : "Game Title %05zu", i * 997 % 10000);
        keys.push_back(QVNetplayUI::CanonicalBasename(KQTextU8ToW(title, -1)));
    }
    for (auto _ : state) {
        size_t found = 0;
        for (const KQStringW& key : keys) {
            for (const GameEntry& g : games) {
                if (QVNetplayUI::CanonicalBasename(g.canonicalName) == key ||
                    QVNetplayUI::CanonicalBasename(g.displayName) == key) {
                    ++found;
                    break;
                }
                bool hit = false;
                for (const GameVariant& v : g.variants) {
                    std::wstring p(v.path.c_str());
                    const size_t slash = p.find_last_of(L"/\\");
                    hit |= QVNetplayUI::CanonicalBasename(KQStringW(p.c_str() + (slash == std::wstring::npos ? 0 : slash + 1))) == key;
                }
                if (hit) {
                    ++found;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NetplayArtLookupLinearWalk)->Unit(benchmark::kMillisecond);

// Post plus the swap of whatever results arrived: the main thread's part of a lobby request
// (each request fails at once against a closed loopback port on the worker's side).
void BM_NetplayWorkerHandOff(benchmark::State& state) {
    QVNetplayUI::LobbyWorker worker;
    worker.Start();
    QVNetplayUI::LobbyRequest request;
    request.endpoint.host = "127.0.0.1";
    request.endpoint.port = 1;
    request.endpoint.timeoutMs = 100;
    size_t results = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        worker.Post(request, "bench");
        worker.Poll([&](QVNetplayUI::LobbyResult&) { ++results; });
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        while (worker.InFlightCount() > 64)  // the worker's own time stays out of the figure
            worker.Poll([&](QVNetplayUI::LobbyResult&) { ++results; });
    }
    worker.Stop();
    benchmark::DoNotOptimize(results);
}
BENCHMARK(BM_NetplayWorkerHandOff)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_NetplayPollPass(benchmark::State& state) {
    benchui::MemorySettings settings;
    char dir[] = "/tmp/qvnetplaybenchXXXXXX";
    if (!UseTemporaryConfigHome(state, dir))
        return;
    const std::string config = std::string(dir) + "/quelvan";
    mkdir(config.c_str(), 0700);
    if (FILE* f = fopen((config + "/lobby.ini").c_str(), "w")) {
        fputs("[a]\nname = A\nurl = http://127.0.0.1:1/\n[b]\nname = B\nurl = http://127.0.0.1:2/\n"
              "[c]\nname = C\nurl = http://127.0.0.1:3/\n",
              f);
        fclose(f);
    }
    g_QVCVNetplayLoopbackOnly = true;
    QVNetplayUI::Shutdown();
    QVNetplayUI::ReloadLobbyConfig();
    QVNetplayUI::Initialize();
    QVNetplayUI::State& st = QVNetplayUI::GetState();
    st.nickname = "Bench";
    for (int i = 0; i < 256; ++i) {
        QVNetplayUI::HostedGame g;
        g.id = "game-" + std::to_string(i);
        g.name = "Game " + std::to_string(i);
        g.enabled = i < 5;
        st.hostedGames.push_back(std::move(g));
    }
    uint64 now = 1000000;
    QVNetplayUI_Poll(now);  // the five coordinators start
    for (int i = 0; i < 5; ++i)
        for (const char* section : {"A", "B", "C"})
            st.hostedGames[(size_t)i].registrations.push_back(
                {section, "0123456789abcdef0123456789abcdef", "token"});
    for (auto _ : state) {
        now += 16;
        QVNetplayGlue::Poll(now);  // the engine's own pass stays out of the figure
        const auto t0 = std::chrono::steady_clock::now();
        QVNetplayUI_Poll(now);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    benchmark::DoNotOptimize(st.hostedGames.data());
    QVNetplayGlue::Shutdown();
    st.hostedGames.clear();
    QVNetplayUI::Shutdown();
    g_QVCVNetplayLoopbackOnly = false;
}
BENCHMARK(BM_NetplayPollPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
