#include "qd_system/sys_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace SysMemory {

void advise_huge_pages(void* data, const size_t& bytes)
{
#ifdef MADV_HUGEPAGE
    if (!data || bytes < kHugeAdviceBytes) return;
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
    // Only whole huge pages: the pages at the block's ends may be shared
    // with other blocks of the heap. A refusal leaves ordinary pages.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace SysMemory
