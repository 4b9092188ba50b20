#pragma once
// The context menu of scene items (objects and contexts) that item views pop
// up: a "New" sub-menu of creatable classes and the item commands of
// GuiItemActions, enabled by what the items allow. The commands act on the
// targets of the last build: the clicked item alone when it lies outside
// the selection of the viewport above the menu (it is then stored on the
// menu as the preselected item while the command runs), else that
// selection; on empty space, the working context.
//
// The targets are followed through the object factory's removal events
// while the menu lives: an item that goes leaves them, items being
// destroyed are skipped, and a menu whose targets all went runs nothing.
// Each build unregisters the actions of the build before it (and takes
// their entries out), so a reused menu never piles actions up. GUI thread
// only.

#include <functional>
#include <map>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_menu.h"

class GuiAction;
class OfClass;
class OfContext;
class OfItem;

class GuiOfItemMenu : public GuiMenu {
public:
    static const char* const s_event_rename_item;  // "EVT_ID_BROWSER_MENU_RENAME_ITEM"

    explicit GuiOfItemMenu(GuiWidget& owner);
    GuiOfItemMenu(GuiWidget& owner, const CoreVector<const OfClass*>& classes);
    CORE_DECLARE_CLASS(GuiOfItemMenu, GuiMenu)

    void set_filter_classes(const CoreVector<const OfClass*>& classes) { m_filter_classes = classes; }
    // The clicked item becomes item; with filter classes, "New" is added
    // (in item when it is a context).
    void populate(OfItem& item, const bool& enabled);
    // On empty space: no clicked item.
    void populate(const bool& enabled);
    // Adds the item commands for the clicked item (null: empty space).
    void build_items_menu(const OfItem* item);
    static void build_open_with_menu_item(GuiOfItemMenu& item_menu, GuiMenu& menu, const bool& enabled);
    void build_combine_menu_item(GuiMenu& menu, const CoreVector<OfItem*>& items, const bool& enabled);
    static void populate_colortag_menu(GuiWidget& widget, GuiMenu& menu,
                                       void (*callback)(GuiWidget&, const GuiAction&, void*), void* data);
    // At the pointer's screen position.
    void popup();
    using GuiMenu::popup;
    const OfItem* get_clicked_item() const { return m_clicked_item; }
    // The items the commands of the last build act on.
    const CoreVector<OfItem*>& get_targets() const { return m_targets; }
    // Also forgets the build (its actions go).
    void remove_all_items() override;
    // Null (what destroy does) first takes the preselection off the menu.
    void set_parent(GuiWidget* parent) override;

    static void on_cut_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_copy_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_copy_items_with_dependencies(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_paste_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_revert_items_overrides(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_revert_sub_items_overrides(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_reference_to_context(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_context_to_reference(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_instantiate_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_make_local_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_make_instance_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_group_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_combine_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_contextualize_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_create_shading_rules_for_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_isolate_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_disable_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_enable_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_delete_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_trash_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_rename_item(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_unload_resources(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_colortag_items(GuiMenu& menu, const GuiAction& action, void* data);
    static void on_open_with_items(GuiMenu& menu, const GuiAction& action, void* data);

protected:
    ~GuiOfItemMenu() override = default;

private:
    typedef void (*MenuCallback)(GuiMenu&, const GuiAction&, void*);
    void build_create_menu(const OfContext* context, const bool& enabled);
    static void add_preselection_in_custom_data(GuiMenu& menu, void* item);
    static void remove_preselection_in_custom_data(GuiMenu& menu);
    // Registers the action on this menu as part of the build and adds its entry to menu.
    GuiMenuItem* add_action(GuiMenu& menu, const CoreString& label, GuiAction::Callback callback,
                            const CoreString& shortcut, const CoreString& tooltip, void* data, const bool& enabled);
    GuiMenu* add_build_sub_menu(GuiMenu& menu, const CoreString& name, const bool& enabled);
    void add_build_separator(GuiMenu& menu);
    // Takes the last build's entries out and unregisters its actions.
    void drop_last_build();
    void follow_factory();
    void forget(const OfItem& item, const bool& with_content);
    void on_object_removed(EventObject& sender, const CoreString& name, void*);
    void on_context_removed(EventObject& sender, const CoreString& name, void*);
    void on_all_removed(EventObject& sender, const CoreString& name, void*);
    // The item menu a (sub-)menu belongs to; null when none.
    static GuiOfItemMenu* find_item_menu(GuiMenu& menu);
    // Drops targets being destroyed; false when none is left.
    bool has_live_targets();
    // The action data as an item when it still stands for one of the build.
    OfItem* live_action_item(void* data) const;
    // The common steps of a command: the target check, the preselection,
    // the command on menu, the preselection removed while the menu lives.
    static void run(GuiMenu& menu, void* data, const bool& preselect, const std::function<void(GuiMenu&)>& command);

    CoreVector<const OfClass*> m_filter_classes;
    CoreVector<OfItem*> m_targets;
    const OfItem* m_clicked_item = nullptr;
    // What the last build's actions carry as data: the clicked item or the working context.
    const OfItem* m_action_item = nullptr;
    bool m_built = false;
    bool m_fresh_populate = false;
    std::vector<GuiAction*> m_build_actions;
    std::vector<GuiMenu*> m_build_sub_menus;
    std::vector<GuiMenuItem*> m_build_entries;
    // The targets each open-with action was built for.
    std::map<const GuiAction*, CoreVector<OfItem*>> m_open_with_targets;
};
