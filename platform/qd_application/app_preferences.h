#pragma once
// The application's preferences: categories of named items, each a bool, a
// whole number, a real number or a text, with its documentation, a tag that
// groups items across categories (the heads-up-display items carry "hud"),
// and a hidden flag for items the preference window does not show.
//
// A value that changes calls the item's callbacks (the one before with the
// item still holding the old value, the one after with the new) and then
// raises on the application "EVT_ID_APPLICATION_PREFERENCES_CHANGED" (data:
// the item), and for the category "scripting" also
// "EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED"; setting the value an item
// holds already does nothing. Values are read and written under a lock, so
// any thread may read; callbacks and events run on the writing thread,
// without the lock.
//
// The application declares the defaults below (user_interface:
// input_unit_mode 1, max_menu_items_count 25, sub_menu_show_delay 250 ms,
// the hidden color_scheme 0; scripting: highlight_words_on_cursor false).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_base/core_string.h"

class AppItemPreferences;
class EventObject;

typedef void (*AppPreferencesCallback)(AppItemPreferences& item);

class AppItemPreferences {
public:
    enum Type : int32_t { TYPE_BOOL = 0, TYPE_LONG = 1, TYPE_DOUBLE = 2, TYPE_STRING = 3 };

    const CoreString& get_category() const { return m_category; }
    const CoreString& get_name() const { return m_name; }
    const Type& get_type() const { return m_type; }
    const CoreString& get_doc() const { return m_doc; }
    void set_doc(const CoreString& doc) { m_doc = doc; }
    const CoreString& get_tag() const { return m_tag; }
    bool is_hidden() const { return m_hidden; }
    void set_hidden(const bool& hidden) { m_hidden = hidden; }

    // Read as the item's type allows: a bool reads as 0 or 1, a number as a
    // bool when not 0; a text reads as nothing else (false, 0, 0.0).
    bool get_bool_value() const;
    int32_t get_long_value() const;
    double get_double_value() const;
    CoreString get_string_value() const;
    // Written in the item's type; false (and nothing changed) when the type
    // cannot hold it (a text into a number, a number into a text).
    bool set_bool_value(const bool& value);
    bool set_long_value(const int32_t& value);
    bool set_double_value(const double& value);
    bool set_string_value(const CoreString& value);

private:
    friend class AppPreferences;
    friend class AppCategoryPreferences;
    struct Value {
        double number = 0.0;  // bool, long and double items
        CoreString text;      // string items
        bool operator==(const Value& other) const { return number == other.number && text == other.text; }
    };
    AppItemPreferences(class AppPreferences& owner, const CoreString& category, const CoreString& name,
                       const Type& type, const Value& value, AppPreferencesCallback before,
                       AppPreferencesCallback after, const CoreString& tag);
    Value read() const;
    bool change(const Value& value);

    AppPreferences& m_owner;
    CoreString m_category;
    CoreString m_name;
    Type m_type;
    Value m_value;
    AppPreferencesCallback m_before;
    AppPreferencesCallback m_after;
    CoreString m_tag;
    CoreString m_doc;
    bool m_hidden = false;
};

class AppCategoryPreferences {
public:
    const CoreString& get_name() const { return m_name; }
    bool item_exists(const CoreString& name) const { return get_item(name) != nullptr; }
    // Null when absent.
    AppItemPreferences* get_item(const CoreString& name) const;
    // In the order added.
    unsigned int get_item_count() const { return static_cast<unsigned int>(m_order.size()); }
    AppItemPreferences* get_item(const unsigned int& index) const;
    // An absent item reads false (0, 0.0, empty); writing it does nothing (false).
    bool get_bool_value(const CoreString& name) const;
    int32_t get_long_value(const CoreString& name) const;
    double get_double_value(const CoreString& name) const;
    CoreString get_string_value(const CoreString& name) const;
    bool set_bool_value(const CoreString& name, const bool& value);
    bool set_long_value(const CoreString& name, const int32_t& value);

private:
    friend class AppPreferences;
    explicit AppCategoryPreferences(const CoreString& name) : m_name(name) {}

    CoreString m_name;
    std::map<CoreString, std::unique_ptr<AppItemPreferences>> m_items;
    std::vector<AppItemPreferences*> m_order;
};

class AppPreferences {
public:
    static const char* const s_event_changed;            // "EVT_ID_APPLICATION_PREFERENCES_CHANGED"
    static const char* const s_event_scripting_changed;  // "EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED"

    // Events go to the application.
    explicit AppPreferences(EventObject& application);
    ~AppPreferences();
    AppPreferences(const AppPreferences&) = delete;
    AppPreferences& operator=(const AppPreferences&) = delete;

    // Declares an item (and its category when new). An item of that name
    // already in the category is kept as it is and returned: declaring is
    // idempotent and the value the user set survives.
    AppItemPreferences* add_bool(const CoreString& category, const CoreString& name, const bool& value,
                                 AppPreferencesCallback before, AppPreferencesCallback after, const CoreString& tag);
    AppItemPreferences* add_long(const CoreString& category, const CoreString& name, const int32_t& value,
                                 AppPreferencesCallback before, AppPreferencesCallback after, const CoreString& tag);
    AppItemPreferences* add_double(const CoreString& category, const CoreString& name, const double& value,
                                   AppPreferencesCallback before, AppPreferencesCallback after, const CoreString& tag);
    AppItemPreferences* add_string(const CoreString& category, const CoreString& name, const CoreString& value,
                                   AppPreferencesCallback before, AppPreferencesCallback after, const CoreString& tag);

    // Null when absent.
    AppCategoryPreferences* get_category(const CoreString& name) const;
    AppItemPreferences* get_item(const CoreString& category, const CoreString& name) const;
    // An absent item reads false (0, 0.0, empty); writing it does nothing (false).
    bool get_bool_value(const CoreString& category, const CoreString& name) const;
    int32_t get_long_value(const CoreString& category, const CoreString& name) const;
    double get_double_value(const CoreString& category, const CoreString& name) const;
    CoreString get_string_value(const CoreString& category, const CoreString& name) const;
    bool set_bool_value(const CoreString& category, const CoreString& name, const bool& value);
    bool set_long_value(const CoreString& category, const CoreString& name, const int32_t& value);
    bool set_double_value(const CoreString& category, const CoreString& name, const double& value);
    bool set_string_value(const CoreString& category, const CoreString& name, const CoreString& value);

    // The items of a tag, in the order declared.
    std::vector<AppItemPreferences*> get_items_of_tag(const CoreString& tag) const;

private:
    friend class AppItemPreferences;
    AppItemPreferences* add(const CoreString& category, const CoreString& name, const AppItemPreferences::Type& type,
                            const AppItemPreferences::Value& value, AppPreferencesCallback before,
                            AppPreferencesCallback after, const CoreString& tag);
    void changed(AppItemPreferences& item);

    EventObject& m_application;
    mutable std::mutex m_lock;  // values, and the tables while items are added
    std::map<CoreString, std::unique_ptr<AppCategoryPreferences>> m_categories;
    std::vector<AppItemPreferences*> m_order;
};
