/*
 * Builds and runs an image viewing widget: a toolbar above an OpenGL display, with the state that
 * links the two. The toolbar controls, the view's members and the display each hold part of the
 * same state, so the methods here update them together and treat the display as the source for
 * zoom, pan, exposure, gamma and the limited region. Plate images are shared through a manager and
 * are held by a request count that must be balanced on each change. Settings are written as named
 * entries; loading applies the independent ones as they are read, then resolves the names that
 * depend on each other. Construction and destruction both follow a strict order, because toolbar,
 * display, timers and image callbacks refer to one another.
 */
#include "image_view_panel/image_view.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/image_view_icons.h"
#include "image_view_panel/image_view_options_widget.h"
#include "image_view_panel/image_view_status_widget.h"
#include "image_view_panel/plate_image_list_button.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_progress_bar.h"
#include "qd_gui/core/gui_tool_handler.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_img/image_tile_factory.h"
#include "qd_img_files/plate_image_manager.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_tool.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(ImageView, GuiWidget)

namespace {
// List items carry an untyped pointer, used here to hold a small integer rather than an address.
// The pair converts through intptr_t, so negative markers such as -1 come back unchanged.
void* as_data(const intptr_t& value) { return reinterpret_cast<void*>(value); }
intptr_t from_data(void* data) { return reinterpret_cast<intptr_t>(data); }

const double s_largest = std::numeric_limits<double>::max();

// The int nearest below a pan, inside the int range (a huge value would
// make the conversion undefined).
int clamp_pan(const double& value)
{
    // The cast drops the fraction: 12.9 gives 12 and 3e9 gives the largest int. A NaN fails both
    // comparisons and would reach the cast, so the caller has to rule it out first, as
    // load_settings does with isfinite.
    if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

bool has_values(const ParserEntry& entry, const unsigned int& count) { return entry.get_value_count() >= count; }

// Settings that are not numbers are refused as the unknown names are.
void warn_not_a_number(const CoreString& name)
{
    CORE_LOG_WARNING("Image View: \"" << name << "\" is not a number and was ignored while loading settings.\n");
}
} // namespace

// The display must exist before make_toolbar runs, since the toolbar reads the overlay state from
// it and updates its view transform. The toolbar widget itself comes first because its height
// decides where the display starts.
ImageView::ImageView(GuiWidget& parent, const int& x, const int& y, const int& width, const int& height,
                     OfObject& object)
    : GuiWidget(parent, x, y, width, height),
      m_object(&object),
      m_canvas(ImageHandle::get_empty_handle()),
      m_canvas_lock(std::make_unique<SysThreadLockRecursive>()),
      m_update_lock(std::make_unique<SysThreadLock>())
{
    m_geometry_count.store(0.0);
    m_primitive_count.store(0.0);

    m_toolbar = new GuiToolbar(*this, x, y, width, "GuiToolbar");  // the widget tree owns it
    // The bottom edge is tied to the top of the parent, so the bar keeps its height when the view
    // is resized, while the display below is tied to the bottom and takes up the change.
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    const int bar = static_cast<int>(m_toolbar->get_toolbar_height());

    // The display gets what the bar leaves: with a height of 600 and a bar of 24 it starts 24
    // lower and is 576 high.
    m_gl_widget = new ImageViewGlWidget(*this, x, y + bar, width, height - bar);
    m_gl_widget->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // Before the plate lists connect: their handler empties the plate file
    // names, whose change would hand the display's plates, already deleted
    // by the manager, their last request.
    connect(PlateImageManager::get(), PlateImageManager::s_event_paths_cleared, &ImageView::on_plate_images_cleared,
            nullptr);

    // Set before make_toolbar, which copies this value into the check button.
    m_show_squares = true;
    make_toolbar();
    connect_events();

    m_evaluation_deferred = false;
    m_evaluation_pending = false;
    // Raised only after the widgets and the connections exist; the destructor lowers it before it
    // takes anything apart.
    m_constructed = true;
    m_live_display_off = false;
    // Makes the first draw fill the history list, which until then holds just the "Latest" item.
    m_history_list_dirty = true;

    // Keys 1 to 5 pick the displayed channel.
    static const char* const s_channel_actions[] = {"Display Red channel", "Display Green channel",
                                                    "Display Blue channel", "Display Alpha channel",
                                                    "Display All channel"};
    // The key is the index plus one: index 0 gives key "1" for red and index 4 gives key "5" for
    // all channels. The label serves as both the action's name and its last text argument, so the
    // order of the array fixes the keys.
    for (int i = 0; i < 5; ++i)
        parent.register_action(s_channel_actions[i], &ImageView::on_display_channel_action,
                               CoreString(std::to_string(i + 1).c_str()), s_channel_actions[i], this, nullptr);
}

// Sets two separate limits: the range bounds the values the field accepts, the slider range only
// the span of the slider. Exposure, for example, slides from -10 to 10 but accepts any finite
// double. The limits are in place before the value is set.
void ImageView::make_number_field(GuiNumberField& field, const double& slider_min, const double& slider_max,
                                  const double& range_min, const double& range_max, const double& value)
{
    field.set_format(GuiNumberEdit::FORMAT_FLOAT);
    field.enable_range(true);
    field.enable_slider_range(true);
    field.set_range(range_min, range_max);
    field.set_slider_range(slider_min, slider_max);
    field.set_value(value);
    field.set_increment(0.01);
}

// Creates the controls in the order they are placed, and gives each one its starting state from
// the view's members or from the display. The members that mirror a list are set beside it, so
// that both start out equal.
void ImageView::make_toolbar()
{
    GuiToolbar& bar = *m_toolbar;
    const int height = static_cast<int>(bar.get_toolbar_height());
    const GuiToolbar::Anchor L = GuiToolbar::ANCHOR_LEFT, R = GuiToolbar::ANCHOR_RIGHT;

    // Right-anchored status: the evaluation state square, the progress bar.
    m_status_widget = new ImageViewStatusWidget(bar, height);
    bar.add_widget(*m_status_widget, R, false, 32);
    m_progress_bar = new GuiProgressBar(bar, 0, 0, 50, height - 2);
    bar.add_widget(*m_progress_bar, R, false, 32);
    bar.add_separator(R);

    // The lists made here show one fixed icon whatever item is selected. Callers add the items
    // themselves and pack an integer into each item's data.
    const auto list = [&](const char* tooltip, const ImageViewIcon& icon, const int& w, const GuiToolbar::Anchor& a) {
        GuiListButton* button = bar.create_list_button(tooltip, w, a);
        button->set_single_icon(&get_image_view_icon(icon));
        return button;
    };

    m_save_button = bar.create_button(get_image_view_icon(ImageViewIcon::SAVE), "Save Image", L);
    m_save_button->disable();
    bar.add_separator(L);
    m_show_squares_button = bar.create_check_button(get_image_view_icon(ImageViewIcon::SHOW_SQUARES), "Show Squares", L);
    m_show_squares_button->set_value(m_show_squares);
    m_show_progress_button =
        bar.create_check_button(get_image_view_icon(ImageViewIcon::SHOW_PROGRESS), "Show Rendering Progress", L);
    m_show_progress_button->set_value(m_show_progress);
    m_overlay_button = bar.create_check_button(get_image_view_icon(ImageViewIcon::OVERLAY),
                                               "Show Overlay (H). Shift + click to tune overlay preferences.", L);
    m_overlay_button->set_use_option(true);
    // The display owns the overlay state, so the button copies it here and again after settings
    // are loaded.
    m_overlay_button->set_value(m_gl_widget->is_overlay_visible());
    m_limited_region_button =
        bar.create_check_button(get_image_view_icon(ImageViewIcon::LIMITED_REGION), "Limited Region", L);
    m_limited_region_button->set_value(m_limited_region_enabled);
    m_limited_region_button->disable();
    bar.add_separator(L);

    m_view_transform_list = list("View Transform", ImageViewIcon::VIEW_TRANSFORM, 28, L);
    // The list is filled before the display is told to update its view transform, so the update
    // comes after the choices and the selection have been set up.
    fill_view_transform_list(CoreString());
    m_gl_widget->update_view_transform();
    bar.add_separator(L);

    m_reset_exposure_button = bar.create_button(get_image_view_icon(ImageViewIcon::RESET_EXPOSURE), "Reset Exposure", L);
    // The field's own label lies left of its rectangle, where the toolbar
    // places the item before it: the name is a toolbar item of its own.
    auto field_name = [&](const char* name) {
        GuiLabel* label = new GuiLabel(bar, 1, 1, 1, 18, name);  // the toolbar frees it
        label->set_size(1, 1, label->get_label_width() + 4, 18);
        bar.add_widget(*label, L, false, 0);
    };
    field_name("Exposure");
    m_exposure_field = bar.create_number_field("Exposure", 60, L);
    // The range is open to all finite doubles, but load_settings also requires the value to fit a
    // float, since the display takes its exposure as one.
    make_number_field(*m_exposure_field, -10.0, 10.0, -s_largest, s_largest, 0.0);
    m_reset_gamma_button = bar.create_button(get_image_view_icon(ImageViewIcon::RESET_GAMMA), "Reset Gamma", L);
    field_name("Gamma");
    m_gamma_field = bar.create_number_field("Gamma", 60, L);
    make_number_field(*m_gamma_field, 0.01, 20.0, -s_largest, s_largest, 1.0);
    bar.add_separator(L);

    m_min_quality_list = list("Minimum Quality", ImageViewIcon::MIN_QUALITY, 28, L);
    const char* const qualities[] = {"1/16 Resolution", "1/8 Resolution", "1/4 Resolution", "1/2 Resolution",
                                     "Full Resolution"};
    // The item data is the quality index, from 0 for 1/16 to 4 for full resolution. The first item
    // is the selected one, which agrees with m_min_quality being set to 0 below. Loading reads the
    // index back from the data, so "1/4 Resolution" gives 2.
    for (intptr_t q = 0; q < 5; ++q) m_min_quality_list->add_item(qualities[q], q == 0, nullptr, as_data(q));
    m_min_quality = 0;
    bar.add_separator(L);

    m_snapshot_button = bar.create_button(get_image_view_icon(ImageViewIcon::SNAPSHOT),
                                          "Save Image Snapshot: save image's current state in the Image History.", L);
    m_snapshot_button->disable();
    m_history_list = list("Image History List: use Page Up/Page Down to display next/previous image.",
                          ImageViewIcon::HISTORY, 28, L);
    m_history_list->add_item("Latest", false, nullptr, as_data(0));
    GuiImageHistory* history = get_application().get_image_history();
    // The history is optional: with no history object, or a disabled one, the list stays visible
    // but cannot be used.
    if (!history || !history->is_enabled()) m_history_list->disable();
    m_remove_history_button = bar.create_button(get_image_view_icon(ImageViewIcon::REMOVE_HISTORY),
                                                "Remove Current Image From Image History", L);
    m_clear_history_button =
        bar.create_button(get_image_view_icon(ImageViewIcon::CLEAR_HISTORY), "Clear Image History", L);
    m_clear_history_button->disable();
    bar.add_separator(L);

    m_channel_group_list = list("Displayed Channel Group", ImageViewIcon::CHANNEL_GROUP, 28, L);
    // The groups are filled before the channels, because the channel list shows the channels of a
    // group.
    fill_group_list();
    m_channel_group = 0;
    m_used_group_count = 0;
    m_channel_list = list("Displayed Channel", ImageViewIcon::CHANNEL, 28, L);
    fill_channel_list(-1);
    m_visual_hint_list = list("Visual Hint", ImageViewIcon::VISUAL_HINT, 28, L);
    fill_visual_hint_list(CoreString());
    bar.add_separator(L);

    for (int plate = 0; plate < 2; ++plate) {
        // Index 0 is the background plate and 1 the foreground plate. The same numbering is used
        // by set_plate_filename, by set_plate and by the prefixes in save_settings.
        m_plate_list_buttons[plate] = new PlateImageListButton(plate, *this, bar, 1, 1, 28, height - 4);
        m_plate_list_buttons[plate]->set_focus_receiver(false);
        bar.add_widget(*m_plate_list_buttons[plate], L, false, 28);
    }
    // Without a parent window there is no options widget and the pointer keeps its earlier value,
    // which is why the destructor tests it before use.
    if (GuiWindow* window = get_parent() ? get_parent()->get_window() : nullptr)
        m_options_window = new ImageViewOptionsWidget(*window, 0, 0, 500, 530, this);  // the window owns it
    m_options_button = bar.create_check_button(get_image_view_icon(ImageViewIcon::OPTIONS), "Options", L);

    m_current_image_list = list("Current Image", ImageViewIcon::CURRENT_IMAGE, 128, R);
    m_current_image_list->set_item_style(GuiListButton::ITEM_STYLE_PLAIN);
    m_current_image_list->add_item("Use Selection", false, nullptr, as_data(0));
    m_current_image_list->set_ellipsis(GuiListButton::ELLIPSIS_START);
    m_current_image_list->set_style(GuiListButton::STYLE_ROUND);
    // Matches the "Use Selection" item, the only one in the list at this point.
    m_follow_selection = true;

    m_sampling_quality_field = bar.create_number_field("Sampling Quality", 80, R);
    m_sampling_quality_field->set_label("Sampling Quality");
    m_sampling_quality_field->set_format(GuiNumberEdit::FORMAT_FLOAT);
    m_sampling_quality_field->set_unit_type("percentage");
    m_sampling_quality_field->enable_range(true);
    m_sampling_quality_field->enable_slider_range(true);
    // Values up to 10 can be entered although the slider stops at 1. The field starts at 1 and is
    // disabled once it has been set up.
    m_sampling_quality_field->set_range(0.0, 10.0);
    m_sampling_quality_field->set_slider_range(0.0, 1.0);
    m_sampling_quality_field->set_value(1.0);
    m_sampling_quality_field->set_increment(0.01);
    m_sampling_quality_field->disable();
}

// Takes the view apart from the outside in: first whatever can call into it from other threads or
// timers, then the resources it holds, and last the plates, which still need the display and the
// list buttons.
ImageView::~ImageView()
{
    // Unbound first: that waits for the image's callbacks in flight, which
    // post timers and take the locks. Then no timer may fire on the view.
    m_constructed = false;
    set_image(nullptr);
    get_application().remove_timer(&ImageView::finish_render_timer, this);
    get_application().remove_timer(&ImageView::group_removal_timer, this);
    // The deferred update itself is the timer's data, so the timer has to be removed while the
    // pointer is still valid. Freeing the update first would leave a timer registered with a
    // dangling pointer.
    if (m_pending_update) {
        get_application().remove_timer(&ImageView::apply_deferred_update_timer, m_pending_update.get());
        m_pending_update.reset();
    }
    // An id of 0 means that no snapshot is held. The history may already be gone, so it is fetched
    // again and tested rather than kept.
    if (m_snapshot_id != 0) {
        if (GuiImageHistory* history = get_application().get_image_history()) history->remove_image(m_snapshot_id);
        m_snapshot_id = 0;
    }
    GuiToolHandler& tools = m_gl_widget->get_tool_handler();
    // The tool gets its last call while the handler still has a context to pass it; only then is
    // it detached from the handler.
    if (ModuleTool* tool = tools.get_tool()) {
        tool->pre_destroy(tools.get_ctx());
        tools.set_tool(nullptr);
    }
    // Replacing the handle drops the view's hold on the canvas. It must come before the call
    // below, which frees only tiles that are unused.
    m_canvas = ImageHandle::get_empty_handle();
    // The canvas's tiles go back now that nothing holds them.
    ImageTileFactory::get_factory()->free_unused_tiles(false);
    if (m_options_window) {
        // The options widget was given this view at construction and belongs to the window, so it
        // is first told to forget the view and then destroyed through its own method instead of
        // with delete.
        m_options_window->forget_owner();
        m_options_window->destroy();
        m_options_window = nullptr;
    }
    // Releases the plate images and clears the plate lists and the display.
    for (int plate = 0; plate < 2; ++plate) set_plate(plate, CoreString());
}

// Adds to the base class's figure the bytes this class has beyond its base, then the heap storage
// behind its strings and arrays. The deferred update counts only while one is pending.
unsigned long long ImageView::get_memory_size() const
{
    return GuiWidget::get_memory_size() + sizeof(*this) - sizeof(GuiWidget) + m_view_transform.get_capacity() +
           m_save_folder.get_capacity() + m_history_ids.get_count() * sizeof(int) +
           m_selected_scene_items.get_count() * sizeof(ModuleSceneItem*) +
           (m_pending_update ? sizeof(DeferredUpdate) : 0);
}

void ImageView::draw(GuiDc& dc)
{
    // The history list is rebuilt here and not at each change, so several changes between two
    // draws cost one rebuild. It happens before the base class draws, so that the children are
    // painted with the new items.
    if (m_history_list_dirty) fill_history_list();
    GuiWidget::draw(dc);
}

// The vector holds x, y, width and height. A region counts as enabled only when both sizes are
// positive, so (0.2, 0.2, 0.5, 0) turns the mode off. The display must receive the region first,
// because apply_limited_region reads it back from there.
void ImageView::set_limited_region(const RUzuzVec4<float>& region)
{
    m_gl_widget->set_limited_region(region);
    set_limited_region_enabled(region.z > 0.0f && region.w > 0.0f, false);
}

// Brings the member, the button and the display's mode into agreement before applying, since
// apply_limited_region decides by the member which area counts.
void ImageView::set_limited_region_enabled(const bool& enabled, const bool& force)
{
    m_limited_region_enabled = enabled;
    m_limited_region_button->set_value(enabled);
    m_gl_widget->set_limited_region_mode(enabled);
    apply_limited_region(force);
}

// Compares the area held so far with the display's current one and restarts the evaluation when
// they differ. The old box ignores the enabled flag, so switching on a region that has not moved
// counts as no change; force covers the cases where a restart is wanted regardless.
void ImageView::apply_limited_region(const bool& force)
{
    const RUzuzVec4<float>& held = m_limited_region;
    // The held name is a reference to the member that is overwritten next, so the old box has to
    // be built before that assignment. A region of (0.1, 0.1, 0.2, 0.3) becomes the box from (0.1,
    // 0.1) to (0.3, 0.4).
    const RUzuzBbox2<float> old(RUzuzVec2<float>(held.x, held.y), RUzuzVec2<float>(held.x + held.z, held.y + held.w));
    m_limited_region = m_gl_widget->get_limited_region();
    // This empty box stands for having no region, and is kept when the mode is off or a size is
    // not positive.
    RUzuzBbox2<float> now(RUzuzVec2<float>(0.0f, 0.0f), RUzuzVec2<float>(0.0f, 0.0f));
    const RUzuzVec4<float>& r = m_limited_region;
    if (m_limited_region_enabled && r.z > 0.0f && r.w > 0.0f)
        now = RUzuzBbox2<float>(RUzuzVec2<float>(r.x, r.y), RUzuzVec2<float>(r.x + r.z, r.y + r.w));
    // The new region is already stored at this point, so it is kept even when there is no image to
    // evaluate.
    if (!m_image) return;
    if (force || now != old) {
        // The evaluation is stopped before the layers are marked and started again afterwards, so
        // that it does not run while they are being marked. Both boxes are passed, because the
        // area that was left needs updating as much as the one entered.
        stop_evaluation();
        m_image->dirty_layers(old, now);
        m_image->dirty_image();
        start_evaluation();
    }
}

void ImageView::set_plate_filename(unsigned index, const CoreString& path)
{
    // The index is unsigned, so a negative number converted to it is refused here too. The method
    // changes only the object's attribute and leaves the display's plate alone.
    if (index > 1) return;
    OfAttr* attr = m_object->get_attribute(index == 1 ? "foreground_plate_filename" : "background_plate_filename");
    if (attr) attr->set_string(path);
}

// Goes straight to the display and not through set_plate, which would call remove_requester on the
// old pointers. Once they are null, a later set_plate finds no old image to release.
void ImageView::on_plate_images_cleared(PlateImageManager&, const CoreString&, void*)
{
    // The manager deleted every plate image: forgotten without a word to them.
    for (int plate = 0; plate < 2; ++plate) m_gl_widget->set_plate(plate, nullptr);
}

// Keeps the request count, the list button and the display in step. An empty path releases the
// plate, which is how the destructor uses it.
void ImageView::set_plate(int plate, const CoreString& path)
{
    if (plate != 0 && plate != 1) return;
    // The manager keeps only requested plates loaded.
    PlateImage* old_image = m_gl_widget->get_plate(plate).get_plate();
    PlateImage* new_image = path.is_empty() ? nullptr : PlateImageManager::get().get_or_create_plate_image(path);
    // Choosing the image already shown leaves its count alone. For a real change the old image
    // loses one request and the new one gains one, so each plate slot holds exactly one request on
    // its image.
    if (old_image != new_image) {
        if (old_image) old_image->remove_requester();
        if (new_image) new_image->add_requester();
    }
    // The button follows the image obtained and not the path: if the manager returns none, the
    // list shows no selection.
    if (PlateImageListButton* button = m_plate_list_buttons[plate]) {
        if (new_image) button->select_path(path);
        else button->select_none();
    }
    m_gl_widget->set_plate(plate, new_image);
}

// ---- Settings -------------------------------------------------------------------------------

void ImageView::save_settings(ParserGroup& group)
{
    group.add_entry("show_squares")->add_bool(m_show_squares_button->get_value());
    group.add_entry("show_progress")->add_bool(m_show_progress_button->get_value());
    // Saved by name, so loading looks the item up again and does not depend on its position in the
    // list.
    group.add_entry("min_quality")->add_string(m_min_quality_list->get_selected_item_name());
    // An item whose data is -1 stands for the application's default view transform. It is not
    // written, so loading leaves the transform alone instead of fixing today's default by name.
    if (m_view_transform_list->get_selected_item_index() >= 0 &&
        from_data(m_view_transform_list->get_selected_item_data()) != -1)
        group.add_entry("display_view")->add_string(m_view_transform_list->get_selected_item_name());
    // The number is the item's data, where -1 means that the hint is taken from the selected
    // channel group, as load_settings resolves it.
    group.add_entry("visual_hint")->add_int(int(from_data(m_visual_hint_list->get_selected_item_data())));
    const OfChannelManager& channels = get_application().get_channel_manager();
    if (m_channel_group_list->get_selected_item_index() >= 0) {
        const short layer = short(from_data(m_channel_group_list->get_selected_item_data()));
        // The item data is a layer index of the running session; the name is saved in its place
        // and looked up again on loading.
        group.add_entry("aov_group")->add_string(channels.get_layer_name(layer));
        if (m_channel_list->get_selected_item_index() >= 0) {
            const short channel = short(from_data(m_channel_list->get_selected_item_data()));
            // A negative value is not a single channel and has no name to save. With no entry,
            // loading does not touch the displayed channel.
            if (channel >= 0) group.add_entry("aov_channel")->add_string(channels.get_channel_name(channel));
        }
    }
    // The image is saved only when one was picked explicitly; an image that follows the selection
    // is left out.
    if (m_image && m_use_specified_image == 1 && m_image->get_object())
        group.add_entry("current_image")->add_string(m_image->get_object()->get_full_name());
    // One entry with three values in a fixed order: zoom, pan x, pan y. Loading reads them by
    // position and skips the entry if it has fewer than three.
    ParserEntry* zoom = group.add_entry("zoom_and_pan");
    zoom->add_double(m_gl_widget->get_zoom());
    zoom->add_double(m_gl_widget->get_pan_x());
    zoom->add_double(m_gl_widget->get_pan_y());
    group.add_entry("exposure")->add_double(m_gl_widget->get_exposure());
    group.add_entry("gamma")->add_double(m_gl_widget->get_gamma());
    group.add_entry("auto_eval")->add_bool(m_auto_evaluation);
    // With no region of positive size, the enabled flag is left out as well, so a loaded flag
    // comes with a region to apply it to.
    if (m_limited_region.z > 0.0f && m_limited_region.w > 0.0f) {
        group.add_entry("enable_limited_region")->add_bool(m_limited_region_button->get_value());
        group.add_entry("limited_region")
            ->add_vec4d(RUzuzVec4<double>(m_limited_region.x, m_limited_region.y, m_limited_region.z, m_limited_region.w));
    }
    m_gl_widget->save_settings(group);
    if (GuiViewportWidget* host = get_parent_viewport_widget(this)) {
        ModuleWidget* module = host->get_module();
        if (module && module->get_object()) module->get_object()->serialize_positions(group);
    }
    const RUzuzVec3<double>& background = m_gl_widget->get_background_color();
    // A black background is taken as the default and is not written. The small tolerance treats
    // rounding residue as black.
    if (std::fabs(background.x) > 1e-8 || std::fabs(background.y) > 1e-8 || std::fabs(background.z) > 1e-8)
        group.add_entry("background_color")->add_vec3d(background);
    const char* const prefixes[] = {"background_plate_", "foreground_plate_"};
    for (int plate = 0; plate < 2; ++plate) {
        const CoreString prefix(prefixes[plate]);
        const OfAttr* attr = m_object->get_attribute(prefix + "filename");
        const CoreString filename = attr ? attr->get_raw_string(0) : CoreString();
        // Opacity and fit mode mean nothing without a file, so a plate with no filename writes
        // none of its three entries.
        if (filename.is_empty()) continue;
        group.add_entry(prefix + "filename")->add_string(filename);
        group.add_entry(prefix + "opacity")->add_double(m_gl_widget->get_plate(plate).get_opacity());
        group.add_entry(prefix + "fit_mode")->add_int(m_gl_widget->get_plate(plate).get_fit_mode());
    }
}

// Works in two passes. The loop applies the values that stand alone and only collects the names of
// the image, view transform, group and channel. These are resolved afterwards, so the order of the
// entries in the group does not matter to them.
void ImageView::load_settings(const ParserGroup& group)
{
    m_gl_widget->load_settings(group);
    m_overlay_button->set_value(m_gl_widget->is_overlay_visible());
    GuiViewportWidget* host = get_parent_viewport_widget(this);
    if (host && host->get_module() && host->get_module()->get_object())
        host->get_module()->get_object()->deserialize_positions(group);

    CoreString current_image, view_transform, aov_group, aov_channel;
    bool view_transform_named = false, group_named = false, channel_named = false, image_named = false;
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry& entry = *group.get_entry(i);
        const CoreString& name = entry.get_name();
        // An entry without values is skipped here, so each branch may read value 0; those that
        // need three or four values check again.
        if (!has_values(entry, 1)) continue;
        if (name == "show_squares") {
            m_show_squares_button->set_value(entry.get_bool(0));
            // The click handler is called directly, so a loaded value takes the same path as a
            // click by the user.
            on_show_squares_clicked(*m_show_squares_button, "EVT_ID_CHECK_BUTTON_CLICK", nullptr);
        } else if (name == "show_progress") {
            m_show_progress = entry.get_bool(0);
            m_show_progress_button->set_value(m_show_progress);
        } else if (name == "zoom_and_pan") {
            if (!has_values(entry, 3)) continue;
            const double zoom = entry.get_double(0), pan_x = entry.get_double(1), pan_y = entry.get_double(2);
            // Non-finite values keep the current ones; the zoom goes through
            // the display's clamp.
            if (std::isfinite(zoom)) m_gl_widget->set_zoom(static_cast<float>(zoom));
            // Each axis is judged by itself: a NaN for x with 12.7 for y keeps the current x and
            // sets y to 12.
            m_gl_widget->set_pan(std::isfinite(pan_x) ? clamp_pan(pan_x) : m_gl_widget->get_pan_x(),
                                 std::isfinite(pan_y) ? clamp_pan(pan_y) : m_gl_widget->get_pan_y());
        } else if (name == "current_image") {
            current_image = entry.get_string(0);
            image_named = true;
        } else if (name == "min_quality") {
            // A name that is not in the list leaves m_min_quality as it was, so the member changes
            // only with a successful selection.
            if (m_min_quality_list->set_selected_item_by_name(entry.get_string(0)))
                m_min_quality = int(from_data(m_min_quality_list->get_selected_item_data()));
        } else if (name == "color_space") {
            // This key also accepts legacy colour space names, which are converted to a display
            // view. It fills the same variable as "display_view", so if both are present the later
            // entry wins.
            view_transform = entry.get_string(0);
            if (ColorIO::is_legacy_builtin_color_space(view_transform))
                view_transform = ColorIO::convert_legacy_widget_display_color_space_to_display_view(view_transform);
            view_transform_named = true;
        } else if (name == "display_view") {
            view_transform = entry.get_string(0);
            view_transform_named = true;
        } else if (name == "visual_hint") {
            const int mode = entry.get_int(0);
            // The number comes from a file, so it is checked against the known modes before being
            // cast to the enum. Others leave the selection unchanged.
            if (mode >= OfChannelManager::VISUAL_HINT_MODE_COLOR && mode <= OfChannelManager::VISUAL_HINT_MODE_NORMAL)
                m_visual_hint_list->set_selected_item_by_name(
                    OfChannelManager::get_aov_visual_hint_mode_name(OfChannelManager::AovVisualHintMode(mode)));
        } else if (name == "aov_group") {
            aov_group = entry.get_string(0);
            group_named = true;
        } else if (name == "aov_channel") {
            aov_channel = entry.get_string(0);
            channel_named = true;
        } else if (name == "exposure") {
            const double exposure = entry.get_double(0);
            // The display takes a float, and converting a larger double would be undefined. An
            // entry of 1e39 is above the float maximum of about 3.4e38, so it is skipped and the
            // current exposure stays.
            if (!std::isfinite(exposure) || std::fabs(exposure) > std::numeric_limits<float>::max()) continue;
            m_gl_widget->set_exposure(static_cast<float>(exposure));
            m_exposure_field->set_value(exposure);
        } else if (name == "auto_eval") {
            m_auto_evaluation = entry.get_bool(0);
        } else if (name == "gamma") {
            // The display uses the reciprocal of the gamma.
            const double gamma = entry.get_double(0);
            if (!std::isfinite(gamma) || gamma == 0.0 || std::fabs(gamma) > std::numeric_limits<float>::max()) continue;
            m_gl_widget->set_gamma(static_cast<float>(gamma));
            m_gamma_field->set_value(gamma);
        } else if (name == "enable_limited_region") {
            // Member, button and display are set directly and not through
            // set_limited_region_enabled, which could restart the evaluation in the middle of
            // loading.
            m_limited_region_enabled = entry.get_bool(0);
            m_limited_region_button->set_value(m_limited_region_enabled);
            m_gl_widget->set_limited_region_mode(m_limited_region_enabled);
        } else if (name == "limited_region") {
            if (!has_values(entry, 4)) continue;
            const RUzuzVec4<double> read = entry.get_vec4d(0);
            // A corner that is not a number keeps the current region (a size
            // that is none gives no region, below).
            if (std::isnan(read.x) || std::isnan(read.y)) {
                warn_not_a_number(name);
                continue;
            }
            RUzuzVec4<float> region(float(read.x), float(read.y), float(read.z), float(read.w));
            // The test is written as a negation so that a NaN size also lands here: (0.1, 0.1,
            // NaN, 0.5) fails the comparison and becomes the empty region of four zeros.
            if (!(region.z > 0.0f && region.w > 0.0f)) region = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
            m_limited_region = region;
            m_gl_widget->set_limited_region(region);
            if (host && host->get_module() && host->get_module()->get_object())
                if (OfAttr* attr = host->get_module()->get_object()->get_attribute("limited_region"))
                    attr->set_vec4d(read);
        } else if (name == "background_color") {
            if (!has_values(entry, 3)) continue;
            if (OfAttr* attr = m_object->get_attribute("background_color")) attr->set_vec3d(entry.get_vec3d(0));
        } else if (name == "background_plate_filename" || name == "foreground_plate_filename") {
            // The names tested above start with either 'b' or 'f', so the first letter alone tells
            // the background from the foreground.
            set_plate_filename(name[0] == 'f' ? 1u : 0u, entry.get_string(0));
        } else if (name == "background_plate_opacity" || name == "foreground_plate_opacity") {
            // An opacity that is not a number keeps the current one.
            if (std::isnan(entry.get_double(0))) {
                warn_not_a_number(name);
                continue;
            }
            set_plate_opacity(name[0] == 'f' ? 1 : 0, entry.get_double(0));
        } else if (name == "background_plate_fit_mode" || name == "foreground_plate_fit_mode") {
            set_plate_fit_mode(name[0] == 'f' ? 1u : 0u, entry.get_int(0));
        }
    }

