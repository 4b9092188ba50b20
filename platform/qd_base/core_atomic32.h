#pragma once
// CoreAtomic32: a 32-bit counter or flag shared between threads. Zero when
// made (an array of them made with new[] is all zeros). Reads acquire,
// writes release, read-modify-writes do both, so a value published through
// the slot makes what was written before it visible to the reader.

#include <atomic>
#include <cstdint>

class CoreAtomic32 {
public:
    CoreAtomic32() = default;
    explicit CoreAtomic32(uint32_t value) : m_value(value) {}
    CoreAtomic32(const CoreAtomic32& other) : m_value(other.get()) {}
    CoreAtomic32& operator=(const CoreAtomic32& other) {
        set(other.get());
        return *this;
    }

    uint32_t get() const { return m_value.load(std::memory_order_acquire); }
    void set(uint32_t value) { m_value.store(value, std::memory_order_release); }
    // Stores desired when the slot holds expected; true when it did.
    bool compare_and_swap(uint32_t expected, uint32_t desired) {
        return m_value.compare_exchange_strong(expected, desired, std::memory_order_acq_rel, std::memory_order_acquire);
    }
    // Stores the value; returns the one it replaced.
    uint32_t exchange(uint32_t value) { return m_value.exchange(value, std::memory_order_acq_rel); }
    // Adds one (wrapping past 0xFFFFFFFF); returns the new value.
    uint32_t increment() { return m_value.fetch_add(1, std::memory_order_acq_rel) + 1; }

private:
    std::atomic<uint32_t> m_value{0};
};
static_assert(sizeof(CoreAtomic32) == 4, "CoreAtomic32 is one 32-bit slot");
