/*
 * Keeps one options widget per tool and switches between them as the selection changes. A tool
 * enters through update_selection, which asks its module for a widget the first time and finds the
 * stored one later. The tools and their widgets lie at equal positions in two vectors, which must
 * grow, shrink and clear together; the current index points into both or is -1. Factory events
 * drop entries when objects go. Separately, a popup event fills an editor's menu with actions that
 * find their target in their data pointer.
 */
#include "tool_options_panel/tool_options.h"

#include <utility>

#include "gui_plugin_kit/gui_plugin_frame.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_modules/module_tool.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(ToolOptions, GuiWidget)

namespace {
const char* const s_no_options = "No Tool Options";

// An attribute of an embedded object belongs to the tool one level up, so the parent's module is
// taken then. The result is null when there is no object or its module is not a tool.
ModuleTool* tool_of(const OfAttr& attr)
{
    OfObject* object = attr.get_parent_object();
    if (object && object->is_embedded()) object = object->get_parent();
    return object ? dynamic_cast<ModuleTool*>(object->get_module()) : nullptr;
}
}  // namespace

ToolOptions::ToolOptions(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
    OfObjectFactory& factory = get_application().get_factory();
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &ToolOptions::on_remove_all_objects, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &ToolOptions::on_remove_object, nullptr);
    connect(*this, "EVT_ID_AE_WIDGET_POPUP_MENU", &ToolOptions::on_popup_menu, nullptr);
    // on_popup_menu looks the actions up by these names and adds no entries if one of the four is
    // not found, so a name has to be changed in both places.
    register_action("Echo", &ToolOptions::on_echo, "", "", this, nullptr);
    register_action("Clipboard", &ToolOptions::on_clipboard, "", "", this, nullptr);
    register_action("Reset", &ToolOptions::on_reset, "", "", this, nullptr);
    register_action("ResetAll", &ToolOptions::on_reset_all, "", "", this, nullptr);
}

ToolOptions::~ToolOptions() { clear(); }

void ToolOptions::show()
{
    GuiWidget::show();
    // Showing the panel takes over the viewport's present selection; without a viewport above it,
    // the current tool stays as it was.
    if (GuiViewportWidget* viewport = find_gui_plugin_ancestor<GuiViewportWidget>(*this))
        update_selection(viewport->get_active_selection("tools"));
}

void ToolOptions::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (!wdc) return;
    draw_gui_plugin_frame(*this, *wdc);
    unsigned char r, g, b;
    get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_TEXT, r, g, b);
    wdc->draw_text(s_no_options, get_x() + 1, get_y() + 1, get_width() - 2, get_height() - 2, r, g, b,
                   GuiWidget::JUSTIFY_CENTER);
}

void ToolOptions::update_selection(const CoreVector<OfItem*>& items)
{
    if (items.is_empty()) {
        for (GuiWidget* options : m_options)
            if (options) options->hide();
        return;
    }
    OfItem* item = items[0];
    OfObject* object = item ? item->to_object() : nullptr;
    if (!object) {
        redraw();
        return;
    }
    ModuleTool* tool = dynamic_cast<ModuleTool*>(object->get_module());
    if (!tool) {
        redraw();
        return;
    }
    // The sign is tested before the cast, since -1 as an unsigned number would be a huge index.
    if (m_current >= 0 && m_tools[unsigned(m_current)] == tool) return;
    if (m_current >= 0 && m_options[unsigned(m_current)]) m_options[unsigned(m_current)]->hide();
    const unsigned int known = m_tools.find(tool);
    if (known != CoreVector<ModuleTool*>::npos) {
        m_current = int(known);
        // Null here means that the tool was asked before and has no options: it becomes current,
        // but nothing is shown and it is not asked again.
        if (GuiWidget* options = m_options[known]) {
            update_window_title(*tool);
            options->show();
        }
        return;
    }
    // Taken before the add, the count is the index that the new tool will get: with two tools
    // known it is 2.
    m_current = int(m_tools.get_count());
    m_tools.add(tool);
    GuiWidget* options = tool->get_options(*this);
    // A null widget is stored too; leaving it out would shift the later widgets away from their
    // tools.
    m_options.add(options);
    if (options) {
        update_window_title(*tool);
        options->set_size(get_x(), get_y(), get_width(), get_height());
        options->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        options->show();
    }
    redraw();
}

