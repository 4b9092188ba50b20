/*
 * Lets the user pick one class name from a pop-up and hands it back once the blocking show()
 * returns. Typed text goes from the filter line to the widget, which refills the list from its
 * descriptors, while a pick in the list writes the name back into the line. The window's key
 * handler closes on Escape, Enter or a validation key and passes other keys down. Closing stores
 * m_value and sets m_loop_state to 1 before hiding, and on_modal_loop reports that state.
 * Exclusions have to be set before set_filter_classes, which reads them while it collects.
 */
#include "qd_gui/browsers/gui_class_creation_window.h"

#include <FL/Fl.H>

#include "qd_base/core_hash_key.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiClassCreationWidget, GuiWidget)

namespace {

// Key-up is left out, so the widget moves the selection on a press and not again on the release;
// the window tests for key-up itself.
bool is_key_event(const CoreString& event)
{
    return event == GuiEvents::s_key_down || event == GuiEvents::s_key_shortcut;
}

const GuiImage* small_image(const GuiIcon* icon) { return icon ? icon->get_image(ImageIcon::IMAGE_ICON_SIZE_16) : nullptr; }

}  // namespace

// Hashes the name alone because operator== compares the name alone: the set needs equal
// descriptors to have equal hashes.
uint32_t ClassCreationItemDescriptor::get_hash() const { return CoreHashKey<CoreString>::hash(name); }

// ---- The filter line ----------------------------------------------------------------------------------------

GuiClassCreationFilterEdit::GuiClassCreationFilterEdit(GuiWidget& parent, const int& x, const int& y, const int& w,
                                                       const int& h)
    : GuiLineEdit(parent, x, y, w, h, "")
{
}

// Tab is refused under both codes, the character and the key id.
bool GuiClassCreationFilterEdit::is_allowed_key(int key) const { return key != '\t' && key != Gui::KEY_ID_TAB; }

bool GuiClassCreationFilterEdit::is_validation_key(const int& key) const
{
    for (const int& k : m_validation_keys)
        if (k == key) return true;
    return false;
}

// Validation happens on the key's release or as a shortcut, not on its press. Arrows and Escape
// are returned unhandled on the press, so the widget and the window can act on them.
int GuiClassCreationFilterEdit::process_event(const CoreString& event)
{
    const int key = Gui::get_last_key_pressed();
    if (event == GuiEvents::s_key_up || event == GuiEvents::s_key_shortcut) {
        if (key != Gui::KEY_ID_ENTER && !is_validation_key(key)) return GuiLineEdit::process_event(event);
        // A validation key is reported as Enter, so listeners need not know which key was used.
        on_validate(VALIDATION_KEY_ENTER);
        give_focus_to_next_widget();
        redraw();
        return 1;
    }
    if (event == GuiEvents::s_key_down) {
        // The press is swallowed, otherwise the validation key's character could be typed into the
        // filter before its release validates.
        if (is_validation_key(key)) return 1;
        if (key == Gui::KEY_ID_UP || key == Gui::KEY_ID_DOWN) {
            give_focus_to_next_widget();
            return 0;
        }
        if (key == Gui::KEY_ID_ESCAPE) return 0;
    }
    return GuiLineEdit::process_event(event);
}

// ---- The widget -----------------------------------------------------------------------------------------------

GuiClassCreationWidget::GuiClassCreationWidget(GuiClassCreationWindow& parent, const int& x, const int& y,
                                               const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h), m_window(parent)
{
    m_line_edit = new GuiClassCreationFilterEdit(*this, x, y, w, 20);
    m_line_edit->set_text("", false);
    m_line_edit->set_focus_receiver(true);
    m_line_edit->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_list = new GuiListView(*this, x, 20, w, h - 20);
    m_list->set_focus_receiver(true);
    m_list->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    enable_tab_navigation(true);
    connect(*m_line_edit, GuiEvents::s_line_edit_value_edited, &GuiClassCreationWidget::on_edit_value_changed, nullptr);
    connect(*m_line_edit, GuiEvents::s_line_edit_validate, &GuiClassCreationWidget::on_validate, nullptr);
    // Both list events share one handler, which tells them apart by the event name.
    connect(*m_list, GuiEvents::s_list_view_select, &GuiClassCreationWidget::on_filter_select, nullptr);
    connect(*m_list, GuiEvents::s_list_view_validate, &GuiClassCreationWidget::on_filter_select, nullptr);
}

