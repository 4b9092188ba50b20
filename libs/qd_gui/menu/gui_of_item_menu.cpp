/*
 * Builds the context menu of the items shown in a view and runs the commands chosen from it. A
 * caller may first call populate for the "New" sub menu, then build_items_menu, which settles the
 * targets, works out what they allow and adds the entries. What a build adds is recorded, so that
 * the next build can take it away without touching entries added by others. Removal events of the
 * object factory prune the stored item pointers while the menu waits. Most handlers go through
 * run, which checks that targets are left and lends the clicked item to the command as a
 * preselection.
 */
#include "qd_gui/menu/gui_of_item_menu.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

#include "qd_application/app_associations.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_input_dialog.h"
#include "qd_gui/browsers/gui_open_with_window.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/menu/private/gui_menu_fit_area.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiOfItemMenu, GuiMenu)

const char* const GuiOfItemMenu::s_event_rename_item = "EVT_ID_BROWSER_MENU_RENAME_ITEM";

namespace {

// The per-entry values of the isolate and colour-tag entries.
CoreCustomData::Key isolate_mode_key()
{
    // The key is looked up on the first call and kept for later ones. build_items_menu writes
    // under it and on_isolate_items reads it back, so both must go through this function.
    static const CoreCustomData::Key key = CoreCustomData::get_custom_data_key("GuiOfItemMenu.isolate_mode");
    return key;
}
CoreCustomData::Key colortag_key()
{
    static const CoreCustomData::Key key = CoreCustomData::get_custom_data_key("GuiOfItemMenu.colortag");
    return key;
}

// Adapts a handler that takes a GuiMenu to the callback signature of a widget action. The handler
// is a template argument because a plain function pointer has no room to carry it. A widget that
// is no menu is ignored.
template <void (*F)(GuiMenu&, const GuiAction&, void*)>
void as_action(GuiWidget& widget, const GuiAction& action, void* data)
{
    if (GuiMenu* menu = dynamic_cast<GuiMenu*>(&widget)) F(*menu, action, data);
}

// The search starts at the widget itself and climbs through its parents. Null means that the menu
// was not opened under a viewport, and callers then have neither selection nor working context.
GuiViewportWidget* find_viewport(GuiWidget& widget)
{
    for (GuiWidget* w = &widget; w; w = w->get_parent())
        if (GuiViewportWidget* viewport = dynamic_cast<GuiViewportWidget*>(w)) return viewport;
    return nullptr;
}

// Compares addresses, so neither the item nor the elements are dereferenced.
bool contains(const CoreVector<OfItem*>& items, const OfItem* item)
{
    for (const OfItem* i : items)
        if (i == item) return true;
    return false;
}

// The entry the action was chosen through: the menu's last selected entry
// when it is bound to the action (a shortcut chooses none).
const GuiMenuItem* chosen_entry(GuiMenu& menu, const GuiAction& action)
{
    // The comparison with the action matters because the last selected entry may stem from an
    // earlier choice, whose mode or tag would then be applied to this action.
    const GuiMenuItem* entry = menu.get_last_selected_item();
    return entry && entry->get_action() == &action ? entry : nullptr;
}

bool is_kind(const OfObject& object, const char* kind) { return object.is_kindof(CoreString(kind)); }

}  // namespace

GuiOfItemMenu::GuiOfItemMenu(GuiWidget& owner) : GuiMenu(&owner) {}

// The classes are those offered under "New". With an empty list both populate methods add no
// entry.
GuiOfItemMenu::GuiOfItemMenu(GuiWidget& owner, const CoreVector<const OfClass*>& classes)
    : GuiMenu(&owner), m_filter_classes(classes)
{
}

// ---- Building -------------------------------------------------------------------------------------------

void GuiOfItemMenu::populate(OfItem& item, const bool& enabled)
{
    // The old build must go before the new state is set, as this also clears the targets and the
    // recorded entries.
    drop_last_build();
    // Tells the build_items_menu call that follows to keep what is built here. Without it that
    // call would drop the "New" sub menu again.
    m_fresh_populate = true;
    m_clicked_item = &item;
    follow_factory();
    // A clicked context is passed on as the place of creation, while a clicked object passes null.
    if ((item.is_context() || item.is_object()) && !m_filter_classes.is_empty())
        build_create_menu(item.is_context() ? item.to_context() : nullptr, enabled);
}

void GuiOfItemMenu::populate(const bool& enabled)
{
    drop_last_build();
    m_fresh_populate = true;
    m_clicked_item = nullptr;
    if (!m_filter_classes.is_empty()) build_create_menu(nullptr, enabled);
}

void GuiOfItemMenu::build_create_menu(const OfContext* context, const bool& enabled)
{
    // When disabled, the sub menu is still added but stays empty, its parent entry greyed. The
    // creation entries inside are not recorded one by one, since they go with the recorded sub
    // menu.
    GuiMenu* sub = add_build_sub_menu(*this, "New", enabled);
    if (enabled)
        GuiItemActions::build_item_creation_menu(*sub, m_filter_classes, context, true, &GuiItemActions::on_create_item);
}

