#include <core/randomfill.h>

#include <base/sha256.h>
#include <bit>
#include <cstring>

uint32 g_QVRandomizationSeeds[kQVRandomizationSeedCount];

namespace {

// Outputs the low byte of the state and shifts it out.
inline uint8 ByteStep(uint32& state) {
    const uint32 b = state & 0xFF;
    state = std::rotr(state, 8) ^ (b << 22) ^ (b << 18) ^ (b << 17);
    return (uint8)b;
}

// Outputs the whole state, then advances it by two half-word steps, which move the state
// exactly as four byte steps do.
inline uint32 WordStep(uint32& state) {
    const uint32 out = state;
    for (int i = 0; i < 2; ++i) {
        const uint32 h = state & 0xFFFF;
        state = std::rotr(state, 16) ^ (h << 10) ^ (h << 9) ^ (h << 14);
    }
    return out;
}

inline void StoreLE32(void* p, uint32 v) {
    const uint8 bytes[4] = {(uint8)v, (uint8)(v >> 8), (uint8)(v >> 16), (uint8)(v >> 24)};
    memcpy(p, bytes, 4);
}

}  // namespace

uint32 QVRandomizeMemory8(uint8* p, size_t n, uint32 state) {
    for (size_t i = 0; i < n; ++i)
        p[i] = ByteStep(state);
    return state;
}

uint32 QVRandomizeMemory32(uint32* p, size_t n, uint32 state) {
    for (size_t i = 0; i < n; ++i)
        StoreLE32(&p[i], WordStep(state));
    return state;
}

uint32 QVRandomizeMemory(void* p, size_t n, uint32 seed) {
    uint8* dst = static_cast<uint8*>(p);
    uint32 state = seed;

    if (n <= 7)
        return QVRandomizeMemory8(dst, n, state);

    // Word steps start at the block's own first byte rather than at the next 8-byte boundary
    // in host memory; stores go through memcpy, so any alignment is fine.
    const size_t words = n >> 2;
    for (size_t i = 0; i < words; ++i)
        StoreLE32(dst + i * 4, WordStep(state));

    return QVRandomizeMemory8(dst + words * 4, n & 3, state);
}

void QVSetRandomizationSeeds(uint32 master) {
    // The chaining state starts from the master word and seven zeros, not the standard IV, and
    // is stirred with all-zero blocks; zero words are skipped so that no seed is zero.
    QVChecksumStateSHA256 state {};
    state.mH[0] = master ? master : 1;

    static const uint8 kZeroBlock[64] = {};
    size_t filled = 0;
    while (filled < kQVRandomizationSeedCount) {
        QVChecksumUpdateSHA256(state, kZeroBlock, 1);
        for (uint32 w : state.mH) {
            if (w && filled < kQVRandomizationSeedCount)
                g_QVRandomizationSeeds[filled++] = w;
        }
    }
}
