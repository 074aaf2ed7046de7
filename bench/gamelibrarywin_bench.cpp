// The Game Library window's shown order over 20,000 games: computed afresh (filter and sort, as
// after each change of filter or sort; arg: 0 no filter, 1 the filter "e", both by name) and
// taken from the window's kept order as in an unchanged frame (its check of the list and the
// history included).
#include <frontend/tools/gamelibrarywin.h>

#include <base/text.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

std::vector<GameEntry> MakeGames() {
    std::vector<GameEntry> games(20000);
    uint32 seed = 12345;
    for (size_t i = 0; i < games.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        char name[64];
        snprintf(name, sizeof name, "Game %08X Title %zu", seed, i);
        games[i].displayName = KQTextU8ToW(name, -1);
        games[i].variants.resize(1 + seed % 3);
        games[i].variants[0].type = (GameVariantType)(seed % 5);
        games[i].playCount = seed % 7;
        games[i].lastPlayed = games[i].playCount ? 1700000000 + (sint64)(seed % 100000) : 0;
    }
    return games;
}

void BM_GameLibraryOrderCompute(benchmark::State& state) {
    const std::vector<GameEntry> games = MakeGames();
    const char* filter = state.range(0) ? "e" : "";
    for (auto _ : state)
        benchmark::DoNotOptimize(gamelibwin::ComputeShownOrder(games, filter, 0, false));
}
BENCHMARK(BM_GameLibraryOrderCompute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GameLibraryOrderKept(benchmark::State& state) {
    const std::vector<GameEntry> games = MakeGames();
    gamelibwin::ResetGameLibraryWindowState();
    gamelibwin::ShownOrder(games);
    for (auto _ : state)
        benchmark::DoNotOptimize(gamelibwin::ShownOrder(games).size());
    gamelibwin::ResetGameLibraryWindowState();
}
BENCHMARK(BM_GameLibraryOrderKept)->Unit(benchmark::kMicrosecond);

}  // namespace
