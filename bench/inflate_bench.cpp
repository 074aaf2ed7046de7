// Inflate throughput over 640,000 bytes of text-like data compressed by gzip -9 (the fixture
// tests/base/data/compress/bench_text.gz): the raw Deflate stream, the same with the CRC-32
// kept, and the gzip reader with its trailer check. Built with QV_BENCH_WITH_ZLIB (and linked with
// zlib), the same data also runs through zlib's inflate for comparison.
#include <base/gzip.h>
#include <base/inflate.h>
#include <base/stream.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef QV_BENCH_WITH_ZLIB
#include <zlib.h>
#endif

namespace {

struct BenchData {
    std::vector<uint8> gz;  // the gzip file
    const uint8* deflate = nullptr;  // its raw Deflate stream
    size_t deflateSize = 0;
    size_t originalSize = 0;
};

const BenchData& Data() {
    static const BenchData data = [] {
        BenchData d;
        std::string path = __FILE__;
        path.resize(path.rfind('/') + 1);
        path += "../tests/base/data/compress/bench_text.gz";
        if (FILE* f = fopen(path.c_str(), "rb")) {
            uint8 buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                d.gz.insert(d.gz.end(), buf, buf + n);
            fclose(f);
        }
        // gzip -9n writes a plain 10-byte header; the trailer ends with the size.
        if (d.gz.size() < 18 || d.gz[3] != 0) {
            fprintf(stderr, "cannot load %s\n", path.c_str());
            abort();
        }
        d.deflate = d.gz.data() + 10;
        d.deflateSize = d.gz.size() - 18;
        const uint8* t = d.gz.data() + d.gz.size() - 4;
        d.originalSize = t[0] | (t[1] << 8) | (t[2] << 16) | ((size_t)t[3] << 24);
        return d;
    }();
    return data;
}

void Inflate(benchmark::State& state, bool crc) {
    const BenchData& d = Data();
    std::vector<uint8> out(65536);
    auto s = std::make_unique<KQInflateStream<false>>();
    for (auto _ : state) {
        KQMemoryStream src(d.deflate, (uint32)d.deflateSize);
        s->Init(&src, d.deflateSize, false);
        if (crc)
            s->EnableCRC();
        size_t total = 0;
        while (sint32 n = s->ReadData(out.data(), (sint32)out.size()))
            total += (size_t)n;
        if (total != d.originalSize)
            state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * d.originalSize));
}

void BM_Inflate(benchmark::State& state) { Inflate(state, false); }
BENCHMARK(BM_Inflate);

void BM_InflateWithCRC(benchmark::State& state) { Inflate(state, true); }
BENCHMARK(BM_InflateWithCRC);

void BM_GUnzip(benchmark::State& state) {
    const BenchData& d = Data();
    std::vector<uint8> out(65536);
    for (auto _ : state) {
        KQMemoryStream src(d.gz.data(), (uint32)d.gz.size());
        auto s = std::make_unique<KQGUnzipStream>(&src, d.gz.size());
        size_t total = 0;
        while (sint32 n = s->ReadData(out.data(), (sint32)out.size()))
            total += (size_t)n;
        if (total != d.originalSize)
            state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * d.originalSize));
}
BENCHMARK(BM_GUnzip);

#ifdef QV_BENCH_WITH_ZLIB
// zlib's inflate into the same 64 KiB pieces; raw Deflate (no checksum) and gzip (CRC-32).
void ZlibInflate(benchmark::State& state, int windowBits, const uint8* in, size_t inSize) {
    const BenchData& d = Data();
    std::vector<uint8> out(65536);
    z_stream z{};
    inflateInit2(&z, windowBits);
    for (auto _ : state) {
        inflateReset(&z);
        z.next_in = const_cast<uint8*>(in);
        z.avail_in = (uInt)inSize;
        size_t total = 0;
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            rc = inflate(&z, Z_NO_FLUSH);
            total += out.size() - z.avail_out;
        } while (rc == Z_OK);
        if (rc != Z_STREAM_END || total != d.originalSize)
            state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    state.SetBytesProcessed((int64_t)(state.iterations() * d.originalSize));
}

void BM_ZlibInflate(benchmark::State& state) { ZlibInflate(state, -15, Data().deflate, Data().deflateSize); }
BENCHMARK(BM_ZlibInflate);

void BM_ZlibGUnzip(benchmark::State& state) { ZlibInflate(state, 31, Data().gz.data(), Data().gz.size()); }
BENCHMARK(BM_ZlibGUnzip);
#endif

}  // namespace
