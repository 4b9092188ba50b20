#pragma once
// Hints to the system about how fresh memory will be used.

#include <cstddef>

namespace SysMemory {

// Asks for huge pages behind the whole huge pages inside [data, data + bytes)
// of memory not yet written, so that its first writes fault one huge page at
// a time instead of one page at a time; a hint only (nothing when bytes is
// below kHugeAdviceBytes or the system has no such pages), the contents are
// unchanged.
void advise_huge_pages(void* data, const size_t& bytes);

// Smaller blocks are not advised: at most a huge page of them would change.
constexpr size_t kHugeAdviceBytes = size_t(4) << 20;

}  // namespace SysMemory
