/*
 * Embeds the widget class that the application's associations name for the last selected item, and
 * draws a clickable label when there is none to show. Selection changes only mark the view dirty;
 * widget_update later reads the viewport's selection and hands it to show_item_widget, which
 * reuses or makes a widget and passes the selection to its module. m_current is a copy of one
 * m_cache entry, so whatever ends an entry has to clear both. Removal events from the factory
 * arrive in drop, while association changes update at once. The label box that draw writes is the
 * one process_event tests.
 */
#include "quick_view_panel/quick_view_widget.h"

#include <vector>

#include "gui_plugin_kit/gui_plugin_frame.h"
#include "qd_application/app_associations.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_open_with_window.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_window.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_group.h"

namespace {

typedef GuiColorScheme C;

// Gives null both for a null object and for an object whose module is not a widget module, so
// callers need only one check.
ModuleWidget* module_of(OfObject* object)
{
    return object ? dynamic_cast<ModuleWidget*>(object->get_module()) : nullptr;
}

}  // namespace

const CoreString& QuickViewWidget::get_label_text()
{
    static const CoreString s_label("Choose Default Widget...");
    return s_label;
}

QuickViewWidget::QuickViewWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    GuiApp& app = get_application();
    // Unlike a selection change, this does not wait for the next update: the handler runs
    // widget_update directly.
    connect(app, AssociationsData::s_event_changed, &QuickViewWidget::on_associations_changed, nullptr);
    OfObjectFactory& factory = app.get_factory();
    connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &QuickViewWidget::on_remove_object, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &QuickViewWidget::on_remove_all_objects, nullptr);
}

QuickViewWidget::~QuickViewWidget()
{
    OfObjectFactory& factory = get_application().get_factory();
    // Our own removals below are not to come back here.
    disconnect_all(factory);
    // The pointers are collected first because the cache is emptied before the objects are
    // removed; by then no entry is left that names an object about to go.
    std::vector<OfObject*> objects;
    for (const auto& entry : m_cache)
        if (entry.second.object) objects.push_back(entry.second.object);
    m_cache.clear();
    m_current = OpenedWidget();
    for (OfObject* object : objects) factory.get_root().remove_object(*object, false);
}

void QuickViewWidget::load_settings(const ParserGroup&) {}

void QuickViewWidget::save_settings(ParserGroup&) {}

void QuickViewWidget::set_selection()
{
    // A hidden view can ignore the change, because show() marks it dirty in any case.
    if (is_shown()) set_is_dirty(true);
}

void QuickViewWidget::show()
{
    // Catches up with selections that set_selection ignored while the view was hidden.
    set_is_dirty(true);
    GuiWidget::show();
}

void QuickViewWidget::widget_update()
{
    GuiWidget::widget_update();
    GuiViewportWidget* viewport = find_gui_plugin_ancestor<GuiViewportWidget>(*this);
    if (!viewport) return;
    // The list is held in a local of its own, so it does not hang on the viewport's while module
    // callbacks run further down.
    const CoreVector<OfItem*> items = viewport->get_active_selection();
    show_item_widget(items);
}

void QuickViewWidget::on_associations_changed(GuiApp&, const CoreString&, void*) { widget_update(); }

