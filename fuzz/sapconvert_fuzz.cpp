// libFuzzer target for QVConvertSAPToPlayer (SAP header parser, address checks, type R stream
// encoder).
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built chips, core and
// base libraries into build-fuzz/sapconvert_fuzz, seeded with the SAP fixtures of the tests.
// Run:
//   build-fuzz/sapconvert_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/sapconvert_corpus
//
// Every input either converts or raises a KQException. A converted file starts as a well-formed
// executable: $FF $FF, the player's segment and the run segment at $02E0. Types B, C and D
// append the file's own data unchanged (D unchecked), so only a type R output (player at
// $0800) must be well formed to its end: its stream segment fits exactly.
#include <chips/audio/music/sapconverter.h>

#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kqfastvector<uint8> out;
    try {
        QVConvertSAPToPlayer(data, (uint32)size, out);
    } catch (const KQException&) {
        return 0;
    }
    Check(out.size() > 12 && out[0] == 0xFF && out[1] == 0xFF);
    const bool typeR = out[2] == 0x00 && out[3] == 0x08;
    size_t pos = 2;
    int segments = 0;
    while (pos < out.size() && (typeR || segments < 2)) {
        if (pos + 2 <= out.size() && out[pos] == 0xFF && out[pos + 1] == 0xFF) {
            pos += 2;
            continue;
        }
        Check(pos + 4 <= out.size());
        const uint32 first = out[pos] | out[pos + 1] << 8;
        const uint32 last = out[pos + 2] | out[pos + 3] << 8;
        Check(last >= first);
        if (++segments == 2)
            Check(first == 0x2E0 && last == 0x2E1);
        pos += 4 + (last - first + 1);
        Check(pos <= out.size());
    }
    return 0;
}
