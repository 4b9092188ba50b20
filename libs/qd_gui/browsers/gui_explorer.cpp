/*
 * Shows the factory's contexts, objects and attributes as a tree of rows and keeps it in step with
 * the scene. Factory events, mode switches and newly opened rows mark the tree stale; the next
 * draw runs widget_update, which builds it again if asked and then lets the base apply the
 * selection. What was open survives a build by address, in one set for normal and one for filter
 * mode, or by full name when it comes from settings. Selection travels both ways between rows and
 * viewport, and two flags stop one direction from setting off the other.
 */
#include "qd_gui/browsers/gui_explorer.h"

#include <algorithm>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_array.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(GuiExplorer, GuiOfItemSpreadsheet)

namespace {
// The comma expression runs class_info() during static initialisation, without waiting for the
// first explorer, and then yields true.
const bool s_classes_made = (GuiExplorer::class_info(), true);

// Upper limit for widths read from settings, see load_settings.
constexpr int k_max_column_width = 10000;
// Highest column type load_settings accepts; a type added after this one is skipped on loading
// until the constant follows.
constexpr int k_last_column_type = GuiBrowser::COLUMN_TYPE_COLOR;

void rename_action(GuiWidget& widget, const GuiAction&, void*)
{
    // The cast is unchecked, so the action may be registered on explorers only.
    static_cast<GuiExplorer&>(widget).start_edit_cell_content();
}

// Rename in the item menu: the row the menu opened on is edited (a right
// click moves neither the cursor nor the preselection).
void rename_from_menu(GuiOfItemMenu& menu, const CoreString&, void* self)
{
    GuiExplorer& explorer = *static_cast<GuiExplorer*>(self);
    const int c = explorer.get_preselection_column(), r = explorer.get_preselection_row();
    const int row = explorer.get_index_row(menu.get_clicked_item());
    // Editing starts at the preselected cell, so the preselection moves to the clicked row and is
    // put back afterwards. A negative row means the clicked item has none; the preselection then
    // stays where it is.
    if (row >= 0) explorer.set_preselection(int(explorer.get_column_index_of_key_focus()), row);
    explorer.start_edit_cell_content();
    if (row >= 0) explorer.set_preselection(c, r);
}

// Attributes whose values are objects: embedded ones and references.
bool holds_objects(const OfAttr& attr)
{
    return attr.get_type() == OfAttr::TYPE_OBJECT || attr.get_type() == OfAttr::TYPE_REFERENCE;
}

// Null counts as no project item, so handlers can pass the last event object untested. Derived
// classes match too.
bool is_project_item(const OfObject* object) { return object && object->get_class().is_kindof(CoreString("ProjectItem")); }
}  // namespace

// show_items picks one of two ways of working. True lists objects with their attributes; false
// gives the context tree, where an object appears only if it has embedded objects. The expanded
// set starts as the normal one, and switch_mode_set swaps it when a filter is turned on.
GuiExplorer::GuiExplorer(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, bool show_items,
                         const CoreVector<const OfClass*>& filter_classes)
    : GuiOfItemSpreadsheet(parent, x, y, w, h, filter_classes), m_active_expanded_items(&m_expanded_items),
      m_context_tree_mode(!show_items)
{
    set_shaded(true);
    set_show_header_column(false);
    set_column_auto_fit(0, true);
    set_show_vertical_grid(false);
    set_reorder_rows(true);
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_of_factory = &get_application().get_factory();
    // The base gets a filter of ProjectItem alone, or an empty list when the factory does not know
    // that class.
    CoreVector<const OfClass*> project_item;
    if (const OfClass* cls = m_of_factory->get_classes().get("ProjectItem")) project_item.add(cls);
    GuiOfItemSpreadsheet::set_filter_classes(project_item);

    OfObjectFactory& factory = *m_of_factory;
    for (const char* name : {"EVT_ID_OF_REORDER_CONTEXT", "EVT_ID_OF_ADD_CONTEXT", "EVT_ID_OF_PASTE_CONTEXT"})
        connect(factory, name, &GuiExplorer::on_add_context, nullptr);
    for (const char* name : {"EVT_ID_OF_ADD_OBJECT", "EVT_ID_OF_PASTE_OBJECT", "EVT_ID_OF_ADD_EMBEDDED_OBJECT"})
        connect(factory, name, &GuiExplorer::on_add_object, nullptr);
    connect(factory, "EVT_ID_OF_OBJECT_RENAME", &GuiExplorer::on_rename_object, nullptr);
    connect(factory, "EVT_ID_OF_RENAME_CONTEXT", &GuiExplorer::on_rename_object, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &GuiExplorer::on_remove_object, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_EMBEDDED_OBJECT", &GuiExplorer::on_remove_object, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &GuiExplorer::on_remove_context, nullptr);
    // These two events share a handler that tells them apart by name, since only some attribute
    // changes need a new tree.
    connect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &GuiExplorer::on_object_events, nullptr);
    connect(factory, "EVT_ID_OF_ITEM_FLAGS", &GuiExplorer::on_object_events, nullptr);
    EventObject::connect(get_item_menu(), GuiOfItemMenu::s_event_rename_item, &rename_from_menu, this);

    register_action(CoreString("Rename"), &rename_action, CoreString("F2"), CoreString("Rename"), nullptr, nullptr);
    register_action(CoreString("Image"), &GuiOfItemSpreadsheet::create_item, CoreString("ctrl+shift+i"),
                    CoreString(), nullptr, nullptr);
    register_action(CoreString("Locator"), &GuiOfItemSpreadsheet::create_item, CoreString("ctrl+shift+l"),
                    CoreString(), nullptr, nullptr);
    register_action(CoreString("Group"), &GuiOfItemSpreadsheet::create_item, CoreString("ctrl+shift+g"),
                    CoreString(), nullptr, nullptr);
    register_action(CoreString("Hide"), &GuiOfItemSpreadsheet::on_hide, CoreString("ctrl+h"), CoreString(), nullptr,
                    nullptr);
    register_action(CoreString("Show"), &GuiOfItemSpreadsheet::on_show, CoreString("shift+h"), CoreString(), nullptr,
                    nullptr);
    // The actions get the addresses and on_delete_selection reads them when a key is pressed, long
    // after the constructor has returned, so the values have to be static.
    static int s_normal = 0, s_permanent = 1;
    register_action(CoreString("Delete Selection"), &GuiExplorer::on_delete_selection, CoreString("del"),
                    CoreString(), &s_normal, nullptr);
    register_action(CoreString("Permanently Delete Selection"), &GuiExplorer::on_delete_selection,
                    CoreString("shift+del"), CoreString(), &s_permanent, nullptr);
}

