/*
 * Keeps the scene items the toolbar works on and passes selections, removals and updates to a
 * panel with three transform rows and three space buttons. A selection replaces the kept items
 * only if it holds a scene item itself; the panel then either sets the tool buttons or re-reads
 * the rows. Rows that were not read at once catch up in widget_update, since a new set of items
 * marks the widget dirty. The space buttons form one choice, which is also written to the first
 * selected tool.
 */
#include "builtin_panels/layout_toolbar_widget.h"

#include "builtin_panels/layout_toolbar_transform_items.h"
#include "gui_plugin_kit/gui_plugin_frame.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(LayoutToolbarWidget, GuiListPanel)

namespace {

// Gives null for a null item, an item that is no object and an object of another class alike, so
// callers need one test. The is_object test must come before the cast.
OfObject* scene_object_of(OfItem* item)
{
    if (!item || !item->is_object()) return nullptr;
    OfObject* object = static_cast<OfObject*>(item);
    return object->is_kindof("SceneItem") ? object : nullptr;
}

}  // namespace

// ---- Widget ----------------------------------------------------------------------------------------------

LayoutToolbarWidget::LayoutToolbarWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiListPanel(parent, x, y, w, h)
{
    m_panel = new LayoutToolbarTransformPanel(*this, x, y, w, h);  // the tree owns it
    m_panel->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    const unsigned index = add_item("Transform", m_panel, nullptr, true, true);
    // With its header hidden the section offers nothing to click, so the code opens it itself.
    show_item_header(index, false);
    open_item(index, true);
    constrain_item(index, true, 150);
    refresh_layout(false);
    // The factory reports removals of any object; the handler sorts out those that concern the
    // toolbar.
    connect(get_application().get_factory(), "EVT_ID_OF_REMOVE_OBJECT", &LayoutToolbarWidget::on_remove_object,
            nullptr);
}

LayoutToolbarWidget::~LayoutToolbarWidget() = default;

void LayoutToolbarWidget::load_settings(const ParserGroup&) {}

void LayoutToolbarWidget::save_settings(ParserGroup&) {}

// The old items are dropped only when the first scene item turns up. {tool, a, b} skips the tool,
// clears at a and ends as {a, b}; {tool} alone clears nothing.
void LayoutToolbarWidget::set_selection(const CoreVector<OfItem*>& items, const bool& flag)
{
    bool dropped = false;
    for (OfItem* item : items) {
        if (!scene_object_of(item)) continue;
        if (!dropped) {
            m_scene_items.clear();
            dropped = true;
        }
        m_scene_items.add(item);
    }
    // A tool among new scene items sets only the tool buttons: the rows
    // catch up at the next update.
    if (dropped) set_is_dirty(true);
    // The panel gets the unfiltered items, because it looks for tools among them. It must come
    // after the list is rebuilt: without a tool the panel reads the rows from it straight away.
    m_panel->selection_changed(items, flag);
}

void LayoutToolbarWidget::widget_update()
{
    GuiListPanel::widget_update();
    m_panel->refresh();
}

void LayoutToolbarWidget::on_remove_object(OfObjectFactory& factory, const CoreString&, void*)
{
    // The event itself brings no object, so the factory is asked which one it is about.
    OfObject* removed = factory.get_last_event_object();
    if (!removed || !removed->is_kindof("SceneItem")) return;
    const unsigned int index = m_scene_items.find(static_cast<OfItem*>(removed));
    // An item that is not kept changes nothing in the rows, so no refresh is needed.
    if (index == CoreVector<OfItem*>::npos) return;
    m_scene_items.remove(index);
    // The rows point at the item's attributes until they re-read.
    m_panel->refresh();
    set_is_dirty(true);
}

// ---- Panels ----------------------------------------------------------------------------------------------

LayoutToolbarPanel::LayoutToolbarPanel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{}

void LayoutToolbarPanel::load_settings(const ParserGroup&) {}

void LayoutToolbarPanel::save_settings(ParserGroup&) {}

void LayoutToolbarPanel::selection_changed(const CoreVector<OfItem*>&, const bool&) {}

// Builds from top to bottom: each row starts where the one above really ends, and the buttons
// follow the last row. A change in a row's height therefore moves everything below it.
LayoutToolbarTransformPanel::LayoutToolbarTransformPanel(LayoutToolbarWidget& owner, const int& x, const int& y,
                                                         const int& w, const int& h)
    : LayoutToolbarPanel(owner, x, y, w, h), m_owner(&owner)
{
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    // The tree owns the rows and the buttons.
    m_translate = new LayoutToolbarTransformItems(*this, "translate", "distance", x, y, w, h);
    m_rotate = new LayoutToolbarTransformItems(*this, "rotate", "angle", x,
                                               m_translate->get_y() + m_translate->get_height(), w, h);
    m_scale = new LayoutToolbarTransformItems(*this, "scale", "percentage", x,
                                              m_rotate->get_y() + m_rotate->get_height(), w, h);
    const int buttons_y = m_scale->get_y() + m_scale->get_height() + 5;
    // All three start at the same x; the resize at the end of the constructor spreads them out.
    m_world = new GuiCheckButton(*this, x, buttons_y, 35, 18, "World");
    m_local = new GuiCheckButton(*this, x, buttons_y, 35, 18, "Local");
    m_screen = new GuiCheckButton(*this, x, buttons_y, 35, 18, "Screen");
    const GuiWidget::Roundness roundness[3] = {ROUNDNESS_LEFT, ROUNDNESS_NONE, ROUNDNESS_RIGHT};
    GuiCheckButton* buttons[3] = {m_world, m_local, m_screen};
    for (int i = 0; i < 3; ++i) {
        buttons[i]->set_style(GuiCheckButton::Style(2));
        buttons[i]->set_roundness(roundness[i]);
    }
    connect(*m_world, GuiEvents::s_check_button_click, &LayoutToolbarTransformPanel::on_world, nullptr);
    connect(*m_local, GuiEvents::s_check_button_click, &LayoutToolbarTransformPanel::on_local, nullptr);
    connect(*m_screen, GuiEvents::s_check_button_click, &LayoutToolbarTransformPanel::on_screen, nullptr);
    // One button has to be on from the start, as the choice is otherwise only set by a click.
    m_local->set_value(true);
    // The height follows from the buttons and has to be set before resize reads it back. With rows
    // of 59 pixels the buttons start 182 below y and end at 200, which makes 205.
    set_size(x, y, w, m_world->get_y() + m_world->get_height() - y + 5);
    resize(get_x(), get_y(), get_width(), get_height());
}

