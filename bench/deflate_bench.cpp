// Deflate encoder throughput on about 4 MB of text-like data, fed in 64 KiB writes, at each
// level. Built with QV_BENCH_WITH_ZLIB (and linked with zlib), the same input also goes
// through zlib's raw deflate at levels 1, 6 and 9 for comparison.
#include <base/deflate.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#ifdef QV_BENCH_WITH_ZLIB
#include <zlib.h>
#endif

namespace {

// Lines of the test corpus (licence texts) in pseudo-random order: text statistics without
// the long verbatim repeats of a file copied several times.
const std::vector<uint8>& TextInput() {
    // Built once, on the first call, and shared by all benchmarks and levels, so they compress
    // identical bytes. If the corpus can't be opened, the result is empty and callers skip their
    // run.
    static const std::vector<uint8> data = [] {
        const auto path = std::filesystem::path(__FILE__).parent_path() / "../tests/base/data/licenses.txt";
        std::ifstream f(path, std::ios::binary);
        const std::vector<uint8> corpus((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());

        // Offset and length of each line, newline included. Text after the last newline is not
        // used.
        std::vector<std::pair<size_t, size_t>> lines;
        size_t start = 0;
        for (size_t i = 0; i < corpus.size(); ++i) {
            if (corpus[i] == '\n') {
                lines.push_back({start, i + 1 - start});
                start = i + 1;
            }
        }

        std::vector<uint8> out;
        uint32 x = 1;
        // Stops once 4,000,000 bytes are reached, so the result may run over by part of one line.
        // The test for an empty list also keeps the modulo below from dividing by zero.
        while (!lines.empty() && out.size() < 4000000) {
            // The fixed seed gives the same order on every run. The shift drops the low bits,
            // which repeat with short periods in a generator modulo 2^32.
            x = x * 1103515245u + 12345u;
            const auto& [off, len] = lines[(x >> 8) % lines.size()];
            out.insert(out.end(), corpus.begin() + (ptrdiff_t)off, corpus.begin() + (ptrdiff_t)(off + len));
        }
        return out;
    }();
    return data;
}

constexpr size_t kWriteSize = 65536;

void BM_DeflateEncoder(benchmark::State& state) {
    const std::vector<uint8>& in = TextInput();
    if (in.empty()) {
        state.SkipWithError("corpus not found");
        return;
    }

    auto enc = std::make_unique<KQDeflateEncoder>();
    size_t outBytes = 0;
    for (auto _ : state) {
        outBytes = 0;
        // Init starts a new stream on the same encoder, so allocation stays outside the timing.
        // The callback only counts the output and stores nothing.
        enc->Init((KQDeflateCompressionLevel)state.range(0), nullptr,
                  [&outBytes](const void*, uint32 n) { outBytes += n; });
        for (size_t i = 0; i < in.size(); i += kWriteSize)
            enc->Write(in.data() + i, std::min(kWriteSize, in.size() - i));
        enc->Finish();
        benchmark::DoNotOptimize(outBytes);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * in.size()));
    // Output size over input size, so smaller means better compression. It comes from the last
    // iteration, as outBytes restarts at zero each time.
    state.counters["ratio"] = (double)outBytes / (double)in.size();
}
BENCHMARK(BM_DeflateEncoder)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

#ifdef QV_BENCH_WITH_ZLIB
void BM_ZlibDeflate(benchmark::State& state) {
    const std::vector<uint8>& in = TextInput();
    if (in.empty()) {
        state.SkipWithError("corpus not found");
        return;
    }

    std::vector<uint8> out(kWriteSize);
    size_t outBytes = 0;
    for (auto _ : state) {
        z_stream zs = {};
        // Negative window bits select raw deflate without header or trailer, here with a 32 KiB
        // window. Setup and deflateEnd are inside the timed loop.
        deflateInit2(&zs, (int)state.range(0), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        outBytes = 0;
        for (size_t i = 0; i < in.size() || i == 0; i += kWriteSize) {
            const size_t n = std::min(kWriteSize, in.size() - i);
            // Marks the chunk that must finish the stream. With 4,000,010 bytes, the 62nd chunk
            // starts at 3,997,696 and holds the last 2,314.
            const bool last = i + n >= in.size();
            zs.next_in = const_cast<uint8*>(in.data() + i);
            zs.avail_in = (uInt)n;
            int rc;
            // A full output buffer may mean that more is pending, so deflate is called again. The
            // last chunk also repeats until Z_STREAM_END.
            do {
                zs.next_out = out.data();
                zs.avail_out = (uInt)out.size();
                rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
                outBytes += out.size() - zs.avail_out;
            } while (zs.avail_out == 0 || (last && rc != Z_STREAM_END));
            if (last)
                break;
        }
        deflateEnd(&zs);
        benchmark::DoNotOptimize(outBytes);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * in.size()));
    state.counters["ratio"] = (double)outBytes / (double)in.size();
}
BENCHMARK(BM_ZlibDeflate)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
