/*
 * Keeps named, typed application preferences grouped by category, and tells the rest of the
 * application when one changes. AppPreferences owns the categories, a category owns its items, and
 * the setters at each of the three levels end in AppItemPreferences::change, which stores the
 * value, updates a mirrored attribute and reports to AppPreferences::changed. Values and the
 * category and order tables are guarded by one mutex in AppPreferences; callbacks and events run
 * after it is released. An item has to be declared with an add method before it can be set or
 * loaded. Saving writes the items that differ from their defaults, and loading feeds a text back
 * through the same setters.
 */
#include "qd_application/app_preferences.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <limits>

#include "qd_application/app_object.h"
#include "qd_events/event_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

// Sent by AppPreferences::changed with the item as data. This one goes out for any change, while
// the three below follow it for particular categories or items.
const char* const AppPreferences::s_event_changed = "EVT_ID_APPLICATION_PREFERENCES_CHANGED";
const char* const AppPreferences::s_event_scripting_changed = "EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED";
const char* const AppPreferences::s_event_image_view_hud_changed = "EVT_ID_APPLICATION_IMAGE_VIEW_HUD_CHANGED";
const char* const AppPreferences::s_event_default_node_state_changed = "EVT_ID_APPLICATION_DEFAULT_NODE_STATE_CHANGED";

