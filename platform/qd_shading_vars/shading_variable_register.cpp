/*
 * Gives each distinct name a stable number in one process-wide register guarded by a mutex. A
 * forced name is numbered at once, while a requested one waits in a pending list and stays unknown
 * to lookups until a flush. Empty names are ignored.
 */
#include "qd_shading_vars/shading_variable_register.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Register {
    std::mutex mutex;
    std::unordered_map<std::string, int> indices;
    std::vector<std::string> pending;

    // Under the lock.
    void add(const std::string& name)
    {
        // Names are never erased, so the size is the next free index: 0, 1, 2 and so on. For a
        // known name emplace changes nothing, and it keeps its first index.
        const int next = static_cast<int>(indices.size());
        indices.emplace(name, next);
    }
};

Register& get_register()
{
    // Built on first use, which C++ makes thread-safe, so callers in other static initialisers can
    // use it.
    static Register s_register;
    return s_register;
}

std::string key(const CoreString& name)
{
    return std::string(name.get_data(), name.get_length());
}

} // namespace

void ShadingVariableRegister::force_name_registration(const CoreString& name)
{
    if (name.is_empty()) return;
    Register& reg = get_register();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.add(key(name));
}

void ShadingVariableRegister::request_name_registration(const CoreString& name)
{
    if (name.is_empty()) return;
    Register& reg = get_register();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.pending.push_back(key(name));
}

void ShadingVariableRegister::flush_pending_names()
{
    Register& reg = get_register();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // Numbers follow request order, and duplicates use up none.
    for (const std::string& name : reg.pending) reg.add(name);
    reg.pending.clear();
}

bool ShadingVariableRegister::is_name_registered(const CoreString& name)
{
    // Takes no lock here: get_name_index locks the same non-recursive mutex.
    return get_name_index(name) >= 0;
}

int ShadingVariableRegister::get_name_index(const CoreString& name)
{
    Register& reg = get_register();
    std::lock_guard<std::mutex> lock(reg.mutex);
    const auto found = reg.indices.find(key(name));
    return found == reg.indices.end() ? -1 : found->second;
}

unsigned int ShadingVariableRegister::get_name_count()
{
    Register& reg = get_register();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return static_cast<unsigned int>(reg.indices.size());
}
