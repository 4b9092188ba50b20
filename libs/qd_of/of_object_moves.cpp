// Moving an object to another context, path names of object chains,
// attributes by group, actions, local-attribute queries and the automatic
// group that a group reference gives a plain object.

#include "qd_base/core_log.h"
#include "qd_of/of_action.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

void OfObject::set_context(OfContext& given)
{
    OfContext* context = &given;
    if (context->is_instance() && context->get_source()) context = context->get_source();
    if (!m_context) {
        CORE_LOG_WARNING("OfObject.set_context: '" << get_full_name()
                                                   << "' is an embedded object and cannot be moved to another context.\n");
        return;
    }
    if (context == m_context) return;
    const CoreString old_full_name = get_full_name();
    OfContext* previous = m_context;
    // The rules of the context it leaves stop applying; those of the new one apply.
    OfContext::_unapply_cams(this);
    OfContext::Item item = previous->detach_item(*this);
    if (!item.object) {
        OfContext::_apply_cams(this);
        return;
    }
    previous->send_event("EVT_ID_OF_REMOVE_OBJECT", this, nullptr);
    CoreString name = get_name();
    context->ensure_unique_name(name);
    {
        // The context, the name and the full names change at once: a full
        // name built meanwhile on another thread is the old one or the new.
        NameChange change;
        m_context.store(context, std::memory_order_release);
        store_name(name);
        forget_full_names();
    }
    context->attach_object_item(std::move(item.object));
    OfContext::_apply_cams(this);
    const int flags = context->get_flags();
    set_parent_disabled((flags & (FLAG_DISABLED | FLAG_PARENT_DISABLED | FLAG_SOURCE_DISABLED)) != 0 ||
                        context->is_external());
    CoreString old_name = old_full_name;
    send_event("EVT_ID_OF_OBJECT_RENAME", nullptr, &old_name);
    context->send_event("EVT_ID_OF_ADD_OBJECT", this, nullptr);
    send_event("EVT_ID_OF_OBJECT_CONTEXT_CHANGED");
}

CoreString OfObject::get_path_name(const CoreBasicArray<OfObject*>& objects, const OfContext& context)
{
    CoreString name;
    for (unsigned int i = 0; i < objects.get_count(); ++i) {
        if (i) name += ".";
        name += context.get_object_path(*objects[i]);
    }
    return name;
}

CoreVector<OfAttr*> OfObject::get_group_attributes(const CoreString& group) const
{
    CoreVector<OfAttr*> out;
    for (OfAttr* attr : m_attributes) {
        const OfAttr* source = attr->get_source();
        if ((source ? source : attr)->get_group_name() == group) out.add(attr);
    }
    return out;
}

int OfObject::call_action(const CoreString& name, void* data)
{
    OfAttr* attr = attribute_exists(name);
    if (!attr || attr->get_type() != OfAttr::TYPE_ACTION || attr->get_actions().is_empty()) return 0;
    return attr->get_actions()[0]->call(*this, data);
}

bool OfObject::is_weak_reference_dependency(const unsigned int& index) const
{
    unsigned int i = 0;
    for (const Dependency& dep : m_dependencies) {
        if (i++ != index) continue;
        const OfAttr* attr = dep.attr;
        return dep.kind == DEPENDENCY_REFERENCE && attr && attr->is_weak_referencing();
    }
    return false;
}

bool OfObject::has_saveable_local_attrs() const
{
    if (!has_local_attrs()) return false;
    for (const OfAttr* attr : m_attributes)
        if (attr->is_local() && attr->is_saveable() && attr->get_proto() != attr) return true;
    return has_embedded_objects_with_saveable_local_attrs();
}

bool OfObject::has_embedded_objects_with_local_attrs() const
{
    if (!is_instance()) return false;
    for (const OfObject* embedded : m_embedded_objects)
        if (embedded->is_instance() && (embedded->m_local_attr_count > 0 || embedded->has_embedded_objects_with_local_attrs()))
            return true;
    return false;
}

bool OfObject::has_embedded_objects_with_public_local_attrs() const
{
    if (!is_instance()) return false;
    for (const OfObject* embedded : m_embedded_objects)
        if (embedded->is_instance() &&
            (embedded->m_public_local_attr_count > 0 || embedded->has_embedded_objects_with_public_local_attrs()))
            return true;
    return false;
}

bool OfObject::has_embedded_objects_with_saveable_local_attrs() const
{
    if (!is_instance()) return false;
    for (const OfObject* embedded : m_embedded_objects)
        if (embedded->is_instance() && embedded->has_saveable_local_attrs()) return true;
    return false;
}

// ---- Automatic groups ------------------------------------------------------------------------------

void OfObject::ensure_auto_group(const OfAttr& attr)
{
    if (attr.get_visual_hint() != OfAttr::VISUAL_HINT_GROUP || m_class->is_kindof(CoreString("Group"))) return;
    if (embedded_object_exists("__auto_group__", empty_flags_mask)) return;
    // A plain object referenced as a group is seen through a group of its own holding it.
    OfObject* group = add_embedded_object("__auto_group__", "Group", nullptr, FLAG_READ_ONLY | FLAG_PRIVATE | FLAG_STATIC);
    if (!group) return;
    group->clear_caps();
    if (OfAttr* items = group->attribute_exists("inclusion_items")) items->add_object(this, nullptr);
    group->set_state(0);
    group->send_event("EVT_ID_OF_ITEM_STATE_CHANGE");
}

void OfObject::release_auto_group(const OfAttr& attr)
{
    if (attr.get_visual_hint() != OfAttr::VISUAL_HINT_GROUP || get_state() == STATE_DELETING) return;
    if (!embedded_object_exists("__auto_group__", empty_flags_mask)) return;
    for (const Dependency& dep : m_dependencies) {
        const OfAttr* other = dep.attr;
        if (dep.kind == DEPENDENCY_REFERENCE && other && other->get_visual_hint() == OfAttr::VISUAL_HINT_GROUP) return;
    }
    remove_embedded_object(CoreString("__auto_group__"));
}
