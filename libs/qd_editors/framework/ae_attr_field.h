#pragma once
// One row of the attribute editor: the attribute of one name of every edited
// item, in the order its group gives. The row sorts its attributes into the
// sets that edits and actions address (modifiable, localizable, lockable,
// mutable, disableable ...), tells mixed values and read-only sub-values,
// owns the editor field that builds the typed editors and takes the group's
// layout. GUI thread only; the row keeps raw pointers into the scene, which
// the panel rebuilds when items go away.

#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_set.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class AEAttrEditField;
class AEAttrGroup;
class AEAttrModifier;
class AEWidget;
class GuiAction;
class GuiMenu;
class OfAttr;
class OfContext;
class OfItem;
class OfObject;

class AEAttrField : public GuiWidget {
public:
    AEAttrField(AEAttrGroup& group, const unsigned int& index, const int& x, const int& y, const int& width);
    CORE_DECLARE_CLASS(AEAttrField, GuiWidget)

    void widget_update() override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    GuiWidget* get_next_focus_widget() const override;
    GuiWidget* get_previous_focus_widget() const override;
    virtual void disconnect_all();

    // ---- Attributes ---------------------------------------------------------------------
    void set_attrs(const CoreVector<OfAttr*>& attrs);
    void set_attr(OfAttr& attr);
    // The last attribute (the one shown), or null.
    OfAttr* get_attr() const { return m_attrs.get_count() ? m_attrs[m_attrs.get_count() - 1] : nullptr; }
    const CoreVector<OfAttr*>& get_attrs() const { return m_attrs; }
    const CoreVector<OfAttr*>& get_modifiable_attrs() const { return m_modifiable_attrs; }
    const CoreVector<OfAttr*>& get_localizable_attrs() const { return m_localizable_attrs; }
    const CoreVector<OfAttr*>& get_localized_attrs() const { return m_localized_attrs; }
    const CoreVector<OfAttr*>& get_locked_attrs() const { return m_locked_attrs; }
    const CoreVector<OfAttr*>& get_lockable_attrs() const { return m_lockable_attrs; }
    const CoreVector<OfAttr*>& get_unlockable_attrs() const { return m_unlockable_attrs; }
    const CoreVector<OfAttr*>& get_muted_attrs() const { return m_muted_attrs; }
    const CoreVector<OfAttr*>& get_mutable_attrs() const { return m_mutable_attrs; }
    const CoreVector<OfAttr*>& get_unmutable_attrs() const { return m_unmutable_attrs; }
    const CoreVector<OfAttr*>& get_disabled_attrs() const { return m_disabled_attrs; }
    const CoreVector<OfAttr*>& get_disableable_attrs() const { return m_disableable_attrs; }
    const CoreVector<OfAttr*>& get_enableable_attrs() const { return m_enableable_attrs; }
    const CoreSet<OfObject*>& get_custom_attr_objects() const { return m_custom_attr_objects; }
    const CoreSet<OfContext*>& get_cam_contexts() const { return m_cam_contexts; }
    const CoreVector<OfAttr*>& get_custom_attrs() const { return m_custom_attrs; }
    const CoreVector<OfAttr*>& get_cam_attrs() const { return m_cam_attrs; }
    void clear_attrs();
    void clear_attrs_subsets();
    void ask_sort_attrs();

