#pragma once
// Where a gesture on scene items (a menu entry, a shortcut, a node-graph
// popup) becomes a change of the scene: static operations only, no state.
//
// The items to act on are the menu's preselected item when it holds one,
// else the active selection of the nearest viewport. The work goes to the
// support library's item operations (SdkHelpers) or to the application's
// undoable commands (AppBuiltinCommands). A command batch is opened only
// when the menu carries a preferred node position, so that creating and
// placing form one undo step; a batch begun is ended before returning.
//
// The create menu: one entry per creatable class, grouped by class
// category, plus a "Context" entry. Its actions live on the nearest window;
// a build replaces the window's earlier create action of the same name, so
// the list never grows, and the action's context is read back by full name
// when it runs: a context deleted meanwhile counts as none.
//
// GUI thread only.

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"

class AppObject;
class GuiAction;
class GuiMenu;
class GuiViewportWidget;
class GuiWidget;
class OfClass;
class OfContext;
class OfItem;
class OfObject;

class GuiItemActions : public CoreBaseType {
public:
    typedef void (*Callback)(GuiWidget&, const GuiAction&, void*);

    // Attached by a node-graph view to its popup menu, so that what the menu
    // creates lands where it was opened.
    struct CreateItemNodalPosition {
        CoreString position_slot;
        RUzuzVec2<int> position;
    };

    static const CoreClassInfo& class_info();
    static void ___class_destructor__(void* object, const bool& is_array);

    // Its address names the custom data under which a menu holds its
    // preselected item ("menu_preselected_item").
    static const CoreString s_custom_data_preselected_item;
    // The item menu's side of that custom data: the item is kept by full
    // name, so one removed meanwhile reads as none.
    static void set_preselected_item(GuiWidget& widget, const OfItem& item);
    static void remove_preselected_item(GuiWidget& widget);
    static OfItem* get_preselected_item(const GuiWidget& widget);
    // The view's side of the preferred node position: the record stays the
    // view's and must outlive the menu or be detached (null) first.
    static void set_nodal_preferred_position(GuiWidget& widget, const CreateItemNodalPosition* position);

    // ---- Creation -------------------------------------------------------------------------
    // The record on the widget, else on its parent menus, nearest first.
    static CreateItemNodalPosition* has_nodal_preferred_position(GuiWidget& widget);
    static void build_item_creation_menu(GuiMenu& menu, const CoreVector<const OfClass*>& filter_classes,
                                         const OfContext* context, const bool& add_context_entry, Callback callback);
    static void build_item_creation_menu(GuiMenu& menu, const OfClass* filter_class, const OfContext* context,
                                         const bool& add_context_entry, Callback callback);
    // The menu that received the category, or null (the target unchanged).
    static GuiMenu* populate_classes_categories(GuiMenu& top_menu, GuiMenu& target_menu,
                                                const CoreString& category_path,
                                                const CoreVector<const OfClass*>& filter_classes,
                                                const OfContext* context, Callback callback);
    static bool add_create_class(GuiMenu& menu, const OfClass& cls, const OfContext* context, Callback callback);
    static const CoreString& get_class_creation_shortcut(const OfClass& cls);
    static void on_create_item(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_create_context(GuiWidget& widget, const GuiAction& action, void* data);
    static OfObject* process_create_item(GuiWidget& widget, const OfClass& cls, const OfContext* context);
    static OfContext* process_create_context(GuiWidget& widget, const OfContext* context, bool as_reference);
    // True when the text is one of the four creation shortcuts.
    static bool process_shortcut_creation_class(GuiWidget& widget, const CoreString& shortcut,
                                                const OfContext* context);
    // The class a create entry or action stands for (null when it is not
    // one, or the class went).
    static const OfClass* get_create_class(const GuiAction& action);

    // ---- Actions on the selection --------------------------------------------------------
    static CoreVector<OfItem*> get_selection(GuiWidget& widget);
    static void colortag_items(GuiWidget& widget, const CoreString& tag);
    static void combine_items(GuiWidget& widget, const int& kind);
    static void context_to_reference(GuiWidget& widget);
    static void contextualize_items(GuiWidget* widget);
    static void contextualize_items(GuiWidget& widget) { contextualize_items(&widget); }
    static void copy_items(GuiWidget& widget, const bool& with_dependencies);
    static void create_shading_rules_for_items(GuiWidget& widget, const int& naming_mode);
    static void cut_items(GuiWidget& widget);
    static void delete_items(GuiWidget& widget);
    static void enable_disable_items(GuiWidget& widget, const CoreVector<OfItem*>& items, const bool& disable);
    static void group_items(GuiWidget& widget);
    static void instantiate_items(GuiWidget& widget);
    static void isolate_items(GuiWidget& widget, const int& mode);
    static void isolate_items(GuiWidget& widget, const int& mode, const CoreVector<OfItem*>& items);
    static void isolate_less_items(GuiWidget& widget);
    static void isolate_more_items(GuiWidget& widget);
    static void isolate_swap_items(GuiWidget& widget);
    static void make_instance_items(GuiWidget& widget);
    static void make_local_items(GuiWidget& widget);
    static void paste_items(GuiWidget& widget);
    static void reference_to_context(GuiWidget& widget);
    static void revert_items_overrides(GuiWidget& widget);
    static void revert_sub_items_overrides(GuiWidget& widget);
    static void toggle_items_display(GuiWidget& widget, const bool& display);
    static void trash_items(GuiWidget& widget);

    // ---- Predicates -------------------------------------------------------------------------
    static bool is_item_action_combine_allowed(const OfItem& item);
    static bool is_item_action_create_shading_rules_allowed(const OfItem& item);
    static bool is_item_action_group_allowed(const OfItem& item);
    static bool is_item_action_make_instance_allowed(const OfItem& item);
    static bool is_item_action_localize_allowed(const OfItem& item);
    static bool is_item_action_revert_overrides_allowed(const OfItem& item);
    static bool is_item_action_disable_allowed(const OfItem& item);
    static bool is_item_action_enable_allowed(const OfItem& item);
    static bool is_item_action_copy_allowed(const OfItem& item);
    static bool is_item_action_delete_allowed(const OfItem& item);
    static bool is_item_action_cut_allowed(const OfItem& item) { return is_item_action_delete_allowed(item); }
    static bool is_item_action_paste_allowed(const OfItem& item);
    static bool is_item_action_rename_allowed(const OfItem& item);
    static bool is_item_action_instantiate_allowed(const OfItem& item);
    static bool is_item_action_copy_to_allowed(const OfItem& item, const OfContext& context, const bool& flag);
    static bool is_item_action_move_allowed(const OfItem& item, const OfContext& context);
    static bool is_item_action_instantiate_allowed(const OfItem& item, const OfContext& context);
    static bool is_context_writable(const OfContext& context);

    // The nearest viewport among the widget and its ancestors, or null.
    static GuiViewportWidget* find_viewport(GuiWidget& widget);

private:
    GuiItemActions() = delete;
};
