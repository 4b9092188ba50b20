#pragma once
// The "Edit Script" window: the expression or the text value of one value of
// attributes of one or several objects, in a script editor. The text goes
// back through the application's built-in commands (one undo step for all
// the attributes); the window follows the factory's events, so it never
// shows a stale text, and drops attributes whose objects go (closing when
// none is left). A registry from each attribute to the windows that edit it
// lets callers bring an open window forward instead of opening another.
//
// Modes: 0 without attributes, 1 attributes at value 0, 2 attributes at
// one value index each. GUI thread only.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"

class GuiPushButton;
class GuiScriptEditorWidget;
class OfAttr;
class OfObjectFactory;

namespace GuiEvents {
inline constexpr const char* s_variable_edit_window_value_changed = "EVT_ID_VARIABLE_EDIT_WINDOW_VALUE_CHANGED";
}  // namespace GuiEvents

class GuiVariableEditWindow : public GuiWindow {
public:
    // Mode 0: no attributes.
    GuiVariableEditWindow(GuiWindow& parent, const int& x, const int& y, const int& w, const int& h,
                          bool with_ok_button, const CoreString& title_prefix);
    // Mode 1, with the Ok button.
    GuiVariableEditWindow(GuiWindow& parent, const CoreVector<OfAttr*>& attrs, const int& x, const int& y,
                          const int& w, const int& h, const CoreString& title_prefix);
    // Mode 2 (one index per attribute), with the Ok button.
    GuiVariableEditWindow(GuiWindow& parent, const CoreVector<OfAttr*>& attrs, const CoreVector<unsigned int>& indices,
                          const int& x, const int& y, const int& w, const int& h, const CoreString& title_prefix);
    CORE_DECLARE_CLASS(GuiVariableEditWindow, GuiWindow)

    void show() override;
    void hide() override;

    void set_attrs(const CoreVector<OfAttr*>& attrs);
    void set_attrs(const CoreVector<OfAttr*>& attrs, const CoreVector<unsigned int>& indices);
    const CoreVector<OfAttr*>& get_attrs() const { return m_attrs; }
    const CoreVector<unsigned int>& get_index_attrs() const { return m_indices; }
    const int& get_attr_mode() const { return m_attr_mode; }

    // The editor's text; in return-one-line mode lines stand for ";".
    CoreString get_script() const;
    void set_script(const CoreString& script);
    void set_module_scripting_name(const CoreString& name);
    const CoreString& get_module_scripting_name() const;
    // Brings the window forward (hidden and shown again, not destroyed).
    void set_script_editor_focus();
    const unsigned& get_focus_request_count() const { return m_focus_requests; }
    void update_title_and_labels();

    GuiScriptEditorWidget* get_editor() const { return m_editor; }
    GuiPushButton* get_apply_button() const { return m_apply_button; }
    GuiPushButton* get_select_button() const { return m_select_button; }
    GuiPushButton* get_sync_button() const { return m_sync_button; }
    const bool& is_validate() const { return m_validated; }
    void set_widget_attached(GuiWidget* widget) { m_widget_attached = widget; }
    GuiWidget* get_widget_attached() const { return m_widget_attached; }
    void set_return_one_line(const bool& one_line) { m_return_one_line = one_line; }
    const bool& is_return_one_line() const { return m_return_one_line; }
    void set_modal_block(const bool& block) { m_modal_block = block; }
    const bool& is_modal_block() const { return m_modal_block; }

    // The open windows editing exactly these attributes, in any order (with
    // indices, each at the same position's index); empty for none, or when
    // one of the attributes has no window.
    static CoreVector<GuiVariableEditWindow*> find_windows(const CoreVector<OfAttr*>& attrs,
                                                           const CoreVector<unsigned int>& indices);
    // The last window listed under the attribute, or null.
    static GuiVariableEditWindow* is_window_with_attr_exists(OfAttr* attr);
    static CoreVector<GuiVariableEditWindow*> is_window_with_attrs_exists(const CoreVector<OfAttr*>& attrs);

protected:
    ~GuiVariableEditWindow() override;
    int on_modal_loop() override { return m_loop_state; }

    void on_object(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_change_selection_button_click(GuiPushButton& button, const CoreString& event, void* data);
    void on_select_object_button_click(GuiPushButton& button, const CoreString& event, void* data);
    void on_ok(GuiPushButton& button, const CoreString& event, void* data);
    void on_quit(GuiPushButton& button, const CoreString& event, void* data);
    void on_save_buffer_button(GuiWidget& sender, const CoreString& event, void* data);
    void on_script_modified(GuiWidget& sender, const CoreString& event, void* data);
    void save_to_attribute();

private:
    void init(bool with_ok_button);
    void clear_attributes();
    void synchronize_from_attr(const OfAttr* attr);
    // The registry follows the window's attribute list.
    void register_attrs();
    void remove_attr_at(const unsigned& position);
    // The index of position i (0 where the index list is shorter).
    unsigned int index_at(const unsigned& position) const;

    GuiScriptEditorWidget* m_editor = nullptr;  // children, owned by the widget tree
    GuiPushButton* m_apply_button = nullptr;
    GuiPushButton* m_select_button = nullptr;
    GuiPushButton* m_sync_button = nullptr;
    bool m_destroy_on_hide = true;
    int m_attr_mode = 0;
    bool m_validated = false;
    CoreString m_title_prefix;
    CoreVector<OfAttr*> m_attrs;  // not owned
    CoreVector<unsigned int> m_indices;
    GuiWidget* m_widget_attached = nullptr;
    bool m_return_one_line = false;
    int m_loop_state = 1;
    bool m_modal_block = false;
    bool m_showing = false;
    unsigned m_focus_requests = 0;
};
