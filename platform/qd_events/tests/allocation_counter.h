#pragma once
// The test program replaces the global operator new to count, per thread,
// the allocations made, so tests can show that a path allocates nothing, and
// to make one of them fail, so tests can show what a path does then.
long allocations_on_this_thread();

// While it lives, the nth allocation on this thread from its making (1: the
// next) throws std::bad_alloc.
class FailedAllocation {
public:
    explicit FailedAllocation(long nth);
    ~FailedAllocation();
    FailedAllocation(const FailedAllocation&) = delete;
    FailedAllocation& operator=(const FailedAllocation&) = delete;
    // Whether that allocation was asked for.
    bool happened() const;
};