// Registers the action on this menu even when the entry goes into a sub menu, so that one list,
// m_build_actions, is enough to remove them later.
GuiMenuItem* GuiOfItemMenu::add_action(GuiMenu& menu, const CoreString& label, GuiAction::Callback callback,
                                       const CoreString& shortcut, const CoreString& tooltip, void* data,
                                       const bool& enabled)
{
    GuiAction* action = register_action(label, callback, shortcut, tooltip, data, nullptr);
    // Its shortcut must not run what the entry refuses.
    action->set_enabled(enabled);
    // Recorded even if no entry comes back, since the action exists by then.
    // build_open_with_menu_item relies on the new action being the last element right after this
    // call.
    m_build_actions.push_back(action);
    GuiMenuItem* entry = menu.add_item(*action, label);
    if (entry && !enabled) entry->disable();
    return entry;
}

GuiMenu* GuiOfItemMenu::add_build_sub_menu(GuiMenu& menu, const CoreString& name, const bool& enabled)
{
    // The sub menu is recorded by its own pointer, and drop_last_build finds the entry that holds
    // it by comparing get_menu().
    GuiMenu* sub = menu.add_sub_menu(name, nullptr);
    m_build_sub_menus.push_back(sub);
    if (!enabled && sub->get_parent_item()) sub->get_parent_item()->disable();
    return sub;
}

void GuiOfItemMenu::add_build_separator(GuiMenu& menu)
{
    // A separator has neither action nor sub menu to be recognised by, so its entry itself is
    // recorded.
    if (GuiMenuItem* separator = menu.add_separator(CoreString())) m_build_entries.push_back(separator);
}

// Removes what the last build added and resets the state that went with it. m_fresh_populate and
// m_clicked_item are left to the callers, which set them right afterwards.
void GuiOfItemMenu::drop_last_build()
{
    if (!m_build_actions.empty() || !m_build_sub_menus.empty() || !m_build_entries.empty()) {
        // Only live entries are compared with the build's records.
        std::vector<std::pair<GuiMenu*, GuiMenuItem*>> doomed;
        // Walks the menu tree with an explicit stack, starting here, because build entries may
        // have been added to nested menus that are not part of the build.
        std::vector<GuiMenu*> menus{this};
        while (!menus.empty()) {
            GuiMenu* menu = menus.back();
            menus.pop_back();
            for (GuiMenuItem* entry : menu->get_items()) {
                GuiMenu* sub = entry->get_menu();
                // An entry belongs to the build if it was recorded itself, if its action was, or
                // if its sub menu was.
                const bool ours = std::find(m_build_entries.begin(), m_build_entries.end(), entry) !=
                                      m_build_entries.end() ||
                                  (entry->get_action() && std::find(m_build_actions.begin(), m_build_actions.end(),
                                                                    entry->get_action()) != m_build_actions.end()) ||
                                  (sub && std::find(m_build_sub_menus.begin(), m_build_sub_menus.end(), sub) !=
                                              m_build_sub_menus.end());
                // A doomed entry's sub menu is not searched, as it goes with its entry. Were its
                // children listed too, they would be removed from a menu that is already gone.
                if (ours)
                    doomed.push_back({menu, entry});
                else if (sub)
                    menus.push_back(sub);
            }
        }
        // Removal waits until the walk is over, since it changes the item lists being iterated.
        // Entries go before the actions they point to.
        for (const auto& d : doomed) d.first->remove_item(d.second);
        for (GuiAction* action : m_build_actions) remove_action(action, true);
    }
    m_build_actions.clear();
    m_build_sub_menus.clear();
    m_build_entries.clear();
    m_open_with_targets.clear();
    m_targets.remove_all();
    m_action_item = nullptr;
    m_built = false;
}

void GuiOfItemMenu::remove_all_items()
{
    // The entries go with the menu's: only the actions are left to drop.
    m_build_sub_menus.clear();
    // The records are cleared before the base class removes the entries, so that no pointer to a
    // removed entry stays behind.
    m_build_entries.clear();
    GuiMenu::remove_all_items();
    // Comes after the base call, so that no entry is left pointing to a removed action.
    for (GuiAction* action : m_build_actions) remove_action(action, true);
    m_build_actions.clear();
    m_open_with_targets.clear();
    m_targets.remove_all();
    m_action_item = nullptr;
    m_built = false;
    // After a full clear there is no "New" sub menu to keep, so the next build_items_menu starts
    // like any other build.
    m_fresh_populate = false;
}

void GuiOfItemMenu::set_parent(GuiWidget* parent)
{
    // A null parent means the menu is being detached. The preselection is taken back first, before
    // the base class lets go of the parent.
    if (!parent) remove_preselection_in_custom_data(*this);
    GuiMenu::set_parent(parent);
}

