// The 1450XLD's full emulation left idle: its 8048 in the firmware's wait loop (JNT0 on the
// busy flag), caught up only at the drive-CPU base's periodic events. BM_XLD8048Idle/0 runs the
// benchmark machine (an 800XL on the test kernel "display") alone, /1 with "1450xldiskfull"
// attached; the frame cost of /1 over /0 is the controller's. Counters: frames per second and the
// 8048's instructions per emulated second. Host instructions per emulated second of the 8048's
// catch-ups alone, under callgrind:
//
//     valgrind --tool=callgrind --toggle-collect='QV1450XLDiskDevice::FullEmulation::Sync()'
//         build-rel/bench/qvbench --benchmark_filter='BM_XLD8048Idle/attached:1' --benchmark_min_time=2
//
// and the instructions counted divided by the emulated seconds (frames / 59.92).
#include "machinebench.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/pbi/1450xld.h>
#include <devices/pbi/1450xldfull.h>
#include <devices/port/portdevices.h>
#include <machine/firmware.h>
#include <machine/simulator.h>

#include <benchmark/benchmark.h>

namespace {

void BM_XLD8048Idle(benchmark::State& state) {
    const std::vector<uint8> rom = MachineBenchReadFile(QV_BENCH_ROM_DIR "/display.rom");
    if (rom.empty()) {
        state.SkipWithError("test kernel missing");
        return;
    }
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    QV1450XLDiskDevice* disk = nullptr;
    IQVDevice* device = nullptr;
    if (state.range(0)) {
        QVBindPortDeviceFactories();
        QVRegisterDevices(*machine.Sim().GetDeviceManager());
        // 000 JNT0 000: the wait for the computer's next byte.
        std::vector<uint8> firmware(QV1450XLDiskDevice::FullEmulation::kFirmwareSize, 0);
        firmware[0] = 0x26;
        const QVFirmwareType type = QVGetFirmwareTypeFromName("1450xldiskcontroller");
        machine.Firmware().SetDefaultFirmware(type,
                                              machine.Firmware().AddImage("ctl", type, firmware.data(), firmware.size()));
        device = machine.Sim().GetDeviceManager()->AddDevice("1450xldiskfull", QVPropertySet(), false);
        disk = dynamic_cast<QV1450XLDiskDevice*>(device);
        if (!disk) {
            state.SkipWithError("no 1450XLD");
            return;
        }
        machine.Sim().ColdReset();
    }
    machine.RunFrames(10);
    const uint32 startTime = disk ? disk->GetFullEmulation()->GetTime() : 0;
    for (auto _ : state)
        machine.RunFrames(1);
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    if (disk) {
        // JNT0 takes two cycles.
        const double seconds = (double)state.iterations() / 59.92;
        state.counters["insns/emu_s"] = (double)(disk->GetFullEmulation()->GetTime() - startTime) / 2.0 / seconds;
        machine.Sim().GetDeviceManager()->RemoveDevice(device);
        QVBindDeviceFactory("1450xldiskfull", nullptr);
    }
}
BENCHMARK(BM_XLD8048Idle)->ArgName("attached")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
