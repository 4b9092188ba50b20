/*
 * Turns a selection of scene objects into a list of attribute groups and keeps that list in step
 * with the scene. A request for a rebuild detaches the fields at once and marks the panel dirty;
 * the next widget_update runs build, which gathers attributes into rows, makes one AEAttrGroup per
 * group name, sizes them and restores the scroll position. Factory events go to the groups that
 * show the object, found through m_groups_by_object, or ask for a rebuild. Rows hold bare
 * attribute pointers, so a destroyed object has to leave them while its destroy event is still
 * being handled.
 */
#include "qd_editors/framework/ae_widget.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_item_name_panel.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AEWidget, GuiListPanel)

namespace {

// All of these reach on_object_events, which tells them apart by name. An event added here also
// needs a branch there, or it passes through without effect.
const char* const s_object_events[] = {
    "EVT_ID_OF_OBJECT_DESTROY",      "EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE", "EVT_ID_OF_OBJECT_ATTR_CHANGE",
    "EVT_ID_OF_OBJECT_ATTR_LOCALIZE", "EVT_ID_OF_OBJECT_ATTR_VISUALS",           "EVT_ID_OF_OBJECT_PROTECT",
    "EVT_ID_OF_OBJECT_LOCALIZE",     "EVT_ID_OF_OBJECT_UNLOCALIZE",               "EVT_ID_OF_ITEM_FLAGS",
    "EVT_ID_OF_OBJECT_ATTR_ADDED",   "EVT_ID_OF_OBJECT_ATTR_REMOVED",             "EVT_ID_OF_OBJECT_ATTR_REMOVE_ALL",
    "EVT_ID_OF_OBJECT_RENAME"};

CoreVector<AEWidget*>& instances()
{
    // A local static is made on the first call, so the list exists whenever a panel needs it,
    // whatever the order in which other statics are set up.
    static CoreVector<AEWidget*> s_instances;
    return s_instances;
}

CoreString decimal(const unsigned int& value)
{
    return CoreString(std::to_string(value).c_str());
}

std::string text_of(const CoreString& s)
{
    return std::string(s.get_data(), s.get_length());
}

const char* const s_name_panel_title = "Scene Object Name";
const char* const s_bin_name = "__bin__";

// The rows of one group in insertion order, found by row key.
struct RowDictionary {
    CoreString name;
    // Each row sits behind its own pointer, so its address holds while the outer vector grows;
    // build_groups hands these addresses to the groups.
    std::vector<std::pair<std::string, std::unique_ptr<CoreVector<OfAttr*>>>> rows;
    std::unordered_map<std::string, size_t> index;

    CoreVector<OfAttr*>& row(const std::string& key)
    {
        const auto found = index.find(key);
        if (found != index.end()) return *rows[found->second].second;
        // The size before the insertion is the position the new row is about to take, so this line
        // must come before emplace_back.
        index.emplace(key, rows.size());
        rows.emplace_back(key, std::make_unique<CoreVector<OfAttr*>>());
        return *rows.back().second;
    }
};

// Groups in insertion order, found by name; a name inserted again replaces
// the dictionary in its place, with a warning.
struct GroupDictionary {
    std::vector<std::unique_ptr<RowDictionary>> groups;
    std::unordered_map<std::string, size_t> index;

    RowDictionary& insert(const CoreString& name)
    {
        const std::string key = text_of(name);
        auto fresh = std::make_unique<RowDictionary>();
        fresh->name = name;
        const auto found = index.find(key);
        if (found != index.end()) {
            if (CoreLogHandler::s_main_log_handler.get_level() >= 2)
                CoreLogHandler::s_main_log_handler.log(
                    2, CoreLogStream() << "Key (" << name
                                       << ")was already existing in the dictionnary, data has been substituted !\n");
            // The new dictionary takes the old one's position, so the index stays right, but the
            // old rows are freed here and references to them become invalid.
            groups[found->second] = std::move(fresh);
            return *groups[found->second];
        }
        index.emplace(key, groups.size());
        groups.push_back(std::move(fresh));
        return *groups.back();
    }
    // A name not seen before gets an empty dictionary at the end. insert finds no entry to replace
    // in that case, so it logs no warning.
    RowDictionary& get(const CoreString& name)
    {
        const auto found = index.find(text_of(name));
        if (found != index.end()) return *groups[found->second];
        return insert(name);
    }
};

// Row keys: attributes with one prototype, or declared alike, share a row.
struct RowKeys {
    std::unordered_map<const OfAttr*, std::string> by_proto;
    std::unordered_map<std::string, std::string> by_definition;