    AEAttrGroup* get_parent_group() const { return m_group; }
    AEAttrEditField* get_edit_widget() const { return m_edit_widget; }
    const unsigned int& get_index() const { return m_index; }
    const CoreString& get_label() const { return m_label; }
    const RUzuzVec2<int>& get_label_size() const { return m_label_size; }
    // The strip's size; zero without a shown strip.
    RUzuzVec2<int> get_modifier_size() const;
    AEAttrModifier* get_modifier() const { return m_modifier; }
    bool is_bottom_layout() const;
    int get_widget_x_start() const;
    const unsigned int& get_widget_x_offset() const { return m_widget_x_offset; }
    void set_widget_x_offset(const unsigned int& offset);
    const unsigned int& get_max_modifier_width() const { return m_max_modifier_width; }
    void set_max_modifier_width(const unsigned int& width);
    const RUzuzVec2<int>& get_range_in_row() const { return m_range_in_row; }
    void set_range_in_row(const RUzuzVec2<int>& range) { m_range_in_row = range; }
    bool is_hidden_by_filter() const { return m_hidden_by_filter; }
    void set_hidden_by_filter(const bool& hidden);
    void show_protect(const bool& show) { m_show_protect = show; }
    bool is_value_mixed() const { return m_value_mixed; }
    bool is_read_only() const { return m_read_only; }
    bool is_sub_widget_disabled() const { return m_sub_widget_disabled; }
    const CoreArray<bool>& is_sub_widget_values_disabled() const { return m_sub_values_disabled; }
    // False for an index beyond the array.
    bool is_sub_value_disabled(const unsigned int& index) const;
    bool has_modifiers() const { return m_has_modifiers; }
    bool has_expression_button() const;
    bool has_shading_variable_button() const;
    bool is_any_using_override() const { return m_any_using_override; }
    bool is_any_cam_disabled() const { return m_any_cam_disabled; }
    bool has_instance_attr() const { return m_has_instance_attr; }
    bool has_localized_attr() const { return m_has_localized_attr; }
    bool has_editable_object_attr() const { return m_has_editable_object_attr; }
    bool is_expanded() const { return m_expanded; }
    bool is_hovered() const { return m_hovered; }
    // The label's colour as drawn now (greyed, overridden, hovered).
    RUzuzVec3<unsigned char> get_label_color() const;
    // The width the label is drawn in before it is cut with "...".
    int get_label_box_width() const;
    // The label column's width that shows this row's label whole: its
    // measured size, whose room for the "(m)" mark holds the gap before the
    // buttons; a mixed label fills that room and needs the gap beside it.
    int get_label_column_width() const;
    bool is_issuing_command() const;
    bool is_change_issuer() const;
    void set_is_change_issuer(const bool& issuer);
    void updating_attr_values_begin();
    void updating_attr_values_end();

    // Recomputes the mixed-value flag; true when it changed.
    bool update_is_value_mixed();
    void update_label();
    void update_layout();
    void update_display();
    void update_height(const int& delta);

    // ---- Notifications from the group ---------------------------------------------------
    void on_attr_value_update(const OfAttr& attr, const unsigned int& index);
    void on_attr_localize_update(OfAttr& attr);
    void on_attr_overridden_update();
    void on_attr_disable_update(const OfAttr& attr);
    void on_attr_read_only_update();
    void on_object_protect_update(const OfObject& object);
    void on_context_changed(OfContext* context);

    // ---- Popup menu and actions -----------------------------------------------------------
    // Commands address attributes by full name, "[i]" naming value i. An
    // index of -1 (all bits set) means every value.
    bool can_build_popup_menu() const;
    void build_popup_menu(GuiMenu& menu);
    void reset_attrs(bool full);
    void revert_attrs();
    void set_keyframe();
    void remove_fcurve(unsigned int index);
    void remove_expression(unsigned int index);
    void localize_attrs();
    void unlocalize_attrs();
    // Locks the lockable attributes, unlocks the unlockable ones (one
    // command on their full names, the row as issuer).
    void lock_attribute();
    void unlock_attribute();
    void mute_local_value();
    void disable_attribute();
    void disable_cam(const bool& disabled);
    void create_cam();
    void edit_cam();
    void remove_cam();
    void remove_all_cams();
    void edit_custom_attrs();
    void remove_custom_attribute();
    void remove_all_custom_attribute();
    // -1 stands for value 0 here.
    void set_expression(const CoreString& text, unsigned int index);
    void activate_expression(bool activate, unsigned int index, bool flag);
    void bind_shading_variable(const CoreString& name);
    void activate_shading_variable(const bool& active);
    void unbind_shading_variable();
    void on_localize_attr_in(GuiMenu& menu, const CoreString& event, void* data);
    // The paths offered by the last menu's "Localize In".
    const CoreArray<CoreArray<OfObject*>>& get_localize_in_paths() const { return m_localize_in_paths; }
    // The text as a string literal of the expression language, so that an
    // expression of it evaluates to exactly the text.
    static CoreString to_expression_literal(const CoreString& text);
    // The copy buffer's last entry into the modifiable attributes, in a
    // paste mode (1 whole, 2 value, 3 animation, 4 texture).
    void paste_mode(const int& mode);

