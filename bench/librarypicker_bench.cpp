// The online play library picker on the main thread: one frame of the picker over a 10,000-game
// library (headless ImGui, 1280 x 720, no cover art), as the desktop table (arg 0) and as Gaming
// Mode's grid (arg 1), with no search text and with one that lists a tenth of the games (arg 2:
// the desktop table searched).
#include "benchui.h"

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/netplay/librarypicker.h>
#include <frontend/ui/uimain.h>

#include <base/settingsfile.h>
#include <base/text.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void BM_NetplayLibraryPickerFrame(benchmark::State& state) {
    benchui::MemorySettings settings;
    char dir[] = "/tmp/qvpickerbenchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("XDG_CONFIG_HOME", dir, 1);
    QVResetConfigDirCache();
    GameBrowser_Init();
    QVGameLibrary* library = GetGameLibrary();
    library->CancelScan();
    if (library->HasScanResults())
        library->ConsumeScanResults();
    std::vector<GameEntry>& games = library->GetGames();
    games.assign(10000, GameEntry());
    for (size_t i = 0; i < games.size(); ++i) {
        char name[64];
        snprintf(name, sizeof name, "%c%s Title %05zu", (char)('A' + i % 26), i % 10 ? "Game" : "Quest", i);
        games[i].displayName = KQTextU8ToW(name, -1);
        GameVariant v;
        v.path = KQTextU8ToW((std::string("/games/") + name + ".atr").c_str(), -1);
        v.label = L"ATR";
        v.fileSize = 92176;
        games[i].variants.push_back(v);
        if (i % 7 == 0)
            games[i].variants.push_back(v);
    }
    const int mode = (int)state.range(0);
    QVUISetMode(mode == 1 ? kQVUIMode_Gaming : kQVUIMode_Desktop);
    QVNetplayUI::ResetLibraryPickerForTests();
    if (mode == 2)
        strcpy(QVNetplayUI::GetLibraryPickerState().search, "QUEST");

    benchui::CreateHeadlessContext(1280, 720);
    const auto frame = [] {
        ImGui::NewFrame();
        QVNetplayUI::RenderLibraryPicker();
        ImGui::Render();
    };
    for (int i = 0; i < 5; ++i)
        frame();
    for (auto _ : state)
        frame();
    ImGui::DestroyContext();
    QVUISetMode(kQVUIMode_Desktop);
    QVNetplayUI::ResetLibraryPickerForTests();
    GameBrowser_Shutdown();
    unsetenv("XDG_CONFIG_HOME");
    QVResetConfigDirCache();
    std::string cleanup = std::string("rm -rf '") + dir + "'";
    if (system(cleanup.c_str()) != 0)
        state.SkipWithError("could not remove the temporary folder");
}
BENCHMARK(BM_NetplayLibraryPickerFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