    // Channel group, visual hint, channel.
    const OfChannelManager& channels = get_application().get_channel_manager();
    bool group_found = false;
    if (group_named) {
        if (channels.layer_exists(aov_group)) {
            // The list is refilled before the selection, so that a layer known to the channel
            // manager can be found among the items.
            fill_group_list();
            group_found = m_channel_group_list->set_selected_item_by_name(aov_group);
        } else {
            CORE_LOG_WARNING("Image View: unknown selected AOV \"" << aov_group
                                                                  << "\" was ignored while loading settings.\n");
        }
        // Rebuilt after the group was chosen, because the channel lookup further down searches
        // this list.
        fill_channel_list(-1);
    }
    {
        const intptr_t hint = from_data(m_visual_hint_list->get_selected_item_data());
        int mode = int(hint);
        // With -1 the mode comes from the selected group, or is 0 when no group is selected. Any
        // other value is used as it is.
        if (hint == -1) {
            mode = m_channel_group_list->get_selected_item_index() >= 0 ? int(channels.get_visual_hint_mode(selected_group()))
                                                                        : 0;
            if (mode < 0) mode = 0;  // "All" has no mode of its own
        }
        set_visual_hint(unsigned(mode));
    }
    if (group_found && channel_named) {
        // Saved by its full name; a group lists its channels by their names
        // within it.
        bool channel_found = m_channel_list->set_selected_item_by_name(aov_channel);
        // Second attempt, by full name: each item's channel index is turned back into its full
        // name and compared with the saved one. Items with negative data are not single channels
        // and are passed over.
        for (unsigned i = 0; !channel_found && i < m_channel_list->get_item_count(); ++i) {
            const intptr_t channel = from_data(m_channel_list->get_item_data(i));
            if (channel < 0 || !(channels.get_channel_name(short(channel)) == aov_channel)) continue;
            m_channel_list->set_selected_item_by_index(int(i));
            channel_found = true;
        }
        if (!channel_found)
            CORE_LOG_WARNING("Image View: unknown selected AOV channel \""
                             << aov_channel << "\" was ignored while loading settings.\n");
        const int index = m_channel_list->get_selected_item_index();
        // The first list item, or no selection, gives 4, which shows all channels. The others
        // shift down by one: item 1 gives 0 for red and item 4 gives 3 for alpha.
        m_gl_widget->set_displayed_channel(index <= 0 ? 4 : index - 1);
    }

