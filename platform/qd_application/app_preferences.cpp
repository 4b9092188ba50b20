/*
 * Holds typed preference values, grouped by category, and tells the application object when one
 * changes. A lookup by category and name finds the item under the owner's m_lock, lets go of it,
 * and the item then takes the same lock to read or store its value. Setters first convert to the
 * item's own type, then pass through change, which runs the callbacks and has the owner raise the
 * events. The lock is not held during callbacks and events, so these can read preferences
 * themselves.
 */
#include "qd_application/app_preferences.h"

#include <cmath>
#include <limits>

#include "qd_events/event_object.h"

// Event raised for each stored change; the one below follows it for items of the "scripting"
// category.
const char* const AppPreferences::s_event_changed = "EVT_ID_APPLICATION_PREFERENCES_CHANGED";
const char* const AppPreferences::s_event_scripting_changed = "EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED";

namespace {

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3) and clamps to the int32_t range, so
// 3e9 gives 2147483647.
int32_t to_long(const double& value)
{
    // NaN is the one value unequal to itself. It would pass both range tests below and reach the
    // cast, which is undefined for it.
    if (!(value == value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (rounded >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

}  // namespace

// ---- Items ---------------------------------------------------------------------------------------

AppItemPreferences::AppItemPreferences(AppPreferences& owner, const CoreString& category, const CoreString& name,
                                       const Type& type, const Value& value, AppPreferencesCallback before,
                                       AppPreferencesCallback after, const CoreString& tag)
    : m_owner(owner), m_category(category), m_name(name), m_type(type), m_value(value), m_before(before),
      m_after(after), m_tag(tag)
{
}

// Returns a copy, so the caller works on it after the lock is gone. Don't call this with m_lock
// held: the mutex is not recursive.
AppItemPreferences::Value AppItemPreferences::read() const
{
    const std::lock_guard<std::mutex> guard(m_owner.m_lock);
    return m_value;
}

// The numeric kinds share one double, so these getters convert freely between bool, long and
// double. A string item answers false or zero here and its text is not parsed; a numeric item
// answers the string getter with an empty string.
bool AppItemPreferences::get_bool_value() const { return m_type != TYPE_STRING && read().number != 0.0; }
int32_t AppItemPreferences::get_long_value() const { return m_type == TYPE_STRING ? 0 : to_long(read().number); }
double AppItemPreferences::get_double_value() const { return m_type == TYPE_STRING ? 0.0 : read().number; }
CoreString AppItemPreferences::get_string_value() const { return m_type == TYPE_STRING ? read().text : CoreString(); }

// The one way a setter stores a value. The order is fixed: the before callback still reads the old
// value, the after callback and the event handlers read the new one.
bool AppItemPreferences::change(const Value& value)
{
    // Setting the value already held counts as success but runs no callback and raises no event.
    if (read() == value) return true;
    if (m_before) m_before(*this);
    {
        // The lock covers just the assignment. Were it held over the callbacks, one that reads
        // this item would lock the mutex a second time.
        const std::lock_guard<std::mutex> guard(m_owner.m_lock);
        m_value = value;
    }
    if (m_after) m_after(*this);
    m_owner.changed(*this);
    return true;
}

// Also works on long and double items, which then hold 1 or 0. String items refuse.
bool AppItemPreferences::set_bool_value(const bool& value)
{
    if (m_type == TYPE_STRING) return false;
    Value v;
    v.number = value ? 1.0 : 0.0;
    return change(v);
}

bool AppItemPreferences::set_long_value(const int32_t& value)
{
    if (m_type == TYPE_STRING) return false;
    Value v;
    // A bool item stores exactly 1 or 0. Setting 5 on one that is already true is thus no change
    // and raises nothing.
    v.number = m_type == TYPE_BOOL ? (value != 0 ? 1.0 : 0.0) : static_cast<double>(value);
    return change(v);
}

// Refuses NaN and infinities, leaving the old value in place.
bool AppItemPreferences::set_double_value(const double& value)
{
    if (m_type == TYPE_STRING || !std::isfinite(value)) return false;
    Value v;
    // Converted before change compares: on a long item holding 3, setting 2.6 rounds to 3 and
    // counts as no change. On a bool item 0.4 becomes 1, as it is not zero.
    v.number = m_type == TYPE_BOOL ? (value != 0.0 ? 1.0 : 0.0)
               : m_type == TYPE_LONG ? static_cast<double>(to_long(value))
                                     : value;
    return change(v);
}

bool AppItemPreferences::set_string_value(const CoreString& value)
{
    // Numeric items refuse text; it is not parsed into a number.
    if (m_type != TYPE_STRING) return false;
    Value v;
    v.text = value;
    return change(v);
}

// ---- Categories ------------------------------------------------------------------------------------

AppItemPreferences* AppCategoryPreferences::get_item(const CoreString& name) const
{
    // Takes no lock, because AppPreferences::get_item calls it with m_lock already held.
    const auto found = m_items.find(name);
    return found == m_items.end() ? nullptr : found->second.get();
}

AppItemPreferences* AppCategoryPreferences::get_item(const unsigned int& index) const
{
    // The index follows the order in which the items were added, not their names; past the end the
    // result is null.
    return index < m_order.size() ? m_order[index] : nullptr;
}

bool AppCategoryPreferences::get_bool_value(const CoreString& name) const
{
    // An unknown name reads as false, the same as an item set to false; use get_item to tell them
    // apart. The other getters do likewise with zero or an empty string.
    const AppItemPreferences* item = get_item(name);
    return item && item->get_bool_value();
}

int32_t AppCategoryPreferences::get_long_value(const CoreString& name) const
{
    const AppItemPreferences* item = get_item(name);
    return item ? item->get_long_value() : 0;
}

double AppCategoryPreferences::get_double_value(const CoreString& name) const
{
    const AppItemPreferences* item = get_item(name);
    return item ? item->get_double_value() : 0.0;
}

CoreString AppCategoryPreferences::get_string_value(const CoreString& name) const
{
    const AppItemPreferences* item = get_item(name);
    return item ? item->get_string_value() : CoreString();
}

bool AppCategoryPreferences::set_bool_value(const CoreString& name, const bool& value)
{
    // Setting does not create items: an unknown name returns false, as does a string item.
    AppItemPreferences* item = get_item(name);
    return item && item->set_bool_value(value);
}

bool AppCategoryPreferences::set_long_value(const CoreString& name, const int32_t& value)
{
    AppItemPreferences* item = get_item(name);
    return item && item->set_long_value(value);
}

// ---- Preferences -------------------------------------------------------------------------------------

AppPreferences::AppPreferences(EventObject& application) : m_application(application)
{
    // These built-in items exist once the constructor is done. A later add of the same category
    // and name gets the item made here, with its value.
    add_long("user_interface", "input_unit_mode", 1, nullptr, nullptr, "")
        ->set_doc("Keep the unit of a number field when a number is typed without one.");
    add_long("user_interface", "max_menu_items_count", 25, nullptr, nullptr, "")
        ->set_doc("Most entries a menu category shows before it gets a sub-menu of its own.");
    add_long("user_interface", "sub_menu_show_delay", 250, nullptr, nullptr, "")
        ->set_doc("Milliseconds before a sub-menu opens under the pointer.");
    // Kept in a variable because two settings follow.
    AppItemPreferences* scheme = add_long("user_interface", "color_scheme", 0, nullptr, nullptr, "");
    scheme->set_doc("The colour scheme of the interface.");
    scheme->set_hidden(true);
    add_bool("scripting", "highlight_words_on_cursor", false, nullptr, nullptr, "")
        ->set_doc("Highlight the other places of the word under the cursor.");
}

AppPreferences::~AppPreferences() = default;

// Finds or makes the item; the result is not null. The category is made on first use. No callback
// runs and no event is raised for the starting value.
AppItemPreferences* AppPreferences::add(const CoreString& category, const CoreString& name,
                                        const AppItemPreferences::Type& type, const AppItemPreferences::Value& value,
                                        AppPreferencesCallback before, AppPreferencesCallback after,
                                        const CoreString& tag)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    std::unique_ptr<AppCategoryPreferences>& slot = m_categories[category];
    if (!slot) slot.reset(new AppCategoryPreferences(category));
    std::unique_ptr<AppItemPreferences>& item = slot->m_items[name];
    // An existing item wins, and the type, value, callbacks and tag passed in are dropped. Adding
    // "max_menu_items_count" again with 40 returns the item that holds 25, or what it was set to
    // since.
    if (item) return item.get();
    item.reset(new AppItemPreferences(*this, category, name, type, value, before, after, tag));
    // The map entry owns the item and the order lists just point to it. The item is a separate
    // heap object, so these pointers survive growth of the maps and vectors.
    slot->m_order.push_back(item.get());
    m_order.push_back(item.get());
    return item.get();
}

AppItemPreferences* AppPreferences::add_bool(const CoreString& category, const CoreString& name, const bool& value,
                                             AppPreferencesCallback before, AppPreferencesCallback after,
                                             const CoreString& tag)
{
    AppItemPreferences::Value v;
    v.number = value ? 1.0 : 0.0;
    return add(category, name, AppItemPreferences::TYPE_BOOL, v, before, after, tag);
}

AppItemPreferences* AppPreferences::add_long(const CoreString& category, const CoreString& name, const int32_t& value,
                                             AppPreferencesCallback before, AppPreferencesCallback after,
                                             const CoreString& tag)
{
    AppItemPreferences::Value v;
    v.number = static_cast<double>(value);
    return add(category, name, AppItemPreferences::TYPE_LONG, v, before, after, tag);
}

AppItemPreferences* AppPreferences::add_double(const CoreString& category, const CoreString& name,
                                               const double& value, AppPreferencesCallback before,
                                               AppPreferencesCallback after, const CoreString& tag)
{
    AppItemPreferences::Value v;
    // A start value that is not finite becomes 0, in line with set_double_value, which refuses
    // such values.
    v.number = std::isfinite(value) ? value : 0.0;
    return add(category, name, AppItemPreferences::TYPE_DOUBLE, v, before, after, tag);
}

AppItemPreferences* AppPreferences::add_string(const CoreString& category, const CoreString& name,
                                               const CoreString& value, AppPreferencesCallback before,
                                               AppPreferencesCallback after, const CoreString& tag)
{
    AppItemPreferences::Value v;
    v.text = value;
    return add(category, name, AppItemPreferences::TYPE_STRING, v, before, after, tag);
}

AppCategoryPreferences* AppPreferences::get_category(const CoreString& name) const
{
    // The lock guards the search for the category and is released on return.
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_categories.find(name);
    return found == m_categories.end() ? nullptr : found->second.get();
}

// Null when the category or the name is unknown. The lock ends with this call, which lets the
// getters and setters below go on to the item, where it is taken again.
AppItemPreferences* AppPreferences::get_item(const CoreString& category, const CoreString& name) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_categories.find(category);
    return found == m_categories.end() ? nullptr : found->second->get_item(name);
}

bool AppPreferences::get_bool_value(const CoreString& category, const CoreString& name) const
{
    const AppItemPreferences* item = get_item(category, name);
    return item && item->get_bool_value();
}

int32_t AppPreferences::get_long_value(const CoreString& category, const CoreString& name) const
{
    const AppItemPreferences* item = get_item(category, name);
    return item ? item->get_long_value() : 0;
}

double AppPreferences::get_double_value(const CoreString& category, const CoreString& name) const
{
    const AppItemPreferences* item = get_item(category, name);
    return item ? item->get_double_value() : 0.0;
}

CoreString AppPreferences::get_string_value(const CoreString& category, const CoreString& name) const
{
    const AppItemPreferences* item = get_item(category, name);
    return item ? item->get_string_value() : CoreString();
}

bool AppPreferences::set_bool_value(const CoreString& category, const CoreString& name, const bool& value)
{
    // False means that no such item exists or that its type refuses the value; an unchanged value
    // still gives true.
    AppItemPreferences* item = get_item(category, name);
    return item && item->set_bool_value(value);
}

bool AppPreferences::set_long_value(const CoreString& category, const CoreString& name, const int32_t& value)
{
    AppItemPreferences* item = get_item(category, name);
    return item && item->set_long_value(value);
}

bool AppPreferences::set_double_value(const CoreString& category, const CoreString& name, const double& value)
{
    AppItemPreferences* item = get_item(category, name);
    return item && item->set_double_value(value);
}

bool AppPreferences::set_string_value(const CoreString& category, const CoreString& name, const CoreString& value)
{
    AppItemPreferences* item = get_item(category, name);
    return item && item->set_string_value(value);
}

// Items come in the order they were added, across categories. The list is a copy, so later
// additions don't appear in it.
std::vector<AppItemPreferences*> AppPreferences::get_items_of_tag(const CoreString& tag) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    std::vector<AppItemPreferences*> items;
    for (AppItemPreferences* item : m_order)
        if (item->get_tag() == tag) items.push_back(item);
    return items;
}

// Called by change once the value is stored and the after callback has run, with m_lock free. A
// change of "highlight_words_on_cursor" raises both events, one of "sub_menu_show_delay" just the
// first.
void AppPreferences::changed(AppItemPreferences& item)
{
    m_application.raise_event(EventObject::EventInfo(s_event_changed, &item));
    if (item.get_category() == "scripting")
        m_application.raise_event(EventObject::EventInfo(s_event_scripting_changed, &item));
}
