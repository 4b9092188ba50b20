#pragma once
// The class creation pop-up: a filter line over a list of creatable class
// names with their icons. Typing narrows the list (case-insensitive, any
// part of the name), the arrow keys move through it, Enter or a validation
// key takes the selected class, Escape, a click outside the window or the
// hiding of the focus-back widget cancel. show() runs its own blocking
// loop; the chosen name is read afterwards (empty when cancelled), and the
// focus goes back to the focus-back widget (or to the widget clicked
// outside). GUI thread only.

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_line_edit.h"

class GuiImage;
class GuiListView;
class GuiClassCreationWindow;
class OfClass;

struct ClassCreationItemDescriptor {
    CoreString name;
    const GuiImage* image = nullptr;  // not owned
    CoreString search_key;            // the name in lower case
    // Unique by name.
    bool operator==(const ClassCreationItemDescriptor& other) const { return name == other.name; }
    uint32_t get_hash() const;
};

// The filter line: validation keys of its own, and Tab never typed.
class GuiClassCreationFilterEdit : public GuiLineEdit {
public:
    GuiClassCreationFilterEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    int process_event(const CoreString& event) override;
    bool is_allowed_key(int key) const override;
    void add_validation_key(const int& key) { m_validation_keys.add(key); }
    const CoreVector<int>& get_validation_keys() const { return m_validation_keys; }
    bool is_validation_key(const int& key) const;

protected:
    ~GuiClassCreationFilterEdit() override = default;

private:
    CoreVector<int> m_validation_keys;
};

class GuiClassCreationWidget : public GuiWidget {
public:
    GuiClassCreationWidget(GuiClassCreationWindow& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiClassCreationWidget, GuiWidget)

    void show() override;
    int process_event(const CoreString& event) override;

    GuiClassCreationFilterEdit& get_creation_line_edit() const { return *m_line_edit; }
    GuiListView& get_list() const { return *m_list; }
    // The classes and those derived from them that the user may create,
    // each name once, the excluded kinds left out; with_contexts adds
    // "Context" and "Reference".
    void set_filter_classes(const CoreVector<const OfClass*>& classes, bool with_contexts);
    void set_excluded_classes(const CoreVector<const OfClass*>& classes) { m_excluded = classes; }
    void apply_value_filter(const CoreString& text);
    // The selected item's name; empty without selection.
    CoreString get_selected_value() const;
    void update_focus(bool select_end);

protected:
    ~GuiClassCreationWidget() override;
    void set_list_content(const CoreVector<const ClassCreationItemDescriptor*>& content);
    void on_edit_value_changed(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_validate(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_filter_select(GuiListView& list, const CoreString& event, void* data);

private:
    static void set_focus_callback(void* widget);
    void add_descriptor(const CoreString& name, const GuiImage* image);

    GuiClassCreationWindow& m_window;
    GuiListView* m_list = nullptr;  // children
    GuiClassCreationFilterEdit* m_line_edit = nullptr;
    CoreString m_filter;
    CoreSet<ClassCreationItemDescriptor> m_descriptors;
    CoreVector<const ClassCreationItemDescriptor*> m_content;
    CoreVector<const OfClass*> m_excluded;
};

class GuiClassCreationWindow : public GuiWindow {
public:
    GuiClassCreationWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h);

    void show() override;
    void hide() override;
    int process_event(const CoreString& event) override;

    void add_validation_key(const int& key);
    void set_focus_back_widget(GuiWidget& widget);
    // Takes the selection and closes.
    void validate();
    GuiClassCreationWidget* get_creation_widget() const { return m_widget; }
    const CoreString& get_selected_value() const { return m_value; }

    void on_destroy_widget(GuiWidget& widget, const CoreString& event, void* data);
    static void on_app_mouse_event(GuiWidget& widget, const CoreString& event, void* data);

protected:
    ~GuiClassCreationWindow() override;
    int on_modal_loop() override;

private:
    void close_with(const CoreString& value);

    GuiClassCreationWidget* m_widget = nullptr;  // a child
    GuiWidget* m_focus_back_in_use = nullptr;
    GuiWidget* m_focus_back = nullptr;
    // Tell whether those two are still alive.
    GuiWidgetHandle m_focus_back_handle;
    GuiWidgetHandle m_in_use_handle;
    int m_loop_state = -1;
    CoreString m_value;
};