GuiExplorer::~GuiExplorer()
{
    // Done in the destructor's body, while the members the handlers work on still exist.
    if (m_of_factory) disconnect_all(*m_of_factory);
}

// Null both for an index without a row and for a row of another kind, so callers need a single
// test before they use the item functions.
GuiOfItemSpreadsheetRow* GuiExplorer::item_row(const int& index) const
{
    GuiSpreadsheetRow* row = get_row(index);
    return row && row->is_kindof(GuiOfItemSpreadsheetRow::class_info()) ? static_cast<GuiOfItemSpreadsheetRow*>(row)
                                                                         : nullptr;
}

// Sets flags and builds nothing, so ten requests before the next draw cost one build. It does not
// ask for a repaint; handlers that need one soon call redraw() as well.
void GuiExplorer::request_rebuild()
{
    m_needs_rebuild = true;
    GuiWidget::set_is_dirty(true);
}

// ---- Building ------------------------------------------------------------------------------------------------------

void GuiExplorer::build_tree()
{
    // Has to come first: the open state is read from the rows, which are removed below.
    save_states_expanded_rows();
    // The highlighted rows' items, found again after the rebuild: a rebuild
    // for a change elsewhere (an object deleted) dropped the highlight of the
    // context the item view still lists.
    CoreVector<OfItem*> highlighted;
    CoreVector<unsigned int> selected;
    get_ordered_row_selection(selected);
    for (const unsigned int index : selected) {
        GuiSpreadsheetRow* base = get_row(int(index));
        if (!base || base->is_removed() || !base->is_kindof(GuiOfItemSpreadsheetRow::class_info())) continue;
        if (OfItem* item = static_cast<GuiOfItemSpreadsheetRow*>(base)->get_item()) highlighted.add(item);
    }
    remove_all_data(false);
    // Pooled rows are dropped after a change of columns, when popup_menu or load_settings has
    // cleared m_reuse_rows; otherwise they are used again.
    if (!m_reuse_rows) clean_rows_pool();
    m_walk_path.clear();
    add_context_and_item_recursive(&m_of_factory->get_root(), -1, true);
    // From here the rows themselves hold the open state, and the next build collects it from them.
    // Emptying the set also lets a closed row stay closed: its old entry would open it again.
    m_active_expanded_items->remove_all();
    m_skip_next_state_save = false;
    // Names from the settings serve one build. Kept longer, they would reopen rows the user has
    // closed since.
    m_rows_expand.remove_all();
    m_needs_rebuild = false;
    m_reuse_rows = true;
    ++m_build_count;
    // Only items that have a row again, looked up by address: a deleted one is not read.
    CoreVector<OfItem*> kept;
    for (OfItem* item : highlighted)
        if (get_index_row(item) >= 0) kept.add(item);
    if (kept.is_empty()) return;
    // While the flag is set, on_spreadsheet_selection_changed returns at once, so restoring the
    // highlight is not pushed to the viewport as a new choice. The former value is put back
    // because a caller may have set it already.
    const bool applying = m_applying_selection;
    m_applying_selection = true;
    GuiOfItemSpreadsheet::set_selection(kept, false);
    m_applying_selection = applying;
}

// Adds the open rows to the active set by the address of their item or attribute. Rows marked
// removed are left out before their item is asked for, as it may be gone. After switch_mode_set
// the step is skipped once: the rows still belong to the former mode and would leak into the other
// mode's set.
void GuiExplorer::save_states_expanded_rows()
{
    if (get_row_count() == 0 || m_skip_next_state_save) return;
    for (GuiSpreadsheetRow* base : get_rows()) {
        if (!base || !base->is_show_children() || base->is_removed()) continue;
        if (!base->is_kindof(GuiOfItemSpreadsheetRow::class_info())) continue;
        auto* row = static_cast<GuiOfItemSpreadsheetRow*>(base);
        if (OfItem* item = row->get_item()) m_active_expanded_items->add(item);
        else if (OfAttr* attr = row->get_attr()) m_active_expanded_items->add(attr);
    }
}

