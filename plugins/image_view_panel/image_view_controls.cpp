// The image view's wiring: what its toolbar controls, the framework, the
// application, the colour management, the image history and the channel
// manager tell it, the timer routines of the GUI thread, the channel keys,
// the overlay and options windows.

#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>

#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/image_view_options_widget.h"
#include "image_view_panel/image_view_status_widget.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/browsers/gui_gl_hud_options.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_gl_widget.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_app.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

// Most events here run one way: a control raises a named event, its handler reads the control's
// value and hands it to m_gl_widget, whose uniforms take it up at the next draw. connect_events
// dereferences the toolbar controls without a test, so they must all exist before it runs, while
// the colour management, the image history and the options window may be absent. The reset
// handlers write their field and then call the matching change handler themselves. The overlay and
// options handlers also keep a button in step with a window or a display state that can change
// without a click.
void ImageView::connect_events()
{
    connect(*m_toolbar, "EVT_ID_TOOLBAR_MINIMIZE", &ImageView::on_toolbar_resized, nullptr);
    connect(*m_toolbar, "EVT_ID_TOOLBAR_MAXIMIZE", &ImageView::on_toolbar_resized, nullptr);

    OfObjectFactory& factory = get_application().get_factory();
    connect(factory, "EVT_ID_OF_OBJECT_DESTROY", &ImageView::on_object_destroy, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &ImageView::on_remove_all_objects, nullptr);
    connect(factory, "EVT_ID_OF_ITEM_FLAGS", &ImageView::on_item_flags, nullptr);

    connect(*m_save_button, "EVT_ID_PUSH_BUTTON_CLICK", &ImageView::on_save_clicked, nullptr);
    connect(*m_show_squares_button, "EVT_ID_CHECK_BUTTON_CLICK", &ImageView::on_show_squares_clicked, nullptr);
    connect(*m_show_progress_button, "EVT_ID_CHECK_BUTTON_CLICK", &ImageView::on_show_progress_clicked, nullptr);
    connect(*m_overlay_button, "EVT_ID_CHECK_BUTTON_CLICK", &ImageView::on_overlay_clicked, nullptr);
    // Both events of this button share one handler, which tells them apart by the event name: the
    // option event opens the options window, the click event switches the overlay.
    connect(*m_overlay_button, "EVT_ID_CHECK_OPTION_BUTTON_CLICK", &ImageView::on_overlay_clicked, nullptr);
    connect(*m_limited_region_button, "EVT_ID_CHECK_BUTTON_CLICK", &ImageView::on_limited_region_clicked, nullptr);
    connect(*m_view_transform_list, "EVT_ID_LIST_BUTTON_SELECT", &ImageView::on_view_transform_selected, nullptr);
    if (ColorIO* colors = ColorIO::get_instance())
        connect(*colors, "EVT_ID_COLORIO_MANAGER_LUT_LIST_CHANGED", &ImageView::on_lut_list_changed, this);
    GuiApp& app = get_application();
    // Either colour space change can alter the default view transform, so both lead to the same
    // handler, which acts only while the list stands on its default.
    connect(app, "EVT_ID_APPLICATION_DISPLAY_COLOR_SPACE_NAME_CHANGED", &ImageView::on_display_color_space_changed,
            nullptr);
    connect(app, "EVT_ID_APPLICATION_COLOR_SPACE_NAME_CHANGED", &ImageView::on_display_color_space_changed, nullptr);
    connect(*m_reset_exposure_button, "EVT_ID_PUSH_BUTTON_CLICK", &ImageView::on_reset_exposure, nullptr);
    // The changing event is connected as well as the changed one, so the picture follows the field
    // during an edit and not just at its end.
    connect(*m_exposure_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", &ImageView::on_exposure_changed, nullptr);
    connect(*m_exposure_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &ImageView::on_exposure_changed, nullptr);
    connect(*m_reset_gamma_button, "EVT_ID_PUSH_BUTTON_CLICK", &ImageView::on_reset_gamma, nullptr);
    connect(*m_gamma_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", &ImageView::on_gamma_changed, nullptr);
    connect(*m_gamma_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &ImageView::on_gamma_changed, nullptr);
    connect(*m_min_quality_list, "EVT_ID_LIST_BUTTON_SELECT", &ImageView::on_min_quality_selected, nullptr);
    // The handler is run once by hand with the list's present selection. The assignment after it
    // must stay last: it makes 0 the starting minimum quality whatever the handler has stored.
    on_min_quality_selected(*m_min_quality_list, "EVT_ID_LIST_BUTTON_SELECT", nullptr);
    m_min_quality = 0;
    connect(*m_snapshot_button, "EVT_ID_PUSH_BUTTON_CLICK", &ImageView::on_snapshot_clicked, nullptr);
    connect(*m_history_list, "EVT_ID_LIST_BUTTON_SELECT", &ImageView::on_history_selected, nullptr);
    if (GuiImageHistory* history = app.get_image_history()) {
        // All five history events lead to one handler, so that handler has to go by the event name
        // if it needs to know what changed.
        for (const char* name : {"EVT_ID_IMAGE_HISTORY_LIST_CLEARED", "EVT_ID_IMAGE_HISTORY_IMAGE_CHANGED",
                                 "EVT_ID_IMAGE_HISTORY_NEW_IMAGE", "EVT_ID_IMAGE_HISTORY_IMAGE_REMOVED",
                                 "EVT_ID_IMAGE_HISTORY_IMAGE_ENABLED"})
            connect(*history, name, &ImageView::on_history_event, nullptr);
    }
    connect(*m_remove_history_button, "EVT_ID_PUSH_BUTTON_CLICK", &ImageView::on_remove_history_image_clicked,
            nullptr);
    connect(*m_clear_history_button, "EVT_ID_PUSH_BUTTON_CLICK", &ImageView::on_clear_history_clicked, nullptr);
    connect(*m_channel_group_list, "EVT_ID_LIST_BUTTON_ITEMS_SHOW", &ImageView::on_group_list_shown, nullptr);
    connect(*m_channel_group_list, "EVT_ID_LIST_BUTTON_SELECT", &ImageView::on_group_selected, nullptr);
    connect(*m_channel_list, "EVT_ID_LIST_BUTTON_ITEMS_SHOW", &ImageView::on_channel_list_shown, nullptr);
    connect(*m_channel_list, "EVT_ID_LIST_BUTTON_SELECT", &ImageView::on_channel_selected, nullptr);
    connect(app.get_channel_manager(), "EVT_ID_CHANNELMANAGER_GROUP_CHANGE", &ImageView::on_channel_manager_change,
            this);
    connect(*m_visual_hint_list, "EVT_ID_LIST_BUTTON_SELECT", &ImageView::on_visual_hint_selected, nullptr);
    // The hide event is connected only if the window exists at this moment. Without this
    // connection the options button would stay pressed after the window is closed from its own
    // frame.
    if (m_options_window)
        connect(*m_options_window, "EVT_ID_WIDGET_HIDE", &ImageView::on_options_window_hidden, nullptr);
    connect(*m_options_button, "EVT_ID_CHECK_BUTTON_CLICK", &ImageView::on_options_clicked, nullptr);
    connect(*m_current_image_list, "EVT_ID_LIST_BUTTON_ITEMS_SHOW", &ImageView::on_current_image_list_shown, nullptr);
    connect(*m_current_image_list, "EVT_ID_LIST_BUTTON_SELECT", &ImageView::on_current_image_selected, nullptr);
    // Unlike exposure and gamma, this field has separate handlers for the final value and for the
    // values passed during an edit.
    connect(*m_sampling_quality_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", &ImageView::on_sampling_quality_changed,
            nullptr);
    connect(*m_sampling_quality_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGING",
            &ImageView::on_sampling_quality_changing, nullptr);

    connect(app, "EVT_ID_APPLICATION_EVALUATION_INTERRUPTED", &ImageView::on_evaluation_interrupted, this);
    connect(app, "EVT_ID_APPLICATION_COMPUTE_ALL_QUALITIES_CHANGED", &ImageView::on_compute_all_qualities_changed,
            this);
}

// ---- Evaluation ------------------------------------------------------------------------------------

void ImageView::show()
{
    // An evaluation put off earlier is started here, before the widget is shown. While a rendering
    // is under way nothing is restarted, and the deferred flag is left as it is.
    if (!m_rendering && m_evaluation_deferred) restart_evaluation();
    GuiWidget::show();
}

void ImageView::redraw()
{
    // The GL widget may not exist yet or any more; the base widget is redrawn in either case.
    if (m_gl_widget) m_gl_widget->redraw();
    GuiWidget::redraw();
}

// The result is m_live_display_off itself, so true is the case in which the warnings say that a
// tool can not be used. The report argument decides only whether a reason is logged.
bool ImageView::check_tool_allowed(const bool& report) const
{
    if (m_live_display_off && report) {
        // Paused evaluation is tested first and hides the history reason when both hold. With
        // automatic evaluation on and a selected history index of 0 or less, true is returned
        // without a message.
        if (!m_auto_evaluation)
            CORE_LOG_WARNING("This tool can not be used when the Image view is in paused evaluation mode.\n");
        else if (m_history_list->get_selected_item_index() > 0)
            CORE_LOG_WARNING("This tool can not be used when the Image view is displaying an history image.\n");
    }
    return m_live_display_off;
}

void ImageView::on_evaluation_interrupted(EventObject&, const CoreString&, void*) {}

void ImageView::on_limited_region_clicked(GuiCheckButton& button, const CoreString&, void*)
{
    set_limited_region_enabled(button.get_value(), true);
}

void ImageView::on_show_progress_clicked(GuiCheckButton& button, const CoreString&, void*)
{
    m_show_progress = button.get_value();
    set_show_progress(m_show_progress);
}


// ---- Display controls ------------------------------------------------------------------------------------

void ImageView::on_toolbar_resized(GuiToolbar& toolbar, const CoreString&, void*)
{
    // The GL widget takes what the toolbar leaves. With the view at y 10, a height of 600 and a
    // toolbar of 24, it goes to y 34 with a height of 576.
    const int bar = static_cast<int>(toolbar.get_toolbar_height());
    m_gl_widget->resize(get_x(), get_y() + bar, get_width(), get_height() - bar);
}

void ImageView::on_show_squares_clicked(GuiCheckButton& button, const CoreString&, void*)
{
    // The checkerboard is switched by a uniform that prepare_display sets, so a redraw is enough
    // and the program need not be built again.
    m_show_squares = button.get_value();
    m_gl_widget->redraw();
}

void ImageView::on_exposure_changed(GuiNumberField& field, const CoreString&, void*)
{
    const double exposure = field.get_value();
    // NaN, infinities and values beyond the float range are dropped, since converting an
    // out-of-range double to float is undefined. The widget then keeps its previous exposure,
    // though the field shows the refused value.
    if (std::isfinite(exposure) && std::fabs(exposure) <= std::numeric_limits<float>::max())
        m_gl_widget->set_exposure(static_cast<float>(exposure));
}

void ImageView::on_reset_exposure(GuiPushButton&, const CoreString&, void*)
{
    m_exposure_field->set_value(0.0);
    // The direct call brings the 0 to the widget without relying on set_value to raise an event.
    // An exposure of 0 gives a factor of 1.
    on_exposure_changed(*m_exposure_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
}

void ImageView::on_gamma_changed(GuiNumberField& field, const CoreString&, void*)
{
    // The display uses the reciprocal: a gamma of 0 is not applied.
    const double gamma = field.get_value();
    if (std::isfinite(gamma) && gamma != 0.0 && std::fabs(gamma) <= std::numeric_limits<float>::max())
        m_gl_widget->set_gamma(static_cast<float>(gamma));
}

void ImageView::on_reset_gamma(GuiPushButton&, const CoreString&, void*)
{
    // A gamma of 1 is the neutral value: the shader skips its power function for it.
    m_gamma_field->set_value(1.0);
    on_gamma_changed(*m_gamma_field, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
}

void ImageView::on_overlay_clicked(GuiCheckButton& button, const CoreString& event, void*)
{
    // A plain click only switches the overlay. Shift held down, or the option event, goes on to
    // the options window instead and leaves the overlay's visibility alone.
    if (!Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT) && event != "EVT_ID_CHECK_OPTION_BUTTON_CLICK") {
        m_gl_widget->show_overlay(button.get_value());
        m_gl_widget->redraw();
        return;
    }
    GuiWindow* window = get_window();
    if (!window) return;
    // A window left behind by another window of the view went with it.
    if (m_overlay_options && !window->get_subwindows().exists(static_cast<GuiWindow*>(m_overlay_options)))
        m_overlay_options = nullptr;
    // This test reads the object itself, so it must come after the search among the subwindows,
    // which has already dropped a pointer the window no longer holds.
    if (m_overlay_options && m_overlay_options->is_destroyed()) m_overlay_options = nullptr;
    if (!m_overlay_options) {
        m_overlay_options = new GuiGlHudOptions(*window, *m_gl_widget);  // the window owns it
        // The window is created on first use and kept for later clicks, so buddy and position are
        // set just once. The position is the middle of the root window: x 100 with a width of 800
        // gives 500.
        m_overlay_options->set_buddy(m_overlay_button);
        if (const GuiWindow* root = get_root_window())
            m_overlay_options->set_position(int(root->get_x() + root->get_width() / 2),
                                            int(root->get_y() + root->get_height() / 2), true);
    }
    m_overlay_options->show_modal();
}

void ImageView::set_overlay(const bool& on)
{
    // Button, widget and picture are touched only on a real change, so repeated calls with the
    // same value cost no redraw.
    if (m_gl_widget->is_overlay_visible() == on) return;
    m_overlay_button->set_value(on);
    m_gl_widget->show_overlay(on);
    m_gl_widget->redraw();
}

void ImageView::on_options_clicked(GuiCheckButton& button, const CoreString&, void*)
{
    if (!m_options_window) return;
    if (button.get_value()) m_options_window->show();
    else m_options_window->hide();
}

void ImageView::on_options_window_hidden(GuiWidget&, const CoreString&, void*)
{
    // Closed from its own frame: the button follows without echo.
    m_options_button->set_mute(true);
    m_options_button->set_value(false);
    m_options_button->set_mute(false);
}

void ImageView::reparent_options_window(GuiWidget* parent)
{
    if (!parent || !m_options_window) return;
    GuiWindow* window = parent->get_window();
    // Nothing is done if the new parent lies in the window that already holds the options, which
    // spares a visible hide and show.
    if (!window || window == m_options_window->get_parent()) return;
    const bool shown = m_options_window->is_shown();
    // The window is hidden before it changes parent. The hide handler releases the options button,
    // which is why the button is pressed again below before the window is shown.
    if (shown) m_options_window->hide();
    m_options_window->set_parent(window);
    if (shown) {
        m_options_button->set_value(true);
        m_options_window->show();
    }
}

void ImageView::forget_options_window(const ImageViewOptionsWidget* window)
{
    // The pointer is cleared only if it still refers to the window that reports itself, so a late
    // call for an earlier window leaves the present one in place. Nothing is deleted here.
    if (m_options_window == window) m_options_window = nullptr;
}
