/*
 * Stress tests the queue, shared pointer, array singleton and atomic types from several threads at
 * once. Each test starts its threads, joins them and then checks totals that a lost or repeated
 * operation would change. Inside the threads, results go to atomics or to an element that belongs
 * to one thread, so the bookkeeping takes no lock that could hide a race. The joins make the plain
 * data visible to the checks that follow.
 */
#include "qd_base/core_array_singleton.h"
#include "qd_base/core_atomic32.h"
#include "qd_base/core_atomic64.h"
#include "qd_base/core_queue.h"
#include "qd_base/core_shared_pointer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Several producers and consumers: every item comes out exactly once, and
// each producer's items come out in the order it pushed them.
TEST(QueueThreadsTest, EveryItemExactlyOnceUnderContention) {
    const uint32_t producers = 4, consumers = 4, per_producer = 20000;
    CoreQueue<uint64_t> queue;
    std::vector<std::atomic<uint32_t>> seen(producers * per_producer);
    std::atomic<uint32_t> taken{0};
    std::atomic<bool> order_ok{true};
    std::vector<std::thread> threads;
    for (uint32_t p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            // The producer sits in the high 32 bits and its running number in the low 32, so
            // producer 2's item 5 is 0x200000005 and a consumer can split it again.
            for (uint32_t i = 0; i < per_producer; ++i) queue.push(uint64_t(p) << 32 | i);
        });
    }
    for (uint32_t c = 0; c < consumers; ++c) {
        threads.emplace_back([&] {
            // Starts at -1 so that a producer's item 0 passes the order check. One consumer sees
            // only some of a producer's items, but those must still rise.
            std::vector<int64_t> last(producers, -1);
            uint64_t item;
            // An empty queue does not mean the end, since producers may still be pushing;
            // consumers stop only once all 80000 items are counted.
            while (taken.load() < producers * per_producer) {
                if (!queue.pop(item)) {
                    std::this_thread::yield();
                    continue;
                }
                const uint32_t p = uint32_t(item >> 32), i = uint32_t(item);
                if (int64_t(i) <= last[p]) order_ok = false;
                last[p] = i;
                // Each item has its own counter: producer 3's item 19999 lands on 79999, the last
                // one.
                seen[p * per_producer + i].fetch_add(1);
                taken.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(order_ok);
    uint32_t wrong = 0;
    for (auto& s : seen) wrong += s.load() != 1;
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(queue.is_empty());
    EXPECT_EQ(queue.get_count(), 0u);
    uint64_t item;
    EXPECT_FALSE(queue.pop(item));
}

struct Payload {
    explicit Payload(std::atomic<int>* deleted) : m_deleted(deleted) {}
    virtual ~Payload() { m_deleted->fetch_add(1); }
    std::atomic<int>* m_deleted;
    uint64_t data[4] = {1, 2, 3, 4};
};

// Copies and releases of the same objects on 8 threads: each object is
// deleted exactly once, after its last release.
TEST(SharedPointerThreadsTest, CopiesAndReleasesOnEightThreads) {
    // Declared before the pointers so that it outlives them: each Payload writes to it when
    // destroyed.
    std::atomic<int> deleted{0};
    const int objects = 64, rounds = 2000;
    std::vector<CoreSharedPointer<Payload>> shared;
    for (int i = 0; i < objects; ++i) shared.emplace_back(new Payload(&deleted));
    std::atomic<uint64_t> sum{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::vector<CoreSharedPointer<Payload>> mine;
            uint64_t local = 0;
            for (int r = 0; r < rounds; ++r) {
                // 7 and 64 share no factor, so 64 rounds in a row touch all 64 objects; t shifts
                // where each thread starts.
                mine.push_back(shared[(r * 7 + t) % objects]);
                CoreSharedPointer<Payload> copy = mine.back();
                local += copy->data[r % 4];
                // Dropping the oldest beyond 16 mixes releases with the copies throughout the run.
                if (mine.size() > 16) mine.erase(mine.begin());
            }
            sum += local;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(deleted.load(), 0);
    for (const auto& p : shared) EXPECT_EQ(p.get_count(), 1u);
    // Each thread reads each of the four values 500 times: 8 * 500 * 10 = 40000. A payload
    // destroyed too early could spoil this.
    EXPECT_EQ(sum.load(), 8u * (rounds / 4) * (1 + 2 + 3 + 4));

    // Now the last references go on several threads at once.
    std::vector<CoreSharedPointer<Payload>> halves[2];
    for (auto& p : shared) {
        halves[0].push_back(p);
        halves[1].push_back(p);
    }
    // Leaves exactly two references to each object, one in each half, so either thread may perform
    // the last release.
    shared.clear();
    std::thread a([&] { halves[0].clear(); });
    std::thread b([&] { halves[1].clear(); });
    a.join();
    b.join();
    EXPECT_EQ(deleted.load(), objects);
}

std::atomic<int> s_built{0};
std::atomic<int> s_freed{0};
struct Counted {
    Counted() { s_built.fetch_add(1); }
    ~Counted() { s_freed.fetch_add(1); }
    int value = 5;
};
struct CountedSingleton : CoreArraySingleton<Counted> {
    Counted* create() const override { return new Counted[3]; }
};

// Threads racing on first use all get the one installed array; a losing
// builder's array is destroyed at once.
TEST(ArraySingletonThreadsTest, OneArrayInstalledLosersDestroyed) {
    // The counters are global, so they are cleared in case the test runs again in the same
    // process.
    s_built = 0;
    s_freed = 0;
    {
        CountedSingleton singleton;
        // Holds the threads back until all are created, so that their first uses overlap.
        std::atomic<bool> go{false};
        std::vector<const Counted*> got(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                got[t] = singleton.get_array();
            });
        }
        go = true;
        for (std::thread& t : threads) t.join();
        for (const Counted* p : got) EXPECT_EQ(p, got[0]);
        EXPECT_EQ(got[0][2].value, 5);
        // If k threads built an array, 3k objects were made and 3(k - 1) freed again, which leaves
        // 3 whatever k was.
        EXPECT_EQ(s_built.load() - s_freed.load(), 3);
    }
    // The singleton is gone here and must have freed the installed array too.
    EXPECT_EQ(s_built.load(), s_freed.load());
}

TEST(Atomic64ThreadsTest, OneWinnerPerSlot) {
    std::vector<CoreAtomic64> slots(256);
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    // Counts from 1 because 0 marks a slot nobody has won.
    for (uint64_t t = 1; t <= 8; ++t) {
        threads.emplace_back([&, t] {
            for (auto& slot : slots) {
                // The read merely skips slots already taken; the swap alone decides the winner
                // when several threads see 0.
                if (slot.get() == 0 && slot.compare_and_swap(0, t)) wins.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wins.load(), 256);
    for (auto& slot : slots) EXPECT_NE(slot.get(), 0u);
}

// Eight threads count into one counter and raise one maximum with a
// compare-and-swap loop; nothing is lost.
TEST(Atomic32ThreadsTest, IncrementsAndRaisesAreNeverLost) {
    CoreAtomic32 count;
    CoreAtomic32 highest;
    constexpr uint32_t per_thread = 20000;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < per_thread; ++i) {
                count.increment();
                const uint32_t mine = i * 8 + t;
                // The loop ends when the stored maximum has reached mine or the swap succeeds; a
                // failed swap reads the value again, so a higher one is not overwritten.
                uint32_t seen = highest.get();
                while (seen < mine && !highest.compare_and_swap(seen, mine)) seen = highest.get();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(count.get(), 8 * per_thread);
    // The largest value offered is 19999 * 8 + 7 = 159999, by thread 7 in its last round.
    EXPECT_EQ(highest.get(), (per_thread - 1) * 8 + 7);
}

// Exchanges hand each value out exactly once.
TEST(Atomic32ThreadsTest, ExchangeHandsEachValueToOneThread) {
    CoreAtomic32 slot;
    std::vector<std::vector<uint32_t>> taken(8);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // The ranges do not overlap: thread 0 stores 1 to 5000, thread 7 stores 35001 to
            // 40000.
            for (uint32_t i = 1; i <= 5000; ++i) taken[t].push_back(slot.exchange(t * 5000 + i));
        });
    }
    for (std::thread& t : threads) t.join();
    // The last value stored was returned to no thread and is still in the slot. With the 40000
    // returned values, among them the initial 0, that makes 0 to 40000 once each.
    std::vector<uint32_t> all{slot.get()};
    for (const auto& list : taken) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 40001u);
    for (uint32_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i);
}

}  // namespace
