#include "qd_components/component_implementation.h"

#include "qd_components/component_factory.h"
#include "qd_components/component_interface.h"

CORE_IMPLEMENT_CLASS(ComponentImplementation, CoreBaseObject)

ComponentImplementation::ComponentImplementation(ComponentFactory* factory)
    : m_interface(nullptr), m_schema(nullptr), m_factory(factory)
{
}

ComponentImplementation::~ComponentImplementation()
{
    if (m_factory != nullptr) m_factory->notify_dirtiness(this);
}

bool ComponentImplementation::set_components(CoreBaseObject&, const CoreBasicArray<unsigned int>&,
                                             const ComponentCollection&) const
{
    return false;
}

unsigned int ComponentImplementation::get_component_count(const CoreBaseObject&) const
{
    return 0;
}

bool ComponentImplementation::get_modified_components(const CoreBaseObject&, CoreVector<unsigned int>& out) const
{
    out.set_count(0);
    return false;
}

unsigned int ComponentImplementation::find_property(const CoreString& name, const unsigned int& start) const
{
    return m_interface != nullptr ? m_interface->find_property(name, start) : 0xFFFFFFFFu;
}
