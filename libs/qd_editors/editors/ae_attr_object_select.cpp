/*
 * Shows one attribute value as a button-like box and turns clicks and drops into writes on the
 * row's modifiable attributes. Input enters through process_event: a released press runs pick, a
 * drag runs on_dnd_enter and then on_dnd_release. Single references go through on_select_item to
 * synchronize_to_attrs, while group drops go to the host's group commands. Factory events bring
 * outside changes back into the cached item, name and icons that draw uses. Drop candidates are
 * gathered at the enter event and consumed at the release, so the two must run in that order.
 */
#include "qd_editors/editors/ae_attr_object_select.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_base/core_log.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AEAttrObjectSelect, GuiWidget)

namespace {

using S = GuiColorScheme;
constexpr ImageIcon::ImageIconSize k_icon_size = ImageIcon::IMAGE_ICON_SIZE_16;

// Reads the key state at the moment of the call, so the answer can change between a drag's enter
// and its release.
bool ctrl() { return Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL); }

OfObject* as_object(CoreBaseObject* item)
{
    // The kind is tested before the static_cast, so a null or an item of another kind gives null
    // and callers need one check only.
    return item && item->is_kindof(OfObject::class_info()) ? static_cast<OfObject*>(item) : nullptr;
}

OfContext* as_context(CoreBaseObject* item)
{
    return item && item->is_kindof(OfContext::class_info()) ? static_cast<OfContext*>(item) : nullptr;
}

// The full name of each modifiable attribute, "[i]" naming the value where
// the attribute holds several.
CoreVector<CoreString> value_paths(const AEAttrField& row, const int& index)
{
    // The result has one path per modifiable attribute, in the same order. With index 2, an
    // attribute holding three values gives its full name followed by "[2]", while one holding a
    // single value gives the bare name.
    CoreVector<CoreString> paths;
    const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
    for (unsigned int i = 0; i < attrs.get_count(); ++i) {
        CoreString path = attrs[i]->get_full_name();
        if (attrs[i]->get_value_count(false) > 1) {
            path += "[";
            path += index;
            path += "]";
        }
        paths.add(path);
    }
    return paths;
}

CoreVector<CoreString> full_names(const CoreVector<OfObject*>& objects)
{
    CoreVector<CoreString> names;
    for (unsigned int i = 0; i < objects.get_count(); ++i) names.add(objects[i]->get_full_name());
    return names;
}

const GuiImage* icon_image(const GuiIcon* icon) { return icon ? icon->get_image(k_icon_size) : nullptr; }

}  // namespace

AEAttrObjectSelect::AEAttrObjectSelect(GuiWidget& parent, const int& x, const int& y, AEAttrField& row,
                                       const int& value_index, const bool& context_mode)
    : GuiWidget(parent, x, y, 16, 18),
      AEAttrEdit(row, value_index),
      m_roundness(row.has_modifiers() ? ROUNDNESS_RIGHT : ROUNDNESS_ALL),
      m_is_context_mode(context_mode)
{
    if (const OfAttr* attr = row.get_attr()) {
        // A row without an attribute leaves the list empty and the group hint false; the fallback
        // below then supplies the class name.
        m_attr_class_names = attr->get_object_filters();
        m_is_group_hint = attr->get_visual_hint() == OfAttr::VISUAL_HINT_GROUP;
    }
    // The list is non-empty from here on, so is_object_kindof and pick have at least one class
    // name to test.
    if (m_attr_class_names.is_empty()) m_attr_class_names = CoreArray<CoreString>{CoreString("ProjectItem")};
    for (unsigned int i = 0; i < m_attr_class_names.get_count(); ++i)
        if (m_attr_class_names[i] == "Group") m_accepts_groups = true;
    // Must come after the class names are set and before the connections; it caches the item and,
    // when there is one, starts watching it for localization.
    synchronize_from_attrs();
    OfObjectFactory& factory = get_application().get_factory();
    // Context mode needs just the removal of contexts. Its picks and drops do not consult the
    // unreferenceable set, so the scene events that mark that set dirty are connected in object
    // mode alone.
    if (m_is_context_mode) {
        connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &AEAttrObjectSelect::on_context_destroy, nullptr);
    } else {
        connect(factory, "EVT_ID_OF_OBJECT_DESTROY", &AEAttrObjectSelect::on_object_destroy, nullptr);
        connect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &AEAttrObjectSelect::on_object_value_changed, nullptr);
        connect(factory, "EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE", &AEAttrObjectSelect::on_object_value_changed,
                nullptr);
        connect(factory, "EVT_ID_OF_OBJECT_ATTR_ERROR", &AEAttrObjectSelect::on_object_value_changed, nullptr);
        // Which objects form the edited family changes with these: the set
        // is made again before its next use.
        for (const char* name : {"EVT_ID_OF_ADD_OBJECT", "EVT_ID_OF_ITEM_FLAGS", "EVT_ID_OF_OBJECT_SOURCE",
                                 "EVT_ID_OF_REMOVE_OBJECT", "EVT_ID_OF_REMOVE_ALL_OBJECTS"})
            connect(factory, name, &AEAttrObjectSelect::on_scene_changed, nullptr);
    }
    // Needed for an empty value: m_value_item starts null, so synchronize_from_attrs finds nothing
    // changed and returns before it sets a name. Without this call the box would have neither the
    // null label nor its icon.
    update_displayed_name(get_display_context(), get_value_item());
}