    // ---- Queries -------------------------------------------------------------------------
    bool is_attr_parent(const OfObject* object) const;
    static bool is_attr_color(const OfAttr* attr);
    // Turns off the delete capability of every item the modifiable
    // attributes depend on, listing each item once; the caller turns it on
    // again for the listed items.
    void protect_items(CoreVector<OfItem*>& items, const bool& including_textures) const;
    // The nearest panel above the row, or null.
    AEWidget* get_panel() const;

    static unsigned int get_x_margin() { return 19; }
    // Between a label and its row's buttons (the line drawn there).
    static constexpr int s_label_gap = 6;
    static unsigned int get_y_margin() { return 2; }

protected:
    ~AEAttrField() override;

private:
    void sort_attrs();
    void refresh_value_mixed(const OfAttr& attr, const unsigned int& index);
    bool should_disable_subwidget() const;
    void rebuild_layout();
    void register_actions();
    static void on_localize_in_click(GuiMenu& menu, const CoreString& event, void* data);
    // Fills the label's right-click menu: the row's own, or what the
    // panel's parent adds on "EVT_ID_AE_WIDGET_POPUP_MENU"; false when
    // there is nothing to show.
    bool fill_label_menu(GuiMenu& menu);
    // The custom attribute and CAM menus inline; false when neither applies.
    bool fill_row_menu(GuiMenu* menu);
    void update_tooltip();
    GuiWidget* find_focus_in(const AEAttrField& row, const bool& backwards) const;
    friend class AEAttrFieldTestAccess;

    bool m_self_issuing = false;
    AEAttrGroup* m_group;
    AEAttrEditField* m_edit_widget = nullptr;
    // Child widget, freed by the widget tree; lives as long as the row.
    AEAttrModifier* m_modifier = nullptr;
    CoreString m_label;
    RUzuzVec2<int> m_label_size = RUzuzVec2<int>(0, 0);
    RUzuzVec2<int> m_mixed_mark_size = RUzuzVec2<int>(0, 0);
    unsigned int m_widget_x_offset = 0;
    unsigned int m_max_modifier_width = 0;
    unsigned int m_index;
    RUzuzVec2<int> m_range_in_row = RUzuzVec2<int>(0, 0);
    CoreVector<OfAttr*> m_attrs;
    CoreVector<OfAttr*> m_modifiable_attrs;
    CoreVector<OfAttr*> m_localizable_attrs;
    CoreVector<OfAttr*> m_localized_attrs;
    CoreVector<OfAttr*> m_locked_attrs;
    CoreVector<OfAttr*> m_lockable_attrs;
    CoreVector<OfAttr*> m_unlockable_attrs;
    CoreVector<OfAttr*> m_muted_attrs;
    CoreVector<OfAttr*> m_mutable_attrs;
    CoreVector<OfAttr*> m_unmutable_attrs;
    CoreVector<OfAttr*> m_disabled_attrs;
    CoreVector<OfAttr*> m_disableable_attrs;
    CoreVector<OfAttr*> m_enableable_attrs;
    CoreSet<OfObject*> m_custom_attr_objects;
    CoreSet<OfContext*> m_cam_contexts;
    CoreVector<OfAttr*> m_custom_attrs;
    CoreVector<OfAttr*> m_cam_attrs;
    bool m_any_using_override = false;
    bool m_any_cam_disabled = false;
    bool m_read_only = true;
    bool m_has_instance_attr = false;
    bool m_has_localized_attr = false;
    bool m_has_editable_object_attr = false;
    bool m_sub_widget_disabled = false;
    CoreArray<bool> m_sub_values_disabled;
    bool m_has_modifiers = false;
    bool m_value_mixed = false;
    // Per attribute: its values differ from the first's; and how many do.
    std::vector<bool> m_unequal;
    unsigned int m_unequal_count = 0;
    // Value changes came in since the label was made.
    bool m_label_stale = false;
    bool m_expanded = true;
    bool m_hovered = false;
    bool m_hidden_by_filter = false;
    bool m_show_protect = true;
    bool m_ask_sort = true;
    bool m_label_measured = false;
    CoreString m_measured_text;
    int m_measured_weight = -1;
    int m_measured_style = -1;
    RUzuzVec2<int> m_measured_size = RUzuzVec2<int>(0, 0);
    CoreVector<GuiAction*> m_row_actions;
    CoreArray<CoreArray<OfObject*>> m_localize_in_paths;
};
