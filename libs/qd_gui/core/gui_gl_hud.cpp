/*
 * Keeps a GL view's display switches as parallel arrays in a data object that the settings only
 * point to, so copies of the settings share the same items. Items are appended first, then read by
 * index or identifier, and can be declared in, read from and written to the application
 * preferences under their labels. Without data the count is zero, which turns the indexed calls
 * into defaults or no-ops.
 */
#include "qd_gui/core/gui_gl_hud.h"

#include "qd_application/app_preferences.h"
#include "qd_base/core_log.h"

void GuiGlHudSettings::add_option(CoreString label, bool value, unsigned id, const CoreString& description)
{
    if (!m_data) return;
    // The index is taken before the value is appended: with two items present the new one gets
    // index 2. The three arrays must grow together, as one index serves them all.
    m_data->identifiers.add(id, m_data->values.get_count());
    m_data->values.add(value);
    m_data->labels.add(label);
    m_data->descriptions.add(description);
}

unsigned GuiGlHudSettings::get_count() const { return m_data ? m_data->values.get_count() : 0u; }

const CoreString& GuiGlHudSettings::get_label(unsigned index) const
{
    // The count is zero without data, so this one test also keeps a null m_data from being read.
    return index < get_count() ? m_data->labels[index] : CoreString::get_null_string();
}

const CoreString& GuiGlHudSettings::get_description(unsigned index) const
{
    return index < get_count() ? m_data->descriptions[index] : CoreString::get_null_string();
}

bool GuiGlHudSettings::get_value(unsigned index) const { return index < get_count() && m_data->values[index]; }

bool GuiGlHudSettings::get_value_by_id(unsigned id) const
{
    const unsigned* index = m_data ? m_data->identifiers.find(id) : nullptr;
    if (!index) {
        CORE_LOG_WARNING("GuiGlHudSettings::get_value_by_id: no heads-up-display item has the identifier " << id
                                                                                                         << ".\n");
        return false;
    }
    return get_value(*index);
}

void GuiGlHudSettings::get_values(CoreVector<bool>& values) const
{
    values.remove_all();
    for (unsigned i = 0; i < get_count(); ++i) values.add(m_data->values[i]);
}

void GuiGlHudSettings::set_value(int index, bool value)
{
    if (index >= 0 && unsigned(index) < get_count()) m_data->values[unsigned(index)] = value;
}

void GuiGlHudSettings::set_values(const CoreVector<bool>& values)
{
    // Values of another length belong to another list of items.
    if (values.get_count() != get_count()) return;
    for (unsigned i = 0; i < get_count(); ++i) m_data->values[i] = values[i];
}

void GuiGlHudSettings::create_pref(AppPreferences& preferences)
{
    if (!m_data) return;
    for (unsigned i = 0; i < get_count(); ++i) {
        if (AppItemPreferences* item = preferences.add_bool(m_data->category, m_data->labels[i], m_data->values[i],
                                                            nullptr, nullptr, "hud"))
            item->set_doc(m_data->descriptions[i]);
    }
    m_preference_backed = true;
}

void GuiGlHudSettings::load_pref(AppPreferences& preferences)
{
    if (!m_data || m_data->saving) return;
    for (unsigned i = 0; i < get_count(); ++i)
        m_data->values[i] = preferences.get_bool_value(m_data->category, m_data->labels[i]);
}

void GuiGlHudSettings::save_pref(AppPreferences& preferences) const
{
    if (!m_data) return;
    // Held up during the whole write: a load_pref() set off by one changed preference would
    // otherwise overwrite the items not yet written with their old stored values.
    m_data->saving = true;
    for (unsigned i = 0; i < get_count(); ++i)
        preferences.set_bool_value(m_data->category, m_data->labels[i], m_data->values[i]);
    m_data->saving = false;
}