    // Looks by prototype first, then by definition. An attribute of a referenced object skips the
    // second look: unless its prototype already has a key it gets a new one, even if a selected
    // object has an attribute declared alike. The returned reference stays valid as the map grows,
    // because an unordered_map does not move its elements.
    const std::string& key_of(const OfAttr& attr, const bool& referenced)
    {
        const OfAttr* proto = attr.get_proto();
        const auto found = by_proto.find(proto);
        if (found != by_proto.end()) return found->second;
        std::string definition = text_of(AEWidget::make_attr_definition_key(attr));
        if (!referenced) {
            const auto alike = by_definition.find(definition);
            if (alike != by_definition.end()) return by_proto.emplace(proto, alike->second).first->second;
        }
        // The count of known prototypes serves as a key that cannot repeat, since each new key
        // also adds a prototype. The first gets "0", a second one declared alike reuses "0", and
        // the next different one gets "2".
        std::string key = std::to_string(by_proto.size());
        by_definition[std::move(definition)] = key;
        return by_proto.emplace(proto, std::move(key)).first->second;
    }
};

// Adds to the walk the objects reached through promoted reference
// attributes, depth first, without recursion: scenes may hold long chains.
void collect_promoted_references(OfObject& root, CoreSet<OfObject*>& referenced, CoreVector<OfObject*>& walk)
{
    struct Frame {
        OfObject* object;
        unsigned int attr;
        unsigned int value;
    };
    std::vector<Frame> stack{{&root, 0, 0}};
    while (!stack.empty()) {
        // This reference dies when push_back below moves the stack, so the frame's counters have
        // to be advanced before the push and left alone after it.
        Frame& frame = stack.back();
        if (frame.attr >= frame.object->get_attribute_count()) {
            stack.pop_back();
            continue;
        }
        OfAttr* attr = frame.object->get_attribute(frame.attr);
        // A null attribute, or one that is not a promoted reference, is stepped over in the branch
        // below, which also resets the value counter for the next attribute.
        const bool follows = attr && attr->is_promoted() &&
                             (attr->get_type() == OfAttr::TYPE_REFERENCE || attr->get_type() == OfAttr::TYPE_OBJECT);
        if (!follows || frame.value >= attr->get_value_count()) {
            ++frame.attr;
            frame.value = 0;
            continue;
        }
        OfObject* target = attr->get_object(frame.value++);
        // A target is followed just once, when it enters the set. This is what ends the walk on a
        // cycle such as A to B to A.
        if (target && referenced.add(target)) {
            walk.add(target);
            stack.push_back({target, 0, 0});
        }
    }
}

// Shows progress for large selections. Below 500 items m_bar stays null and every method does
// nothing, so the build can call them without asking.
class ProgressBar {
public:
    ProgressBar(GuiApp& app, const unsigned int& items)
    {
        if (items < 500) return;
        m_bar = app.create_progress_bar("Loading Selection in Attribute Editor...", false, false);
        if (!m_bar) return;
        m_bar->begin_task("", 0.33f, false);
        m_bar->set_step_count(items);
    }
    ~ProgressBar()
    {
        // Covers a bar that end() has not closed yet; end() sets the pointer to null, so the bar
        // is not destroyed twice.
        if (m_bar) m_bar->destroy();
    }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    void step(const unsigned int& index)
    {
        if (m_bar) m_bar->step(index);
    }
    // Closes the running task before it opens the next. The three tasks of a build take 0.33, 0.33
    // and 0.34 of the bar, which add up to 1.
    void next_task(const bool& named, const float& fraction, const unsigned int& steps)
    {
        if (!m_bar) return;
        m_bar->end_task();
        if (named) m_bar->begin_task("", fraction, false);
        else m_bar->begin_task(fraction, false);
        m_bar->set_step_count(steps);
    }
    void end()
    {
        if (!m_bar) return;
        m_bar->end_task();
        m_bar->destroy();
        m_bar = nullptr;
    }

private:
    AppProgressBar* m_bar = nullptr;
};

}  // namespace

const CoreVector<AEWidget*>& AEWidget::get_instances()
{
    return instances();
}

AEWidget::AEWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiListPanel(parent, x, y, w, h)
{
    CoreVector<AEWidget*>& all = instances();
    // Runs from the newest panel to the oldest and takes the open states of the first one that
    // offers them. This panel joins the list afterwards, so it cannot find itself.
    for (unsigned int i = all.get_count(); i-- > 0;) {
        if (all[i]->m_use_existing_ae_group_status) {
            m_group_status = all[i]->m_group_status;
            break;
        }
    }
    all.add(this);
    OfObjectFactory& factory = get_application().get_factory();
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &AEWidget::on_remove_all, nullptr);
    for (const char* event : s_object_events) connect(factory, event, &AEWidget::on_object_events, nullptr);
    connect(factory, "EVT_ID_OF_RENAME_CONTEXT", &AEWidget::on_context_events, nullptr);
    m_action_create = register_action("Create", &AEWidget::on_action_create, "", "", this, nullptr);
    m_action_remove_all = register_action("Remove All", &AEWidget::on_action_remove_all, "", "", this, nullptr);
    m_action_create_cam = register_action("Create CAM", &AEWidget::on_action_create_cam, "", "", this, nullptr);
    m_action_remove_all_cams =
        register_action("Remove All CAMs", &AEWidget::on_action_remove_all_cams, "", "", this, nullptr);
}

AEWidget::~AEWidget()
{
    // Its children's destructors may still change the scene (an editor
    // undoing a live change): the panel, half gone, must not hear it.
    remove_all_connection();
    m_groups_by_object.clear();
    CoreVector<AEWidget*>& all = instances();
    const unsigned int i = all.find(this);
    if (i != CoreVector<AEWidget*>::npos) all.remove(i);
}

void AEWidget::set_selection(const CoreVector<OfItem*>& items)
{
    m_selection.remove_all();
    for (unsigned int i = 0; i < items.get_count(); ++i) {
        OfItem* item = items[i];
        if (!item) continue;
        if (item->is_context()) {
            OfContext& context = static_cast<OfContext&>(*item);
            // A context is shown through its options object; an instanced context, or one without
            // options, adds nothing to the selection.
            if (!context.is_instance())
                if (OfObject* options = context.get_options()) m_selection.add(options);
        } else {
            // collect_rows casts each entry to OfObject, so callers must pass items that are
            // objects or contexts.
            m_selection.add(item);
        }
    }
    ask_rebuild();
}

void AEWidget::set_selection(const OfItem* item)
{
    CoreVector<OfItem*> items;
    // A null item is allowed: the overload skips it, which leaves an empty selection.
    items.add(const_cast<OfItem*>(item));
    set_selection(items);
}

void AEWidget::set_context(OfContext* context)
{
    for (unsigned int i = 0; i < m_groups.get_count(); ++i) m_groups[i]->on_context_changed(context);
}

CoreVector<CoreString> AEWidget::get_displayed_group_names() const
{
    CoreVector<CoreString> names;
    for (unsigned int i = 0; i < m_groups.get_count(); ++i) names.add(m_groups[i]->get_group_name());
    return names;
}

void AEWidget::set_sticky_filter(const CoreVector<StickyGroup*>* groups, const CoreString& name)
{
    if (groups) {
        // The list is copied but the presets it points to are not: they must stay alive until the
        // filter is replaced or removed.
        m_sticky_groups = *groups;
        m_show_name_panel = false;
        m_sticky_name = name;
    } else {
        m_sticky_groups.remove_all();
        m_show_name_panel = true;
    }
    ask_rebuild();
}