// Settles the targets, asks what they allow, then adds the entries in display order. A null item
// stands for a click on the background, where the viewport's working context takes the item's
// place.
void GuiOfItemMenu::build_items_menu(const OfItem* item)
{
    // Only a build that directly follows populate keeps the existing entries. A second call
    // without populate would otherwise add every entry twice.
    if (!m_fresh_populate) drop_last_build();
    m_fresh_populate = false;
    m_targets.remove_all();
    m_clicked_item = item;
    follow_factory();

    CoreVector<OfItem*> selection;
    const OfContext* working = nullptr;
    GuiViewportWidget* viewport = find_viewport(*this);
    if (viewport) {
        selection = viewport->get_active_selection();
        working = viewport->get_working_context();
    }
    if (item) {
        // With A and B selected, a click on B targets both, while a click on C targets C alone and
        // leaves the selection as it is.
        if (contains(selection, item))
            m_targets = selection;
        else
            m_targets.add(const_cast<OfItem*>(item));
    } else if (working) {
        m_targets.add(const_cast<OfContext*>(working));
    } else {
        // With neither a clicked item nor a working context nothing is added, and m_built stays
        // false.
        return;
    }
    // From here on the handlers refuse to run once no target is left. Before a build there are no
    // targets to judge by, so the flag keeps that test from blocking them.
    m_built = true;
    // The same pointer is remembered here and handed to the actions as data. live_action_item
    // compares the two later, so a command never uses an item that has been forgotten since.
    m_action_item = item ? item : working;
    // The pointer is an OfItem* before it becomes void*, also for a context, because run casts it
    // back to exactly that type.
    void* data = const_cast<OfItem*>(m_action_item);
    const bool clicked = item != nullptr;
    // Without a working context nothing counts as writable, which disables cut, paste,
    // instantiate, localize, contextualize and both delete entries.
    const bool writable = working && GuiItemActions::is_context_writable(*working);

    // Each flag is an OR over the targets, so one suitable target enables the entry. With three
    // targets of which one may be deleted, "Delete" is enabled, and the command itself has to deal
    // with the other two.
    bool cut = false, copy = false, paste = false, revert = false, localizable = false, instantiate = false,
         localize = false, make_instance = false, group = false, combine = false, contextualize = false,
         shading = false, remove = false, rename = false, disable = false, enable = false;
    int contexts = 0;
    for (OfItem* target : m_targets) {
        const OfItem& t = *target;
        const OfObject* object = t.to_object();
        // Embedded objects are kept from the commands that would restructure them, such as
        // instantiate, group or combine. Cut, copy, delete and rename do not look at this flag.
        const bool embedded = clicked && object && object->is_embedded();
        cut |= clicked && writable && GuiItemActions::is_item_action_cut_allowed(t);
        copy |= clicked && GuiItemActions::is_item_action_copy_allowed(t);
        // Does not ask for a clicked item, so pasting into the working context works from the
        // background. The same holds for revert, disable and enable.
        paste |= writable && GuiItemActions::is_item_action_paste_allowed(t);
        revert |= GuiItemActions::is_item_action_revert_overrides_allowed(t);
        if (const OfContext* context = t.to_context()) {
            ++contexts;
            // A context that is no reference can be made local as it is. For a reference the
            // engine decides, and an engine of another type leaves the flag unchanged.
            if (!context->is_reference()) {
                localizable = true;
            } else if (const OfFileReferenceContextEngine* engine =
                           dynamic_cast<const OfFileReferenceContextEngine*>(&context->get_engine())) {
                localizable |= engine->supports_localize();
            }
        }
        instantiate |= clicked && writable && GuiItemActions::is_item_action_instantiate_allowed(t) && !embedded;
        localize |= clicked && writable && GuiItemActions::is_item_action_localize_allowed(t) && !embedded;
        make_instance |= clicked && GuiItemActions::is_item_action_make_instance_allowed(t) && !embedded;
        group |= clicked && GuiItemActions::is_item_action_group_allowed(t) && !embedded;
        combine |= clicked && GuiItemActions::is_item_action_combine_allowed(t) && !embedded;
        // Asked with no destination: whether the item may move at all.
        contextualize |= clicked && writable && t.get_can_move();
        shading |= clicked && GuiItemActions::is_item_action_create_shading_rules_allowed(t) && !embedded;
        remove |= clicked && writable && GuiItemActions::is_item_action_delete_allowed(t);
        rename |= clicked && GuiItemActions::is_item_action_rename_allowed(t);
        disable |= GuiItemActions::is_item_action_disable_allowed(t);
        enable |= GuiItemActions::is_item_action_enable_allowed(t);
    }
    // Exporting takes exactly one context: none or several among the targets disable the entry,
    // while objects selected beside it do not count.
    const bool one_context = contexts == 1;

    // Sets the entries apart from those already there, such as "New". An empty menu gets no
    // leading separator.
    if (!get_items().is_empty()) add_build_separator(*this);
    // Reads m_targets and m_clicked_item, so both must be settled by now.
    build_open_with_menu_item(*this, *this, clicked);
    add_action(*this, "Cut", &as_action<on_cut_items>, "ctrl+x", CoreString(), data, cut);
    add_action(*this, "Copy", &as_action<on_copy_items>, "ctrl+c", CoreString(), data, copy);
    add_action(*this, "Copy With Dependencies", &as_action<on_copy_items_with_dependencies>, "ctrl+shift+d",
               CoreString(), data, copy);
    add_action(*this, "Paste", &as_action<on_paste_items>, "ctrl+v", CoreString(), data, paste);
    add_build_separator(*this);
    GuiMenu* reference = add_build_sub_menu(*this, "Reference", true);
    add_action(*reference, "Revert Overrides", &as_action<on_revert_items_overrides>, CoreString(), CoreString(), data,
               revert);
    add_action(*reference, "Make Local", &as_action<on_reference_to_context>, CoreString(), CoreString(), data,
               revert && localizable);
    add_action(*reference, "Export Context...", &as_action<on_context_to_reference>, CoreString(), CoreString(), data,
               one_context);
    add_build_separator(*this);
    add_action(*this, "Instantiate", &as_action<on_instantiate_items>, CoreString(), CoreString(), data, instantiate);
    add_action(*this, "Make Local", &as_action<on_make_local_items>, CoreString(), CoreString(), data, localize);
    add_action(*this, "Make Instance Of...", &as_action<on_make_instance_items>, CoreString(), CoreString(), data,
               make_instance);
    add_build_separator(*this);
    add_action(*this, "Group...", &as_action<on_group_items>, CoreString(), CoreString(), data, group);
    build_combine_menu_item(*this, m_targets, combine);
    add_action(*this, "Contextualize", &as_action<on_contextualize_items>, CoreString(), CoreString(), data,
               contextualize);
    add_build_separator(*this);
    GuiMenu* shading_menu = add_build_sub_menu(*this, "Create Shading Layer", shading);
    const char* const shading_labels[] = {"Use full names...", "Use relative names...", "Use kinematics...",
                                          "Use shading groups names..."};
    // Modes count from 1 and labels from 0, so "Use kinematics..." at index 2 gets mode 3. The
    // mode is stored on the entry because the action's data already holds the item.
    for (int mode = 1; mode <= 4; ++mode) {
        GuiMenuItem* entry = add_action(*shading_menu, shading_labels[mode - 1],
                                        &as_action<on_create_shading_rules_for_items>, CoreString(), CoreString(),
                                        data, shading);
        if (entry) entry->set_data(reinterpret_cast<void*>(intptr_t(mode)));
    }
    add_build_separator(*this);
    GuiMenu* isolate = add_build_sub_menu(*this, "Isolate", true);
    // Adding to or removing from the isolate group needs something to add or remove: a clicked
    // item or a selection.
    const bool more = clicked || (viewport && !viewport->get_active_selection().is_empty());
    struct Isolate {
        const char* label;
        const char* tooltip;
        const char* shortcut;
        bool enabled;
    };
    const Isolate isolates[] = {{"Isolate", "isolate selection", "shift+i", true},
                                {"Isolate more", "add to isolate group", "", more},
                                {"Isolate less", "remove from isolate group", "", more},
                                {"Isolate swap", "invert isolate group", "", true}};
    // The position in the table is the mode, stored as text: "Isolate less" gets "2". Reordering
    // the table changes what the entries do. The data is the clicked item rather than the working
    // context, so a background click passes null and nothing is preselected.
    for (int mode = 0; mode < 4; ++mode) {
        GuiMenuItem* entry = add_action(*isolate, isolates[mode].label, &as_action<on_isolate_items>,
                                        isolates[mode].shortcut, isolates[mode].tooltip, const_cast<OfItem*>(item),
                                        isolates[mode].enabled);
        if (entry) entry->set_custom_data(isolate_mode_key(), CoreString(std::to_string(mode).c_str()));
    }
    add_build_separator(*this);
    add_action(*this, "Disable", &as_action<on_disable_items>, "ctrl+d", CoreString(), data, disable);
    add_action(*this, "Enable", &as_action<on_enable_items>, "shift+d", CoreString(), data, enable);
    add_build_separator(*this);
    add_action(*this, "Delete", &as_action<on_delete_items>, "del", CoreString(), data, remove);
    add_action(*this, "Permanently Delete", &as_action<on_trash_items>, "shift+del", CoreString(), data, remove);
    add_action(*this, "Rename", &as_action<on_rename_item>, "F2", CoreString(), data, rename);
    add_action(*this, "Unload Resources", &as_action<on_unload_resources>, CoreString(), CoreString(), data, true);
    GuiMenu* tags = add_build_sub_menu(*this, "Color Tag", clicked);
    // populate_colortag_menu registers its actions without add_action, so they are not recorded
    // there. Those that appear after this count are added to the records below, or the next build
    // would leave them behind.
    const size_t before = get_actions().get_count();
    populate_colortag_menu(*this, *tags, &as_action<on_colortag_items>, data);
    for (size_t i = before; i < get_actions().get_count(); ++i) m_build_actions.push_back(get_actions()[unsigned(i)]);
}