// Takes the whole selection but lets its last item choose the widget class. The early returns
// differ: an empty selection or a missing association empties the view, while an unusable last
// item or an unknown class leaves what is shown and passes no selection on.
void QuickViewWidget::show_item_widget(const CoreVector<OfItem*>& items)
{
    if (items.is_empty()) {
        hide_current();
        m_has_item = false;
        redraw();
        return;
    }
    OfItem* last = items[items.get_count() - 1];
    if (!last || !(last->is_object() || last->is_context())) return;
    // Stays true even if no widget can be shown below; draw then offers the label instead of "No
    // object selected".
    m_has_item = true;
    GuiApp& app = get_application();
    const CoreString class_name = app.get_associations().get_default(*last, true, nullptr);
    // The quick view's own class is never embedded in itself.
    if (class_name.is_empty() || class_name == "QuickViewPanel") {
        hide_current();
        redraw();
        return;
    }
    OfObjectFactory& factory = app.get_factory();
    OfClass* cls = factory.get_classes().exists(class_name);
    if (!cls) return;
    // The handle is tested as well as the object, since the widget can be gone while the entry
    // still names it. If all three hold, the switch is skipped and only the selection is passed
    // on.
    const bool same =
        m_current.object && m_current.handle.get() && m_current.object->get_class().get_name() == class_name;
    if (!same) {
        const auto cached = m_cache.find(class_name);
        // Empties m_current but not the cache, so the iterator found above stays valid.
        hide_current();
        if (cached != m_cache.end() && cached->second.handle.get()) {
            m_current = cached->second;
        } else {
            if (cached != m_cache.end()) drop(class_name);  // its widget went elsewhere
            CoreString name = cls->get_ui_name();
            name.lower_case();
            // The test's class "ContextView" ends up as an object named
            // "quick_view_widget_context_view".
            name = "quick_view_widget_" + name;
            OfObject* object = factory.get_root().add_object(name, class_name, 0, 0);
            ModuleWidget* module = module_of(object);
            GuiWidget* widget = module ? module->create_widget(*this) : nullptr;
            if (!widget) {
                // Nothing is cached yet, so the removal event finds no entry to drop. m_current
                // was emptied above, and the view falls back to its frame and label.
                if (object) factory.get_root().remove_object(*object, false);
                redraw();
                return;
            }
            // The settings come after the widget is made and before it hears of any selection; the
            // group has a name but no content.
            module->load_settings(ParserGroup(CoreString("empty")));
            object->set_state(0);
            m_current.object = object;
            m_current.widget = widget;
            m_current.handle = GuiWidgetHandle(*widget);
            m_cache[class_name] = m_current;
        }
        GuiWidget& widget = *m_current.widget;
        // A new widget comes with whatever size its module chose, and a reused one may have been
        // hidden for a while, so both are fitted to the view. Child coordinates are on the same
        // origin as the view's, hence get_x() and get_y() rather than 0.
        widget.resize(get_x(), get_y(), get_width(), get_height());
        widget.set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        widget.show();
        widget.bring_to_front();
        // draw does not reach the label code while a widget is shown, so an old box would go on
        // reacting to the mouse.
        m_label_box[0] = m_label_box[1] = m_label_box[2] = m_label_box[3] = 0;
    }
    if (!m_current.handle.get() || !m_current.object) return;
    ModuleWidget* module = module_of(m_current.object);
    if (!module) return;
    // The module hears the selection once per group and then once through display_items, each time
    // with the full list.
    const CoreVector<CoreString> groups = module->get_selection_groups();
    for (const CoreString& group : groups) module->on_selection_change(group, items);
    module->display_items(items);
}

// Hides without destroying: the entry in m_cache keeps the object and the widget for the next item
// of that class.
void QuickViewWidget::hide_current()
{
    if (GuiWidget* widget = m_current.handle.get()) {
        if (m_current.object) widget->hide();
    }
    m_current = OpenedWidget();
}

// Ends one cache entry and destroys its widget if that still lives. m_current is cleared first
// when it is a copy of the same entry.
void QuickViewWidget::drop(const CoreString& class_name)
{
    const auto found = m_cache.find(class_name);
    if (found == m_cache.end()) return;
    if (m_current.object == found->second.object) m_current = OpenedWidget();
    if (GuiWidget* widget = found->second.handle.get()) widget->destroy();
    // Has to stay the last use of class_name: on_remove_object passes the key of this very entry,
    // which dies with it.
    m_cache.erase(found);
    redraw();
}

void QuickViewWidget::on_remove_object(OfObjectFactory& factory, const CoreString&, void*)
{
    OfObject* removed = factory.get_last_event_object();
    if (!removed) return;
    for (const auto& entry : m_cache)
        if (entry.second.object == removed) {
            drop(entry.first);
            // The erase in drop has invalidated the loop's position, so the loop must not go on.
            return;
        }
}

void QuickViewWidget::on_remove_all_objects(OfObjectFactory&, const CoreString&, void*)
{
    // The names are copied because drop erases from the map that would otherwise be walked.
    std::vector<CoreString> names;
    for (const auto& entry : m_cache) names.push_back(entry.first);
    for (const CoreString& name : names) drop(name);
    m_current = OpenedWidget();
}

