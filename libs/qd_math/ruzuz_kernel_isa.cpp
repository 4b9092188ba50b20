/*
 * Picks the kernels' instruction set at load and lets callers switch it, storing a new choice only
 * after the support check passes.
 */
#include "qd_math/ruzuz_kernel_isa.h"

namespace {

int detect() { return ruzuz_kernel_isa_supported(RUzuzKernelIsa::AVX2) ? 1 : 0; }

}  // namespace

// Zero until detect() has run, so earlier static initialisers see SSE2.
std::atomic<int> g_ruzuz_kernel_isa{detect()};

bool ruzuz_kernel_isa_supported(const RUzuzKernelIsa& isa)
{
    if (isa == RUzuzKernelIsa::SSE2) return true;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // libgcc's check includes the system's saving of the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool ruzuz_set_kernel_isa(const RUzuzKernelIsa& isa)
{
    if (!ruzuz_kernel_isa_supported(isa)) return false;
    g_ruzuz_kernel_isa.store(static_cast<int>(isa));
    return true;
}