void AEWidget::set_no_filter_match(const bool& flag)
{
    m_no_filter_match = flag;
    redraw();
}

// Builds the text by which RowKeys recognises attributes declared alike in different classes:
// name, type and visual hint, then details that depend on the type. Whatever is added here makes
// fewer attributes share a row.
CoreString AEWidget::make_attr_definition_key(const OfAttr& attr)
{
    CoreString key = attr.get_name();
    key += ";";
    key += OfAttr::get_type_name(attr.get_type());
    key += ";";
    key += OfAttr::get_visual_hint_name(attr.get_visual_hint());
    key += ";";
    // A parent reference also carries the full name of the object that owns the parent attribute,
    // so objects under different parents do not share this row.
    if (attr.get_visual_hint() == OfAttr::VISUAL_HINT_PARENT_REFERENCE) {
        const OfObject* object = attr.get_parent_object();
        const OfAttr* parent = object ? object->get_parent_attribute() : nullptr;
        if (parent && parent->get_parent_object()) key += parent->get_parent_object()->get_full_name();
        key += ";";
    }
    // References are compared by their filters, other types by their number of serialized values.
    if (attr.get_type() != OfAttr::TYPE_REFERENCE && attr.get_type() != OfAttr::TYPE_OBJECT) {
        key += decimal(attr.get_serialized_value_count());
    } else {
        key += attr.get_object_filter();
        key += ";";
        key += attr.get_group_filter();
    }
    // Attributes whose choices have different labels get different keys, as one field could not
    // offer both lists.
    if (attr.has_preset()) {
        key += ";";
        for (unsigned int i = 0; i < attr.get_preset_count(); ++i) key += attr.get_preset_label(i);
    }
    return key;
}

// Returns -1 for an attribute to leave out, else the index of the sticky group it belongs to.
// Without a filter the result is 0, which tells visible and nothing more: collect_rows uses it as
// an index in sticky mode alone.
int AEWidget::is_visible_attr(const OfAttr& attr) const
{
    if (attr.is_hidden()) return -1;
    if (!is_in_sticky_mode()) return 0;
    const unsigned int n = m_sticky_groups.get_count();
    OfAttr* proto = attr.get_proto();
    for (unsigned int i = 0; i < n; ++i)
        if (m_sticky_groups[i]->attributes.contains(proto)) return int(i);
    const CoreString& name = attr.get_name();
    // A quick look by name, which spares the climb through the classes for attributes no preset
    // mentions.
    bool named = false;
    for (unsigned int i = 0; i < n && !named; ++i) {
        const CoreSet<OfAttr*>& attrs = m_sticky_groups[i]->attributes;
        for (uint32_t j = 0; j < attrs.get_count() && !named; ++j) named = attrs[j]->get_name() == name;
    }
    if (!named) return -1;
    const OfObject* object = attr.get_parent_object();
    // Climbs from the object's class to its bases and compares the prototype each class has under
    // this name. An attribute redeclared in a derived class thus still matches a preset made from
    // the base class. The climb stops at the first class without the name.
    for (const OfClass* cls = object ? &object->get_class() : nullptr; cls; cls = cls->get_base_class()) {
        const OfAttr* own = cls->attribute_exists(name);
        if (!own) return -1;
        OfAttr* q = own->get_proto();
        for (unsigned int i = 0; i < n; ++i)
            if (m_sticky_groups[i]->attributes.contains(q)) return int(i);
    }
    return -1;
}

void AEWidget::clear_groups()
{
    remove_all_items(true);
    // The name panel was one of the list's items just removed; the null makes build_name_panel
    // create a new one.
    m_name_panel = nullptr;
    for (unsigned int i = 0; i < m_groups.get_count(); ++i) {
        m_groups[i]->disconnect_all_children();
        m_groups[i]->destroy();
    }
    m_groups.remove_all();
}

void AEWidget::clear_fields()
{
    m_common_class = nullptr;
    // The map is emptied before the groups are destroyed, so an event raised while they go finds
    // no group to call.
    m_groups_by_object.clear();
    clear_groups();
}

// What one build gathers: the row keys, the groups with their rows, the
// objects reached and shown, and the groups' weights.
struct AEWidget::Build {
    Build(GuiApp& app, const unsigned int& items, const bool& sticky_mode) : sticky(sticky_mode), progress(app, items)
    {
    }
    // Fixed when the build starts, so all its steps follow the same mode even if the filter
    // changes on the way.
    const bool sticky;
    ProgressBar progress;
    RowKeys keys;
    GroupDictionary dictionary;
    // Objects reached through promoted references, as opposed to those just selected; shown holds
    // the ones with at least one visible attribute.
    CoreSet<OfObject*> referenced;
    CoreSet<OfObject*> shown;
    // Pairs of a group's weight and its position in the dictionary, which is also its position in
    // m_groups before sorting.
    std::vector<std::pair<double, unsigned int>> weights;
    bool weighted = false;
};

void AEWidget::build()
{
    // While this is set, ask_rebuild ignores what the panel's own widgets ask, and on_vscroll
    // records no position.
    m_building = true;
    clear_fields();
    raise_event("EVT_ID_AE_WIDGET_UPDATE_START");
    m_no_filter_match = false;
    Build build(get_application(), m_selection.get_count(), is_in_sticky_mode());
    if (build.sticky) add_sticky_rows(build);
    collect_rows(build);
    collect_editable_items(build);
    // Has to run before build_groups, which would otherwise store an open state taken from the
    // class and the preset's own would be ignored.
    if (build.sticky) store_sticky_group_status();
    build.progress.next_task(true, 0.33f, unsigned(build.dictionary.groups.size()));
    // Comes before the groups so that the name row is item 0; order_groups_by_weight counts on
    // that.
    if (m_show_name_panel && !m_selection.is_empty()) build_name_panel();
    build_groups(build);
    if (!build.sticky && build.weighted) order_groups_by_weight(build);
    set_label_widths(build);
    restore_scroll();
    m_build_objects.remove_all();
    m_building = false;
    // Raised after m_building is cleared, so a listener that asks for a rebuild here is heard.
    raise_event("EVT_ID_AE_WIDGET_UPDATE_END");
}