// Prepares a row for an item or, when item is null, for attr, which must then be valid. The key is
// the address looked up in the expanded set. The row is not in the list yet; the caller adds it
// and gets its index from add_row.
GuiOfItemSpreadsheetRow* GuiExplorer::new_row(void* key, bool& expanded, OfItem* item, OfAttr* attr,
                                              const int& parent_row, const bool& context_row)
{
    bool reused = false;
    GuiOfItemSpreadsheetRow* row = get_new_row_from_pool(reused);
    if (item) row->init(*this, *item, reused);
    else row->init(*this, *attr, reused);
    row->set_parent_index(parent_row);
    // In filter mode each row starts hidden, and set_visibility_attr_row reveals the matching ones
    // together with the rows above them.
    if (is_filter_mode()) row->set_hidden(true);
    expanded = m_active_expanded_items->contains(key) || (context_row && is_filter_mode());
    // Settings know rows by full name only, so names are compared just when the address did not
    // answer and names are waiting.
    if (!expanded && !m_rows_expand.is_empty())
        expanded = m_rows_expand.contains(item ? item->get_full_name() : attr->get_full_name());
    if (expanded) row->set_show_children(true);
    return row;
}

namespace {
// Sets the child count and the expander. A closed row with children arrives with built 0 and the
// expander already on, and keeps it; toggle_show_children later takes that 0 as the sign that the
// children have yet to be built. A false result, possible in filter mode when nothing matched,
// removes the expander even if children were counted.
void finish_row(GuiOfItemSpreadsheetRow& row, const int& built, const bool& result)
{
    row.set_children_count(built);
    if (built != 0) row.set_has_children(true);
    if (!result) row.set_has_children(false);
}
}  // namespace

// Adds the context's row, then its child contexts, then its objects, so rows stand in depth-first
// order and a parent's index exists before its children need it. The return value says whether the
// branch has something to show: true from the start in normal mode, and in filter mode raised by a
// match further down.
bool GuiExplorer::add_context_and_item_recursive(OfContext* context, int parent_row, bool)
{
    bool result = !is_filter_mode();
    if (!context) return result;
    if (!m_display_default_context && context == &m_of_factory->get_default()) return result;
    bool expanded = false;
    GuiOfItemSpreadsheetRow* row = new_row(context, expanded, context, nullptr, parent_row, true);
    const int index = add_row(*row);
    // An instance context is a leaf: it gets a row, but nothing below it is walked.
    if (context->is_instance()) return true;
    int built = 0;
    bool stopped = false;
    CoreArray<OfContext*> contexts;
    context->get_contexts(contexts, OfItem::empty_flags_mask);
    for (OfContext* child : contexts) {
        if (!child || !is_context_displayable(*child)) continue;
        // One displayable child is enough to know that a closed row needs an expander. The others,
        // and the objects, wait until it is opened, which keeps the build small for large scenes.
        if (!expanded) {
            row->set_has_children(true);
            stopped = true;
            break;
        }
        result |= add_context_and_item_recursive(child, index, expanded);
        ++built;
    }
    if (!m_display_only_contexts && !stopped) {
        CoreArray<OfObject*> objects;
        context->get_objects(objects, OfItem::empty_flags_mask);
        const OfClass* always = get_display_always_obj_with_emdedded_obj();
        for (OfObject* object : objects) {
            if (!object) continue;
            // In the context tree an object must pass the class test, be visible, satisfy
            // has_object and own at least one embedded object; plain objects get no row.
            if (m_context_tree_mode) {
                const bool class_ok = (always && object->get_class().is_kindof(*always)) ||
                                      is_valid_class_by_filter(object->get_class());
                if (!class_ok || !get_application().is_visible_object(object) || !has_object(object) ||
                    object->get_embedded_object_count() == 0)
                    continue;
                if (!expanded && !is_filter_mode()) {
                    row->set_has_children(true);
                    break;
                }
                result |= add_embedded_objects_recursive(object, index, expanded);
                ++built;
                continue;
            }
            if (!is_valid_class_by_filter(object->get_class()) || !get_application().is_visible_object(object))
                continue;
            // Filter mode goes on even below a closed row, because a match may lie deeper and has
            // to reveal its parents.
            if (!expanded && !is_filter_mode()) {
                row->set_has_children(true);
                break;
            }
            bool object_expanded = false;
            GuiOfItemSpreadsheetRow* object_row = new_row(object, object_expanded, object, nullptr, index, false);
            const int object_index = add_row(*object_row);
            // The path holds the objects above the current row, so a reference leading back to one
            // of them ends the walk. Each push needs its pop, or later siblings would be taken for
            // repeats.
            m_walk_path.push_back(object);
            add_object_attributes(*object, *object_row, object_index, object_expanded, result);
            m_walk_path.pop_back();
            ++built;
        }
    }
    finish_row(*row, built, result);
    return result;
}

// Adds the rows of the object's visible attributes, or only switches the expander on when the row
// is closed. Closed with five visible attributes, for instance, it stops at the first with built
// 0. The return value covers this object's attributes alone, while result carries the caller's
// running answer, which is also what finish_row gets.
bool GuiExplorer::add_object_attributes(OfObject& object, GuiOfItemSpreadsheetRow& row, const int& row_index,
                                        const bool& expanded, bool& result)
{
    int built = 0;
    bool found = false;
    for (unsigned i = 0; i < object.get_attribute_count(); ++i) {
        OfAttr* attr = object.get_attribute(i);
        if (!attr || is_visible_attr(*attr) == 0) continue;
        if (!expanded && !is_filter_mode()) {
            row.set_has_children(true);
            break;
        }
        found |= add_attribute_recursive(attr, row_index, expanded);
        ++built;
    }
    result |= found;
    finish_row(row, built, result);
    return found;
}

