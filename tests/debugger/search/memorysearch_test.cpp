// The memory scan behind the search commands over a fake target: offsets within the start's
// space and its 24 bits, matches running past the range, the break request polled before each
// offset, and the compare that resumes at the index that failed against a plain compare. The
// commands' pattern words are tested through the console (debuggercmdsearch_test.cpp).
#include "../debuggertestsupport.h"

#include <debugger/search/memorysearch.h>

#include <gtest/gtest.h>

#include <random>

namespace memorysearch_test {

using namespace debuggertest;

class MemoryScan : public ::testing::Test {
protected:
    std::vector<uint32> Scan(uint32 start, uint32 length, const QVSearchPattern& pattern,
                             const kqfunction<bool()>& checkBreak = {}) {
        std::vector<uint32> found;
        QVSearchScan(mTarget, start, length, pattern, checkBreak, [&](uint32 a) { found.push_back(a); });
        return found;
    }

    FakeTarget mTarget;
};

TEST_F(MemoryScan, OffsetsStayInTheStartsSpaceAndMatchesMayRunPastTheRange) {
    mTarget.Poke(0x1000, {0x41, 0x42, 0x41, 0x42, 0x41});
    mTarget.Poke(0xFFFFFF, {0x41});
    mTarget.Poke(0x000000, {0x42});
    mTarget.Poke(0x20000010, {0x41, 0x42});  // the fake target keeps 24 bits: v:000010 reads here too
    const struct {
        uint32 start, length;
        QVSearchPattern pattern;
        std::vector<uint32> expected;
    } cases[] = {
        {0x1000, 5, {0x41, 0x42}, {0x1000, 0x1002}},
        {0x1000, 3, {0x41, 0x42, 0x41}, {0x1000, 0x1002}},
        {0x1001, 3, {0x42, 0x41, 0x42}, {0x1001}},
        {0x1001, 2, {0x42, 0x41, 0x42}, {}},
        {0x1000, 2, {0x41, 0x42, 0x43}, {}},
        {0x1000, 0, {0x41}, {}},
        {0x1000, 5, {}, {}},
        {0xFFFFFE, 2, {0x41, 0x42}, {0xFFFFFF}},
        {0x20FFFFFE, 2, {0x41, 0x42}, {0x20FFFFFF}},
        {0x20000008, 0x10, {0x41, 0x42}, {0x20000010}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.start, c.length, c.pattern), c.expected) << std::hex << c.start;
}

TEST_F(MemoryScan, TheBreakRequestIsPolledBeforeEachOffset) {
    mTarget.Poke(0x1000, {0x41, 0x41, 0x41, 0x41});
    int polls = 0;
    EXPECT_EQ(Scan(0x1000, 4, {0x41}, [&] { return ++polls > 2; }), (std::vector<uint32>{0x1000, 0x1001}));
    EXPECT_EQ(polls, 3);
}

TEST_F(MemoryScan, ResumingAtTheFailedIndexFindsWhatAPlainCompareFinds) {
    std::mt19937 rng(104);
    const uint32 base = 0xFFF000;  // runs over the wrap of the 24-bit offset
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8> mem(0x300);
        for (uint8& b : mem)
            b = (uint8)(rng() % 3);
        for (uint32 i = 0; i < mem.size(); ++i)
            mTarget.mMemory[(base + 0xE00 + i) & 0xFFFFFF] = mem[i];
        QVSearchPattern pattern;
        const uint32 n = 1 + rng() % 5;
        for (uint32 i = 0; i < n; ++i)
            pattern.push_back((uint8)(rng() % 3));
        const uint32 start = base + 0xE00 + rng() % 16, length = 0x2F0 - rng() % 16;
        std::vector<uint32> got, plain;
        QVSearchScan(mTarget, start, length, pattern, {}, [&](uint32 a) { got.push_back(a); });
        for (uint32 i = 0; i < length; ++i) {
            uint32 k = 0;
            while (k < n && mTarget.mMemory[(start + i + k) & 0xFFFFFF] == pattern[k])
                ++k;
            if (k == n)
                plain.push_back((start + i) & 0xFFFFFF);
        }
        ASSERT_EQ(got, plain) << round;
    }
}

}  // namespace memorysearch_test
