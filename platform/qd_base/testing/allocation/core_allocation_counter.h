#pragma once
// Test support, for a program built with core_allocation_counter.cpp among
// its sources: it replaces the global operator new (every form) to count,
// per thread, the allocations made, so tests can show that a path allocates
// nothing, and to make them fail, so tests can show what a path does then.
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