// Adds a row for the object and for each embedded object that has_object accepts, down to the
// deepest level and whether or not the row is open. The object must not be null, as it is used
// without a test.
bool GuiExplorer::add_embedded_objects_recursive(OfObject* object, int parent_row, bool)
{
    bool result = !is_filter_mode();
    bool expanded = false;
    GuiOfItemSpreadsheetRow* row = new_row(object, expanded, object, nullptr, parent_row, false);
    const int index = add_row(*row);
    int built = 0;
    for (OfObject* embedded : object->get_embedded_objects()) {
        if (!embedded || !has_object(embedded)) continue;
        result |= add_embedded_objects_recursive(embedded, index, expanded);
        ++built;
    }
    finish_row(*row, built, result);
    return result;
}

// Adds the attribute's row and, when its values are objects, a row for each visible value with
// that object's own attributes below. References can form a circle, which m_walk_path breaks: if A
// refers to B and B back to A, the walk goes A, B, A, and the second A stays a leaf.
bool GuiExplorer::add_attribute_recursive(OfAttr* attr, int parent_row, bool)
{
    bool result = !is_filter_mode();
    const unsigned visibility = attr ? is_visible_attr(*attr) : 0;
    if (visibility == 0) return result;
    bool ignored = false;
    GuiOfItemSpreadsheetRow* row = new_row(attr, ignored, nullptr, attr, parent_row, false);
    // Works before add_row because new_row has already set the parent index, and the rows above
    // are in the list.
    result |= set_visibility_attr_row(row, visibility);
    const int index = add_row(*row);
    // Attribute rows are built open, so their values show as soon as the object is opened.
    row->set_show_children(true);
    int built = 0;
    bool values_found = false;
    if (holds_objects(*attr)) {
        const unsigned count = attr->get_value_count(false);
        for (unsigned i = 0; i < count; ++i) {
            OfObject* value = attr->get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
            if (!value || !get_application().is_visible_object(value)) continue;
            bool value_expanded = false;
            GuiOfItemSpreadsheetRow* value_row = new_row(value, value_expanded, value, nullptr, index, false);
            const int value_index = add_row(*value_row);
            ++built;
            // An object already above this row is shown once more, without its attributes.
            if (std::find(m_walk_path.begin(), m_walk_path.end(), value) != m_walk_path.end()) {
                value_row->set_show_children(false);
                value_row->set_has_children(false);
                continue;
            }
            m_walk_path.push_back(value);
            // Starts true in normal mode. In filter mode it starts with what the earlier values of
            // this attribute have found.
            bool found = values_found || !is_filter_mode();
            values_found |= add_object_attributes(*value, *value_row, value_index, value_expanded, found);
            m_walk_path.pop_back();
        }
    }
    result |= values_found;
    finish_row(*row, built, result);
    return result;
}

// Says why an attribute deserves a row, as bits: 4 for a local one on an instance, 2 for an
// overridden one, 1 for one that holds objects, 0 for no row. A local, overridden attribute of an
// instance that is not hidden gives 4 | 2 = 6 and so passes either filter.
unsigned int GuiExplorer::is_visible_attr(const OfAttr& attr) const
{
    if (!attr.is_editable(0xFFFF)) return 0;
    unsigned mask = 0;
    const OfObject* owner = attr.get_parent_object();
    if (owner && owner->is_instance() && !attr.is_hidden()) {
        if (attr.is_local()) mask = 4;
        else if (holds_objects(attr) && attr.get_value_count(false) > 0) mask = 1;
    }
    if (attr.is_overriden() && !attr.is_hidden()) mask |= 2;
    // Last chance for an attribute with no bit yet: one visible object among its values gives it a
    // row, so that object can be reached in the tree.
    if (mask == 0 && holds_objects(attr)) {
        for (unsigned i = 0, n = attr.get_value_count(false); i < n; ++i) {
            const OfObject* value = attr.get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
            if (value && get_application().is_visible_object(value)) return 1;
        }
    }
    return mask;
}

// Applies the filter to one attribute row and returns whether it is shown; in normal mode it
// changes nothing and returns true. With visibility 6 and only the localized filter on, 6 & 4 is
// not zero and the row shows. Visibility 1 matches no filter, so such a row stays hidden until a
// match below it climbs up.
bool GuiExplorer::set_visibility_attr_row(GuiOfItemSpreadsheetRow* row, const unsigned int& visibility)
{
    if (!is_filter_mode()) return true;
    const bool shown = ((visibility & 2) && m_display_only_overridden_attrs) ||
                       ((visibility & 4) && m_display_only_localized_attrs);
    if (!shown) {
        row->set_hidden(true);
        return false;
    }
    row->set_hidden(false);
    // A revealed row has had its parents revealed too, so the climb can stop at the first one that
    // is not hidden.
    for (int parent = row->get_parent_index(); parent >= 0;) {
        GuiSpreadsheetRow* above = get_row(parent);
        if (!above || !above->is_hidden()) break;
        above->set_hidden(false);
        parent = above->get_parent_index();
    }
    return true;
}

// Only stores the names; the caller has to request the build that uses them. The address test
// skips copying the set onto itself.
void GuiExplorer::set_rows_expand(CoreSet<CoreString>& rows)
{
    if (&rows != &m_rows_expand) m_rows_expand = rows;
}

// ---- Switches ------------------------------------------------------------------------------------------------------

void GuiExplorer::set_display_only_contexts(const bool& only)
{
    m_display_only_contexts = only;
    request_rebuild();
}

// Call it after the filter flag has changed, since the wanted set follows from the current mode.
// The open rows are saved before the pointer moves, so they land in the set of the mode being
// left. Turning on a second filter keeps the same set and just asks for a new tree.
void GuiExplorer::switch_mode_set()
{
    CoreSet<void*>* wanted = is_filter_mode() ? &m_filter_expanded_items : &m_expanded_items;
    if (wanted != m_active_expanded_items) {
        save_states_expanded_rows();
        m_skip_next_state_save = true;
        m_active_expanded_items = wanted;
    }
    request_rebuild();
}