void QuickViewWidget::draw(GuiDc& dc)
{
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    // With a living widget the view draws nothing of its own. The test is on the handle, so a
    // destroyed widget brings the frame back.
    if (m_current.handle.get() || !wdc) {
        GuiWidget::draw(dc);
        return;
    }
    draw_gui_plugin_frame(*this, *wdc);
    unsigned char r, g, b;
    if (m_has_item) {
        const CoreString& text = get_label_text();
        int w = 0, h = 0;
        get_font().get_text_size(text, w, h);
        // The measured height gives way to the font's line height, which then serves for the box,
        // the fill and the text alike.
        h = get_font().get_height();
        // A view at x 10 and 300 wide with a text 120 wide gives 10 + 180 / 2 = 100. Vertically
        // the text's top edge, not its middle, lies on the centre line: y 20 and height 200 give
        // 120.
        const int x = get_x() + (get_width() - w) / 2;
        const int y = get_y() + get_height() / 2;
        m_label_box[0] = x, m_label_box[1] = y, m_label_box[2] = w, m_label_box[3] = h;
        // Pressed wins over hovered, as both are true during a press.
        const C::Role fill = m_pressed ? C::ROLE_SELECTION : m_hover ? C::ROLE_BUTTON : C::ROLE_BACKGROUND;
        get_color(C::GROUP_NORMAL, fill, r, g, b);
        wdc->draw_rectf(x - 1, y - 3, w + 4, h + 4, r, g, b);
        get_color(C::GROUP_NORMAL, C::ROLE_LIGHT, r, g, b);
        // One pixel outside the fill on each side. Both are larger than the stored box, so the
        // border itself does not react to the mouse.
        wdc->draw_round_frame(x - 2, y - 4, w + 6, h + 6, r, g, b);
        if (m_pressed)
            get_color(C::GROUP_NORMAL, C::ROLE_SELECTED_TEXT, r, g, b);
        else
            get_color(m_hover ? C::GROUP_NORMAL : C::GROUP_DISABLED, C::ROLE_TEXT, r, g, b);
        wdc->draw_text(text, x, y, w, h, r, g, b, JUSTIFY_CENTER);
    } else {
        m_label_box[0] = m_label_box[1] = m_label_box[2] = m_label_box[3] = 0;
        get_color(C::GROUP_DISABLED, C::ROLE_TEXT, r, g, b);
        wdc->draw_text("No object selected", get_x(), get_y(), get_width(), get_height(), r, g, b, JUSTIFY_CENTER);
    }
    GuiWidget::draw(dc);
}

int QuickViewWidget::process_event(const CoreString& event)
{
    // Only a label drawn can be hit.
    const bool over = m_label_box[2] > 0 && Gui::is_mouse_over_region(this, m_label_box);
    if (event == GuiEvents::s_mouse_down) {
        if (over) {
            // While the modal window runs, events can reach this method again; the flag keeps a
            // second press from opening a second window.
            if (!m_pressed) {
                m_pressed = true;
                redraw();
                // Taken before the call, since afterwards members may be touched only if the
                // handle still answers.
                GuiWidgetHandle self(*this);
                open_associations();
                // The window's loop ran events: this view may be gone.
                if (!self.get()) return 1;
                // The pointer may have moved anywhere in the meantime, so hover starts again with
                // the next move.
                m_hover = m_pressed = false;
                redraw();
            }
        } else if (m_pressed) {
            m_pressed = false;
            redraw();
        }
    } else if (event == GuiEvents::s_mouse_move) {
        if (over != m_hover) {
            m_hover = over;
            redraw();
        }
        // A move ends a press, whether or not the pointer is still over the label.
        if (m_pressed) {
            m_pressed = false;
            redraw();
        }
    }
    return GuiWidget::process_event(event);
}

void QuickViewWidget::open_associations()
{
    GuiViewportWidget* viewport = find_gui_plugin_ancestor<GuiViewportWidget>(*this);
    if (!viewport) return;
    const CoreVector<OfItem*>& items = viewport->get_active_selection();
    if (items.is_empty() || !items[items.get_count() - 1]) return;
    const OfItem& item = *items[items.get_count() - 1];
    GuiApp& app = get_application();
    int x = 0, y = 0;
    if (const GuiWindow* top = app.get_top_window()) {
        // Centres the window on the top one: a top window at x 100 and 1100 wide gives 100 + 400 /
        // 2 = 300. Without a top window it opens at 0, 0.
        x = top->get_x() + (top->get_width() - 700) / 2;
        y = top->get_y() + (top->get_height() - 450) / 2;
    }
    // The window destroys itself when the user confirms or cancels.
    GuiOpenWithWindow* window = new GuiOpenWithWindow(app, item, x, y, 700, 450);
    window->show_modal();
}
