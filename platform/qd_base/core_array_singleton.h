#pragma once
// CoreArraySingleton: a process-wide array built on first use.
//
// The subclass's create builds the array with new[]. Threads that find it
// missing may build it at the same time: the first one installs its array
// by a single compare-and-swap and a losing builder's array is destroyed.
// The array is freed with the (static) singleton, at unload.

#include <atomic>

template <class T>
class CoreArraySingleton {
public:
    CoreArraySingleton() = default;
    virtual ~CoreArraySingleton() { delete[] m_array.exchange(nullptr, std::memory_order_acq_rel); }
    CoreArraySingleton(const CoreArraySingleton&) = delete;
    CoreArraySingleton& operator=(const CoreArraySingleton&) = delete;

    const T* get_array() const {
        T* array = m_array.load(std::memory_order_acquire);
        if (array) return array;
        T* built = create();
        T* expected = nullptr;
        if (m_array.compare_exchange_strong(expected, built, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return built;
        }
        delete[] built;
        return expected;
    }
    const T& operator[](unsigned i) const { return get_array()[i]; }
    bool is_built() const { return m_array.load(std::memory_order_acquire) != nullptr; }

protected:
    // Builds the array with new[]; called on first use, maybe by several threads.
    virtual T* create() const = 0;

private:
    mutable std::atomic<T*> m_array{nullptr};
};