void GuiClassCreationWidget::add_descriptor(const CoreString& name, const GuiImage* image)
{
    ClassCreationItemDescriptor descriptor;
    descriptor.name = name;
    descriptor.image = image;
    descriptor.search_key = name.get_lower_case();
    m_descriptors.add(descriptor);
}

// Collects the candidates anew and shows them all, then tries to keep the name that was picked
// before. Null entries in classes and in the exclusions are skipped.
void GuiClassCreationWidget::set_filter_classes(const CoreVector<const OfClass*>& classes, bool with_contexts)
{
    // m_content points into m_descriptors, so it is emptied before the set is; the other order
    // would leave dangling pointers for a while.
    m_content = CoreVector<const ClassCreationItemDescriptor*>();
    m_descriptors.remove_all();
    const OfClassFactory& factory = get_application().get_factory().get_classes();
    for (const OfClass* base : classes) {
        if (!base) continue;
        for (const OfClass* cls : factory.get_classes(base->get_name())) {
            if (!cls->is_ui_creatable() || cls->is_embedded_only()) continue;
            bool excluded = false;
            // is_kindof also matches derived classes, so excluding a class takes its whole branch
            // out.
            for (const OfClass* e : m_excluded) excluded = excluded || (e && cls->is_kindof(*e));
            if (!excluded) add_descriptor(cls->get_name(), small_image(cls->get_icon()));
        }
    }
    if (with_contexts) {
        add_descriptor("Context", small_image(OfContext::get_default_icon()));
        const OfContextEngine::Descriptor& reference = OfFileReferenceContextEngine::get_descriptor();
        add_descriptor(reference.serial_name, small_image(reference.icon));
    }
    CoreVector<const ClassCreationItemDescriptor*> content;
    // Addresses are taken only after the last add_descriptor, when the set no longer changes under
    // them.
    for (const ClassCreationItemDescriptor& d : m_descriptors) content.add(&d);
    m_content = content;
    set_list_content(content);
    // A picked name stands wholly selected in the line, so the selected text is what identifies
    // it. If the new list lacks it, the line is cleared and the first item stays selected.
    const int found = m_list->find_item_by_name(m_line_edit->get_selected_text());
    if (found >= 0) m_list->set_selected_index(found);
    else m_line_edit->set_text("", false);
}

void GuiClassCreationWidget::set_list_content(const CoreVector<const ClassCreationItemDescriptor*>& content)
{
    m_list->remove_all_items();
    for (const ClassCreationItemDescriptor* d : content) m_list->add_item(d->name, d->image, true, nullptr);
    // The first item is selected so that Enter takes the top match without an arrow key. With no
    // items get_selected_value returns an empty name.
    if (m_list->get_item_count() > 0) m_list->set_selected_index(0);
    m_list->redraw();
}

// Compares lower case with lower case: "TEX" becomes "tex" and is found in "context" at position
// 3, so "Context" stays. An empty text keeps all descriptors.
void GuiClassCreationWidget::apply_value_filter(const CoreString& text)
{
    CoreVector<const ClassCreationItemDescriptor*> content;
    const CoreString key = text.get_lower_case();
    for (const ClassCreationItemDescriptor& d : m_descriptors)
        if (text.is_empty() || d.search_key.find(key, 0) != CoreString::npos) content.add(&d);
    m_content = content;
    set_list_content(content);
}

CoreString GuiClassCreationWidget::get_selected_value() const
{
    const int index = m_list->get_selected_index();
    // Covers both no selection (a negative index) and an index past the end of a shortened list.
    if (index < 0 || unsigned(index) >= m_list->get_item_count()) return CoreString();
    return m_list->get_item_name(unsigned(index));
}

void GuiClassCreationWidget::on_edit_value_changed(GuiLineEdit& edit, const CoreString&, void*)
{
    const CoreString& text = edit.get_text();
    // The same text again is ignored, since a refill would throw the selection back to the first
    // item.
    if (text == m_filter) return;
    const CoreString selected = edit.get_selected_text();
    // A name put in by picking an item is wholly selected and filters nothing.
    if (!selected.is_empty() && selected == text) return;
    m_filter = text;
    apply_value_filter(text);
}

void GuiClassCreationWidget::on_validate(GuiLineEdit&, const CoreString&, void*) { m_window.validate(); }

