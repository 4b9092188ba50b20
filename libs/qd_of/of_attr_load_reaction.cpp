// The reaction of an attribute once its object has been read: the object and
// its module see each change the read recorded, instances that read the same
// values and the attributes it overrides are told, and nothing is raised.
// The records stay for the wake that ends the read.
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_attr_storage.h"

void OfAttr::on_attribute_change(int& dirtiness, const int& flags)
{
    flush_queue();
    const int given = dirtiness;
    if (m_runtime) {
        const int32_t previous = m_runtime->current;
        for (unsigned int e = 0; m_runtime && e < m_runtime->events.get_count(); ++e) {
            if (m_runtime->events[e].m_type == OfAttrEvent::TYPE_SLEEP_MARKER) continue;
            m_runtime->current = static_cast<int32_t>(e);
            m_object->on_attribute_change(*this, dirtiness, flags);
            if (!m_runtime) break;
            if (m_object->get_instances().is_empty()) continue;
            const OfAttrEvent event = m_runtime->events[e];
            CoreVector<OfObject*> instances;  // a follower's handlers may change the list
            for (OfObject* instance : m_object->get_instances()) instances.add(instance);
            for (OfObject* instance : instances) {
                OfAttr* follower = instance->attribute_exists(get_name());
                if (!follower || follower == this || follower->is_local()) continue;
                if (follower->get_type() == TYPE_OBJECT) follower->synchronize_instance2(event, given, flags);
                follower->get_runtime().events.add(event);
                follower->send_dirtiness(given, flags);
            }
        }
        if (m_runtime) m_runtime->current = previous;
    }
    if (is_override()) {
        CoreVector<OfAttr*> users;
        get_override_users(users);
        for (OfAttr* user : users) user->on_attribute_change(dirtiness, flags);
    }
    release_runtime_if_idle();
}