AEAttrObjectSelect::~AEAttrObjectSelect() = default;

// ---- Values and names ---------------------------------------------------------------------------------------------

const OfContext* AEAttrObjectSelect::get_display_context() const
{
    // The walk starts at the parent and stops at the first viewport widget, so the innermost one
    // decides how names are shortened.
    for (const GuiWidget* w = get_parent(); w; w = w->get_parent())
        if (w->is_kindof(GuiViewportWidget::class_info()))
            return static_cast<const GuiViewportWidget*>(w)->get_working_context();
    return nullptr;
}

const OfContext& AEAttrObjectSelect::get_working_context() const
{
    if (const OfContext* context = get_display_context()) return *context;
    return get_application().get_factory().get_root();
}

OfItem* AEAttrObjectSelect::get_value_item() const
{
    const OfAttr* attr = m_attr_field->get_attr();
    // A negative index is refused before the cast to unsigned. With two values, indexes 0 and 1
    // pass and 2 gives null, which callers treat as no reference.
    if (!attr || m_value_index < 0 || unsigned(m_value_index) >= attr->get_value_count(false)) return nullptr;
    if (!m_is_context_mode) return attr->get_object(unsigned(m_value_index), OfAttr::VALUE_PAGE_LIVE, false);
    // In context mode the attribute holds text, so the context is looked up by that path on each
    // call, and nothing is cached here.
    const CoreString text = attr->get_string(unsigned(m_value_index), OfAttr::VALUE_PAGE_LIVE, false);
    if (text.is_empty()) return nullptr;
    return get_application().get_factory().context_exists(text);
}

void AEAttrObjectSelect::update_displayed_name(const OfContext* context, const OfItem* item)
{
    if (item) {
        // The path is relative when a display context is given and the item matches the editor's
        // mode; otherwise the full name is used.
        if (m_is_context_mode && item->to_context())
            m_name = context ? context->get_context_path(*item->to_context()) : item->get_full_name();
        else if (!m_is_context_mode && item->to_object())
            m_name = context ? context->get_object_path(*item->to_object()) : item->get_full_name();
        else
            m_name = item->get_full_name();
        m_icons.remove_all();
        bool enabled_look = true;
        GuiItemDraw::get_of_item_icon(item, m_icons, enabled_look, k_icon_size, true);
    } else if (const OfAttr* attr = m_attr_field->get_attr()) {
        // An attribute may carry its own label for an empty value; "(none)" stands in when it has
        // none.
        m_name = attr->get_null_label();
        if (m_name.is_empty()) m_name = "(none)";
        m_icons.remove_all();
        const GuiImage* image = nullptr;
        if (m_is_context_mode) {
            image = icon_image(OfContext::get_default_icon());
        } else {
            // The empty box shows the icon of the class the attribute filters on, or the unknown
            // icon when the factory has no such class.
            const OfClass* cls = get_application().get_factory().get_classes().get(attr->get_object_filter());
            image = cls ? icon_image(cls->get_icon()) : icon_image(&GuiResource::unknown_iconrc());
        }
        if (image) m_icons.add(image);
    }
    redraw();
}

