// Container benchmarks: each case runs our container and its public peer on
// the same input; the ratios are our time over the peer's. The queue is
// measured against a locked std::deque ("queue") and oneTBB's lock-free
// concurrent_queue ("queue_vs_tbb").

#include "qd_base/core_hash_table.h"
#include "qd_base/core_queue.h"
#include "qd_base/core_string.h"

#include "bench_report/bench_report.h"

#include <benchmark/benchmark.h>

#if defined(QD_BENCH_HAS_TBB)
#include <tbb/concurrent_queue.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Pointer-like keys (spread addresses) and name-like string keys.
std::vector<uint64_t> integer_keys(size_t count) {
    // The seed is fixed, so each call with the same count returns the same keys and both sides of
    // a comparison work on identical input.
    std::mt19937_64 random(42);
    std::vector<uint64_t> keys(count);
    // The mask clears the top 16 bits and the low 4, then the OR sets bits 40 to 46. Each key is
    // therefore a multiple of 16, like an aligned address, and a hash that used the low bits
    // directly would put them all in a sixteenth of its slots.
    for (uint64_t& key : keys) key = (random() & 0xFFFFFFFFFFF0ull) | 0x7F0000000000ull;
    return keys;
}
std::vector<std::string> string_keys(size_t count) {
    std::vector<std::string> keys(count);
    // Multiplying by 7919 keeps the numbers distinct but not consecutive: i = 2 gives
    // "project:/scene/object_15838.attr". All keys share their first 22 characters, so a
    // comparison has to read past those before two keys can differ.
    for (size_t i = 0; i < count; ++i) keys[i] = "project:/scene/object_" + std::to_string(i * 7919) + ".attr";
    return keys;
}

// Fills a table for the lookup cases, outside their timed loops. It needs only operator[], which
// both table types offer. The value is the key's index, and a repeated key would keep its last
// index.
template <class Map, class Key>
void insert_all(Map& map, const std::vector<Key>& keys) {
    uint32_t value = 0;
    for (const Key& key : keys) map[key] = value++;
}

// --- hash tables, integer keys ---