// Offers one "Combine..." entry with mode 0 unless the items mix both kinds. A scene object next
// to shading rules gives a sub menu instead, with mode 1 for the shading layers and mode 2 for the
// scene objects. Null items and contexts do not take part in the choice.
void GuiOfItemMenu::build_combine_menu_item(GuiMenu& menu, const CoreVector<OfItem*>& items, const bool& enabled)
{
    bool scene = false, layers = false;
    for (const OfItem* item : items) {
        const OfObject* object = item ? item->to_object() : nullptr;
        if (!object) continue;
        scene |= is_kind(*object, "SceneObject") || is_kind(*object, "Group");
        layers |= is_kind(*object, "ShadingRules");
    }
    struct Entry {
        const char* label;
        intptr_t mode;
    };
    GuiMenu* target = &menu;
    std::vector<Entry> entries;
    if (scene && layers) {
        target = add_build_sub_menu(menu, "Combine", enabled);
        if (!enabled) target->disable();
        entries = {{"Shading Layers...", 1}, {"Scene Objects...", 2}};
    } else {
        entries = {{"Combine...", 0}};
    }
    for (const Entry& e : entries) {
        GuiMenuItem* entry =
            add_action(*target, e.label, &as_action<on_combine_items>, CoreString(), CoreString(), nullptr, enabled);
        // The handler reads the mode back from the entry, as the action itself is registered
        // without data.
        if (entry) entry->set_data(reinterpret_cast<void*>(e.mode));
    }
}

