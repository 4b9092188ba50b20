#include "qd_gui/browsers/gui_browser_picker.h"

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiBrowserPicker, GuiWindow)

GuiBrowserPicker::GuiBrowserPicker(GuiApp& app, int x, int y, int width, int height)
    : GuiWindow(app, x, y, width, height, CoreString())
{
}

void GuiBrowserPicker::hide()
{
    m_modal_result = 1;
    GuiWindow::hide();
}

void GuiBrowserPicker::finish(bool validation)
{
    m_validation = validation;
    hide();
}

int GuiBrowserPicker::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_key_up || event == GuiEvents::s_key_down) {
        const int key = Gui::get_last_key_pressed();
        if (key == 65307) {
            finish(false);
        } else if ((key == 65293 || key == 65421) && event == GuiEvents::s_key_down) {
            if (validate_selection(m_selection)) finish(true);
        }
    }
    return GuiWindow::process_event(event);
}

void GuiBrowserPicker::show(const CoreVector<OfItem*>& initial, CoreVector<OfItem*>& result,
                            const CoreVector<const OfClass*>& classes, const OfContext* context,
                            const CoreBasicArray<OfItem*>& hidden, bool multi_selection, const CoreString& title)
{
    m_validation = false;
    result.remove_all();
    if (!context) context = &get_application().get_factory().get_root();
    if (m_running) {
        GuiWindow::show();
        remove_all_actions();
        return;
    }
    m_classes.remove_all();
    for (const OfClass* cls : classes)
        if (cls) m_classes.add(cls);
    set_title(title.is_empty() ? CoreString("Choose your item...") : title);
    m_modal_result = -1;
    m_context = context;
    m_multi_selection = multi_selection;
    m_selection = initial;
    m_running = true;
    while (true) {
        m_modal_result = -1;
        show_modal();
        modal_blocking_loop();
        if (!m_validation) {
            result = initial;
            break;
        }
        if (hidden.get_count() == 0) {
            result = m_selection;
            break;
        }
        if (m_selection.is_empty()) break;
        CoreVector<OfItem*> kept = m_selection;
        for (OfItem* item : hidden) {
            for (unsigned int i = 0; i < kept.get_count(); ++i) {
                if (kept[i] == item) {
                    kept.remove(i);
                    break;
                }
            }
        }
        if (!kept.is_empty()) {
            result = kept;
            break;
        }
        m_validation = false;
    }
    m_running = false;
    m_context = nullptr;
    m_selection.remove_all();
    remove_all_actions();
}

bool GuiBrowserPicker::is_acceptable_object(const OfItem& item) const
{
    if (m_selection_mode != SELECTION_MODE_OBJECTS && m_selection_mode != SELECTION_MODE_OBJECTS_AND_CONTEXTS)
        return false;
    if (m_classes.is_empty()) return true;
    const OfObject* object = item.to_object();
    for (const OfClass* cls : m_classes)
        if (object->get_class().is_kindof(*cls)) return true;
    return false;
}

bool GuiBrowserPicker::validate_selection(const CoreVector<OfItem*>& items) const
{
    for (const OfItem* item : items) {
        if (item->is_object()) {
            if (!is_acceptable_object(*item)) return false;
        } else if (item->is_context()) {
            if (m_selection_mode != SELECTION_MODE_CONTEXTS && m_selection_mode != SELECTION_MODE_OBJECTS_AND_CONTEXTS)
                return false;
        }
    }
    return true;
}

bool GuiBrowserPicker::validate_double_click_selection(const CoreVector<OfItem*>& items) const
{
    for (const OfItem* item : items) {
        if (!item->is_object()) return false;
        if (!is_acceptable_object(*item)) return false;
    }
    return true;
}
