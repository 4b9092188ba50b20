#pragma once
// The test program replaces the global operator new to count, per thread,
// the allocations made, so tests can show that a path allocates nothing.
long allocations_on_this_thread();
