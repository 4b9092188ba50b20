// Overhead per task (flat and nested) against oneTBB's task_group, for 1, 2,
// 4, 8 and 15 worker threads; the processor time a trickle of tasks costs;
// lock acquire/release (uncontended and contended) against std::mutex. Each
// pair runs on the same machine in the same run; the ratios are printed at
// the end (our time / peer time: below 1 means faster).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

#include "bench_report/bench_report.h"

namespace {

// Times the task system and the lock against their peers with matching pairs of benchmarks. The
// flat pair adds all tasks from one thread, the nested pair grows a binary tree of tasks that wait
// for their children, and the trickle pair charges processor time instead of elapsed time. Worker
// counts come in as the benchmark argument, and managers and arenas are set up before the timed
// loop. The lock pair shares global locks and one counter among the benchmark threads. The name
// endings _Qd, _Tbb and _Std matter, as main pairs the results by them.
constexpr unsigned int s_flat_tasks = 1000000;
constexpr unsigned int s_leaves = 1000000;
// The trickle: one task every 10 ms for 3 s.
constexpr unsigned int s_trickle_tasks = 300;
constexpr unsigned int s_trickle_gap_ms = 10;

// The smallest possible task: the memory clobber keeps the body from being optimised away, so the
// time measured is nearly all scheduling.
class EmptyTask : public SysThreadTask {
public:
    void run(const unsigned int&) override { benchmark::ClobberMemory(); }
};

// A manager of its own for each worker count, its workers started before the
// timing begins. Our waiting thread only adds and waits; oneTBB's arena of
// the same count has the waiting thread as one of its threads.
std::unique_ptr<SysThreadManager> started_manager(const unsigned int& workers)
{
    auto manager = std::make_unique<SysThreadManager>(workers);
    SysThreadTaskManager tm(manager.get());
    // One task per worker, waited for here, so that the manager has already run work before a
    // caller starts timing.
    for (unsigned int i = 0; i < workers; ++i) tm.add_task(*new EmptyTask());
    tm.wait_until_completed();
    return manager;
}

void BM_Flat_Qd(benchmark::State& state)
{
    const std::unique_ptr<SysThreadManager> m = started_manager(static_cast<unsigned int>(state.range(0)));
    for (auto _ : state) {
        // The task manager is made per iteration on top of the long-lived manager, so its set-up
        // is timed but thread creation is not.
        SysThreadTaskManager tm(m.get());
        for (unsigned int i = 0; i < s_flat_tasks; ++i) tm.add_task(*new EmptyTask());
        tm.wait_until_completed();
    }
    state.SetItemsProcessed(state.iterations() * s_flat_tasks);
}

void BM_Flat_Tbb(benchmark::State& state)
{
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    // Sets the arena up now; otherwise the first execute would do it inside the timed loop.
    arena.initialize();
    for (auto _ : state) {
        arena.execute([] {
            tbb::task_group group;
            for (unsigned int i = 0; i < s_flat_tasks; ++i) group.run([] { benchmark::ClobberMemory(); });
            group.wait();
        });
    }
    state.SetItemsProcessed(state.iterations() * s_flat_tasks);
}

// Covers the half-open range from begin to end and halves it until one leaf is left. The range
// must not be empty: a size of zero would never reach the leaf case and would split forever. For
// example, 0 to 5 splits at 2 into 0 to 2 and 2 to 5.
class SplitTask : public SysThreadTask {
public:
    SplitTask(unsigned int begin, unsigned int end) : m_begin(begin), m_end(end) {}
    void run(const unsigned int&) override
    {
        if (m_end - m_begin == 1) {
            benchmark::ClobberMemory();
            return;
        }
        const unsigned int middle = m_begin + (m_end - m_begin) / 2;
        // The parent blocks inside its own run until both halves are done, so waiting from within
        // a task is part of what is measured.
        SysThreadTaskManager tm;
        tm.add_task(*new SplitTask(m_begin, middle));
        tm.add_task(*new SplitTask(middle, m_end));
        tm.wait_until_completed();
    }

private:
    unsigned int m_begin, m_end;
};

void BM_Nested_Qd(benchmark::State& state)
{
    const std::unique_ptr<SysThreadManager> m = started_manager(static_cast<unsigned int>(state.range(0)));
    for (auto _ : state) {
        SysThreadTaskManager tm(m.get());
        tm.add_task(*new SplitTask(0, s_leaves));
        tm.wait_until_completed();
    }
    // Only leaves count as items. A tree with 1000000 leaves also runs 999999 splitting tasks,
    // whose cost is thus spread over the leaves.
    state.SetItemsProcessed(state.iterations() * s_leaves);
}

// Same split rule and leaf work as SplitTask, so both sides build the same tree; here too the
// range must hold at least one leaf.
void tbb_split(unsigned int begin, unsigned int end)
{
    if (end - begin == 1) {
        benchmark::ClobberMemory();
        return;
    }
    const unsigned int middle = begin + (end - begin) / 2;
    tbb::task_group group;
    group.run([=] { tbb_split(begin, middle); });
    group.run([=] { tbb_split(middle, end); });
    group.wait();
}

void BM_Nested_Tbb(benchmark::State& state)
{
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    arena.initialize();
    for (auto _ : state) {
        arena.execute([] {
            tbb::task_group group;
            group.run([] { tbb_split(0, s_leaves); });
            group.wait();
        });
    }
    state.SetItemsProcessed(state.iterations() * s_leaves);
}

// Adds user and system time over all threads of the process. With 1.25 s user and 0.5 s system,
// the whole seconds give 1 and the microseconds 750000, so the result is 1.75.
double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The trickle's "time" is the processor time of the whole process while
// it runs: what idle workers burn between the tasks.
void BM_Trickle_Qd(benchmark::State& state)
{
    const std::unique_ptr<SysThreadManager> m = started_manager(static_cast<unsigned int>(state.range(0)));
    for (auto _ : state) {
        const double start = process_cpu_seconds();
        SysThreadTaskManager tm(m.get());
        for (unsigned int i = 0; i < s_trickle_tasks; ++i) {
            tm.add_task(*new EmptyTask());
            // The adding thread sleeps and uses almost no processor time, so what idle workers
            // spend between tasks stands out in the total.
            sys_sleep(s_trickle_gap_ms);
        }
        tm.wait_until_completed();
        // Manual timing needs this call in each iteration. It comes after the wait, so the last
        // task's cost is included.
        state.SetIterationTime(process_cpu_seconds() - start);
    }
}

void BM_Trickle_Tbb(benchmark::State& state)
{
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    arena.initialize();
    for (auto _ : state) {
        const double start = process_cpu_seconds();
        tbb::task_group group;
        for (unsigned int i = 0; i < s_trickle_tasks; ++i) {
            // The group lives outside the arena, so both run and wait go through execute;
            // otherwise the work would go to the calling thread's own arena rather than the one
            // with the chosen thread count.
            arena.execute([&group] { group.run([] { benchmark::ClobberMemory(); }); });
            sys_sleep(s_trickle_gap_ms);
        }
        arena.execute([&group] { group.wait(); });
        state.SetIterationTime(process_cpu_seconds() - start);
    }
}

SysThreadLock s_lock;
std::mutex s_mutex;
// Guarded by whichever lock the running benchmark uses. It gives the critical section a small
// shared write, so contending threads also compete for this value.
long long s_counter = 0;

void BM_Lock_Qd(benchmark::State& state)
{
    for (auto _ : state) {
        s_lock.lock_short();
        ++s_counter;
        s_lock.unlock();
    }
    benchmark::DoNotOptimize(s_counter);
}

void BM_Lock_Std(benchmark::State& state)
{
    for (auto _ : state) {
        s_mutex.lock();
        ++s_counter;
        s_mutex.unlock();
    }
    benchmark::DoNotOptimize(s_counter);
}

// Registers one run per worker count; the benchmarks read the count back as range(0).
void worker_sweep(benchmark::internal::Benchmark* bench)
{
    for (const int workers : {1, 2, 4, 8, 15}) bench->Arg(workers);
}

}  // namespace

