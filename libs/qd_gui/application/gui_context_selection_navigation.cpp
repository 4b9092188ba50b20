// The context selection toolbar's navigation through the scene graph: the
// inputs, outputs, sources and instances of the current selection, listed
// in menus or selected at once.
#include <string>

#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_context_field.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/application/gui_context_selection_toolbar.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// Compares addresses, not names, in a linear search; null matches only a null entry.
bool contains(const CoreVector<OfItem*>& items, const OfItem* item)
{
    for (const OfItem* held : items)
        if (held == item) return true;
    return false;
}

// Ignores null and keeps the order of first insertion, so callers can pass a possibly missing
// source straight in.
void add_once(CoreVector<OfItem*>& items, OfItem* item)
{
    if (item && !contains(items, item)) items.add(item);
}

const GuiImage* first_image(const GuiIcon* icon)
{
    return icon ? icon->get_image(ImageIcon::ImageIconSize(0)) : nullptr;
}

// The context entries' picture when neither the context nor its class has one.
const GuiIcon& builtin_context_icon()
{
    // Six null picture blocks. Both objects are static, so the returned reference outlives the
    // menus that use it.
    static const unsigned char* s_blocks[6] = {};
    static GuiIcon s_icon(s_blocks);
    return s_icon;
}

// Climbs from the menu through its parents to the nearest viewport widget and takes that one's
// working context; null when the menu sits in no viewport.
const OfContext* menu_working_context(GuiMenu& menu)
{
    for (GuiWidget* w = &menu; w; w = w->get_parent())
        if (w->get_class_info().is_kindof(GuiViewportWidget::class_info()))
            return static_cast<GuiViewportWidget*>(w)->get_working_context();
    return nullptr;
}

// Shortens an item's path to be relative to base. Base itself has no relative path, so the text in
// current stands in for it; without a base, or for an item that is neither context nor object, the
// full name is used.
CoreString path_from(const OfContext* base, const OfItem& item, const char* current)
{
    if (!base) return item.get_full_name();
    if (item.is_context()) {
        if (item.to_context() == base) return current;
        return base->get_context_path(*item.to_context());
    }
    return item.is_object() ? base->get_object_path(*item.to_object()) : item.get_full_name();
}

}  // namespace

const CoreString& GuiContextSelectionToolbar::get_select_all_label()
{
    static const CoreString s_label("Select all");
    return s_label;
}

const CoreString& GuiContextSelectionToolbar::get_select_all_recursively_label()
{
    static const CoreString s_label("Select all recursively");
    return s_label;
}

// Labels the entry relative to the working context of the menu's viewport, or of the global slot
// when there is none. select_menu_items() casts the data back to an OfItem, so data must be an
// item or null.
GuiMenuItem* GuiContextSelectionToolbar::add_item_to_menu(GuiMenu& menu, const OfItem& item, void* data)
{
    const OfContext* base = menu_working_context(menu);
    if (!base) base = menu.get_application().get_selection().get_slot_working_context(
        AppSelection::get_global_slot_label());
    GuiMenuItem* entry = menu.add_item(path_from(base, item, "(current context)"));
    entry->set_data(data);
    CoreVector<const GuiImage*> icons;
    bool enabled_look = true;
    GuiItemDraw::get_of_item_icon(&item, icons, enabled_look, ImageIcon::ImageIconSize(0), true);
    entry->set_icons(icons);
    return entry;
}

void GuiContextSelectionToolbar::populate_selection_item(GuiMenu& menu, const CoreVector<OfItem*>& items)
{
    for (OfItem* item : items)
        if (item) add_item_to_menu(menu, *item, item);
}

// Collects what one item is directly tied to through the given relation and appends it to out
// without duplicates. Inputs and outputs exist for objects only; sources and instances for
// contexts too. A relation that does not fit the item adds nothing.
void GuiContextSelectionToolbar::related_items(Relation relation, OfItem& item, CoreVector<OfItem*>& out) const
{
    OfObject* object = item.is_object() ? item.to_object() : nullptr;
    OfContext* context = item.is_context() ? item.to_context() : nullptr;
    switch (relation) {
    case RELATION_INPUTS:
        if (object)
            for (OfObject* input : object->get_referenced_objects())
                if (input && OfObjectFactory::is_visible_item(*input)) add_once(out, input);
        break;
    case RELATION_OUTPUTS:
        if (object) {
            // A set gathers the outputs first, so an object that depends on this one through
            // several attributes comes up once. The order in the menu is that of the set.
            CoreSet<OfObject*> outputs;
            object->get_dependency_objects(outputs, false);
            for (OfObject* output : outputs)
                if (output && OfObjectFactory::is_visible_item(*output)) add_once(out, output);
        }
        break;
    case RELATION_SOURCES:
        if (object && object->get_source() && OfObjectFactory::is_visible_item(*object->get_source()))
            add_once(out, object->get_source());
        if (context) add_once(out, context->get_source());
        break;
    case RELATION_INSTANCES:
        if (object) {
            CoreVector<OfObject*> instances;
            object->get_all_instances(instances, false);
            for (OfObject* instance : instances) add_once(out, instance);
        }
        if (context) {
            CoreVector<OfContext*> instances;
            context->get_all_instances(instances, false, OfItem::enabled_flags_mask);
            for (OfContext* instance : instances) add_once(out, instance);
        }
        break;
    }
}

