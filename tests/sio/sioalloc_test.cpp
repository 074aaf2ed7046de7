// The bus allocates nothing in the steady state: a beginning command borrows the manager's
// spare buffer and step queue and the end gives them back. The test binary is linked with
// malloc, calloc and realloc wrapped, so every allocation of the library's containers and
// arenas is counted here.
#include "support/siobench.h"
#include "disktesthelpers.h"
#include "vdiskwalk.h"

#include <sio/diskvirtualfolder.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace sioalloc_test {

size_t g_sioAllocCount = 0;

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t n);

void* __wrap_malloc(size_t n) {
    ++g_sioAllocCount;
    return __real_malloc(n);
}

void* __wrap_calloc(size_t n, size_t size) {
    ++g_sioAllocCount;
    return __real_calloc(n, size);
}

void* __wrap_realloc(void* p, size_t n) {
    ++g_sioAllocCount;
    return __real_realloc(p, n);
}
}

// Sector reads (more than 32 steps queued) and writes on the wire.
TEST(SIOAllocation, SteadyStateAllocatesNothing) {
    SIOBench bench;
    std::vector<uint8> sector(128, 0x5A);
    SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand& c) {
        d.Sio().BeginCommand();
        d.Sio().SendACK();
        if (c.mCommand == 0x57) {
            d.Sio().ReceiveData(1, 128, true);
            return QVSIOCommandReply::Accepted;
        }
        for (int i = 0; i < 40; ++i)
            d.Sio().Delay(3);
        d.Sio().SendComplete(true);
        d.Sio().SendData(sector.data(), 128, true);
        d.Sio().EndCommand();
        return QVSIOCommandReply::Accepted;
    });
    dev.mOnReceive = [](SIOBenchDevice& d, uint32) {
        d.Sio().SendComplete(true);
        d.Sio().EndCommand();
    };
    std::vector<uint8> frame(sector);
    frame.push_back(QVComputeSIOChecksum(sector.data(), 128));
    std::vector<SIOBenchEvent> script;

    const auto command = [&](uint8 cmd) {
        script = SIOBench::Frame(bench.Now() + 100, 0x31, cmd, 1, 0);
        bench.Play(script);
        if (cmd == 0x57) {
            bench.Run(3000);
            for (uint8 b : frame) {
                bench.Byte(b);
                bench.Run(932);
            }
        }
        bench.Run(140000);
    };
    for (int i = 0; i < 3; ++i) {
        command(0x52);
        command(0x57);
    }
    const size_t before = g_sioAllocCount;
    const size_t receivedBefore = dev.mReceived.size();
    for (int i = 0; i < 5; ++i) {
        command(0x52);
        command(0x57);
    }
    EXPECT_EQ(g_sioAllocCount, before);
    EXPECT_EQ(dev.mReceived.size(), receivedBefore + 5) << "the writes went through";
    EXPECT_EQ(dev.mAborts, 0);

    // The counter counts: a container that grows is seen.
    kqfastvector<uint8> grows;
    grows.resize(100000);
    EXPECT_GT(g_sioAllocCount, before);
}

// Reading a virtual-folder disk allocates nothing once its chains and maps are in place and its
// files are open: every sector of 64 files of a DOS 2 folder, and a 1 MB file through the maps
// of a SpartaDOS folder.
TEST(SIOAllocation, VirtualDiskReadsAllocateNothing) {
    QVTestTempDir dir("qvvdalloc");
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directory(dir / "dos2");
    std::filesystem::create_directory(dir / "sdfs");
    uint64 dos2Bytes = 0;
    for (int i = 0; i < 64; ++i) {
        DiskTestWriteFile(dir / ("dos2/file" + std::to_string(i) + ".dat"), DiskTestPattern(1000 + 37 * i, i));
        dos2Bytes += 1000 + 37 * i;
    }
    DiskTestWriteFile(dir / "sdfs/big.bin", DiskTestPattern(1 << 20, 1));

    IQVDiskImage* dos2 = nullptr;
    QVMountDiskImageVirtualFolder(DiskTestWide(dir / "dos2").c_str(), 720, &dos2);
    IQVDiskImage* sdfs = nullptr;
    QVMountDiskImageVirtualFolderSDFS(DiskTestWide(dir / "sdfs").c_str(), 128, 0, &sdfs);

    ASSERT_EQ(VDiskWalkDOS2(*dos2), dos2Bytes);
    uint32 map = 0, size = 0;
    VDiskSDFSFirstEntry(*sdfs, map, size);
    ASSERT_EQ(size, 1u << 20);
    ASSERT_EQ(VDiskWalkSDFSFile(*sdfs, map, size), size);

    const size_t before = g_sioAllocCount;
    EXPECT_EQ(VDiskWalkDOS2(*dos2), dos2Bytes);
    EXPECT_EQ(VDiskWalkSDFSFile(*sdfs, map, size), size);
    EXPECT_EQ(g_sioAllocCount, before);

    dos2->Release();
    sdfs->Release();
}

}  // namespace sioalloc_test
