#pragma once
// A named node of a tree of schemas. A schema selects an interface and may
// carry implementations of its own that take precedence over the
// interface's. Root schemas belong to the factory; a schema owns its
// children.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_components/component_proxy.h"

class ComponentFactory;
class ComponentImplementation;
class ComponentInterface;

class ComponentSchema : public CoreBaseObject {
public:
    ComponentSchema(const ComponentSchema&) = delete;
    ComponentSchema& operator=(const ComponentSchema&) = delete;
    ~ComponentSchema() override;

    CORE_DECLARE_CLASS(ComponentSchema, CoreBaseObject)

    // A new child; sibling names are not checked, and the factory's
    // find_schema does not see children.
    ComponentSchema* add_schema(const ComponentInterface& interface, const CoreString& name, const CoreString& doc);

    const ComponentInterface& get_interface() const { return *m_interface; }
    const CoreString& get_name() const { return m_name; }
    const CoreString& get_doc() const { return m_doc; }
    const unsigned int& get_id() const { return m_id; }
    const ComponentSchema* get_parent() const { return m_parent; }

    bool has_parent() const { return m_parent != nullptr; }
    bool is_root() const { return m_parent == nullptr; }
    bool has_child() const { return m_children.get_count() != 0; }
    // The number of children; the argument is not used.
    const unsigned int& get_child_count(const unsigned int& unused = 0) const;

    // Unchecked: the index must be below the count, the name must exist.
    ComponentSchema* get_child(const unsigned int& index) { return m_children[index]; }
    const ComponentSchema* get_child(const unsigned int& index) const { return m_children[index]; }
    ComponentSchema* get_child(const CoreString& name);
    const ComponentSchema& get_child(const CoreString& name) const;
    unsigned int find_child(const CoreString& name, const unsigned int& start = 0) const;

    // The schema's own implementation for the class, else the interface's proxy.
    ComponentProxy get_proxy(CoreBaseObject& object) const;
    ComponentProxy get_proxy(CoreBaseObject& object, const CoreClassInfo& class_info) const;

    bool set_implementation(const CoreClassInfo& class_info, ComponentImplementation* implementation);

private:
    friend class ComponentFactory;

    ComponentSchema(const ComponentInterface& interface, const CoreString& name, const CoreString& doc,
                    const ComponentSchema* parent);

    const ComponentInterface* m_interface;
    CoreString m_name;
    CoreString m_doc;
    const ComponentSchema* m_parent;
    CoreVector<ComponentSchema*> m_children;
    unsigned int m_id;
};
