// The panel's custom attribute and context attribute modifier operations:
// the menus shared with groups and rows, the editable queries, the creation
// dialogs, the removal commands, the four actions and the right-click menu.
#include <algorithm>

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/framework/ae_create_attr_dialog.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"

namespace {

// Marks an attribute without a context index. The result of find_cam() is compared with it too, so
// both cases are skipped by one test.
constexpr unsigned int s_no_cam = 0xFFFFFFFFu;

// An object that holds a context's options stands for that context: the context's editability is
// tested and the context is listed, not the object. The search before adding keeps a context from
// appearing twice when both it and its options object are in the set.
void add_editable_object(OfObject& object, CoreVector<OfObject*>& objects, CoreVector<OfContext*>& contexts)
{
    OfContext* context = object.get_context();
    if (context && context->is_options(object)) {
        if (context->is_editable(0xFFFF) && contexts.find(context) == CoreVector<OfContext*>::npos)
            contexts.add(context);
    } else if (object.is_editable(0xFFFF)) {
        objects.add(&object);
    }
}

// The target of a menu's items: a sub-menu, or the menu under a separator.
GuiMenu& menu_part(GuiMenu& menu, const bool& as_sub_menu, const CoreString& title)
{
    // The caller adds its items to the returned menu, so the same building code serves both
    // layouts.
    if (as_sub_menu) return *menu.add_sub_menu(title, nullptr);
    menu.add_separator(title);
    return menu;
}

void add_action(GuiMenu& menu, GuiAction* action, const bool& enabled)
{
    // A null action means the caller does not offer the operation, so no item appears; an offered
    // but unusable one appears greyed out.
    if (!action) return;
    GuiMenuItem* item = menu.add_item(*action, CoreString());
    if (item && !enabled) item->disable();
}

// The removal commands take names rather than pointers. Null entries are skipped, so the result
// can be shorter than the input.
CoreVector<CoreString> full_names(const CoreBasicArray<OfAttr*>& attributes)
{
    CoreVector<CoreString> paths;
    for (unsigned int i = 0; i < attributes.get_count(); ++i)
        if (attributes[i]) paths.add(attributes[i]->get_full_name());
    return paths;
}

}  // namespace

// ---- Queries ----------------------------------------------------------------------------

bool AEWidget::get_editable_items(const CoreSet<OfItem*>& items, CoreVector<OfObject*>& objects,
                                  CoreVector<OfContext*>& contexts)
{
    // Both lists are outputs and lose their earlier content, even when nothing editable is found.
    // The result is true when either list has an entry, so a caller that needs one kind must still
    // test that list.
    objects.remove_all();
    contexts.remove_all();
    for (uint32_t i = 0; i < items.get_count(); ++i) {
        OfItem* item = items[i];
        if (!item) continue;
        if (item->is_context()) {
            OfContext* context = static_cast<OfContext*>(item);
            if (context->is_editable(0xFFFF) && contexts.find(context) == CoreVector<OfContext*>::npos)
                contexts.add(context);
        } else {
            // Whatever is not a context is taken to be an object; the cast relies on there being
            // no third kind of item.
            add_editable_object(*static_cast<OfObject*>(item), objects, contexts);
        }
    }
    return !contexts.is_empty() || !objects.is_empty();
}

bool AEWidget::get_editable_items(const CoreSet<OfObject*>& items, CoreVector<OfObject*>& objects,
                                  CoreVector<OfContext*>& contexts)
{
    // The same rules as for a set of items, except that contexts can get in only through their
    // options objects.
    objects.remove_all();
    contexts.remove_all();
    for (uint32_t i = 0; i < items.get_count(); ++i)
        if (items[i]) add_editable_object(*items[i], objects, contexts);
    return !contexts.is_empty() || !objects.is_empty();
}