// Wall time is used because the work happens largely on worker threads, which the calling thread's
// processor time would miss.
BENCHMARK(BM_Flat_Qd)->Apply(worker_sweep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flat_Tbb)->Apply(worker_sweep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Nested_Qd)->Apply(worker_sweep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Nested_Tbb)->Apply(worker_sweep)->Unit(benchmark::kMillisecond)->UseRealTime();
// A single iteration, because the measured processor time can be tiny and the library would
// otherwise repeat the three-second trickle many times to reach its minimum time.
BENCHMARK(BM_Trickle_Qd)->Arg(15)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trickle_Tbb)->Arg(15)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lock_Qd)->UseRealTime();
BENCHMARK(BM_Lock_Std)->UseRealTime();
// With several threads, wall time also counts the time a thread spends blocked on the lock, which
// processor time would leave out.
BENCHMARK(BM_Lock_Qd)->Threads(4)->UseRealTime();
BENCHMARK(BM_Lock_Std)->Threads(4)->UseRealTime();
BENCHMARK(BM_Lock_Qd)->Threads(16)->UseRealTime();
BENCHMARK(BM_Lock_Std)->Threads(16)->UseRealTime();

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_system_threads");
    // Two calls, since the task benchmarks have a _Tbb peer and the lock benchmarks a _Std one.
    reporter.add_token_pairs("_Qd", "_Tbb");
    reporter.add_token_pairs("_Qd", "_Std");
    return reporter.run(argc, argv);
}
