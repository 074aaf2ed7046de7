#include <core/addressspace.h>

#include <gtest/gtest.h>

#include <string>

namespace addressspace_test {

TEST(AddressSpaceTest, PrefixAndSizeFromTopFourBits) {
    struct Case {
        uint32 address;
        const char* prefix;
        uint32 size;
    };
    const Case cases[] = {
        {0x0000FFFF, "", 0x1000000},     {0x10000000, "n:", 0x10000},   {0x2007FFFF, "v:", 0x80000},
        {0x30123456, "x:", 0x1000000},   {0x4000ABCD, "r:", 0x10000},   {0x5000E000, "rom:", 0x10000},
        {0x6FFFFFFF, "cart:", 0x10000000}, {0x70004000, "", 0x1000000}, {0x8000ABCD, "t:", 0},
        {0x90000000, "", 0},             {0xE1234567, "", 0},           {0xF0000000, "", 0},
    };

    for (const Case& c : cases) {
        EXPECT_EQ(std::string(QVAddressGetSpacePrefix(c.address)), c.prefix) << std::hex << c.address;
        EXPECT_EQ(QVAddressGetSpaceSize(c.address), c.size) << std::hex << c.address;
    }
}

}  // namespace addressspace_test
