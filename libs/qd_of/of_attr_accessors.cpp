// Small metadata reads and writes of attributes: flag tests, range bounds,
// type shapes and the documentation the class holds.
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"

// Answers questions about an attribute from state held in three places: packed bits on the
// attribute, limits in the shared definition and text in the object's class. The setters change
// one bit and leave its neighbours as they were, and they raise no event.
void OfAttr::set_slider(const bool& slider)
{
    m_flags = slider ? (m_flags | FLAG_SLIDER) : (m_flags & ~static_cast<uint32_t>(FLAG_SLIDER));
}

void OfAttr::set_overridable(const bool& overridable)
{
    m_state = static_cast<uint16_t>(overridable ? (m_state | STATE_OVERRIDABLE) : (m_state & ~STATE_OVERRIDABLE));
}

// Enumerations, strings and other types answer false, even where a number could be read from them.
bool OfAttr::is_numeric_type() const
{
    const Type type = get_type();
    return type == TYPE_BOOL || type == TYPE_LONG || type == TYPE_DOUBLE;
}

// The shape comes from type and count together, so three booleans pass here just as three doubles
// do.
bool OfAttr::is_vec3d() const { return is_numeric_type() && get_value_count() == 3; }
bool OfAttr::is_vec4d() const { return is_numeric_type() && get_value_count() == 4; }

// The four bounds come straight from the definition, whether or not the attribute has a range
// switched on.
double OfAttr::get_numeric_range_min() const { return m_def->range_min; }
double OfAttr::get_numeric_range_max() const { return m_def->range_max; }
double OfAttr::get_ui_range_min() const { return m_def->ui_range_min; }
double OfAttr::get_ui_range_max() const { return m_def->ui_range_max; }

// The text belongs to the class and is looked up by the attribute's name.
const CoreString& OfAttr::get_doc() const { return m_object->get_class().get_attr_doc(get_name(), true); }
