/*
 * Hands each name and text to the canvas as a one-element vector, a null text as empty.
 */
#include "qd_tile_cache_items/meta_data_setter.h"

#include "qd_base/core_string.h"
#include "qd_img/image_canvas.h"

void MetaDataSetterImageCanvas::set_value(const char* name, const char* value)
{
    if (!m_canvas || !name) return;
    m_values[0] = CoreVariant(CoreString(value ? value : ""));
    m_canvas->add_meta_data(CoreString(name), m_values);
}
