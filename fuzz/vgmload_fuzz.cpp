// libFuzzer target for QVDeviceVGMPlayer::Load (VGM header checks and command parsing).
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built machine, chips,
// cpu, core and base libraries into build-fuzz/vgmload_fuzz, seeded with small VGM files
// written by LLVMFuzzerInitialize when VGMLOAD_FUZZ_SEEDS=<dir> is set. Run:
//   build-fuzz/vgmload_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/vgmload_corpus
//
// Every input loads or raises a KQException; the events come out sorted by time, with
// registers 0-8 or 15 of either chip, and the second chip only in a two-chip file.
#include <base/stream.h>
#include <chips/audio/pokey.h>
#include <machine/music/vgmplayer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

void WriteSeed(const std::string& path, const std::vector<uint8>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        exit(1);
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::vector<uint8> Vgm(uint32 clock, const std::vector<uint8>& commands) {
    std::vector<uint8> v(0x100, 0);
    memcpy(v.data(), "Vgm ", 4);
    const uint32 fields[][2] = {{8, 0x171}, {0x34, 0xCC}, {0xB0, clock}};
    for (const auto& f : fields) {
        for (int i = 0; i < 4; ++i)
            v[f[0] + i] = (uint8)(f[1] >> (8 * i));
    }
    v.insert(v.end(), commands.begin(), commands.end());
    v.push_back(0x66);
    const uint32 eof = (uint32)v.size() - 4;
    for (int i = 0; i < 4; ++i)
        v[4 + i] = (uint8)(eof >> (8 * i));
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = getenv("VGMLOAD_FUZZ_SEEDS")) {
        const std::string d = dir;
        WriteSeed(d + "/mono", Vgm(1789772, {0xBB, 0x00, 0x10, 0xBB, 0x01, 0xA8, 0x62, 0xBB, 0x00, 0x20, 0x63, 0x7F,
                                             0x61, 0x10, 0x27, 0xBB, 0x08, 0x01}));
        WriteSeed(d + "/dual", Vgm(1773447 | 0x40000000, {0xBB, 0x81, 0x05, 0x70, 0xBB, 0x8F, 0x03, 0x68, 0x66, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 0x67, 0x66, 0, 2, 0, 0, 0, 1, 2}));
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QVPokeyEmulator pokey(false);
    kqrefptr<QVDeviceVGMPlayer> dev(new QVDeviceVGMPlayer);
    KQMemoryStream stream(data, (uint32)size);
    try {
        dev->Load(pokey, 1789772.5, stream);
    } catch (const KQException&) {
        return 0;
    }
    const kqfastvector<QVDeviceVGMPlayer::Event>& ev = dev->GetEvents();
    for (size_t i = 0; i < ev.size(); ++i) {
        const uint32 reg = ev[i].mReg;
        Check((reg & 15) <= 8 || (reg & 15) == 15);
        Check(reg < 16 || (dev->IsDualChip() && reg < 32));
        if (i)
            Check(ev[i - 1].mTime <= ev[i].mTime);
    }
    return 0;
}
