#include <base/cpufeatures.h>
#include <base/crc.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace crc_test {

// Bit-at-a-time reference of the reflected CRC-32 register update.
uint32 BitwiseCRC(uint32 crc, const uint8* p, size_t n) {
    while (n--) {
        crc ^= *p++;
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320 : 0);
    }
    return crc;
}

bool HaveCLMUL() { return (CPUCheckForExtensions() & kKQCPUExtCLMUL) != 0; }

// Enables the carry-less-multiply extension for the scope, restoring the previous set.
class CLMULScope {
public:
    CLMULScope() : mSaved(g_lCPUExtensionsEnabled) { CPUEnableExtensions(mSaved | kKQCPUExtCLMUL); }
    ~CLMULScope() { CPUEnableExtensions(mSaved); }

private:
    long mSaved;
};

const char kCheckString[] = "123456789";
TEST(CRC32, TableIsTheStandardOne) {
    EXPECT_EQ(KQCRCTable::CRC32.mTable[128], 0xEDB88320u);
    EXPECT_EQ(KQCRCTable::CRC32.mTable[1], 0x77073096u);
    EXPECT_EQ(KQCRCTable::CRC32.mTable[255], 0x2D02EF8Du);

    KQCRCTable t;
    t.Init(0xEDB88320);
    EXPECT_EQ(memcmp(t.mTable, KQCRCTable::CRC32.mTable, sizeof t.mTable), 0);
}

TEST(CRC32, CheckValueForEverySplit) {
    EXPECT_EQ(~KQCRCTable::CRC32.Process(0xFFFFFFFF, kCheckString, 9), 0xCBF43926u);
    if (HaveCLMUL()) {
        EXPECT_EQ(~KQCRC32Update_CLMUL(0xFFFFFFFF, kCheckString, 9), 0xCBF43926u);
    }

    for (int useFast = 0; useFast < (HaveCLMUL() ? 2 : 1); ++useFast) {
        std::optional<CLMULScope> scope;
        if (useFast)
            scope.emplace();
        for (int a = 0; a <= 9; ++a) {
            for (int b = a; b <= 9; ++b) {
                KQCRCChecker c(KQCRCTable::CRC32);
                EXPECT_EQ(c.mpTable == nullptr, useFast == 1);
                c.Process(kCheckString, a);
                c.Process(kCheckString + a, b - a);
                c.Process(kCheckString + b, 9 - b);
                EXPECT_EQ(c.CRC(), 0xCBF43926u) << a << " " << b;
            }
        }
    }
}

// Every length up to a few hundred bytes, every start offset of the folding routine's
// alignment, from a register that is not the initial one.
TEST(CRC32, BothPathsMatchTheBitwiseReference) {
    std::vector<uint8> data(700);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)(i * 131 + (i >> 3) * 7 + 1);

    for (size_t len = 0; len <= 400; ++len) {
        for (size_t offset : {0, 1, 7, 13}) {
            const uint32 expected = BitwiseCRC(0x9E3779B9, data.data() + offset, len);
            ASSERT_EQ(KQCRCTable::CRC32.Process(0x9E3779B9, data.data() + offset, len), expected) << len;
            if (HaveCLMUL()) {
                ASSERT_EQ(KQCRC32Update_CLMUL(0x9E3779B9, data.data() + offset, len), expected) << len << " " << offset;
            }
        }
    }
}

TEST(CRC32, LargeInputsMatchPythonZlib) {
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");
    const std::vector<uint8> ones(5000000, 0xFF);
    // zlib.crc32 of text.txt and of 5,000,000 bytes 0xFF.
    EXPECT_EQ(~KQCRCTable::CRC32.Process(0xFFFFFFFF, text.data(), text.size()), 0x5F1D82ABu);
    EXPECT_EQ(~KQCRCTable::CRC32.Process(0xFFFFFFFF, ones.data(), ones.size()), 0xDF08FD5Fu);
    if (HaveCLMUL()) {
        EXPECT_EQ(~KQCRC32Update_CLMUL(0xFFFFFFFF, text.data(), text.size()), 0x5F1D82ABu);
        EXPECT_EQ(~KQCRC32Update_CLMUL(0xFFFFFFFF, ones.data(), ones.size()), 0xDF08FD5Fu);
    }
}

TEST(CRC32, EmptyAndNegativeLengthsLeaveTheRegister) {
    KQCRCChecker c(KQCRCTable::CRC32);
    c.Process(kCheckString, 0);
    c.Process(kCheckString, -5);
    EXPECT_EQ(c.mValue, 0xFFFFFFFFu);
    EXPECT_EQ(c.CRC(), 0u);
    EXPECT_EQ(KQCRC32Update_CLMUL(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(CRC32, OnlyTheStandardTableObjectTakesTheFastPath) {
    if (!HaveCLMUL())
        GTEST_SKIP() << "no carry-less multiplication on this processor";
    CLMULScope scope;

    KQCRCTable copy = KQCRCTable::CRC32;
    KQCRCChecker c1(copy);
    EXPECT_NE(c1.mpTable, nullptr);

    // CRC-32C (Castagnoli) through the same checker class keeps its own table.
    KQCRCTable castagnoli;
    castagnoli.Init(0x82F63B78);
    KQCRCChecker c2(castagnoli);
    c2.Process(kCheckString, 9);
    EXPECT_EQ(c2.CRC(), 0xE3069283u);
}

// Decompression takes the folding routine wherever the processor has it, even with the
// extension not enabled (as it never is in the program); both give the reference's results.
TEST(CRC32, FastUpdateFollowsTheProcessor) {
    ASSERT_EQ(g_lCPUExtensionsEnabled & kKQCPUExtCLMUL, 0);
    EXPECT_EQ(KQCRC32CanUseCLMUL(), HaveCLMUL());

    std::vector<uint8> data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)(i * 37 + 5);
    for (size_t len = 0; len <= data.size(); ++len)
        ASSERT_EQ(KQCRC32UpdateFast(0x01234567, data.data(), len), BitwiseCRC(0x01234567, data.data(), len)) << len;
}

TEST(Adler32, KnownValues) {
    EXPECT_EQ(KQAdler32Checker::Adler32("Wikipedia", 9), 0x11E60398u);
    EXPECT_EQ(KQAdler32Checker::Adler32(nullptr, 0), 1u);

    KQAdler32Checker empty;
    EXPECT_EQ(empty.Adler32(), 1u);

    // zlib.adler32 of text.txt.
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");
    EXPECT_EQ(KQAdler32Checker::Adler32(text.data(), text.size()), 0x72A2370Du);
    KQAdler32Checker c;
    c.Process(text.data(), 1000);
    c.Process(text.data() + 1000, text.size() - 1000);
    EXPECT_EQ(c.Adler32(), 0x72A2370Du);
}

// The lazy reduction: several megabytes of 0xFF, the worst case for the sums, in one call and
// byte by byte.
TEST(Adler32, LongRunOfOnesInOneCallAndByteByByte) {
    const std::vector<uint8> ones(5000000, 0xFF);
    const uint32 expected = 0x6E0E68EE;  // zlib.adler32(b'\xff' * 5000000)
    EXPECT_EQ(KQAdler32Checker::Adler32(ones.data(), ones.size()), expected);

    KQAdler32Checker whole;
    whole.Process(ones.data(), ones.size());
    EXPECT_EQ(whole.Adler32(), expected);

    KQAdler32Checker bytes;
    for (size_t i = 0; i < ones.size(); ++i)
        bytes.Process(&ones[i], 1);
    EXPECT_EQ(bytes.Adler32(), expected);
}

}  // namespace crc_test