bool LayoutToolbarTransformPanel::is_world() const { return m_world->get_value(); }

bool LayoutToolbarTransformPanel::is_local() const { return m_local->get_value(); }

bool LayoutToolbarTransformPanel::is_screen() const { return m_screen->get_value(); }

void LayoutToolbarTransformPanel::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    // Without all three buttons there is nothing to lay out; this covers a resize before the
    // constructor has made them.
    if (!m_world || !m_local || !m_screen) return;
    // Below 49 pixels the buttons get no width of their own: they keep the
    // short labels and shrink to nothing.
    const int b = w >= m_margin + 4 ? (w - m_margin - 4) / 3 : 0;
    int text_w = 0, text_h = 0;
    get_text_size("Screen", text_w, text_h);
    // "Screen" decides for all three, so the labels shorten together.
    const bool narrow = b < text_w + 12;
    const char* labels[3] = {narrow ? "W" : "World", narrow ? "L" : "Local", narrow ? "S" : "Screen"};
    GuiCheckButton* buttons[3] = {m_world, m_local, m_screen};
    for (int i = 0; i < 3; ++i)
        if (buttons[i]->get_label() != labels[i]) buttons[i]->set_label(labels[i]);
    const int by = m_world->get_y(), bh = m_world->get_height();
    // Each button is one pixel wider than the step b, so neighbours overlap by a pixel. For x 0
    // and w 400, b is 117: World starts at 45, Local at 162 and Screen at 279.
    m_world->set_size(x + m_margin, by, b + 1, bh);
    m_local->set_size(x + m_margin + b, by, b + 1, bh);
    // Measured from Local's new right edge, so Local must be placed first. Screen thus takes up
    // the remainder of the division by 3; in the example above it gets 400 - 280 - 6 = 114.
    const int screen_w = (x + w) - (m_local->get_x() + m_local->get_width()) - 6;
    m_screen->set_size(x + m_margin + 2 * b, by, screen_w > 0 ? screen_w : 0, bh);
}

void LayoutToolbarTransformPanel::on_world(GuiCheckButton& button, const CoreString&, void*)
{
    choose_space(button, 2);
}

void LayoutToolbarTransformPanel::on_local(GuiCheckButton& button, const CoreString&, void*)
{
    choose_space(button, 1);
}

// The tools' "space" enumeration is not ours: Screen writes what Local does.
void LayoutToolbarTransformPanel::on_screen(GuiCheckButton& button, const CoreString&, void*)
{
    choose_space(button, 1);
}

void LayoutToolbarTransformPanel::choose_space(GuiCheckButton& chosen, const int& value)
{
    // Every button is set, the clicked one included, so clicking the one already on cannot leave
    // all three off.
    m_world->set_value(&chosen == m_world);
    m_local->set_value(&chosen == m_local);
    m_screen->set_value(&chosen == m_screen);
    // Only the first selected tool is written. With none, the buttons keep the new choice and
    // nothing else happens.
    const CoreVector<OfItem*> tools = get_application().get_selection().get_items("tools");
    if (tools.is_empty() || !tools[0] || !tools[0]->is_object()) return;
    OfObject& tool = *static_cast<OfObject*>(tools[0]);
    if (!tool.is_kindof("Tool")) return;
    if (OfAttr* space = tool.attribute_exists("space")) space->set_long(value, 0, nullptr);
}

void LayoutToolbarTransformPanel::show()
{
    // The tool buttons are brought in line with the viewport's current tool whenever the panel is
    // shown; outside a viewport this is skipped.
    GuiWidget::show();
    if (GuiViewportWidget* viewport = find_gui_plugin_ancestor<GuiViewportWidget>(*this))
        selection_changed(viewport->get_active_selection("tools"), false);
}

// The first tool decides and ends the search, so the rows are not read again in that case.
void LayoutToolbarTransformPanel::selection_changed(const CoreVector<OfItem*>& items, const bool&)
{
    for (OfItem* item : items) {
        if (!item || !item->is_object()) continue;
        OfObject& object = *static_cast<OfObject*>(item);
        if (!object.get_class().is_kindof("Tool")) continue;
        // The match is on the object's name, not its class. A tool with any other name turns all
        // three buttons off.
        const CoreString& name = object.get_name();
        m_translate->set_tool_active(name == "translate_item");
        m_rotate->set_tool_active(name == "rotate_item");
        m_scale->set_tool_active(name == "scale_item");
        return;
    }
    refresh();
}

void LayoutToolbarTransformPanel::refresh()
{
    m_translate->refresh();
    m_rotate->refresh();
    m_scale->refresh();
}