void GuiExplorer::set_display_only_localized_attrs(const bool& only)
{
    m_display_only_localized_attrs = only;
    switch_mode_set();
}

void GuiExplorer::set_display_only_overridden_attrs(const bool& only)
{
    m_display_only_overridden_attrs = only;
    switch_mode_set();
}

void GuiExplorer::toggle_show_children(const int& row, bool show)
{
    GuiOfItemSpreadsheet::toggle_show_children(row, show);
    GuiOfItemSpreadsheetRow* r = item_row(row);
    // Children of a closed row are not built, so a row opened with a count of 0 needs a new tree.
    // The row already counts as open, and the build's state save picks that up.
    if (r && r->is_show_children() && r->get_children_count() == 0) {
        request_rebuild();
        redraw();
    }
}

// ---- Update and drawing --------------------------------------------------------------------------------------------

void GuiExplorer::draw(GuiDc& dc)
{
    if (get_is_dirty()) {
        // All pending requests are met here, before the base draws, so it does not paint rows that
        // an event has made stale.
        widget_update();
        GuiWidget::set_is_dirty(false);
    }
    GuiOfItemSpreadsheet::draw(dc);
}

void GuiExplorer::widget_update()
{
    // An update must not open rows on its own: a branch the user has just closed could spring open
    // again because the selected item lies in it. set_selection turns the flag on again when it
    // ends.
    m_reveal_selection = false;
    if (m_needs_rebuild) build_tree();
    // The base's update refreshes the item map and applies the viewport's selection through set_selection.
    GuiOfItemSpreadsheet::widget_update();
}

// The rows are gone before the next build saves its states, so what was open in them is not
// carried over.
void GuiExplorer::clear()
{
    remove_all_data(false);
    request_rebuild();
}

void GuiExplorer::on_remove_all() { remove_all_data(true); }

bool GuiExplorer::is_context_displayable(const OfContext& context) const
{
    if (GuiOfItemSpreadsheet::is_context_displayable(context)) return true;
    // The context tree lets the default context through even if the base refuses it.
    // add_context_and_item_recursive still leaves it out when m_display_default_context is off.
    return m_context_tree_mode && &context == &get_application().get_factory().get_default();
}

// ---- Selection -----------------------------------------------------------------------------------------------------

void GuiExplorer::set_context(const OfContext* context, const bool& flag)
{
    GuiOfItemSpreadsheet::set_context(context, flag);
    // A null context leaves the list empty, so no row stays selected.
    CoreVector<OfItem*> list;
    if (context) list.add(const_cast<OfContext*>(context));
    GuiOfItemSpreadsheet::set_selection(list, false);
}

void GuiExplorer::set_context_object(const OfObject* object, const bool&)
{
    // Null keeps the selected rows as they are, unlike in set_context, but is still passed on to
    // the base as the current object.
    if (object) {
        CoreVector<OfItem*> list;
        list.add(const_cast<OfObject*>(object));
        GuiOfItemSpreadsheet::set_selection(list, false);
    }
    GuiOfItemSpreadsheet::set_context_object(object, true);
}

// Carries a choice made in the rows to the viewport. Changes caused by set_selection or build_tree
// are ignored through m_applying_selection, or they would be sent back to where they came from.
// What else happens depends on the mode: the item tree selects the items themselves, the context
// tree leaves that to the base and follows a single row.
void GuiExplorer::on_spreadsheet_selection_changed(GuiSpreadsheet& sheet, const CoreString& event, void* data)
{
    if (m_applying_selection) return;
    m_reveal_selection = true;
    GuiViewportWidget* viewport = get_viewport();
    if (!m_context_tree_mode) {
        CoreVector<unsigned int> selected;
        get_ordered_row_selection(selected);
        CoreVector<OfItem*> items;
        for (const unsigned& index : selected) {
            GuiOfItemSpreadsheetRow* row = item_row(static_cast<int>(index));
            if (!row || row->is_removed()) continue;
            // An attribute row stands for the object that owns it. Choosing an object's row and
            // two of its attribute rows therefore selects one item.
            if (OfAttr* attr = row->get_attr()) {
                if (OfObject* owner = attr->get_parent_object()) items.add_unique(owner);
            } else if (OfItem* item = row->get_item()) {
                items.add_unique(item);
            }
        }
        if (!viewport) return;
        // The viewport may report the new selection back while select_items runs; set_selection
        // returns at once under this flag, so the user's rows stay as chosen.
        m_pushing_selection = true;
        viewport->select_items(items, AppSelection::get_global_group_label(), true);
        m_pushing_selection = false;
        if (items.get_count() == 1)
            if (OfContext* context = items[0]->to_context()) {
                set_context(context, false);
                raise_event(GuiEvents::s_context_tree_select);
                viewport->change_working_context(*context);
            }
        return;
    }
    GuiOfItemSpreadsheet::on_spreadsheet_selection_changed(sheet, event, data);
    if (!viewport) return;
    CoreVector<unsigned int> selected;
    get_ordered_row_selection(selected);
    // Several rows name no single context to move to, so the working context changes for exactly
    // one.
    if (selected.get_count() != 1) return;
    GuiOfItemSpreadsheetRow* row = item_row(static_cast<int>(selected[0]));
    if (!row || row->is_removed()) return;
    if (OfContext* context = row->get_context()) {
        set_context(context, false);
        raise_event(GuiEvents::s_context_tree_select);
        viewport->change_working_context(*context);
    } else if (OfObject* object = row->get_object(); object && has_object(object)) {
        set_context_object(object, true);
    }
}

