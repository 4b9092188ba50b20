/*
 * Fills menus with entries that create contexts and objects, and carries out the creation when an
 * entry or a shortcut fires. Building a menu walks the category tree and registers window actions
 * that carry the class and context by name, as custom data. A click turns those names back into
 * live objects and goes on to the creation functions, which shortcuts reach directly. Both
 * creation functions first settle the destination context, path and selection slot in one shared
 * step, then run application commands. A preferred position left on a widget or a parent menu is
 * applied to the new item afterwards.
 */
#include <algorithm>
#include <cstdio>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/app_preferences.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_custom_data.h"
#include "qd_base/core_log.h"
#include "qd_base/core_set.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/private/gui_item_actions_common.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

const CoreClassInfo& GuiItemActions::class_info()
{
    // The static is initialised on the first call, so the class is registered once and later calls
    // return the same object.
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "GuiItemActions", &GuiItemActions::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

// No instances: nothing to delete.
void GuiItemActions::___class_destructor__(void*, const bool&) {}

const CoreString GuiItemActions::s_custom_data_preselected_item("menu_preselected_item");

namespace {

using gui_item_actions_common::BatchScope;
using gui_item_actions_common::s_all_checks;

// The comma expression runs class_info() for its side effect while this file's statics are
// initialised, which registers the class without waiting for a first user.
const bool s_classes_made = (GuiItemActions::class_info(), true);

// Resolves a name to its key. The callers below keep the result in a function static, so each name
// is looked up once, on first use, and not during static initialisation.
CoreCustomData::Key key_of(const char* name)
{
    return CoreCustomData::get_custom_data_key(CoreString(name));
}

CoreCustomData::Key preselected_key() { return gui_item_actions_common::preselected(); }

CoreCustomData::Key nodal_position_key()
{
    static const CoreCustomData::Key key = key_of("CreateItemNodalPosition");
    return key;
}

// A create entry's class (by name) and a create action's context (by full
// name, empty for none); the context key also marks the window's create
// actions.
CoreCustomData::Key class_key()
{
    // Set on both the action and the menu item by add_create_class; get_create_class reads it from
    // the action.
    static const CoreCustomData::Key key = key_of("GuiItemActions:create_class");
    return key;
}

CoreCustomData::Key context_key()
{
    static const CoreCustomData::Key key = key_of("GuiItemActions:create_context");
    return key;
}

// The search starts with the widget itself, so a window passed in is its own answer. Null means
// that no window was found up the parent chain, and callers then add no entries.
GuiWindow* find_window(GuiWidget& widget)
{
    for (GuiWidget* w = &widget; w; w = w->get_parent())
        if (w->is_kindof(GuiWindow::class_info())) return static_cast<GuiWindow*>(w);
    return nullptr;
}

const GuiImage* image_16(const GuiIcon* icon)
{
    return icon ? icon->get_image(ImageIcon::IMAGE_ICON_SIZE_16) : nullptr;
}

// Either reason is enough: the context fails one of the editability checks, or its content is
// locked.
bool is_locked(const OfContext& context)
{
    return !context.is_editable(s_all_checks) || context.is_content_locked();
}

// The window's create action of that name is made over (its address stays:
// menu entries of earlier builds point at it); otherwise a new one.
GuiAction* register_create_action(GuiWindow& window, const CoreString& name, GuiItemActions::Callback callback,
                                  const CoreString& shortcut, const OfContext* context)
{
    GuiAction* action = nullptr;
    // The name alone is not enough for a match. An action that the window holds under the same
    // name but without the context key is not a create action and must not be overwritten.
    for (GuiAction* a : window.get_actions())
        if (a->get_name() == name && a->has_custom_data(context_key())) action = a;
    // The action carries a plain void pointer, hence the cast. action_context turns it back into a
    // const pointer and uses it only for an action that has no context key.
    void* data = const_cast<OfContext*>(context);
    if (action) *action = GuiAction(window, name, callback, shortcut, CoreString(), data, nullptr);
    else action = window.register_action(name, callback, shortcut, CoreString(), data, nullptr);
    // Done after both branches, so that a made-over action and a new one both carry the mark that
    // the loop above looks for. An empty name records that there was no context, which differs
    // from having no key at all.
    action->set_custom_data(context_key(), context ? context->get_full_name() : CoreString());
    return action;
}

// The context a create action was built for, looked up again; null when it
// had none or it went.
const OfContext* action_context(GuiWidget& widget, const GuiAction& action, void* data)
{
    CoreString full_name;
    // Without the key the action was not set up by register_create_action, so its data pointer is
    // taken as the context itself.
    if (!action.get_custom_data(context_key(), full_name)) return static_cast<const OfContext*>(data);
    if (full_name.is_empty()) return nullptr;
    // The name is looked up instead of using the stored pointer, because the context may be
    // destroyed between building the menu and clicking the entry.
    OfItem* item = widget.get_application().get_factory().item_exists(full_name);
    return item ? item->to_context() : nullptr;
}

// Creatable from the interface and not embedded-only.
bool is_offered(const OfClass& cls) { return cls.is_ui_creatable() && !cls.is_embedded_only(); }

// A class passes when it is, or derives from, at least one filter class. Null filter entries are
// skipped, and an empty filter lets nothing through.
bool matches_filter(const OfClass& cls, const CoreVector<const OfClass*>& filter)
{
    for (const OfClass* f : filter)
        if (f && cls.is_kindof(*f)) return true;
    return false;
}

unsigned int count_offered(const OfClassFactory& classes, const CoreString& path)
{
    // Goes through the same is_offered test as the menu, but leaves the filter out, so the count
    // can be higher than what a filtered menu shows.
    CoreSet<const OfClass*> set;
    classes.get_category_classes(path, set);
    unsigned int count = 0;
    for (const OfClass* cls : set)
        if (cls && is_offered(*cls)) ++count;
    return count;
}

// The entries the parent's menu would hold with every leaf sibling merged
// into it (no filter applied).
unsigned int count_category_menu_entries(const OfClassFactory& classes, const CoreString& path)
{
    if (path.is_empty()) return 0;
    // The part before the last '/' names the parent. When nothing is left there the count is 0,
    // which cannot exceed the menu limit.
    const CoreString parent = CoreString::before_last(path, '/');
    if (parent.is_empty()) return 0;
    CoreVector<CoreString> siblings;
    classes.get_sub_categories_pathes(parent, siblings);
    unsigned int count = 0;
    for (const CoreString& sibling : siblings) {
        CoreVector<CoreString> below;
        classes.get_sub_categories_pathes(sibling, below);
        // A leaf sibling counts with all its offered classes, one with categories below it as a
        // single submenu entry. For a parent with 2 classes of its own, a leaf holding 3 and one
        // branching sibling, the result is 3 + 1 + 2 = 6. The category passed in is counted too,
        // as one of the siblings.
        count += below.is_empty() ? count_offered(classes, sibling) : 1;
    }
    return count + count_offered(classes, parent);
}

void set_positions_of(AppObject& app, OfItem* item, const GuiItemActions::CreateItemNodalPosition& at)
{
    // The command takes items and positions as parallel lists, so the single item and its position
    // are wrapped at the same index.
    CoreVector<OfItem*> items;
    items.add(item);
    CoreVector<RUzuzVec2<int>> positions;
    positions.add(at.position);
    app.get_builtin_commands().set_items_positions(items, positions, at.position_slot, nullptr);
}

// Steps shared by item and context creation: the destination, its path and
// the selection slot; false (with the message) when it is locked or none.
bool resolve_destination(GuiWidget& widget, const OfContext*& context, CoreString& path, CoreString& slot,
                         const bool& global_slot_without_viewport, const char* locked_message)
{
    GuiApp& app = widget.get_application();
    const OfContext* destination = context;
    // An explicit context wins. Without one the viewport's working context is used, and without a
    // viewport the application's. The path follows whichever was chosen.
    path = context ? context->get_full_name() : CoreString();
    slot.clear();
    GuiViewportWidget* viewport = GuiItemActions::find_viewport(widget);
    if (viewport) {
        // The viewport's slot is taken even when the caller named the context; only the
        // destination depends on that.
        slot = viewport->get_active_selection_slot();
        if (!context) {
            destination = viewport->get_working_context();
            path = destination ? destination->get_full_name() : CoreString();
        }
    } else if (!context) {
        destination = &app.get_working_context();
        path = destination->get_full_name();
        // Reached only with neither a context nor a viewport. Object creation asks for the global
        // slot here, while context creation leaves the slot empty.
        if (global_slot_without_viewport) slot = AppSelection::get_global_slot_label();
    }
    // The local slot is passed on to the commands as an empty string.
    if (slot == AppSelection::get_local_slot_label()) slot.clear();
    // A viewport may have no working context. This case returns without logging; the message below
    // is for a locked destination.
    if (!destination) return false;
    if (is_locked(*destination)) {
        CORE_LOG_ERROR(locked_message);
        return false;
    }
    // Comes after the lock test, so a refused creation leaves the viewport in the context it was
    // showing.
    if (context && viewport) viewport->change_working_context(*context);
    // The context argument is also an output: on success the caller holds the context that was
    // really chosen.
    context = destination;
    return true;
}

}  // namespace

// ---- Custom data ------------------------------------------------------------------------------

void GuiItemActions::set_preselected_item(GuiWidget& widget, const OfItem& item)
{
    // The full name is stored, not the pointer, so an item deleted later is looked up without
    // result by get_preselected_item instead of leaving a stale address.
    widget.set_custom_data(preselected_key(), item.get_full_name());
}

void GuiItemActions::remove_preselected_item(GuiWidget& widget) { widget.remove_custom_data(preselected_key()); }

OfItem* GuiItemActions::get_preselected_item(const GuiWidget& widget)
{
    CoreString full_name;
    if (!widget.get_custom_data(preselected_key(), full_name) || full_name.is_empty()) return nullptr;
    return widget.get_application().get_factory().item_exists(full_name);
}

// Stores the address of the position as text, since custom data is handled here as strings.
// Nothing is copied: the position must stay alive until it is removed with a null argument or
// replaced.
void GuiItemActions::set_nodal_preferred_position(GuiWidget& widget, const CreateItemNodalPosition* position)
{
    if (!position) {
        widget.remove_custom_data(nodal_position_key());
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(position));
    widget.set_custom_data(nodal_position_key(), CoreString(text));
}

// Looks for a position on the widget, then on its parent menus, so an entry in a nested submenu
// finds the one set on the top menu. A widget that is not a menu is checked by itself only.
GuiItemActions::CreateItemNodalPosition* GuiItemActions::has_nodal_preferred_position(GuiWidget& widget)
{
    GuiWidget* holder = &widget;
    while (holder) {
        CoreString text;
        if (holder->get_custom_data(nodal_position_key(), text)) {
            void* pointer = nullptr;
            // The nearest holder decides. Text that does not read back as a pointer ends the
            // search with null and does not go on to the parent menu.
            if (std::sscanf(text.get_data(), "%p", &pointer) == 1) return static_cast<CreateItemNodalPosition*>(pointer);
            return nullptr;
        }
        if (!holder->is_kindof(GuiMenu::class_info())) break;
        holder = static_cast<GuiMenu*>(holder)->get_parent_menu();
    }
    return nullptr;
}

// Begins with the widget itself and climbs the parents. Null tells callers to fall back on the
// application's working context.
GuiViewportWidget* GuiItemActions::find_viewport(GuiWidget& widget)
{
    for (GuiWidget* w = &widget; w; w = w->get_parent())
        if (w->is_kindof(GuiViewportWidget::class_info())) return static_cast<GuiViewportWidget*>(w);
    return nullptr;
}

// ---- The create menu ----------------------------------------------------------------------------

void GuiItemActions::build_item_creation_menu(GuiMenu& menu, const OfClass* filter_class, const OfContext* context,
                                              const bool& add_context_entry, Callback callback)
{
    CoreVector<const OfClass*> filter;
    // A null class leaves the filter empty, which means no class entries at all, not every class.
    if (filter_class) filter.add(filter_class);
    build_item_creation_menu(menu, filter, context, add_context_entry, callback);
}

void GuiItemActions::build_item_creation_menu(GuiMenu& menu, const CoreVector<const OfClass*>& filter_classes,
                                              const OfContext* context, const bool& add_context_entry,
                                              Callback callback)
{
    // A context that is still null here does not stop the build. Its actions record an empty name,
    // and the destination is settled at the click.
    if (!context)
        if (GuiViewportWidget* viewport = find_viewport(menu)) context = viewport->get_working_context();
    if (context && (is_locked(*context) || context->is_private() || context->is_remote())) {
        // Nothing can be created in such a context, so the entry that opens this menu is greyed
        // out and the menu stays unfilled. A top-level menu has no parent item and is simply left
        // as it is.
        if (GuiMenuItem* parent_item = menu.get_parent_item()) parent_item->disable();
        return;
    }
    GuiWindow* window = find_window(menu);
    if (!window) return;
    if (add_context_entry) {
        GuiAction* action =
            register_create_action(*window, CoreString("Context"), &GuiItemActions::on_create_context,
                                   CoreString("ctrl+shift+c"), context);
        const GuiIcon* icon = context ? context->get_item_icon() : nullptr;
        // Covers both a missing context and a context without an icon of its own.
        if (!icon) icon = OfContext::get_default_icon();
        action->set_icon(image_16(icon));
        menu.add_item(*action, CoreString("Context"));
    }
    if (filter_classes.get_count() > 0) {
        const OfClassFactory& classes = menu.get_application().get_factory().get_classes();
        populate_classes_categories(menu, menu, classes.get_root_category_name(), filter_classes, context, callback);
    }
}

GuiMenu* GuiItemActions::populate_classes_categories(GuiMenu& top_menu, GuiMenu& target_menu,
                                                     const CoreString& category_path,
                                                     const CoreVector<const OfClass*>& filter_classes,
                                                     const OfContext* context, Callback callback)
{
    // The result tells the caller what to do. The target menu itself means that entries were
    // merged into it or the category was empty, another menu must be attached as a submenu, and
    // null means nothing passed the filter.
    GuiApp& app = top_menu.get_application();
    const OfClassFactory& classes = app.get_factory().get_classes();
    CoreVector<CoreString> subs;
    classes.get_sub_categories_pathes(category_path, subs);
    // Sorted by the category name that users see, not by the whole path.
    std::stable_sort(subs.begin(), subs.end(), [](const CoreString& a, const CoreString& b) {
        return OfClassFactory::get_category_name(a).compare(OfClassFactory::get_category_name(b)) < 0;
    });
    CoreSet<const OfClass*> own;
    classes.get_category_classes(category_path, own);
    CoreVector<const OfClass*> kept;
    // The set's order says nothing about names, so the kept classes are gathered in a vector and
    // sorted afterwards.
    for (const OfClass* cls : own)
        if (cls && is_offered(*cls) && matches_filter(*cls, filter_classes) && !kept.exists(cls)) kept.add(cls);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const OfClass* a, const OfClass* b) { return a->get_name().compare(b->get_name()) < 0; });
    if (subs.is_empty() && kept.is_empty()) return &target_menu;

    GuiMenu* receiving = &target_menu;
    GuiMenu* created = nullptr;
    // The root, an empty path or the bare separator, gets no menu of its own and fills the target
    // directly.
    if (!category_path.is_empty() && category_path != OfClassFactory::category_separator()) {
        const uint32_t max_items = static_cast<uint32_t>(
            app.get_preferences().get_long_value(CoreString("user_interface"), CoreString("max_menu_items_count")));
        // A category gets its own menu if it branches further, sits directly in the top menu, or
        // would make the parent's menu too long. With a limit of 20, a leaf whose parent would
        // hold 20 entries is still merged; at 21 it becomes a submenu. The count ignores the
        // filter, so filtering does not change this choice.
        if (!subs.is_empty() || &target_menu == &top_menu ||
            count_category_menu_entries(classes, category_path) > max_items) {
            created = new GuiMenu(&top_menu);
            receiving = created;
        }
    }
    struct SubMenu {
        GuiMenu* menu;
        CoreString name;
    };
    CoreVector<SubMenu> sub_menus;
    bool merged_non_empty = false;
    for (const CoreString& sub : subs) {
        // Remembered because a merged child returns the same menu whether or not it added entries;
        // only the count tells the two apart.
        const unsigned int before = receiving->get_items().get_count();
        GuiMenu* result = populate_classes_categories(top_menu, *receiving, sub, filter_classes, context, callback);
        if (!result) continue;
        if (result == receiving) {
            // Merged: non-empty only by entries of its own (a category that
            // kept nothing hands the menu back as it was).
            if (receiving->get_items().get_count() > before) merged_non_empty = true;
        } else {
            // Finished submenus are held back until all children are done, so merged entries come
            // first, then this category's title, its submenus and its own classes.
            sub_menus.add(SubMenu{result, OfClassFactory::get_category_name(sub)});
        }
    }
    const CoreString shown = OfClassFactory::get_category_name(category_path);
    if (!kept.is_empty()) receiving->add_separator(shown);
    for (const SubMenu& sub : sub_menus) receiving->add_sub_menu(sub.menu, sub.name, nullptr);
    if (!kept.is_empty()) {
        // The untitled separator is needed only when there are submenus above to divide from the
        // classes.
        if (!sub_menus.is_empty()) receiving->add_separator(CoreString());
        for (const OfClass* cls : kept) add_create_class(*receiving, *cls, context, callback);
        return receiving;
    }
    if (sub_menus.is_empty() && !merged_non_empty) {
        // A menu made here has not been attached to anything yet, so it must be destroyed before
        // null is returned.
        if (created) created->destroy();
        return nullptr;
    }
    return receiving;
}

