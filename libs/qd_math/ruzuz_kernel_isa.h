// The instruction set of the ray kernels (ray-box walks and ray-primitive
// tests): each is built for the SSE2 baseline and, beside it, for AVX2, and
// runs as AVX2 where the processor has it. The choice is made once, when
// the library loads; tests may switch it to run both on the same rays.
// Both give the same answers: the same operations in the same order (no
// contraction, no reassociation), only encoded for the wider set.
#pragma once

#include <atomic>

enum class RUzuzKernelIsa : int { SSE2 = 0, AVX2 = 1 };

// Read by every kernel call; set at load and by ruzuz_set_kernel_isa.
extern std::atomic<int> g_ruzuz_kernel_isa;

inline bool ruzuz_kernel_avx2() { return g_ruzuz_kernel_isa.load(std::memory_order_relaxed) != 0; }
inline RUzuzKernelIsa ruzuz_kernel_isa() { return static_cast<RUzuzKernelIsa>(g_ruzuz_kernel_isa.load()); }

// True when this processor (and system) runs `isa`.
bool ruzuz_kernel_isa_supported(const RUzuzKernelIsa& isa);

// The kernels run with `isa` from now on; false (and no change) when the
// processor lacks it. Meant for tests and measurements, not while kernels run.
bool ruzuz_set_kernel_isa(const RUzuzKernelIsa& isa);

// Runs the kernels with `isa` for its lifetime, where the processor has
// it; the previous choice comes back at the end. For tests.
class RUzuzKernelIsaScope {
public:
    explicit RUzuzKernelIsaScope(const RUzuzKernelIsa& isa)
        : m_saved(ruzuz_kernel_isa()), m_set(ruzuz_set_kernel_isa(isa))
    {}
    ~RUzuzKernelIsaScope() { ruzuz_set_kernel_isa(m_saved); }
    RUzuzKernelIsaScope(const RUzuzKernelIsaScope&) = delete;
    RUzuzKernelIsaScope& operator=(const RUzuzKernelIsaScope&) = delete;
    // False when the processor lacks the set: the kernels run as before.
    bool is_set() const { return m_set; }

private:
    RUzuzKernelIsa m_saved;
    bool m_set;
};

// The AVX2 twin of a kernel: the same body, with everything it calls
// inlined so that the whole kernel is built for the wider set.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define RUZUZ_AVX2_KERNEL [[gnu::target("avx2"), gnu::flatten]]
#else
#define RUZUZ_AVX2_KERNEL
#endif

// Runs f(): as its AVX2 build where the kernels run with AVX2 (f and what
// it calls inlined into one function built for the wider set), else as is.
template <class F>
RUZUZ_AVX2_KERNEL void ruzuz_kernel_call_avx2(const F& f)
{
    f();
}
template <class F>
inline void ruzuz_kernel_call(const F& f)
{
    if (ruzuz_kernel_avx2())
        ruzuz_kernel_call_avx2(f);
    else
        f();
}
