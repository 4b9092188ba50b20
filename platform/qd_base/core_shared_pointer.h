#pragma once
// CoreSharedPointer: reference-counted shared ownership.
//
// The pointer holds the object and a heap counter that starts at 1. Every
// copy adds a reference and every release removes one; the release that
// reaches 0 deletes the object (through its virtual destructor) and the
// counter. Counts are atomic: shared data is copied and released on
// several threads.

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

class CoreSharedCounter {
public:
    CoreSharedCounter() = default;
    CoreSharedCounter(const CoreSharedCounter&) = delete;
    CoreSharedCounter& operator=(const CoreSharedCounter&) = delete;

    void add_reference() { m_count.fetch_add(1, std::memory_order_relaxed); }
    // Returns the count left; the caller that sees 0 owns the destruction.
    uint64_t remove_reference() {
        return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }
    uint64_t get_count() const { return m_count.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> m_count{1};
};

template <class T, class Counter = CoreSharedCounter>
class CoreSharedPointer {
public:
    CoreSharedPointer() = default;
    explicit CoreSharedPointer(T* object) : m_object(object), m_counter(object ? new Counter() : nullptr) {}
    CoreSharedPointer(const CoreSharedPointer& other) : m_object(other.m_object), m_counter(other.m_counter) {
        if (m_counter) m_counter->add_reference();
    }
    CoreSharedPointer(CoreSharedPointer&& other) noexcept : m_object(other.m_object), m_counter(other.m_counter) {
        other.m_object = nullptr;
        other.m_counter = nullptr;
    }
    // A pointer to a derived class shares the same object and counter.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CoreSharedPointer(const CoreSharedPointer<U, Counter>& other)
        : m_object(other.m_object), m_counter(other.m_counter) {
        if (m_counter) m_counter->add_reference();
    }
    ~CoreSharedPointer() { release(); }

    CoreSharedPointer& operator=(const CoreSharedPointer& other) {
        if (m_counter != other.m_counter) {
            if (other.m_counter) other.m_counter->add_reference();
            release();
            m_object = other.m_object;
            m_counter = other.m_counter;
        }
        return *this;
    }
    CoreSharedPointer& operator=(CoreSharedPointer&& other) noexcept {
        if (this != &other) {
            release();
            m_object = other.m_object;
            m_counter = other.m_counter;
            other.m_object = nullptr;
            other.m_counter = nullptr;
        }
        return *this;
    }

    // Drops this reference; the pointer becomes null.
    void release() {
        if (m_counter && m_counter->remove_reference() == 0) {
            delete m_object;
            delete m_counter;
        }
        m_object = nullptr;
        m_counter = nullptr;
    }
    // Shares a new object (null gives an empty pointer).
    void reset(T* object = nullptr) { *this = CoreSharedPointer(object); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    bool is_null() const { return m_object == nullptr; }
    explicit operator bool() const { return m_object != nullptr; }
    uint64_t get_count() const { return m_counter ? m_counter->get_count() : 0; }

    template <class U>
    bool operator==(const CoreSharedPointer<U, Counter>& other) const { return m_object == other.m_object; }
    template <class U>
    bool operator!=(const CoreSharedPointer<U, Counter>& other) const { return m_object != other.m_object; }

private:
    template <class U, class C>
    friend class CoreSharedPointer;

    T* m_object = nullptr;
    Counter* m_counter = nullptr;
};
