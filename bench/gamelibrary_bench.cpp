// The game library: a scan of 20,000 files in 1,000 folders on tmpfs (/dev/shm) with grouping
// and art matching, the grouping of 50,000 one-file entries, loading a cache of 10,000 games,
// and the UI thread's hand-over of 20,000 games (history merge and cache save).
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/text.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A folder in memory (/dev/shm when there is one, else /tmp), removed at exit.
class GameLibraryBenchFolder {
public:
    GameLibraryBenchFolder() {
        std::string tmpl = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/qvgamelibXXXXXX" : "/tmp/qvgamelibXXXXXX";
        if (mkdtemp(tmpl.data()))
            mPath = tmpl;
    }
    ~GameLibraryBenchFolder() {
        std::error_code ec;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ec);
    }
    std::string mPath;
};

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// tree: 1,000 folders of 20 files each: 15 titles of one file, one title in three files (PAL,
// NTSC, executable), and two pictures named like titles. unique: 1,000 folders of 20 titles.
GameLibraryBenchFolder& BenchFolder() {
    static GameLibraryBenchFolder folder;
    static bool filled = false;
    if (!filled && !folder.mPath.empty()) {
        filled = true;
        char name[128];
        for (int f = 0; f < 1000; ++f) {
            snprintf(name, sizeof name, "/tree/Set %03d/Group %d", f / 10, f % 10);
            const std::string dir = folder.mPath + name;
            std::filesystem::create_directories(dir);
            for (int i = 0; i < 15; ++i) {
                snprintf(name, sizeof name, "/Game_%04d_%02d (%d).%s", f, i, 1980 + i, i % 3 ? "atr" : "xex");
                Touch(dir + name);
            }
            snprintf(name, sizeof name, "/Title %04d", f);
            for (const char* suffix : {" (PAL).atr", " (NTSC).atr", ".xex", ".png"})
                Touch(dir + name + suffix);
            snprintf(name, sizeof name, "/game_%04d_03.jpg", f);
            Touch(dir + name);

            snprintf(name, sizeof name, "/unique/%03d", f);
            const std::string other = folder.mPath + name;
            std::filesystem::create_directories(other);
            for (int i = 0; i < 20; ++i) {
                snprintf(name, sizeof name, "/Title %04d-%02d.atr", f, i);
                Touch(other + name);
            }
        }
    }
    return folder;
}

KQStringW Wide(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }

