#pragma once
// A named command of a widget: a callback with user data, a keyboard
// shortcut parsed from text (modifiers, mouse buttons and a key), a tooltip,
// an icon and an enabled flag. A disabled action still matches its shortcut
// (the key press is consumed) but its callback does not run.
//
// Shortcut texts are lower-cased and split at '+' and spaces; only the first
// four pieces are read (modifiers, mouse buttons, one key). The stored text
// is the canonical form, for example "Ctrl+Shift+S". A digit or operator key
// also matches its keypad twin (the alternate key).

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

    GuiAction(const GuiAction&) = default;
    GuiAction& operator=(const GuiAction&) = default;

    const CoreString& get_name() const { return m_name; }
    void set_name(const CoreString& name) { m_name = name; }
    const CoreString& get_shortcut() const { return m_shortcut; }
    // Parses the text again.
    void set_shortcut(const CoreString& text) { parse_shortcut(text); }
    const CoreString& get_tooltip() const { return m_tooltip; }
    void set_tooltip(const CoreString& tooltip) { m_tooltip = tooltip; }
    void* get_data() const { return m_data; }
    void set_data(void* data) { m_data = data; }
    const GuiImage* get_icon() const { return m_icon; }
    bool has_icon() const { return m_icon != nullptr; }
    void set_icon(const GuiImage* icon) { m_icon = icon; }
    GuiWidget& get_widget() const { return *m_widget; }
    const bool& is_enabled() const { return m_enabled; }
    void set_enabled(const bool& enabled) { m_enabled = enabled; }
    const int& get_key() const { return m_key; }
    const int& get_alternate_key() const { return m_alternate_key; }
    const bool& is_ctrl() const { return m_ctrl; }
    const bool& is_shift() const { return m_shift; }
    const bool& is_alt() const { return m_alt; }
    const bool& is_left_mouse() const { return m_left_mouse; }
    const bool& is_middle_mouse() const { return m_middle_mouse; }
    const bool& is_right_mouse() const { return m_right_mouse; }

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