void AEAttrObjectSelect::synchronize_from_attrs()
{
    OfItem* item = get_value_item();
    // Compares pointers, so a call for an unchanged item costs little and leaves the name and
    // icons alone. Code that must refresh the name of the same item has to call
    // update_displayed_name itself.
    if (item == m_value_item) return;
    if (m_is_context_mode) {
        m_value_item = item;
        update_displayed_name(get_display_context(), item);
        return;
    }
    // The old item is dereferenced here, so m_value_item must never outlive its item;
    // forget_value_item clears it when the item goes. Disconnecting first also keeps a replaced
    // object from still reaching this editor.
    if (m_value_item && m_value_item->is_object()) disconnect_all(*m_value_item);
    m_value_item = item;
    update_displayed_name(get_display_context(), item);
    if (item && item->is_object()) {
        OfObject& object = *item->to_object();
        connect(object, "EVT_ID_OF_OBJECT_LOCALIZE", &AEAttrObjectSelect::on_object_localize, nullptr);
        connect(object, "EVT_ID_OF_OBJECT_UNLOCALIZE", &AEAttrObjectSelect::on_object_localize, nullptr);
    }
}

// A new working context changes the relative path though the item stays the same, so this goes
// straight to update_displayed_name; synchronize_from_attrs would return early.
void AEAttrObjectSelect::on_context_changed(OfContext&) { update_displayed_name(get_display_context(), get_value_item()); }

void AEAttrObjectSelect::on_object_localize(EventObject&, const CoreString&, void*) { synchronize_from_attrs(); }

void AEAttrObjectSelect::set_roundness(const GuiWidget::Roundness& roundness)
{
    if (roundness == m_roundness) return;
    m_roundness = roundness;
    redraw();
}

// ---- Commits --------------------------------------------------------------------------------------------------------

void AEAttrObjectSelect::synchronize_to_attrs(const OfItem* item)
{
    AEAttrField& row = *m_attr_field;
    // The row is marked as the issuer for the whole write, and the mark is taken off again below.
    // An early return added between the two would leave it set.
    row.set_is_change_issuer(true);
    const CoreString text = item ? item->get_full_name() : CoreString();
    // Both branches write the same full name to the same attributes. The command receives all
    // paths in one call, while the direct way changes the attributes one by one through the value
    // manager.
    if (row.is_issuing_command()) {
        get_application().get_builtin_commands().set_value(value_paths(row, m_value_index), text, &row);
    } else {
        OfAttrValueManager& values = get_application().get_attr_value_manager();
        const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
        for (unsigned int i = 0; i < attrs.get_count(); ++i)
            values.change_value(*attrs[i], text, unsigned(m_value_index), &row);
    }
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
    // Reads the value back instead of trusting the item passed in, so the box shows what the
    // attribute really holds after the write.
    synchronize_from_attrs();
}

void AEAttrObjectSelect::font_from(const OfItem* item)
{
    // Both start at zero and are filled by the draw helper, so the editor's own font follows the
    // weight and style used for the item's name.
    int weight = 0, style = 0;
    GuiItemDraw::get_of_item_name_font(item, weight, style);
    get_font().set_weight(GuiFont::Weight(weight));
    get_font().set_style(GuiFont::Style(style));
}

void AEAttrObjectSelect::on_select_item(const OfItem* item)
{
    // Stops before the font changes, so a row with nothing to modify keeps its look as well as its
    // value. A null item is allowed and clears the reference.
    if (m_attr_field->get_modifiable_attrs().is_empty()) return;
    font_from(item);
    synchronize_to_attrs(item);
}

void AEAttrObjectSelect::on_select_item_unchanged(const OfItem* item)
{
    // Choosing the shown item again still matters when the row is mixed. If the first attribute
    // references A and the second B, the box shows A, and picking A writes it to both. With equal
    // values nothing is written.
    if (m_attr_field->is_value_mixed() && !m_attr_field->get_modifiable_attrs().is_empty() && !is_mute())
        synchronize_to_attrs(item);
}

// ---- Referenceability -------------------------------------------------------------------------------------------

