/*
 * Pins the widths of the fixed-size integer names and checks that converting -1 to unsigned wraps
 * modulo 2^32.
 */
#include <base/types.h>
#include <gtest/gtest.h>

namespace types_test {

TEST(Types, Widths) {
    static_assert(sizeof(uint8) == 1 && sizeof(uint16) == 2 && sizeof(uint32) == 4 && sizeof(uint64) == 8);
    static_assert(sizeof(sint8) == 1 && sizeof(sint16) == 2 && sizeof(sint32) == 4 && sizeof(sint64) == 8);
    EXPECT_EQ(static_cast<uint32>(sint32(-1)), 0xFFFFFFFFu);
}

}  // namespace types_test