// Collects across all given contexts the attributes that are editable and not built in. An empty
// group name switches the group test off, which is how get_editable_cam_attributes() gets every
// group.
bool AEWidget::get_editable_cam_attributes_in_group(const CoreBasicArray<OfContext*>& contexts,
                                                    CoreVector<OfAttr*>& out, const CoreString& group)
{
    out.remove_all();
    for (unsigned int c = 0; c < contexts.get_count(); ++c) {
        const OfContext* context = contexts[c];
        if (!context) continue;
        for (unsigned int i = 0; i < context->get_cam_count(); ++i) {
            OfAttr* attr = context->get_cam_attr(i);
            // The mask is 0xFFFF without the bit 0x40, so this test differs from the other
            // editability tests here in that one bit.
            if (!attr || context->is_cam_builtin(i) || !attr->is_editable(0xFFBF)) continue;
            if (!group.is_empty() && !(attr->get_group_name() == group)) continue;
            out.add(attr);
        }
    }
    return !out.is_empty();
}

bool AEWidget::get_editable_cam_attributes(const CoreBasicArray<OfContext*>& contexts, CoreVector<OfAttr*>& out)
{
    return get_editable_cam_attributes_in_group(contexts, out, CoreString());
}

// The counterpart for objects: editable custom attributes, with an empty group again meaning all
// groups. The output is cleared first, so one vector can serve several queries in a row.
bool AEWidget::get_editable_custom_attributes_in_group(const CoreBasicArray<OfObject*>& objects,
                                                       CoreVector<OfAttr*>& out, const CoreString& group)
{
    out.remove_all();
    for (unsigned int o = 0; o < objects.get_count(); ++o) {
        OfObject* object = objects[o];
        if (!object) continue;
        for (unsigned int i = 0; i < object->get_attribute_count(); ++i) {
            OfAttr* attr = object->get_attribute(i);
            if (!attr || !attr->is_editable(0xFFFF) || !attr->is_custom()) continue;
            if (!group.is_empty() && !(attr->get_group_name() == group)) continue;
            out.add(attr);
        }
    }
    return !out.is_empty();
}

bool AEWidget::get_editable_custom_attributes(const CoreBasicArray<OfObject*>& objects, CoreVector<OfAttr*>& out)
{
    return get_editable_custom_attributes_in_group(objects, out, CoreString());
}

bool AEWidget::can_build_CAM_menu(const CoreBasicArray<OfAttr*>& attributes,
                                  const CoreBasicArray<OfContext*>& contexts) const
{
    // Either list is enough: contexts alone still allow creation, and attributes alone still allow
    // editing or removal.
    return attributes.get_count() > 0 || contexts.get_count() > 0;
}

bool AEWidget::can_build_custom_attribute_menu(const CoreBasicArray<OfAttr*>& attributes,
                                               const CoreBasicArray<OfObject*>& objects) const
{
    // As for contexts: objects alone still allow creation.
    return attributes.get_count() > 0 || objects.get_count() > 0;
}

// ---- Menus ------------------------------------------------------------------------------

void AEWidget::build_CAM_menu(GuiMenu& menu, const CamMenuParam& p)
{
    GuiMenu& target = menu_part(menu, p.as_sub_menu, "CAM");
    const bool has_contexts = p.contexts && p.contexts->get_count() > 0;
    add_action(target, p.create, has_contexts);

    bool some_disabled = false, some_enabled = false;
    unsigned int editable = 0;
    // A null attribute list counts as empty, which leaves edit, remove, enable and disable greyed
    // out where they are offered.
    const unsigned int n = p.attributes ? p.attributes->get_count() : 0;
    for (unsigned int i = 0; i < n; ++i) {
        const OfAttr* attr = (*p.attributes)[i];
        const OfObject* object = attr ? attr->get_parent_object() : nullptr;
        const OfContext* context = object ? object->get_context() : nullptr;
        // Each step of the chain may be null, and find_cam() is reached only with a real context.
        // An attribute the context does not list has no influence on the items below.
        const unsigned int k = context ? context->find_cam(*attr) : s_no_cam;
        if (k == s_no_cam) continue;
        // Built-in attributes count for enabling and disabling but not for editing and removal. A
        // single disabled built-in one thus gives an active enable item, with edit, remove and
        // disable greyed out.
        if (context->is_cam_disabled(k)) some_disabled = true;
        else some_enabled = true;
        if (!context->is_cam_builtin(k)) ++editable;
    }
    add_action(target, p.edit, editable > 0);
    add_action(target, p.remove, editable > 0);
    // Depends on the contexts, not on the attributes handed in, so it can be active while edit and
    // remove are not. The search is made only when the action is offered.
    if (p.remove_all) {
        CoreVector<OfAttr*> all;
        const bool found = p.contexts && get_editable_cam_attributes(*p.contexts, all);
        add_action(target, p.remove_all, found);
    }
    if (p.enable || p.disable) {
        // Without an item above it, the separator would stand directly under the menu's start or
        // title.
        if (p.create || p.edit || p.remove || p.remove_all) target.add_separator(CoreString());
        add_action(target, p.enable, some_disabled);
        add_action(target, p.disable, some_enabled);
    }
}

