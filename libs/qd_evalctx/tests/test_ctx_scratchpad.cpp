/*
 * Pins down a bump allocator: blocks come back to back from one reserved buffer, and a request
 * that does not fit yields null.
 */
#include "qd_evalctx/ctx_scratchpad.h"

#include <gtest/gtest.h>

namespace {

TEST(CtxScratchpad, BumpAllocatesWithinTheReservedBufferOnly)
{
    CtxScratchpad pad;
    EXPECT_EQ(pad.alloc(1), nullptr);  // nothing reserved
    pad.reserve(64);
    EXPECT_EQ(pad.get_size(), 64u);
    unsigned char* a = static_cast<unsigned char*>(pad.alloc(40));
    unsigned char* b = static_cast<unsigned char*>(pad.alloc(24));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + 40);
    EXPECT_EQ(pad.alloc(1), nullptr);  // past the buffer
    // Adding this size to the cursor would wrap to 63, below 64, so the bounds check must
    // withstand overflow.
    EXPECT_EQ(pad.alloc(~0ull), nullptr);
    // A smaller reserve keeps the buffer and rewinds.
    pad.reserve(16);
    EXPECT_EQ(pad.get_size(), 64u);
    EXPECT_EQ(pad.alloc(8), a);
    pad.reserve(128);
    EXPECT_EQ(pad.get_size(), 128u);
    EXPECT_NE(pad.alloc(128), nullptr);
}

}  // namespace
