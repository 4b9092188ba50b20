/*
 * Keeps a displacement's off flag and bound in step with its object's attributes. Construction,
 * loading and a change of "enable" or "bound" each run the base class's handler first and then
 * read_object, which reads both attributes again.
 */
#include "qd_modules/module_displacement.h"

#include <atomic>

#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

uint64_t ModuleDisplacement::next_unique_id()
{
    static std::atomic<uint64_t> s_next{0};
    // fetch_add returns the value before the addition, so the first id is 1. Relaxed order is
    // enough because only uniqueness matters.
    return s_next.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ModuleDisplacement::module_constructor(OfObject& object)
{
    ModuleProjectItem::module_constructor(object);
    read_object();
}

void ModuleDisplacement::on_deserialize(const CoreVersion& version, const ParserGroup& group,
                                        const OfSerialOptions& options)
{
    ModuleProjectItem::on_deserialize(version, group, options);
    read_object();
}

void ModuleDisplacement::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    ModuleProjectItem::on_attribute_change(attr, dirtiness, flags);
    const CoreString& name = attr.get_name();
    if (name == "enable" || name == "bound") read_object();
}

void ModuleDisplacement::read_object()
{
    const OfObject* object = get_object();
    if (!object) return;
    // Set by hand where the object has no such attributes.
    if (const OfAttr* enable = object->attribute_exists("enable");
        enable && enable->get_type() == OfAttr::TYPE_BOOL && enable->get_value_count())
        set_off(!enable->get_bool(0));
    // Anything but exactly three doubles leaves the previous bound standing.
    if (const OfAttr* bound = object->attribute_exists("bound");
        bound && bound->get_type() == OfAttr::TYPE_DOUBLE && bound->get_value_count() == 3)
        set_bound(RUzuzVec3<double>(bound->get_double(0), bound->get_double(1), bound->get_double(2)));
}