void AEWidget::build_custom_attribute_menu(GuiMenu& menu, const CustomAttrMenuParam& p)
{
    GuiMenu& target = menu_part(menu, p.as_sub_menu, "Custom Attributes");
    const bool has_objects = p.objects && p.objects->get_count() > 0;
    add_action(target, p.create, has_objects);
    // A null list leaves edit and remove out altogether, while an empty one shows them greyed out.
    if (p.attributes) {
        const bool has_attributes = p.attributes->get_count() > 0;
        add_action(target, p.edit, has_attributes);
        add_action(target, p.remove, has_attributes);
    }
    // Scratch space for both queries below; only whether they find something matters here. The
    // removal gathers its attributes again when it runs.
    CoreVector<OfAttr*> found;
    if (p.remove_all_in_group)
        add_action(target, p.remove_all_in_group,
                   p.objects && get_editable_custom_attributes_in_group(*p.objects, found, p.group_name));
    if (p.remove_all) add_action(target, p.remove_all, p.objects && get_editable_custom_attributes(*p.objects, found));
}

// ---- Dialogs and removals ----------------------------------------------------------------------

AEWidget::CreationDialogs& AEWidget::creation_dialogs()
{
    // Shared by all panels in the process, so whatever one panel sets in a dialog is still there
    // when another opens it.
    static CreationDialogs s_dialogs;
    return s_dialogs;
}

AECreateAttrDialog& AEWidget::get_cam_dialog(GuiApp& app)
{
    CreationDialogs& dialogs = creation_dialogs();
    // The mode given here holds only for the first use. The same dialog also serves editing, so
    // each caller sets its mode again before showing it.
    if (!dialogs.cam) dialogs.cam = new AECreateAttrDialog(app, 0, 0, AECreateAttrDialog::MODE_CREATE_CAM);
    return *dialogs.cam;
}

AECreateAttrDialog& AEWidget::get_custom_attribute_dialog(GuiApp& app)
{
    CreationDialogs& dialogs = creation_dialogs();
    // Made at the first request and reused afterwards, with the same need to set the mode on each
    // use.
    if (!dialogs.custom)
        dialogs.custom = new AECreateAttrDialog(app, 0, 0, AECreateAttrDialog::MODE_CREATE_CUSTOM_ATTRIBUTE);
    return *dialogs.custom;
}

void AEWidget::create_cam(const CoreBasicArray<OfContext*>& contexts)
{
    AECreateAttrDialog& dialog = get_cam_dialog(get_application());
    dialog.set_mode(AECreateAttrDialog::MODE_CREATE_CAM);
    // The dialog receives full names, not pointers, so it does not depend on the contexts through
    // this list.
    CoreVector<CoreString> paths;
    for (unsigned int i = 0; i < contexts.get_count(); ++i)
        if (contexts[i]) paths.add(contexts[i]->get_full_name());
    dialog.set_item_paths(paths);
    dialog.show();
}

void AEWidget::edit_cam(const CoreBasicArray<OfAttr*>& attributes)
{
    AECreateAttrDialog& dialog = get_cam_dialog(get_application());
    dialog.set_mode(AECreateAttrDialog::MODE_EDIT_CAM);
    // The dialog decides whether it can edit these attributes; if it refuses them, it is not
    // shown.
    if (dialog.set_attribute_to_edit(attributes)) dialog.show();
}

