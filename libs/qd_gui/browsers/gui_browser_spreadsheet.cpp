/*
 * Fills a spreadsheet widget with the contexts and objects of one context, or with the embedded
 * objects of one object. Setters store a pending target or filter and raise flags. When a dirty
 * widget is drawn, draw() calls widget_update(), which compares pending, built and current state
 * and runs build_context() if needed. The build hands the pending target to the base class,
 * collects and filters items, sorts them through pooled records and turns them into pooled rows.
 * Handlers connected to the object factory and to the shown context mark rows as removed, refresh
 * them or request another build.
 */
#include "qd_gui/browsers/gui_browser_spreadsheet.h"

#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_name_server.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiBrowserSpreadsheet, GuiOfItemSpreadsheet)

namespace {
// Evaluated for its side effect: class_info() runs while static variables are initialised, and the
// comma operator then yields true for the constant.
const bool s_classes_made = (GuiBrowserSpreadsheet::class_info(), true);

using Record = GuiOfItemSpreadsheet::name_and_number_for_qsort;

// Picks the comparison function for sort_records(). A type without its own case falls back to the
// name comparison, so the result is never null. For example, COLUMN_TYPE_SOURCE with inverse set
// gives qsort_order_by_source_compare_inv, and COLUMN_TYPE_NAME is served by the default branch.
GuiOfItemSpreadsheet::Comparator comparator_for(const int& type, const bool& inverse)
{
    switch (type) {
        case GuiBrowser::COLUMN_TYPE_MODIFIED_DATE:
            return inverse ? &GuiOfItemSpreadsheet::qsort_order_by_modified_date_compare_inv
                           : &GuiOfItemSpreadsheet::qsort_order_by_modified_date_compare;
        case GuiBrowser::COLUMN_TYPE_CREATION_DATE:
            return inverse ? &GuiOfItemSpreadsheet::qsort_order_by_creation_date_compare_inv
                           : &GuiOfItemSpreadsheet::qsort_order_by_creation_date_compare;
        case GuiBrowser::COLUMN_TYPE_TYPE:
            return inverse ? &GuiOfItemSpreadsheet::qsort_order_by_type_compare_inv
                           : &GuiOfItemSpreadsheet::qsort_order_by_type_compare;
        case GuiBrowser::COLUMN_TYPE_SOURCE:
            return inverse ? &GuiOfItemSpreadsheet::qsort_order_by_source_compare_inv
                           : &GuiOfItemSpreadsheet::qsort_order_by_source_compare;
        case GuiBrowser::COLUMN_TYPE_PATH:
            return inverse ? &GuiOfItemSpreadsheet::qsort_order_by_path_compare_inv
                           : &GuiOfItemSpreadsheet::qsort_order_by_path_compare;
        case GuiBrowser::COLUMN_TYPE_HAS_OBJECT:
            return inverse ? &GuiOfItemSpreadsheet::qsort_order_by_has_object_inv
                           : &GuiOfItemSpreadsheet::qsort_order_by_has_object;
        case GuiBrowser::COLUMN_TYPE_COMMENT:
            return inverse ? &GuiOfItemSpreadsheet::qsort_order_by_comment_compare_inv
                           : &GuiOfItemSpreadsheet::qsort_order_by_comment_compare;
        case GuiBrowser::COLUMN_TYPE_COLOR:
            return inverse ? &GuiOfItemSpreadsheet::qsort_order_by_color_compare_inv
                           : &GuiOfItemSpreadsheet::qsort_order_by_color_compare;
        default:
            return inverse ? &GuiOfItemSpreadsheet::qsort_order_by_name_compare_inv
                           : &GuiOfItemSpreadsheet::qsort_order_by_name_compare;
    }
}

// The downcast holds because the constructor of GuiBrowserSpreadsheet registers this action on
// itself. Registering it on another widget type would make the cast invalid.
void rename_action(GuiWidget& widget, const GuiAction&, void*)
{
    static_cast<GuiBrowserSpreadsheet&>(widget).start_edit_cell_content();
}

// Tells add_column_type() which columns show the search text highlighted. Columns of other types
// have highlighting switched off.
bool is_highlighted_type(const int& type)
{
    return type == GuiBrowser::COLUMN_TYPE_NAME || type == GuiBrowser::COLUMN_TYPE_TYPE ||
           type == GuiBrowser::COLUMN_TYPE_SOURCE || type == GuiBrowser::COLUMN_TYPE_PATH;
}
}  // namespace

