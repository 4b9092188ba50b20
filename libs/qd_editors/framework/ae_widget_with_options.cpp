/*
 * Builds a panel from a toolbar, a separator slider and an attribute editor, and keeps the three
 * in step. User input arrives through event slots that pass it on to the editor, which holds the
 * selection and the separator position. The editor reports the start and end of a build; the end
 * is where the slider and filter are brought up to date and where discarded presets are freed. The
 * comment button follows a single watched item, which is released when the selection changes or
 * the item is removed. Much of the code reads from the editor, so it has to be updated before the
 * widgets around it.
 */
#include "qd_editors/framework/ae_widget_with_options.h"

#include <cmath>

#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_editors/framework/ae_icons.h"
#include "qd_editors/framework/ae_widget_comment_window.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_search_field.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(AESeparatorSlider, GuiSlider)
CORE_IMPLEMENT_CLASS(AEWidgetWithOptions, GuiWidget)

namespace {

// Expects the icon to hold an image of 16 pixels, since the result is handed out as a reference.
const GuiImage& picture_16(const AEIconId& id)
{
    return *ae_get_icon(id).get_image(ImageIcon::IMAGE_ICON_SIZE_16);
}

// The item whose comment stands for the selected item: a context for its
// options object.
OfItem* comment_target(OfItem* item)
{
    // Null and items that are not objects, such as contexts, come back unchanged. The test also
    // has to precede the cast below, which is valid just for objects.
    if (!item || !item->is_object()) return item;
    OfObject& object = static_cast<OfObject&>(*item);
    OfContext* context = object.get_context();
    return context && context->is_options(object) ? context : item;
}

}  // namespace

// ---- Separator slider --------------------------------------------------------------------

AESeparatorSlider::AESeparatorSlider(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiSlider(parent, x, y, w, h, GuiSlider::TYPE_INTEGER)
{
}

// Calls the drawing of GuiWidget, not of GuiSlider, so the look is made up here: a filled
// background, light lines at the top and left, border lines at the bottom and right, and the
// handle last so that it lies on top.
void AESeparatorSlider::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& back = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
    dc.draw_rectf(x, y, w, h, back.x, back.y, back.z);
    // The edge lines are drawn just on a GuiWidgetDc. With another kind of device the cast gives
    // null, and the background and handle still appear.
    if (GuiWidgetDc* lines = dynamic_cast<GuiWidgetDc*>(&dc)) {
        const RUzuzVec3<unsigned char>& light = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_LIGHT);
        const RUzuzVec3<unsigned char>& border = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BORDER);
        const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
        lines->draw_line(x, y, x + w - 1, y, light.x, light.y, light.z, solid);
        lines->draw_line(x, y, x, y + h - 1, light.x, light.y, light.z, solid);
        lines->draw_line(x, y + h - 1, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
        lines->draw_line(x + w - 1, y, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
    }
    if (!m_handle_image) return;
    // An unset separator is far beyond the panel: the handle stays on it.
    const double value = std::fmin(std::fmax(get_value(), 0.0), double(w));
    // Centres the handle on the value, with integer halving of its width. For x 10, value 100 and
    // a handle 9 wide this is 10 + 100 - 4 + 1 = 107. A value of 5000 in a slider 300 wide was
    // first cut to 300.
    const int left = int(double(x) + value - double(m_handle_image->get_width() / 2) + 1.0);
    m_handle_image->draw(is_enabled(), left, y + 1, is_mouse_over());
}

// Adds the resize cursor on entry and restores the default on leaving; the event then goes on to
// GuiSlider in every case, so dragging works as usual.
int AESeparatorSlider::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_mouse_enter) set_mouse_cursor(Gui::MOUSE_CURSOR_WE);
    else if (event == GuiEvents::s_mouse_leave) set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
    return GuiSlider::process_event(event);
}

// ---- Panel ---------------------------------------------------------------------------------

