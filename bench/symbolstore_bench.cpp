// What a symbol store costs at the scale of a large program's symbol file: 100,000 symbols
// added (an append each; the sort waits for the first lookup), then 1,000,000 nearest-symbol
// lookups by bisection (the first one sorting), and 10,000 file searches over 1,000 file names
// matched from their ends. The whole run should stay under 0.3 s in the optimised build.
#include <debugger/symbols.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

void BM_SymbolStoreLoadAndLookups(benchmark::State& state) {
    std::mt19937 rng(98);
    std::vector<uint32> addresses(100000);
    std::vector<std::string> names(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) {
        addresses[i] = rng() & 0xFFFFFF;
        names[i] = "label_" + std::to_string(i);
    }
    std::vector<std::wstring> files(1000), queries(10000);
    for (size_t i = 0; i < files.size(); ++i)
        files[i] = L"src/module" + std::to_wstring(i % 37) + L"/part" + std::to_wstring(i) + L".c";
    for (size_t i = 0; i < queries.size(); ++i)
        queries[i] = L"part" + std::to_wstring(rng() % 1200) + L".c";
    std::vector<uint32> probes(1000000);
    for (uint32& p : probes)
        p = rng() & 0xFFFFFF;

    for (auto _ : state) {
        QVSymbolStore store;
        store.Init(0, 0x1000000);
        for (size_t i = 0; i < addresses.size(); ++i)
            store.AddSymbol(addresses[i], names[i].c_str(), 1 + (uint32)(i % 64), kQVSymbolAny);
        for (const std::wstring& f : files)
            store.AddFileName(f.c_str());
        uint32 found = 0;
        QVSymbol sym;
        for (uint32 p : probes)
            found += store.LookupSymbol(p, kQVSymbolExecute, sym);
        uint32 files = 0;
        for (const std::wstring& q : queries)
            files += store.GetFileId(q.c_str(), nullptr) != 0;
        benchmark::DoNotOptimize(found + files);
    }
}
BENCHMARK(BM_SymbolStoreLoadAndLookups)->Unit(benchmark::kMillisecond);

}  // namespace