GuiBrowserSpreadsheet::GuiBrowserSpreadsheet(GuiWidget& parent, GuiBrowser& browser, int x, int y, int width,
                                             int height, const CoreVector<const OfClass*>& classes)
    : GuiOfItemSpreadsheet(parent, x, y, width, height, classes), m_browser(&browser)
{
    // The name column is taken out so that it can be added again at index 1 below. The qualified
    // call bypasses this class's own override, which is why m_columns_changed is set by hand on
    // the next line.
    GuiSpreadsheet::remove_column_type(GuiBrowser::COLUMN_TYPE_NAME);
    m_columns_changed = true;
    struct Column {
        const char* title;
        int width;
        bool resizable;
        int type;
    };
    // The order here fixes the column indices: 0 has-object, 1 name, 2 source, 3 type. The calls
    // below that pass 1 or 2 depend on it, so inserting a column at the front means changing them
    // too.
    const Column columns[] = {{"", 24, false, GuiBrowser::COLUMN_TYPE_HAS_OBJECT},
                              {"Name", 240, true, GuiBrowser::COLUMN_TYPE_NAME},
                              {"Source", 170, true, GuiBrowser::COLUMN_TYPE_SOURCE},
                              {"Type", 150, true, GuiBrowser::COLUMN_TYPE_TYPE}};
    for (const Column& column : columns) {
        const int index = add_column(CoreString(column.title), column.width, column.resizable, true);
        // Ties the column index to a type, so that sorting by a column yields a COLUMN_TYPE value
        // that comparator_for() understands.
        set_column_sort_type(index, column.type);
    }
    set_column_index_of_key_focus(1);
    enabled_highlight_text(1, true);
    enabled_highlight_text(2, true);
    set_tree_column_index(1);
    set_tree_mode(false);
    enable_column_sort(true);
    refresh_rows_visibility();
    set_column_index_of_full_row_edition(1);
    set_reorder_rows(true);
    set_icon_size(ImageIcon::IMAGE_ICON_SIZE_16);
    set_row_height(ImageIcon::get_image_icon_int_size(ImageIcon::IMAGE_ICON_SIZE_16));
    focus_on_selection_after_widget_update();

    connect(get_item_menu(), GuiEvents::s_browser_menu_rename_item, &GuiBrowserSpreadsheet::on_menu_rename, nullptr);
    // Kept so that the destructor can disconnect from the same factory. These connections last as
    // long as the widget, while those to a context are replaced at each build by
    // connect_to_context().
    m_of_factory = &get_application().get_factory();
    connect(*m_of_factory, "EVT_ID_OF_REMOVE_OBJECT", &GuiBrowserSpreadsheet::on_remove_object_from_factory, nullptr);
    connect(*m_of_factory, "EVT_ID_OF_REMOVE_CONTEXT", &GuiBrowserSpreadsheet::on_remove_context_from_factory,
            nullptr);
    connect(*m_of_factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &GuiBrowserSpreadsheet::on_object_attr_from_factory,
            nullptr);
    connect(*m_of_factory, "EVT_ID_OF_ITEM_COMMENT_CHANGE", &GuiBrowserSpreadsheet::on_item_comment_from_factory,
            nullptr);
    connect(*m_of_factory, "EVT_ID_OF_ADD_CONTEXT", &GuiBrowserSpreadsheet::on_add_context, nullptr);
    connect(*m_of_factory, "EVT_ID_OF_PASTE_CONTEXT", &GuiBrowserSpreadsheet::on_add_context, nullptr);
    // Shares the handler of comment changes, which tells the two apart by event name: a reorder
    // needs a rebuild, a comment change only a redraw.
    connect(*m_of_factory, "EVT_ID_OF_REORDER_CONTEXT", &GuiBrowserSpreadsheet::on_item_comment_from_factory,
            nullptr);

    register_action(CoreString("Rename"), &rename_action, CoreString("F2"), CoreString("Rename"), nullptr, nullptr);
    register_action(CoreString("Image"), &GuiOfItemSpreadsheet::create_item, CoreString("ctrl+shift+i"),
                    CoreString(), nullptr, nullptr);
    register_action(CoreString("Locator"), &GuiOfItemSpreadsheet::create_item, CoreString("ctrl+shift+l"),
                    CoreString(), nullptr, nullptr);
    register_action(CoreString("Group"), &GuiOfItemSpreadsheet::create_item, CoreString("ctrl+shift+g"),
                    CoreString(), nullptr, nullptr);
    register_action(CoreString("Delete Selection"), &GuiOfItemSpreadsheet::on_delete, CoreString("del"), CoreString(),
                    nullptr, nullptr);
    register_action(CoreString("Permanently Delete Selection"), &GuiOfItemSpreadsheet::on_trash,
                    CoreString("shift+del"), CoreString(), nullptr, nullptr);
    register_action(CoreString("Hide"), &GuiOfItemSpreadsheet::on_hide, CoreString("ctrl+h"), CoreString(), nullptr,
                    nullptr);
    register_action(CoreString("Show"), &GuiOfItemSpreadsheet::on_show, CoreString("shift+h"), CoreString(), nullptr,
                    nullptr);
}