// The rows of the sticky presets, in their order.
void AEWidget::add_sticky_rows(Build& build)
{
    for (unsigned int s = 0; s < m_sticky_groups.get_count(); ++s) {
        const StickyGroup& group = *m_sticky_groups[s];
        // The presets are entered before the selection is walked, so their order decides the order
        // of the groups.
        RowDictionary& rows = build.dictionary.insert(group.name);
        for (uint32_t a = 0; a < group.attributes.get_count(); ++a) {
            OfAttr* attr = group.attributes[a];
            // The preset's own attribute opens the row, so the row exists even when no selected
            // object has such an attribute.
            rows.row(build.keys.key_of(*attr, false)).add(attr);
        }
    }
}

// The visible attributes of the selection and of the objects its promoted
// references reach, into the rows of their groups; the class they share.
void AEWidget::collect_rows(Build& build)
{
    m_build_objects.remove_all();
    // All selected objects go in before the referenced ones, so rows and groups first follow the
    // selection.
    for (uint32_t i = 0; i < m_selection.get_count(); ++i)
        m_build_objects.add(static_cast<OfObject*>(m_selection[i]));
    for (uint32_t i = 0; i < m_selection.get_count(); ++i)
        collect_promoted_references(*static_cast<OfObject*>(m_selection[i]), build.referenced, m_build_objects);

    bool first = true;
    for (unsigned int w = 0; w < m_build_objects.get_count(); ++w) {
        OfObject* object = m_build_objects[w];
        // forget_object blanks a destroyed object's entry and does not remove it, so w keeps
        // pointing at the right place.
        if (!object) continue;
        if (first) {
            // The first object sets the common class, and a later one of another class clears it
            // for good. Objects reached by reference do not count against it, so one selected
            // shape with a promoted shader still has a common class.
            m_common_class = &object->get_class();
            first = false;
        } else if (m_common_class && &object->get_class() != m_common_class && !build.referenced.contains(object)) {
            m_common_class = nullptr;
        }
        const bool is_referenced = build.referenced.contains(object);
        // An object event during the walk may have destroyed it.
        for (unsigned int i = 0; m_build_objects[w] && i < object->get_attribute_count(); ++i) {
            OfAttr* attr = object->get_attribute(i);
            if (!attr) continue;
            const int v = is_visible_attr(*attr);
            if (v < 0) continue;
            const CoreString& name = build.sticky ? m_sticky_groups[unsigned(v)]->name : attr->get_group_name();
            build.shown.add(object);
            build.dictionary.get(name).row(build.keys.key_of(*attr, is_referenced)).add(attr);
        }
        build.progress.step(w + 1);
    }
}

// The editable ones among the shown objects and the contexts whose options
// they are.
void AEWidget::collect_editable_items(const Build& build)
{
    m_editable_contexts.remove_all();
    m_editable_objects.remove_all();
    for (uint32_t i = 0; i < build.shown.get_count(); ++i) {
        OfObject* object = build.shown[i];
        OfContext* context = object->get_context();
        // For an options object it is the context that must be editable, and the context that is
        // listed.
        if (context && context->is_options(*object)) {
            if (context->is_editable(0xFFFF)) m_editable_contexts.add(context);
        } else if (object->is_editable(0xFFFF)) {
            m_editable_objects.add(object);
        }
    }
}

// The open state of each sticky group, from its preset where none is kept.
void AEWidget::store_sticky_group_status()
{
    for (unsigned int s = 0; s < m_sticky_groups.get_count(); ++s) {
        const StickyGroup& group = *m_sticky_groups[s];
        // Each filter keeps its own state for the bin, under its own name plus the bin's. The key
        // must equal the title under which build_groups looks the state up.
        CoreString key = group.name == s_bin_name ? m_sticky_name + s_bin_name : group.name;
        key.make_title();
        if (!m_group_status.contains(key)) m_group_status.set(key, group.expanded);
    }
}

void AEWidget::build_name_panel()
{
    if (!m_name_panel) m_name_panel = new AEItemNamePanel(*this, get_x(), get_y(), 350, 22);
    const unsigned int index = add_item(s_name_panel_title, m_name_panel, nullptr, true, true);
    m_group_status.set(s_name_panel_title, true);
    // The row has no header to unfold it with, so it is opened here on every build.
    GuiListPanel::show_item_header(index, false);
    open_item(index, true);
    constrain_item(index, true, m_use_slider_separator ? 0 : 350);
    // The panel keeps the address of m_selection, which is why refresh_items is enough after a
    // rename or a change of flags.
    m_name_panel->set_items(m_selection);
    refresh_layout(false);
}