void GuiOfItemMenu::build_open_with_menu_item(GuiOfItemMenu& item_menu, GuiMenu& menu, const bool& enabled)
{
    GuiMenu* sub = item_menu.add_build_sub_menu(menu, "Open With", enabled);
    item_menu.add_build_separator(menu);
    OfClassFactory& classes = item_menu.get_application().get_factory().get_classes();
    // Limits the associations to classes that the factory lists under "Widget".
    CoreVector<CoreString> widget_names;
    for (const OfClass* cls : classes.get_classes("Widget"))
        if (cls) widget_names.add(cls->get_name());
    CoreVector<CoreString> associated;
    // Without a clicked item there is nothing to look up, and the sub menu holds just the entry
    // for choosing a default.
    if (item_menu.m_clicked_item)
        associated = item_menu.get_application().get_associations().get(*item_menu.m_clicked_item, true, &widget_names);
    bool added = false;
    for (const CoreString& name : associated) {
        OfClass* cls = classes.get(name);
        // An association may name a class the factory does not return; it gets no entry.
        if (!cls) continue;
        GuiMenuItem* entry = item_menu.add_action(*sub, cls->get_ui_name(), &as_action<on_open_with_items>,
                                                  CoreString(), CoreString(), cls, true);
        // back() is the action that add_action has just recorded, so no other action may be added
        // in between. Each action gets its own copy of the targets, which forget has to prune as
        // well as m_targets.
        item_menu.m_open_with_targets[item_menu.m_build_actions.back()] = item_menu.m_targets;
        // Marks the first association that got an entry, which need not be the first in the list.
        if (entry && !added) entry->set_bold(true);
        added = true;
    }
    if (added) item_menu.add_build_separator(*sub);
    // Null data in place of a class tells on_open_with_items to show the chooser. The chooser
    // takes a single item, hence the condition on the count.
    item_menu.add_action(*sub, "Choose Default Widget...", &as_action<on_open_with_items>, CoreString(), CoreString(),
                         nullptr, item_menu.m_targets.get_count() == 1);
    item_menu.m_open_with_targets[item_menu.m_build_actions.back()] = item_menu.m_targets;
}

// Works for any widget and callback, so the actions are registered on the given widget and the
// caller has to keep track of them.
void GuiOfItemMenu::populate_colortag_menu(GuiWidget& widget, GuiMenu& menu,
                                           void (*callback)(GuiWidget&, const GuiAction&, void*), void* data)
{
    const unsigned int count = GuiItemDraw::get_colortag_count();
    for (unsigned int i = 0; i < count; ++i) {
        const CoreString name = GuiItemDraw::get_colortag_name(i);
        GuiAction* action =
            widget.register_action(name, callback, CoreString(), "Apply Color Tag to selection", data,
                                   GuiItemDraw::get_colortag_image(i));
        // The tag travels on the entry, not in the action's data, which is the caller's.
        // on_colortag_items reads it through the same key.
        if (GuiMenuItem* entry = menu.add_item(*action, name)) entry->set_custom_data(colortag_key(), name);
    }
    menu.add_separator(CoreString());
    GuiAction* clear = widget.register_action("Clear", callback, CoreString(), "Clear Color Tag on selection", data,
                                              nullptr);
    // "Clear" also carries a value under the key, which lets on_colortag_items tell it from an
    // entry that has no tag at all.
    if (GuiMenuItem* entry = menu.add_item(*clear, "Clear")) entry->set_custom_data(colortag_key(), CoreString());
}

