// The item spreadsheet's filters (class, text, content, displayable
// contexts), its comparators, the name column's sort cycle with its
// indicator and margin, and the column menu.
//
// Every comparator is a strict weak order, so the stable sort keeps equal
// records in their order: records lacking what a comparator reads (no
// item, no source, not an object) come after the others, equal among
// themselves.
#include <algorithm>
#include <cstring>
#include <string>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {
using Record = GuiOfItemSpreadsheet::name_and_number_for_qsort;

// The comparators get the address of an array slot, and the slot holds a pointer to the record,
// hence two dereferences. sort_records passes its arguments in the same shape; a pointer to the
// record itself would be misread here.
const Record& record(const void* p) { return **static_cast<Record* const*>(p); }

// strcmp promises no more than the sign of its result, so the size is dropped and callers see -1,
// 0 or 1.
int sign(const int& v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Byte by byte as unsigned characters, up to the terminating zero.
int compare_texts(const CoreBasicString& a, const CoreBasicString& b) { return sign(std::strcmp(a.get_data(), b.get_data())); }

// ':' as '_', A-Z folded to lower case.
std::string normalised(const CoreBasicString& text)
{
    std::string out(text.get_data(), text.get_length());
    for (char& c : out) {
        if (c == ':') c = '_';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Texts that differ just in case, or in ':' against '_', compare equal: "A:b" and "a_B" both
// become "a_b". Both copies are built again for each comparison.
int compare_normalised(const CoreBasicString& a, const CoreBasicString& b)
{
    return sign(std::strcmp(normalised(a).c_str(), normalised(b).c_str()));
}

// Records with the key first; -2 when both have it (compare the keys).
int compare_presence(const bool& a, const bool& b) { return a && b ? -2 : a ? -1 : b ? 1 : 0; }

// The key function fills in the text and returns whether the record has one. Presence decides
// first, then the normalised keys, then the names if tie_break is set.
template <class Key>
int by_key(const void* pa, const void* pb, Key key, const bool& tie_break)
{
    const Record& a = record(pa);
    const Record& b = record(pb);
    CoreString ka, kb;
    // The null test comes first in each pair, so the key function is not called for a record
    // without an item.
    const bool ha = a.m_item && key(*a.m_item, ka), hb = b.m_item && key(*b.m_item, kb);
    const int presence = compare_presence(ha, hb);
    // Any result but -2 settles the order by presence: with a key in a and none in b it is -1, and
    // a comes first. 0 means neither has a key, and then the names decide or the records stay
    // equal.
    if (presence != -2) return presence == 0 && tie_break ? GuiOfItemSpreadsheet::compare_names(a, b) : presence;
    const int r = compare_normalised(ka, kb);
    // Without tie_break equal keys return 0, which leaves the two records in the order they had
    // before the sort.
    return r != 0 || !tie_break ? r : GuiOfItemSpreadsheet::compare_names(a, b);
}

// Earlier dates come first. Records with equal dates, and pairs where neither has an item, go by
// name.
template <class Get>
int by_date(const void* pa, const void* pb, Get get)
{
    const Record& a = record(pa);
    const Record& b = record(pb);
    const int presence = compare_presence(a.m_item != nullptr, b.m_item != nullptr);
    if (presence != -2) return presence == 0 ? GuiOfItemSpreadsheet::compare_names(a, b) : presence;
    const uint64_t da = get(*a.m_item), db = get(*b.m_item);
    // Compared, not subtracted: the dates are unsigned 64-bit values, so 5 - 7 would wrap to a
    // huge number, and a large difference would not fit the int result.
    if (da != db) return da < db ? -1 : 1;
    return GuiOfItemSpreadsheet::compare_names(a, b);
}
}  // namespace

// ---- Filters -------------------------------------------------------------------------------------------------------

bool GuiOfItemSpreadsheet::is_valid_class_by_filter(const OfClass& cls) const
{
    // One matching filter class is enough. Null entries are skipped, and with an empty list no
    // class passes.
    for (const OfClass* filter : m_filter_classes)
        if (filter && cls.is_kindof(*filter)) return true;
    return false;
}

bool GuiOfItemSpreadsheet::is_valid_by_text_filter(const OfItem& item) const
{
    const CoreVector<CoreString>& words = get_highlight_text();
    // Without words every item passes, private and pending objects included, as the exclusions
    // below are not reached.
    if (words.is_empty()) return true;
    const bool sensitive = is_case_sensitive_highlight_enabled();
    CoreString text = sensitive ? CoreString(item.get_name()) : item.get_name().get_lower_case();
    if (const OfObject* object = item.to_object()) {
        const OfObject* top = object->get_top_object();
        // These objects fail whatever the words are. The test stands before the one for "*", so
        // that "*" does not let them through either.
        if (object->is_private() || (top && top->is_private()) || object->is_pending() ||
            (object->get_context() && object->get_context()->get_name() == "default") || object->is_kindof("Widget"))
            return false;
        // The class name joins the item name in one text, so different words can match different
        // parts: "rock" and "mesh" both match an object named "rock" of class "Mesh".
        text += sensitive ? CoreString(object->get_class_name()) : object->get_class_name().get_lower_case();
        if (object->is_instance() && object->get_source()) text += object->get_source()->get_name();
    }
    // A lone "*" accepts what got this far. Next to other words it is searched for as a plain
    // character.
    if (words.get_count() == 1 && words[0] == "*") return true;
    for (const CoreString& word : words) {
        const CoreString w = sensitive ? word : word.get_lower_case();
        // The words are joined by "and": the first one not found rejects the item.
        if (text.find(w) == CoreString::npos) return false;
    }
    return true;
}

bool GuiOfItemSpreadsheet::has_object(const OfItem* item) const
{
    // A null item, or one that is neither context nor object, holds nothing to show and gives
    // false.
    if (!item) return false;
    if (const OfContext* context = item->to_context()) {
        CoreArray<OfContext*> contexts;
        context->get_contexts(contexts, OfItem::empty_flags_mask);
        // A child context is judged by its own name, not by what it contains. One match ends the
        // search before the object list is built.
        for (const OfContext* child : contexts)
            if (child && is_context_displayable(*child) && is_valid_by_text_filter(*child)) return true;
        CoreArray<OfObject*> objects;
        context->get_objects(objects, OfItem::empty_flags_mask);
        for (const OfObject* object : objects)
            if (object && is_valid_class_by_filter(object->get_class()) && is_valid_by_text_filter(*object))
                return true;
        return false;
    }
    if (const OfObject* object = item->to_object()) {
        for (const OfObject* embedded : object->get_embedded_objects()) {
            if (!embedded) continue;
            // The always shown class replaces just the class filter; an embedded object of that
            // class must still pass the text filter and be visible. When it is null, the class
            // filter alone decides.
            const bool class_ok = (m_always_shown_class && embedded->is_kindof(*m_always_shown_class)) ||
                                  is_valid_class_by_filter(embedded->get_class());
            if (class_ok && is_valid_by_text_filter(*embedded) && GuiItemDraw::is_visible_embedded_object(*embedded))
                return true;
        }
    }
    return false;
}

bool GuiOfItemSpreadsheet::is_context_displayable(const OfContext& context) const
{
    const OfContext& default_context = get_application().get_factory().get_default();
    if (&context == &default_context) return false;
    // The default context is recognised by address, not by name. An instance is hidden when its
    // direct source is that context.
    return !(context.is_instance() && context.get_source() == &default_context);
}

// ---- Comparators ---------------------------------------------------------------------------------------------------

int GuiOfItemSpreadsheet::compare_names(const comparable_name& a, const comparable_name& b)
{
    // The names are compared with case, so "B" (66) comes before "a" (97), unlike the normalised
    // keys of by_key.
    const int r = compare_texts(a.m_name, b.m_name);
    if (r != 0) return r;
    // The numbers are compared as values: with equal names, 9 comes before 10, where a text
    // comparison would put "10" first.
    return a.m_number < b.m_number ? -1 : a.m_number > b.m_number ? 1 : 0;
}

int GuiOfItemSpreadsheet::qsort_order_by_name_compare(const void* a, const void* b)
{
    return compare_names(record(a), record(b));
}

int GuiOfItemSpreadsheet::qsort_order_by_modified_date_compare(const void* a, const void* b)
{
    return by_date(a, b, [](const OfItem& item) { return item.get_modified_date(); });
}

int GuiOfItemSpreadsheet::qsort_order_by_creation_date_compare(const void* a, const void* b)
{
    return by_date(a, b, [](const OfItem& item) { return item.get_creation_date(); });
}

int GuiOfItemSpreadsheet::qsort_order_by_type_compare(const void* pa, const void* pb)
{
    const Record& a = record(pa);
    const Record& b = record(pb);
    const OfObject* oa = a.m_item ? a.m_item->to_object() : nullptr;
    const OfObject* ob = b.m_item ? b.m_item->to_object() : nullptr;
    const int presence = compare_presence(oa != nullptr, ob != nullptr);
    // Objects come before contexts and records without an item, and two non-objects go by name.
    // Past this line both pointers are set, which the class name reads below rely on.
    if (presence != -2) return presence == 0 ? compare_names(a, b) : presence;
    // Class names as stored.
    const int r = compare_texts(oa->get_class_name(), ob->get_class_name());
    return r != 0 ? r : compare_names(a, b);
}

int GuiOfItemSpreadsheet::qsort_order_by_source_compare(const void* a, const void* b)
{
    // Only instance objects have a source to compare; no name tie-break.
    return by_key(
        a, b,
        [](const OfItem& item, CoreString& key) {
            const OfObject* object = item.to_object();
            // False means no key, which places the record after those that have a source.
            if (!object || !object->is_instance() || !object->get_source()) return false;
            key = object->get_source()->get_full_name();
            return true;
        },
        false);
}

int GuiOfItemSpreadsheet::qsort_order_by_path_compare(const void* a, const void* b)
{
    return by_key(
        a, b,
        [](const OfItem& item, CoreString& key) {
            // An object takes its context's full name as key, and a context its own, so a context
            // and the objects directly in it share one key and are then ordered by name.
            if (const OfObject* object = item.to_object())
                key = object->get_context() ? object->get_context()->get_full_name() : object->get_name();
            else if (item.is_context()) key = item.get_full_name();
            else key = item.get_name();
            // Each item has a key here, so records without an item are the ones that presence puts
            // last.
            return true;
        },
        true);
}

int GuiOfItemSpreadsheet::qsort_order_by_has_object(const void* pa, const void* pb)
{
    const Record& a = record(pa);
    const Record& b = record(pb);
    // Reads the flag stored in the record instead of calling has_object for each comparison, so it
    // must be filled in before the sort.
    if (a.m_has_object != b.m_has_object) return a.m_has_object ? -1 : 1;
    return compare_names(a, b);
}

int GuiOfItemSpreadsheet::qsort_order_by_comment_compare(const void* a, const void* b)
{
    return by_key(
        a, b,
        [](const OfItem& item, CoreString& key) {
            // An empty comment still counts as a key, and it compares below any other text, so
            // such items come first, ordered by name.
            key = item.get_comment();
            return true;
        },
        true);
}

int GuiOfItemSpreadsheet::qsort_order_by_color_compare(const void* pa, const void* pb)
{
    const Record& a = record(pa);
    const Record& b = record(pb);
    const int presence = compare_presence(a.m_item != nullptr, b.m_item != nullptr);
    // Two records without an item stay equal, as do items of equal colour: names are not used
    // here, and the stable sort keeps their order.
    if (presence != -2) return presence;
    return sign(GuiItemDraw::compare_of_item_uicolor(*a.m_item, *b.m_item));
}

// The twins swap their operands, so ties reverse too.
#define QD_INVERSE_COMPARATOR(name)                                                                                   \
    int GuiOfItemSpreadsheet::name##_inv(const void* a, const void* b) { return name(b, a); }
// The swap also reverses the presence rule: if a has an item and b has none, the date twin returns
// 1 and b comes first. Fully equal records still give 0 and keep their order.
QD_INVERSE_COMPARATOR(qsort_order_by_name_compare)
QD_INVERSE_COMPARATOR(qsort_order_by_modified_date_compare)
QD_INVERSE_COMPARATOR(qsort_order_by_creation_date_compare)
QD_INVERSE_COMPARATOR(qsort_order_by_type_compare)
QD_INVERSE_COMPARATOR(qsort_order_by_source_compare)
QD_INVERSE_COMPARATOR(qsort_order_by_path_compare)
QD_INVERSE_COMPARATOR(qsort_order_by_has_object)
QD_INVERSE_COMPARATOR(qsort_order_by_comment_compare)
QD_INVERSE_COMPARATOR(qsort_order_by_color_compare)
#undef QD_INVERSE_COMPARATOR

void GuiOfItemSpreadsheet::sort_records(name_and_number_for_qsort** records, const unsigned& count,
                                        Comparator comparator)
{
    if (!records || !comparator || count < 2) return;
    // The array of pointers is sorted; the records themselves do not move.
    std::stable_sort(records, records + count, [comparator](Record* const& a, Record* const& b) {
        return comparator(&a, &b) < 0;
    });
}

// ---- The name column's sort cycle ----------------------------------------------------------------------------------

void GuiOfItemSpreadsheet::set_sort_type(const int& type)
{
    // Name and colour share one column, so a request for either while either is active advances a
    // cycle instead of setting that type. From name with order 0, repeated calls give name 1, name
    // -1, then colour; from colour 1 they give colour -1, then name 0. Two equal calls therefore
    // have different effects.
    const int current = get_sort_type();
    const bool name_or_colour = type == GuiBrowser::COLUMN_TYPE_NAME || type == GuiBrowser::COLUMN_TYPE_COLOR;
    if (!name_or_colour || (current != GuiBrowser::COLUMN_TYPE_NAME && current != GuiBrowser::COLUMN_TYPE_COLOR)) {
        GuiSpreadsheet::set_sort_type(type);
        return;
    }
    // The order steps 0, 1, -1 and back to 0: 1 + 1 = 2 is turned into -1. Reaching 0, which
    // happens from -1, is the signal to change between name and colour.
    int next = get_sort_order() + 1;
    if (next == 2) next = -1;
    if (next != 0) {
        set_sort_order(next);
    } else if (current == GuiBrowser::COLUMN_TYPE_NAME) {
        GuiSpreadsheet::set_sort_type(GuiBrowser::COLUMN_TYPE_COLOR);
    } else {
        GuiSpreadsheet::set_sort_type(GuiBrowser::COLUMN_TYPE_NAME);
        // Asked for after the type change, so that the return to name starts unsorted at 0.
        set_sort_order(0);
    }
}

const GuiImage* GuiOfItemSpreadsheet::get_sort_indicator(int raw_column) const
{
    // The base class handles all cases but an active colour sort, whose triangle has to appear on
    // the name column.
    if (get_sort_type() != GuiBrowser::COLUMN_TYPE_COLOR || get_sort_order() == 0)
        return GuiSpreadsheet::get_sort_indicator(raw_column);
    const CoreVector<GuiSpreadsheetHeaderData>& columns = get_columns();
    // The lower bound is tested before the cast, as a negative column would turn into a huge
    // unsigned value. Column 0 gets no triangle.
    if (raw_column < 1 || static_cast<unsigned>(raw_column) >= columns.get_count() ||
        columns[raw_column].get_sort_type() != GuiBrowser::COLUMN_TYPE_NAME)
        return nullptr;
    return get_sort_order() == -1 ? &GuiResource::small_left_triangle() : &GuiResource::small_right_triangle();
}

int GuiOfItemSpreadsheet::get_column_right_margin(int raw_column)
{
    // Room is kept for the colour indicator on the name column; other columns, column 0 and those
    // out of range get 0.
    const CoreVector<GuiSpreadsheetHeaderData>& columns = get_columns();
    if (raw_column < 1 || static_cast<unsigned>(raw_column) >= columns.get_count() ||
        columns[raw_column].get_sort_type() != GuiBrowser::COLUMN_TYPE_NAME)
        return 0;
    return GuiItemDraw::get_color_indicator_width(*this);
}

// ---- Column menu ---------------------------------------------------------------------------------------------------

bool GuiOfItemSpreadsheet::popup_column_menu(bool with_source)
{
    struct Entry {
        const char* name;
        int type;
    };
    const Entry entries[] = {{"Name", GuiBrowser::COLUMN_TYPE_NAME},
                             {"Type", GuiBrowser::COLUMN_TYPE_TYPE},
                             {"Source", GuiBrowser::COLUMN_TYPE_SOURCE},
                             {"Creation Date", GuiBrowser::COLUMN_TYPE_CREATION_DATE},
                             {"Modification Date", GuiBrowser::COLUMN_TYPE_MODIFIED_DATE},
                             {"Path", GuiBrowser::COLUMN_TYPE_PATH},
                             {"Comment", GuiBrowser::COLUMN_TYPE_COMMENT}};
    // The handle is asked again after the popup, since the menu may be gone by then.
    GuiWidgetHandle menu_handle(*new GuiMenu(this));
    GuiMenu& menu = *static_cast<GuiMenu*>(menu_handle.get());
    for (const Entry& entry : entries) {
        // Without its entry, the source column can be neither added nor removed from this menu.
        if (entry.type == GuiBrowser::COLUMN_TYPE_SOURCE && !with_source) continue;
        GuiMenuItem* item = menu.add_item(CoreString(entry.name));
        item->set_checkable(true);
        // The column type travels in the item's data pointer as an integer; it is cast back below
        // and is not an address to read.
        item->set_data(reinterpret_cast<void*>(static_cast<intptr_t>(entry.type)));
        // The name column cannot be switched off; the check on the chosen type below keeps the
        // same rule.
        if (entry.type == GuiBrowser::COLUMN_TYPE_NAME) item->disable();
    }
    // Ticks the entries whose columns are shown now. A column type without an entry matches
    // nothing.
    for (unsigned c = 0; c < get_column_count(); ++c) {
        const int type = get_column_sort_type(static_cast<int>(c));
        for (GuiMenuItem* item : menu.get_items())
            if (item->get_checkable() && static_cast<int>(reinterpret_cast<intptr_t>(item->get_data())) == type)
                item->check(true);
    }
    int x = 0, y = 0;
    Gui::get_mouse_screen_position(x, y);
    menu.popup(x, y);
    bool changed = false;
    // The menu reference and its items may be used after the popup only if the handle still gives
    // a menu; otherwise the result is false.
    if (GuiMenu* still = static_cast<GuiMenu*>(menu_handle.get())) {
        GuiMenuItem* chosen = still->get_last_selected_item();
        // With nothing chosen the type is -1 and no column changes.
        const int type = chosen ? static_cast<int>(reinterpret_cast<intptr_t>(chosen->get_data())) : -1;
        if (chosen && type != GuiBrowser::COLUMN_TYPE_NAME) {
            const GuiBrowser::ColumnType column_type = static_cast<GuiBrowser::ColumnType>(type);
            // The entry's state after the choice is the wanted one: checked adds the column,
            // unchecked removes it.
            changed = chosen->is_checked() ? add_column_type(type, GuiBrowser::get_browser_object_order_name(column_type))
                                           : remove_column_type(type);
        }
        // Comes last, because the chosen item belongs to the menu and is read above.
        still->destroy();
    }
    return changed;
}