namespace {

int32_t to_long(const double& value)
{
    // NaN is the one value not equal to itself. It has to be caught first, since it would pass
    // both limit tests below and its conversion to an integer is undefined.
    if (!(value == value)) return 0;
    const double rounded = std::round(value);
    // The limits are compared while the number is still a double, because casting an out-of-range
    // double to int32_t is undefined.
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
      m_after(after), m_tag(tag), m_default(value)
{
}

// Holds a number to the item's range when that range is enabled. With a range of 0 to 10, 12
// becomes 10 and -3 becomes 0. Bool items are exempt, as they store just 0 or 1. NaN fails both
// comparisons and would come out unchanged, so callers have to refuse it first.
double AppItemPreferences::clamp(const double& value) const
{
    if (!m_range_enabled || m_type == TYPE_BOOL) return value;
    return value < m_range[0] ? m_range[0] : value > m_range[1] ? m_range[1] : value;
}

void AppItemPreferences::add_preset(const CoreString& label, const CoreString& value)
{
    m_presets.emplace_back(label, value);
}

// An index past the end gives an empty string, so a caller need not check the count first.
CoreString AppItemPreferences::get_preset_label(const unsigned int& index) const
{
    return index < m_presets.size() ? m_presets[index].first : CoreString();
}

CoreString AppItemPreferences::get_preset_value(const unsigned int& index) const
{
    return index < m_presets.size() ? m_presets[index].second : CoreString();
}

// Accepts the limits in either order: (10, 0) is stored as 0 and 10. clamp relies on the lower one
// coming first. The current value is not adjusted here; the range takes effect at the next set,
// and only if it is enabled.
void AppItemPreferences::set_range(const double& min, const double& max)
{
    m_range[0] = min < max ? min : max;
    m_range[1] = min < max ? max : min;
}

// Ordered like the range above but kept apart from it: clamp does not look at these limits, so
// they do not restrict what can be stored.
void AppItemPreferences::set_ui_range(const double& min, const double& max)
{
    m_ui_range[0] = min < max ? min : max;
    m_ui_range[1] = min < max ? max : min;
}

// The validator is asked only by set_value_from_text, not by the typed setters. The data pointer
// is kept as given and handed back at each call, so what it points to must live as long as the
// validator is in use.
void AppItemPreferences::set_validator(AppPreferencesValidator validator, void* data)
{
    m_validator = validator;
    m_validator_data = data;
}

// The default is the value the item was declared with. get_text leaves out items for which this is
// true.
bool AppItemPreferences::is_default() const { return read() == m_default; }

// Copies the current value into the attribute in the item's own type. Strings and file paths both
// take the default branch.
void AppItemPreferences::write_attribute(OfAttr& attr) const
{
    switch (m_type) {
    case TYPE_BOOL: attr.set_bool(get_bool_value()); break;
    case TYPE_LONG: attr.set_long(get_long_value()); break;
    case TYPE_DOUBLE: attr.set_double(get_double_value()); break;
    default: attr.set_string(get_string_value()); break;
    }
}

OfObject* AppItemPreferences::get_object_category_from_vars()
{
    return m_owner.get_object_category_from_vars(m_category);
}

OfObject* AppCategoryPreferences::get_object_category_from_vars()
{
    return m_owner.get_object_category_from_vars(m_name);
}

// Finds the attribute that mirrors this item in the category's object, creating it on first
// request. Gives null when the category object cannot be had or the attribute cannot be added.
OfAttr* AppItemPreferences::get_item_attribute_from_vars()
{
    OfObject* object = m_owner.get_object_category_from_vars(m_category);
    if (!object) return nullptr;
    // Asked before it exists (a preference made a moment ago): no warning.
    if (OfAttr* there = object->attribute_exists(m_name)) {
        // From here on change() keeps the attribute up to date. Until someone asks for the
        // attribute, a change does not touch the variables at all.
        m_has_attribute = true;
        return there;
    }
    // A file path is text inside the item but gets a file attribute here; plain strings fall
    // through to the last case.
    const OfAttr::Type type = m_type == TYPE_BOOL     ? OfAttr::TYPE_BOOL
                              : m_type == TYPE_LONG   ? OfAttr::TYPE_LONG
                              : m_type == TYPE_DOUBLE ? OfAttr::TYPE_DOUBLE
                              : m_type == TYPE_OPEN_FILE ? OfAttr::TYPE_FILE
                                                         : OfAttr::TYPE_STRING;
    OfAttr* attr = object->add_attribute(m_name, type, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, CoreString());
    if (!attr) return nullptr;
    m_has_attribute = true;
    // A new attribute starts out with the item's current value, not its default. One that already
    // existed was returned above as it stood.
    write_attribute(*attr);
    return attr;
}

// Gives the value as text that set_value_from_text can read for bools: they are written as 1 or 0,
// not as words. Integers go through to_long, so they carry no decimal part.
CoreString AppItemPreferences::get_value_text() const
{
    const Value v = read();
    if (is_text()) return v.text;
    CoreString text;
    if (m_type == TYPE_BOOL) text += v.number != 0.0 ? "1" : "0";
    else if (m_type == TYPE_LONG) text += static_cast<int>(to_long(v.number));
    else text += v.number;
    return text;
}

// Parses a text by the item's type and passes it to the matching setter, so range, callbacks and
// events apply as for any other change. Returns false, with the value untouched, when the
// validator or the parsing refuses the text.
bool AppItemPreferences::set_value_from_text(const CoreString& given)
{
    // The validator works on this local copy, and the same copy is what gets parsed afterwards.
    CoreString text = given;
    if (m_validator && !m_validator(*this, text, m_validator_data)) return false;
    if (is_text()) return set_string_value(text);
    if (m_type == TYPE_BOOL) {
        // Case does not matter, so TRUE and Yes are accepted. Any other word or number, such as 2,
        // is refused rather than taken as true.
        const CoreString t = text.get_lower_case();
        if (t == "1" || t == "true" || t == "yes") return set_bool_value(true);
        if (t == "0" || t == "false" || t == "no") return set_bool_value(false);
        return false;
    }
    // strtod skips leading blanks by itself, so a leading space or tab has to be refused before it
    // is called.
    if (text.is_empty() || text[0] == ' ' || text[0] == '\t') return false;
    char* end = nullptr;
    // strtod reports overflow only through errno and does not clear it on success, so an older
    // error must be reset first.
    errno = 0;
    const double number = std::strtod(text.get_data(), &end);
    // The whole text must be used up: for "12px" the parse stops at the p and the text is refused.
    // 1e999 fails through errno, and "inf", which strtod accepts, fails the finite test.
    if (errno != 0 || end != text.get_data() + text.get_length() || !std::isfinite(number)) return false;
    // Integer items also go this way and are rounded there: "2.6" stores 3.
    return set_double_value(number);
}

// Takes the lock and returns a copy, so the value cannot change halfway through a comparison or
// conversion. The mutex is not recursive: a thread that already holds it must not call this or the
// getters built on it.
AppItemPreferences::Value AppItemPreferences::read() const
{
    const std::lock_guard<std::mutex> guard(m_owner.m_lock);
    return m_value;
}

bool AppItemPreferences::get_bool_value() const { return !is_text() && read().number != 0.0; }
int32_t AppItemPreferences::get_long_value() const { return is_text() ? 0 : to_long(read().number); }
double AppItemPreferences::get_double_value() const { return is_text() ? 0.0 : read().number; }
CoreString AppItemPreferences::get_string_value() const { return is_text() ? read().text : CoreString(); }

// The single path by which a new value is stored. The order is fixed: before callback, store,
// mirrored attribute, after callback, then the owner's notification. The before callback therefore
// still reads the old value, and the later steps read the new one.
bool AppItemPreferences::change(const Value& value)
{
    // Setting the same value again succeeds but runs no callback and raises no event. This also
    // ends the recursion when a callback sets the value that is already stored.
    if (read() == value) return true;
    if (m_before) m_before(*this);
    {
        // Held for the assignment alone. The callbacks and changed() read preferences and would
        // deadlock if the lock were still taken.
        const std::lock_guard<std::mutex> guard(m_owner.m_lock);
        m_value = value;
    }
    if (m_has_attribute)
        if (OfAttr* attr = get_item_attribute_from_vars()) write_attribute(*attr);
    if (m_after) m_after(*this);
    m_owner.changed(*this);
    return true;
}

// On a number item, true counts as 1 and false as 0, then held to the range: with an enabled range
// of 2 to 5, true stores 2. Text items refuse it.
bool AppItemPreferences::set_bool_value(const bool& value)
{
    if (is_text()) return false;
    Value v;
    v.number = clamp(value ? 1.0 : 0.0);
    return change(v);
}

bool AppItemPreferences::set_long_value(const int32_t& value)
{
    if (is_text()) return false;
    Value v;
    // For a bool item anything but zero is true, so -7 is stored as 1. This keeps the stored
    // number to 0 or 1.
    v.number = m_type == TYPE_BOOL ? (value != 0 ? 1.0 : 0.0) : clamp(static_cast<double>(value));
    // The range limits are doubles and may be fractional, so clamping can leave a fraction: with
    // an upper limit of 9.4, 20 becomes 9.4 and is then stored as 9.
    if (m_type == TYPE_LONG) v.number = static_cast<double>(to_long(v.number));
    return change(v);
}

bool AppItemPreferences::set_double_value(const double& value)
{
    // Infinity and NaN are refused here, before clamp, which would cut the first to a limit and
    // let the second through.
    if (is_text() || !std::isfinite(value)) return false;
    Value v;
    // Integer items are clamped first and rounded afterwards, so what is stored is a whole number.
    v.number = m_type == TYPE_BOOL ? (value != 0.0 ? 1.0 : 0.0)
               : m_type == TYPE_LONG ? static_cast<double>(to_long(clamp(value)))
                                     : clamp(value);
    return change(v);
}

// Takes strings and file paths alike. A number item refuses it; turning text into a number is the
// work of set_value_from_text.
bool AppItemPreferences::set_string_value(const CoreString& value)
{
    if (!is_text()) return false;
    Value v;
    v.text = value;
    return change(v);
}

// ---- Categories ------------------------------------------------------------------------------------

AppItemPreferences* AppCategoryPreferences::get_item(const CoreString& name) const
{
    const auto found = m_items.find(name);
    return found == m_items.end() ? nullptr : found->second.get();
}

// Indexes the items in the order they were declared; null past the end.
AppItemPreferences* AppCategoryPreferences::get_item(const unsigned int& index) const
{
    return index < m_order.size() ? m_order[index] : nullptr;
}

// The getters by name answer false, zero or an empty string for an unknown item, which looks the
// same as an item holding that value. Use get_item to tell them apart.
bool AppCategoryPreferences::get_bool_value(const CoreString& name) const
{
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

// Returns false both for an unknown name and for an item that refuses the value, such as a text
// item.
bool AppCategoryPreferences::set_bool_value(const CoreString& name, const bool& value)
{
    AppItemPreferences* item = get_item(name);
    return item && item->set_bool_value(value);
}

bool AppCategoryPreferences::set_long_value(const CoreString& name, const int32_t& value)
{
    AppItemPreferences* item = get_item(name);
    return item && item->set_long_value(value);
}

// Declaring through a category goes to the owner with the category's name, so the item also enters
// the owner's overall order, which saving and the tag search walk.
AppItemPreferences* AppCategoryPreferences::add_bool(const CoreString& name, const bool& value,
                                                    AppPreferencesCallback before, AppPreferencesCallback after,
                                                    const CoreString& tag)
{
    return m_owner.add_bool(m_name, name, value, before, after, tag);
}

AppItemPreferences* AppCategoryPreferences::add_long(const CoreString& name, const int32_t& value,
                                                    AppPreferencesCallback before, AppPreferencesCallback after,
                                                    const CoreString& tag)
{
    return m_owner.add_long(m_name, name, value, before, after, tag);
}

AppItemPreferences* AppCategoryPreferences::add_double(const CoreString& name, const double& value,
                                                      AppPreferencesCallback before, AppPreferencesCallback after,
                                                      const CoreString& tag)
{
    return m_owner.add_double(m_name, name, value, before, after, tag);
}

AppItemPreferences* AppCategoryPreferences::add_open_file(const CoreString& name, const CoreString& value,
                                                         AppPreferencesCallback before, AppPreferencesCallback after,
                                                         const CoreString& tag)
{
    AppItemPreferences::Value v;
    v.text = value;
    return m_owner.add(m_name, name, AppItemPreferences::TYPE_OPEN_FILE, v, before, after, tag);
}

// ---- Preferences -------------------------------------------------------------------------------------

AppPreferences::AppPreferences(AppObject& application) : m_application(application)
{
    add_long("user_interface", "input_unit_mode", 0, nullptr, nullptr, "")
        ->set_doc("Keep the unit of a number field when a number is typed without one.");
    add_long("user_interface", "max_menu_items_count", 25, nullptr, nullptr, "")
        ->set_doc("Most entries a menu category shows before it gets a sub-menu of its own.");
    AppItemPreferences* delay = add_long("user_interface", "sub_menu_show_delay", 250, nullptr, nullptr, "");
    delay->set_doc("Milliseconds before a sub-menu opens under the pointer.");
    delay->set_hidden(true);
    AppItemPreferences* scheme = add_long("user_interface", "color_scheme", 0, nullptr, nullptr, "");
    scheme->set_doc("The colour scheme of the interface.");
    scheme->set_hidden(true);
    // add_category returns the category that the lines above already created, so this item joins
    // the same group.
    AppItemPreferences* tags = add_category("user_interface")
                                   ->add_open_file("tags_list_file", "$ORVANTA_BIN_DIR/config/tag_list_preset.cfg",
                                                   nullptr, nullptr, "");
    tags->set_doc("Path to the tags list definition file.");
    tags->set_hidden(true);
    AppItemPreferences* highlight = add_bool("scripting", "highlight_words_on_cursor", true, nullptr, nullptr, "");
    highlight->set_doc("Highlight the other places of the word under the cursor.");
    highlight->set_hidden(true);
    add_bool("nodal_view", "smooth_transitions", true, nullptr, nullptr, "")
        ->set_doc("Animate the node graph's moves to a new view.");
    add_long("nodal_view", "default_node_state", 0, nullptr, nullptr, "")
        ->set_doc("How new node graph views show their nodes.");
    add_bool("nodal_view", "node_autozoom", false, nullptr, nullptr, "")
        ->set_doc("Zoom in on a node while its attributes are edited in the graph.");
    // How a new view starts its automatic evaluation: forced "1" paused or
    // "2" running, else by the default mode ("0" paused).
    AppItemPreferences* forced = add_string("evaluation", "forced_evaluation_state", "0", nullptr, nullptr, "");
    forced->set_doc("Forces the evaluation state of new views: 0 not forced, 1 paused, 2 running.");
    forced->set_hidden(true);
    AppItemPreferences* mode = add_string("evaluation", "default_evaluation_mode", "1", nullptr, nullptr, "");
    mode->set_doc("The evaluation mode of new views: 0 paused, 1 automatic.");
    mode->set_hidden(true);
}

AppPreferences::~AppPreferences() = default;

// Declares an item, creating its category if needed. The first declaration wins: adding
// max_menu_items_count again with 40 returns the existing item, still holding its value, and the
// new type, value, callbacks and tag are ignored. The initial value doubles as the default.
AppItemPreferences* AppPreferences::add(const CoreString& category, const CoreString& name,
                                        const AppItemPreferences::Type& type, const AppItemPreferences::Value& value,
                                        AppPreferencesCallback before, AppPreferencesCallback after,
                                        const CoreString& tag)
{
    // Held to the end, so two threads declaring the same item get the same one. The constructors
    // called below must not read a preference.
    const std::lock_guard<std::mutex> guard(m_lock);
    std::unique_ptr<AppCategoryPreferences>& slot = m_categories[category];
    if (!slot) slot.reset(new AppCategoryPreferences(*this, category));
    std::unique_ptr<AppItemPreferences>& item = slot->m_items[name];
    if (item) return item.get();
    item.reset(new AppItemPreferences(*this, category, name, type, value, before, after, tag));
    // The order lists hold plain pointers to items owned by the category's map. Code that removed
    // an item would have to take it out of both lists as well.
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
    // A default that is not finite becomes 0, matching set_double_value, which does not let such a
    // number in later.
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

// Finds or creates, so asking twice gives the same category. An empty name gives null.
AppCategoryPreferences* AppPreferences::add_category(const CoreString& name)
{
    if (name.is_empty()) return nullptr;
    const std::lock_guard<std::mutex> guard(m_lock);
    std::unique_ptr<AppCategoryPreferences>& slot = m_categories[name];
    if (!slot) slot.reset(new AppCategoryPreferences(*this, name));
    return slot.get();
}

AppCategoryPreferences* AppPreferences::get_category(const CoreString& name) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_categories.find(name);
    return found == m_categories.end() ? nullptr : found->second.get();
}

// Both lookups happen under one lock. The returned pointer is used after it is released, which
// works because items stay at their address in the map's unique_ptr.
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

// Finds or builds the object that shows a category among the factory's variables. It works in
// steps, each created only if missing: the variables, a reference variable named after the
// category, then a Generic object it points to. Null means a step was not possible.
OfObject* AppPreferences::get_object_category_from_vars(const CoreString& category)
{
    // Only declared categories get an object; a mistyped name does not leave a variable behind.
    if (!get_category(category)) return nullptr;
    OfObjectFactory& factory = m_application.get_factory();
    // The variables are generic objects: without the class there are none.
    if (!factory.get_classes().exists("Generic")) return nullptr;
    if (!factory.find_vars()) factory.init_vars();
    OfVars* vars = factory.find_vars();
    if (!vars) return nullptr;
    OfAttr* attr = vars->get(category);
    if (!attr) attr = vars->add(OfVars::TYPE_APP_PREFS, category, OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                OfAttr::VISUAL_HINT_DEFAULT);
    // A variable of this name may already exist with another type. It is left alone and the
    // category gets no object.
    if (!attr || attr->get_type() != OfAttr::TYPE_REFERENCE) return nullptr;
    if (OfObject* object = attr->get_object(0)) return object;
    // The object is embedded beside the variable, in the object that holds it, and then set as the
    // variable's reference.
    OfObject* object = attr->get_parent_object()->add_embedded_object(category, "Generic", nullptr, 0);
    if (!object) return nullptr;
    attr->set_object(object, 0, nullptr, OfAttr::CyclicCheckInfo(OfAttr::CyclicCheckInfo::NO_CHECK));
    return object;
}

// Lists matching items in declaration order, or nothing if none match. The pointers remain owned
// by the preferences, so the caller must not delete them.
std::vector<AppItemPreferences*> AppPreferences::get_items_of_tag(const CoreString& tag) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    std::vector<AppItemPreferences*> items;
    for (AppItemPreferences* item : m_order)
        if (item->get_tag() == tag) items.push_back(item);
    return items;
}

// Runs as the last step of a change, with the new value stored and no lock held. The category's
// callback comes first, then the general event, then at most one specific event. Changing
// smooth_transitions raises just the general one, while default_node_state in the same category
// raises two.
void AppPreferences::changed(AppItemPreferences& item)
{
    AppCategoryPreferences* category = get_category(item.get_category());
    if (AppPreferencesChangeCallback callback = category ? category->m_change : nullptr)
        callback(m_application, *this, item.get_category(), item.get_name());
    m_application.raise_event(EventObject::EventInfo(s_event_changed, &item));
    if (item.get_category() == "scripting")
        m_application.raise_event(EventObject::EventInfo(s_event_scripting_changed, &item));
    else if (item.get_category() == "image_view")
        m_application.raise_event(EventObject::EventInfo(s_event_image_view_hud_changed, &item));
    else if (item.get_category() == "nodal_view" && item.get_name() == "default_node_state")
        m_application.raise_event(EventObject::EventInfo(s_event_default_node_state_changed, &item));
}

// ---- The file ---------------------------------------------------------------------------------------

namespace {

const char* const s_pref_entry = "pref";
// 16 shifted left by 20 is 16777216 bytes. The limit also keeps a file's size within the unsigned
// int length that load_text takes.
constexpr unsigned long long s_max_file_size = 16ull << 20;

}  // namespace

// No separator is added between the two parts, so the configured path has to end with its own.
CoreString AppPreferences::get_filename() const { return m_application.get_config().get_app_prefs_path() + "preferences"; }

// Writes an entry with three values, category, name and value, for each item that is not at its
// default. Changing max_menu_items_count to 30 gives a pref entry with user_interface,
// max_menu_items_count and 30. load_text expects exactly this shape.
CoreString AppPreferences::get_text() const
{
    ParserGroup group;
    std::vector<AppItemPreferences*> items;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // The list is copied and the lock released before the loop, because is_default and the
        // getters take the same lock for each item.
        items = m_order;
    }
    for (const AppItemPreferences* item : items) {
        if (item->is_default()) continue;
        ParserEntry* entry = group.add_entry(s_pref_entry);
        entry->add_string(item->get_category());
        entry->add_string(item->get_name());
        switch (item->get_type()) {
        case AppItemPreferences::TYPE_BOOL: entry->add_bool(item->get_bool_value()); break;
        case AppItemPreferences::TYPE_LONG: entry->add_int(item->get_long_value()); break;
        case AppItemPreferences::TYPE_DOUBLE: entry->add_double(item->get_double_value()); break;
        default: entry->add_string(item->get_string_value()); break;
        }
    }
    CoreString text;
    group.get_text(text, false, true, 0);
    return text;
}

// Creates the target folder if needed, then parses the text into a group for ParserFile to write.
// Returns false if the folder, the parse or the write fails.
bool AppPreferences::save(const CoreString& path) const
{
    const CoreString folder = SysFilesystem::get_folder(path);
    if (!folder.is_empty() && !SysFilesystem::folder_exists(folder) && !SysFilesystem::create_folder(folder, true))
        return false;
    const CoreString text = get_text();
    ParserGroup* root = new ParserGroup();
    // An empty text skips the parse, but the file is still written, so values saved earlier do not
    // linger after a return to the defaults.
    if (!text.is_empty() && !root->set_text(text, default_parser_serial_version, nullptr)) {
        delete root;
        return false;
    }
    ParserFile file(*root);
    return file.write(ParserFile::MODE_TEXT, path, CoreString());
}

// Applies saved entries in two passes, first checking them all, then setting them. Items the text
// does not name keep their current value. Loaded values go through the ordinary setters, so they
// are held to their ranges and raise the usual callbacks and events, but the validator is not
// asked.
bool AppPreferences::load_text(const char* text, const unsigned int& length)
{
    bool blank = true;
    for (unsigned int i = 0; i < length && blank; ++i)
        blank = text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r';
    // An empty or blank text counts as a successful load that changes nothing.
    if (blank) return true;
    ParserGroup group;
    if (!group.set_text(text, length, default_parser_serial_version, nullptr)) return false;
    // Checked whole first: a malformed file changes nothing.
    for (const ParserEntry* entry : group.get_all_entries()) {
        if (!entry) return false;
        if (entry->get_name().begins_with("#")) continue;  // header lines
        // One entry with another name, another number of values, or a category or name that is not
        // a string rejects the whole text.
        if (entry->get_name() != s_pref_entry || entry->get_value_count() != 3 || !entry->is_value_string(0) ||
            !entry->is_value_string(1))
            return false;
        // A "nan" is a double of no number: skipped below, as a text for a number is.
        if (!entry->is_value_bool(2) && !entry->is_value_int(2) &&
            entry->get_value_type(2) != ParserValue::TYPE_DOUBLE && !entry->is_value_string(2))
            return false;
    }
    // Entries are applied in file order, so the last of two entries for the same item wins.
    // Callbacks run in between, when later entries are not applied yet.
    for (const ParserEntry* entry : group.get_all_entries()) {
        if (entry->get_name().begins_with("#")) continue;
        AppItemPreferences* item = get_item(entry->get_string(0), entry->get_string(1));
        if (!item) continue;  // not declared (any more): skipped
        // The value must fit the declared type. One of another kind, such as a string for an
        // integer item, is passed over without failing the load.
        switch (item->get_type()) {
        case AppItemPreferences::TYPE_BOOL:
            if (entry->is_value_bool(2)) item->set_bool_value(entry->get_bool(2));
            break;
        case AppItemPreferences::TYPE_LONG:
            if (entry->is_value_int(2)) item->set_long_value(entry->get_int(2));
            break;
        case AppItemPreferences::TYPE_DOUBLE:
            // A whole number is accepted for a double item, so a 3 typed without decimals still
            // loads.
            if (entry->is_value_int(2)) item->set_double_value(entry->get_int(2));
            else if (entry->is_value_double(2)) item->set_double_value(entry->get_double(2));
            break;
        default:
            if (entry->is_value_string(2)) item->set_string_value(entry->get_string(2));
            break;
        }
    }
    return true;
}

// Reads the whole file into memory before anything is parsed. Returns false for a missing,
// oversized or unreadable file, with the preferences unchanged. An empty file loads successfully
// through the blank test in load_text.
bool AppPreferences::load(const CoreString& path)
{
    if (!SysFilesystem::is_regular_file(path)) return false;
    const unsigned long long size = SysFilesystem::get_file_size(path);
    if (size > s_max_file_size) return false;
    SysFile file;
    if (!file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) return false;
    // The nothrow form gives null when memory runs out, so this becomes an ordinary failed load
    // instead of an exception.
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size + 1]);
    if (!bytes) return false;
    const long long read = file.read(bytes.get(), 1, static_cast<long long>(size));
    file.close();
    // A short read is refused, as a text cut off between two entries could still parse and be
    // applied in part.
    if (read != static_cast<long long>(size)) return false;
    return load_text(bytes.get(), static_cast<unsigned int>(size));
}