// Adds one entry for item. With related items it becomes a submenu whose label ends in their
// number, as in "name [3]"; without any it is a plain entry. The entry's data is the item in both
// cases.
GuiMenuItem* GuiContextSelectionToolbar::add_menu_item(GuiMenu& menu, OfItem& item,
                                                       const CoreVector<OfItem*>& related, CoreString extra)
{
    CoreString label = path_from(m_context_field->get_working_context(), item, "(Current Context)");
    GuiMenuItem* entry = nullptr;
    if (related.get_count() != 0) {
        label = label + " [" + CoreString(std::to_string(related.get_count()).c_str()) + "]";
        GuiMenu* sub = menu.add_sub_menu(label, nullptr);
        const CoreVector<GuiMenuItem*>& entries = menu.get_items();
        // add_sub_menu() hands back the submenu, not the entry that opens it. That entry is the
        // last of the parent menu at this moment, so it must be fetched before anything else is
        // added.
        entry = entries[entries.get_count() - 1];
        // Makes the entry itself clickable and not just a way into its submenu;
        // select_menu_items() then takes all the submenu's items.
        entry->set_is_clickable_menu(true);
        if (!extra.is_empty()) sub->add_item(extra)->set_data(nullptr);
        populate_selection_item(*sub, related);
        // The submenu needs its own connection: the handler works on the menu it is given and asks
        // that one for its last selected entry.
        connect(*sub, "EVT_ID_MENU_CLICK", &GuiContextSelectionToolbar::on_selection_menu_click, nullptr);
    } else {
        entry = menu.add_item(label);
    }
    entry->set_data(&item);
    CoreVector<const GuiImage*> icons;
    if (OfObject* object = item.is_object() ? item.to_object() : nullptr) {
        if (const GuiImage* image = first_image(object->get_item_icon())) icons.add(image);
        const GuiImage* flag = nullptr;
        // An object shows one of these two flags at most, and an override wins over an instance.
        // The source flag further down is added on top of either.
        if (object->is_override())
            flag = first_image(&GuiResource::flag_localized_iconrc());
        else if (object->is_instance())
            flag = first_image(&GuiResource::flag_instance_iconrc());
        if (flag) icons.add(flag);
        if (object->is_source())
            if (const GuiImage* source = first_image(&GuiResource::flag_source_iconrc())) icons.add(source);
    } else if (item.is_context()) {
        const GuiIcon* icon = item.get_item_icon();
        // Falls back from the context's own icon to the class default and then to the built-in
        // one, so icon is not null when its image is asked for.
        if (!icon) icon = OfContext::get_default_icon();
        if (!icon) icon = &builtin_context_icon();
        if (const GuiImage* image = first_image(icon)) icons.add(image);
    }
    entry->set_icons(icons);
    return entry;
}