bool GuiItemActions::add_create_class(GuiMenu& menu, const OfClass& cls, const OfContext* context, Callback callback)
{
    // Tested again because this function can also be called without going through the category
    // walk.
    if (!is_offered(cls)) return false;
    GuiWindow* window = find_window(menu);
    if (!window) return false;
    GuiAction* action =
        register_create_action(*window, cls.get_ui_name(), callback, get_class_creation_shortcut(cls), context);
    // The class is kept by name and set after registration, so a made-over action gets the class
    // of this call.
    action->set_custom_data(class_key(), cls.get_name());
    GuiMenuItem* item = menu.add_item(*action, cls.get_ui_name());
    if (!item) return false;
    item->set_custom_data(class_key(), cls.get_name());
    if (const GuiImage* image = image_16(cls.get_icon())) item->set_icon(image);
    return true;
}

const OfClass* GuiItemActions::get_create_class(const GuiAction& action)
{
    // Null when the action has no class mark, as with the "Context" entry, or when the factory
    // finds no class of that name.
    CoreString name;
    if (!action.get_custom_data(class_key(), name)) return nullptr;
    return action.get_widget().get_application().get_factory().get_classes().get(name);
}

const CoreString& GuiItemActions::get_class_creation_shortcut(const OfClass& cls)
{
    // Statics, because the function returns a reference. The pairs must agree with those in
    // process_shortcut_creation_class, or the shortcut shown would create something else.
    static const CoreString s_image("ctrl+shift+i"), s_locator("ctrl+shift+l"), s_group("ctrl+shift+g"), s_none;
    if (cls.matches_name("Image")) return s_image;
    if (cls.matches_name("Locator")) return s_locator;
    if (cls.matches_name("Group")) return s_group;
    return s_none;
}