void GuiClassCreationWidget::on_filter_select(GuiListView&, const CoreString& event, void*)
{
    const CoreString value = get_selected_value();
    if (value.is_empty()) return;
    m_line_edit->set_text(value, false);
    // With the whole name selected, the next typed character replaces it, and
    // on_edit_value_changed does not take the name for a filter.
    m_line_edit->select_all();
    if (event == GuiEvents::s_list_view_validate) m_window.validate();
}

// Arrows move the list's selection and copy the new name into the line; other keys are typed into
// the line. At either end of the list the arrow goes to the base class instead.
int GuiClassCreationWidget::process_event(const CoreString& event)
{
    if (!is_key_event(event)) return GuiWidget::process_event(event);
    const int key = Gui::get_last_key_pressed();
    const int index = m_list->get_selected_index();
    int target;
    if (key == Gui::KEY_ID_UP) {
        if (index < 1) return GuiWidget::process_event(event);
        target = index - 1;
    } else if (key == Gui::KEY_ID_DOWN) {
        // The count is cast to int because index may be -1: with three items and no selection, 0
        // is below 3 and Down selects item 0. An empty list stops here, as 0 is not below 0.
        if (index + 1 >= int(m_list->get_item_count())) return GuiWidget::process_event(event);
        target = index + 1;
    } else {
        return m_line_edit->process_event(event);
    }
    m_list->set_selected_index(target);
    m_list->scroll();
    m_line_edit->set_text(m_list->get_item_name(unsigned(target)), false);
    m_line_edit->select_all();
    return 1;
}

// Called on each turn of the modal loop, so it returns at once while the line has the focus. The
// caret moves to the end only if the selected text names no item, which leaves a picked name
// selected.
void GuiClassCreationWidget::update_focus(bool select_end)
{
    if (m_line_edit->has_focus()) return;
    m_line_edit->set_focus();
    if (select_end && m_list->find_item_by_name(m_line_edit->get_selected_text()) < 0) m_line_edit->select_end();
}

GuiClassCreationWidget::~GuiClassCreationWidget()
{
    // The timer holds a raw pointer to this widget, so it must not outlive it.
    get_application().remove_timer(&GuiClassCreationWidget::set_focus_callback, this);
}

void GuiClassCreationWidget::show()
{
    GuiWidget::show();
    // The focus is requested from a timer instead of inside show(), and set_focus_callback checks
    // again by then whether it is still wanted.
    get_application().add_timer(10, &GuiClassCreationWidget::set_focus_callback, this, true);
}

void GuiClassCreationWidget::set_focus_callback(void* widget)
{
    auto* self = static_cast<GuiClassCreationWidget*>(widget);
    // A widget waiting for its deletion may have outlived its window.
    if (self->is_destroyed()) return;
    // A pop-up closed before the timer ran leaves the focus where it went.
    if (!self->m_window.is_shown()) return;
    if (!self->m_line_edit->has_focus()) self->m_line_edit->set_focus();
}

// ---- The window -----------------------------------------------------------------------------------------------

GuiClassCreationWindow::GuiClassCreationWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h)
    : GuiWindow(app, x, y, w, h, "")
{
    m_widget = new GuiClassCreationWidget(*this, 0, 0, w, h);
    m_widget->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
}

GuiClassCreationWindow::~GuiClassCreationWindow()
{
    // The listener carries this window as its data, so it has to go before the window does.
    get_application().remove_mouse_listener(&GuiClassCreationWindow::on_app_mouse_event, this);
    if (GuiWidget* back = m_focus_back_handle.get())
        disconnect(*back, GuiEvents::s_widget_hide, &GuiClassCreationWindow::on_destroy_widget, nullptr);
}

void GuiClassCreationWindow::add_validation_key(const int& key)
{
    m_widget->get_creation_line_edit().add_validation_key(key);
}

void GuiClassCreationWindow::set_focus_back_widget(GuiWidget& widget)
{
    // The former widget is disconnected first, or its hiding would keep calling this window.
    if (GuiWidget* back = m_focus_back_handle.get())
        disconnect(*back, GuiEvents::s_widget_hide, &GuiClassCreationWindow::on_destroy_widget, nullptr);
    m_focus_back = m_focus_back_in_use = &widget;
    m_focus_back_handle = m_in_use_handle = GuiWidgetHandle(widget);
    connect(widget, GuiEvents::s_widget_hide, &GuiClassCreationWindow::on_destroy_widget, nullptr);
}