// One attribute group per dictionary entry, its title, tooltip, open state
// and weight from the class of its first attribute.
void AEWidget::build_groups(Build& build)
{
    for (size_t j = 0; j < build.dictionary.groups.size(); ++j) {
        RowDictionary& rows = *build.dictionary.groups[j];
        AEAttrGroup* group = new AEAttrGroup(*this, get_x(), get_y(), 350, get_height(), is_protect_shown());
        // Added in dictionary order: until the sort, m_groups[j] belongs to dictionary entry j,
        // and the weights refer to it by that number.
        m_groups.add(group);
        // The first attribute of the first row that has any speaks for the whole group. It can be
        // null, or lack a parent object, hence the fallbacks below.
        const OfAttr* lead = nullptr;
        for (size_t r = 0; r < rows.rows.size() && !lead; ++r)
            if (rows.rows[r].second->get_count()) lead = (*rows.rows[r].second)[0];
        const OfClass* lead_class =
            lead && lead->get_parent_object() ? &lead->get_parent_object()->get_class() : nullptr;
        CoreString name;
        bool header = true;
        if (build.sticky) {
            name = rows.name;
            if (name == s_bin_name) {
                name = m_sticky_name + s_bin_name;
                header = false;
            }
        } else {
            name = lead ? lead->get_group_name() : CoreString();
            if (lead_class) group->set_tooltip(lead_class->get_group_doc(name, true));
        }
        const CoreString title = name.get_title();
        if (name.is_empty()) header = false;
        bool open = true;
        // A state kept from an earlier build or set by the user wins over the class's default; the
        // default is stored the first time and then stays.
        if (const bool* stored = m_group_status.get(title)) {
            open = *stored;
        } else {
            open = lead_class ? !lead_class->is_group_ui_collapsed(name, true) : true;
            m_group_status.set(title, open);
        }
        if (!build.sticky) {
            // An unweighted group weighs as much as its position. With three groups and a weight
            // of 0.5 on the last, the weights are 0, 1 and 0.5 and the order becomes first, third,
            // second.
            double weight = double(j);
            if (lead_class && lead_class->is_group_ui_weighted(name, weight, true)) build.weighted = true;
            else weight = double(j);
            build.weights.emplace_back(weight, unsigned(j));
        }
        group->set_group_name(name);
        const unsigned int index = add_item(title, group, nullptr, m_show_item_header, header);
        if (!header) GuiListPanel::show_item_header(index, false);
        // A group that shows no header could not be unfolded by the user, so its stored state is
        // passed over and it is opened.
        open_item(index, !m_show_item_header || !header ? true : open);
        constrain_item(index, true, m_use_slider_separator ? 0 : 350);
        connect(*group, "EVT_ID_AE_LAYOUT_CHANGED", &AEWidget::on_layout_changed, nullptr);
        CoreVector<CoreVector<OfAttr*>*> vectors;
        // These vectors belong to the Build object and are freed when build returns, so the
        // pointers hold for this build and no longer.
        for (auto& row : rows.rows) vectors.add(row.second.get());
        group->set_attrs(vectors);
        if (build.sticky) {
            const StickyGroup& preset = *m_sticky_groups[unsigned(j)];
            for (unsigned int k = 0; k < group->get_field_count(); ++k) {
                AEAttrField& field = *group->get_field(k);
                const OfAttr* attr = field.get_attr();
                OfAttr* proto = attr ? attr->get_proto() : nullptr;
                if (const CoreString* label = preset.labels.get(proto)) {
                    field.add_custom_data(CoreCustomData::get_custom_data_key("StickyLabel"), *label);
                    // The new label changes the row's layout, so the row is laid out again; the
                    // tooltip below needs no such step.
                    group->rebuild_layout(k);
                }
                if (const CoreString* tip = preset.tooltips.get(proto))
                    field.add_custom_data(CoreCustomData::get_custom_data_key("StickyTooltip"), *tip);
            }
        }
        const CoreSet<OfObject*>& objects = group->get_selection();
        // An object may appear in several groups; this map is how an event finds them all without
        // walking the rows.
        for (uint32_t o = 0; o < objects.get_count(); ++o) m_groups_by_object[objects[o]].add(group);
        build.progress.step(unsigned(j) + 1);
    }
}

// The groups in the order of their weights.
void AEWidget::order_groups_by_weight(Build& build)
{
    // A total order (NaN last, ties by position) keeps the sort sound.
    std::stable_sort(build.weights.begin(), build.weights.end(), [](const auto& a, const auto& b) {
        // NaN compares false with everything, which would break the strict order the sort
        // requires; these two tests put it after all numbers.
        if (std::isnan(a.first)) return false;
        if (std::isnan(b.first)) return true;
        return a.first < b.first;
    });
    // List items are one ahead of m_groups when the name row is there. Sorted weights that give
    // groups 0, 2, 1 thus become items 0, 1, 3, 2, with the name row still on top.
    const unsigned int offset = m_name_panel ? 1u : 0u;
    CoreVector<unsigned> order;
    if (offset) order.add(0);
    CoreVector<AEAttrGroup*> sorted;
    for (const auto& w : build.weights) {
        order.add(w.second + offset);
        sorted.add(m_groups[w.second]);
    }
    reorder_items(order);
    m_groups = sorted;
}

// The widest label and modifier of the fields, the separator placed for
// them, and each group and item sized to match.
void AEWidget::set_label_widths(Build& build)
{
    m_max_label_width = 0;
    m_max_modifier_width = 0;
    for (unsigned int g = 0; g < m_groups.get_count(); ++g) {
        for (unsigned int k = 0; k < m_groups[g]->get_field_count(); ++k) {
            const AEAttrField& field = *m_groups[g]->get_field(k);
            // Fields with the bottom layout take no part in the label column, so they must not
            // widen it.
            if (field.is_bottom_layout()) continue;
            m_max_label_width = std::max(m_max_label_width, unsigned(std::max(0, field.get_label_column_width())));
            m_max_modifier_width = std::max(m_max_modifier_width, unsigned(field.get_modifier_size().x));
        }
    }
    unsigned int label_width = m_max_label_width;
    if (m_use_slider_separator) {
        const unsigned int base = AEAttrField::get_x_margin() + m_max_modifier_width;
        // 0xFFFFFFFF marks a separator not placed yet. It is placed once a label has been
        // measured, so an empty panel leaves the choice to a later build.
        if (m_vertical_separator_position == 0xFFFFFFFFu && m_max_label_width != 0) {
            m_vertical_separator_position = base + m_max_label_width;
            // Keeps 160 pixels for the editors. With base 20, labels 100 wide and a panel of 240,
            // position 120 would leave 120, so it becomes 240 - 160 + 20 = 100; keep_labels_whole
            // may then move it right again.
            if (get_width() - int(m_vertical_separator_position) < 160)
                m_vertical_separator_position = unsigned(std::max(0, get_width() - 160 + int(base)));
            m_vertical_separator_position =
                unsigned(keep_labels_whole(int(m_vertical_separator_position), get_width()));
        } else if (m_vertical_separator_position != 0xFFFFFFFFu && m_max_label_width != 0 &&
                   !m_separator_from_owner) {
            // Placed for the labels of an earlier build (or a narrower
            // panel): these may be wider.
            m_vertical_separator_position =
                unsigned(keep_labels_whole(int(m_vertical_separator_position), get_width()));
        }
        // The labels get what lies between base and the separator, zero at least; without a
        // separator position they get their widest width.
        label_width = m_vertical_separator_position == 0xFFFFFFFFu
                          ? m_max_label_width
                          : unsigned(std::max(0, int(m_vertical_separator_position) - int(base)));
    }

    build.progress.next_task(false, 0.34f, m_groups.get_count());
    for (unsigned int g = 0; g < m_groups.get_count(); ++g) {
        m_groups[g]->set_max_widths(label_width, m_max_modifier_width);
        build.progress.step(g + 1);
    }
    // With the slider separator the items have no minimum width; without it each must hold the
    // label column and the smallest editor.
    for (unsigned int i = 0; i < get_count(); ++i)
        constrain_item(i, true, m_use_slider_separator ? 0 : int(m_editor_min_width + label_width));
    build.progress.end();
}