CoreString ToolOptions::quote_script_string(const CoreString& text)
{
    CoreString out("\"");
    for (unsigned int i = 0; i < text.get_length(); ++i) {
        const char c = text[i];
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

CoreString ToolOptions::get_script_path(const OfAttr& attr)
{
    const OfObject* object = attr.get_parent_object();
    CoreString text("qd.application.get_factory().get_object(");
    text += quote_script_string(object ? object->get_full_name() : CoreString());
    text += ").get_attribute(";
    text += quote_script_string(attr.get_name());
    text += ")";
    return text;
}

void ToolOptions::clear()
{
    for (GuiWidget* options : m_options)
        if (options) options->destroy();
    m_options.remove_all();
    m_tools.remove_all();
    m_current = -1;
}

void ToolOptions::drop_tool(const unsigned int& index)
{
    if (GuiWidget* options = m_options[index]) options->destroy();
    m_options.remove(index);
    m_tools.remove(index);
    // With tools 0, 1 and 2 and 2 current, dropping 1 makes the current index 1, so it still means
    // the same tool; dropping 2 makes it -1.
    if (m_current == int(index))
        m_current = -1;
    else if (m_current > int(index))
        --m_current;
    redraw();
}

void ToolOptions::update_window_title(const ModuleTool& tool)
{
    GuiFloatingWindow* window = find_gui_plugin_ancestor<GuiFloatingWindow>(*this);
    // Only a window made for this one widget carries its tool's name.
    if (!window || window->get_viewport()) return;
    const OfObject* object = tool.get_object();
    if (!object) return;
    CoreString title = window->get_title();
    // The text from the first separator on is replaced, so names do not pile up; a title without
    // one is kept whole and the name is added to it.
    const unsigned int cut = title.find(" : ");
    if (cut != CoreString::npos) title = title.sub_string(0, cut);
    title += " : ";
    title += object->get_class().get_ui_name();
    window->set_title(title);
}

void ToolOptions::on_remove_all_objects(OfObjectFactory&, const CoreString&, void*) { clear(); }

void ToolOptions::on_remove_object(OfObjectFactory& factory, const CoreString&, void*)
{
    // A tool object that goes takes its module and options widget with it.
    OfObject* object = factory.get_last_event_object();
    if (!object) return;
    // Runs from the end because drop_tool moves the later entries down. The test comes before the
    // decrement, so an empty list ends the loop at once and the unsigned index is never used after
    // wrapping.
    for (unsigned int i = m_tools.get_count(); i-- > 0;)
        if (m_tools[i]->get_object() == object) drop_tool(i);
}

void ToolOptions::on_popup_menu(GuiWidget&, const EventObject::EventInfo& info, void*)
{
    auto* request = static_cast<std::pair<OfAttr*, GuiMenu*>*>(info.get_data());
    if (!request || !request->first || !request->second) return;
    OfAttr* attr = request->first;
    GuiMenu& menu = *request->second;
    GuiAction* reset = get_action("Reset");
    GuiAction* reset_all = get_action("ResetAll");
    GuiAction* echo = get_action("Echo");
    GuiAction* clipboard = get_action("Clipboard");
    // Checked before the first entry is added, so the menu gets the whole set or nothing.
    if (!reset || !reset_all || !echo || !clipboard) return;
    // The panel has one action of each name for all menus, so every request overwrites the
    // attribute set by the one before.
    reset->set_data(attr);
    menu.add_item(*reset, "Reset " + attr->get_name().get_title());
    reset_all->set_data(this);
    menu.add_item(*reset_all, "Reset All");
    menu.add_separator("");
    echo->set_data(attr);
    menu.add_item(*echo, "Echo script path");
    clipboard->set_data(attr);
    menu.add_item(*clipboard, "Copy script path");
}

void ToolOptions::on_reset(GuiWidget&, const GuiAction&, void* data)
{
    OfAttr* attr = static_cast<OfAttr*>(data);
    if (!attr) return;
    if (ModuleTool* tool = tool_of(*attr)) tool->reset_attribute(attr);
}

void ToolOptions::on_reset_all(GuiWidget&, const GuiAction&, void* data)
{
    ToolOptions* panel = static_cast<ToolOptions*>(data);
    if (!panel || panel->m_current < 0) return;
    // A null attribute asks the tool to reset all of its attributes. The function is static, so
    // the panel, and with it the current tool, comes through the action's data.
    panel->m_tools[unsigned(panel->m_current)]->reset_attribute(nullptr);
}

void ToolOptions::on_echo(GuiWidget&, const GuiAction&, void* data)
{
    const OfAttr* attr = static_cast<const OfAttr*>(data);
    if (attr) CORE_LOG_INFO(get_script_path(*attr) << "\n");
}

void ToolOptions::on_clipboard(GuiWidget&, const GuiAction&, void* data)
{
    const OfAttr* attr = static_cast<const OfAttr*>(data);
    if (attr) Gui::copy_to_clipboard(get_script_path(*attr), nullptr);
}
