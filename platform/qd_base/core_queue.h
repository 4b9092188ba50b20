#pragma once
// CoreQueue: thread-safe first-in first-out queue.
//
// A linked list of item segments and two locks, one taken by the consumers
// at the head and one by the producers at the tail, so a push and a pop
// never wait for each other. Each side keeps its lock, its position and its
// counter on its own cache line.

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

// The lock of each end: a word that is 0 when free, 1 when taken and 2 when
// taken with sleepers. A taker that finds it taken sleeps on the word at
// once: under contention, spinning takes the cores the holder needs.
class CoreQueueLock {
public:
    void lock() {
        uint32_t expected = 0;
        if (m_word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
        // Marked 2 while anyone may sleep, so unlock knows to wake one.
        while (m_word.exchange(2, std::memory_order_acquire) != 0) sleep_while(2);
    }
    void unlock() {
        if (m_word.exchange(0, std::memory_order_release) == 2) wake_one();
    }

private:
    void sleep_while(uint32_t value);  // returns at once unless the word holds value
    void wake_one();
    std::atomic<uint32_t> m_word{0};
};

template <class T>
class CoreQueue {
public:
    CoreQueue() {
        Segment* first = new Segment;
        m_head.segment = first;
        m_tail.segment = first;
    }
    ~CoreQueue() {
        Segment* segment = m_head.segment;
        uint32_t index = m_head.index;
        while (segment) {
            const uint32_t written = segment->written.load(std::memory_order_relaxed);
            for (uint32_t i = index; i < written; ++i) segment->item(i)->~T();
            Segment* next = segment->next.load(std::memory_order_relaxed);
            delete segment;
            segment = next;
            index = 0;
        }
    }
    CoreQueue(const CoreQueue&) = delete;
    CoreQueue& operator=(const CoreQueue&) = delete;

    void push(const T& item) { emplace(item); }
    void push(T&& item) { emplace(std::move(item)); }

    // Takes the oldest item into out; false (out untouched) when empty.
    bool pop(T& out) {
        // Idle consumers look at the two counters and leave the lock alone.
        if (m_head.count.load(std::memory_order_relaxed) == m_tail.count.load(std::memory_order_acquire)) {
            return false;
        }
        m_head.lock.lock();
        Segment* segment = m_head.segment;
        if (m_head.index == SEGMENT_SIZE) {
            Segment* next = segment->next.load(std::memory_order_acquire);
            if (!next) {
                m_head.lock.unlock();
                return false;
            }
            // The producers have moved on to next and never touch segment again.
            m_head.segment = next;
            m_head.index = 0;
            delete segment;
            segment = next;
        }
        const uint32_t index = m_head.index;
        if (index >= segment->written.load(std::memory_order_acquire)) {
            m_head.lock.unlock();
            return false;
        }
        T* item = segment->item(index);
        out = std::move(*item);
        item->~T();
        m_head.index = index + 1;
        m_head.count.store(m_head.count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        m_head.lock.unlock();
        return true;
    }
    bool try_pop(T& out) { return pop(out); }

    // A snapshot: exact when no other thread pushes or pops meanwhile.
    uint32_t get_count() const {
        const uint64_t popped = m_head.count.load(std::memory_order_acquire);
        const uint64_t pushed = m_tail.count.load(std::memory_order_acquire);
        return static_cast<uint32_t>(pushed - popped);
    }
    uint32_t count() const { return get_count(); }
    bool is_empty() const { return get_count() == 0; }

    void remove_all() {
        T item;
        while (pop(item)) {
        }
    }

private:
    // Items live in segments of about 1 KiB, so a push allocates once per
    // segment rather than once per item.
    static constexpr uint32_t SEGMENT_SIZE =
        sizeof(T) >= 128 ? 8 : (1024 / sizeof(T) > 128 ? 128 : static_cast<uint32_t>(1024 / sizeof(T)));

    struct Segment {
        std::atomic<uint32_t> written{0};  // items published in this segment
        std::atomic<Segment*> next{nullptr};
        alignas(T) unsigned char storage[SEGMENT_SIZE * sizeof(T)];  // left uninitialised
        T* item(uint32_t i) { return std::launder(reinterpret_cast<T*>(storage + size_t(i) * sizeof(T))); }
    };

    template <class U>
    void emplace(U&& value) {
        m_tail.lock.lock();
        if (m_tail.index == SEGMENT_SIZE) {
            Segment* next = new Segment;
            m_tail.segment->next.store(next, std::memory_order_release);
            m_tail.segment = next;
            m_tail.index = 0;
        }
        new (m_tail.segment->storage + size_t(m_tail.index) * sizeof(T)) T(std::forward<U>(value));
        ++m_tail.index;
        // Counted before it is published, so the pushed count never trails
        // the popped count and get_count never wraps.
        m_tail.count.store(m_tail.count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        // The release store publishes the item to the consumer side.
        m_tail.segment->written.store(m_tail.index, std::memory_order_release);
        m_tail.lock.unlock();
    }

    struct alignas(64) End {
        CoreQueueLock lock;
        Segment* segment = nullptr;
        uint32_t index = 0;
        std::atomic<uint64_t> count{0};
    };
    End m_head;
    End m_tail;
};