GuiBrowserSpreadsheet::~GuiBrowserSpreadsheet()
{
    // Both senders are disconnected so that neither keeps a handler bound to a destroyed widget.
    disconnect_context();
    if (m_of_factory) disconnect_all(*m_of_factory);
}

void GuiBrowserSpreadsheet::request_rebuild()
{
    // The two flags work as a pair: draw() calls widget_update() only while the widget is dirty,
    // and widget_update() builds only while m_rebuild_needed is set.
    m_rebuild_needed = true;
    GuiWidget::set_is_dirty(true);
    redraw();
}

void GuiBrowserSpreadsheet::disconnect_context()
{
    // Does nothing when no context is connected, so it can be called repeatedly. Clearing the
    // pointer keeps a later call from disconnecting the same context again.
    if (m_connected_context) disconnect_all(*m_connected_context);
    m_connected_context = nullptr;
}

// ---- Pending state -------------------------------------------------------------------------------------------------

void GuiBrowserSpreadsheet::set_context(const OfContext* context, const bool&)
{
    // A null context is ignored rather than emptying the sheet; clear() does that.
    if (!context) return;
    // Both the current and the pending context must match before the call counts as a repeat.
    // After clear() the pending one is null, so setting the same context again still leads to a
    // build. A true repeat matters only while an object is shown, because it then leads back from
    // the object to its context.
    if (context == get_current_context() && context == m_pending_context) {
        if (!get_current_context_object()) return;
        GuiOfItemSpreadsheet::set_context(context, false);  // forgets the current context object
        m_built_context_object = nullptr;
    }
    m_pending_context = context;
    m_pending_context_object = nullptr;
    request_rebuild();
}

void GuiBrowserSpreadsheet::set_context_object(const OfObject* object, const bool&)
{
    // A repeat is skipped only if the object is both shown and pending. If A is shown while B is
    // pending, asking for A again must still replace B.
    if (object == get_current_context_object() && object == m_pending_context_object) return;
    m_pending_context_object = object;
    // The context follows the object, since build_context() needs both. A null object leaves the
    // pending context alone, so the sheet goes back to listing that context.
    if (object) m_pending_context = object->get_context();
    request_rebuild();
}

void GuiBrowserSpreadsheet::set_filter_classes(const CoreVector<const OfClass*>& classes)
{
    GuiOfItemSpreadsheet::set_filter_classes(classes);
    request_rebuild();
}

void GuiBrowserSpreadsheet::set_sort_type(const int& type)
{
    GuiOfItemSpreadsheet::set_sort_type(type);
    request_rebuild();
}

void GuiBrowserSpreadsheet::set_hide_items(CoreSet<OfItem*> items)
{
    if (&items == &m_hidden_items) return;
    // Only stores the set; the rows reflect it at the next build, which this method does not
    // request.
    m_hidden_items = std::move(items);
}

void GuiBrowserSpreadsheet::set_display_only_contexts(bool only)
{
    m_display_only_contexts = only;
    // Flags the build without calling redraw(), unlike request_rebuild(), so it waits for the next
    // update or draw.
    m_rebuild_needed = true;
    GuiWidget::set_is_dirty(true);
}

void GuiBrowserSpreadsheet::clear()
{
    disconnect_context();
    // The qualified call changes the base at once. The override would only record a pending object
    // and leave the old one current.
    GuiOfItemSpreadsheet::set_context_object(nullptr, false);
    m_pending_context = nullptr;
    m_pending_context_object = nullptr;
    m_built_context_object = nullptr;
    remove_all_data(false);
    // With no pending target, widget_update() skips the build and leaves the flag raised, so the
    // sheet stays empty until a context or object is set.
    request_rebuild();
}