// Opens the menu at the mouse. The area must be set before the base class opens the menu; without
// a parent or a window none is set.
void GuiOfItemMenu::popup()
{
    int x = 0, y = 0;
    Gui::get_mouse_screen_position(x, y);
    // Kept inside the window it was opened in where it fits there.
    if (GuiWidget* owner = get_parent())
        if (GuiWindow* window = owner->get_window())
            gui_menu_fit::set_next_popup_area(
                {window->get_x(), window->get_y(), window->get_width(), window->get_height()});
    GuiMenu::popup(x, y);
}

// ---- Following the scene --------------------------------------------------------------------------------

void GuiOfItemMenu::follow_factory()
{
    // The menu keeps raw item pointers between the build and the chosen command. These events are
    // what clears them when an item goes away in the meantime.
    OfObjectFactory& factory = get_application().get_factory();
    connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &GuiOfItemMenu::on_object_removed, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &GuiOfItemMenu::on_context_removed, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &GuiOfItemMenu::on_all_removed, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_ALL_CONTEXTS", &GuiOfItemMenu::on_all_removed, nullptr);
}

// Drops the stored pointers to an item that is being removed. With content, items below a removed
// context go too: for an object in c, where c lies in b and b in a, removing a walks c, b, a and
// finds a match.
void GuiOfItemMenu::forget(const OfItem& gone, const bool& with_content)
{
    const OfContext* context = with_content ? gone.to_context() : nullptr;
    // Targets still live while their removal is announced.
    auto goes = [&](const OfItem* item) {
        if (item == &gone) return true;
        if (!context || !item) return false;
        for (const OfContext* c = item->is_object() ? item->to_object()->get_context() : item->to_context()->get_parent();
             c; c = c->get_parent())
            if (c == context) return true;
        return false;
    };
    auto prune = [&](CoreVector<OfItem*>& items) {
        // Runs backwards so that removing an element does not shift those still to be checked.
        for (unsigned int i = items.get_count(); i-- > 0;)
            if (goes(items[i])) items.remove(i);
    };
    prune(m_targets);
    for (auto& entry : m_open_with_targets) prune(entry.second);
    if (goes(m_clicked_item)) m_clicked_item = nullptr;
    if (goes(m_action_item)) m_action_item = nullptr;
}

void GuiOfItemMenu::on_object_removed(EventObject&, const CoreString&, void*)
{
    // The event carries no object, so the factory is asked for the one it concerns. An object has
    // no content to forget with it.
    if (const OfObject* object = get_application().get_factory().get_last_event_object()) forget(*object, false);
}

void GuiOfItemMenu::on_context_removed(EventObject&, const CoreString&, void*)
{
    if (const OfContext* context = get_application().get_factory().get_last_event_context()) forget(*context, true);
}

void GuiOfItemMenu::on_all_removed(EventObject&, const CoreString&, void*)
{
    m_targets.remove_all();
    // The lists are emptied but their keys stay, so on_open_with_items still finds its action and
    // then stops at the empty list.
    for (auto& entry : m_open_with_targets) entry.second.remove_all();
    m_clicked_item = nullptr;
    m_action_item = nullptr;
}

// ---- Running the commands -------------------------------------------------------------------------------

GuiOfItemMenu* GuiOfItemMenu::find_item_menu(GuiMenu& menu)
{
    for (GuiWidget* w = &menu; w; w = w->get_parent()) {
        if (GuiOfItemMenu* item_menu = dynamic_cast<GuiOfItemMenu*>(w)) return item_menu;
        // The climb ends at the first widget that is no menu, so an item menu further out, beyond
        // another kind of widget, is not taken for the owner.
        if (!dynamic_cast<GuiMenu*>(w)) break;
    }
    return nullptr;
}

// Not a plain query: targets in state 2 are removed from m_targets on the way.
bool GuiOfItemMenu::has_live_targets()
{
    for (unsigned int i = m_targets.get_count(); i-- > 0;)
        if (m_targets[i]->get_state() == 2) m_targets.remove(i);
    return !m_targets.is_empty();
}

OfItem* GuiOfItemMenu::live_action_item(void* data) const
{
    // The addresses are compared before the state is read, so outdated data is never dereferenced.
    // Once forget has cleared m_action_item, no data matches.
    if (!data || data != m_action_item || m_action_item->get_state() == 2) return nullptr;
    return const_cast<OfItem*>(m_action_item);
}

void GuiOfItemMenu::add_preselection_in_custom_data(GuiMenu& menu, void* item)
{
    // The item must not be null, as it is dereferenced here; run checks that before the call.
    GuiItemActions::set_preselected_item(menu, *static_cast<const OfItem*>(item));
}

