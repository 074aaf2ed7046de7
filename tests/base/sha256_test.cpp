/*
 * Checks the SHA-256 code from three sides: digests against the sha256sum tool and published
 * examples, block routines against the scalar one, and dispatch under different processor
 * extension masks. The one-shot function and the incremental engine must agree however a message
 * is cut up. The block routines work below that level, on a chaining state and whole 64-byte
 * blocks without padding. The dispatch test changes a process-wide mask, so it saves the value
 * first and puts it back last.
 */
#include <base/sha256.h>

#include <base/cpufeatures.h>

#include <gtest/gtest.h>

#include "support/digesttool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace sha256_test {

std::string Hex(const QVChecksumSHA256& d) { return QVTestHex(d.mDigest, sizeof d.mDigest); }

TEST(SHA256, MatchesSha256sumWholeAndInPieces) {
    // These sizes fall on and around the 64-byte block. The first three calls add 1, 7 and 64
    // bytes, so the third fills a block and leaves 8 bytes over, and the later cuts stay off block
    // boundaries too.
    static const size_t kPieces[] = {1, 7, 64, 3, 65, 128, 63, 200, 2, 1000};

    // Padding needs one 0x80 byte and an 8-byte length, so 55 bytes still fit one block (55 + 1 +
    // 8 = 64) while 56 spill into a second. 119 and 120 repeat that edge one block later.
    for (size_t len : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000003}) {
        SCOPED_TRACE(len);
        const auto data = QVTestMakeBytes(len, uint32(len));
        const std::string expected = QVTestToolDigest("sha256sum", data);
        ASSERT_EQ(expected.size(), 64u) << expected;

        EXPECT_EQ(Hex(QVComputeChecksumSHA256(data.data(), data.size())), expected);

        QVChecksumEngineSHA256 pieces;
        size_t pos = 0;
        for (size_t i = 0; pos < len; ++i) {
            const size_t n = std::min(kPieces[i % std::size(kPieces)], len - pos);
            pieces.Process(data.data() + pos, n);
            // An empty piece between real ones must leave the engine's state unchanged.
            pieces.Process(data.data() + pos, 0);
            pos += n;
        }
        EXPECT_EQ(Hex(pieces.Finalize()), expected);

        if (len < 1000) {
            QVChecksumEngineSHA256 bytewise;
            for (uint8 b : data)
                bytewise.Process(&b, 1);
            EXPECT_EQ(Hex(bytewise.Finalize()), expected);
        }
    }
}

