// The high-level disk drive in the whole machine with the built-in OS: a boot program reads
// sectors 4 to 720 of a single-density disk through the OS's serial routine, bit-timed through
// POKEY or served at once by the OS patch. Reports host time per sector and the emulated
// frames the 717 reads took.
#include "../tests/support/osmachine.h"

#include <media/disk/diskimage.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/siomanager.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class DiskBenchFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
};

// Three boot sectors at $0700: read sectors 4-720 into $3000 through SIOV, then mark $0600.
std::vector<uint8> DiskBenchBootSectors() {
    // The program is put together in pieces. Branch distances and the init address depend on the
    // final layout, so they start as zero and are filled in at the end.
    std::vector<uint8> c = {
        0x00, 0x03, 0x00, 0x07, 0x00, 0x00,  // flags, 3 sectors, load $0700, init (patched)
        0xA9, 0x31, 0x8D, 0x00, 0x03, 0xA9, 0x01, 0x8D, 0x01, 0x03, 0xA9, 0x52, 0x8D, 0x02, 0x03,
        0xA9, 0x00, 0x8D, 0x04, 0x03, 0xA9, 0x30, 0x8D, 0x05, 0x03, 0xA9, 0x07, 0x8D, 0x06, 0x03,
        0xA9, 0x80, 0x8D, 0x08, 0x03, 0xA9, 0x00, 0x8D, 0x09, 0x03, 0xA9, 0x04, 0x8D, 0x0A, 0x03,
        0xA9, 0x00, 0x8D, 0x0B, 0x03,
    };
    const size_t loop = c.size();
    c.insert(c.end(), {0xA9, 0x40, 0x8D, 0x03, 0x03, 0x20, 0x59, 0xE4, 0xC0, 0x01, 0xD0, 0x00});
    // Position of the branch's distance byte, as with loop1 and loop2 below.
    const size_t toFail = c.size() - 1;
    c.insert(c.end(), {0xEE, 0x0A, 0x03, 0xD0, 0x03, 0xEE, 0x0B, 0x03,  // DAUX += 1
                       0xAD, 0x0A, 0x03, 0xC9, 0xD1, 0xD0, 0x00});        // up to 721
    const size_t loop1 = c.size() - 1;
    c.insert(c.end(), {0xAD, 0x0B, 0x03, 0xC9, 0x02, 0xD0, 0x00});
    const size_t loop2 = c.size() - 1;
    c.insert(c.end(), {0xA9, 0x42, 0x8D, 0x00, 0x06, 0x18, 0x60});
    const size_t fail = c.size();
    c.insert(c.end(), {0x8C, 0x01, 0x06, 0xA9, 0xEE, 0x8D, 0x00, 0x06, 0x18, 0x60});
    // A 6502 branch counts from the byte after its distance. Here that is 97 - 68 = 29 forward.
    // The backward one at loop1 is 56 - 83 = -27, which the cast stores as $E5.
    c[toFail] = (uint8)(fail - (toFail + 1));
    c[loop1] = (uint8)(loop - (loop1 + 1));
    c[loop2] = (uint8)(loop - (loop2 + 1));
    // Must be computed before the resize, while the last byte still belongs to the program. With
    // 107 bytes it is $076A, stored low byte first.
    const uint16 init = (uint16)(0x0700 + c.size() - 1);
    c[4] = (uint8)init;
    c[5] = (uint8)(init >> 8);
    // Pads to three whole sectors of 128 bytes, the amount the caller writes.
    c.resize(384, 0);
    return c;
}

void DiskBenchBoot(benchmark::State& state, bool patch) {
    // Declared before the machine, so it outlives it.
    DiskBenchFactory factory;
    std::unique_ptr<QVHeadlessMachine> machine = QVTestMakeBuiltInOSMachine(factory);
    if (!machine) {
        state.SkipWithError("no built-in kernel");
        return;
    }
    QVSimulator& sim = machine->Sim();

    IQVDiskImage* image = nullptr;
    QVCreateDiskImage(720, 3, 128, &image);
    const std::vector<uint8> boot = DiskBenchBootSectors();
    // Virtual sectors count from 0, so these are disk sectors 1 to 3.
    for (uint32 s = 0; s < 3; ++s)
        image->WriteVirtualSector(s, boot.data() + 128 * s, 128);
    sim.Load(L"bench.atr", L"bench.atr", image, kQVMediaWriteMode_ReadOnly, nullptr);
    image->Release();
    sim.SetSIOPatchEnabled(patch);

    uint64 frames = 0;
    for (auto _ : state) {
        // The wait below relies on $0600 reading 0 after this reset. A mark left from the previous
        // boot would end it at once.
        sim.ColdReset();
        sim.Resume();
        uint32 n = 0;
        // Any nonzero mark ends the wait, and 20,000 frames is the limit for a boot that never
        // gets there. Only $42 counts as success.
        while (n < 20000 && machine->Peek(0x600) == 0) {
            machine->RunFrames(1);
            ++n;
        }
        if (machine->Peek(0x600) != 0x42) {
            state.SkipWithError("the disk did not boot");
            break;
        }
        frames += n;
    }
    // 720 - 4 + 1 = 717 sectors. Start-up and loading the boot sectors are in the measured time
    // but not in this count.
    state.SetItemsProcessed((int64_t)state.iterations() * 717);
    state.counters["frames_per_boot"] = (double)frames / (double)std::max<uint64>(1, state.iterations());
}

void BM_DiskDriveRead720BitTimed(benchmark::State& state) { DiskBenchBoot(state, false); }
void BM_DiskDriveRead720Accelerated(benchmark::State& state) { DiskBenchBoot(state, true); }

}  // namespace

// The count is fixed at two boots, while the accelerated run lets the library choose its own.
BENCHMARK(BM_DiskDriveRead720BitTimed)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DiskDriveRead720Accelerated)->Unit(benchmark::kMillisecond);