// ---- Columns -------------------------------------------------------------------------------------------------------

bool GuiBrowserSpreadsheet::add_column_type(int type, CoreString title)
{
    // Only flags are raised here, with no redraw, so a caller can change several columns and then
    // request one rebuild. m_columns_changed makes that build drop the pooled rows, whose cells
    // were set up for the old columns.
    m_rebuild_needed = true;
    const bool added = GuiOfItemSpreadsheet::add_column_type(type, std::move(title));
    if (get_column_count() > 0) enabled_highlight_text(static_cast<int>(get_column_count()) - 1, is_highlighted_type(type));
    m_columns_changed = true;
    return added;
}

bool GuiBrowserSpreadsheet::remove_column_type(int type)
{
    m_rebuild_needed = true;
    const bool removed = GuiOfItemSpreadsheet::remove_column_type(type);
    m_columns_changed = true;
    return removed;
}

void GuiBrowserSpreadsheet::set_filter_name(const CoreString& text, bool rebuild)
{
    set_highlight_text(text, false);
    if (text.is_empty()) {
        // Removes only the columns that a search added; those shown before it were never recorded
        // in m_search_columns.
        for (const int& type : m_search_columns) remove_column_type(type);
        m_search_columns.remove_all();
    } else {
        struct Column {
            int type;
            const char* title;
        };
        static const Column all[] = {{GuiBrowser::COLUMN_TYPE_SOURCE, "Source"},
                                     {GuiBrowser::COLUMN_TYPE_TYPE, "Type"},
                                     {GuiBrowser::COLUMN_TYPE_PATH, "Path"}};
        // A lone "*" adds just the path column, while other text tries source, type and path.
        // Going from one non-empty text to another removes nothing, so columns added for "oak"
        // remain when the text becomes "*" and go once it is emptied.
        const bool star = text == "*";
        for (const Column& column : all) {
            if (star && column.type != GuiBrowser::COLUMN_TYPE_PATH) continue;
            // A column is remembered only if add_column_type() reports that it was added, so that
            // clearing the search leaves alone a column that was refused here.
            if (add_column_type(column.type, CoreString(column.title))) m_search_columns.add(column.type);
        }
    }
    if (rebuild) request_rebuild();
}

// ---- Update and drawing --------------------------------------------------------------------------------------------

void GuiBrowserSpreadsheet::widget_update()
{
    // The base enters an object's embedded objects on its own (double
    // click, Enter) and forgets a removed one: follow it.
    if (get_current_context_object() != m_built_context_object && m_pending_context_object == m_built_context_object) {
        // Reached when the base's object differs from the built one while the pending one does
        // not. With built A, pending A and current B, the base has moved and B is adopted. With
        // pending C instead, an explicit request is waiting and C wins.
        m_pending_context_object = get_current_context_object();
        // If the base has left the object, the pending context is kept and its own list is built.
        if (m_pending_context_object) m_pending_context = m_pending_context_object->get_context();
        m_rebuild_needed = true;
    }
    if (m_rebuild_needed && (m_pending_context || m_pending_context_object)) {
        // Runs before the base update, so that the base works on the new rows.
        build_context();
        m_rebuild_needed = false;
    }
    GuiOfItemSpreadsheet::widget_update();
}

void GuiBrowserSpreadsheet::draw(GuiDc& dc)
{
    // Rows are brought up to date before painting, so a change that only raised flags shows in
    // this very draw.
    if (get_is_dirty()) {
        widget_update();
        GuiWidget::set_is_dirty(false);
    }
    GuiOfItemSpreadsheet::draw(dc);
}

int GuiBrowserSpreadsheet::process_event(const CoreString& event)
{
    // A right click released over a header opens the column menu, unless a drag has begun or the
    // pointer is on a resize handle (-1 means on none). The base never sees this release, so the
    // pressed state is reset here.
    if (event == GuiEvents::s_mouse_up && Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_RIGHT &&
        is_pressed_inside() && !is_drag_started() && is_mouse_over_header_column() &&
        is_handle_size_column_under_mouse() == -1) {
        set_pressed_inside(false);
        popup_column_menu(true);
        return 1;
    }
    return GuiOfItemSpreadsheet::process_event(event);
}

int GuiBrowserSpreadsheet::on_dnd_drag()
{
    // The base's return value is dropped: the result depends only on whether the drag data is
    // valid after its call.
    GuiOfItemSpreadsheet::on_dnd_drag();
    return is_valid_dnd_data() ? 1 : 0;
}