// The scroll position kept for the class the shown objects share.
void AEWidget::restore_scroll()
{
    // Stays zero when the objects share no class or when that class has not been scrolled yet.
    unsigned int scroll = 0;
    if (m_common_class) {
        const auto found = m_scroll_by_class.find(m_common_class);
        if (found != m_scroll_by_class.end()) scroll = found->second;
    }
    get_vscroll().set_value(scroll);
    m_scroll_to_restore = scroll;
    // The new groups are not laid out yet, so the bar may not reach the value; widget_update keeps
    // trying while this is set.
    m_scroll_restore_pending = true;
}

void AEWidget::ask_rebuild()
{
    if (m_building) {
        // Only object events count while the build runs: what its own widgets
        // ask must not start another build.
        if (m_object_event_depth == 0) return;
        // Kept apart from m_rebuild_asked, which widget_update has already cleared for the running
        // build; it turns this flag into a new request once the build is over.
        m_rebuild_asked_during_build = true;
    }
    for (unsigned int g = 0; g < m_groups.get_count(); ++g) {
        AEAttrGroup& group = *m_groups[g];
        group.disconnect_all_children();
        // The fields let go of their attributes now and not at the next update, since the objects
        // may be gone by then.
        for (unsigned int k = 0; k < group.get_field_count(); ++k) {
            group.get_field(k)->clear_attrs();
            group.get_field(k)->clear_attrs_subsets();
        }
    }
    if (!m_building) m_rebuild_asked = true;
    set_is_dirty(true);
}

bool AEWidget::is_ask_rebuild()
{
    return get_is_dirty() && m_rebuild_asked;
}

void AEWidget::ask_build_name_panel()
{
    // Without a name panel the request is dropped, though the panel is still marked dirty.
    m_name_panel_rebuild_asked = m_show_name_panel;
    set_is_dirty(true);
}

void AEWidget::widget_update()
{
    if (m_rebuild_asked) {
        // Cleared first, so that an object event during the build is not lost.
        m_rebuild_asked = false;
        m_rebuild_asked_during_build = false;
        build();
        if (m_rebuild_asked_during_build) {
            m_rebuild_asked_during_build = false;
            // The second build waits for the next update instead of looping here, so a scene that
            // keeps changing cannot hold this call.
            m_rebuild_asked = true;
            set_is_dirty(true);
        }
    }
    if (m_name_panel_rebuild_asked) {
        m_name_panel_rebuild_asked = false;
        if (m_show_name_panel && m_name_panel) m_name_panel->refresh_items();
    }
    // Taken before the layout, to tell below whether the layout changed it.
    const unsigned int range = get_vscroll().get_range();
    // Tells on_vscroll that the scroll changes until the end of this method come from the layout
    // and not from the user, so they neither end the restore nor overwrite the stored position.
    m_scroll_from_layout = true;
    GuiListPanel::widget_update();
    if (m_scroll_restore_pending) {
        // Laid out at last when an update leaves the range and the value as they were.
        GuiScrollbar& bar = get_vscroll();
        if (bar.get_value() != m_scroll_to_restore) {
            bar.set_value(m_scroll_to_restore);
            // Beyond the bar's reach now: what it can show stays.
            if (bar.get_value() != m_scroll_to_restore) m_scroll_restore_pending = false;
        } else if (bar.get_range() == range) {
            m_scroll_restore_pending = false;
        }
    }
    m_scroll_from_layout = false;
}

void AEWidget::forget_object(const OfObject& object)
{
    // Entries are blanked in place, because collect_rows may be walking this list by index at this
    // moment.
    for (unsigned int i = 0; i < m_build_objects.get_count(); ++i)
        if (m_build_objects[i] == &object) m_build_objects[i] = nullptr;
    if (m_groups_by_object.find(&object) == m_groups_by_object.end()) return;
    // The shown objects deleted with it go now in one pass over the rows:
    // dropped one by one, each walked every row of the others (a delete of
    // thousands took seconds). None of them is shown again before it goes.
    CoreSet<const OfObject*> gone;
    gone.add(&object);
    // An object that merely lost attributes is not being deleted and goes alone; one being deleted
    // takes along the shown objects in the same state.
    if (object.get_state() == OfObject::STATE_DELETING)
        for (const auto& [other, groups] : m_groups_by_object)
            if (other->get_state() == OfObject::STATE_DELETING) gone.add(other);
    CoreVector<AEAttrGroup*> groups;
    CoreSet<AEAttrGroup*> seen;
    for (const OfObject* o : gone) {
        // The entry exists for every object here: the first was looked up above and the others
        // come from the map itself.
        const auto found = m_groups_by_object.find(o);
        for (AEAttrGroup* group : found->second)
            if (!seen.contains(group)) {
                // A group that shows several of these objects is listed once, so its rows are
                // walked a single time.
                seen.add(group);
                groups.add(group);
            }
        // With its entry erased, the later destroy event of an object in this set returns early
        // from this method.
        m_groups_by_object.erase(found);
    }
    // Called after the map is up to date, so an event raised from within the groups no longer
    // finds the objects that go.
    for (unsigned int i = 0; i < groups.get_count(); ++i) groups[i]->drop_objects_attrs(gone);
}