// Rebuilds a relation's menu for the current selection and returns how many different items went
// into found. Inputs and outputs shown in a submenu are not counted: one object with three inputs
// returns 0 and gets its menu, one with a single input returns 1 and needs none.
unsigned GuiContextSelectionToolbar::fill_navigation_menu(Relation relation, GuiMenu& menu)
{
    const CoreVector<OfItem*> sel = get_current_selection();
    menu.remove_all_items();
    // Emptying a menu drops its connections.
    connect(menu, "EVT_ID_MENU_CLICK", &GuiContextSelectionToolbar::on_selection_menu_click, nullptr);
    GuiPushButton* button = relation == RELATION_INPUTS    ? m_inputs_button
                            : relation == RELATION_OUTPUTS ? m_outputs_button
                            : relation == RELATION_SOURCES ? m_sources_button
                                                           : m_instances_button;
    // Only worth offering for several selected items. Its data is null, which select_menu_items()
    // reads as a request for the whole menu.
    if (button->is_enabled() && sel.get_count() > 1) {
        menu.add_item(get_select_all_label())->set_data(nullptr);
        menu.add_separator(CoreString());
    }
    CoreVector<OfItem*> found;
    for (OfItem* item : sel) {
        if (!item) continue;
        CoreVector<OfItem*> r;
        related_items(relation, *item, r);
        if (r.get_count() == 0) continue;
        if (relation == RELATION_SOURCES) {
            // Two selected instances of one source give two entries but a single item in found, so
            // the result is 1 and the caller selects that source without opening the menu.
            add_once(found, r[0]);
            add_menu_item(menu, *r[0], CoreVector<OfItem*>(), CoreString());
        } else if (relation == RELATION_INSTANCES) {
            // All instances are counted even when they share one submenu: an item with four of
            // them gives one entry ending in "[4]" and a result of 4.
            for (OfItem* instance : r) add_once(found, instance);
            if (r.get_count() == 1)
                add_menu_item(menu, *r[0], CoreVector<OfItem*>(), CoreString());
            else
                add_menu_item(menu, *item, r, CoreString());
        } else if (r.get_count() == 1) {
            // Two selected objects fed by the same single input get one entry for it, not two.
            if (!contains(found, r[0])) {
                found.add(r[0]);
                add_menu_item(menu, *r[0], CoreVector<OfItem*>(), CoreString());
            }
        } else {
            add_menu_item(menu, *item, r, CoreString());
        }
    }
    return found.get_count();
}

// Skips the menu when there is just one item to go to and selects it directly through
// select_related(). Otherwise the filled menu opens at the button.
void GuiContextSelectionToolbar::show_navigation_menu(Relation relation, GuiMenu& menu, GuiPushButton& button)
{
    if (fill_navigation_menu(relation, menu) == 1) {
        select_related(relation, false);
        return;
    }
    int x = button.get_x(), y = button.get_y();
    if (GuiWindow* window = get_window()) {
        // The button's position is relative to its window, so the window's own position is added
        // before the popup.
        x += window->get_x();
        y += window->get_y();
    }
    menu.popup(x, y);
}

// The four button handlers differ only in the relation and the menu they pass on.
void GuiContextSelectionToolbar::on_selection_inputs_button(GuiPushButton& b, const CoreString&, void*)
{
    show_navigation_menu(RELATION_INPUTS, *m_inputs_menu, b);
}
void GuiContextSelectionToolbar::on_selection_outputs_button(GuiPushButton& b, const CoreString&, void*)
{
    show_navigation_menu(RELATION_OUTPUTS, *m_outputs_menu, b);
}
void GuiContextSelectionToolbar::on_selection_sources_button(GuiPushButton& b, const CoreString&, void*)
{
    show_navigation_menu(RELATION_SOURCES, *m_sources_menu, b);
}
void GuiContextSelectionToolbar::on_selection_instances_button(GuiPushButton& b, const CoreString&, void*)
{
    show_navigation_menu(RELATION_INSTANCES, *m_instances_menu, b);
}

void GuiContextSelectionToolbar::on_selection_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    select_menu_items(menu);
}

// Turns a click into a selection in one of three ways: an entry with a clickable submenu gives the
// submenu's items, an entry with data gives that one item, and an entry without data gives the
// items of the whole menu. The set drops items listed more than once.
void GuiContextSelectionToolbar::select_menu_items(GuiMenu& menu)
{
    GuiMenuItem* chosen = menu.get_last_selected_item();
    if (!chosen) return;
    CoreSet<OfItem*> items;
    // Has to be tested before the data: an entry with a submenu carries the item it was made for
    // as well, and that would otherwise be selected in place of its related items.
    if (chosen->get_menu() && chosen->is_clickable_menu()) {
        for (GuiMenuItem* entry : chosen->get_menu()->get_items())
            if (entry->get_data()) items.add(static_cast<OfItem*>(entry->get_data()));
    } else if (chosen->get_data()) {
        items.add(static_cast<OfItem*>(chosen->get_data()));
    } else {
        // The null test also leaves out the chosen entry itself, whose data is null.
        for (GuiMenuItem* entry : menu.get_items())
            if (entry->get_data()) items.add(static_cast<OfItem*>(entry->get_data()));
    }
    if (items.get_count() != 0) build_new_selection(items, AppSelection::get_global_group_label(), true);
}