void GuiBrowserSpreadsheet::popup_menu(OfItem* item)
{
    GuiOfItemMenu& menu = get_item_menu();
    menu.set_filter_classes(get_filter_classes());
    menu.remove_all_items();
    // Emptying the menu dropped its connections: Rename would reach no one.
    connect(menu, GuiEvents::s_browser_menu_rename_item, &GuiBrowserSpreadsheet::on_menu_rename, nullptr);
    const bool flag = get_current_context_object() == nullptr;
    if (item) menu.populate(*item, flag);
    else menu.populate(flag);
    menu.build_items_menu(item);
    menu.popup();
}

// ---- Building ------------------------------------------------------------------------------------------------------

GuiOfItemSpreadsheet::name_and_number_for_qsort* GuiBrowserSpreadsheet::make_record(OfItem& item,
                                                                                   const CoreString& sort_name)
{
    bool reused = false;
    Record* record = get_new_name_and_number_from_pool(reused);
    // Names are lower-cased so that letter case does not affect the order, and text and number are
    // stored apart for the comparison functions.
    CoreNameServer::split_name(sort_name.get_lower_case(), record->m_name, record->m_number);
    record->m_item = &item;
    // has_object() is asked only when that column is the sort key; for other sorts the field is
    // set to false, which also overwrites what a pooled record held before.
    record->m_has_object = get_sort_type() == GuiBrowser::COLUMN_TYPE_HAS_OBJECT && has_object(&item);
    return record;
}

void GuiBrowserSpreadsheet::add_item_row(OfItem& item)
{
    bool reused = false;
    GuiOfItemSpreadsheetRow* row = get_new_row_from_pool(reused);
    // A pooled row counts as reused only if the columns are unchanged. m_columns_changed is
    // cleared at the end of the build, so all rows of one build are treated alike.
    row->init(*this, item, reused && !m_columns_changed);
    add_row(*row);
}

bool GuiBrowserSpreadsheet::passes_object_filters(const OfObject& object) const
{
    // The cast is needed because the set holds non-const pointers; the object is only looked up.
    if (m_hidden_items.contains(const_cast<OfObject*>(&object))) return false;
    if (!get_application().is_visible_object(&object)) return false;
    // The embedded-object test applies only while one object's contents are listed. In a plain
    // context listing it is skipped.
    if (get_current_context_object() && !GuiItemDraw::is_visible_embedded_object(object)) return false;
    return true;
}