AEWidgetWithOptions::AEWidgetWithOptions(GuiWidget& parent, int x, int y, int w, int h)
    : GuiWidget(parent, x, y, w, h)
{
    m_toolbar = new GuiToolbar(*this, x, y, w, "Options");
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    // Minimising and maximising share one slot, because both change the toolbar's height and need
    // the same new layout.
    connect(*m_toolbar, GuiEvents::s_toolbar_maximize, &AEWidgetWithOptions::on_toolbar_maximize, nullptr);
    connect(*m_toolbar, GuiEvents::s_toolbar_minimize, &AEWidgetWithOptions::on_toolbar_maximize, nullptr);

    m_comment_button = m_toolbar->create_button(ae_get_icon(AEIconId::COMMENT), "Show Comment...", GuiToolbar::ANCHOR_LEFT);
    connect(*m_comment_button, GuiEvents::s_push_button_click, &AEWidgetWithOptions::on_comment_button, nullptr);
    m_toolbar->add_separator(GuiToolbar::ANCHOR_LEFT);

    m_slider = new AESeparatorSlider(*this, x, m_toolbar->get_y() + m_toolbar->get_height(), w, 10);
    m_slider->set_handle_image(&picture_16(AEIconId::SLIDER_HANDLE));
    m_slider->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    connect(*m_slider, GuiEvents::s_slider_value_changed, &AEWidgetWithOptions::on_slider_value_changed, nullptr);
    connect(*m_slider, GuiEvents::s_slider_value_changing, &AEWidgetWithOptions::on_slider_value_changing, nullptr);
    m_slider->set_value(0);

    m_filter_field = new GuiSearchField(*m_toolbar, x, y + 7, w);
    m_filter_field->set_message("Attributes Filter");
    connect(*m_filter_field, GuiSearchField::s_event_leave, &AEWidgetWithOptions::on_search_field_changed, nullptr);
    connect(*m_filter_field, GuiSearchField::s_event_select, &AEWidgetWithOptions::on_search_field_changed, nullptr);
    connect(*m_filter_field, GuiSearchField::s_event_key_pressed, &AEWidgetWithOptions::on_search_pressed_key, nullptr);
    m_toolbar->add_widget(*m_filter_field, GuiToolbar::ANCHOR_RIGHT, true, 32);

    m_sticky_preset_button = m_toolbar->create_check_button(
        ae_get_icon(AEIconId::STICKY_PRESET), "Choose Sticky Preset, Shift+Click to load a Preset file",
        GuiToolbar::ANCHOR_LEFT);
    connect(*m_sticky_preset_button, GuiEvents::s_check_button_click, &AEWidgetWithOptions::on_preset_button, nullptr);

    // This position is provisional: resize() places the editor below the toolbar and slider using
    // their actual heights.
    m_editor = new AEWidget(*this, x, y + 32, w, h - 32);
    m_editor->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    connect(*m_editor, "EVT_ID_AE_WIDGET_UPDATE_START", &AEWidgetWithOptions::on_ae_widget_update_start, nullptr);
    connect(*m_editor, "EVT_ID_AE_WIDGET_UPDATE_END", &AEWidgetWithOptions::on_ae_widget_update_end, nullptr);
    m_editor->set_sticky_filter(nullptr, "");

    const RUzuzVec3<unsigned char>& pushed = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(29));
    m_expression_mode_button = m_toolbar->create_check_button(
        ae_get_icon(AEIconId::EXPRESSION_MODE), "Select display expression or value mode", GuiToolbar::ANCHOR_LEFT);
    connect(*m_expression_mode_button, GuiEvents::s_check_button_click, &AEWidgetWithOptions::on_update_content,
            nullptr);
    m_expression_mode_button->set_value(true);
    // The pushed look is a tinted copy, so the shared icon keeps its colours. The button is given
    // a plain pointer to it, so the panel holds the image in a member.
    m_expression_pushed_image = std::make_unique<GuiImage>(picture_16(AEIconId::EXPRESSION_MODE));
    m_expression_pushed_image->fill(pushed.x, pushed.y, pushed.z);
    m_expression_mode_button->set_pushed_icon(m_expression_pushed_image.get());

    m_color_split_button = m_toolbar->create_check_button(
        ae_get_icon(AEIconId::COLOR_SPLIT), "Toggle 'per-channel' color edition", GuiToolbar::ANCHOR_LEFT);
    connect(*m_color_split_button, GuiEvents::s_check_button_click, &AEWidgetWithOptions::on_update_content, nullptr);
    m_color_split_button->set_value(false);
    m_color_split_pushed_image = std::make_unique<GuiImage>(picture_16(AEIconId::COLOR_SPLIT));
    m_color_split_pushed_image->fill(pushed.x, pushed.y, pushed.z);
    m_color_split_button->set_pushed_icon(m_color_split_pushed_image.get());

    m_custom_attr_button = m_toolbar->create_button(ae_get_icon(AEIconId::CUSTOM_ATTRIBUTE),
                                                    "Create custom attribute...", GuiToolbar::ANCHOR_LEFT);
    connect(*m_custom_attr_button, GuiEvents::s_push_button_click, &AEWidgetWithOptions::on_custom_attr_button,
            nullptr);

    m_editor->use_slider_separator(true);

    // The commented item's removal is raised on the factory (a context's on
    // its parent), never on the item itself.
    OfObjectFactory& factory = get_application().get_factory();
    connect(factory, "EVT_ID_OF_OBJECT_DESTROY", &AEWidgetWithOptions::on_factory_removal, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &AEWidgetWithOptions::on_factory_removal, nullptr);
    // Comes last because it needs both the comment button and the editor. With nothing selected
    // yet it leaves the button disabled.
    refresh_comment_button();
}

