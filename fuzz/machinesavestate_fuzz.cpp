// libFuzzer target for the machine's save-state loaders: the older chunked files through
// QVSimulator::LoadState and packages through the package reader and QVSimulator::ApplySnapshot.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built libraries in
// build-fuzzlibs/ into build-fuzz/machinesavestate_fuzz, with seeds in
// build-fuzz/machinesavestate_corpus (packages written by the machine itself, and the older
// files of tests/machine/legacystate_files.py). Run:
//   build-fuzz/machinesavestate_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/machinesavestate_corpus
// With MACHINESAVESTATE_FUZZ_SEEDS=<dir> set, the target writes its package seeds there and exits.
//
// The first input byte picks the path, the rest is the file:
//   bit 0: a package (else an older chunked file)
//   bit 1: the load may go on despite a different kernel
//   bit 2: the package is a resync state from an online-play peer, loaded through
//          QVNetplay::ApplySavestate (seeded with states made by QVNetplay::CaptureSavestate)
// One machine serves every input: a load either succeeds, stops at a kernel mismatch, or throws
// a KQException after cold-resetting the machine. Either way the machine then runs on for a few
// scanlines, which must not fault.
#include <base/exception.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/ziparchive.h>
#include <core/legacysavestate.h>
#include <core/savestatepackage.h>
#include <machine/headlessmachine.h>
#include <machine/savestate.h>
#include <netplay/netplaystate.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// A kernel that only loops: reset at $C000 jumps to itself, interrupts return at once.
std::vector<uint8> FuzzKernel() {
    std::vector<uint8> rom(0x4000, 0xEA);
    rom[0x0000] = 0x4C;  // $C000: JMP $C000
    rom[0x0001] = 0x00;
    rom[0x0002] = 0xC0;
    rom[0x0003] = 0x40;  // $C003: RTI
    for (uint32 vector : {0x3FFAu, 0x3FFEu}) {
        rom[vector] = 0x03;
        rom[vector + 1] = 0xC0;
    }
    rom[0x3FFC] = 0x00;
    rom[0x3FFD] = 0xC0;
    return rom;
}

QVHeadlessMachine& FuzzMachine(QVMemoryMode mode = kQVMemoryMode_320K) {
    static const std::vector<uint8> kernel = FuzzKernel();
    static std::unique_ptr<QVHeadlessMachine> machine;
    if (!machine) {
        QVHeadlessMachine::Config config;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        config.mMemoryMode = mode;
        machine = std::make_unique<QVHeadlessMachine>(config);
    }
    return *machine;
}

void WriteSeed(const char* dir, const std::string& name, uint8 mode, QVMemoryMode memory) {
    QVHeadlessMachine& m = FuzzMachine();
    m.Sim().SetMemoryMode(memory);
    m.Sim().ColdReset();
    m.RunFrames(2);
    const std::string path = std::string(dir) + "/" + name + ".tmp";
    m.Sim().SaveState(KQTextU8ToW(path.c_str(), -1).c_str());
    FILE* in = fopen(path.c_str(), "rb");
    if (!in)
        return;
    std::vector<uint8> bytes(1, mode);
    int c;
    while ((c = fgetc(in)) != EOF)
        bytes.push_back((uint8)c);
    fclose(in);
    remove(path.c_str());
    FILE* out = fopen((std::string(dir) + "/" + name).c_str(), "wb");
    if (out) {
        fwrite(bytes.data(), 1, bytes.size(), out);
        fclose(out);
    }
}

// A resync state as a peer sends it.
void WriteCaptureSeed(const char* dir, const std::string& name, QVMemoryMode memory, uint32 frames) {
    QVHeadlessMachine& m = FuzzMachine();
    m.Sim().SetMemoryMode(memory);
    m.Sim().ColdReset();
    m.RunFrames(frames);
    std::vector<uint8> bytes;
    if (!QVNetplay::CaptureSavestate(m.Sim(), bytes))
        return;
    bytes.insert(bytes.begin(), 5);
    FILE* out = fopen((std::string(dir) + "/" + name).c_str(), "wb");
    if (out) {
        fwrite(bytes.data(), 1, bytes.size(), out);
        fclose(out);
    }
}

void Run(uint8 mode, const uint8* data, size_t size) {
    QVHeadlessMachine& m = FuzzMachine();
    if ((mode & 5) == 5) {
        // Never throws; false leaves the machine as it was.
        QVNetplay::ApplySavestate(m.Sim(), data, size);
        m.RunCycles(114 * 8);
        return;
    }
    QVStateLoadContext context;
    context.mbAllowKernelMismatch = (mode & 2) != 0;
    try {
        if (mode & 1) {
            KQMemoryStream stream(data, (uint32)size);
            KQZipArchive zip;
            zip.Init(&stream);
            std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
            IQVSerializable* root = nullptr;
            reader->Deserialize(zip, &root, nullptr);
            const kqrefptr<IQVSerializable> held(root);
            if (root) {
                root->Release();
                m.Sim().ApplySnapshot(*root, &context);
            }
        } else {
            QVSaveStateReader reader(data, (uint32)size);
            m.Sim().LoadState(reader, &context);
        }
    } catch (const KQException&) {
    }
    m.RunCycles(114 * 8);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = getenv("MACHINESAVESTATE_FUZZ_SEEDS")) {
        WriteSeed(dir, "base", 1, kQVMemoryMode_64K);
        WriteSeed(dir, "128k", 3, kQVMemoryMode_128K);
        WriteSeed(dir, "320k", 1, kQVMemoryMode_320K);
        WriteSeed(dir, "1088k", 1, kQVMemoryMode_1088K);
        WriteCaptureSeed(dir, "resync-64k", kQVMemoryMode_64K, 3);
        WriteCaptureSeed(dir, "resync-128k", kQVMemoryMode_128K, 1);
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x200000)
        return 0;
    Run(data[0], data + 1, size - 1);
    return 0;
}