TEST(SHA256, StandardExamples) {
    EXPECT_EQ(Hex(QVComputeChecksumSHA256(nullptr, 0)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex(QVComputeChecksumSHA256("abc", 3)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // At 56 characters this message just misses fitting one block with its padding, so two are
    // compressed.
    const char* twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Hex(QVComputeChecksumSHA256(twoBlocks, strlen(twoBlocks))),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(SHA256, ResetStartsAFreshMessageAndDigestsCompareAllBytes) {
    QVChecksumEngineSHA256 engine;
    engine.Process("something else entirely", 23);
    const QVChecksumSHA256 other = engine.Finalize();
    // The engine has already been finalized here, so Reset must clear both the old chaining state
    // and the message length.
    engine.Reset();
    engine.Process("abc", 3);
    const QVChecksumSHA256 abc = engine.Finalize();

    EXPECT_EQ(abc, QVComputeChecksumSHA256("abc", 3));
    EXPECT_NE(abc, other);
    // Flipping one bit in the first, a middle and the last byte catches a comparison that stops
    // early or skips an end.
    for (size_t i : {0, 17, 31}) {
        QVChecksumSHA256 changed = abc;
        changed.mDigest[i] ^= 1;
        EXPECT_NE(changed, abc) << i;
        EXPECT_FALSE(changed == abc) << i;
    }
}

using BlockRoutine = void (*)(QVChecksumStateSHA256&, const void*, size_t);

struct RoutineCase {
    const char* name;
    BlockRoutine routine;
    bool (*supported)();
};

const RoutineCase kRoutines[] = {
    {"Reference", QVChecksumUpdateSHA256_Reference, [] { return true; }},
    {"SSE2", QVChecksumUpdateSHA256_SSE2, [] { return __builtin_cpu_supports("sse2") != 0; }},
    {"SSSE3", QVChecksumUpdateSHA256_SSSE3, [] { return __builtin_cpu_supports("ssse3") != 0; }},
    {"SHA", QVChecksumUpdateSHA256_SHA,
     [] {
         // The SHA entry also requires SSSE3 and SSE4.1, so it is skipped unless all three are
         // present.
         return __builtin_cpu_supports("sha") && __builtin_cpu_supports("ssse3") &&
                __builtin_cpu_supports("sse4.1");
     }},
};

void PrintTo(const RoutineCase& c, std::ostream* os) { *os << c.name; }

class SHA256Routine : public testing::TestWithParam<RoutineCase> {};

// Every routine must leave the same chaining words as the scalar one, from arbitrary states,
// for several block counts per call, and from unaligned data.
TEST_P(SHA256Routine, MatchesScalar) {
    const RoutineCase& c = GetParam();
    // The check must come before the call, since running an unsupported instruction would kill the
    // whole test process.
    if (!c.supported())
        GTEST_SKIP() << "processor lacks the extension";

    const auto data = QVTestMakeBytes(64 * 40 + 1, 99);
    const auto words = QVTestMakeBytes(32 * 6, 7);
    size_t offset = 0;
    for (int trial = 0; trial < 6; ++trial) {
        for (size_t blocks : {0, 1, 2, 3, 17}) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", blocks " << blocks);
            QVChecksumStateSHA256 expected;
            memcpy(expected.mH, words.data() + 32 * trial, 32);
            QVChecksumStateSHA256 actual = expected;

            // The offset wraps at 20 blocks, so the start is at most 1 + 19 * 64 = 1217, and 17
            // blocks from there end at 2305, within the 2561 bytes. The extra 1 keeps the data
            // unaligned.
            const uint8* p = data.data() + 1 + offset % (64 * 20);
            offset += 64 * blocks + 64;
            QVChecksumUpdateSHA256_Scalar(expected, p, blocks);
            c.routine(actual, p, blocks);
            EXPECT_EQ(0, memcmp(expected.mH, actual.mH, 32));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, SHA256Routine, testing::ValuesIn(kRoutines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SHA256, ScalarRoutineCompressesTheStandardBlock) {
    // "abc" padded to one block: the FIPS 180-4 example in its raw form.
    uint8 block[64] = {'a', 'b', 'c', 0x80};
    // The message length is stored in bits, big-endian, in the last 8 bytes: 3 * 8 = 24 fits the
    // final one.
    block[63] = 24;
    QVChecksumStateSHA256 state = {{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f,
                                    0x9b05688c, 0x1f83d9ab, 0x5be0cd19}};
    QVChecksumUpdateSHA256_Scalar(state, block, 1);
    const uint32 expected[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
    EXPECT_EQ(0, memcmp(state.mH, expected, 32));
}

// With the processor extensions enabled one set at a time, the engine still hashes correctly
// (each set sends the blocks down a different routine).
TEST(SHA256, DispatchFollowsEnabledExtensions) {
    const long saved = g_lCPUExtensionsEnabled;
    const long available = CPUCheckForExtensions();
    const auto data = QVTestMakeBytes(64 * 50 + 13, 5);
    const QVChecksumSHA256 expected = QVComputeChecksumSHA256(data.data(), data.size());

    const long sets[] = {
        0,
        kKQCPUExtSSE | kKQCPUExtSSE2,
        kKQCPUExtSSE | kKQCPUExtSSE2 | kKQCPUExtSSSE3,
        kKQCPUExtSSE | kKQCPUExtSSE2 | kKQCPUExtSSSE3 | kKQCPUExtSSE41 | kKQCPUExtSHA,
        available,
    };
    for (long set : sets) {
        // Skips a set if the processor lacks even one of its bits.
        if ((set & available) != set)
            continue;
        CPUEnableExtensions(set);
        EXPECT_EQ(QVComputeChecksumSHA256(data.data(), data.size()), expected) << std::hex << set;
        // Any common starting state will do for comparing routines, so zeros serve here.
        QVChecksumStateSHA256 a = {}, b = {};
        QVChecksumUpdateSHA256(a, data.data(), 50);
        QVChecksumUpdateSHA256_Reference(b, data.data(), 50);
        EXPECT_EQ(0, memcmp(a.mH, b.mH, 32)) << std::hex << set;
    }
    CPUEnableExtensions(saved);
}

}  // namespace sha256_test
