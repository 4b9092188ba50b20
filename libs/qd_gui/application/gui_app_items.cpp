// Scene items opened in widgets: a floating window that already follows
// the global selection is reused, else a new one opens by the mouse.
#include "qd_application/app_associations.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

AssociationsData& GuiApp::get_associations()
{
    if (!m_associations) m_associations = std::make_unique<AppOpenWithAssociations>(*this);
    return *m_associations;
}

namespace {

// The viewport widget of the window's first tab when it follows the global slot.
GuiViewportWidget* global_viewport_widget(const GuiFloatingWindow& window)
{
    // Looks at the first tab alone and tests just the widget's kind. The selection slot is
    // compared in open_items_in_widget, which needs that test only when it reuses a window.
    GuiBasicViewportWidget* first = window.get_viewport_widget(0);
    if (!first || !first->is_kindof(GuiViewportWidget::class_info())) return nullptr;
    return static_cast<GuiViewportWidget*>(first);
}

// Selects the items under the global group label in the viewport widget, then hands them to the
// module inside it, if there is one.
void show_items(GuiViewportWidget& host, const CoreVector<OfItem*>& items)
{
    host.select_items(items, AppSelection::get_global_group_label(), true);
    if (ModuleWidget* module = host.get_module()) module->display_items(items);
}

} // namespace

GuiFloatingWindow* GuiApp::open_items_in_widget(const CoreString& widget_class, CoreVector<OfItem*> items,
                                                bool new_window, bool flag, void* data)
{
    // Recorded before any check, so calls that end in nullptr are listed as well.
    m_open_items_calls.push_back({widget_class, items, new_window, flag, data});
    CoreString name = widget_class;
    name.trim();
    if (name.is_empty()) return nullptr;
    const CoreArray<OfClass*> classes = get_factory().get_classes().get_classes(name);
    // Only the first class found under the name counts, and it has to derive from "Widget". An
    // unknown name opens nothing.
    if (classes.is_empty() || !classes[0] || !classes[0]->is_kindof("Widget")) return nullptr;
    const OfClass& cls = *classes[0];

    if (!new_window) {
        for (OfObject* object : cls.get_objects()) {
            ModuleObject* module = object ? object->get_module() : nullptr;
            if (!module || !module->is_kindof(ModuleWidget::class_info())) continue;
            // A module's widget may sit several levels deep, so the parents are climbed until a
            // floating window turns up. A widget docked elsewhere reaches the top with null and is
            // passed over.
            GuiWidget* widget = static_cast<ModuleWidget*>(module)->get_widget();
            while (widget && !widget->is_kindof(GuiFloatingWindow::class_info())) widget = widget->get_parent();
            if (!widget) continue;
            GuiFloatingWindow& window = static_cast<GuiFloatingWindow&>(*widget);
            GuiViewportWidget* host = global_viewport_widget(window);
            // A window whose viewport widget follows another slot is left alone, as its content is
            // not tied to the global selection. The first window that passes is used and the
            // search stops.
            if (!host || host->get_active_selection_slot() != AppSelection::get_global_slot_label()) continue;
            host->select_items(items, AppSelection::get_global_group_label(), true);
            if (!window.is_shown()) window.show();
            static_cast<ModuleWidget*>(module)->display_items(items);
            return &window;
        }
    }

    // Without an event window the new one goes beside the front window.
    GuiWindow* parent = get_event_window();
    if (!parent) parent = get_top_window();
    if (!parent && m_windows.get_count() > 0) parent = m_windows[0];
    if (!parent) return nullptr;
    int x = 0, y = 0;
    Gui::get_mouse_screen_position(x, y);
    // Opens 20 to the right of the mouse: with the mouse at 300, 200 the corner is 320, 200. The
    // items are handed over before show(), so the window first appears with its content.
    GuiFloatingWindow* window = new GuiFloatingWindow(*parent, x + 20, y, 500, 500, "", name, flag, data);
    if (GuiViewportWidget* host = global_viewport_widget(*window)) show_items(*host, items);
    window->show();
    add_widget_in_floating_window_list(window);
    return window;
}

// The single item decides which widget class opens, while the whole list is what that widget
// displays. A null item therefore opens nothing, even when the list has items.
GuiFloatingWindow* GuiApp::open_default_widget(OfItem* item, CoreVector<OfItem*> items, bool new_window, bool flag,
                                               void* data)
{
    if (!item) return nullptr;
    CoreVector<CoreString> widget_classes;
    for (const OfClass* cls : get_factory().get_classes().get_classes("Widget"))
        if (cls) widget_classes.add(cls->get_name());
    // The names of the "Widget" classes are passed as the candidates for the association. If the
    // answer is an empty name, open_items_in_widget returns nullptr.
    const CoreString widget_class = get_associations().get_default(*item, true, &widget_classes);
    return open_items_in_widget(widget_class, items, new_window, flag, data);
}

// A null item makes an empty list, and the overload above then returns nullptr.
GuiFloatingWindow* GuiApp::open_default_widget(OfItem* item, bool new_window, bool flag, void* data)
{
    CoreVector<OfItem*> items;
    if (item) items.add(item);
    return open_default_widget(item, items, new_window, flag, data);
}
