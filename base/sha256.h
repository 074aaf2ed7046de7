// SHA-256 (FIPS 180-4): the digest that identifies media images and fingerprints watched
// folders, and the raw compression function that also stirs the randomisation seeds.
#pragma once

#include <base/types.h>

// The 32-byte digest in the standard byte order (each chaining word big-endian).
struct QVChecksumSHA256 {
    uint8 mDigest[32];

    bool operator==(const QVChecksumSHA256&) const = default;
};

// The eight 32-bit chaining words.
struct QVChecksumStateSHA256 {
    uint32 mH[8];
};

// Incremental hashing. Finalize pads and ends the message; Reset before reusing the engine.
class QVChecksumEngineSHA256 {
public:
    QVChecksumEngineSHA256() { Reset(); }

    void Reset();
    void Process(const void* data, size_t len);
    QVChecksumSHA256 Finalize();

private:
    QVChecksumStateSHA256 mState;
    uint8 mBuffer[64];
    size_t mBufferLevel;
    uint64 mTotalBytes;
};

QVChecksumSHA256 QVComputeChecksumSHA256(const void* data, size_t len);

// Compresses whole 64-byte blocks into the state (blocks is a block count, not bytes).
void QVChecksumUpdateSHA256(QVChecksumStateSHA256& state, const void* data, size_t blocks);

// Picks the block routine from the enabled processor extensions on every call.
void QVChecksumUpdateSHA256_Optimized(QVChecksumStateSHA256& state, const void* data, size_t blocks);

// The individual block routines, all with identical results. The vector and SHA-instruction
// routines may only run on a processor that has the extension they are named after (SSE2;
// SSSE3; SHA with SSSE3 and SSE4.1). The reference routine is the plain textbook form.
void QVChecksumUpdateSHA256_Scalar(QVChecksumStateSHA256& state, const void* data, size_t blocks);
void QVChecksumUpdateSHA256_SSE2(QVChecksumStateSHA256& state, const void* data, size_t blocks);
void QVChecksumUpdateSHA256_SSSE3(QVChecksumStateSHA256& state, const void* data, size_t blocks);
void QVChecksumUpdateSHA256_SHA(QVChecksumStateSHA256& state, const void* data, size_t blocks);
void QVChecksumUpdateSHA256_Reference(QVChecksumStateSHA256& state, const void* data, size_t blocks);

namespace nsQVChecksum {
// The 64 round constants, then the byte-reversal shuffle mask of the SHA-instruction
// routine (four words). 16-byte aligned.
extern const uint32 K[68];
}