bool WaitForResults(QVGameLibrary& lib) {
    for (int i = 0; i < 60000 && !lib.HasScanResults(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return lib.HasScanResults();
}

// From StartScan until the grouped, named, art-matched and sorted list is published.
void BM_GameLibraryScan20000Files(benchmark::State& state) {
    GameLibraryBenchFolder& folder = BenchFolder();
    QVGameLibrary lib;
    lib.SetSources({{Wide(folder.mPath + "/tree"), false, false}});
    size_t games = 0;
    for (auto _ : state) {
        lib.StartScan();
        if (!WaitForResults(lib)) {
            state.SkipWithError("the scan did not finish");
            break;
        }
        state.PauseTiming();
        lib.ConsumeScanResults();
        games = lib.GetGames().size();
        state.ResumeTiming();
    }
    state.counters["games"] = (double)games;
}
BENCHMARK(BM_GameLibraryScan20000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

GameEntry OneFile(const std::wstring& folder, const std::wstring& stem, const wchar_t* ext) {
    GameEntry g;
    g.canonicalName = ExtractCanonicalName(KQStringW(stem.c_str(), stem.size()));
    g.displayName = CleanDisplayName(g.canonicalName);
    g.folder = KQStringW(folder.c_str(), folder.size());
    GameVariant v;
    const std::wstring path = folder + L"/" + stem + L"." + ext;
    v.path = KQStringW(path.c_str(), path.size());
    v.type = ClassifyExtension(ext);
    v.label = BuildVariantLabel(KQStringW(stem.c_str(), stem.size()), g.canonicalName, ext);
    g.variants.push_back(v);
    return g;
}

// 50,000 one-file entries in 500 folders of 100: 60 titles of one file, 10 titles of four
// (two disks, a PAL and an NTSC build), so 35,000 games.
void BM_GameLibraryGroup50000(benchmark::State& state) {
    static const wchar_t* const kSuffixes[] = {L" - Disk 1", L" - Disk 2", L" (PAL)", L" (NTSC)"};
    std::vector<GameEntry> entries;
    entries.reserve(50000);
    for (int i = 0; i < 50000; ++i) {
        const std::wstring folder = L"/games/folder" + std::to_wstring(i / 100);
        const int k = i % 100;
        std::wstring stem = L"Title " + std::to_wstring(k < 60 ? k : 60 + (k - 60) / 4);
        if (k >= 60)
            stem += kSuffixes[(k - 60) % 4];
        entries.push_back(OneFile(folder, stem, k % 3 ? L"atr" : L"xex"));
    }
    size_t games = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<GameEntry> list = entries;
        state.ResumeTiming();
        QVGameLibrary::GroupVariants(list);
        games = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["games"] = (double)games;
}
BENCHMARK(BM_GameLibraryGroup50000)->Unit(benchmark::kMillisecond);

// gamelibrary.json with 10,000 games of two variants each, read back.
void BM_GameLibraryLoadCache10000(benchmark::State& state) {
    GameLibraryBenchFolder& folder = BenchFolder();
    const std::string dir = folder.mPath + "/cache";
    std::filesystem::create_directories(dir);
    QVGameLibrary writer;
    writer.SetConfigDir(dir.c_str());
    for (int i = 0; i < 10000; ++i) {
        const std::wstring f = L"/games/folder" + std::to_wstring(i % 100);
        GameEntry g = OneFile(f, L"Adventure " + std::to_wstring(i) + L" - Disk 1", L"atr");
        g.variants.push_back(OneFile(f, L"Adventure " + std::to_wstring(i) + L" - Disk 2", L"atr").variants[0]);
        g.artPath = g.folder;
        g.artPath += L"/cover.png";
        g.playCount = (uint32)i;
        g.lastPlayed = 1700000000 + i;
        writer.GetGames().push_back(g);
    }
    if (!writer.SaveCache()) {
        state.SkipWithError("the cache could not be written");
        return;
    }
    size_t games = 0;
    for (auto _ : state) {
        QVGameLibrary lib;
        lib.SetConfigDir(dir.c_str());
        if (!lib.LoadCache()) {
            state.SkipWithError("the cache could not be read");
            break;
        }
        games = lib.GetGames().size();
    }
    state.counters["games"] = (double)games;
}
BENCHMARK(BM_GameLibraryLoadCache10000)->Unit(benchmark::kMillisecond);

// ConsumeScanResults with 20,000 new games whose every path is in the old list: the move, the
// history merge, the source times and the cache save.
void BM_GameLibraryHandOver20000(benchmark::State& state) {
    GameLibraryBenchFolder& folder = BenchFolder();
    const std::string dir = folder.mPath + "/handover";
    std::filesystem::create_directories(dir);
    QVGameLibrary lib;
    lib.SetConfigDir(dir.c_str());
    lib.SetSources({{Wide(folder.mPath + "/unique"), false, false}});
    lib.StartScan();
    if (!WaitForResults(lib)) {
        state.SkipWithError("the scan did not finish");
        return;
    }
    lib.ConsumeScanResults();
    for (GameEntry& g : lib.GetGames())
        g.playCount = 3;
    size_t games = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lib.StartScan();
        const bool done = WaitForResults(lib);
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("the scan did not finish");
            break;
        }
        lib.ConsumeScanResults();
        games = lib.GetGames().size();
    }
    state.counters["games"] = (double)games;
    state.counters["played"] = lib.GetGames().empty() ? 0.0 : (double)lib.GetGames().back().playCount;
}
BENCHMARK(BM_GameLibraryHandOver20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
