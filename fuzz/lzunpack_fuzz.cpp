// libFuzzer target for QVUnpackLZ.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built core and base
// libraries into build-fuzz/lzunpack_fuzz, seeded with a few packed streams written by
// LLVMFuzzerInitialize when LZUNPACK_FUZZ_SEEDS=<dir> is set. Run:
//   build-fuzz/lzunpack_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/lzunpack_corpus
//
// The input is the packed stream. Checked against a plain reference decoder written from the
// format description: both accept the same streams and produce the same bytes; a refused
// stream of 4 bytes or more leaves the output empty, a shorter one leaves it untouched.
#include <core/resources.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

bool Reference(const uint8* src, size_t len, std::vector<uint8>& out) {
    if (len < 4)
        return false;
    const size_t size = (size_t)src[0] | (size_t)src[1] << 8 | (size_t)src[2] << 16 | (size_t)src[3] << 24;
    size_t i = 4;
    out.clear();
    while (i < len) {
        const uint8 d = src[i++];
        if (!d)
            return out.size() == size;
        size_t n = 0, dist = 0;
        if (!(d & 1)) {
            n = d >> 1;
            if (len - i < n)
                return false;
            out.insert(out.end(), src + i, src + i + n);
            i += n;
        } else {
            if (!(d & 2)) {
                if (i >= len)
                    return false;
                n = (size_t)(d >> 5) + 3;
                dist = ((size_t)(d >> 2 & 7) << 8 | src[i++]) + 1;
            } else {
                if (len - i < 2)
                    return false;
                dist = ((size_t)(d >> 2) << 8 | src[i]) + 1;
                n = (size_t)src[i + 1] + 3;
                i += 2;
            }
            if (dist > out.size())
                return false;
            for (size_t k = 0; k < n; ++k)
                out.push_back(out[out.size() - dist]);
        }
        if (out.size() > size)
            return false;
    }
    return false;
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

void WriteSeeds(const std::string& dir) {
    // "abcabcabcab" + 288 x 'z': literals, a short copy, long overlapping copies.
    WriteSeed(dir + "/mixed", {0x2B, 0x01, 0, 0, 0x06, 'a', 'b', 'c', 0xA1, 0x02, 0x02, 'z', 0x03, 0x00, 0xFF,
                               0x03, 0x00, 0x1A, 0x00});
    WriteSeed(dir + "/empty", {0, 0, 0, 0, 0});
    // A far copy: 1,100 literal bytes in chunks of 127, then a copy from distance 1,025.
    std::vector<uint8> far = {0, 0, 0, 0};
    size_t total = 0;
    for (int c = 0; total < 1100; ++c) {
        const size_t n = 1100 - total < 127 ? 1100 - total : 127;
        far.push_back((uint8)(n << 1));
        for (size_t k = 0; k < n; ++k)
            far.push_back((uint8)(c * 31 + k));
        total += n;
    }
    far.insert(far.end(), {0x13, 0x00, 0x07, 0x00});  // distance (4 << 8) + 0 + 1, 10 bytes
    total += 10;
    far[0] = (uint8)total;
    far[1] = (uint8)(total >> 8);
    WriteSeed(dir + "/far", far);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = getenv("LZUNPACK_FUZZ_SEEDS")) {
        WriteSeeds(dir);
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kqfastvector<uint8> out;
    out.resize(3);
    const bool ok = QVUnpackLZ(data, size, out);

    std::vector<uint8> expected;
    const bool refOk = Reference(data, size, expected);
    Check(ok == refOk);
    if (ok) {
        Check(out.size() == expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            Check(out[i] == expected[i]);
    } else {
        Check(out.size() == (size < 4 ? 3u : 0u));
    }
    return 0;
}