bool AEAttrObjectSelect::is_object_kindof(OfObject* object) const
{
    if (!object) return false;
    // One matching class name is enough; the names are alternatives, not conditions that must hold
    // together.
    for (unsigned int i = 0; i < m_attr_class_names.get_count(); ++i)
        if (object->is_kindof(m_attr_class_names[i])) return true;
    return false;
}

bool AEAttrObjectSelect::is_object_referenceable(OfObject* object) const
{
    // The set is built lazily: scene events just raise the flag, so a burst of them costs one
    // rebuild at the next question.
    if (m_unreferenceable_dirty) build_unreferenceable_objects();
    return !m_unreferenceable_objects.contains(object);
}

void AEAttrObjectSelect::build_unreferenceable_objects() const
{
    // A set, because several edited objects may share one source, whose instances then need
    // collecting once.
    CoreSet<OfObject*> sources;
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    for (unsigned int i = 0; i < attrs.get_count(); ++i) {
        // Climbs from the edited object to the root of its source chain. If B and C are instances
        // of A and B is edited, the climb ends at A and the family becomes A, B and C, so none of
        // the three can be referenced.
        OfObject* p = attrs[i]->get_parent_object();
        // A source chain is acyclic (the framework refuses a loop).
        while (p && p->is_instance() && p->get_source()) p = p->get_source();
        if (p) sources.add(p);
    }
    CoreVector<OfObject*> family;
    for (unsigned int i = 0; i < sources.get_count(); ++i) {
        family.add(sources[i]);
        sources[i]->get_all_instances(family, true);
    }
    m_unreferenceable_objects.remove_all();
    for (unsigned int i = 0; i < family.get_count(); ++i) m_unreferenceable_objects.add(family[i]);
    // Cleared last, after the set is complete. It is mutable, like the set, because the const
    // query is_object_referenceable triggers the build.
    m_unreferenceable_dirty = false;
}

void AEAttrObjectSelect::on_scene_changed(OfObjectFactory&, const CoreString&, void*) { m_unreferenceable_dirty = true; }

// ---- Picking ------------------------------------------------------------------------------------------------------

void AEAttrObjectSelect::pick()
{
    set_focus();
    AEAttrField& row = *m_attr_field;
    const OfAttr* attr = row.get_attr();
    if (!attr || row.get_modifiable_attrs().is_empty()) return;
    OfItem* current = get_value_item();
    GuiApp& app = get_application();
    OfObjectFactory& factory = app.get_factory();
    // The picker's start context is the first found of three: the current item's context, the
    // attribute's context filter, then the context of the object that owns the attribute. It stays
    // null if none applies.
    const OfContext* start = nullptr;
    if (current) start = &current->get_context();
    if (!start && !attr->get_context_filter().is_empty()) start = factory.get_context(attr->get_context_filter());
    if (!start && attr->get_parent_object()) start = attr->get_parent_object()->get_context();
    CoreVector<const OfClass*> classes;
    for (unsigned int i = 0; i < m_attr_class_names.get_count(); ++i) {
        // An unknown class name is reported and skipped, so one bad filter does not block the
        // others; the pick is given up only when no class remains.
        if (const OfClass* cls = factory.get_classes().get(m_attr_class_names[i])) classes.add(cls);
        else CORE_LOG_WARNING("AeAttrObjectSelect: class '" << m_attr_class_names[i] << "' not found!\n");
    }
    if (classes.is_empty()) return;
    GuiBrowserPicker& picker = app.get_browser_picker();
    if (m_is_context_mode) picker.set_selection_mode(GuiBrowserPicker::SELECTION_MODE_CONTEXTS);
    CoreVector<OfItem*> selected, picked, protect;
    if (current) selected.add(current);
    // Collects the items that must survive while the picker is open. Their delete capability is
    // given back right after it closes, whether or not the pick was confirmed.
    row.protect_items(protect, false);
    CoreArray<OfItem*> hidden;
    // The pick runs the GUI: a rebuild it brings must not free this editor
    // or its row before the answer is handled.
    app.hold_deletions();
    picker.show(selected, picked, classes, start, hidden, false, CoreString());
    for (unsigned int i = protect.get_count(); i-- > 0;) protect[i]->set_cap_delete(true);
    // The row's attributes as they are after the pick (a script may have run).
    const OfAttr* edited = row.get_attr();
    if (picker.get_validation() && edited) {
        // Anything but exactly one picked item counts as none. A confirmed pick of nothing
        // therefore clears a set reference, and does so through on_select_item(nullptr).
        OfItem* item = picked.get_count() == 1 ? picked[0] : nullptr;
        OfObject* object = item && !m_is_context_mode ? item->to_object() : nullptr;
        if (object && !is_object_referenceable(object)) {
            // The edited objects and their family would reference themselves.
            CORE_LOG_WARNING("AeAttrObjectSelect: '" << object->get_full_name() << "' cannot be referenced by '"
                                                     << edited->get_full_name() << "'.\n");
        } else if (item == current) {
            on_select_item_unchanged(item);
        } else {
            on_select_item(item);
        }
    }
    // Pairs with hold_deletions; a return added between the two would leave deletions held.
    app.release_deletions();
}

