// The custom device's memory layers under the CPU: a cartridge loop (tests/devices/custom/roms/
// custombench.s) reads one address eight times a pass with interrupts and DMA off, from RAM, a
// data binding, a script binding (one small script a read) or a direct segment layer ("rw", so
// that reads and writes of its page go through the same memory, as for RAM). "access" is host
// time per read (seconds, inverted rate): the segment layer's page is a plain pointer like RAM's;
// a data binding costs a handler call; a script binding runs the VM.
#include "machinebench.h"

#include <base/text.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <core/resources.h>
#include <devices/cartridge/cartridgeport.h>
#include <devices/custom/customdevice.h>
#include <devices/port/portdevices.h>
#include <machine/headlessmachine.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const char kDescription[] = R"(int n;
Segment cart: { size: $2000, source: "cart.bin" };
MemoryLayer cartlayer: { address: $A000, size: $2000, segment: { source: cart, mode: "ro" }, cart_mode: "left", name: "Cart" };
MemoryLayer ctl: { address: $D600, size: 256, control: [
    { address: $D600, mode: "r", data: $5A },
    { address: $D601, mode: "r", script: function { n = n + 1; return n; } }
], name: "Control" };
Segment data: { size: 256, init_pattern: 7 };
MemoryLayer direct: { address: $9000, size: 256, segment: { source: data, mode: "rw" }, name: "Direct" };
)";

void BM_CustomDeviceLayerAccess(benchmark::State& state) {
    std::vector<uint8> cart = MachineBenchReadFile(QV_BENCH_ROM_DIR "/custombench.rom");
    kqfastvector<uint8> kernel;
    if (cart.size() != 0x2000 || !QVLoadKernelResource(174, kernel)) {
        state.SkipWithError("no benchmark cartridge or built-in XL operating system");
        return;
    }
    cart[0x1FF0] = (uint8)state.range(0);
    char folder[] = "/tmp/qvcustombenchXXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir(folder);
    std::ofstream(dir + "/cart.bin", std::ios::binary).write((const char*)cart.data(), (std::streamsize)cart.size());
    std::ofstream(dir + "/bench.qvdevice", std::ios::binary) << kDescription;

    QVCartridgeServiceFactory factory;
    QVSetSimulatorServiceFactory(&factory);
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    QVHeadlessMachine machine(config);
    QVSetSimulatorServiceFactory(nullptr);
    QVBindPortDeviceFactories();
    QVDeviceManager& devices = *machine.Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    QVPropertySet settings;
    settings.SetString("path", KQTextU8ToW((dir + "/bench.qvdevice").c_str(), -1).c_str());
    IQVDevice* device = devices.AddDevice("custom", settings, false);
    std::filesystem::remove_all(dir);
    if (!device || !static_cast<QVDeviceCustom*>(device)->IsLoaded()) {
        state.SkipWithError("the description did not load");
        return;
    }
    machine.Sim().ColdReset();
    machine.RunFrames(30);

    const auto rounds = [&] { return (uint64)machine.Peek(0x80) + 256u * machine.Peek(0x81); };
    uint64 reads = 0;
    for (auto _ : state) {
        const uint64 before = rounds();
        machine.RunFrames(1);
        reads += ((rounds() - before) & 0xFFFF) * 2048;
    }
    state.counters["access"] = benchmark::Counter((double)reads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    devices.RemoveDevice(device);
}

}  // namespace

BENCHMARK(BM_CustomDeviceLayerAccess)->ArgName("ram0_data1_script2_segment3")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
