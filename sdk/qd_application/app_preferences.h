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
// "EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED", for an item of "image_view"
// (the image view's heads-up display) "EVT_ID_APPLICATION_IMAGE_VIEW_HUD_CHANGED"
// and for "default_node_state" of "nodal_view"
// "EVT_ID_APPLICATION_DEFAULT_NODE_STATE_CHANGED"; setting the value an item
// holds already does nothing. Values are read and written under a lock, so
// any thread may read; callbacks and events run on the writing thread,
// without the lock.
//
// An item may carry presets (label and value text, in order), a range and
// an interface range (each with its enable flag; a value set or loaded
// outside an enabled range is clamped to it), a value hint, hidden and
// read-only flags (for the editor: code may still set the value) and a
// validator that may rewrite or refuse a value text before it is set
// from text. A category may have one change callback, called with the
// category's and the item's names after each change of its items.
//
// The preferences file (save, load) is a serial text of entries
//     pref "user_interface" "max_menu_items_count" 25
// one per item that is not at its default; loading sets the items the
// file names (unknown categories and items, and values of another type,
// are skipped) and refuses a malformed file whole.
//
// The application declares the defaults below (user_interface:
// input_unit_mode 0, max_menu_items_count 25, the hidden
// sub_menu_show_delay 250 ms and color_scheme 0; scripting: the hidden
// highlight_words_on_cursor true; nodal_view: smooth_transitions true,
// default_node_state 0, node_autozoom false).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_base/core_string.h"

class AppItemPreferences;
class AppObject;
class AppPreferences;
class OfAttr;
class OfObject;

typedef void (*AppPreferencesCallback)(AppItemPreferences& item);
// A category's change callback: the application, the preferences, the
// category's and the item's names; its result is not used.
typedef bool (*AppPreferencesChangeCallback)(AppObject& app, AppPreferences& preferences, CoreString category,
                                             CoreString item);
// May rewrite the value text; false refuses it.
typedef bool (*AppPreferencesValidator)(AppItemPreferences& item, CoreString& value, void* data);

class AppItemPreferences {
public:
    enum Type : int32_t { TYPE_BOOL = 0, TYPE_LONG = 1, TYPE_DOUBLE = 2, TYPE_STRING = 3, TYPE_OPEN_FILE = 4 };

    const CoreString& get_category() const { return m_category; }
    const CoreString& get_name() const { return m_name; }
    const Type& get_type() const { return m_type; }
    const CoreString& get_doc() const { return m_doc; }
    void set_doc(const CoreString& doc) { m_doc = doc; }
    const CoreString& get_tag() const { return m_tag; }
    bool is_hidden() const { return m_hidden; }
    void set_hidden(const bool& hidden) { m_hidden = hidden; }
    bool is_read_only() const { return m_read_only; }
    void set_read_only(const bool& read_only) { m_read_only = read_only; }
    const CoreString& get_hint() const { return m_hint; }
    void set_hint(const CoreString& hint) { m_hint = hint; }

    // ---- Presets ----------------------------------------------------------------------
    void add_preset(const CoreString& label, const CoreString& value);
    unsigned int get_preset_count() const { return static_cast<unsigned int>(m_presets.size()); }
    // Empty past the count.
    CoreString get_preset_label(const unsigned int& index) const;
    CoreString get_preset_value(const unsigned int& index) const;

    // ---- Ranges -----------------------------------------------------------------------
    void set_range(const double& min, const double& max);
    void enable_range(const bool& enabled) { m_range_enabled = enabled; }
    bool is_range_enabled() const { return m_range_enabled; }
    const double& get_range_min() const { return m_range[0]; }
    const double& get_range_max() const { return m_range[1]; }
    void set_ui_range(const double& min, const double& max);
    void enable_ui_range(const bool& enabled) { m_ui_range_enabled = enabled; }
    bool is_ui_range_enabled() const { return m_ui_range_enabled; }
    const double& get_ui_range_min() const { return m_ui_range[0]; }
    const double& get_ui_range_max() const { return m_ui_range[1]; }

    void set_validator(AppPreferencesValidator validator, void* data);
    // The value from text, through the validator (for a number, the whole
    // text must be the number; a bool reads 0, 1, true, false, yes, no);
    // false when refused or unreadable.
    bool set_value_from_text(const CoreString& text);
    // The value as text (a bool as 0 or 1, numbers as their shortest text).
    CoreString get_value_text() const;
    bool is_default() const;

