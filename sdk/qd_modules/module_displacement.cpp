#include "qd_modules/module_displacement.h"

#include <atomic>

uint64_t ModuleDisplacement::next_unique_id()
{
    static std::atomic<uint64_t> s_next{0};
    return s_next.fetch_add(1, std::memory_order_relaxed) + 1;
}
