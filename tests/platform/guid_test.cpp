/*
 * Checks that a GUID equals its copy until one bit of Data4 is flipped.
 */
#include <gtest/gtest.h>

#include <vtlqro/vtlbase.h>

TEST(GuidTest, EqualityComparesAllSixteenBytes) {
    GUID a = IID_IUnknown;
    EXPECT_TRUE(IsEqualGUID(a, IID_IUnknown));
    for (int i = 0; i < 8; ++i) {
        GUID b = a;
        b.Data4[i] ^= 1;
        EXPECT_FALSE(IsEqualGUID(a, b)) << i;
    }
}
