/*
 * Forwards component reads and writes on one object to the implementation bound to it, once the
 * request has been checked. Reads give the output collection the implementation's interface and
 * one row for each requested component before the implementation fills it. Writes check instead
 * that the input has enough rows and a compatible interface. The implementation's own result is
 * then passed on unchanged.
 */
#include "qd_components/component_proxy.h"

#include "qd_base/core_vector.h"
#include "qd_components/component_collection.h"
#include "qd_components/component_factory.h"
#include "qd_components/component_implementation.h"
#include "qd_components/component_interface.h"

CORE_IMPLEMENT_CLASS(ComponentProxy, CoreBaseObject)

namespace {
// Lists 0 to count - 1, so that a whole-object call takes the same indexed path as a partial one:
// 3 gives {0, 1, 2}, 0 gives an empty list.
CoreVector<unsigned int> all_indices(const unsigned int& count)
{
    CoreVector<unsigned int> indices;
    indices.reserve(count);
    for (unsigned int i = 0; i < count; ++i) indices.add(i);
    return indices;
}
} // namespace

const ComponentInterface* ComponentProxy::get_interface() const
{
    return m_implementation != nullptr ? m_implementation->get_interface() : nullptr;
}

const ComponentSchema* ComponentProxy::get_schema() const
{
    return m_implementation != nullptr ? m_implementation->get_schema() : nullptr;
}

unsigned int ComponentProxy::get_component_count() const
{
    return is_null() ? 0 : m_implementation->get_component_count(*m_instance);
}

bool ComponentProxy::check_component_indices(const CoreBasicArray<unsigned int>& indices) const
{
    // Asked for once, so that all indices are compared with the same count. An empty list passes,
    // and so do repeated indices.
    const unsigned int count = get_component_count();
    for (const unsigned int& index : indices) {
        if (index >= count) return false;
    }
    return true;
}

bool ComponentProxy::init_component_collection(ComponentCollection& out, const unsigned int& count) const
{
    // Without an interface the rows would have no properties, so the read fails before out is
    // touched.
    if (m_implementation == nullptr || m_implementation->get_interface() == nullptr) return false;
    out.set_interface(*m_implementation->get_interface());
    out.set_count(count);
    return true;
}

bool ComponentProxy::accepts(const ComponentCollection& in) const
{
    // Dereferences m_implementation untested: callers must rule out a null proxy first, as their
    // is_null() checks do. Input of a derived interface is accepted for a base one, not the
    // reverse.
    const ComponentInterface* interface = m_implementation->get_interface();
    return interface != nullptr && in.get_interface().is_kindof(*interface);
}

bool ComponentProxy::get_component(const unsigned int& index, ComponentCollection& out) const
{
    if (is_null() || index >= get_component_count()) return false;
    if (!init_component_collection(out, 1)) return false;
    unsigned int one = index;
    return m_implementation->get_components(*m_instance, CoreBasicArray<unsigned int>(&one, 1), out);
}

bool ComponentProxy::get_components(ComponentCollection& out) const
{
    if (is_null()) return false;
    const unsigned int count = get_component_count();
    if (!init_component_collection(out, count)) return false;
    return m_implementation->get_components(*m_instance, all_indices(count), out);
}

bool ComponentProxy::get_components(ComponentCollection& out, Monitorable& monitor) const
{
    if (m_handler != nullptr && m_implementation != nullptr) {
        m_handler->add_monitor_to_implementation(m_implementation, monitor);
    }
    return get_components(out);
}

bool ComponentProxy::get_components(const CoreBasicArray<unsigned int>& indices, ComponentCollection& out) const
{
    // Checked before out is reset, so one bad index leaves the caller's collection as it was.
    if (is_null() || !check_component_indices(indices)) return false;
    if (!init_component_collection(out, indices.get_count())) return false;
    return m_implementation->get_components(*m_instance, indices, out);
}

bool ComponentProxy::set_component(const unsigned int& index, const ComponentCollection& in)
{
    if (is_null() || index >= get_component_count() || !accepts(in)) return false;
    // The implementation reads row 0: an empty collection has none.
    if (in.get_count() == 0) return false;
    unsigned int one = index;
    return m_implementation->set_components(*m_instance, CoreBasicArray<unsigned int>(&one, 1), in);
}

bool ComponentProxy::set_components(const ComponentCollection& in)
{
    if (is_null()) return false;
    const unsigned int count = get_component_count();
    // Surplus input rows are allowed: with 2 components and 5 rows, only indices 0 and 1 are
    // passed on.
    if (in.get_count() < count || !accepts(in)) return false;
    return m_implementation->set_components(*m_instance, all_indices(count), in);
}

bool ComponentProxy::set_components(const CoreBasicArray<unsigned int>& indices, const ComponentCollection& in) const
{
    if (is_null() || in.get_count() < indices.get_count() || !check_component_indices(indices) || !accepts(in)) {
        return false;
    }
    return m_implementation->set_components(*m_instance, indices, in);
}

unsigned int ComponentProxy::find_property(const CoreString& name, const unsigned int& start) const
{
    // The same value as for a name that is not found, so the caller cannot tell the two cases
    // apart.
    if (m_implementation == nullptr || m_implementation->get_interface() == nullptr) return 0xFFFFFFFFu;
    return m_implementation->get_interface()->find_property(name, start);
}
