#include "qd_components/component_interface.h"

#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_components/component_factory.h"

CORE_IMPLEMENT_CLASS(ComponentInterface, CoreBaseObject)

ComponentInterface::ComponentInterface(ComponentFactory& factory) : m_factory(&factory), m_id(0xFFFFFFFFu) {}

bool ComponentInterface::init(const CoreBasicArray<const ComponentInterface*>& bases, const CoreString& name,
                              const CoreString& doc)
{
    for (const ComponentInterface* base : bases) {
        for (const ComponentProperty& property : base->m_properties) {
            const unsigned int found = find_property(property.get_name(), 0);
            if (found != 0xFFFFFFFFu && m_properties[found].get_type() != property.get_type()) {
                CORE_LOG_ERROR("Can't declare interface as property '" << property.get_name() << "' is shadowed\n");
                return false;
            }
            // A name reached twice with the same type is listed twice; lookups find the first.
            m_properties.add(property);
        }
    }
    m_name = name;
    m_doc = doc;
    m_id = m_factory->get_handler()->add_interface();
    m_interfaces.copy_from(bases);
    return true;
}

bool ComponentInterface::add_property(const CoreString& name, const ComponentProperty::Type& type, const CoreString& doc)
{
    if (find_property(name, 0) != 0xFFFFFFFFu) {
        CORE_LOG_ERROR("Can't add shadow property '" << name << "'\n");
        return false;
    }
    m_properties.add(ComponentProperty(name, type, doc));
    return true;
}

unsigned int ComponentInterface::find_property(const CoreString& name, const unsigned int& start) const
{
    for (unsigned int i = start; i < m_properties.get_count(); ++i) {
        if (m_properties[i].get_name() == name) return i;
    }
    return 0xFFFFFFFFu;
}

const ComponentProperty& ComponentInterface::get_property(const CoreString& name) const
{
    return get_property(find_property(name, 0));
}

namespace {
bool kind_walk(const ComponentInterface& current, const ComponentInterface& other,
               CoreHashTable<const ComponentInterface*, bool>& visited)
{
    visited.set(&current, true);
    for (const ComponentInterface* base : current.get_interfaces()) {
        if (visited.contains(base)) continue;
        if (base == &other || kind_walk(*base, other, visited)) return true;
    }
    return false;
}
} // namespace

bool ComponentInterface::is_kindof(const ComponentInterface& other) const
{
    if (this == &other) return true;
    CoreHashTable<const ComponentInterface*, bool> visited;
    return kind_walk(*this, other, visited);
}

bool ComponentInterface::is_kindof(const CoreString& name) const
{
    const ComponentInterface* other = m_factory->find_interface(name);
    return other != nullptr && is_kindof(*other);
}

ComponentProxy ComponentInterface::get_proxy(CoreBaseObject& object) const
{
    return get_proxy(object, object.get_class_info());
}

ComponentProxy ComponentInterface::get_proxy(CoreBaseObject& object, const CoreClassInfo& class_info) const
{
    ComponentFactoryHandler* handler = m_factory->get_handler();
    return ComponentProxy(&object, handler->get_implementation(*this, class_info), handler);
}

bool ComponentInterface::set_implementation(const CoreClassInfo& class_info, ComponentImplementation* implementation)
{
    return m_factory->get_handler()->set_implementation(*this, class_info, implementation);
}
