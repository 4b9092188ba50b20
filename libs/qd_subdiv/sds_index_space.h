#pragma once
// SdsIndexSpace: the index data of an indexed property carried onto a
// refined surface (the subdivision and tessellation properties): the
// indices and the topology record of their own index space, built at most
// once, on first use, under a lock of their own, and published with
// release/acquire, so lazy accessors may race with each other. A refused
// build is kept as refused.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"

template <class Topology>
class SdsIndexSpace {
public:
    SdsIndexSpace() = default;
    // Other's data and state, read under its lock.
    SdsIndexSpace(const SdsIndexSpace& other)
    {
        std::lock_guard<std::mutex> guard(other.m_lock);
        m_indices = other.m_indices;
        if (other.m_topology) m_topology = std::make_unique<Topology>(*other.m_topology);
        m_ok = other.m_ok;
        m_state.store(other.m_state.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    SdsIndexSpace& operator=(const SdsIndexSpace&) = delete;

    // Whether the build has not run yet.
    bool is_pending() const { return m_state.load(std::memory_order_acquire) == 0; }

    // Runs build() once, under the lock; the answer of that one build.
    template <class Build>
    bool ensure(const Build& build) const
    {
        if (m_state.load(std::memory_order_acquire) == 0) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_state.load(std::memory_order_relaxed) == 0) {
                m_ok = build();
                m_state.store(1, std::memory_order_release);
            }
        }
        return m_ok;
    }

    // The indices once built; an empty list before.
    const CoreBasicArray<unsigned int>& get_indices() const
    {
        static const CoreArray<unsigned int> s_none;
        return is_pending() ? s_none : m_indices;
    }
    // The topology once built; null before, or when the build made none.
    const Topology* get_topology() const { return is_pending() ? nullptr : m_topology.get(); }

    // What the build fills; read by others only once built.
    mutable CoreArray<unsigned int> m_indices;
    mutable std::unique_ptr<Topology> m_topology;

private:
    mutable std::atomic<uint8_t> m_state{0};  // 1 once built (or refused)
    mutable std::mutex m_lock;
    mutable bool m_ok = false;
};
