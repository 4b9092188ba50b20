#pragma once
// CoreQueue: thread-safe first-in first-out queue.
//
// A linked list with a dummy head node and two spin words, one taken by
// the consumers at the head and one by the producers at the tail, so a
// push and a pop never wait for each other. Each side keeps its lock and
// its counter on its own cache line.

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// A test-and-test-and-set spin word: 0 free, 1 taken.
class CoreSpinWord {
public:
    void lock() {
        uint32_t expected = 0;
        if (m_word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            return;
        }
        lock_slow();
    }
    bool try_lock() {
        uint32_t expected = 0;
        return m_word.load(std::memory_order_relaxed) == 0 &&
               m_word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() { m_word.store(0, std::memory_order_release); }

private:
    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }
    void lock_slow() {
        // Spin on a plain read (no cache-line ping-pong); once the holder
        // looks descheduled, give the core away instead of burning it.
        unsigned spins = 0;
        for (;;) {
            while (m_word.load(std::memory_order_relaxed) != 0) {
                if (++spins < 64) {
                    pause();
                } else {
                    std::this_thread::yield();
                }
            }
            uint32_t expected = 0;
            if (m_word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
                return;
            }
        }
    }
    std::atomic<uint32_t> m_word{0};
};

template <class T>
class CoreQueue {
public:
    CoreQueue() {
        Node* dummy = new Node();
        m_head.node = dummy;
        m_tail.node = dummy;
    }
    ~CoreQueue() {
        Node* node = m_head.node;
        while (node) {
            Node* next = node->next.load(std::memory_order_relaxed);
            delete node;
            node = next;
        }
    }
    CoreQueue(const CoreQueue&) = delete;
    CoreQueue& operator=(const CoreQueue&) = delete;

    void push(const T& item) { link(new Node(item)); }
    void push(T&& item) { link(new Node(std::move(item))); }

    // Takes the oldest item into out; false (out untouched) when empty.
    bool pop(T& out) {
        m_head.lock.lock();
        Node* first = m_head.node;
        Node* next = first->next.load(std::memory_order_acquire);
        if (!next) {
            m_head.lock.unlock();
            return false;
        }
        out = std::move(next->item);
        m_head.node = next;  // next becomes the dummy
        m_head.count.store(m_head.count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        m_head.lock.unlock();
        delete first;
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
    struct Node {
        Node() = default;
        explicit Node(const T& value) : item(value) {}
        explicit Node(T&& value) : item(std::move(value)) {}
        T item{};
        std::atomic<Node*> next{nullptr};
    };

    void link(Node* node) {
        m_tail.lock.lock();
        // Counted before it is published, so the pushed count never trails
        // the popped count and get_count never wraps.
        m_tail.count.store(m_tail.count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        // The release store publishes the item to the consumer side.
        m_tail.node->next.store(node, std::memory_order_release);
        m_tail.node = node;
        m_tail.lock.unlock();
    }

    struct alignas(64) End {
        CoreSpinWord lock;
        Node* node = nullptr;
        std::atomic<uint64_t> count{0};
    };
    End m_head;
    End m_tail;
};
