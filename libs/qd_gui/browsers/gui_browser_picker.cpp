#include "qd_gui/browsers/gui_browser_picker.h"

#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_context_selection_toolbar.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/toolbars/gui_panel.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiBrowserPicker, GuiWindow)

namespace {
constexpr int k_strip_height = 26;
constexpr int k_escape = 65307, k_return = 65293, k_keypad_enter = 65421;
}  // namespace

// ---- The content ---------------------------------------------------------------------------------------------------

GuiBrowserPickerWidget::GuiBrowserPickerWidget(GuiBrowserPicker& picker, int x, int y, int width, int height)
    : GuiWidget(picker, x, y, width, height), m_picker(&picker)
{
    const int view_height = std::max(0, height - k_strip_height);
    m_viewport = new GuiViewportWidget(*this, x, y, width, view_height, AppSelection::get_local_slot_label(), false);
    m_viewport->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_viewport->get_context_selection_toolbar().hide();
    m_button_frame = new GuiFrame(*this, x, y + height - k_strip_height, width, k_strip_height, CoreString());
    m_button_frame->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_apply_button = new GuiPushButton(*m_button_frame, x + width - 186, y + height - 23, 90, 20, CoreString("Apply"));
    m_cancel_button = new GuiPushButton(*m_button_frame, x + width - 93, y + height - 23, 90, 20, CoreString("Cancel"));
    for (GuiPushButton* button : {m_apply_button, m_cancel_button}) {
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        button->set_roundness(ROUNDNESS_BOTTOM_LEFT);
    }
    m_browser = new GuiBrowser(*m_viewport, x, y, width, view_height);
    m_browser->allow_open_in_external_widgets(false);
    m_viewport->set_main_widget(m_browser);
    m_viewport->show();
    m_viewport->bring_to_front();

    EventObject::connect(*m_apply_button, GuiEvents::s_push_button_click, &GuiBrowserPickerWidget::on_apply, this);
    EventObject::connect(*m_cancel_button, GuiEvents::s_push_button_click, &GuiBrowserPickerWidget::on_cancel, this);
    EventObject::connect(*m_browser, GuiEvents::s_browser_selection_changed,
                         &GuiBrowserPickerWidget::on_browser_selection_changed, this);
    EventObject::connect(*m_browser, GuiEvents::s_browser_item_double_click,
                         &GuiBrowserPickerWidget::on_item_double_click, this);
    EventObject::connect(*m_viewport, GuiViewportWidget::s_event_context_changed,
                         &GuiBrowserPickerWidget::on_context_changed, this);
    EventObject::connect(*m_viewport, GuiViewportWidget::s_event_selection_changed,
                         &GuiBrowserPickerWidget::on_viewport_selection_changed, this);
    m_factory = &get_application().get_factory();
    EventObject::connect(*m_factory, "EVT_ID_OF_ADD_OBJECT", &GuiBrowserPickerWidget::on_object_added, this);
}

GuiBrowserPickerWidget::~GuiBrowserPickerWidget()
{
    if (m_factory) m_factory->disconnect_all(*this);
    if (m_factory) disconnect_all(*m_factory);
}

void GuiBrowserPickerWidget::on_apply(GuiPushButton&, const CoreString&, void* data)
{
    static_cast<GuiBrowserPickerWidget*>(data)->m_picker->finish(true);
}

void GuiBrowserPickerWidget::on_cancel(GuiPushButton&, const CoreString&, void* data)
{
    static_cast<GuiBrowserPickerWidget*>(data)->m_picker->finish(false);
}

void GuiBrowserPickerWidget::on_browser_selection_changed(GuiBrowser&, const CoreString&, void* data)
{
    auto& self = *static_cast<GuiBrowserPickerWidget*>(data);
    if (self.m_picker->validate_selection(self.m_viewport->get_active_selection())) self.m_apply_button->enable();
    else self.m_apply_button->disable();
}

void GuiBrowserPickerWidget::on_item_double_click(GuiBrowser&, const CoreString&, void* data)
{
    auto& self = *static_cast<GuiBrowserPickerWidget*>(data);
    if (self.m_picker->validate_double_click_selection(self.m_viewport->get_active_selection()))
        self.m_picker->finish(true);
}

void GuiBrowserPickerWidget::on_context_changed(GuiViewportWidget& viewport, const CoreString&, void* data)
{
    static_cast<GuiBrowserPickerWidget*>(data)->m_browser->set_context(viewport.get_working_context(), false, true);
}

