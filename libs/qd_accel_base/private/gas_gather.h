#pragma once
// Gathering the boxes of many items from their owner: one call on the
// calling thread, or, for 512 items or more when the owner allows it,
// chunks of about 256 items on the workers of a local task manager while
// the calling thread waits.

#include <algorithm>
#include <functional>
#include <memory>

#include "qd_system/sys_thread_task.h"

namespace gas_gather {

class ChunkTask : public SysThreadTask {
public:
    void run(const unsigned int&) override { (*m_call)(m_first, m_count); }

    const std::function<void(unsigned, unsigned)>* m_call = nullptr;
    unsigned m_first = 0;
    unsigned m_count = 0;
};

// call(first, count) for chunks covering [0, count).
inline void in_chunks(const unsigned& count, const bool& parallel, const std::function<void(unsigned, unsigned)>& call)
{
    const unsigned t = count / 256;
    if (t < 2 || !parallel) {
        call(0, count);
        return;
    }
    const unsigned chunk = (count + t - 1) / t;
    std::unique_ptr<ChunkTask[]> tasks = std::make_unique<ChunkTask[]>(t);
    SysThreadTaskManager manager;
    for (unsigned k = 0; k < t && k * chunk < count; ++k) {
        tasks[k].m_call = &call;
        tasks[k].m_first = k * chunk;
        tasks[k].m_count = std::min(chunk, count - k * chunk);
        manager.add_task(tasks[k], false, true);
    }
    manager.wait_until_completed();
}

}  // namespace gas_gather
