// libFuzzer target for the reader of the older chunked save-state files and the POKEY chunks.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built core and base
// libraries into build-fuzz/legacysavestate_fuzz, seeded by the legacy test fixtures in
// build-fuzz/legacysavestate_corpus. Run:
//   build-fuzz/legacysavestate_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/legacysavestate_corpus
//
// The input is the whole file. The host's machine description is a count of POKEYs (at most
// two are made); "RAM " chunks are kept and a "REFS" list holds one string. Any input must load
// or throw QVInvalidSaveStateException without a fault. After a load, every POKEY was loaded
// exactly once and then post-loaded, and its timing state lies in the ranges of its counters.
#include <core/legacysavestate.h>
#include <core/pokeystate.h>
#include <core/serialization.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

class FuzzPokey final : public IQVPokeyStateTarget {
public:
    void LoadState(const IQVObjectState* state) override {
        const QVSaveStatePokey* pokey = QVCastObjectState<QVSaveStatePokey>(state);
        Check(pokey != nullptr);
        if (const QVSaveStatePokeyInternal* in = pokey->internal_state) {
            for (uint32 v : in->timer_counters)
                Check(v >= 1 && v <= 256);
            for (uint32 v : in->timer_borrow_counters)
                Check(v < 4);
            Check(in->poly9_offset < 511 && in->poly17_offset < 131071);
            Check(in->renderer_poly4_offset < 15 && in->renderer_poly5_offset < 31);
            Check(in->renderer_poly9_offset < 511 && in->renderer_poly17_offset < 131071);
            Check(in->output_flip_flops < 0x40);
        }
        events += 'L';
    }

    void PostLoadState() override { events += 'P'; }

    std::string events;
};

class FuzzHost final : public IQVLegacySaveStateHost {
public:
    void LoadMachineDescription(QVSaveStateReader& reader) override {
        const uint32 count = reader.ReadUint32();
        if (!loaders.empty())
            return;
        for (uint32 i = 0; i < count && i < 2; ++i) {
            loaders.push_back(std::make_unique<QVPokeyEmulatorOldStateLoader>(pokeys[i]));
            loaders.back()->BeginLoadState(reader);
        }
        reader.RegisterHandler(kQVSaveStateSection_Arch, QVSaveStateChunkId("RAM "),
                               QVSaveStateMethodReadHandler<FuzzHost>(this, &FuzzHost::LoadRam));
    }

    void LoadReferences(QVSaveStateReader& reader) override { reader.ReadString(reference); }

    void LoadRam(QVSaveStateReader& reader) {
        ram.resize(reader.GetAvailable());
        reader.ReadData(ram.data(), (uint32)ram.size());
        Check(reader.GetAvailable() == 0);
    }

    FuzzPokey pokeys[2];
    std::vector<std::unique_ptr<QVPokeyEmulatorOldStateLoader>> loaders;
    std::vector<uint8> ram;
    KQStringW reference;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000)
        return 0;
    FuzzHost host;
    QVSaveStateReader reader(data, (uint32)size);
    try {
        QVLoadLegacySaveState(reader, host);
    } catch (const QVInvalidSaveStateException&) {
        return 0;
    }
    for (size_t i = 0; i < host.loaders.size(); ++i)
        Check(host.pokeys[i].events == "LP");
    return 0;
}