void AEWidget::create_custom_attribute(const CoreString& group, const CoreVector<OfObject*>& objects,
                                       const CoreVector<CoreString>* candidate_groups)
{
    AECreateAttrDialog& dialog = get_custom_attribute_dialog(get_application());
    dialog.set_mode(AECreateAttrDialog::MODE_CREATE_CUSTOM_ATTRIBUTE);
    // An empty group leaves the name the dialog already holds, possibly from an earlier use.
    if (!group.is_empty()) dialog.set_group_name(group);
    CoreVector<CoreString> paths;
    for (unsigned int i = 0; i < objects.get_count(); ++i)
        if (objects[i]) paths.add(objects[i]->get_full_name());
    dialog.set_item_paths(paths);
    // Set even without candidates: an empty list replaces those of the previous use, which would
    // otherwise be offered for the wrong objects.
    dialog.set_candidate_group_names(candidate_groups ? *candidate_groups : CoreVector<CoreString>());
    dialog.show();
}

void AEWidget::edit_custom_attribute(const CoreVector<OfAttr*>& attributes)
{
    AECreateAttrDialog& dialog = get_custom_attribute_dialog(get_application());
    dialog.set_mode(AECreateAttrDialog::MODE_EDIT_CUSTOM_ATTRIBUTE);
    if (dialog.set_attribute_to_edit(attributes)) dialog.show();
}

void AEWidget::remove_cam(const CoreBasicArray<OfAttr*>& attributes)
{
    const CoreVector<CoreString> paths = full_names(attributes);
    // An empty list issues no command at all.
    if (paths.get_count() > 0) get_application().remove_cam_attribute(paths, nullptr);
}

void AEWidget::remove_all_cams(const CoreBasicArray<OfContext*>& contexts)
{
    CoreVector<OfAttr*> attributes;
    // Goes through the editable query, so built-in and locked attributes are left out of the
    // removal.
    if (get_editable_cam_attributes(contexts, attributes)) remove_cam(attributes);
}

void AEWidget::remove_custom_attribute(const CoreVector<OfAttr*>& attributes)
{
    const CoreVector<CoreString> paths = full_names(attributes);
    // This removal is issued through the built-in commands, while remove_cam() calls the
    // application directly.
    if (paths.get_count() > 0) get_application().get_builtin_commands().remove_custom_attribute(paths, nullptr);
}

void AEWidget::remove_all_custom_attribute(const CoreBasicArray<OfObject*>& objects)
{
    CoreVector<OfAttr*> attributes;
    // Attributes that are not custom or not editable never reach the command, because the query
    // drops them.
    if (get_editable_custom_attributes(objects, attributes)) remove_custom_attribute(attributes);
}

// ---- Actions and the right-click menu ------------------------------------------------------------

void AEWidget::on_action_create(GuiWidget&, const GuiAction&, void* data)
{
    // The action must have been registered with the panel as its data; the cast has no check. The
    // selection is read when the action runs, not when the menu was built.
    AEWidget& panel = *static_cast<AEWidget*>(data);
    CoreVector<OfObject*> objects;
    CoreVector<OfContext*> contexts;
    get_editable_items(panel.m_selection, objects, contexts);
    // The query's result is not used, since it is also true for a selection with contexts alone,
    // and those cannot take custom attributes here.
    if (objects.is_empty()) return;
    AECreateAttrDialog& dialog = get_custom_attribute_dialog(panel.get_application());
    dialog.set_mode(AECreateAttrDialog::MODE_CREATE_CUSTOM_ATTRIBUTE);
    CoreVector<CoreString> paths;
    for (unsigned int i = 0; i < objects.get_count(); ++i) paths.add(objects[i]->get_full_name());
    dialog.set_item_paths(paths);
    // Offers the groups the panel currently displays. Unlike create_custom_attribute(), no group
    // name is set beforehand.
    dialog.set_candidate_group_names(panel.get_displayed_group_names());
    dialog.show();
}

void AEWidget::on_action_remove_all(GuiWidget&, const GuiAction&, void* data)
{
    AEWidget& panel = *static_cast<AEWidget*>(data);
    CoreVector<OfObject*> objects;
    CoreVector<OfContext*> contexts;
    get_editable_items(panel.m_selection, objects, contexts);
    CoreVector<OfAttr*> attributes;
    // Contexts in the selection are ignored; their attributes have an action of their own.
    if (!objects.is_empty() && get_editable_custom_attributes(objects, attributes))
        panel.remove_custom_attribute(attributes);
}