// Applies a selection that comes from outside. The item tree highlights the items; the context
// tree highlights the place that contains the item, and does so for exactly one item, leaving its
// rows alone for none or several. Where revealing is on, branches without rows are opened to reach
// the item.
void GuiExplorer::set_selection(const CoreVector<OfItem*>& items, const bool& propagate)
{
    if (m_pushing_selection) return;
    m_applying_selection = true;
    if (!m_context_tree_mode) {
        GuiOfItemSpreadsheet::set_selection(items, propagate);
        if (!is_disable_focus_on_row() && !propagate && m_reveal_selection) opened_rows_with_ofitem(items);
    } else if (items.get_count() == 1 && items[0]) {
        OfItem* item = items[0];
        if (OfObject* object = item->to_object()) {
            const OfObject* current = get_current_context_object();
            CoreVector<OfItem*> list;
            if (object != current) {
                // The row to highlight is the container: the embedding parent if there is one,
                // otherwise the context. In the second case the current context object is cleared,
                // as the item no longer lies inside an object.
                if (OfObject* parent = object->get_parent()) {
                    if (has_object(parent)) GuiOfItemSpreadsheet::set_context_object(parent, true);
                    list.add(parent);
                } else {
                    GuiOfItemSpreadsheet::set_context_object(nullptr, true);
                    if (OfContext* context = object->get_context()) list.add(context);
                }
            }
            if (object == current) {
                GuiOfItemSpreadsheet::set_context_object(current, false);
            } else {
                GuiOfItemSpreadsheet::set_selection(list, false);
                if (m_reveal_selection) opened_rows_with_ofitem(list);
            }
        } else if (OfContext* context = item->to_context()) {
            CoreVector<OfItem*> list;
            // A context picked elsewhere highlights its parent, where it is listed. The one
            // already current keeps its own row, so the tree does not jump up a level.
            if (context == get_current_context()) list.add(context);
            else if (OfContext* parent = context->get_parent()) list.add(parent);
            GuiOfItemSpreadsheet::set_selection(list, propagate);
            if (m_reveal_selection) opened_rows_with_ofitem(items);
        } else if (m_reveal_selection) {
            opened_rows_with_ofitem(items);
        }
    }
    // Restored for the next caller; only widget_update turns revealing off, and just for its own
    // pass.
    m_reveal_selection = true;
    m_applying_selection = false;
}

// Makes items without a row reachable by adding everything above them to the active set, then asks
// for a build and for the focus to follow. For an object held by attribute a of object P in
// context C, it adds a, P, C and the contexts above C. The item itself is not added, so it is not
// opened.
void GuiExplorer::opened_rows_with_ofitem(const CoreVector<OfItem*>& items)
{
    std::vector<std::pair<const OfContext*, bool>> context_answers;
    const OfClass* always = get_display_always_obj_with_emdedded_obj();
    for (OfItem* item : items) {
        if (!item || get_index_row(item) >= 0) continue;
        OfContext* context = nullptr;
        if (OfObject* object = item->to_object()) {
            if (object->get_parent_attribute()) {
                OfObject* walk = object;
                // Climbs from value to attribute to owner until an object that no attribute holds;
                // its context then starts the climb below.
                while (walk && walk->get_parent_attribute()) {
                    OfAttr* attr = walk->get_parent_attribute();
                    m_active_expanded_items->add(attr);
                    walk = attr->get_parent_object();
                    if (walk) m_active_expanded_items->add(walk);
                }
                context = walk ? walk->get_context() : nullptr;
            } else {
                const bool class_ok = (always && is_valid_class_by_filter(*always)) ||
                                      is_valid_class_by_filter(object->get_class());
                OfContext* owner = object->get_context();
                bool context_ok = false;
                // Many selected objects tend to share a context, so has_object is asked once per
                // context and its answer kept for this call.
                auto known = std::find_if(context_answers.begin(), context_answers.end(),
                                          [&](const auto& answer) { return answer.first == owner; });
                if (known != context_answers.end()) {
                    context_ok = known->second;
                } else {
                    context_ok = has_object(owner);
                    context_answers.emplace_back(owner, context_ok);
                }
                if (!class_ok || !context_ok) continue;
                context = owner;
            }
        } else if (OfContext* c = item->to_context()) {
            context = c->get_parent();
        }
        for (; context; context = context->get_parent()) m_active_expanded_items->add(context);
    }
    // build_tree empties this set, so entries here mean that something is waiting to be opened.
    if (!m_active_expanded_items->is_empty()) {
        request_rebuild();
        focus_on_selection_after_widget_update();
    }
}

// ---- Framework events ----------------------------------------------------------------------------------------------

void GuiExplorer::on_add_context(OfObjectFactory&, const CoreString&, void*)
{
    request_rebuild();
    redraw();
}

void GuiExplorer::on_add_object(OfObjectFactory& factory, const CoreString&, void*)
{
    // Other objects get no row from this event, so adding them does not cost a build.
    if (!is_project_item(factory.get_last_event_object())) return;
    request_rebuild();
    redraw();
}

// A renamed item goes last among its parent's items: the tree is built again
// in the scene's order (it kept the old place while the item views moved it).
void GuiExplorer::on_rename_object(OfObjectFactory&, const CoreString&, void*)
{
    request_rebuild();
    redraw();
}