void AEWidget::on_object_events(OfObjectFactory& factory, const CoreString& event, void* data)
{
    OfObject* o = factory.get_last_event_object();
    if (!o) return;
    // Counts the event for as long as the handler runs, through each of its early returns.
    // ask_rebuild reads the count to tell scene changes from requests of the panel's own widgets
    // during a build.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(m_object_event_depth);

    const bool selected = m_selection.contains(o);
    if (event == "EVT_ID_OF_OBJECT_RENAME") {
        if (selected && m_show_name_panel && m_name_panel) ask_build_name_panel();
    } else if (event == "EVT_ID_OF_OBJECT_DESTROY") {
        // Has to be read before forget_object, which erases the entry this looks for.
        const bool shown = m_groups_by_object.count(o) != 0;
        if (selected) m_selection.remove(o);
        // Rows must never keep the attributes of a freed object, also when it
        // was shown only through a promoted reference.
        forget_object(*o);
        // During a build the object may already have rows without being in the map, so any
        // destruction then calls for a new build.
        if (selected || shown || m_building) ask_rebuild();
        return;
    } else if (event == "EVT_ID_OF_OBJECT_ATTR_ADDED" || event == "EVT_ID_OF_OBJECT_ATTR_VISUALS") {
        if (selected) ask_rebuild();
        return;
    } else if (event == "EVT_ID_OF_OBJECT_ATTR_REMOVED" || event == "EVT_ID_OF_OBJECT_ATTR_REMOVE_ALL") {
        const bool shown = m_groups_by_object.count(o) != 0;
        // The object lives on but its attributes do not, so all its rows are dropped now and the
        // rebuild brings back what remains.
        if (shown) forget_object(*o);
        if (selected || shown) ask_rebuild();
        return;
    }
    // With a rebuild pending the fields have already let go of their attributes, so there is
    // nothing left to update.
    if (is_ask_rebuild()) return;
    const auto found = m_groups_by_object.find(o);
    if (found == m_groups_by_object.end()) return;
    // A copy, because a group's handler may change the map while the loop runs.
    const CoreVector<AEAttrGroup*> groups = found->second;
    // These events can change what the name row shows by its font or its strike-through, namely
    // local attributes and the disabled state.
    const bool name_panel = event == "EVT_ID_OF_OBJECT_ATTR_LOCALIZE" || event == "EVT_ID_OF_OBJECT_LOCALIZE" ||
                            event == "EVT_ID_OF_OBJECT_UNLOCALIZE" || event == "EVT_ID_OF_ITEM_FLAGS";
    if (name_panel) ask_build_name_panel();
    for (unsigned int i = 0; i < groups.get_count(); ++i) {
        AEAttrGroup& group = *groups[i];
        if (event == "EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE") group.on_object_attr_validated(*o, event, data);
        else if (event == "EVT_ID_OF_OBJECT_ATTR_CHANGE") group.on_object_attr_change(*o, event, data);
        else if (event == "EVT_ID_OF_OBJECT_ATTR_LOCALIZE") group.on_object_attr_localize(*o, event, data);
        else if (event == "EVT_ID_OF_OBJECT_PROTECT") group.on_object_protect(*o, event, data);
        else if (event == "EVT_ID_OF_OBJECT_LOCALIZE" || event == "EVT_ID_OF_OBJECT_UNLOCALIZE")
            group.on_object_localize(*o, event, data);
        else if (event == "EVT_ID_OF_ITEM_FLAGS") group.ask_refresh_object_status(*o);
    }
}

void AEWidget::on_context_events(OfObjectFactory& factory, const CoreString& event, void*)
{
    if (!factory.get_last_event_context()) return;
    // The name row shows a context's name when its options object is the sole selected item. The
    // event is not matched against that context: set_items reads the name afresh in either case.
    if (event != "EVT_ID_OF_RENAME_CONTEXT" || m_selection.get_count() != 1 || !m_name_panel) return;
    OfItem* item = m_selection[0];
    if (!item->is_object()) return;
    OfObject& object = static_cast<OfObject&>(*item);
    OfContext* context = object.get_context();
    if (context && context->is_options(object)) m_name_panel->set_items(m_selection);
}

void AEWidget::on_remove_all(OfObjectFactory&, const CoreString&, void*)
{
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(m_object_event_depth);
    m_common_class = nullptr;
    m_selection.remove_all();
    // Blanked rather than removed, so that a build interrupted by this event can finish its walk
    // by index.
    for (unsigned int i = 0; i < m_build_objects.get_count(); ++i) m_build_objects[i] = nullptr;
    clear_groups();
    clear_fields();
    ask_rebuild();
}

// ---- Layout, drawing and navigation ----------------------------------------------

void AEWidget::use_slider_separator(const bool& flag)
{
    m_use_slider_separator = flag;
    if (flag) {
        // Forgets the position, so the next build places the separator for the labels it finds.
        m_vertical_separator_position = 0xFFFFFFFFu;
        m_separator_from_owner = false;
    }
}

void AEWidget::set_vertical_separator_position(const unsigned int& x)
{
    // From now on a build leaves the position alone, even if labels are wider; resizing the panel
    // may still move it.
    m_separator_from_owner = true;
    place_vertical_separator(x);
}

// Moves a separator that cuts the labels to the right, and never to the left. If the labels need
// 120, a position of 80 becomes 120 in a wide panel; in a narrow one it stops where
// s_label_editor_min_width remains for the editor, and stays at 80 if even that lies further left.
int AEWidget::keep_labels_whole(const int& position, const int& width) const
{
    const int fit = int(m_max_modifier_width + m_max_label_width + AEAttrField::get_x_margin());
    if (position >= fit) return position;
    return std::max(position, std::min(fit, width - s_label_editor_min_width));
}

void AEWidget::place_vertical_separator(const unsigned int& x)
{
    m_vertical_separator_position = x;
    const int label = int(x) - int(m_max_modifier_width) - int(AEAttrField::get_x_margin());
    // A separator left of the margin and modifiers would give a negative width, which must not
    // reach the unsigned value.
    const unsigned int width = unsigned(std::max(0, label));
    for (unsigned int i = 0; i < m_groups.get_count(); ++i)
        m_groups[i]->set_max_widths(width, m_groups[i]->get_max_modifier_width());
    redraw();
}

