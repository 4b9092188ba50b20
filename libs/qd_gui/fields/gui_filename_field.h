#pragma once
// A path in one line: a label left of the field, a browse button at its
// left edge (the "open" or "save" picture, or a custom icon) and a line
// edit the user may type into. The button opens the file or folder dialog
// of the mode and writes the chosen path into the field; typed text is
// trimmed when it is committed or validated.
//
// Events raised on the field: "EVT_ID_FILENAME_FIELD_VALUE_EDITED" while
// typing, "EVT_ID_FILENAME_FIELD_VALUE_CHANGED" on a committed change or a
// new path from the dialog, "EVT_ID_FILENAME_FIELD_VALUE_VALIDATE" on a
// validation, the edit's focus events, and its menu events as
// "EVT_ID_FILENAME_FIELD_MENU_SHOW" and
// "EVT_ID_FILENAME_FIELD_MENU_ITEM_SELECTED" with their data.
// GUI thread only.

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/fields/gui_labelled_edit.h"
#include "qd_gui/fields/gui_line_edit.h"

class GuiImage;
class GuiLabel;

class GuiFilenameField : public GuiLabelledEdit {
public:
    // The dialog a browse opens: "Save File", "Open File" or "Choose Folder".
    enum Mode : int { MODE_SAVE_FILE = 0, MODE_OPEN_FILE = 1, MODE_OPEN_FOLDER = 2 };

    static constexpr const char* s_event_value_edited = "EVT_ID_FILENAME_FIELD_VALUE_EDITED";
    static constexpr const char* s_event_value_changed = "EVT_ID_FILENAME_FIELD_VALUE_CHANGED";
    static constexpr const char* s_event_value_validate = "EVT_ID_FILENAME_FIELD_VALUE_VALIDATE";
    static constexpr const char* s_event_menu_show = "EVT_ID_FILENAME_FIELD_MENU_SHOW";
    static constexpr const char* s_event_menu_item_selected = "EVT_ID_FILENAME_FIELD_MENU_ITEM_SELECTED";

    GuiFilenameField(GuiWidget& parent, const int& x, const int& y, const int& w, const CoreString& label);
    CORE_DECLARE_CLASS(GuiFilenameField, GuiWidget)

    void set_tooltip(const CoreString& tooltip) override;
    void enable() override;
    void draw(GuiDc& dc) override;

    // ---- Operations added, in slot order ------------------------------------------------
    virtual void set_read_only(const bool& read_only, const bool& greyed);
    virtual void on_value_edited();
    virtual void on_value_changed() {}
    virtual void on_value_validate(const GuiLineEdit::Validation&) {}

    // Raises nothing.
    void set_filename(const CoreString& filename);
    const CoreString& get_filename() const;
    void set_mode(const Mode& mode) { m_mode = mode; }
    const Mode& get_mode() const { return m_mode; }
    // How a path chosen in the dialog inside the project's folder ("PDIR")
    // is written: whole, "$PDIR/sub/name" (for values that resolve the
    // variable) or "sub/name" (for names looked up beside the project).
    enum ProjectPathForm : int { PROJECT_PATH_FULL = 0, PROJECT_PATH_VARIABLE = 1, PROJECT_PATH_RELATIVE = 2 };
    void set_project_path_form(const ProjectPathForm& form) { m_project_path_form = form; }
    const ProjectPathForm& get_project_path_form() const { return m_project_path_form; }
    void set_draw_frame(const bool& draw) { m_draw_frame = draw; }
    // The argument is not used.
    const bool& get_draw_frame(const bool& = false) const { return m_draw_frame; }
    void set_custom_icon(const GuiImage* icon) { m_custom_icon = icon; }
    const GuiImage* get_custom_icon() const { return m_custom_icon; }
    // An empty title is the mode's own.
    void set_browser_properties(const CoreString& title, const CoreString& filter);
    void get_browser_properties(CoreString& title, CoreString& filter) const;
    void set_browser_extensions(const CoreString& filter) { m_browser_filter = filter; }
    void set_browser_extensions(const CoreVector<CoreString>& extensions);
    // "Known Files\t*.{exr,png}\nEXR\t*.{exr}\nPNG\t*.{png}" for exr and png;
    // empty for no extension. Extensions come without their dot.
    static CoreString get_browser_formated_extensions(const CoreBasicArray<CoreString>& extensions);
    void select_text();
    void deselect_text();
    GuiLineEdit& get_line_edit() const { return *m_edit; }

protected:
    ~GuiFilenameField() override = default;
    bool is_button_pressed() const { return m_pressed; }
    bool is_button_hovered() const { return m_hovered; }

private:
    void press_button() override { browse(); }
    // Opens the mode's dialog and takes a new path from it.
    void browse();
    void validate(GuiLineEdit& edit, const CoreString& event, void* data);
    void forward_value_edited(GuiLineEdit& edit, const CoreString& event, void* data);

    CoreString m_browser_title;
    CoreString m_browser_filter;
    const GuiImage* m_custom_icon = nullptr;
    bool m_draw_frame = true;
    Mode m_mode = MODE_SAVE_FILE;
    ProjectPathForm m_project_path_form = PROJECT_PATH_FULL;
};
