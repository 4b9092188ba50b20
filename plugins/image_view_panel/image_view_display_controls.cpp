// The view-transform list and what the colour management tells it, and the
// plate settings written to the view's own object.

#include <cstdint>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace {

// Keeps m_view_transform in step with the view-transform list and writes plate settings to
// attributes of m_object. List items carry their index as data, with -1 for the default entry. The
// handlers store the name first, then call update_view_transform, which reads it back from the
// view, and redraw last.
const intptr_t s_use_default = -1;

// No selection counts as the default, and the index is tested before the item's data is read.
bool uses_default(const GuiListButton& list)
{
    return list.get_selected_item_index() < 0 ||
           reinterpret_cast<intptr_t>(list.get_selected_item_data()) == s_use_default;
}

}  // namespace

void ImageView::fill_view_transform_list(const CoreString& selected_name)
{
    GuiListButton& list = *m_view_transform_list;
    list.remove_all();
    const CoreBasicArray<CoreString>& names = ColorIO::get_display_view_names();
    // Without any display view the list stays empty and m_view_transform keeps its former value.
    if (names.get_count() == 0) return;
    // The default entry starts out selected, so a selected_name that is no longer offered falls
    // back to it.
    list.add_item("Use Default", true, nullptr, reinterpret_cast<void*>(s_use_default));
    for (unsigned int i = 0; i < names.get_count(); ++i)
        list.add_item(names[i], names[i] == selected_name, nullptr, reinterpret_cast<void*>(intptr_t(i)));
    if (uses_default(list)) m_view_transform = get_application().get_default_view_transform();
    else m_view_transform = list.get_selected_item_name();
}

void ImageView::on_view_transform_selected(GuiListButton& list, const CoreString&, void*)
{
    if (uses_default(list)) m_view_transform = get_application().get_default_view_transform();
    else m_view_transform = list.get_selected_item_name();
    if (!m_gl_widget) return;
    m_gl_widget->update_view_transform();
    redraw();
}

void ImageView::on_lut_list_changed(EventObject&, const CoreString&, void*)
{
    // A copy: the refill removes the item the name comes from.
    const CoreString name = uses_default(*m_view_transform_list) ? CoreString()
                                                                 : CoreString(m_view_transform_list->get_selected_item_name());
    fill_view_transform_list(name);
    if (!m_gl_widget) return;
    m_gl_widget->update_view_transform();
    redraw();
}

void ImageView::on_display_color_space_changed(EventObject&, const CoreString&, void*)
{
    // A transform chosen by name does not depend on the default and is left alone.
    if (!uses_default(*m_view_transform_list)) return;
    m_view_transform = get_application().get_default_view_transform();
    if (!m_gl_widget) return;
    m_gl_widget->update_view_transform();
    redraw();
}

void ImageView::set_plate_fit_mode(unsigned index, int mode)
{
    // 0 is the background and 1 the foreground. A negative index arrives as a large unsigned
    // number and is refused too.
    if (index > 1) return;
    if (OfAttr* attr = m_object->get_attribute(index == 1 ? "foreground_plate_fit_mode" : "background_plate_fit_mode"))
        attr->set_long(mode);
}

void ImageView::set_plate_opacity(int index, double opacity)
{
    if (index != 0 && index != 1) return;
    if (OfAttr* attr = m_object->get_attribute(index == 1 ? "foreground_plate_opacity" : "background_plate_opacity"))
        attr->set_double(opacity);
    if (m_gl_widget) m_gl_widget->redraw();
}