void GuiBrowserSpreadsheet::build_context()
{
    GuiScrollbar& scrollbar = get_vertical_scrollbar();
    // Stays muted while rows are removed and added. Both ways out of this function must unmute it.
    scrollbar.set_mute(true);
    // Compared before the base takes over the pending target below; afterwards the two would be
    // equal. A rebuild for the same target skips the reset.
    if (m_pending_context != get_current_context() || m_pending_context_object != get_current_context_object())
        reset_scrollbar();
    remove_all_data(true);
    if (m_columns_changed) clean_rows_pool();

    // The old context must be released first, because connect_to_context() overwrites the only
    // record of the connected sender.
    disconnect_context();
    // Context first, then object, since setting the context makes the base forget its object. The
    // qualified calls matter: the overrides would only record a pending target and request another
    // build.
    GuiOfItemSpreadsheet::set_context(m_pending_context, false);
    GuiOfItemSpreadsheet::set_context_object(m_pending_context_object, false);
    m_built_context_object = m_pending_context_object;
    const OfContext* context = get_current_context();
    if (!context) {
        // This early exit leaves m_columns_changed raised, so the next build with a context still
        // drops the outdated pooled rows.
        scrollbar.set_mute(false);
        return;
    }
    connect_to_context(*context);
    // The rows mark the sheet dirty once, however the build ends.
    struct RowBatch {
        GuiBrowserSpreadsheet& sheet;
        ~RowBatch() { sheet.end_row_batch(); }
    } batch{*this};
    // The guard above closes the batch when the function returns, so the built event at the end is
    // raised while the batch is still open.
    begin_row_batch();
    const OfObject* context_object = get_current_context_object();
    const int sort_type = get_sort_type();
    const int sort_order = get_sort_order();
    // Rows in collection order, or through sort records when a sort applies.
    std::vector<OfItem*> taken;
    std::vector<Record*> records;
    // Turns the collected items into rows and empties the list in both branches. It is called once
    // for contexts and once for objects, so contexts stay above objects whatever the sort.
    auto add_rows = [&](const bool& sorted) {
        if (!sorted) {
            for (OfItem* item : taken) add_item_row(*item);
            taken.clear();
            return;
        }
        records.clear();
        for (OfItem* item : taken) {
            const OfObject* object = item->to_object();
            // Objects are sorted by their path as seen from the shown context, other items by
            // plain name.
            records.push_back(make_record(*item, object ? context->get_object_path(*object) : item->get_name()));
        }
        // A sort order of 1 is forward and other non-zero values are inverse. Callers pass sorted
        // as false for 0, which keeps collection order.
        sort_records(records.data(), static_cast<unsigned>(records.size()), comparator_for(sort_type, sort_order != 1));
        for (Record* record : records) {
            add_item_row(*record->m_item);
            // The record goes back to the pool as soon as its row exists; only the item pointer is
            // needed from it.
            free_name_and_number_from_pool(record);
        }
        records.clear();
        taken.clear();
    };

    if (!context_object) {
        CoreArray<OfContext*> contexts;
        context->get_contexts(contexts, OfItem::empty_flags_mask);
        for (OfContext* child : contexts) {
            if (!child || !is_context_displayable(*child) || !is_valid_by_text_filter(*child) ||
                m_hidden_items.contains(child))
                continue;
            taken.push_back(child);
        }
        // Contexts are sorted only by name. With another sort column they keep collection order,
        // while the objects below follow that column.
        add_rows(!taken.empty() && sort_type == GuiBrowser::COLUMN_TYPE_NAME && sort_order != 0);
    }

    // An empty class filter means no objects at all, not objects of all classes.
    if (!m_display_only_contexts && !get_filter_classes().is_empty()) {
        CoreVector<OfObject*> embedded;
        CoreArray<OfObject*> objects;
        if (context_object) {
            for (OfObject* object : context_object->get_embedded_objects()) embedded.add(object);
        } else {
            if (!get_highlight_text().is_empty()) context->get_all_objects(objects, OfItem::empty_flags_mask, false);
            else context->get_objects(objects, OfItem::empty_flags_mask);
        }
        const CoreBasicArray<OfObject*>& candidates = context_object ? embedded : objects;
        CoreSet<OfItem*> seen;
        const CoreString highlight = get_highlight_text_as_given();
        if (!highlight.is_empty()) {
            // Builds the matching rule word by word, adding "./" to words that contain neither
            // "project:/" nor "./". For example, "oak project:/trees" becomes "./oak
            // project:/trees".
            CoreVector<CoreString> tokens = highlight.split(CoreString(" "));
            CoreString rule;
            for (const CoreString& token : tokens) {
                CoreString part = token;
                if (part.find("project:/") == CoreString::npos && part.find("./") == CoreString::npos)
                    part = CoreString("./") + part;
                if (!rule.is_empty()) rule += " ";
                rule += part;
            }
            rule = rule.get_trim();
            CoreVector<CoreString> class_names;
            for (const OfClass* cls : get_filter_classes())
                if (cls) class_names.add(cls->get_name());
            CoreVector<OfObject*> matches;
            get_application().get_matching_objects(matches, rule, *context, class_names, OfItem::empty_flags_mask,
                                                    false);
            for (OfObject* match : matches) {
                // The class filter has already gone into the query as names, so only the
                // visibility filters remain. Recording matches in seen keeps the candidate loop
                // below from listing them twice.
                if (!match || !passes_object_filters(*match) || !seen.add(match)) continue;
                taken.push_back(match);
            }
        }
        const OfClass* always = get_display_always_obj_with_emdedded_obj();
        taken.reserve(taken.size() + candidates.get_count());
        const unsigned count = candidates.get_count();
        for (unsigned i = 0; i < count; ++i) {
            // The objects lie apart in memory: each is asked for ahead of its filters.
            constexpr unsigned ahead = 8;
            // The bound check keeps the look-ahead inside the array: with 20 candidates, the last
            // prefetch happens at i = 11 for index 19.
            if (i + ahead < count && candidates[i + ahead]) __builtin_prefetch(candidates[i + ahead]);
            OfObject* object = candidates[i];
            if (!object) continue;
            // Objects of this class for which has_object() holds skip the class filter, but the
            // text, hidden and visibility filters still apply to them. A null class means no
            // exception.
            const bool always_shown = always && object->get_class().is_kindof(*always) && has_object(object);
            if (!always_shown && !is_valid_class_by_filter(object->get_class())) continue;
            if (!is_valid_by_text_filter(*object) || (!seen.is_empty() && seen.contains(object)) ||
                !passes_object_filters(*object))
                continue;
            taken.push_back(object);
        }
        add_rows(sort_order != 0 && !taken.empty());
    }
    // Flags are lowered only after the last row is made, because add_item_row() reads
    // m_columns_changed.
    m_rebuild_needed = false;
    m_columns_changed = false;
    scrollbar.set_mute(false);
    redraw();
    raise_event(GuiEvents::s_browser_spreadsheet_built);
}

