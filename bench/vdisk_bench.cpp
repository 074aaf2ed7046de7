// Host folders read as disks, as a DOS reads them: every sector of the 64 files of a DOS 2
// folder through their links, and a 1 MB file through the sector maps of a SpartaDOS folder.
// The chains and maps are made in the first pass; the loop measures reads once they exist
// (host files open, nothing allocated).
#include "../tests/sio/vdiskwalk.h"

#include <base/refcount.h>
#include <base/text.h>
#include <sio/diskvirtualfolder.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

class VDiskBenchFolder {
public:
    VDiskBenchFolder() {
        std::string tmpl = "/tmp/qvvdiskbenchXXXXXX";
        if (mkdtemp(tmpl.data()))
            mPath = tmpl;
    }
    ~VDiskBenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }

    void Write(const std::string& name, size_t size, uint32 seed) {
        std::vector<char> data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = (char)(seed * 31 + i * 7);
        std::ofstream(mPath + "/" + name, std::ios::binary).write(data.data(), (std::streamsize)size);
    }

    KQStringW Wide() const { return KQTextU8ToW(mPath.c_str(), (int)mPath.size()); }

private:
    std::string mPath;
};

void BM_VirtualDiskDOS2ReadAll(benchmark::State& state) {
    VDiskBenchFolder folder;
    for (uint32 i = 0; i < 64; ++i)
        folder.Write("file" + std::to_string(i) + ".dat", 1000 + 37 * i, i);
    IQVDiskImage* raw = nullptr;
    QVMountDiskImageVirtualFolder(folder.Wide().c_str(), 720, &raw);
    kqrefptr<IQVDiskImage> image(raw);
    raw->Release();

    uint64 bytes = VDiskWalkDOS2(*image);
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = VDiskWalkDOS2(*image));
    // Sectors: 125 data bytes each, rounded up per file.
    state.counters["sectors"] =
        benchmark::Counter((double)(bytes + 124) / 125, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
}

void BM_VirtualDiskSDFSReadFile(benchmark::State& state) {
    VDiskBenchFolder folder;
    folder.Write("big.bin", 1 << 20, 1);
    IQVDiskImage* raw = nullptr;
    QVMountDiskImageVirtualFolderSDFS(folder.Wide().c_str(), (uint32)state.range(0), 0, &raw);
    kqrefptr<IQVDiskImage> image(raw);
    raw->Release();

    uint32 map = 0, size = 0;
    VDiskSDFSFirstEntry(*image, map, size);
    uint64 bytes = VDiskWalkSDFSFile(*image, map, size);
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = VDiskWalkSDFSFile(*image, map, size));
    state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
}

}  // namespace

BENCHMARK(BM_VirtualDiskDOS2ReadAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VirtualDiskSDFSReadFile)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);
