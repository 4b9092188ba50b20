#include "qd_base/core_base_object.h"

#include <mutex>
#include <unordered_map>
#include <string>

namespace {

// Descriptors by name; both live until the process ends.
struct ClassRegistry {
    std::mutex mutex;
    std::unordered_map<std::string, const CoreClassInfo*> by_name;
};

ClassRegistry& registry()
{
    static ClassRegistry* s_registry = new ClassRegistry;
    return *s_registry;
}

} // namespace

const CoreClassInfo* CoreClassInfo::new_class(const char* name, CoreClassDestructor destructor, const CoreClassInfo* base,
                                              CoreClassInitializer init)
{
    CoreClassInfo* info = new CoreClassInfo(name, destructor, base);
    if (init) init(*info);
    ClassRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A later class of the same name does not hide the first.
    r.by_name.emplace(std::string(info->m_name.get_data(), info->m_name.get_length()), info);
    return info;
}

const CoreClassInfo* CoreClassInfo::get_class(const CoreBasicString& name)
{
    ClassRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.by_name.find(std::string(name.get_data(), name.get_length()));
    return it == r.by_name.end() ? nullptr : it->second;
}

bool CoreClassInfo::is_kindof(const CoreClassInfo& other) const
{
    for (const CoreClassInfo* c = this; c; c = c->m_base)
        if (c == &other) return true;
    return false;
}

void CoreClassInfo::destroy(void* object, const bool& is_array) const
{
    if (object && m_destructor) m_destructor(object, is_array);
}

const CoreClassInfo& CoreBaseType::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("CoreBaseType", &CoreBaseType::___class_destructor__, nullptr, nullptr);
    return *s_info;
}

CORE_IMPLEMENT_CLASS_DESTRUCTOR(CoreBaseType)
CORE_IMPLEMENT_CLASS(CoreBaseObject, CoreBaseType)