// ---- Drag and drop --------------------------------------------------------------------------------------------------

void AEAttrObjectSelect::set_highlighted(const bool& highlighted)
{
    if (highlighted == m_is_highlighted) return;
    m_is_highlighted = highlighted;
    redraw();
}

int AEAttrObjectSelect::on_dnd_enter()
{
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    // A return of 0 refuses the drag, 1 accepts it.
    if (data.is_empty()) return 0;
    const OfAttr* attr = m_attr_field->get_attr();
    CoreVector<CoreString> group_filters;
    if (attr) {
        // With the group hint, the attribute's own object filters say what may go into a group;
        // otherwise its single group filter does.
        if (m_is_group_hint) {
            const CoreVector<CoreString>& filters = attr->get_object_filters();
            for (unsigned int i = 0; i < filters.get_count(); ++i) group_filters.add(filters[i]);
        } else {
            group_filters.add(attr->get_group_filter());
        }
    }
    if (group_filters.is_empty()) group_filters.add("ProjectItem");
    // Each enter starts from an empty list, so names from an earlier drag cannot end up in this
    // one's group.
    m_group_candidates.remove_all();
    for (unsigned int i = 0; i < data.get_count(); ++i) {
        if (m_is_context_mode) {
            if (as_context(data[i])) return 1;
            continue;
        }
        OfObject* o = as_object(data[i]);
        if (!o) continue;
        // One directly acceptable object wins over grouping. Dragging X, which only fits a group,
        // and then Y, which the attribute accepts, first lists X, then empties the list at Y, so
        // the release references Y.
        if (is_object_kindof(o) && is_object_referenceable(o)) {
            set_highlighted(true);
            m_group_candidates.remove_all();
            return 1;
        }
        if (!m_accepts_groups) continue;
        for (unsigned int f = 0; f < group_filters.get_count(); ++f)
            if (o->is_kindof(group_filters[f])) {
                if (is_object_referenceable(o)) m_group_candidates.add(o->get_full_name());
                // Leaves the filter loop at the first match, so an object that fits two filters is
                // listed once.
                break;
            }
    }
    if (m_group_candidates.is_empty()) return 0;
    set_highlighted(true);
    return 1;
}

CoreVector<OfObject*> AEAttrObjectSelect::take_group_candidates()
{
    CoreVector<OfObject*> objects;
    const OfObjectFactory& factory = get_application().get_factory();
    for (unsigned int i = 0; i < m_group_candidates.get_count(); ++i)
        if (OfObject* o = factory.object_exists(m_group_candidates[i])) objects.add(o);
    // Emptied as they are taken, so a later release cannot group the same objects again.
    m_group_candidates.remove_all();
    return objects;
}

