// ARC archives and file-system utilities: squeezed and crunched members decoded (bytes of
// output per second; target at least 50 MB/s), a 1 MB archive loaded as a disk (target: 50 ms)
// and a tree of 500 files copied between in-memory SpartaDOS volumes (target: 100 ms). The
// members come from tests/media/data/arc/mixed.arc, made by arc.
#include <media/disk/diskfsarc.h>
#include <media/disk/diskfsutil.h>
#include <media/disk/diskimage.h>

#include <base/refcount.h>
#include <base/stream.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Returns an empty vector if the file can't be opened.
std::vector<uint8> DiskARCBenchArchive() {
    std::ifstream f(std::string(QV_BENCH_SOURCE_DIR) + "/tests/media/data/arc/mixed.arc", std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(f), {});
}

// The compressed bytes of one member without its header, and the size they unpack to.
struct DiskARCBenchMember {
    std::vector<uint8> mPacked;
    uint32 mSize = 0;
};

// The largest member of the archive stored with the method.
DiskARCBenchMember DiskARCBenchFindMember(uint8 method) {
    const std::vector<uint8> archive = DiskARCBenchArchive();
    DiskARCBenchMember best;
    // Walks the members by their 29-byte headers: marker $1A, method, name at offset 2, packed
    // size at 15, unpacked size at 25. Method 0 ends the archive. The size test comes first, so
    // header reads stay in range.
    for (size_t pos = 0; pos + 29 <= archive.size() && archive[pos] == 0x1A && archive[pos + 1];) {
        // memcpy copes with unaligned fields. The sizes are stored low byte first, so this expects
        // a little-endian host.
        uint32 csize, usize;
        memcpy(&csize, &archive[pos + 15], 4);
        memcpy(&usize, &archive[pos + 25], 4);
        // The strict comparison keeps the first of equally large members. Without a match the
        // result stays empty, with size 0.
        if (archive[pos + 1] == method && usize > best.mSize) {
            best.mPacked.assign(archive.begin() + (long)pos + 29, archive.begin() + (long)(pos + 29 + csize));
            best.mSize = usize;
        }
        // A member at 0 with 100 packed bytes puts the next header at 129.
        pos += 29 + csize;
    }
    return best;
}

// Argument: 4 = squeezed, 8 = crunched.
void BM_DiskARCDecode(benchmark::State& state) {
    const uint8 method = (uint8)state.range(0);
    const DiskARCBenchMember m = DiskARCBenchFindMember(method);
    std::vector<uint8> out(m.mSize);
    for (auto _ : state) {
        // Any method other than 4 goes to the mode 8 decoder, so the registered arguments have to
        // stay 4 and 8.
        const bool ok = method == 4 ? QVDiskFSARC::DecompressMode4(out.data(), m.mSize, m.mPacked.data(),
                                                                   (uint32)m.mPacked.size())
                                    : QVDiskFSARC::DecompressMode8(out.data(), m.mSize, m.mPacked.data(),
                                                                   (uint32)m.mPacked.size());
        if (!ok)
            state.SkipWithError("member did not decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * m.mSize);
}
BENCHMARK(BM_DiskARCDecode)->Arg(4)->Arg(8);

// Sixteen copies of the archive's members under new names: about 1 MB packed, 2.6 MB of files.
std::vector<uint8> DiskARCBenchMegabyte() {
    const std::vector<uint8> archive = DiskARCBenchArchive();
    std::vector<uint8> big;
    for (int copy = 0; copy < 16; ++copy) {
        for (size_t pos = 0; pos + 29 <= archive.size() && archive[pos] == 0x1A && archive[pos + 1];) {
            uint32 csize;
            memcpy(&csize, &archive[pos + 15], 4);
            // Header and packed data together, so that the name can be changed in the copy while
            // archive stays as it was.
            std::vector<uint8> member(archive.begin() + (long)pos, archive.begin() + (long)(pos + 29 + csize));
            char name[14] = {};
            // Two copy letters plus at most 10 characters of the old name make 12, which with the
            // terminator fits the 13-byte field. In copy 2, README.TXT becomes CCREADME.TXT.
            snprintf(name, sizeof name, "%c%c%.10s", 'A' + copy, 'A' + copy, (const char*)&archive[pos + 2]);
            // Copies the zero padding too, which wipes what is left of a longer old name.
            std::copy(name, name + 13, member.begin() + 2);
            big.insert(big.end(), member.begin(), member.end());
            pos += 29 + csize;
        }
    }
    return big;
}

void BM_DiskARCLoadAsDisk(benchmark::State& state) {
    const std::vector<uint8> archive = DiskARCBenchMegabyte();
    for (auto _ : state) {
        // A new stream each time, so that every load reads from the start.
        KQMemoryStream stream(archive.data(), (uint32)archive.size());
        IQVDiskImage* image = nullptr;
        QVLoadDiskImage(L"bench.arc", L"bench.arc", stream, &image);
        benchmark::DoNotOptimize(image);
        // The load hands over a reference that must be given back. Freeing the image thus counts
        // in the time.
        image->Release();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)archive.size());
}
BENCHMARK(BM_DiskARCLoadAsDisk)->Unit(benchmark::kMillisecond);

// The new image arrives with one reference. The smart pointer takes its own, and Release drops the
// first, which leaves the returned pointer as sole owner.
kqrefptr<IQVDiskImage> DiskARCBenchImage(uint32 count) {
    IQVDiskImage* image = nullptr;
    QVCreateDiskImage(count, 3, 128, &image);
    kqrefptr<IQVDiskImage> p(image);
    image->Release();
    return p;
}

// 500 files of 1,000 bytes in five directories.
void BM_DiskFSCopyTree500(benchmark::State& state) {
    // Each 1,000-byte file needs 8 sectors of 128 bytes, so the 500 files take 4,000 of the 8,000
    // sectors and leave room for directories and maps.
    const kqrefptr<IQVDiskImage> srcImage = DiskARCBenchImage(8000);
    kqautoptr<IQVDiskFS> src(QVDiskFormatImageSDX2(srcImage, "SRC"));
    std::vector<uint8> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)(i * 7);
    for (int d = 0; d < 5; ++d) {
        // Key 0 is the root directory, and the returned key is the parent for the files below.
        const QVDiskFSKey dir = src->CreateDir(0, ("DIR" + std::to_string(d)).c_str());
        for (int f = 0; f < 100; ++f)
            src->WriteFile(dir, ("FILE" + std::to_string(f) + ".DAT").c_str(), data.data(), (uint32)data.size());
    }
    src->Flush();
    for (auto _ : state) {
        // Each copy needs an empty target, or it would meet the files of the previous iteration.
        // Creating and formatting it is not timed, while the final Flush is.
        state.PauseTiming();
        const kqrefptr<IQVDiskImage> dstImage = DiskARCBenchImage(8000);
        kqautoptr<IQVDiskFS> dst(QVDiskFormatImageSDX2(dstImage, "DST"));
        state.ResumeTiming();
        QVDiskFSCopyTree(*dst, 0, *src, 0, true);
        dst->Flush();
    }
}
BENCHMARK(BM_DiskFSCopyTree500)->Unit(benchmark::kMillisecond);

}  // namespace