// ---- Keeping up to date --------------------------------------------------------------------------------------------

void GuiBrowserSpreadsheet::connect_to_context(const OfContext& context)
{
    // The cast is needed because connecting takes a non-const sender.
    OfContext& sender = const_cast<OfContext&>(context);
    for (const char* name : {"EVT_ID_OF_ADD_OBJECT", "EVT_ID_OF_PASTE_OBJECT", "EVT_ID_OF_ADD_EMBEDDED_OBJECT"})
        connect(sender, name, &GuiBrowserSpreadsheet::on_add_object, nullptr);
    connect(sender, "EVT_ID_OF_OBJECT_RENAME", &GuiBrowserSpreadsheet::on_rename_object, nullptr);
    connect(sender, "EVT_ID_OF_REMOVE_OBJECT", &GuiBrowserSpreadsheet::on_remove_object, nullptr);
    connect(sender, "EVT_ID_OF_REMOVE_EMBEDDED_OBJECT", &GuiBrowserSpreadsheet::on_remove_object, nullptr);
    connect(sender, "EVT_ID_OF_REMOVE_CONTEXT", &GuiBrowserSpreadsheet::on_remove_context, nullptr);
    m_connected_context = &context;
}

void GuiBrowserSpreadsheet::mark_row_removed(const OfItem& item, bool context_row)
{
    GuiSpreadsheetRow* base_row = get_row(get_index_row(&item));
    auto* row = base_row && base_row->is_kindof(GuiOfItemSpreadsheetRow::class_info())
                    ? static_cast<GuiOfItemSpreadsheetRow*>(base_row)
                    : nullptr;
    // The row must still hold this very item and be of the expected kind before it is marked. The
    // mark takes effect at once, while the rebuild that drops the row comes later. An item without
    // a row causes no rebuild.
    if (row && row->get_item() == &item && (context_row ? row->is_context() : row->is_object())) {
        row->set_is_removed();
        request_rebuild();
    }
}

void GuiBrowserSpreadsheet::on_item_rows_removed(const OfItem&) { request_rebuild(); }

void GuiBrowserSpreadsheet::on_add_object(OfContext& context, const CoreString& event, void*)
{
    // The early returns repeat the class, text, hidden and embedded tests of build_context(), so
    // an object that these would reject costs no rebuild.
    if (get_filter_classes().is_empty()) return;
    OfObject* object = context.get_last_event_object();
    if (!object) return;
    const OfClass* always = get_display_always_obj_with_emdedded_obj();
    const bool always_shown = always && object->get_class().is_kindof(*always) && has_object(object);
    if (!always_shown && !is_valid_class_by_filter(object->get_class())) return;
    if (!is_valid_by_text_filter(*object) || m_hidden_items.contains(object)) return;
    const OfObject* shown = get_current_context_object();
    if (shown && !GuiItemDraw::is_visible_embedded_object(*object)) return;
    // An embedded object matters only if its parent is the object being shown. Added and pasted
    // objects that passed the tests above lead to a rebuild.
    if (event != "EVT_ID_OF_ADD_EMBEDDED_OBJECT" || (shown && object->get_parent() == shown)) {
        m_rebuild_needed = true;
        GuiWidget::set_is_dirty(true);
        focus_on_selection_after_widget_update();
    }
    redraw();
}

void GuiBrowserSpreadsheet::on_add_context(OfObjectFactory& factory, const CoreString&, void*)
{
    const OfContext* shown = get_current_context();
    OfContext* sender = factory.get_last_event_context();
    if (!shown || !sender) return;
    OfContext* added = sender->get_last_event_context();
    // The factory names the context that raised the event, and that context names the one added.
    // Either the new context lies directly in the shown one, or the sender is itself a child of
    // the shown one.
    const bool inside = sender == shown && added && is_context_displayable(*added);
    const bool beside = sender->get_parent() == shown && is_context_displayable(*sender);
    if (inside || beside) {
        focus_on_selection_after_widget_update();
        request_rebuild();
    }
}

