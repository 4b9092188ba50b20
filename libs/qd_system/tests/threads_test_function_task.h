#pragma once
// A task that runs a function: the tests write their task bodies in place.

#include <functional>
#include <utility>

#include "qd_system/sys_thread_task.h"

class FunctionTask : public SysThreadTask {
public:
    explicit FunctionTask(std::function<void(unsigned int)> body) : m_body(std::move(body)) {}
    void run(const unsigned int& thread_index) override { m_body(thread_index); }

private:
    std::function<void(unsigned int)> m_body;
};