int AEAttrObjectSelect::on_dnd_release()
{
    const CoreVector<CoreBaseObject*>& data = get_dnd_event_data();
    if (m_is_context_mode) {
        if (!data.is_empty())
            if (OfContext* context = as_context(data[0])) on_select_item(context);
        return 1;
    }
    // Candidates remain only if no dragged object could be referenced directly, so this case comes
    // before the others. Ctrl adds them to the referenced group; without it a new group is made.
    if (!m_group_candidates.is_empty()) {
        const bool join = ctrl();
        const CoreVector<OfObject*> objects = take_group_candidates();
        if (!objects.is_empty()) {
            if (join) add_objects_to_group(objects);
            else create_group(objects);
        }
        return 1;
    }
    const OfAttr* attr = m_attr_field->get_attr();
    // Here the dropped objects are acceptable by themselves, but Ctrl on a group-hinted attribute
    // asks for a group instead of a replacement.
    if (m_is_group_hint && ctrl() && attr) {
        OfObject* current = attr->get_object(0, OfAttr::VALUE_PAGE_LIVE, true);
        CoreVector<OfObject*> list;
        for (unsigned int i = 0; i < data.get_count(); ++i) {
            OfObject* o = as_object(data[i]);
            // The current object is left out so that it is not listed twice: it is either the
            // group being joined or is added below. Groups are skipped too, which avoids nesting
            // one in another.
            if (!o || o == current || !is_object_kindof(o) || !is_object_referenceable(o)) continue;
            if (o->get_class().matches_name("Group")) continue;
            list.add(o);
        }
        if (!list.is_empty()) {
            if (current && current->get_class().matches_name("Group")) {
                add_objects_to_group(list);
            } else {
                // The object referenced so far joins the new group instead of being lost. With A
                // referenced and B and C dropped, the group is made from B, C and A.
                if (current) list.add(current);
                create_group(list);
            }
        }
        return 1;
    }
    // The plain drop takes the first acceptable object and ignores the rest.
    for (unsigned int i = 0; i < data.get_count(); ++i) {
        OfObject* o = as_object(data[i]);
        if (o && is_object_kindof(o) && is_object_referenceable(o)) {
            on_select_item(o);
            return 1;
        }
    }
    return 0;
}