void GuiBrowserSpreadsheet::on_rename_object(OfContext&, const CoreString&, void*)
{
    // Row data is refreshed only during a search. Rows marked as removed are skipped, since their
    // item may be gone.
    if (!get_highlight_text().is_empty()) {
        for (GuiSpreadsheetRow* row : get_rows())
            if (row && row->is_kindof(GuiOfItemSpreadsheetRow::class_info()) && !row->is_removed())
                static_cast<GuiOfItemSpreadsheetRow*>(row)->refresh_data();
    }
    redraw();
}

void GuiBrowserSpreadsheet::on_remove_object(OfContext& context, const CoreString&, void*)
{
    if (OfItem* item = context.get_last_event_item()) mark_row_removed(*item, false);
}

void GuiBrowserSpreadsheet::on_remove_context(OfContext& context, const CoreString&, void*)
{
    if (OfContext* removed = context.get_last_event_context()) mark_row_removed(*removed, true);
}

void GuiBrowserSpreadsheet::on_remove_object_from_factory(OfObjectFactory& factory, const CoreString&, void*)
{
    OfContext* sender = factory.get_last_event_context();
    OfItem* item = sender ? sender->get_last_event_item() : nullptr;
    if (!item) return;
    // Stored pointers to the removed object are cleared here, so that no later build or comparison
    // uses it. The factory's event is followed as well as the context's because a pending object
    // need not belong to the connected context.
    if (item == m_pending_context_object) {
        // Falls back to the object's context at the next build.
        m_pending_context_object = nullptr;
        m_rebuild_needed = true;
    }
    if (item == m_built_context_object) m_built_context_object = nullptr;
    mark_row_removed(*item, false);
}

void GuiBrowserSpreadsheet::on_remove_context_from_factory(OfObjectFactory& factory, const CoreString&, void*)
{
    OfContext* sender = factory.get_last_event_context();
    OfContext* removed = sender ? sender->get_last_event_context() : nullptr;
    if (!removed) return;
    if (removed == m_connected_context) {
        disconnect_context();
        m_pending_context = sender;
        m_pending_context_object = nullptr;
        return;
    }
    if (removed == m_pending_context) {
        m_pending_context = nullptr;
        m_pending_context_object = nullptr;
        m_rebuild_needed = true;
    }
    mark_row_removed(*removed, true);
}

void GuiBrowserSpreadsheet::on_object_attr_from_factory(OfObjectFactory& factory, const CoreString&, void*)
{
    // A dirty sheet is left to its coming update, which spares a row lookup for each attribute
    // change.
    if (get_is_dirty()) return;
    OfObject* object = factory.get_last_event_object();
    GuiSpreadsheetRow* base_row = get_row(get_index_row(object));
    if (base_row && base_row->is_kindof(GuiOfItemSpreadsheetRow::class_info()) && !base_row->is_removed()) {
        auto* row = static_cast<GuiOfItemSpreadsheetRow*>(base_row);
        // Refreshes only an object row whose first cell exists and is a basic cell.
        if (row->is_object() && row->get_cell(0) && row->get_cell(0)->is_kindof(GuiSpreadsheetCellBasic::class_info()))
            row->refresh_data();
    }
    redraw();
}

void GuiBrowserSpreadsheet::on_item_comment_from_factory(OfObjectFactory&, const CoreString& event, void*)
{
    // A reorder changes the sequence of rows, so they are built again; for a comment change,
    // painting is enough.
    if (event == "EVT_ID_OF_REORDER_CONTEXT") {
        m_rebuild_needed = true;
        GuiWidget::set_is_dirty(true);
    }
    redraw();
}

void GuiBrowserSpreadsheet::on_menu_rename(GuiWidget&, const CoreString&, void*)
{
    // The row the menu opened on is renamed: a right click moves neither the
    // cursor nor the preselection, so the edit found no cell and nothing began.
    const int c = get_preselection_column(), r = get_preselection_row();
    const int row = get_index_row(get_item_menu().get_clicked_item());
    // Editing starts at the preselected cell, so the preselection moves to the clicked row in the
    // key-focus column and is put back afterwards. If the clicked item has no row, the index is
    // negative, and the edit starts from the existing preselection.
    if (row >= 0) set_preselection(int(get_column_index_of_key_focus()), row);
    start_edit_cell_content();
    if (row >= 0) set_preselection(c, r);
}