AEWidgetWithOptions::~AEWidgetWithOptions()
{
    clear_presets();
    // clear_presets() merely moves the presets to this list, so this second step is what frees
    // them.
    m_discarded_presets.clear();
}

void AEWidgetWithOptions::set_selection(const CoreVector<OfItem*>& items)
{
    // The editor goes first: refresh_comment_button() reads the selection back from it and would
    // otherwise show the comment of the previous item. The other setters below keep the same
    // order.
    m_editor->set_selection(items);
    refresh_comment_button();
}

void AEWidgetWithOptions::set_selection(const OfItem* item)
{
    m_editor->set_selection(item);
    refresh_comment_button();
}

void AEWidgetWithOptions::set_context(OfContext* context)
{
    m_editor->set_context(context);
    refresh_comment_button();
}

// The toolbar button itself holds this setting; there is no separate member to keep in step. It is
// distinct from is_expression_mode_enabled(), which asks the editor.
bool AEWidgetWithOptions::show_resolved_expressions() const { return m_expression_mode_button->get_value(); }
bool AEWidgetWithOptions::is_color_split_enabled() const { return m_color_split_button->get_value(); }
bool AEWidgetWithOptions::is_expression_mode_enabled() const { return m_editor->is_expression_mode_enabled(); }
void AEWidgetWithOptions::set_expression_mode_enabled(bool enabled) { m_editor->set_expression_mode_enabled(enabled); }

// Entries that are missing or of the wrong kind leave the present state alone, so a partial
// settings group is acceptable.
void AEWidgetWithOptions::load_settings(const ParserGroup& group)
{
    m_editor->load_settings(group);
    if (const ParserEntry* entry = group.get_entry(CoreString("attributes_filter"))) {
        if (entry->get_value_count() >= 1 && entry->is_value_string(0)) {
            // The filter is not passed to the editor at this point. The next build empties
            // m_applied_filter when it starts, so the refresh at its end sees a difference and
            // sends the text.
            m_applied_filter = entry->get_string(0);
            m_filter_field->set_selection(m_applied_filter);
        }
    }
    // Despite its name, this entry stores the toolbar button behind show_resolved_expressions(),
    // not the editor's own expression mode.
    if (const ParserEntry* entry = group.get_entry(CoreString("expression_mode"))) {
        if (entry->get_value_count() >= 1 && entry->is_value_bool(0))
            m_expression_mode_button->set_value(entry->get_bool(0));
    }
    if (const ParserEntry* entry = group.get_entry(CoreString("separator"))) {
        // A negative position is no position: it stays as it was.
        if (entry->has_value() && !entry->is_value_group(0)) {
            const int position = entry->get_int(0);
            // The slider is not moved here; it takes the position from the editor at the next
            // resize or at the end of a build.
            if (position >= 0) m_editor->set_vertical_separator_position(unsigned(position));
        }
    }
}