void AEAttrObjectSelect::create_group(const CoreVector<OfObject*>& objects)
{
    AEAttrField& row = *m_attr_field;
    const OfAttr* attr = row.get_attr();
    // Returns before the issuer mark is set, so no cleanup is needed. The owner is required
    // because it supplies both the group's name and its context.
    if (!attr || !attr->get_parent_object()) return;
    row.set_is_change_issuer(true);
    const OfObject& parent = *attr->get_parent_object();
    // The name joins owner and attribute: an owner named "lamp" with an attribute "targets" gives
    // "lamp_targets". Only the owner's part is passed through make_identifier.
    CoreString name = parent.get_contextual_name();
    name.make_identifier();
    name += "_";
    name += attr->get_name();
    const OfContext* context = parent.get_context();
    const CoreString context_path = context ? context->get_full_name() : CoreString();
    OfObject* group = get_application().get_builtin_commands().create_group(
        value_paths(row, m_value_index), full_names(objects), name, context_path, &row);
    // A null result leaves the shown name as it was.
    if (group) update_displayed_name(get_display_context(), group);
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

void AEAttrObjectSelect::add_objects_to_group(const CoreVector<OfObject*>& objects)
{
    AEAttrField& row = *m_attr_field;
    row.set_is_change_issuer(true);
    CoreVector<CoreString> groups;
    const CoreVector<OfAttr*>& attrs = row.get_modifiable_attrs();
    for (unsigned int i = 0; i < attrs.get_count(); ++i) {
        // Each modifiable attribute contributes the object in its first value, so the dropped
        // objects join every group the row references; empty attributes are skipped.
        if (const OfObject* group = attrs[i]->get_object(0, OfAttr::VALUE_PAGE_LIVE, false))
            groups.add(group->get_full_name());
    }
    get_application().get_builtin_commands().add_to_group(groups, full_names(objects), &row);
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

// ---- Drawing and input ----------------------------------------------------------------------------------------------

void AEAttrObjectSelect::draw(GuiDc& dc)
{
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const int pad = m_name.is_empty() ? 1 : 4;
    // Room for a 16-pixel icon and a 2-pixel gap. In a 100-pixel box with a name and an icon, the
    // text starts at x + 24 and is 75 pixels wide.
    const int icon_offset = m_icons.is_empty() ? 0 : 18;
    const OfContext* context = get_display_context();
    // The item is asked for again at each draw, while the cached pointer just tells whether there
    // was one. When it is null, the stored name and icons are drawn instead.
    const OfItem* shown = m_value_item ? get_value_item() : nullptr;
    GuiWidget::draw(dc);
    const S::Group g = !is_enabled() ? S::GROUP_DISABLED : m_is_highlighted ? S::GROUP_HIGHLIGHTED : S::GROUP_NORMAL;
    RUzuzVec3<unsigned char> background, frame, text;
    if (m_is_pressed) {
        background = get_color(S::GROUP_NORMAL, S::ROLE_SELECTION);
        frame = get_color(S::GROUP_NORMAL, S::ROLE_BORDER);
        text = get_color(g, S::ROLE_SELECTED_TEXT);
    } else {
        background = get_color(m_is_highlighted ? S::GROUP_HIGHLIGHTED : S::GROUP_NORMAL, S::ROLE_BUTTON);
        frame = get_color(S::GROUP_NORMAL, has_focus() ? S::ROLE_SELECTION : S::ROLE_BORDER);
        text = get_color(g, S::ROLE_TEXT);
    }
    dc.draw_rectf(x + 1, y + 1, w - 2, h - 2, background.x, background.y, background.z);
    // Round frames and text need a GuiWidgetDc; another kind of device gets a plain rectangle, and
    // the text is skipped.
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    if (wdc) wdc->draw_round_frame(m_roundness, x, y, w, h, frame.x, frame.y, frame.z);
    else dc.draw_rect(x, y, w, h, frame.x, frame.y, frame.z);
    if (wdc && shown && shown->get_state() != 2) {
        GuiItemDraw::ItemDrawInfo info;
        info.m_item = shown;
        info.m_x = x + pad + 2;
        info.m_y = y + 1;
        info.m_width = w - pad - 3;
        info.m_height = h - 2;
        info.m_color[0] = text.x, info.m_color[1] = text.y, info.m_color[2] = text.z;
        info.m_use_override_color = !m_is_pressed;
        info.m_icon_size = k_icon_size;
        info.m_enabled = is_enabled();
        info.m_name_display = context ? GuiItemDraw::NAME_DISPLAY_RELATIVE_PATH : GuiItemDraw::NAME_DISPLAY_FULL_NAME;
        info.m_context = context;
        info.m_default_name = "Item removed";
        GuiItemDraw::draw_item(*wdc, info);
    } else {
        for (unsigned int i = 0; i < m_icons.get_count(); ++i) {
            // Centres the icon vertically: in the default height of 18 the offset is 17 / 2 - 7 =
            // 1, which leaves one pixel above and one below the 16.
            if (m_is_pressed) m_icons[i]->draw(x + pad + 2, y + (h - 1) / 2 - 7);
            else m_icons[i]->draw(is_enabled(), x + pad + 2, y + (h - 1) / 2 - 7, m_is_highlighted);
        }
        if (wdc)
            wdc->draw_text(m_name, x + pad + 2 + icon_offset, y + 2, w - pad - 3 - icon_offset, h - 3, text.x, text.y,
                           text.z, GuiWidget::JUSTIFY_LEFT);
    }
    const GuiImage& triangle =
        m_is_pressed ? GuiResource::down_triangle_label_selected() : GuiResource::down_triangle_label();
    const int tx = x + w - int(triangle.get_width()) + 1, ty = y + (h - int(triangle.get_height())) / 2;
    if (m_is_pressed) triangle.draw(tx, ty);
    else triangle.draw(is_enabled(), tx, ty, m_is_highlighted);
}

int AEAttrObjectSelect::process_event(const CoreString& event)
{
    // A disabled editor handles nothing itself, so it cannot be pressed, cleared or dropped on.
    if (!is_enabled()) return GuiWidget::process_event(event);
    if (event == "EVT_ID_WIDGET_FOCUS_IN" || event == "EVT_ID_WIDGET_FOCUS_OUT") {
        redraw();
        return 1;
    }
    if (event == "EVT_ID_MOUSE_DOWN") {
        // A Ctrl press clears the value at once and does not set m_is_pressed, so the mouse-up
        // that follows opens no picker.
        if (ctrl()) on_select_item(nullptr);
        else m_is_pressed = true;
        redraw();
        return 1;
    }
    if (event == "EVT_ID_MOUSE_ENTER") return 1;
    if (event == "EVT_ID_MOUSE_LEAVE") {
        set_highlighted(false);
        return 1;
    }
    if (event == "EVT_ID_MOUSE_MOVE" || event == "EVT_ID_DND_DRAG") {
        set_highlighted(Gui::is_mouse_over_widget(this));
        return 1;
    }
    if (event == "EVT_ID_MOUSE_UP") {
        if (!m_is_pressed) return 1;
        // Releasing outside the box cancels the press. The pressed flag is dropped after pick
        // returns, so the box keeps its pressed look while the picker is open.
        if (Gui::is_mouse_over_widget(this)) pick();
        m_is_pressed = false;
        redraw();
        return 1;
    }
    if (event == "EVT_ID_DND_ENTER") return on_dnd_enter();
    if (event == "EVT_ID_DND_LEAVE") {
        // The drag has left, so its candidates must not remain for a release that belongs to
        // another drag.
        m_group_candidates.remove_all();
        set_highlighted(false);
        return 1;
    }
    if (event == "EVT_ID_DND_RELEASE") return on_dnd_release();
    return GuiWidget::process_event(event);
}

// ---- Object factory events ------------------------------------------------------------------------------------------

void AEAttrObjectSelect::forget_value_item()
{
    // The item may still be alive, as when the edited object is the one destroyed, so its
    // connections are cut before the pointer is lost.
    if (m_value_item) disconnect_all(*m_value_item);
    m_value_item = nullptr;
    redraw();
    // The row stops listening too, and the panel is asked to rebuild, because the row's attributes
    // or their value can no longer be relied on.
    m_attr_field->disconnect_all();
    if (AEWidget* panel = m_attr_field->get_panel()) panel->ask_rebuild();
}

void AEAttrObjectSelect::on_object_destroy(OfObjectFactory& factory, const EventObject::EventInfo&, void*)
{
    // Marked before the early return: the set holds raw pointers, so the destruction of any
    // object, related to this row or not, can leave a stale entry in it.
    m_unreferenceable_dirty = true;
    const OfObject* o = factory.get_last_event_object();
    // Two cases matter: the destroyed object owns an edited attribute, or it is the one
    // referenced.
    if (!o || (!m_attr_field->is_attr_parent(o) && o != m_value_item)) return;
    forget_value_item();
}

void AEAttrObjectSelect::on_context_destroy(OfObjectFactory& factory, const EventObject::EventInfo&, void*)
{
    // The factory names the context that sent the removal; the removed one
    // is that context's event item.
    const OfContext* sender = factory.get_last_event_context();
    const OfContext* c = sender ? sender->get_last_event_context() : nullptr;
    // The pointer is only compared here, and a null is excluded first; otherwise an editor without
    // a value would match a missing event item.
    if (c && c == m_value_item) forget_value_item();
}

void AEAttrObjectSelect::on_object_value_changed(OfObjectFactory& factory, const EventObject::EventInfo& info, void*)
{
    OfObject* o = factory.get_last_event_object();
    if (!o) return;
    AEAttrField& row = *m_attr_field;
    const CoreString& name = info.get_name();
    if (name == "EVT_ID_OF_OBJECT_ATTR_CHANGE") {
        OfAttr* changing = o->get_changing_attr();
        // Attribute changes arrive for every object in the scene, so all but those of the row's
        // own attribute are dropped here, before any lookup or redraw.
        if (!changing || changing != row.get_attr()) return;
        if (row.get_modifiable_attrs().find(changing) == CoreVector<OfAttr*>::npos) return;
        OfItem* item = get_value_item();
        font_from(item);
        // Called directly, without the same-item test of synchronize_from_attrs, so the name,
        // icons and font are refreshed for each accepted change.
        update_displayed_name(get_display_context(), item);
        row.update_display();
    } else if (name == "EVT_ID_OF_OBJECT_ATTR_ERROR" || name == "EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE") {
        // These two events are matched by owner alone, so another attribute of the same object
        // also gets here; synchronize_from_attrs then returns at once if the item is unchanged.
        if (row.get_attr() && row.get_attr()->get_parent_object() == o) synchronize_from_attrs();
    }
}
