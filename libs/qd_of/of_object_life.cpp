// A new object's attributes made from its source in one go, an attribute's
// arrival, and the test that lets an object's sleep and wake skip what each
// attribute would ask.
#include <algorithm>

#include "qd_of/of_app.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_expression_state.h"
#include "qd_of/private/of_object_busy.h"
#include "qd_of/private/of_read_scope.h"

bool OfObject::changes_at_once() const
{
    const OfApp& app = get_application();
    return !app.is_evaluating() && (of_read_scope::is_app_thread(app) || app.is_app_thread());
}

namespace {

// Whether anything would hear an attribute of the object arrive (the
// expression bindings alone on the factory do not when no expression waits
// for an attribute's path).
const EventObject::NameMark& attr_added_mark()
{
    static const EventObject::NameMark s_mark(CoreString("EVT_ID_OF_OBJECT_ATTR_ADDED"));
    return s_mark;
}

// object_hears: whether the object's own listeners may hear the arrival;
// mark: attr_added_mark(), asked once by the caller.
bool is_attr_added_heard(const OfObject& object, const EventObject::NameMark& mark, const bool& object_hears)
{
    if (object_hears) return true;
    const OfObjectFactory& factory = object.get_factory();
    if (!factory.may_have_handlers(mark)) return false;
    if (!OfExpression::binding_ignores_attr_added(factory)) return true;
    // The one thing the bindings do for an arrival nobody else hears.
    OfExpression::bump_binding_generation();
    return false;
}

} // namespace

void OfObject::attach_attribute(OfAttr* attr)
{
    if (!attr) return;
    if (!is_proto()) attr->initialize();
    append_attribute(attr);
    static const CoreString added("EVT_ID_OF_OBJECT_ATTR_ADDED");
    // Each declaration a read makes arrives here: the send is skipped when
    // nothing but the bindings' generation would see it.
    const EventObject::NameMark& mark = attr_added_mark();
    if (!m_instances.is_empty() || is_attr_added_heard(*this, mark, is_heard(mark, false)))
        send_event(added, attr, attr);
    for (OfObject* instance : m_instances) {
        if (OfAttr* mirror = instance->attribute_exists(attr->get_name())) mirror->ensure_source();
        else instance->attach_attribute(new OfAttr(*instance, *attr));
    }
}

void OfObject::add_source_attributes(const OfObject& proto)
{
    const unsigned int count = proto.get_attribute_count();
    m_attributes.reserve(count);
    // While nobody hears an attribute arrive nothing runs between two: the
    // evaluation stop and the replay made for one hold for the next.
    bool quiet = false;
    const EventObject::NameMark& mark = attr_added_mark();
    for (unsigned int i = 0; i < count; ++i) {
        // In order while nothing else added attributes meanwhile.
        if (m_attributes.get_count() == i && m_source && i < m_source->m_attributes.get_count()) {
            if (!quiet) {
                stop_evaluation_if_busy(*this);
                get_factory().flush();
            }
            OfAttr* attr = new OfAttr(*this, *m_source->m_attributes[i]);
            if (!quiet)
                quiet = m_instances.is_empty() && !is_attr_added_heard(*this, mark, is_heard(mark, false));
            if (!quiet) {
                attach_attribute(attr);
                continue;
            }
            if (!is_proto()) attr->initialize();
            if (i > 0 || m_attribute_positions) {
                append_attribute(attr);
                continue;
            }
            // From the first on, quietly: each is made from the source's at
            // its own place, so the list follows the source's names by
            // construction and needs neither the per-arrival check nor
            // positions of its own.
            m_attributes.add(attr);
            const unsigned int end = std::min(count, m_source->m_attributes.get_count());
            const bool initialized = !is_proto();
            OfAttr* const* from = m_source->m_attributes.get_data();
            for (++i; i < end; ++i) {
                OfAttr* copy = new OfAttr(*this, *from[i]);
                if (initialized) copy->initialize();
                m_attributes.add(copy);
            }
            --i;
            continue;
        }
        quiet = false;
        const OfAttr* attr = proto.get_attribute(i);
        add_attribute(attr->get_name(), attr->get_type(), attr->get_container(), attr->get_visual_hint(),
                      attr->get_group_name());
    }
}