void GuiClassCreationWindow::show()
{
    // The last run may have redirected the focus to a widget clicked outside or cleared it, so
    // each run starts again from the focus-back widget. The handle gives null if that one has
    // died.
    m_focus_back_in_use = m_focus_back_handle.get();
    m_in_use_handle = m_focus_back_handle;
    m_loop_state = -1;
    // A close by a plain hide chooses nothing: no earlier choice comes back.
    m_value = CoreString();
    get_application().add_mouse_listener(&GuiClassCreationWindow::on_app_mouse_event, this);
    // The window can be destroyed while the loop runs, so after it no member is read until this
    // handle has confirmed that the window still exists.
    GuiWidgetHandle self(*this);
    GuiWindow::show();
    modal_blocking_loop();
    if (!self.get() || is_destroyed()) return;
    // The widget clicked outside (or the focus-back one) may have gone meanwhile.
    if (m_focus_back_in_use && m_in_use_handle.get() == m_focus_back_in_use) m_focus_back_in_use->set_focus();
}

void GuiClassCreationWindow::hide()
{
    get_application().remove_mouse_listener(&GuiClassCreationWindow::on_app_mouse_event, this);
    GuiWindow::hide();
}

void GuiClassCreationWindow::close_with(const CoreString& value)
{
    // Value and state are set before hide(), so code that runs during the hiding already reads the
    // final choice.
    m_value = value;
    m_loop_state = 1;
    hide();
}

void GuiClassCreationWindow::validate()
{
    m_value = m_widget->get_selected_value();
    GuiClassCreationFilterEdit& line = m_widget->get_creation_line_edit();
    // Typing "cont" and validating puts the full name, such as "Context", into the line before the
    // window closes.
    if (line.get_text() != m_value) {
        line.set_text(m_value, false);
        line.select_all();
    }
    m_loop_state = 1;
    hide();
}

int GuiClassCreationWindow::process_event(const CoreString& event)
{
    // Key-up counts here too, so whichever of press, release or shortcut arrives first closes the
    // window.
    if (event == GuiEvents::s_key_up || is_key_event(event)) {
        const int key = Gui::get_last_key_pressed();
        if (key == Gui::KEY_ID_ESCAPE) {
            close_with(CoreString());
            return 1;
        }
        if (key == Gui::KEY_ID_ENTER || m_widget->get_creation_line_edit().is_validation_key(key)) {
            close_with(m_widget->get_selected_value());
            return 1;
        }
        return m_widget->process_event(event);
    }
    // A loss of focus is reported as handled and goes no further; other events go to GuiWidget's
    // handler, passing over GuiWindow's.
    if (event == GuiEvents::s_widget_focus_out) return 1;
    return GuiWidget::process_event(event);
}

int GuiClassCreationWindow::on_modal_loop()
{
    // The focus is pulled back to the line until a choice is made; after that it must be free to
    // move to another widget.
    if (m_loop_state != 1) m_widget->update_focus(true);
    return m_loop_state;
}

void GuiClassCreationWindow::on_destroy_widget(GuiWidget& widget, const CoreString&, void*)
{
    if (&widget != m_focus_back_in_use) return;
    // Cleared before closing, so show() does not give the focus to a widget that has just been
    // hidden.
    m_focus_back_in_use = nullptr;
    close_with(CoreString());
}

void GuiClassCreationWindow::on_app_mouse_event(GuiWidget& widget, const CoreString& event, void* data)
{
    auto* self = static_cast<GuiClassCreationWindow*>(data);
    if (event != GuiEvents::s_mouse_down || &widget == self || !self->is_shown()) return;
    // Where the press happened, not where the pointer is now: a busy loop
    // can hear a press inside after the pointer has left.
    const int mx = Fl::event_x_root(), my = Fl::event_y_root();
    const int x = self->get_x(), y = self->get_y();
    // The borders count as inside: at x 100 and width 200, presses from 100 to 300 leave the
    // pop-up open.
    if (mx >= x && my >= y && mx <= x + self->get_width() && my <= y + self->get_height()) return;
    // The widget under the pointer is the one pressed: a window hears the
    // press before its widgets, and on a loaded display the press can still
    // reach the pop-up's own focused widget.
    GuiWidget* pressed = Gui::get_below_mouse_widget();
    if (!pressed) pressed = &widget;
    // show() focuses this widget after the loop, in place of the focus-back one, provided the
    // handle still finds it alive.
    self->m_focus_back_in_use = pressed;
    self->m_in_use_handle = GuiWidgetHandle(*pressed);
    self->close_with(CoreString());
}