void GuiBrowserPickerWidget::on_viewport_selection_changed(GuiViewportWidget& viewport, const CoreString&, void* data)
{
    static_cast<GuiBrowserPickerWidget*>(data)->m_browser->set_selection(viewport.get_active_selection(), false);
}

void GuiBrowserPickerWidget::on_object_added(OfObjectFactory& factory, const CoreString&, void* data)
{
    auto& self = *static_cast<GuiBrowserPickerWidget*>(data);
    OfContext* context = factory.get_last_event_context();
    if (!context || context != self.m_viewport->get_working_context()) return;
    if (OfObject* object = context->get_last_event_object())
        self.m_viewport->select_item(object, AppSelection::get_global_group_label(), true);
}

// ---- The window ----------------------------------------------------------------------------------------------------

GuiBrowserPicker::GuiBrowserPicker(GuiApp& app, int x, int y, int width, int height)
    : GuiWindow(app, x, y, width, height, CoreString())
{
    m_widget = new GuiBrowserPickerWidget(*this, 0, 0, width, height);
    m_widget->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
}

const CoreVector<OfItem*>& GuiBrowserPicker::get_active_selection() const
{
    return m_widget->get_viewport().get_active_selection();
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
        if (key == k_escape) {
            finish(false);
        } else if ((key == k_return || key == k_keypad_enter) && event == GuiEvents::s_key_down) {
            if (validate_selection(get_active_selection())) finish(true);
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
    OfObjectFactory& factory = get_application().get_factory();
    if (!context) context = &factory.get_root();
    if (m_running) {
        GuiWindow::show();
        m_widget->show();
        remove_all_actions();
        return;
    }
    m_classes.remove_all();
    CoreVector<CoreString> class_names;
    for (const OfClass* cls : classes)
        if (cls) {
            m_classes.add(cls);
            class_names.add(cls->get_name());
        }
    set_title(title.is_empty() ? CoreString("Choose your item...") : title);
    m_modal_result = -1;
    m_context = context;
    m_multi_selection = multi_selection;

    GuiViewportWidget& viewport = m_widget->get_viewport();
    GuiBrowser& browser = m_widget->get_browser();
    viewport.clear();
    viewport.set_filter_classes(class_names);
    viewport.change_working_context(*context);
    browser.set_context(context, true, true);
    browser.clear_selection();
    browser.set_filter_classes(classes, true);
    browser.set_hide_items(hidden);
    if (m_selection_mode == SELECTION_MODE_CONTEXTS) {
        browser.set_display_always_obj_with_emdedded_obj(nullptr);
        browser.set_display_only_contexts(true);
    } else {
        browser.set_display_always_obj_with_emdedded_obj(factory.get_classes().get("ProjectItem"));
        browser.set_display_only_contexts(false);
    }
    browser.refresh_class_filter_button();
    m_widget->show();
    browser.enable_multi_selection(multi_selection);
    if (!initial.is_empty()) viewport.select_items(initial, AppSelection::get_global_group_label(), true);

    m_running = true;
    while (true) {
        m_modal_result = -1;
        show_modal();
        modal_blocking_loop();
        if (!m_validation) {
            result = initial;
            break;
        }
        const CoreVector<OfItem*> selection = get_active_selection();
        if (hidden.get_count() == 0) {
            result = selection;
            break;
        }
        if (selection.is_empty()) break;
        CoreVector<OfItem*> kept = selection;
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
        // Only hidden items were chosen: the pick goes on.
        m_validation = false;
    }
    m_running = false;
    m_context = nullptr;
    remove_all_actions();
}

bool GuiBrowserPicker::is_acceptable_object(const OfItem& item) const
{
    if (m_selection_mode != SELECTION_MODE_OBJECTS && m_selection_mode != SELECTION_MODE_OBJECTS_AND_CONTEXTS)
        return false;
    const GuiBrowser& browser = m_widget->get_browser();
    const OfObject* object = item.to_object();
    return object && browser.is_valid_class_by_filter(object->get_class()) && browser.is_valid_by_text_filter(item);
}

bool GuiBrowserPicker::validate_selection(const CoreVector<OfItem*>& items) const
{
    for (const OfItem* item : items) {
        if (!item) continue;
        if (m_selection_mode == SELECTION_MODE_OBJECTS && !item->is_object()) return false;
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
        if (!item || !item->is_object()) return false;
        if (!is_acceptable_object(*item)) return false;
    }
    return true;
}