void core_int_insert(benchmark::State& state) {
    const auto keys = integer_keys(state.range(0));
    for (auto _ : state) {
        // The table is built and destroyed inside the loop, so the measured time covers
        // construction and destruction as well as the insertions. The keys are made once
        // beforehand and are not measured.
        CoreHashTable<uint64_t, uint32_t> table;
        uint32_t value = 0;
        for (uint64_t key : keys) table.add(key, value++);
        benchmark::DoNotOptimize(table.get_count());
    }
    // Counts keys rather than loop passes, so the reported rate is per key and can be compared
    // between sizes.
    state.SetItemsProcessed(state.iterations() * keys.size());
}
void std_int_insert(benchmark::State& state) {
    const auto keys = integer_keys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<uint64_t, uint32_t> table;
        uint32_t value = 0;
        for (uint64_t key : keys) table.insert_or_assign(key, value++);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
// Lookups in insertion order, and ("_shuffled") in an order unrelated to
// it, so that neither the peer's node allocation order nor ours helps.
std::vector<uint64_t> lookup_order(const std::vector<uint64_t>& keys, bool shuffled) {
    std::vector<uint64_t> order = keys;
    // The fixed seed gives both tables the same permutation of the same keys.
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
    return order;
}
void core_int_lookups(benchmark::State& state, bool shuffled) {
    const auto keys = integer_keys(state.range(0));
    CoreHashTable<uint64_t, uint32_t> table;
    insert_all(table, keys);
    const auto order = lookup_order(keys, shuffled);
    for (auto _ : state) {
        uint64_t sum = 0;
        // The result is dereferenced unchecked, which relies on order holding only keys that
        // insert_all has put in the table.
        for (uint64_t key : order) sum += *table.get(key);
        // Using the sum keeps the compiler from dropping the lookups as dead code.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
void std_int_lookups(benchmark::State& state, bool shuffled) {
    const auto keys = integer_keys(state.range(0));
    std::unordered_map<uint64_t, uint32_t> table;
    insert_all(table, keys);
    const auto order = lookup_order(keys, shuffled);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t key : order) sum += table.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
// BENCHMARK registers functions that take only the state, so these wrappers fix the shuffled flag.
// Their names matter too: main pairs cases through the "core_" and "std_" prefixes.
void core_int_lookup(benchmark::State& state) { core_int_lookups(state, false); }
void std_int_lookup(benchmark::State& state) { std_int_lookups(state, false); }
void core_int_lookup_shuffled(benchmark::State& state) { core_int_lookups(state, true); }
void std_int_lookup_shuffled(benchmark::State& state) { std_int_lookups(state, true); }

// --- hash tables, string keys ---

std::vector<CoreString> core_strings(const std::vector<std::string>& keys) {
    std::vector<CoreString> out;
    for (const std::string& key : keys) out.emplace_back(key.c_str());
    return out;
}
void core_string_insert(benchmark::State& state) {
    // The conversion from std::string happens before the loop, so only work on CoreString keys is
    // timed.
    const auto keys = core_strings(string_keys(state.range(0)));
    for (auto _ : state) {
        CoreHashTable<CoreString, uint32_t> table;
        uint32_t value = 0;
        for (const CoreString& key : keys) table.add(key, value++);
        benchmark::DoNotOptimize(table.get_count());
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
void std_string_insert(benchmark::State& state) {
    const auto keys = string_keys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<std::string, uint32_t> table;
        uint32_t value = 0;
        // The keys are const, so the map copies each new string, and that copy is part of the
        // measured cost.
        for (const std::string& key : keys) table.insert_or_assign(key, value++);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
void core_string_lookup(benchmark::State& state) {
    const auto keys = core_strings(string_keys(state.range(0)));
    CoreHashTable<CoreString, uint32_t> table;
    insert_all(table, keys);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const CoreString& key : keys) sum += *table.get(key);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
void std_string_lookup(benchmark::State& state) {
    const auto keys = string_keys(state.range(0));
    std::unordered_map<std::string, uint32_t> table;
    insert_all(table, keys);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string& key : keys) sum += table.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}

// --- queues: 8 producers and 8 consumers ---

class MutexDeque {
public:
    void push(uint64_t item) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(item);
    }
    // Never waits: on an empty deque it returns false and leaves out untouched. The empty test,
    // the read and the removal share one lock, so two consumers cannot take the same item.
    bool pop(uint64_t& out) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_items.empty()) return false;
        out = m_items.front();
        m_items.pop_front();
        return true;
    }

private:
    std::mutex m_mutex;
    std::deque<uint64_t> m_items;
};

#if defined(QD_BENCH_HAS_TBB)
// The lock-free peer.
class TbbQueue {
public:
    void push(uint64_t item) { m_items.push(item); }
    bool pop(uint64_t& out) { return m_items.try_pop(out); }

private:
    tbb::concurrent_queue<uint64_t> m_items;
};
#endif

constexpr int QUEUE_PRODUCERS = 8;
constexpr int QUEUE_CONSUMERS = 8;
constexpr uint64_t QUEUE_ITEMS_PER_PRODUCER = 50000;

// Works with any default-constructible Queue that has push and a non-blocking pop returning false
// when nothing was taken. Starting and joining the 16 threads is part of each timed pass.
template <class Queue>
void run_queue(benchmark::State& state) {
    const uint64_t total = QUEUE_PRODUCERS * QUEUE_ITEMS_PER_PRODUCER;
    for (auto _ : state) {
        Queue queue;
        std::atomic<uint64_t> consumed{0};
        std::atomic<uint64_t> checksum{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < QUEUE_PRODUCERS; ++p) {
            // p is captured by value because the loop changes it while earlier threads may still
            // be running.
            threads.emplace_back([&queue, p] {
                // Each producer pushes its own range, so producer 3 sends 150000 to 199999.
                // Together they send every number from 0 to 399999 exactly once, which the
                // checksum relies on.
                for (uint64_t i = 0; i < QUEUE_ITEMS_PER_PRODUCER; ++i) queue.push(uint64_t(p) * QUEUE_ITEMS_PER_PRODUCER + i);
            });
        }
        for (int c = 0; c < QUEUE_CONSUMERS; ++c) {
            threads.emplace_back([&] {
                uint64_t item = 0, sum = 0, count = 0;
                // An empty pop may only mean that the producers are behind, so consumers stop on
                // the shared count instead. Relaxed order is enough because the counter guards no
                // other data.
                while (consumed.load(std::memory_order_relaxed) < total) {
                    if (queue.pop(item)) {
                        sum += item;
                        ++count;
                        consumed.fetch_add(1, std::memory_order_relaxed);
                    } else {
                        std::this_thread::yield();
                    }
                }
                // The sum is kept local and added once per thread, which avoids contention on
                // checksum for each item.
                checksum += sum;
                (void)count;
            });
        }
        // The joins make every consumer's addition visible before the check, and must finish
        // before queue and the counters go out of scope.
        for (std::thread& t : threads) t.join();
        // The sum of 0 to total - 1; for 400000 items that is 79999800000.
        if (checksum.load() != total * (total - 1) / 2) state.SkipWithError("items lost or repeated");
    }
    state.SetItemsProcessed(state.iterations() * total);
}
void core_queue(benchmark::State& state) { run_queue<CoreQueue<uint64_t>>(state); }
void std_queue(benchmark::State& state) { run_queue<MutexDeque>(state); }
#if defined(QD_BENCH_HAS_TBB)
void tbb_queue(benchmark::State& state) { run_queue<TbbQueue>(state); }
#endif

BENCHMARK(core_int_insert)->Arg(256)->Arg(100000);
BENCHMARK(std_int_insert)->Arg(256)->Arg(100000);
BENCHMARK(core_int_lookup)->Arg(256)->Arg(100000);
BENCHMARK(std_int_lookup)->Arg(256)->Arg(100000);
BENCHMARK(core_int_lookup_shuffled)->Arg(100000);
BENCHMARK(std_int_lookup_shuffled)->Arg(100000);
BENCHMARK(core_string_insert)->Arg(256)->Arg(100000);
BENCHMARK(std_string_insert)->Arg(256)->Arg(100000);
BENCHMARK(core_string_lookup)->Arg(256)->Arg(100000);
BENCHMARK(std_string_lookup)->Arg(256)->Arg(100000);
// The work runs in threads the case starts itself, so wall time is used; the main thread's CPU
// time would miss most of it. The item count comes from the constants, so no Arg is given.
BENCHMARK(core_queue)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(std_queue)->UseRealTime()->Unit(benchmark::kMillisecond);
#if defined(QD_BENCH_HAS_TBB)
BENCHMARK(tbb_queue)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    bench_report::RatioReporter reporter("qd_base");
    reporter.add_token_pairs("core_", "std_");
    // tbb_queue lacks the "std_" prefix, so this pair has to be named explicitly.
    reporter.add_pair("queue_vs_tbb", "core_queue", "tbb_queue");
    return reporter.run(argc, argv);
}