void GuiExplorer::on_object_events(OfObjectFactory& factory, const CoreString& event, void*)
{
    OfObject* object = factory.get_last_event_object();
    // An object without a row has nothing to refresh.
    if (!object || get_index_row(object) == -1) return;
    if (event == "EVT_ID_OF_OBJECT_ATTR_CHANGE") {
        OfAttr* attr = object->get_changing_attr();
        if (!attr) return;
        const OfAttrEvent& info = attr->get_event_info();
        // Localizing or overriding changes the answer of is_visible_attr, and with it which rows
        // exist. A change of value alone needs only a repaint.
        if (info.m_type == OfAttrEvent::TYPE_LOCALIZE || info.m_type == OfAttrEvent::TYPE_OVERRIDEN ||
            (info.m_flags & 4) != 0)
            request_rebuild();
        redraw();
    } else if (event == "EVT_ID_OF_ITEM_FLAGS") {
        request_rebuild();
        redraw();
    }
}

void GuiExplorer::on_remove_context(OfObjectFactory& factory, const CoreString&, void*)
{
    OfContext* sender = factory.get_last_event_context();
    OfItem* removed = sender ? sender->get_last_event_item() : nullptr;
    if (!removed || !removed->to_context()) return;
    for (GuiSpreadsheetRow* base : get_rows()) {
        auto* row = base && base->is_kindof(GuiOfItemSpreadsheetRow::class_info())
                        ? static_cast<GuiOfItemSpreadsheetRow*>(base)
                        : nullptr;
        // The key first: telling a row's kind reads its item, which may be gone.
        if (row && row->get_data_key() == removed && row->is_context()) row->set_is_removed();
    }
    // An address left in a set could later belong to a new item, which would then appear opened.
    // Both sets are cleared of it, since the mode not in use may remember it too.
    m_expanded_items.remove(removed);
    m_filter_expanded_items.remove(removed);
    request_rebuild();
    redraw();
}

// Takes the object and its attributes out of both sets. It reads the attribute list, so it has to
// run while the object still exists.
void GuiExplorer::forget_expanded(const OfObject& object)
{
    for (CoreSet<void*>* set : {&m_expanded_items, &m_filter_expanded_items}) {
        set->remove(const_cast<OfObject*>(&object));
        for (unsigned i = 0; i < object.get_attribute_count(); ++i)
            set->remove(const_cast<OfAttr*>(object.get_attribute(i)));
    }
}

void GuiExplorer::on_remove_object(OfObjectFactory& factory, const CoreString&, void*)
{
    OfContext* sender = factory.get_last_event_context();
    OfItem* item = sender ? sender->get_last_event_item() : nullptr;
    const OfObject* object = item ? item->to_object() : nullptr;
    // The sender's item comes first; when there is none, or it is no object, the factory's last
    // event object is used.
    if (!object) object = factory.get_last_event_object();
    if (!object) return;
    forget_expanded(*object);
    // Every row of the object, wherever it stands (also below references), and the rows below it.
    const CoreVector<GuiSpreadsheetRow*>& rows = get_rows();
    for (unsigned i = 0; i < rows.get_count(); ++i) {
        GuiOfItemSpreadsheetRow* row = item_row(static_cast<int>(i));
        if (!row || row->get_data_key() != object || !row->is_object()) continue;
        row->set_is_removed();
        // The rows below follow in depth-first order, deeper than this one.
        const int depth = row->get_depth_in_tree();
        // Depths of 2, 3, 4, 3, 2 starting at this row mark the next three and stop at the second
        // 2, which is a sibling.
        for (unsigned j = i + 1; j < rows.get_count() && rows[j]->get_depth_in_tree() > depth; ++j)
            rows[j]->set_is_removed();
    }
    // For other objects the rows are only marked as removed, which is enough for the selection and
    // state code here to pass them over.
    if (is_project_item(object)) {
        request_rebuild();
        redraw();
    }
}

// ---- Deleting and the menu -----------------------------------------------------------------------------------------

void GuiExplorer::on_delete_selection(GuiWidget& widget, const GuiAction& action, void* data)
{
    auto& explorer = static_cast<GuiExplorer&>(widget);
    // Null data counts as the normal delete.
    const bool permanent = data && *static_cast<int*>(data) == 1;
    if (explorer.m_context_tree_mode) {
        if (permanent) GuiOfItemSpreadsheet::on_trash(widget, action, data);
        else GuiOfItemSpreadsheet::on_delete(widget, action, data);
        return;
    }
    CoreVector<unsigned int> selected;
    explorer.get_selected_rows(selected);
    // Objects and contexts are gathered in a first pass so that the second can skip attributes
    // whose owner is about to be deleted. Names are collected before any command runs, so nothing
    // has to read an item that an earlier command removed.
    CoreSet<OfItem*> items;
    CoreVector<CoreString> names, unlocalize, revert;
    for (const unsigned& index : selected) {
        GuiOfItemSpreadsheetRow* row = explorer.item_row(static_cast<int>(index));
        if (!row || row->is_removed() || !(row->is_object() || row->is_context())) continue;
        // add() tells whether the item is new, so an object shown again below a reference is named
        // once.
        if (OfItem* item = row->get_item(); item && items.add(item)) names.add(item->get_full_name());
    }
    for (const unsigned& index : selected) {
        GuiOfItemSpreadsheetRow* row = explorer.item_row(static_cast<int>(index));
        OfAttr* attr = row && !row->is_removed() ? row->get_attr() : nullptr;
        OfObject* owner = attr ? attr->get_parent_object() : nullptr;
        if (!owner || items.contains(owner)) continue;
        // On an instance the attribute loses its localization; elsewhere an overridden one is
        // reverted. An attribute that is neither is left alone.
        if (owner->is_instance()) unlocalize.add(attr->get_full_name());
        else if (attr->is_overriden()) revert.add(attr->get_full_name());
    }
    // Counts the commands that decide on a batch; permanent deletion is not among them. Two
    // objects and one local attribute give 1 + 1 + 0 = 2 and share a batch, while with permanent
    // deletion the count is 1 and no batch is opened.
    const int commands = (!names.is_empty() && !permanent ? 1 : 0) + (unlocalize.is_empty() ? 0 : 1) +
                         (revert.is_empty() ? 0 : 1);
    GuiApp& app = explorer.get_application();
    const bool batch = commands > 1;
    if (batch) app.get_command_manager().begin_batch("RemoveExplorerSelection");
    AppBuiltinCommands& builtin = app.get_builtin_commands();
    if (!names.is_empty()) {
        if (permanent) builtin.trash_items(names);
        else builtin.delete_items(names);
    }
    if (!unlocalize.is_empty()) builtin.localize_attrs(unlocalize, false);
    if (!revert.is_empty()) builtin.revert_attributes(revert);
    if (batch) app.get_command_manager().end_batch();
}

