#pragma once
// Heap allocations made by this test program, counted by its replacement
// of the global operator new (allocation_count.cpp).

#include <atomic>
#include <cstdint>

std::atomic<uint64_t>& heap_allocation_count();
