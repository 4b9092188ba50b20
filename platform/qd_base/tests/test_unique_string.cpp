/*
 * Checks that unique strings are equal exactly when they refer to the same stored text, whichever
 * constructor made them, and that copying and assigning carry that identity over.
 */
#include <gtest/gtest.h>

#include "qd_base/unique_string.h"

TEST(UniqueString, EqualTextsShareOneStoredCopy)
{
    const UniqueString a("diffuse"), b(CoreString("diffuse")), c("glossy");
    EXPECT_EQ(a, b);
    EXPECT_EQ(&a.get_string(), &b.get_string());
    EXPECT_NE(a, c);
    EXPECT_EQ(a.get_string(), "diffuse");
    EXPECT_EQ(a.get_length(), 7u);

    // A null pointer counts as the empty text.
    const UniqueString empty, from_empty(""), from_null(static_cast<const char*>(nullptr));
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty, from_empty);
    EXPECT_EQ(empty, from_null);
    EXPECT_NE(empty, a);

    UniqueString copy = c;
    EXPECT_EQ(copy, c);
    copy = a;
    EXPECT_EQ(copy, b);
}
