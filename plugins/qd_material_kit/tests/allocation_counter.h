#pragma once
// The test program replaces the global operator new: it counts, per
// thread, the allocations made (so tests can show that a path allocates
// nothing), and refuses any request above 1 GiB as an exhausted machine
// would (bad_alloc, or null from the nothrow forms), which the sanitizers'
// own allocator would instead end the process on.
long allocations_on_this_thread();
