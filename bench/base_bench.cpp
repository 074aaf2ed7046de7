// Hot operations of the base library: string growth and hash-table insert/find.
#include <base/hashtable.h>
#include <base/string.h>
#include <base/stringhash.h>

#include <benchmark/benchmark.h>

// Measures how fast strings grow and how fast hash maps insert and find. The append and insert
// benchmarks build a new container in each iteration, so growth from empty is timed together with
// the container's destruction. The find benchmarks fill their map once before the loop and time
// only lookups, one per iteration. Results go through DoNotOptimize, which keeps the compiler from
// dropping the work.
static void BM_StringAppendChars(benchmark::State& state) {
    for (auto _ : state) {
        KQStringA s;
        for (int i = 0; i < 1000; ++i)
            s.push_back((char)('a' + (i & 15)));
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StringAppendChars);

static void BM_StringAppendText(benchmark::State& state) {
    for (auto _ : state) {
        KQStringA s;
        for (int i = 0; i < 100; ++i)
            s += "sixteen chars...";
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_StringAppendText);

static void BM_StringAppendSprintf(benchmark::State& state) {
    for (auto _ : state) {
        KQStringA s;
        for (int i = 0; i < 100; ++i)
            s.append_sprintf("%04X:%d ", i, i);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_StringAppendSprintf);

static void BM_HashMapIntInsert(benchmark::State& state) {
    const uint32 n = (uint32)state.range(0);
    for (auto _ : state) {
        kqhashmap<uint32, uint32> m;
        // The multiplier is odd, so different i give different keys modulo 2^32: 1 gives
        // 2654435761 and 2 wraps to 1013904226. Each insert therefore adds a new entry.
        for (uint32 i = 0; i < n; ++i)
            m.insert(i * 2654435761u).first->second = i;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HashMapIntInsert)->Arg(64)->Arg(4096);

static void BM_HashMapIntFind(benchmark::State& state) {
    const uint32 n = (uint32)state.range(0);
    kqhashmap<uint32, uint32> m;
    for (uint32 i = 0; i < n; ++i)
        m.insert(i * 2654435761u).first->second = i;
    uint32 i = 0;
    for (auto _ : state) {
        // The remainder keeps i inside the filled range, so each lookup hits: with n = 64, i = 70
        // looks up the key stored for 6.
        benchmark::DoNotOptimize(m.find((i % n) * 2654435761u));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashMapIntFind)->Arg(64)->Arg(4096);

static void BM_HashMapStringFind(benchmark::State& state) {
    kqhashmap<KQStringA, int> m;
    KQStringA keys[256];
    for (int i = 0; i < 256; ++i) {
        keys[i].sprintf("sim.variable_%d", i);
        m.insert(keys[i]).first->second = i;
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(keys[i & 255]));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashMapStringFind);
