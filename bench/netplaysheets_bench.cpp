// Gaming Mode's online play sheets on the main thread: one frame of the session browser sheet
// (through the screen dispatch, headless ImGui at 1280x800) listing 200 sessions, each tile with
// its cover art (one decoded picture shared by the library's 200 games) and its spec line.
#include "benchgaming.h"
#include "benchui.h"

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/netplay/gamingdispatch.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uimain.h>

#include <base/settingsfile.h>
#include <base/text.h>
#include <netplay/lobbyclient.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace netplaysheets_bench {

void BM_GamingBrowserSheetFrame(benchmark::State& state) {
    benchui::MemorySettings settings;
    benchgaming::TemporaryConfigHome home;
    // Checked before any shared state is touched, so this early return has nothing to undo.
    if (!home.ok()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    benchgaming::CountingTextures textures;
    QVGameLibrary& library = benchgaming::StartGameBrowserWithoutScan(textures);
    const KQStringW art = KQTextU8ToW(QV_BENCH_SOURCE_DIR "/tests/gui/data/card_336x240.png", -1);
    // Fetched once, outside the frames: bench/netplayui_bench.cpp calls GetGames() to make the
    // library count as changed, so a call per frame would add the rebuilding of the look-up keys
    // to the figure.
    std::vector<GameEntry>& games = library.GetGames();
    games.assign(200, GameEntry());
    QVNetplayUI::State& st = QVNetplayUI::GetState();
    st.sessions.assign(200, QVNetplay::LobbySession());
    for (size_t i = 0; i < games.size(); ++i) {
        char name[64];
        snprintf(name, sizeof name, "Game Title %03zu", i);
        games[i].displayName = KQTextU8ToW(name, -1);
        games[i].canonicalName = games[i].displayName;
        games[i].artPath = art;
        QVNetplay::LobbySession& s = st.sessions[i];
        s.sessionId = "s" + std::to_string(i);
        // The same text as the game's display and canonical names, for instance "Game Title 007",
        // so that the look-up by title finds a cover for every session.
        s.cartName = name;
        s.hostHandle = "host" + std::to_string(i);
        s.region = "global";
        s.state = "waiting";
        s.hardwareMode = "800XL";
        s.videoStandard = "PAL";
        s.memoryMode = "64K";
        s.requiresCode = i % 5 == 0;
        s.kernelCRC32 = i % 3 ? "" : "DEADBEEF";
    }
    st.showBrowserArt = true;
    st.screen = QVNetplayUI::Screen::Browser;

    benchui::CreateHeadlessContext(1280, 800);
    QVUISetMode(kQVUIMode_Gaming);
    const auto frame = [] {
        ImGui::NewFrame();
        QVNetplayUI::QVNetplayUI_DispatchScreen();
        ImGui::Render();
    };
    // The first frames ask for the cover, the bounded wait lets the loader finish, and one more
    // frame takes up the result, so decoding stays out of the measured loop.
    for (int i = 0; i < 20; ++i)
        frame();
    if (GameArtCache* cache = GetGameArtCache())
        cache->WaitLoaderIdle(5000);
    frame();
    int width = 0, height = 0;
    // Without this check a missing picture would give a fast but meaningless figure. There is no
    // return: after SkipWithError the measured loop makes no passes, and the clean-up below still
    // runs.
    if (!GetGameArtCache() || !GetGameArtCache()->GetTexture(art, &width, &height))
        state.SkipWithError("the cover art did not load");
    for (auto _ : state)
        frame();
    // Draw commands with a cover texture in the last frame (the tiles scrolled out of view too).
    int covers = 0;
    // The draw data belongs to the ImGui context, so it is read before DestroyContext. Text and
    // plain shapes use the font atlas, so any other texture is counted as a cover.
    const ImDrawData* drawn = ImGui::GetDrawData();
    for (int l = 0; drawn && l < drawn->CmdListsCount; ++l)
        for (const ImDrawCmd& cmd : drawn->CmdLists[l]->CmdBuffer)
            covers += cmd.TextureId != ImGui::GetIO().Fonts->TexID ? 1 : 0;
    state.counters["covers"] = covers;
    QVUISetMode(kQVUIMode_Desktop);
    st.screen = QVNetplayUI::Screen::None;
    st.sessions.clear();
    ImGui::DestroyContext();
    // The game browser shuts down while the local textures object still exists, and the backend
    // pointer is cleared before that object goes out of scope.
    GameBrowser_Shutdown();
    GameBrowser_SetArtTextureBackend(nullptr);
}
BENCHMARK(BM_GamingBrowserSheetFrame)->Unit(benchmark::kMicrosecond);

}  // namespace netplaysheets_bench