void AEWidgetWithOptions::save_settings(ParserGroup& group)
{
    m_editor->save_settings(group);
    // Saves the text last applied, which refresh_attr_filter() has trimmed, rather than the raw
    // content of the field.
    if (ParserEntry* entry = group.add_entry("attributes_filter", 0, 0)) entry->add_string(m_applied_filter);
    if (ParserEntry* entry = group.add_entry("expression_mode", 0, 0))
        entry->add_bool(m_expression_mode_button->get_value());
    if (ParserEntry* entry = group.add_entry("separator", 0, 0))
        entry->add_int(int(m_editor->get_vertical_separator_position()));
}

void AEWidgetWithOptions::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    // The heights are read after the base class has resized, so that a change it makes to them
    // counts. With height 600, a toolbar of 32 and a slider of 10, the editor starts 42 below y
    // and is 600 - 32 - 10 - 1 = 557 high.
    const int t = m_toolbar->get_height(), s = m_slider->get_height();
    m_editor->resize(x, y + t + s, w, h - t - s - 1);
    m_slider->set_max_value(w);
    // The editor is the owner of the separator position, and the slider merely mirrors it, over a
    // range that equals the panel's width.
    m_slider->set_value(m_editor->get_vertical_separator_position());
    redraw();
}

void AEWidgetWithOptions::on_toolbar_maximize(GuiToolbar&, const CoreString&, void*)
{
    // Resizing to the same geometry is deliberate: the outer size is unchanged, but the toolbar's
    // height differs and the editor must move up or down.
    resize(get_x(), get_y(), get_width(), get_height());
}

void AEWidgetWithOptions::on_slider_value_changing(GuiSlider& slider, const CoreString&, void*)
{
    const double value = slider.get_value();
    // The test keeps a negative value from being converted to unsigned, which would be undefined.
    // 120.7 becomes 120, and -3 becomes 0.
    m_editor->set_vertical_separator_position(value > 0.0 ? unsigned(value) : 0u);
}

void AEWidgetWithOptions::on_slider_value_changed(GuiSlider& slider, const CoreString& event, void* data)
{
    on_slider_value_changing(slider, event, data);
}

void AEWidgetWithOptions::on_search_field_changed(GuiSearchField&, const CoreString&, void*) { refresh_attr_filter(); }
void AEWidgetWithOptions::on_search_pressed_key(GuiSearchField&, const CoreString&, void*) { refresh_attr_filter(); }

// Sends the filter just when the trimmed text differs from the one last sent, so a key press that
// changes nothing costs no new filtering: " color " after "color" is the same filter.
void AEWidgetWithOptions::refresh_attr_filter()
{
    const CoreString text = m_filter_field->get_selection().get_trim();
    if (text != m_applied_filter) {
        m_applied_filter = text;
        m_editor->set_attribute_name_filter(text);
    }
    if (!text.is_empty()) m_filter_field->set_show_result_count(true);
    // Runs even if the text is unchanged, because a build can alter the number of attributes under
    // the same filter.
    m_filter_field->set_result_count(int(m_editor->get_attributes_total_count()));
}

void AEWidgetWithOptions::on_ae_widget_update_start(AEWidget&, const CoreString&, void*)
{
    // Forgetting the applied text makes the refresh at the end of the build send the filter again,
    // as the new content has not seen it. If the field is empty the two texts are equal, and
    // nothing is sent.
    m_applied_filter = "";
    if (m_filter_field->is_enabled()) m_filter_field->disable();
}

void AEWidgetWithOptions::on_ae_widget_update_end(AEWidget&, const CoreString&, void*)
{
    // The build that just ended no longer refers to discarded presets.
    m_discarded_presets.clear();
    m_filter_field->enable();
    m_slider->set_max_value(get_width());
    m_slider->set_value(m_editor->get_vertical_separator_position());
    refresh_attr_filter();
}

// Shared by the expression and colour buttons. The slot needs no argument, since the new state can
// be read from the buttons through the panel's getters.
void AEWidgetWithOptions::on_update_content(GuiCheckButton&, const CoreString&, void*) { m_editor->reset(); }

void AEWidgetWithOptions::on_custom_attr_button(GuiPushButton&, const CoreString&, void*)
{
    CoreVector<OfObject*> objects;
    CoreVector<OfContext*> contexts;
    AEWidget::get_editable_items(m_editor->get_selection(), objects, contexts);
    // A selection without editable objects, for example one of contexts alone, ends here and
    // nothing is created.
    if (objects.is_empty()) return;
    const CoreVector<CoreString> names = m_editor->get_displayed_group_names();
    m_editor->create_custom_attribute("", objects, &names);
}

