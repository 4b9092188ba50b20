/*
 * Wraps the scratchpad's raw allocation so that a failed request is logged before null is
 * returned.
 */
#include "qd_material_kit/material_scratch.h"

#include "qd_base/core_log.h"

void material_scratch_detail::report_failure(const uint64_t& size)
{
    CORE_LOG_ERROR("Physical materials: no scratch memory for " << size
                                                                << " bytes; the sample's lobes are left out.\n");
}

void* scratch_alloc(CoreScratchpadMemory& scratchpad, const uint64_t& size)
{
    // Where size_t has 32 bits, the cast would cut a larger size down.
    void* memory = size > SIZE_MAX ? nullptr : scratchpad.allocate(static_cast<size_t>(size));
    if (!memory) material_scratch_detail::report_failure(size);
    return memory;
}