void GuiExplorer::popup_menu(OfItem* item)
{
    // No item over the header means the column menu, and no item elsewhere the general menu
    // further down. After a change of columns the pooled rows no longer fit, hence the cleared
    // m_reuse_rows.
    if (!item && is_mouse_over_header_column()) {
        if (popup_column_menu(true)) {
            m_reuse_rows = false;
            request_rebuild();
            redraw();
        }
        return;
    }
    GuiOfItemMenu& menu = get_item_menu();
    menu.set_filter_classes(get_filter_classes());
    menu.remove_all_items();
    // Emptying the menu dropped its connections: Rename would reach no one.
    EventObject::connect(menu, GuiOfItemMenu::s_event_rename_item, &rename_from_menu, this);
    if (item) menu.populate(*item, true);
    else menu.populate(true);
    menu.build_items_menu(item);
    menu.popup();
}

// ---- Settings ------------------------------------------------------------------------------------------------------

void GuiExplorer::save_settings(ParserGroup& group)
{
    const unsigned columns = get_column_count();
    // Column 0 is the tree itself and is not written; types and widths start at column 1, and
    // load_settings counts the same way.
    if (is_show_header_column() && columns > 1) {
        if (ParserEntry* entry = group.add_entry("tree_columns_type"))
            for (unsigned c = 1; c < columns; ++c) entry->add_int(get_column_sort_type(static_cast<int>(c)));
        if (ParserEntry* entry = group.add_entry("tree_columns_width"))
            for (unsigned c = 1; c < columns; ++c) entry->add_int(get_column_width(static_cast<int>(c)));
    }
    if (get_row_count() == 0) return;
    // Rows are stored by full name because addresses mean nothing in the next session. An object
    // shown below several references has several rows but one name, which is written once.
    CoreSet<CoreString> written;
    ParserEntry* entry = group.add_entry("rows_expand");
    if (!entry) return;
    for (GuiSpreadsheetRow* base : get_rows()) {
        if (!base || !base->is_show_children() || base->is_removed()) continue;
        if (!base->is_kindof(GuiOfItemSpreadsheetRow::class_info())) continue;
        auto* row = static_cast<GuiOfItemSpreadsheetRow*>(base);
        CoreString name;
        if (OfItem* item = row->get_item()) name = item->get_full_name();
        else if (OfAttr* attr = row->get_attr()) name = attr->get_full_name();
        else continue;
        if (written.add(name)) entry->add_string(name);
    }
}

// Takes the entries in the order they are stored. Widths go to columns that exist at that moment,
// so the types have to come before them, as save_settings writes them.
void GuiExplorer::load_settings(const ParserGroup& group)
{
    for (unsigned i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry* entry = group.get_entry(i);
        if (!entry) continue;
        const CoreString& name = entry->get_name();
        const unsigned count = entry->get_value_count();
        if (name == "rows_expand") {
            CoreSet<CoreString> rows;
            for (unsigned v = 0; v < count; ++v) rows.add(entry->get_string(v));
            // The names wait in m_rows_expand until the requested build looks them up in new_row.
            set_rows_expand(rows);
            request_rebuild();
        } else if (name == "tree_columns_type") {
            // An empty array keeps the present columns; otherwise those after column 0 are
            // removed, last first, and replaced by the stored ones.
            if (entry->is_array() && count == 0) continue;
            while (get_column_count() > 1) remove_column(static_cast<int>(get_column_count()) - 1);
            for (unsigned v = 0; v < count; ++v) {
                const int type = entry->get_int(v);
                // Saved data names the column: only the types there are.
                if (type < 0 || type > k_last_column_type) continue;
                add_column_type(type, GuiBrowser::get_browser_object_order_name(static_cast<GuiBrowser::ColumnType>(type)));
            }
            m_reuse_rows = false;
            request_rebuild();
        } else if (name == "tree_columns_width") {
            // With three columns, values 0 and 1 go to columns 1 and 2 and further values are
            // ignored.
            for (unsigned v = 0; v < count && v + 1 < get_column_count(); ++v) {
                // A stored 50000 becomes 10000, and a negative width becomes the minimum.
                // std::clamp needs the minimum to be no larger than k_max_column_width.
                const int width = std::clamp(entry->get_int(v), get_minimum_column_width(), k_max_column_width);
                set_column_width(static_cast<int>(v) + 1, width);
            }
        }
    }
}