void GuiItemActions::on_create_item(GuiWidget& widget, const GuiAction& action, void* data)
{
    const OfClass* cls = get_create_class(action);
    if (!cls) return;
    // A context that is gone by now arrives as null, and the creation then falls back on the
    // viewport's or the application's working context.
    process_create_item(widget, *cls, action_context(widget, action, data));
}

void GuiItemActions::on_create_context(GuiWidget& widget, const GuiAction& action, void* data)
{
    process_create_context(widget, action_context(widget, action, data), false);
}

// ---- Creation -----------------------------------------------------------------------------------

OfObject* GuiItemActions::process_create_item(GuiWidget& widget, const OfClass& cls, const OfContext* context)
{
    CoreString path, slot;
    if (!resolve_destination(widget, context, path, slot, true,
                             "Item creation is impossible in a locked or a read only context.\n"))
        return nullptr;
    GuiApp& app = widget.get_application();
    const CreateItemNodalPosition* at = has_nodal_preferred_position(widget);
    // Placing the object takes a second command after the creation. The batch is switched on only
    // when there is a position, and its scope spans both commands.
    BatchScope batch(app, at != nullptr, "CreateObjectAtPosition");
    OfObject* object =
        app.get_builtin_commands().create_object(cls.get_object_default_name(), cls.get_name(), slot, path, nullptr);
    if (object && at) set_positions_of(app, object, *at);
    return object;
}

