#pragma once
// One typed, documented field of a component interface. The type is a
// declaration for the users of the interface: values travel as CoreVariant
// and are neither checked against it nor converted.

#include <cstdint>

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"

class ComponentInterface;

class ComponentProperty : public CoreBaseType {
public:
    enum Type : int32_t {
        TYPE_BOOL = 0,
        TYPE_LONG = 1,
        TYPE_DOUBLE = 2,
        TYPE_STRING = 3,
        TYPE_REFERENCE = 4
    };

    ComponentProperty(const ComponentProperty&) = default;
    ComponentProperty(ComponentProperty&&) noexcept = default;
    ComponentProperty& operator=(const ComponentProperty&) = default;
    ComponentProperty& operator=(ComponentProperty&&) noexcept = default;
    ~ComponentProperty() = default;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    const CoreString& get_name() const { return m_name; }
    const CoreString& get_doc() const { return m_doc; }
    const Type& get_type() const { return m_type; }

    // "TYPE_BOOL" .. "TYPE_REFERENCE", "TYPE_UNKNOWN" for any other value.
    static const char* get_type_name(const Type& type);

private:
    friend class ComponentInterface;

    ComponentProperty() : m_type(TYPE_BOOL) {}
    ComponentProperty(const CoreString& name, const Type& type, const CoreString& doc)
        : m_name(name), m_doc(doc), m_type(type)
    {
    }

    CoreString m_name;
    CoreString m_doc;
    Type m_type;
};