    // The framework attribute behind the item: an attribute of the item's
    // name and type on its category's framework object, made on first
    // request with the item's value; every change of the item is written
    // to it (edits go through the item). Null when the category has no
    // framework object.
    OfAttr* get_item_attribute_from_vars();
    // The framework object of the item's category (AppPreferences').
    OfObject* get_object_category_from_vars();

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
    AppItemPreferences(AppPreferences& owner, const CoreString& category, const CoreString& name, const Type& type,
                       const Value& value, AppPreferencesCallback before, AppPreferencesCallback after,
                       const CoreString& tag);
    Value read() const;
    bool change(const Value& value);
    bool is_text() const { return m_type == TYPE_STRING || m_type == TYPE_OPEN_FILE; }
    void write_attribute(OfAttr& attr) const;
    double clamp(const double& value) const;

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
    bool m_read_only = false;
    CoreString m_hint;
    Value m_default;
    std::vector<std::pair<CoreString, CoreString>> m_presets;
    double m_range[2] = {0.0, 0.0};
    bool m_range_enabled = false;
    double m_ui_range[2] = {0.0, 0.0};
    bool m_ui_range_enabled = false;
    AppPreferencesValidator m_validator = nullptr;
    void* m_validator_data = nullptr;
    bool m_has_attribute = false;  // made on the category's object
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

    // Declares an item of the category (as AppPreferences' add_* do).
    AppItemPreferences* add_bool(const CoreString& name, const bool& value, AppPreferencesCallback before,
                                 AppPreferencesCallback after, const CoreString& tag = CoreString());
    AppItemPreferences* add_long(const CoreString& name, const int32_t& value, AppPreferencesCallback before,
                                 AppPreferencesCallback after, const CoreString& tag = CoreString());
    AppItemPreferences* add_double(const CoreString& name, const double& value, AppPreferencesCallback before,
                                   AppPreferencesCallback after, const CoreString& tag = CoreString());
    // A path to a file to open (a text item).
    AppItemPreferences* add_open_file(const CoreString& name, const CoreString& value, AppPreferencesCallback before,
                                      AppPreferencesCallback after, const CoreString& tag = CoreString());
    // The category's framework object (AppPreferences').
    OfObject* get_object_category_from_vars();
    // The category's one change callback (null removes it).
    void connect_attrs_change(AppPreferencesChangeCallback callback) { m_change = callback; }

private:
    friend class AppPreferences;
    AppCategoryPreferences(AppPreferences& owner, const CoreString& name) : m_owner(owner), m_name(name) {}

    AppPreferences& m_owner;
    CoreString m_name;
    AppPreferencesChangeCallback m_change = nullptr;
    std::map<CoreString, std::unique_ptr<AppItemPreferences>> m_items;
    std::vector<AppItemPreferences*> m_order;
};

class AppPreferences {
public:
    static const char* const s_event_changed;            // "EVT_ID_APPLICATION_PREFERENCES_CHANGED"
    static const char* const s_event_scripting_changed;  // "EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED"
    static const char* const s_event_image_view_hud_changed;       // "EVT_ID_APPLICATION_IMAGE_VIEW_HUD_CHANGED"
    static const char* const s_event_default_node_state_changed;  // "EVT_ID_APPLICATION_DEFAULT_NODE_STATE_CHANGED"

    // Events go to the application.
    explicit AppPreferences(AppObject& application);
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

    // The category, made when missing.
    AppCategoryPreferences* add_category(const CoreString& name);
    bool category_exists(const CoreString& name) const { return get_category(name) != nullptr; }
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

    // The framework object of the category: an embedded object of class
    // "Generic", named after the category, under the application's
    // preference variables, made on first request. Null for a category not
    // declared or without that class.
    OfObject* get_object_category_from_vars(const CoreString& category);

    // The items of a tag, in the order declared.
    std::vector<AppItemPreferences*> get_items_of_tag(const CoreString& tag) const;

    // ---- The file -----------------------------------------------------------------------
    // "preferences" in the application's preferences folder.
    CoreString get_filename() const;
    // Writes the items not at their default (the folder made when
    // missing), beside the file and renamed over it; false on failure, the
    // previous file then kept.
    bool save(const CoreString& path) const;
    CoreString get_text() const;
    // false (nothing changed) for a missing file, a path that is not a
    // regular file, a file above 16 MB, or a malformed file.
    bool load(const CoreString& path);
    bool load_text(const char* text, const unsigned int& length);

private:
    friend class AppItemPreferences;
    friend class AppCategoryPreferences;
    AppItemPreferences* add(const CoreString& category, const CoreString& name, const AppItemPreferences::Type& type,
                            const AppItemPreferences::Value& value, AppPreferencesCallback before,
                            AppPreferencesCallback after, const CoreString& tag);
    void changed(AppItemPreferences& item);

    AppObject& m_application;
    mutable std::mutex m_lock;  // values, and the tables while items are added
    std::map<CoreString, std::unique_ptr<AppCategoryPreferences>> m_categories;
    std::vector<AppItemPreferences*> m_order;
};
