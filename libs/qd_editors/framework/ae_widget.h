#pragma once
// The attribute editor panel: a list of collapsible groups showing the
// attributes of the chosen items, one row per shared attribute, each row
// editing the attribute of that name of every item at once.
//
// Choosing items, changing sticky groups and object events only ask for a
// rebuild; the build runs at the next widget update, once however many
// requests came in. A request made by an object event while the build runs
// gets one more build at the next update; requests the build's own widgets
// make are not counted, so builds never loop.
//
// The empty panel says "No object selected", or "No attribute is matching
// the filter" once an owner that filters has set the filter-miss flag
// (set_no_filter_match) after the build.
//
// Only the GUI thread calls the panel; the object factory's events reach it
// there.

#include <memory>
#include <unordered_map>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/item_views/gui_list_panel.h"

class AEAttrGroup;
class AECreateAttrDialog;
class AEItemNamePanel;
class GuiAction;
class GuiMenu;
class GuiScrollbar;
class OfAttr;
class OfClass;
class OfContext;
class OfItem;
class OfObject;
class OfObjectFactory;

class AEWidget : public GuiListPanel {
public:
    // How groups lay out rows of action attributes: 0 none, 1 each run of
    // consecutive action rows on one line, any other value all on one line.
    enum ButtonPolicy : int32_t { BUTTON_POLICY_NONE = 0, BUTTON_POLICY_RUN = 1, BUTTON_POLICY_ALL = 2 };

    // One group of a sticky preset; the preset's owner keeps it.
    struct StickyGroup {
        CoreString name;  // "__bin__": the loose attributes, shown without header
        bool expanded = true;
        CoreSet<OfAttr*> attributes;  // class prototype attributes
        CoreHashTable<OfAttr*, CoreString> labels;
        CoreHashTable<OfAttr*, CoreString> tooltips;
    };

    // What build_CAM_menu shows: null actions are left out.
    struct CamMenuParam {
        bool as_sub_menu = false;
        const CoreBasicArray<OfAttr*>* attributes = nullptr;
        const CoreBasicArray<OfContext*>* contexts = nullptr;
        GuiAction* create = nullptr;
        GuiAction* edit = nullptr;
        GuiAction* remove = nullptr;
        GuiAction* remove_all = nullptr;
        GuiAction* disable = nullptr;
        GuiAction* enable = nullptr;
    };
    // What build_custom_attribute_menu shows; attributes may be null.
    struct CustomAttrMenuParam {
        bool as_sub_menu = false;
        const CoreBasicArray<OfAttr*>* attributes = nullptr;
        const CoreBasicArray<OfObject*>* objects = nullptr;
        CoreString group_name;
        GuiAction* create = nullptr;
        GuiAction* remove = nullptr;
        GuiAction* edit = nullptr;
        GuiAction* remove_all_in_group = nullptr;
        GuiAction* remove_all = nullptr;
    };

    AEWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(AEWidget, GuiListPanel)

    // Right clicks open the custom attribute and CAM menu.
    int process_event(const CoreString& event) override;

    void draw(GuiDc& dc) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void on_hscroll(GuiScrollbar& bar, const CoreString& event, void* data) override;
    void on_vscroll(GuiScrollbar& bar, const CoreString& event, void* data) override;

    void set_selection(const CoreVector<OfItem*>& items);
    void set_selection(const OfItem* item);
    const CoreSet<OfItem*>& get_selection() const { return m_selection; }
    void set_context(OfContext* context);
    CoreVector<CoreString> get_displayed_group_names() const;
    const CoreVector<AEAttrGroup*>& get_groups() const { return m_groups; }
    AEItemNamePanel* get_name_panel() const { return m_name_panel; }

    void ask_rebuild();
    bool is_ask_rebuild();
    void ask_build_name_panel();
    void reset() { ask_rebuild(); }

    void set_sticky_filter(const CoreVector<StickyGroup*>* groups, const CoreString& name);
    bool is_in_sticky_mode() const { return !m_sticky_groups.is_empty(); }

    // The name filter: words with an upper-case letter match group names,
    // the others attribute names; applied to the rows shown now (a build
    // shows every row again, the owner applies the filter after it).
    void set_attribute_name_filter(const CoreString& text);
    const unsigned int& get_attributes_total_count() const { return m_attributes_total_count; }
    // False also forgets the stored group states.
    void set_use_existing_ae_group_status(const bool& flag);
    // The group open states ("attribute_groups": title and state pairs).
    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;