void AEWidget::on_action_create_cam(GuiWidget&, const GuiAction&, void* data)
{
    AEWidget& panel = *static_cast<AEWidget*>(data);
    CoreVector<OfObject*> objects;
    CoreVector<OfContext*> contexts;
    get_editable_items(panel.m_selection, objects, contexts);
    // Selected options objects have been turned into their contexts by the query, so they count
    // here as well.
    if (!contexts.is_empty()) panel.create_cam(contexts);
}

void AEWidget::on_action_remove_all_cams(GuiWidget&, const GuiAction&, void* data)
{
    AEWidget& panel = *static_cast<AEWidget*>(data);
    CoreVector<OfObject*> objects;
    CoreVector<OfContext*> contexts;
    get_editable_items(panel.m_selection, objects, contexts);
    CoreVector<OfAttr*> attributes;
    // No separate test for empty contexts is needed: the query then finds nothing and returns
    // false.
    if (get_editable_cam_attributes(contexts, attributes)) panel.remove_cam(attributes);
}

// With a null menu this only answers whether there would be anything to show. Both uses share the
// same conditions, so process_event() does not open an empty menu.
bool AEWidget::fill_contextual_menu(GuiMenu* menu)
{
    CoreVector<OfObject*> objects;
    CoreVector<OfContext*> contexts;
    get_editable_items(m_selection, objects, contexts);
    CoreVector<OfAttr*> custom, cams;
    get_editable_custom_attributes(objects, custom);
    get_editable_cam_attributes(contexts, cams);
    const bool custom_part = !custom.is_empty() || !objects.is_empty();
    const bool cam_part = !cams.is_empty() || !contexts.is_empty();
    if (menu && custom_part) {
        // The parameters point at vectors local to this call, which is enough because the builder
        // reads them before it returns. Only creation and remove-all are set here; the other
        // actions keep the struct's defaults.
        CustomAttrMenuParam p;
        p.attributes = &custom;
        p.objects = &objects;
        p.create = m_action_create;
        p.remove_all = m_action_remove_all;
        build_custom_attribute_menu(*menu, p);
    }
    if (menu && cam_part) {
        CamMenuParam p;
        p.attributes = &cams;
        p.contexts = &contexts;
        p.create = m_action_create_cam;
        p.remove_all = m_action_remove_all_cams;
        build_CAM_menu(*menu, p);
    }
    return custom_part || cam_part;
}

int AEWidget::process_event(const CoreString& event)
{
    // Other buttons, and panels without a context menu, get the list panel's own handling.
    if (!m_allow_contextual_menu || Gui::get_event_mouse_button() != Gui::MOUSE_BUTTON_ID_RIGHT)
        return GuiListPanel::process_event(event);
    const bool down = event == GuiEvents::s_mouse_down;
    // Asked on both press and release: when nothing in the selection is editable, the list panel
    // handles the click as usual.
    if ((!down && !(event == GuiEvents::s_mouse_up)) || !fill_contextual_menu(nullptr))
        return GuiListPanel::process_event(event);
    // The press is consumed without effect and the menu opens on release, so the list panel sees
    // neither half of the click.
    if (down) return 1;
    GuiMenu* menu = new GuiMenu(this);
    // Filled before placing, because the position below depends on the menu's width.
    fill_contextual_menu(menu);
    int x = 0, y = 0;
    Gui::get_mouse_screen_position(x, y);
    const GuiWindow* window = get_window();
    const int left = (window ? window->get_x() : 0) + get_x();
    // Moves the menu to the panel's left edge when a third of it would pass the right edge. With
    // left 100, panel width 300 and menu width 150, a pointer at 340 gives 390 and stays; at 360
    // it gives 410, past 400, and x becomes 100.
    if (x + menu->get_width() / 3 > left + get_width()) x = left;
    menu->popup(x, y);
    // The menu is built anew for each click, so it reflects the current selection and is given up
    // once popup() returns.
    menu->destroy();
    return 1;
}
