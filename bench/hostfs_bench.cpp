// Host folders: the H: device opening a listing of a folder of 10,000 files, and reading a 1 MB
// file through the OS's CIO in 16 KB gets on the CIO hook tests' small OS (host time per whole
// file; emulated cycles as a counter); the PCLink server's ffirst on the same folder.
#include "ciobenchmachine.h"

#include <base/text.h>
#include <devices/host/hostfs.h>
#include <devices/host/pclink.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A folder under /tmp removed at exit.
class HostFSBenchFolder {
public:
    HostFSBenchFolder() {
        // mkdtemp writes the unique name over the six X's in place, hence the writable string. If
        // it fails, mPath stays empty, which both the destructor and BenchFolder check before
        // touching the disk.
        std::string tmpl = "/tmp/qvhostbenchXXXXXX";
        if (mkdtemp(tmpl.data()))
            mPath = tmpl;
    }
    ~HostFSBenchFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ec);
    }
    std::string mPath;
};

// Fills the folder on the first call and hands out the same one afterwards. The benchmarks call
// this ahead of their timed loops, so creating the files is not measured.
HostFSBenchFolder& BenchFolder() {
    static HostFSBenchFolder folder;
    static bool filled = false;
    if (!filled && !folder.mPath.empty()) {
        filled = true;
        std::filesystem::create_directory(folder.mPath + "/many");
        for (int i = 0; i < 10000; ++i) {
            char name[32];
            snprintf(name, sizeof name, "/many/f%05d.dat", i);
            std::ofstream(folder.mPath + name) << i;
        }
        std::vector<char> big(1 << 20);
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = (char)(i * 7);
        std::ofstream(folder.mPath + "/big.bin", std::ios::binary).write(big.data(), (std::streamsize)big.size());
    }
    return folder;
}

void BM_HostFSListing10000Files(benchmark::State& state) {
    HostFSBenchFolder& folder = BenchFolder();
    QVHostDeviceEmulator device;
    device.SetBasePath(0, KQTextU8ToW((folder.mPath + "/many").c_str(), -1).c_str());
    uint32 length = 0;
    for (auto _ : state) {
        if (device.OnCIOOpen(2, 1, 6, 0, (const uint8*)"H:*.*") != 1) {
            state.SkipWithError("listing open failed");
            return;
        }
        // The listing's length comes back in aux[2] to aux[4], low byte first: 0x10, 0x27, 0 would
        // give 16 + 256 * 39 = 10000.
        uint8 aux[6] = {};
        device.OnCIOSpecial(2, 1, 39, 0, 0, aux);
        length = aux[2] + 256u * aux[3] + 65536u * aux[4];
        device.OnCIOClose(2, 1);
    }
    state.counters["listing_bytes"] = (double)length;
}

void BM_HostFSRead1MBIn16KGets(benchmark::State& state) {
    HostFSBenchFolder& folder = BenchFolder();
    QVHostDeviceEmulator device;
    device.SetBasePath(0, KQTextU8ToW(folder.mPath.c_str(), -1).c_str());
    QVCIOBenchMachine m(device);
    if (!m.mbLoaded) {
        state.SkipWithError("ciominios.rom missing");
        return;
    }
    // Ten bytes: the nine characters of the name and the ATASCII end of line, 0x9B. The literal's
    // own null is left out.
    memcpy(m.mMemory.mRAM + 0x2000, "H:BIG.BIN\x9B", 10);
    uint64 cycles = 0;
    uint64 files = 0;
    for (auto _ : state) {
        // Commands 12, 3 and 7 are CIO's close, open and get. The cycles of both closes are left
        // out of the counter.
        m.Call(12, 0, 0);
        cycles += m.Call(3, 0x2000, 0, 4);
        // 64 gets of 16384 bytes make up the 1,048,576-byte file. They share one buffer at 0x4000,
        // so the check below sees the last get: offset 1,048,575, whose byte is 1,048,575 * 7
        // modulo 256 = 249.
        for (int i = 0; i < 64; ++i)
            cycles += m.Call(7, 0x4000, 16384);
        m.Call(12, 0, 0);
        ++files;
        if (m.mMemory.mRAM[0x4000 + 16383] != (uint8)((63 * 16384 + 16383) * 7)) {
            state.SkipWithError("wrong data");
            return;
        }
    }
    state.SetBytesProcessed((int64_t)(files << 20));
    state.counters["cycles"] = (double)cycles / (double)files;
}

void BM_PCLinkFFirst10000Files(benchmark::State& state) {
    HostFSBenchFolder& folder = BenchFolder();
    QVPCLinkDevice device;
    device.SetBasePath(KQTextU8ToW(folder.mPath.c_str(), -1).c_str());
    uint8 ffirst[100] = {10};
    // Eight name and three extension characters, padded with spaces and without a dot. The base
    // path is the parent folder, so the request itself has to name MANY.
    memcpy(ffirst + 11, "*       *  ", 11);
    memcpy(ffirst + 35, "MANY", 4);
    const uint8 close[100] = {7, 1};
    for (auto _ : state) {
        if (device.RunFunction(ffirst, sizeof ffirst) != 1) {
            state.SkipWithError("ffirst failed");
            return;
        }
        device.RunFunction(close, sizeof close);
    }
}

}  // namespace

BENCHMARK(BM_PCLinkFFirst10000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostFSListing10000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostFSRead1MBIn16KGets)->Unit(benchmark::kMillisecond);
