#include <gtest/gtest.h>

#include "qd_math/ruzuz_kernel_isa.h"

// The choice at load is AVX2 exactly where the processor has it; SSE2 can
// always be chosen, AVX2 only where supported, and a scope gives the
// previous choice back.
TEST(KernelIsa, ChoiceFollowsTheProcessorAndScopesRestoreIt)
{
    const bool avx2 = ruzuz_kernel_isa_supported(RUzuzKernelIsa::AVX2);
    EXPECT_TRUE(ruzuz_kernel_isa_supported(RUzuzKernelIsa::SSE2));
    EXPECT_EQ(ruzuz_kernel_isa(), avx2 ? RUzuzKernelIsa::AVX2 : RUzuzKernelIsa::SSE2);
    EXPECT_EQ(ruzuz_kernel_avx2(), avx2);
    {
        RUzuzKernelIsaScope sse2(RUzuzKernelIsa::SSE2);
        EXPECT_TRUE(sse2.is_set());
        EXPECT_FALSE(ruzuz_kernel_avx2());
        {
            RUzuzKernelIsaScope wide(RUzuzKernelIsa::AVX2);
            EXPECT_EQ(wide.is_set(), avx2);
            EXPECT_EQ(ruzuz_kernel_avx2(), avx2);
        }
        EXPECT_FALSE(ruzuz_kernel_avx2());
    }
    EXPECT_EQ(ruzuz_kernel_avx2(), avx2);
}