void GuiOfItemMenu::remove_preselection_in_custom_data(GuiMenu& menu) { GuiItemActions::remove_preselected_item(menu); }

// The command receives just the menu, so the clicked item reaches it as a preselection stored on
// that menu. With A and B selected, a click on C stores C, while a click on B stores nothing. The
// preselection is taken back afterwards, or it would still apply to the next command.
void GuiOfItemMenu::run(GuiMenu& menu, void* data, const bool& preselect,
                        const std::function<void(GuiMenu&)>& command)
{
    OfItem* item = static_cast<OfItem*>(data);
    if (GuiOfItemMenu* item_menu = find_item_menu(menu)) {
        if (item_menu->m_built && !item_menu->has_live_targets()) return;
        // Replaces the action's data by the item if it is still the current one, else by null.
        // Without an item menu around, the data is used as it came.
        item = item_menu->live_action_item(data);
    }
    bool stored = false;
    if (preselect && item) {
        GuiViewportWidget* viewport = find_viewport(menu);
        if (viewport && !contains(viewport->get_active_selection(), item)) {
            add_preselection_in_custom_data(menu, item);
            stored = true;
        }
    }
    // Must be taken before the command runs, while the menu surely exists.
    const GuiWidgetHandle alive(menu);
    command(menu);
    // The command may have destroyed the menu (with the view that owns it).
    if (stored && alive.get() && !menu.is_destroyed()) remove_preselection_in_custom_data(menu);
}

void GuiOfItemMenu::on_cut_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::cut_items(m); });
}
void GuiOfItemMenu::on_copy_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::copy_items(m, false); });
}
void GuiOfItemMenu::on_copy_items_with_dependencies(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::copy_items(m, true); });
}
void GuiOfItemMenu::on_paste_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::paste_items(m); });
}
void GuiOfItemMenu::on_revert_items_overrides(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::revert_items_overrides(m); });
}
void GuiOfItemMenu::on_revert_sub_items_overrides(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::revert_sub_items_overrides(m); });
}
void GuiOfItemMenu::on_reference_to_context(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::reference_to_context(m); });
}
void GuiOfItemMenu::on_context_to_reference(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::context_to_reference(m); });
}
void GuiOfItemMenu::on_instantiate_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::instantiate_items(m); });
}
void GuiOfItemMenu::on_make_local_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::make_local_items(m); });
}
void GuiOfItemMenu::on_make_instance_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::make_instance_items(m); });
}
void GuiOfItemMenu::on_group_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::group_items(m); });
}
void GuiOfItemMenu::on_contextualize_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::contextualize_items(m); });
}
void GuiOfItemMenu::on_delete_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::delete_items(m); });
}
void GuiOfItemMenu::on_trash_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true, [](GuiMenu& m) { GuiItemActions::trash_items(m); });
}
void GuiOfItemMenu::on_disable_items(GuiMenu& menu, const GuiAction&, void* data)
{
    // The selection is asked for inside the command, so that run has already stored the
    // preselection by then. The last argument is true to disable and false to enable.
    run(menu, data, true,
        [](GuiMenu& m) { GuiItemActions::enable_disable_items(m, GuiItemActions::get_selection(m), true); });
}
void GuiOfItemMenu::on_enable_items(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, true,
        [](GuiMenu& m) { GuiItemActions::enable_disable_items(m, GuiItemActions::get_selection(m), false); });
}
void GuiOfItemMenu::on_unload_resources(GuiMenu& menu, const GuiAction&, void* data)
{
    run(menu, data, false,
        [](GuiMenu& m) { m.get_application().unload_resources(GuiItemActions::get_selection(m)); });
}

void GuiOfItemMenu::on_create_shading_rules_for_items(GuiMenu& menu, const GuiAction& action, void* data)
{
    const GuiMenuItem* entry = chosen_entry(menu, action);
    // Without its entry the mode is unknown, so nothing runs, unlike "Isolate", which has a
    // default.
    if (!entry) return;
    const int mode = int(reinterpret_cast<intptr_t>(entry->get_data()));
    run(menu, data, true, [mode](GuiMenu& m) { GuiItemActions::create_shading_rules_for_items(m, mode); });
}

void GuiOfItemMenu::on_isolate_items(GuiMenu& menu, const GuiAction& action, void* data)
{
    // The shortcut of "Isolate" chooses no entry: mode 0.
    int mode = 0;
    CoreString text;
    if (const GuiMenuItem* entry = chosen_entry(menu, action); entry && entry->get_custom_data(isolate_mode_key(), text))
        mode = std::atoi(text.get_data());
    run(menu, data, true, [mode](GuiMenu& m) { GuiItemActions::isolate_items(m, mode); });
}

