// Overhead per task (flat and nested) against oneTBB's task_group, and lock
// acquire/release (uncontended and contended) against std::mutex. Each pair
// runs on the same machine in the same run; the ratios are printed at the end
// (our time / peer time: below 1 means faster).

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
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

constexpr unsigned int s_flat_tasks = 1000000;
constexpr unsigned int s_leaves = 1000000;

unsigned int worker_count() { return sys_get_hardware_core_count(); }

SysThreadManager& manager()
{
    static SysThreadManager s_manager(worker_count());
    return s_manager;
}

tbb::global_control& tbb_threads()
{
    static tbb::global_control s_control(tbb::global_control::max_allowed_parallelism, worker_count());
    return s_control;
}

class EmptyTask : public SysThreadTask {
public:
    void run(const unsigned int&) override { benchmark::ClobberMemory(); }
};

void BM_Flat_Qd(benchmark::State& state)
{
    SysThreadManager& m = manager();
    for (auto _ : state) {
        SysThreadTaskManager tm(&m);
        for (unsigned int i = 0; i < s_flat_tasks; ++i) tm.add_task(*new EmptyTask());
        tm.wait_until_completed();
    }
    state.SetItemsProcessed(state.iterations() * s_flat_tasks);
}

void BM_Flat_Tbb(benchmark::State& state)
{
    tbb_threads();
    for (auto _ : state) {
        tbb::task_group group;
        for (unsigned int i = 0; i < s_flat_tasks; ++i) group.run([] { benchmark::ClobberMemory(); });
        group.wait();
    }
    state.SetItemsProcessed(state.iterations() * s_flat_tasks);
}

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
    SysThreadManager& m = manager();
    for (auto _ : state) {
        SysThreadTaskManager tm(&m);
        tm.add_task(*new SplitTask(0, s_leaves));
        tm.wait_until_completed();
    }
    state.SetItemsProcessed(state.iterations() * s_leaves);
}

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
    tbb_threads();
    for (auto _ : state) {
        tbb::task_group group;
        group.run([] { tbb_split(0, s_leaves); });
        group.wait();
    }
    state.SetItemsProcessed(state.iterations() * s_leaves);
}

SysThreadLock s_lock;
std::mutex s_mutex;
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

}  // namespace

BENCHMARK(BM_Flat_Qd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flat_Tbb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Nested_Qd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Nested_Tbb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lock_Qd)->UseRealTime();
BENCHMARK(BM_Lock_Std)->UseRealTime();
BENCHMARK(BM_Lock_Qd)->Threads(4)->UseRealTime();
BENCHMARK(BM_Lock_Std)->Threads(4)->UseRealTime();
BENCHMARK(BM_Lock_Qd)->Threads(16)->UseRealTime();
BENCHMARK(BM_Lock_Std)->Threads(16)->UseRealTime();

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_system_threads");
    reporter.add_token_pairs("_Qd", "_Tbb");
    reporter.add_token_pairs("_Qd", "_Std");
    return reporter.run(argc, argv);
}
