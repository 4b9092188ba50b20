#pragma once
// The modal window that defines a custom attribute of objects or a context
// attribute modifier (CAM) of contexts, or edits an existing definition:
// name, group, type or visual hint, container, size, numeric and UI ranges,
// the texturable, animatable and shading-variable flags and, for a CAM, its
// rule and exclusion rule. Every handler stores what changed and refreshes
// the whole dialog; Ok issues one command of the application.
//
// An edited attribute is kept by its full name and looked up again at Ok:
// the modal loop keeps handling events, and whatever removed it meanwhile
// leaves Ok without a command (the result is then VALUE_CANCEL).
//
// GUI thread only.

#include <cstdint>

#include "qd_appcore/app_dialog.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_item.h"

class GuiCheckbox;
class GuiFrame;
class GuiLineEdit;
class GuiListButton;
class GuiPushButton;
class GuiTextEdit;
struct AECreateAttrDialogTestAccess;

class AECreateAttrDialog : public GuiWindow {
public:
    enum CreationMode : int32_t {
        MODE_CREATE_CUSTOM_ATTRIBUTE = 0,
        MODE_EDIT_CUSTOM_ATTRIBUTE = 1,
        MODE_CREATE_CAM = 2,
        MODE_EDIT_CAM = 3
    };

    AECreateAttrDialog(GuiApp& app, int x, int y, CreationMode mode);
    AECreateAttrDialog(GuiWindow& parent, int x, int y, CreationMode mode);
    CORE_DECLARE_CLASS(AECreateAttrDialog, GuiWindow)

    // Runs the dialog modally; while it runs, only raises it.
    void show() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    // Another mode rebuilds the widgets (the flags reset); the window keeps
    // its size.
    void set_mode(CreationMode mode);
    const CreationMode& get_mode() const { return m_mode; }
    void set_item_paths(const CoreVector<CoreString>& paths) { m_item_paths = paths; }
    const CoreVector<CoreString>& get_item_paths() const { return m_item_paths; }
    void set_candidate_group_names(const CoreVector<CoreString>& names) { m_candidate_group_names = names; }
    void set_group_name(const CoreString& name);
    const CoreString& get_group_name() const { return m_group_name; }
    // Loads the definition of the first attribute the edit mode takes; the
    // paths of all of them become the item paths. False when none fits (or
    // in a creation mode).
    bool set_attribute_to_edit(const CoreBasicArray<OfAttr*>& attributes);
    AppDialog::Value get_value() const { return m_result; }

    static CoreString get_static_text(const int& index);
    static CoreString get_cam_static_text(const int& index);
    static CoreString get_button_name(const int& index);
    static CoreString get_mode_title(const int& mode);
    // A rule with "./" before every non-empty piece (the form checked and
    // sent), and the reverse (the form shown).
    static CoreString make_rule_for_command(const CoreString& rule);
    static CoreString make_rule_for_display(const CoreString& rule);

protected:
    ~AECreateAttrDialog() override;
    int on_modal_loop() override { return int(m_result); }

private:
    friend struct AECreateAttrDialogTestAccess;
    enum { LABEL_COUNT = 11, EDIT_COUNT = 7, FLAG_COUNT = 7 };

    void init(const CreationMode& mode);
    void init_widgets();
    void clean_widgets();
    void fill_type_list(GuiListButton& list) const;
    void sync_gui();
    void sync_group_name_gui();
    void sync_from_merged_type();
    void sync_range_from_type();
    double get_default_min() const;
    CoreString range_text(const double& value) const;
    bool is_same_definition(const OfAttr& attr) const;
    void fill_params(OfItem::AttrCreationParams& params) const;
    bool on_ok();
    // Null, with a warning, when an edited attribute is gone.
    OfAttr* find_edited_attr() const;
    bool is_cam_mode() const { return m_mode == MODE_CREATE_CAM || m_mode == MODE_EDIT_CAM; }

    void on_button(GuiPushButton& button, const CoreString& event, void* data);
    void on_name_changed(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_group_name_changed(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_cam_rule_changed(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_cam_exclusion_rule_changed(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_type_change(GuiListButton& list, const CoreString& event, void* data);
    void on_container_change(GuiListButton& list, const CoreString& event, void* data);
    void on_size_change(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_range_changed(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_flag_changed(GuiCheckbox& box, const CoreString& event, void* data);

    CoreString m_name;
    CoreString m_group_name;
    CoreString m_rule;
    CoreString m_exclusion_rule;
    int32_t m_type = -1;
    int32_t m_container = -1;
    uint32_t m_size = 1;
    bool m_size_fixed = false;
    int32_t m_visual_hint = -1;
    int m_type_choice = -1;
    RUzuzVec2<double> m_numeric_range{0.0, 0.0};
    RUzuzVec2<double> m_ui_range{0.0, 0.0};
    CreationMode m_mode = MODE_CREATE_CUSTOM_ATTRIBUTE;
    GuiFrame* m_frame = nullptr;
    AppDialog::Value m_result = AppDialog::Value(-1);
    bool m_showing = false;
    bool m_positioned = false;
    bool m_full_refresh = true;
    RUzuzVec2<int> m_label_positions[LABEL_COUNT];
    RUzuzVec2<int> m_cam_label_positions[2];
    CoreVector<GuiPushButton*> m_buttons;
    CoreVector<GuiLineEdit*> m_edits;
    GuiTextEdit* m_warning = nullptr;
    CoreVector<GuiLineEdit*> m_rule_edits;
    CoreVector<GuiListButton*> m_lists;
    bool m_flag_enabled[FLAG_COUNT];
    bool m_flag_values[FLAG_COUNT];
    CoreVector<GuiCheckbox*> m_checkboxes;
    GuiLineEdit* m_focus_widget = nullptr;
    CoreVector<CoreString> m_item_paths;
    CoreVector<CoreString> m_candidate_group_names;
    // The full name of the attribute being edited, empty when none.
    CoreString m_edited_attr_path;
};