    // Layout and navigation. A position set here is the owner's (the
    // slider, saved settings): builds leave it where it is.
    void set_vertical_separator_position(const unsigned int& x);
    const unsigned int& get_vertical_separator_position() const { return m_vertical_separator_position; }
    void use_slider_separator(const bool& flag);
    void ensure_visibility(const GuiWidget& widget);
    AEAttrGroup* get_next_group(AEAttrGroup* group, const bool& backwards) const;

    void show_item_header(const bool& show) { m_show_item_header = show; }
    using GuiListPanel::show_item_header;
    void show_name_panel(const bool& show) { m_show_name_panel = show; }

    const bool& is_change_issuer() const { return m_change_issuer; }
    void set_is_change_issuer(const bool& issuer) { m_change_issuer = issuer; }
    const bool& is_issuing_command() const { return m_issuing_command; }
    void set_issuing_command(const bool& issuing) { m_issuing_command = issuing; }
    const bool& is_allow_contextual_menu() const { return m_allow_contextual_menu; }
    void set_allow_contextual_menu(const bool& allow) { m_allow_contextual_menu = allow; }
    const bool& is_expression_mode_enabled() const { return m_expression_mode_enabled; }
    void set_expression_mode_enabled(const bool& enabled) { m_expression_mode_enabled = enabled; }
    const bool& get_attr_action_button_policy() const { return m_attr_action_button_policy; }
    void set_attr_action_button_policy(const bool& policy) { m_attr_action_button_policy = policy; }
    const ButtonPolicy& get_group_action_button_policy() const { return m_group_action_button_policy; }
    void set_group_action_button_policy(const ButtonPolicy& policy) { m_group_action_button_policy = policy; }
    const CoreSet<OfContext*>& get_editable_contexts() const { return m_editable_contexts; }
    const CoreSet<OfObject*>& get_editable_objects() const { return m_editable_objects; }
    OfClass* get_common_class() const { return m_common_class; }
    const CoreHashTable<CoreString, bool>& get_group_status() const { return m_group_status; }
    // The owner's hook for the empty message: set after a build whose
    // filter let nothing through (every build clears it).
    void set_no_filter_match(const bool& flag);
    const bool& is_no_filter_match() const { return m_no_filter_match; }

    // ---- Custom attributes and context attribute modifiers ----------------------------------
    static void build_CAM_menu(GuiMenu& menu, const CamMenuParam& p);
    static void build_custom_attribute_menu(GuiMenu& menu, const CustomAttrMenuParam& p);
    // Options objects stand for their contexts; only editable items are kept.
    static bool get_editable_items(const CoreSet<OfItem*>& items, CoreVector<OfObject*>& objects,
                                   CoreVector<OfContext*>& contexts);
    static bool get_editable_items(const CoreSet<OfObject*>& items, CoreVector<OfObject*>& objects,
                                   CoreVector<OfContext*>& contexts);
    // Built-in CAMs are never editable here.
    static bool get_editable_cam_attributes(const CoreBasicArray<OfContext*>& contexts, CoreVector<OfAttr*>& out);
    static bool get_editable_cam_attributes_in_group(const CoreBasicArray<OfContext*>& contexts,
                                                     CoreVector<OfAttr*>& out, const CoreString& group);
    static bool get_editable_custom_attributes(const CoreBasicArray<OfObject*>& objects, CoreVector<OfAttr*>& out);
    static bool get_editable_custom_attributes_in_group(const CoreBasicArray<OfObject*>& objects,
                                                        CoreVector<OfAttr*>& out, const CoreString& group);
    bool can_build_CAM_menu(const CoreBasicArray<OfAttr*>& attributes, const CoreBasicArray<OfContext*>& contexts) const;
    bool can_build_custom_attribute_menu(const CoreBasicArray<OfAttr*>& attributes,
                                         const CoreBasicArray<OfObject*>& objects) const;
    void create_cam(const CoreBasicArray<OfContext*>& contexts);
    void edit_cam(const CoreBasicArray<OfAttr*>& attributes);
    void remove_cam(const CoreBasicArray<OfAttr*>& attributes);
    void remove_all_cams(const CoreBasicArray<OfContext*>& contexts);
    void create_custom_attribute(const CoreString& group, const CoreVector<OfObject*>& objects,
                                 const CoreVector<CoreString>* candidate_groups);
    void edit_custom_attribute(const CoreVector<OfAttr*>& attributes);
    void remove_custom_attribute(const CoreVector<OfAttr*>& attributes);
    void remove_all_custom_attribute(const CoreBasicArray<OfObject*>& objects);
    // The two dialogs every panel of the process shares, made on first use.
    static AECreateAttrDialog& get_cam_dialog(GuiApp& app);
    static AECreateAttrDialog& get_custom_attribute_dialog(GuiApp& app);

