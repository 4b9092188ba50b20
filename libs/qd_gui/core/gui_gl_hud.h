#pragma once
// Heads-up-display switches of a GL view: the items (label, description,
// identifier, value) that the view declares and draws from, the master
// switch (the widget's overlay flag), and where the items are kept: in the
// application's preferences (category of the data, tag "hud") or in the GL
// widget's own saved settings.

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class AppPreferences;

// Owned by the view that declares the items.
struct GuiGlHudSettingsData {
    CoreVector<bool> values;
    CoreVector<CoreString> labels;
    CoreVector<CoreString> descriptions;
    CoreHashTable<unsigned, unsigned> identifiers;  // identifier -> index
    CoreString category;
    bool saving = false;  // items being written to the preferences
};

class GuiGlHudSettings {
public:
    GuiGlHudSettings() = default;
    GuiGlHudSettings(GuiGlHudSettingsData& data, bool preference_backed) : m_data(&data), m_preference_backed(preference_backed) {}
    GuiGlHudSettings(const GuiGlHudSettings&) = default;
    GuiGlHudSettings& operator=(const GuiGlHudSettings&) = default;

    void set_data(GuiGlHudSettingsData& data, bool preference_backed)
    {
        m_data = &data;
        m_preference_backed = preference_backed;
    }
    GuiGlHudSettingsData* get_data() const { return m_data; }
    const bool& is_preference_backed() const { return m_preference_backed; }
    const bool& is_overlay_shown() const { return m_overlay_shown; }
    void set_overlay_shown(const bool& shown) { m_overlay_shown = shown; }

    // Appends an item; nothing without data.
    void add_option(CoreString label, bool value, unsigned id, const CoreString& description);
    unsigned get_count() const;
    // Indices at or above the count read an empty label and false, and set nothing.
    const CoreString& get_label(unsigned index) const;
    const CoreString& get_description(unsigned index) const;
    bool get_value(unsigned index) const;
    // False, with a warning, for an identifier never declared.
    bool get_value_by_id(unsigned id) const;
    void get_values(CoreVector<bool>& values) const;
    void set_value(int index, bool value);
    // Nothing for values of another length than the items.
    void set_values(const CoreVector<bool>& values);

    // Declares each item as a bool of the data's category, tag "hud", with
    // its description; the settings become preference-backed.
    void create_pref(AppPreferences& preferences);
    // Nothing while the items are being written.
    void load_pref(AppPreferences& preferences);
    void save_pref(AppPreferences& preferences) const;

private:
    bool m_overlay_shown = false;
    GuiGlHudSettingsData* m_data = nullptr;
    bool m_preference_backed = false;
};