// ---- Comments ------------------------------------------------------------------------------

void AEWidgetWithOptions::forget_comment_item()
{
    // This uses the item itself, so it has to run while the item still exists.
    // on_factory_removal() is what keeps m_comment_item from pointing at an item that is gone.
    if (m_comment_item) disconnect_all(*m_comment_item);
    m_comment_item = nullptr;
}

void AEWidgetWithOptions::refresh_comment_button()
{
    // Dropping the old connection first means that repeated calls leave a single one, even when
    // the same item is watched again.
    forget_comment_item();
    const CoreSet<OfItem*>& selection = m_editor->get_selection();
    if (selection.get_count() != 1) {
        // Without exactly one item there is no single comment to show. An empty selection gets the
        // plain icon and a multiple one the "present" icon; in both cases the button is disabled
        // and no item is watched.
        m_comment_button->set_icon(&ae_get_icon(selection.is_empty() ? AEIconId::COMMENT : AEIconId::COMMENT_PRESENT));
        m_comment_button->set_tooltip("");
        m_comment_button->disable();
        return;
    }
    OfItem* item = selection[0];
    if (item->is_editable(0xFFFF)) m_comment_button->enable();
    else m_comment_button->disable();
    // Whether the button is enabled depends on the selected item, but the comment shown and
    // watched is that of its target. For the options object of a context, that is the context.
    m_comment_item = comment_target(item);
    connect(*m_comment_item, "EVT_ID_OF_ITEM_COMMENT_CHANGE", &AEWidgetWithOptions::on_ae_widget_item_comment_change,
            nullptr);
    const CoreString comment = m_comment_item->get_comment();
    m_comment_button->set_icon(&ae_get_icon(comment.is_empty() ? AEIconId::COMMENT : AEIconId::COMMENT_PRESENT));
    m_comment_button->set_tooltip(comment);
}

void AEWidgetWithOptions::on_ae_widget_item_comment_change(OfItem&, const CoreString&, void*)
{
    refresh_comment_button();
}

// Called directly by on_factory_removal() rather than connected to an event. The button goes back
// to its empty state without asking the editor, whose selection might still contain the item.
void AEWidgetWithOptions::on_ae_widget_item_comment_removed(OfItem& item, const CoreString&, void*)
{
    if (&item != m_comment_item) return;
    forget_comment_item();
    m_comment_button->set_icon(&ae_get_icon(AEIconId::COMMENT));
    m_comment_button->set_tooltip("");
    m_comment_button->disable();
}

void AEWidgetWithOptions::on_factory_removal(OfObjectFactory& factory, const CoreString& event, void* data)
{
    if (!m_comment_item) return;
    OfItem* gone = nullptr;
    if (event == "EVT_ID_OF_OBJECT_DESTROY") {
        gone = factory.get_last_event_object();
    } else if (OfContext* parent = factory.get_last_event_context()) {
        // For a context, the factory names the parent in which the removal took place, and that
        // parent names the removed context. Either step can give null, in which case nothing is
        // done.
        gone = parent->get_last_event_context();
    }
    if (gone && gone == m_comment_item) on_ae_widget_item_comment_removed(*gone, event, data);
}

void AEWidgetWithOptions::on_comment_button(GuiPushButton&, const CoreString&, void*)
{
    const CoreSet<OfItem*>& selection = m_editor->get_selection();
    if (selection.is_empty()) return;
    // Takes the last selected item and the same target as the button's tooltip, so the window
    // edits the comment that the tooltip shows.
    OfItem* item = comment_target(selection[selection.get_count() - 1]);
    // An item has one comment window at a time: a second click raises the open one instead of
    // creating another.
    if (AEWidgetCommentWindow* open = AEWidgetCommentWindow::get_window(*item)) {
        open->raise_window();
        return;
    }
    GuiWindow* top = get_application().get_top_window();
    // The panel's own window stands in when the application has no top window. With neither there
    // is no parent for the new window, and nothing opens.
    if (!top) top = get_window();
    if (!top) return;
    AEWidgetCommentWindow* window = new AEWidgetCommentWindow(*top, item, get_x(), get_y(), 400, 300, "");
    window->show();
}