void GuiOfItemMenu::on_colortag_items(GuiMenu& menu, const GuiAction& action, void* data)
{
    CoreString tag;
    const GuiMenuItem* entry = chosen_entry(menu, action);
    // Without its entry the tag is unknown: clearing by mistake is worse than nothing.
    if (!entry || !entry->has_custom_data(colortag_key())) return;
    entry->get_custom_data(colortag_key(), tag);
    // Capturing the tag by reference works because run calls the command before it returns.
    run(menu, data, true, [&tag](GuiMenu& m) { GuiItemActions::colortag_items(m, tag); });
}

void GuiOfItemMenu::on_combine_items(GuiMenu& menu, const GuiAction& action, void* data)
{
    const GuiMenuItem* entry = chosen_entry(menu, action);
    const int mode = entry ? int(reinterpret_cast<intptr_t>(entry->get_data())) : 0;
    // No options are asked for targets that all went.
    if (GuiOfItemMenu* item_menu = find_item_menu(menu); item_menu && item_menu->m_built && !item_menu->has_live_targets())
        return;
    if (Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_SHIFT)) {
        GuiApp& app = menu.get_application();
        // Builds the five pivot names followed by the current one, separated by semicolons. With
        // pivot 2 set, the sixth part repeats the third. The count of five must agree with the
        // range check below.
        CoreString choices;
        for (int pivot = 0; pivot < 5; ++pivot)
            choices += AppBuiltinCommands::get_combine_items_pivot_name(AppBuiltinCommands::CombineItemsPivot(pivot)) +
                       ";";
        choices += AppBuiltinCommands::get_combine_items_pivot_name(
            AppBuiltinCommands::CombineItemsPivot(app.get_combine_pivot_location()));
        int x = 0, y = 0;
        Gui::get_mouse_screen_position(x, y);
        const GuiWidgetHandle alive(menu);
        GuiInputDialog* dialog = new GuiInputDialog(app, x, y, "Combine Options", "Pivot Location ", choices,
                                                    GuiInputDialog::VALUE_TYPE_CHOICE);
        dialog->show_modal();
        CoreString value;
        // The value is copied out before the dialog is destroyed.
        const bool accepted = dialog->get_value(value);
        dialog->destroy();
        if (accepted) {
            char* end = nullptr;
            // The whole text must be a number: "3" is taken, while "3x" stops before the end and a
            // text without digits leaves end at the start.
            const long pivot = std::strtol(value.get_data(), &end, 10);
            // Only a pivot the commands know is stored.
            if (end != value.get_data() && *end == '\0' && pivot >= 0 && pivot < 5) {
                app.set_combine_pivot_location(int(pivot));
                app.raise_event("EVT_ID_APPLICATION_COMBINER_PIVOT_CHANGED");
            }
        }
        // The menu may have been destroyed while the modal dialog was open, so this is tested
        // before run uses it.
        if (!alive.get() || menu.is_destroyed()) return;
    }
    run(menu, data, true, [mode](GuiMenu& m) { GuiItemActions::combine_items(m, mode); });
}

// Does not rename by itself but raises an event for the menu's listeners. It is raised on the item
// menu even if the entry sat in a sub menu, or on the given menu if there is no item menu.
void GuiOfItemMenu::on_rename_item(GuiMenu& menu, const GuiAction&, void*)
{
    GuiOfItemMenu* item_menu = find_item_menu(menu);
    if (item_menu && item_menu->m_built && !item_menu->has_live_targets()) return;
    (item_menu ? static_cast<GuiMenu&>(*item_menu) : menu).raise_event(s_event_rename_item);
}

void GuiOfItemMenu::on_open_with_items(GuiMenu& menu, const GuiAction& action, void* data)
{
    GuiOfItemMenu* item_menu = find_item_menu(menu);
    if (!item_menu) return;
    // The targets are those recorded for this very action at build time. An action that is not in
    // the map does nothing.
    auto found = item_menu->m_open_with_targets.find(&action);
    if (found == item_menu->m_open_with_targets.end()) return;
    // Works on its own list, since the recorded one can change through forget or a new build while
    // widgets open.
    CoreVector<OfItem*> targets;
    for (OfItem* item : found->second)
        if (item->get_state() != 2) targets.add(item);
    if (targets.is_empty()) return;
    GuiApp& app = menu.get_application();
    if (const OfClass* cls = static_cast<const OfClass*>(data)) {
        app.open_items_in_widget(cls->get_name(), targets, Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_ALT), true,
                                 nullptr);
        return;
    }
    if (targets.get_count() != 1) return;
    int x = 0, y = 0;
    if (GuiWindow* top = app.get_top_window()) {
        // Centres the 700 by 450 window on the top window: at x 100 with width 1500, x becomes 100
        // + 800 / 2 = 500. Without a top window it opens at 0, 0.
        x = top->get_x() + (top->get_width() - 700) / 2;
        y = top->get_y() + (top->get_height() - 450) / 2;
    }
    GuiOpenWithWindow* window = new GuiOpenWithWindow(app, *targets[0], x, y, 700, 450);
    window->show_modal();
    window->destroy();
}
