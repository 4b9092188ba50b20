#pragma once
// CoreAtomic64: a 64-bit slot read plainly and filled by compare-and-swap.
// Zero when made (an array of them made with new[] is all zeros); slots
// are often used to publish a pointer built once.

#include <atomic>
#include <cstdint>

class CoreAtomic64 {
public:
    CoreAtomic64() = default;
    explicit CoreAtomic64(uint64_t value) : m_value(value) {}
    CoreAtomic64(const CoreAtomic64& other) : m_value(other.get()) {}
    CoreAtomic64& operator=(const CoreAtomic64& other) {
        set(other.get());
        return *this;
    }

    uint64_t get() const { return m_value.load(std::memory_order_acquire); }
    void set(uint64_t value) { m_value.store(value, std::memory_order_release); }
    // Stores desired when the slot holds expected; true when it did.
    bool compare_and_swap(uint64_t expected, uint64_t desired) {
        return m_value.compare_exchange_strong(expected, desired, std::memory_order_acq_rel, std::memory_order_acquire);
    }

    template <class P>
    P* get_pointer() const { return reinterpret_cast<P*>(static_cast<uintptr_t>(get())); }
    template <class P>
    bool compare_and_swap_pointer(P* expected, P* desired) {
        return compare_and_swap(reinterpret_cast<uintptr_t>(expected), reinterpret_cast<uintptr_t>(desired));
    }

private:
    std::atomic<uint64_t> m_value{0};
};
static_assert(sizeof(CoreAtomic64) == 8, "CoreAtomic64 is one 64-bit slot");
