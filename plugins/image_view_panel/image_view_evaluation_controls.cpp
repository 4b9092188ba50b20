// The image view's evaluation controls: automatic evaluation and the one
// forced refresh (from the module's toolbar), the minimum quality of
// progressive renders and the image's sampling quality.

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/image_view_status_widget.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace {
intptr_t from_data(void* data) { return reinterpret_cast<intptr_t>(data); }
} // namespace

bool ImageView::on_auto_evaluation(const bool& enabled)
{
    m_auto_evaluation = enabled;
    const int index = m_history_list ? m_history_list->get_selected_item_index() : 0;
    const int data = m_history_list && index >= 0 ? int(from_data(m_history_list->get_selected_item_data())) : 0;
    if (!enabled) {
        m_forced_evaluation = false;
        stop_evaluation();
        set_status_ready(true);
        m_rendering = false;
    } else if (is_shown() && index < 1) {
        start_evaluation();
        redraw();
    } else if (!is_shown() && index < 1) {
        m_evaluation_deferred = true;
    }
    // Recomputes whether the live display is off for the new state.
    show_history_entry(index != 0 ? data : 0);
    return true;
}

void ImageView::refresh()
{
    const int index = m_history_list ? m_history_list->get_selected_item_index() : 0;
    // Never while a history image is on display.
    if (is_shown() && index < 1) {
        m_forced_evaluation = true;
        // The levels of this evaluation reach the display.
        m_live_display_off = false;
        start_evaluation();
        redraw();
    } else {
        m_forced_evaluation = false;
    }
}

void ImageView::on_min_quality_selected(GuiListButton& list, const CoreString&, void*)
{
    const int old = m_min_quality;
    m_min_quality = int(from_data(list.get_selected_item_data()));
    // Lowering the minimum never restarts a render.
    if (!m_image || m_min_quality <= old) return;
    // The running render would still pass through levels below the new minimum.
    if (!m_image->is_image_dirty(m_min_quality - 1, false)) return;
    // Stopping forgets a forced refresh; the restart keeps it.
    const bool forced = m_forced_evaluation;
    stop_evaluation();
    const int target = get_application().get_always_compute_full_quality() ? ModuleImage::QUALITY_FULL
                                                                            : quality_for_zoom(m_gl_widget->get_zoom());
    if (!m_image->is_image_dirty(target, false) || !(m_auto_evaluation || forced)) return;
    m_forced_evaluation = forced;
    // The region as the evaluation requests use it: only while enabled.
    const RUzuzVec4<float>* region = m_limited_region_enabled && has_limited_region_size() ? &m_limited_region : nullptr;
    m_image->compute_image(m_min_quality, target, this, region, 0.0, false);
}

void ImageView::on_sampling_quality_changing(GuiNumberField& field, const CoreString&, void*)
{
    OfObject* object = m_image ? m_image->get_object() : nullptr;
    OfAttr* attr = object ? object->get_attribute("sampling_quality") : nullptr;
    // A live edit: no undo record until the release.
    if (attr) attr->change_double(field.get_value(), 0);
}

void ImageView::on_sampling_quality_changed(GuiNumberField& field, const CoreString&, void*)
{
    OfObject* object = m_image ? m_image->get_object() : nullptr;
    OfAttr* attr = object ? object->get_attribute("sampling_quality") : nullptr;
    if (!attr) return;
    CoreString value;
    value += field.get_value();
    get_application().get_builtin_commands().set_value(attr->get_full_name(), value, &field);
}
