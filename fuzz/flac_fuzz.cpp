// libFuzzer target for the FLAC reader.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built media, core and
// base libraries into build-fuzz/flac_fuzz, seeded with the audio tests' FLAC files
// (tests/media/audio/flac_wav_files.py) in build-fuzz/flac_corpus. Run:
//   build-fuzz/flac_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 build-fuzz/flac_corpus
//
// The first byte chooses: bit 0 MD5 verification; bit 1 repair the checksums, so that mutations
// reach the subframe decoder: the first frame's header CRC-8 and, treating the rest of the
// input as that frame, its CRC-16 footer. Checked: no crash or sanitizer report; a failure is
// a KQException with a message; the portable kernels and those of this processor give the same
// samples and the same outcome.
#include <media/audio/audioreaderflac.h>

#include <base/cpufeatures.h>
#include <base/stream.h>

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

struct Outcome {
    std::vector<sint16> mSamples;
    std::string mError;
};

Outcome Decode(const uint8_t* data, size_t size, bool verify, long features) {
    CPUEnableExtensions(features);
    Outcome o;
    KQMemoryStream stream(data, (uint32)size);
    try {
        std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderFLAC(stream, verify));
        sint16 buf[2 * 1000];
        // Bounded: a few million samples are enough to reach every path.
        for (int i = 0; i < 4000; ++i) {
            const uint32 n = reader->ReadStereo16(buf, 1000);
            o.mSamples.insert(o.mSamples.end(), buf, buf + 2 * n);
            if (n < 1000)
                break;
        }
    } catch (const KQException& e) {
        Check(*e.c_str() != 0);
        o.mError = e.c_str();
    }
    return o;
}

uint8 CRC8(const uint8* p, size_t n) {
    uint8 c = 0;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int b = 0; b < 8; ++b)
            c = (uint8)((c & 0x80) ? (c << 1) ^ 7 : c << 1);
    }
    return c;
}

void Repair(std::vector<uint8>& f) {
    size_t pos = 4;
    for (;;) {
        if (pos + 4 > f.size())
            return;
        const bool last = f[pos] & 0x80;
        pos += 4 + ((size_t)f[pos + 1] << 16 | (size_t)f[pos + 2] << 8 | f[pos + 3]);
        if (last)
            break;
    }
    if (pos + 6 > f.size())
        return;
    size_t len = 5;
    const uint8 lead = f[pos + 4];
    if (lead >= 0xC0 && lead != 0xFF)
        len += (size_t)__builtin_clz(~((uint32)lead << 24)) - 1;
    const uint32 sizeCode = f[pos + 2] >> 4;
    const uint32 rateCode = f[pos + 2] & 15;
    len += sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    len += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (pos + len + 3 > f.size())
        return;
    f[pos + len] = CRC8(f.data() + pos, len);
    uint16 crc = 0;
    for (size_t i = pos; i + 2 < f.size(); ++i) {
        crc ^= (uint16)(f[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (uint16)((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    f[f.size() - 2] = (uint8)(crc >> 8);
    f[f.size() - 1] = (uint8)crc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x100000)
        return 0;
    const bool verify = data[0] & 1;
    std::vector<uint8> file(data + 1, data + size);
    if (data[0] & 2)
        Repair(file);
    static const long sAll = CPUCheckForExtensions();
    const Outcome portable = Decode(file.data(), file.size(), verify, 0);
    const Outcome native = Decode(file.data(), file.size(), verify, sAll);
    Check(portable.mSamples == native.mSamples);
    Check(portable.mError == native.mError);
    return 0;
}
