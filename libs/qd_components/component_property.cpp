/*
 * Supplies the class record of a property declaration and the printable names of its types.
 */
#include "qd_components/component_property.h"

const CoreClassInfo& ComponentProperty::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("ComponentProperty", &ComponentProperty::___class_destructor__, &CoreBaseType::class_info());
    return *s_info;
}

CORE_IMPLEMENT_CLASS_DESTRUCTOR(ComponentProperty)

const char* ComponentProperty::get_type_name(const Type& type)
{
    switch (type) {
    case TYPE_BOOL: return "TYPE_BOOL";
    case TYPE_LONG: return "TYPE_LONG";
    case TYPE_DOUBLE: return "TYPE_DOUBLE";
    case TYPE_STRING: return "TYPE_STRING";
    case TYPE_REFERENCE: return "TYPE_REFERENCE";
    }
    // Reached by values outside the enumerators, such as 5 or -1 cast to Type: the switch has no
    // default.
    return "TYPE_UNKNOWN";
}
