#pragma once
// A named command of a widget: a callback with user data, a keyboard
// shortcut parsed from text (modifiers, mouse buttons and a key), a tooltip,
// an icon and an enabled flag. A disabled action still matches its shortcut
// (the key press is consumed) but its callback does not run.
//
// The shortcut's canonical text and the rest of the action's interface come
// with the actions work; the matching is here.

#include "qd_base/core_string.h"
#include "qd_events/event_object.h"

class GuiImage;
class GuiWidget;

class GuiAction : public EventObject {
public:
    typedef void (*Callback)(GuiWidget&, const GuiAction&, void*);

    GuiAction(GuiWidget& widget, const CoreString& name, Callback callback, const CoreString& shortcut,
              const CoreString& tooltip, void* data, const GuiImage* icon);
    CORE_DECLARE_CLASS(GuiAction, EventObject)

    const CoreString& get_name() const { return m_name; }
    const CoreString& get_shortcut() const { return m_shortcut; }
    const CoreString& get_tooltip() const { return m_tooltip; }
    void* get_data() const { return m_data; }
    const GuiImage* get_icon() const { return m_icon; }
    GuiWidget& get_widget() const { return *m_widget; }
    const bool& is_enabled() const { return m_enabled; }
    void set_enabled(const bool& enabled) { m_enabled = enabled; }
    const int& get_key() const { return m_key; }
    const int& get_alternate_key() const { return m_alternate_key; }

    // Calls the callback with (widget, this, data): true; false without one.
    bool call(GuiWidget& widget) const;
    // The current event holds exactly the shortcut's modifiers and buttons
    // and its key (or alternate key).
    bool is_shortcut_pressed() const;

private:
    void parse_shortcut(const CoreString& text);

    GuiWidget* m_widget;
    CoreString m_name;
    CoreString m_shortcut;
    CoreString m_tooltip;
    void* m_data;
    const GuiImage* m_icon;
    Callback m_callback;
    bool m_enabled = true;
    int m_key = 0;
    int m_alternate_key = 0;
    bool m_ctrl = false, m_shift = false, m_alt = false;
    bool m_left_mouse = false, m_middle_mouse = false, m_right_mouse = false;
};