// Asks the factory for the related items of the whole selection at once and does not look at the
// menus, so it works without one having been filled. When nothing is found, the present selection
// stays.
void GuiContextSelectionToolbar::select_related(Relation relation, bool recursive)
{
    // A copy, because get_current_selection() refers into the history, which applying a new
    // selection can change.
    const CoreVector<OfItem*> sel = get_current_selection();
    if (sel.get_count() == 0) return;
    const OfObjectFactory& factory = get_application().get_factory();
    CoreVector<OfItem*> result;
    switch (relation) {
    case RELATION_INPUTS: factory.get_items_inputs(sel, result, recursive); break;
    case RELATION_OUTPUTS: factory.get_items_outputs(sel, result, recursive); break;
    case RELATION_SOURCES: factory.get_items_sources(sel, result, recursive); break;
    case RELATION_INSTANCES: factory.get_items_instances(sel, result, recursive); break;
    }
    if (result.get_count() != 0) build_new_selection(result, AppSelection::get_global_group_label(), true);
}

// These four are the entry points that need no button or menu; recursive goes on to the factory
// unchanged.
void GuiContextSelectionToolbar::select_next_inputs(bool recursive) { select_related(RELATION_INPUTS, recursive); }
void GuiContextSelectionToolbar::select_next_outputs(bool recursive) { select_related(RELATION_OUTPUTS, recursive); }
void GuiContextSelectionToolbar::select_next_sources(bool recursive) { select_related(RELATION_SOURCES, recursive); }
void GuiContextSelectionToolbar::select_next_instances(bool recursive)
{
    select_related(RELATION_INSTANCES, recursive);
}

// Works like select_related(), but over the factory's dependencies and with its last argument
// fixed to true, where select_related() lets the caller choose.
void GuiContextSelectionToolbar::select_all_dependencies()
{
    const CoreVector<OfItem*> sel = get_current_selection();
    if (sel.get_count() == 0) return;
    CoreVector<OfItem*> result;
    get_application().get_factory().get_items_dependencies(sel, result, true);
    if (result.get_count() != 0) build_new_selection(result, AppSelection::get_global_group_label(), true);
}

// Decides whether a relation's button is enabled. It stops at the first item that qualifies and
// mostly avoids building lists, since update_menu_buttons_status() asks for all four relations
// whenever the history moves.
bool GuiContextSelectionToolbar::navigation_enabled(Relation relation) const
{
    for (OfItem* item : get_current_selection()) {
        // Null items and those whose state is 2 cannot enable a button.
        if (!item || int(item->get_state()) == 2) continue;
        OfObject* object = item->is_object() ? item->to_object() : nullptr;
        OfContext* context = item->is_context() ? item->to_context() : nullptr;
        switch (relation) {
        case RELATION_INPUTS:
            if (object)
                for (OfObject* input : object->get_referenced_objects())
                    if (input && OfObjectFactory::is_visible_item(*input)) return true;
            break;
        case RELATION_OUTPUTS:
            // For an object with a parent, the parent's visibility alone decides and its
            // dependencies are not looked at. Only objects without a parent have the owners of
            // their dependent attributes searched.
            if (object && object->get_parent()) {
                if (OfObjectFactory::is_visible_item(*object->get_parent())) return true;
            } else if (object) {
                for (unsigned i = 0; i < object->get_dependency_count(); ++i) {
                    OfAttr* attr = object->get_dependency(i);
                    OfObject* owner = attr ? attr->get_parent_object() : nullptr;
                    if (owner && OfObjectFactory::is_visible_item(*owner)) return true;
                }
            }
            break;
        case RELATION_INSTANCES:
            if (object)
                for (unsigned i = 0; i < object->get_instance_count(); ++i) {
                    OfObject* instance = object->get_instance(i);
                    if (instance && OfObjectFactory::is_visible_item(*instance)) return true;
                }
            // The count is asked first, so the list of instances is built only when there are
            // some.
            if (context && context->get_instance_count(OfItem::enabled_flags_mask) != 0) {
                CoreVector<OfContext*> instances;
                context->get_all_instances(instances, false, OfItem::enabled_flags_mask);
                for (OfContext* instance : instances)
                    if (instance && OfObjectFactory::is_visible_item(*instance)) return true;
            }
            break;
        case RELATION_SOURCES:
            // Being a visible instance is what counts here; the source itself is not fetched.
            if (object && object->is_instance() && OfObjectFactory::is_visible_item(*object)) return true;
            if (context && context->is_instance() && OfObjectFactory::is_visible_item(*context)) return true;
            break;
        }
    }
    return false;
}
