#pragma once
// Test support, for a program built with core_allocation_counter.cpp among
// its sources: it replaces the global operator new (every form) to count,
// per thread, the allocations made, so tests can show that a path allocates
// nothing, and to make them fail, so tests can show what a path does then.
#include <new>

long allocations_on_this_thread();

// While it lives, the nth allocation on this thread from its making (1: the
// next) throws std::bad_alloc, and with EVERY_LATER_ONE_FAILS each after it
// too (no memory is left).
class FailedAllocation {
public:
    enum Then { LATER_ONES_WORK, EVERY_LATER_ONE_FAILS };
    explicit FailedAllocation(long nth, const Then& then = LATER_ONES_WORK);
    ~FailedAllocation();
    FailedAllocation(const FailedAllocation&) = delete;
    FailedAllocation& operator=(const FailedAllocation&) = delete;
    // Whether an allocation was refused.
    bool happened() const;
};

// What a call made while the nth allocation from its start was refused did:
// whether an allocation was refused, and whether the call threw for it.
struct FailedCall {
    bool failed;
    bool threw;
};
template <class Call>
FailedCall call_with_failed_allocation(long nth, Call call)
{
    FailedCall result{false, false};
    FailedAllocation failure(nth);
    try {
        call();
    } catch (const std::bad_alloc&) {
        result.threw = true;
    }
    result.failed = failure.happened();
    return result;
}