// Works like process_create_item, but never asks for the global slot. The reference variant goes
// through a registered command that takes the path and a list of strings, left empty here, and no
// slot.
OfContext* GuiItemActions::process_create_context(GuiWidget& widget, const OfContext* context, bool as_reference)
{
    CoreString path, slot;
    if (!resolve_destination(widget, context, path, slot, false,
                             "Context creation is impossible in a locked or read only context.\n"))
        return nullptr;
    GuiApp& app = widget.get_application();
    const CreateItemNodalPosition* at = has_nodal_preferred_position(widget);
    OfContext* made = nullptr;
    if (as_reference) {
        BatchScope batch(app, at != nullptr, "CreateReferenceAtPosition");
        CoreArray<OfCommandArgument> args(2);
        args[0] = OfCommandArgument(path);
        args[1] = OfCommandArgument(CoreBasicArray<CoreString>());
        OfCommandArgument result;
        // The result is read only after the command reports 0; otherwise the returned context
        // stays null and nothing is positioned.
        if (CommandRegistrar::call(CoreString(AppBuiltinCommands::s_create_file_reference), args, result) == 0)
            made = static_cast<OfContext*>(result);
        if (made && at) set_positions_of(app, made, *at);
    } else {
        BatchScope batch(app, at != nullptr, "CreateContextAtPosition");
        made = app.get_builtin_commands().create_context(CoreString("context"), slot, path, nullptr);
        if (made && at) set_positions_of(app, made, *at);
    }
    return made;
}

// True means that the key was one of the creation shortcuts, not that something was created: a
// locked destination still gives true.
bool GuiItemActions::process_shortcut_creation_class(GuiWidget& widget, const CoreString& shortcut,
                                                     const OfContext* context)
{
    // Compared in lower case, so "Ctrl+Shift+I" and "ctrl+shift+i" are the same shortcut.
    const CoreString text = shortcut.get_lower_case();
    const char* class_name = nullptr;
    if (text == "ctrl+shift+i") class_name = "Image";
    else if (text == "ctrl+shift+l") class_name = "Locator";
    else if (text == "ctrl+shift+g") class_name = "Group";
    else if (text == "ctrl+shift+c") {
        process_create_context(widget, context, false);
        return true;
    } else {
        return false;
    }
    // A class not loaded: nothing to create, but the key was the shortcut.
    const OfClass* cls = widget.get_application().get_factory().get_classes().get(CoreString(class_name));
    if (!cls) {
        CORE_LOG_WARNING("Can't create an item of class '" << class_name << "': the class is not loaded.\n");
        return true;
    }
    process_create_item(widget, *cls, context);
    return true;
}
