/*
 * Builds and searches a tree of named schemas, and turns a schema and an object into a proxy. Ids,
 * registration and the lookup of implementations go through the handler of the interface's
 * factory, so these calls need that factory to be alive.
 */
#include "qd_components/component_schema.h"

#include "qd_components/component_factory.h"
#include "qd_components/component_interface.h"

CORE_IMPLEMENT_CLASS(ComponentSchema, CoreBaseObject)

ComponentSchema::ComponentSchema(const ComponentInterface& interface, const CoreString& name, const CoreString& doc,
                                 const ComponentSchema* parent)
    : m_interface(&interface), m_name(name), m_doc(doc), m_parent(parent)
{
    // Roots and children draw from the same handler: a root, two children and a grandchild made in
    // that order get 0, 1, 2 and 3.
    m_id = interface.get_factory().get_handler()->add_schema();
}

ComponentSchema::~ComponentSchema()
{
    // Each child deletes its own children in turn, so pointers into the subtree end here too.
    for (ComponentSchema* child : m_children) delete child;
}

ComponentSchema* ComponentSchema::add_schema(const ComponentInterface& interface, const CoreString& name,
                                             const CoreString& doc)
{
    ComponentSchema* child = new ComponentSchema(interface, name, doc, this);
    m_children.add(child);
    return child;
}

const unsigned int& ComponentSchema::get_child_count(const unsigned int&) const
{
    return m_children.get_count();
}

ComponentSchema* ComponentSchema::get_child(const CoreString& name)
{
    return get_child(find_child(name, 0));
}

const ComponentSchema& ComponentSchema::get_child(const CoreString& name) const
{
    return *get_child(find_child(name, 0));
}

unsigned int ComponentSchema::find_child(const CoreString& name, const unsigned int& start) const
{
    // Siblings may share a name; passing the last hit plus one finds the next. A start at or past
    // the count gives the not-found value.
    for (unsigned int i = start; i < m_children.get_count(); ++i) {
        if (m_children[i]->get_name() == name) return i;
    }
    return 0xFFFFFFFFu;
}

ComponentProxy ComponentSchema::get_proxy(CoreBaseObject& object) const
{
    return get_proxy(object, object.get_class_info());
}

ComponentProxy ComponentSchema::get_proxy(CoreBaseObject& object, const CoreClassInfo& class_info) const
{
    ComponentFactoryHandler* handler = m_interface->get_factory().get_handler();
    if (const ComponentImplementation* implementation = handler->get_implementation(*this, class_info)) {
        return ComponentProxy(&object, implementation, handler);
    }
    // The interface's answer goes by the object's own class.
    return m_interface->get_proxy(object);
}

bool ComponentSchema::set_implementation(const CoreClassInfo& class_info, ComponentImplementation* implementation)
{
    return m_interface->get_factory().get_handler()->set_implementation(*this, class_info, implementation);
}