void AEWidget::resize(const int& x, const int& y, const int& w, const int& h)
{
    // Read before the base class resizes, as the old width is gone afterwards.
    const int before = get_width();
    GuiListPanel::resize(x, y, w, h);
    if (m_use_slider_separator) resize_vertical_separator_position(before, w);
}

void AEWidget::resize_vertical_separator_position(const int& old_width, const int& new_width)
{
    int p = int(m_vertical_separator_position);
    // A position not placed yet reads as -1 here, so it is left for the next build to choose.
    if (p <= 0 || new_width == old_width) return;
    const int d = new_width - old_width;
    const int m = int(m_max_modifier_width + m_max_label_width + AEAttrField::get_x_margin());
    // When growing, editors with 160 pixels or more let the labels gain first: from 400 to 500,
    // with p = 100 and labels needing 150, p becomes 150. Narrower editors gain first, up to 160:
    // from 300 to 400 with p = 200, p becomes 240.
    if (d > 0) {
        if (old_width - p >= 160 && p > m) {
        } else if (old_width - p >= 160) {
            p = std::min(p + d, m);
        } else if (new_width - p > 160) {
            p = new_width - 160;
        }
    } else if (new_width - p < 160) {
        // When shrinking, editors with more than 160 pixels are cut down to that: from 400 to 300
        // with p = 200, p becomes 140. Editors already narrower keep their width and the labels
        // give way: from 300 to 280, p goes from 200 to 180.
        p = old_width - p > 160 ? new_width - 160 : p + d;
    }
    // The editors' 160 pixels give way to the labels down to their own
    // minimum: a short label ("Target") was cut beside wide editors. A
    // narrowing moves the separator no further right than it was.
    const int before = int(m_vertical_separator_position);
    const bool moved = p > 0;
    // The shrinking pushed the separator past the left edge, so the old position stands.
    if (!moved) p = before;
    const int kept = keep_labels_whole(p, new_width);
    p = d < 0 ? std::max(p, std::min(kept, before)) : kept;
    if (moved || p != before) place_vertical_separator(unsigned(p));
}

void AEWidget::on_layout_changed(AEAttrGroup& group, const CoreString&, void*)
{
    // The group first takes the height its content now needs, so that the list places the items
    // below it by the new size.
    group.resize(group.get_x(), group.get_y(), group.get_width(), group.get_virtual_size().y);
    refresh_layout(false);
    redraw();
}

void AEWidget::draw(GuiDc& dc)
{
    GuiListPanel::draw(dc);
    // The message appears when there is neither a group nor a visible name row to draw.
    if (!m_groups.is_empty() || (m_name_panel && !m_name_panel->is_hidden())) return;
    const CoreString text = m_no_filter_match ? "No attribute is matching the filter" : "No object selected";
    int tw = 0, th = 0;
    get_text_size(text, tw, th);
    const int x = int(double(get_x()) + double(get_width() - tw) * 0.5);
    const int y = int(double(get_y()) + double(get_height()) * 0.5);
    const RUzuzVec3<unsigned char>& c = get_color(GuiColorScheme::GROUP_DISABLED, GuiColorScheme::ROLE_TEXT);
    if (GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc))
        wdc->draw_text(text, x, y, tw, th, c.x, c.y, c.z, JUSTIFY_CENTER);
    else
        dc.draw_text(text, x, y, c.x, c.y, c.z);
}

void AEWidget::on_hscroll(GuiScrollbar& bar, const CoreString& event, void* data)
{
    GuiListPanel::on_hscroll(bar, event, data);
}

void AEWidget::on_vscroll(GuiScrollbar& bar, const CoreString& event, void* data)
{
    GuiListPanel::on_vscroll(bar, event, data);
    if (m_building || m_scroll_from_layout) return;
    // A scroll by the user ends any restore still pending, or the next update would pull the panel
    // back.
    m_scroll_restore_pending = false;
    if (m_common_class) m_scroll_by_class[m_common_class] = bar.get_value();
}

int AEWidget::get_group_offset(int index)
{
    if (!m_show_item_header) return 6;
    return is_item_header_shown(unsigned(index)) ? 0 : 6;
}

void AEWidget::ensure_visibility(const GuiWidget& widget)
{
    const GuiWidget* parent = widget.get_parent();
    const GuiWidget* row = parent ? parent->get_parent() : nullptr;
    // Acts on editors that sit two levels below an AEAttrField; for other widgets the view stays
    // as it is.
    if (!row || !row->is_kindof(AEAttrField::class_info())) return;
    // An editor is hidden when its group is folded, so the group is opened first.
    if (widget.is_hidden()) {
        const AEAttrGroup* group = static_cast<const AEAttrField*>(row)->get_parent_group();
        const int index = group ? find_item(*group) : -1;
        if (index >= 0) open_item(unsigned(index), true);
    }
    GuiScrollbar& bar = get_vscroll();
    const int o = bar.get_offset();
    // The widget's top within the scrolled content. With the panel at 100, offset 50 and the
    // widget at 420, t is 370; with a height of 300 and items of 20, 350 is less than 390, so the
    // offset becomes 90 and the row ends at the panel's bottom edge.
    const int t = widget.get_y() + o - get_y();
    const int h = get_item_height();
    const int H = get_height();
    if (H + o < h + t) bar.set_offset(h + t - H);
    else if (t < o) bar.set_offset(t);
}

// Goes round at both ends. A null group starts from the first, or from the last when going
// backwards; a group that is not in this panel gives null.
AEAttrGroup* AEWidget::get_next_group(AEAttrGroup* group, const bool& backwards) const
{
    const unsigned int n = m_groups.get_count();
    if (!n) return nullptr;
    if (!group) return m_groups[backwards ? n - 1 : 0];
    const unsigned int i = m_groups.find(group);
    if (i == CoreVector<AEAttrGroup*>::npos) return nullptr;
    if (backwards) return m_groups[i == 0 ? n - 1 : i - 1];
    return m_groups[i + 1 == n ? 0 : i + 1];
}