    // Current image.
    if (image_named && get_application().get_factory().object_exists(current_image)) {
        OfObject* image = get_application().get_factory().get_object(current_image);
        // The name may now belong to an object of another kind. The cast then gives null and the
        // current image stays as it is.
        ModuleImage* module = image ? dynamic_cast<ModuleImage*>(image->get_module()) : nullptr;
        if (module) {
            // Marks the image as explicitly chosen before it is shown, the same state that
            // save_settings requires to write it again.
            m_use_specified_image = 1;
            show_image_object(module);
        }
    }

    select_view_transform_after_load(view_transform, view_transform_named);
}

void ImageView::select_view_transform_after_load(const CoreString& name, const bool& named)
{
    // With no entry in the settings, the transform in use is kept and no redraw is requested.
    if (!named) return;
    const CoreString& fallback = get_application().get_default_view_transform();
    if (!m_view_transform_list->set_selected_item_by_name(name))
        CORE_LOG_WARNING("Image View: the view transform '"
                         << name << "' from widget settings doesn't exist in the current configuration. Defaulting to '"
                         << fallback << "'.\n");
    // The member follows the list's selected item. The item with data -1 is replaced by the name
    // of the default, since its own label is not the name of a transform.
    if (m_view_transform_list->get_selected_item_index() >= 0 &&
        from_data(m_view_transform_list->get_selected_item_data()) == -1)
        m_view_transform = fallback;
    else if (m_view_transform_list->get_selected_item_index() >= 0 &&
             m_view_transform != m_view_transform_list->get_selected_item_name())
        m_view_transform = m_view_transform_list->get_selected_item_name();
    // The display is updated only after m_view_transform has its final value, and the redraw
    // follows so that the result is seen.
    m_gl_widget->update_view_transform();
    redraw();
}