    // The text equal for attributes declared alike (name, type, hint ...).
    static CoreString make_attr_definition_key(const OfAttr& attr);
    static const CoreVector<AEWidget*>& get_instances();

protected:
    ~AEWidget() override;
    void widget_update() override;
    int get_group_offset(int index) override;
    void on_open_item(const unsigned& index) override;
    void on_close_item(const unsigned& index) override;

private:
    friend class AEWidgetTestAccess;
    struct CreationDialogs {
        AECreateAttrDialog* cam = nullptr;
        AECreateAttrDialog* custom = nullptr;
    };
    static CreationDialogs& creation_dialogs();
    // Fills the right-click menu (when given); false when it would have no entry.
    bool fill_contextual_menu(GuiMenu* menu);
    static void on_action_create(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_action_remove_all(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_action_create_cam(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_action_remove_all_cams(GuiWidget& widget, const GuiAction& action, void* data);
    // The build's steps (ae_widget.cpp), over what one build gathers.
    struct Build;
    void build();
    void add_sticky_rows(Build& build);
    void collect_rows(Build& build);
    void collect_editable_items(const Build& build);
    void store_sticky_group_status();
    void build_name_panel();
    void build_groups(Build& build);
    void order_groups_by_weight(Build& build);
    void set_label_widths(Build& build);
    // The separator at x, placed by the panel itself.
    void place_vertical_separator(const unsigned int& x);
    // The separator moved right, toward where every label shows whole, as
    // far as the editors keep s_label_editor_min_width.
    int keep_labels_whole(const int& position, const int& width) const;
    void restore_scroll();
    void clear_fields();
    bool is_visible_attr_by_filter(const CoreString& name) const;
    bool is_visible_group_by_filter(const CoreString& name) const;
    int is_visible_attr(const OfAttr& attr) const;
    void on_object_events(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_context_events(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_remove_all(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_layout_changed(AEAttrGroup& group, const CoreString& event, void* data);
    void resize_vertical_separator_position(const int& old_width, const int& new_width);
    void clear_groups();
    void forget_object(const OfObject& object);

    GuiAction* m_action_create = nullptr;
    GuiAction* m_action_remove_all = nullptr;
    GuiAction* m_action_create_cam = nullptr;
    GuiAction* m_action_remove_all_cams = nullptr;
    bool m_rebuild_asked = false;
    bool m_name_panel_rebuild_asked = false;
    CoreVector<AEAttrGroup*> m_groups;
    std::unordered_map<const OfObject*, CoreVector<AEAttrGroup*>> m_groups_by_object;
    bool m_change_issuer = false;
    CoreSet<OfItem*> m_selection;
    bool m_show_name_panel = false;
    AEItemNamePanel* m_name_panel = nullptr;
    CoreVector<CoreString> m_attr_filter_words;
    CoreVector<CoreString> m_group_filter_words;
    CoreVector<StickyGroup*> m_sticky_groups;
    CoreString m_sticky_name;
    CoreSet<OfContext*> m_editable_contexts;
    CoreSet<OfObject*> m_editable_objects;
    unsigned int m_editor_min_width = 220;
    unsigned int m_attributes_total_count = 0;
    bool m_no_filter_match = false;
    bool m_use_existing_ae_group_status = true;
    CoreHashTable<CoreString, bool> m_group_status;
    std::unordered_map<const OfClass*, unsigned int> m_scroll_by_class;
    // The class's scroll, set again once the list has laid a build's rows out
    // (a new range rescales the bar); the layout's own moves are not the user's.
    unsigned int m_scroll_to_restore = 0;
    bool m_scroll_restore_pending = false;
    bool m_scroll_from_layout = false;
    OfClass* m_common_class = nullptr;
    unsigned int m_max_label_width = 0;
    unsigned int m_max_modifier_width = 0;
    bool m_use_slider_separator = false;
    unsigned int m_vertical_separator_position = 0xFFFFFFFFu;
    bool m_separator_from_owner = false;
    // The editors' width below which the labels give way to them.
    static constexpr int s_label_editor_min_width = 100;
    bool m_show_item_header = true;
    bool m_issuing_command = true;
    bool m_allow_contextual_menu = true;
    bool m_building = false;
    bool m_expression_mode_enabled = false;
    bool m_attr_action_button_policy = false;
    ButtonPolicy m_group_action_button_policy = BUTTON_POLICY_NONE;
    // While the build runs: the objects it walks (a destroyed one becomes
    // null), and whether an object event asked for one more build.
    CoreVector<OfObject*> m_build_objects;
    bool m_rebuild_asked_during_build = false;
    int m_object_event_depth = 0;
};
