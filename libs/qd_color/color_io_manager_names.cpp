// Colour-space and display-view names, their enumerations and the names of
// older scenes.
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_manager.h"
#include "qd_color/private/color_support.h"
#include "qd_of/of_app.h"
#include "qd_of/of_enum.h"

namespace {

// Returned when a lookup finds nothing. As the largest unsigned value it fails the index < count
// tests in get_color_space_name and get_CDL_name, which then return an empty string.
const unsigned int s_not_found = 0xFFFFFFFFu;

// Joins the parts in one way for the list, the enumeration and the lookups, so that labels compare
// equal. A null part counts as empty.
CoreString display_view_name(const char* display, const char* view)
{
    CoreString name(display ? display : "");
    name += ColorIOManager::DISPLAY_SEPARATOR;
    name += view ? view : "";
    return name;
}

const char* or_empty(const char* text) { return text ? text : ""; }

}  // namespace

bool ColorIOManager::update_enums_and_lists()
{
    // Without an application only the two lists are set, to one linear entry each, and the
    // enumerations stay as they are.
    if (!m_app) {
        m_color_space_names.remove_all();
        m_color_space_names.add(BUILTIN_LINEAR);
        m_display_view_names.remove_all();
        m_display_view_names.add(CoreString("default.linear"));
        return false;
    }
    const ConstConfigPtr config = get_config();
    if (!config || !m_color_space_enum || !m_view_transform_enum || !m_internal_color_space_enum ||
        !m_color_picking_enum)
        return false;

    // No return may be added between here and the awake calls below, or the enumerations would
    // stay asleep.
    m_view_transform_enum->asleep();
    m_color_space_enum->asleep();
    m_internal_color_space_enum->asleep();
    m_color_picking_enum->asleep();
    m_color_space_names.remove_all();
    m_color_space_enum->remove_all_values();
    m_color_space_enum->set_separator(FAMILY_SEPARATOR);

    CoreVector<CoreString> labels;
    CoreVector<int> values;
    const char separator = m_color_space_enum->get_separator();
    for (int i = 0; i < config->getNumColorSpaces(); ++i) {
        const char* name = config->getColorSpaceNameByIndex(i);
        OCIO::ConstColorSpaceRcPtr space = config->getColorSpace(name);
        const CoreString family(space ? or_empty(space->getFamily()) : "");
        CoreString label = family.is_empty() ? CoreString(name) : family + separator + name;
        // The enumeration was emptied above and is filled after the loop, so labels is what
        // catches a repeat within this pass.
        if (m_color_space_enum->find_label_index(label) < m_color_space_enum->get_value_count() || labels.exists(label)) {
            CORE_LOG_WARNING("Color Management: duplicate color space '" << label
                             << "' is already defined in the current configuration.\n");
            continue;
        }
        m_color_space_names.add(CoreString(name));
        labels.add(label);
        // The count is taken after the add, so values start at 1 and a skipped duplicate uses
        // none. Value 0 stays free for the default entry of the two enumerations below.
        values.add(static_cast<int>(m_color_space_names.get_count()));
    }
    m_color_space_enum->add_values(labels, values);

    // The picking and internal enumerations hold the same spaces behind a default entry at value
    // 0. Only the label of that entry differs, so it alone is swapped between the two fills.
    CoreVector<CoreString> first_labels(labels);
    CoreVector<int> first_values(values);
    first_labels.insert(ColorIO::s_default_color_picking, 0);
    first_values.insert(0, 0);
    m_color_picking_enum->remove_all_values();
    m_color_picking_enum->add_values(first_labels, first_values);
    first_labels[0] = ColorIO::s_default_scene_linear;
    m_internal_color_space_enum->remove_all_values();
    m_internal_color_space_enum->add_values(first_labels, first_values);

    m_display_view_names.remove_all();
    m_view_transform_enum->remove_all_values();
    CoreVector<CoreString> views;
    CoreVector<int> view_values;
    for (int d = 0; d < config->getNumDisplays(); ++d) {
        const char* display = config->getDisplay(d);
        for (int v = 0; v < config->getNumViews(display); ++v) {
            const char* view = config->getView(display, v);
            const CoreString label = display_view_name(display, view);
            if (views.exists(label)) {
                CORE_LOG_WARNING("Color Management: duplicate view transform '" << label
                                 << "' is already defined in the current configuration.\n");
                continue;
            }
            m_display_view_names.add(label);
            views.add(label);
            // A view's value is the position of its colour space in m_color_space_enum, counted
            // from 0, not the 1-based value given above. That enumeration must therefore be filled
            // first. An unknown space ends up as a negative value.
            view_values.add(static_cast<int>(
                get_color_space_index(CoreString(or_empty(config->getDisplayViewColorSpaceName(display, view))))));
        }
    }
    m_view_transform_enum->add_values(views, view_values);
    m_view_transform_enum->awake(true);
    m_color_space_enum->awake(true);
    m_internal_color_space_enum->awake(true);
    m_color_picking_enum->awake(true);
    return true;
}

// Compares whole labels, family included: with '/' as separator, "Raw" does not match
// "Utility/Raw".
bool ColorIOManager::color_space_exists(CoreBasicString name) const
{
    if (!m_app || !m_color_space_enum) return false;
    for (unsigned int i = 0; i < m_color_space_enum->get_value_count(); ++i)
        if (m_color_space_enum->get_label(i) == name) return true;
    return false;
}

bool ColorIOManager::display_view_exists(CoreBasicString name) const { return m_display_view_names.exists(CoreString(name)); }

// Returns a position, not an enumeration value. Family and letter case are ignored on both sides:
// with '/' as separator, "other/RAW" finds "Utility/Raw".
unsigned int ColorIOManager::get_color_space_index(CoreString name) const
{
    if (!m_app || !m_color_space_enum) return s_not_found;
    const char separator = m_color_space_enum->get_separator();
    CoreString key = separator ? CoreString::after_first(name, separator) : name;
    key.lower_case();
    unsigned int found = s_not_found;
    for (unsigned int i = 0; i < m_color_space_enum->get_value_count(); ++i) {
        const CoreString& label = m_color_space_enum->get_label(i);
        CoreString part = separator ? CoreString::after_first(label, separator) : label;
        part.lower_case();
        if (part == key) found = i;
    }
    return found;
}

CoreString ColorIOManager::get_color_space_name(unsigned int index)
{
    if (!m_app || !m_color_space_enum || index >= m_color_space_enum->get_value_count()) return CoreString();
    return m_color_space_enum->get_label(index);
}

// Finds the first label whose part after the separator equals the name, without the case folding
// of get_color_space_index. A name that matches nothing comes back unchanged.
CoreString ColorIOManager::get_full_color_space_name(CoreString name)
{
    if (!m_app || !m_color_space_enum || !m_color_space_enum->get_separator()) return name;
    const char separator = m_color_space_enum->get_separator();
    for (unsigned int i = 0; i < m_color_space_enum->get_value_count(); ++i) {
        const CoreString& label = m_color_space_enum->get_label(i);
        if (CoreString::after_first(label, separator) == name) return label;
    }
    return name;
}

const char& ColorIOManager::get_color_space_enum_separator() const
{
    // Static because the function returns a reference, which has to stay valid after the call.
    static const char s_family = FAMILY_SEPARATOR;
    return m_color_space_enum ? m_color_space_enum->get_separator() : s_family;
}

// The value stored for a view is a position in the colour space enumeration, so 2 gives the third
// label. The name itself comes back when the view is unknown or its colour space was not found.
CoreString ColorIOManager::get_color_space_from_display_view(CoreBasicString name)
{
    if (!m_view_transform_enum || !m_color_space_enum) return CoreString(name);
    const int value = m_view_transform_enum->get_value(CoreString(name));
    if (value != m_view_transform_enum->get_invalid_value() && value >= 0 &&
        static_cast<unsigned int>(value) < m_color_space_enum->get_value_count())
        return m_color_space_enum->get_label(static_cast<unsigned int>(value));
    return CoreString(name);
}

// Rebuilds the label of each pair and compares, because cutting the text at the separator would go
// wrong for a display whose name contains it. The outputs stay untouched when the result is false.
bool ColorIOManager::get_display_view(CoreBasicString name, CoreString& display, CoreString& view) const
{
    if (!display_view_exists(name)) return false;
    const ConstConfigPtr config = get_config();
    if (!config) return false;
    for (int d = 0; d < config->getNumDisplays(); ++d) {
        const char* display_name = config->getDisplay(d);
        for (int v = 0; v < config->getNumViews(display_name); ++v) {
            const char* view_name = config->getView(display_name, v);
            if (display_view_name(display_name, view_name) == name) {
                display = display_name;
                view = view_name;
                return true;
            }
        }
    }
    return false;
}

CoreString ColorIOManager::get_default_display_view()
{
    CoreString display, view;
    if (!get_default_display_view(display, view)) return CoreString();
    return display + DISPLAY_SEPARATOR + view;
}

// With a configuration the outputs are written even when the result is false, for instance a
// display with an empty view.
bool ColorIOManager::get_default_display_view(CoreString& display, CoreString& view) const
{
    const ConstConfigPtr config = get_config();
    if (!config) return false;
    const char* display_name = config->getDefaultDisplay();
    display = or_empty(display_name);
    view = display.is_empty() ? "" : or_empty(config->getDefaultView(display_name));
    return !display.is_empty() && !view.is_empty();
}

unsigned int ColorIOManager::get_CDL_index(CoreString name) const
{
    if (!m_app || !m_cdl_enum) return s_not_found;
    const unsigned int index = m_cdl_enum->find_label_index(name);
    return index < m_cdl_enum->get_value_count() ? index : s_not_found;
}

CoreString ColorIOManager::get_CDL_name(unsigned int index)
{
    if (!m_app || !m_cdl_enum || index >= m_cdl_enum->get_value_count()) return CoreString();
    return m_cdl_enum->get_label(index);
}

// ---- Legacy names -------------------------------------------------------------------------

bool ColorIOManager::is_legacy_builtin_color_space(CoreBasicString name) const
{
    // Linear is recognised as a bare name, the other two by what follows the family separator; the
    // family itself is not compared.
    if (name == BUILTIN_LINEAR) return true;
    const CoreString part = CoreString::after_first(name, FAMILY_SEPARATOR);
    return part == BUILTIN_SRGB || part == BUILTIN_CINEON;
}

// Puts BUILTIN_FAMILY in front, whatever family the name had. The cases must match those of
// is_legacy_builtin_color_space.
CoreString ColorIOManager::convert_legacy_builtin_color_space(CoreBasicString name)
{
    if (name == BUILTIN_LINEAR) return BUILTIN_FAMILY + FAMILY_SEPARATOR + BUILTIN_LINEAR;
    const CoreString part = CoreString::after_first(name, FAMILY_SEPARATOR);
    if (part == BUILTIN_SRGB || part == BUILTIN_CINEON) return BUILTIN_FAMILY + FAMILY_SEPARATOR + part;
    return CoreString();
}

// Built-in names become a label directly; any other name is matched through the colour space that
// a view shows.
CoreString ColorIOManager::convert_legacy_preferences_display_color_space_to_display_view(CoreBasicString name)
{
    const ConstConfigPtr config = get_config();
    if (!config) return CoreString();
    if (is_legacy_builtin_color_space(name)) {
        if (name == BUILTIN_LINEAR) {
            const char* display = m_builtin_config ? m_builtin_config->getDefaultDisplay() : "";
            return display_view_name(display, BUILTIN_LINEAR.get_data());
        }
        CoreString converted(name);
        if (converted.find(FAMILY_SEPARATOR) != CoreBasicString::npos) {
            // The old family becomes the display and the name becomes the view, so swapping the
            // separator is enough, provided the loaded configuration lists the result.
            converted.replace(FAMILY_SEPARATOR, DISPLAY_SEPARATOR);
            if (display_view_exists(converted)) return converted;
        }
        return CoreString();
    }
    const CoreString space = CoreString::after_first(name, get_color_space_enum_separator());
    auto find_in = [&](const char* display, CoreString& result) {
        for (int v = 0; v < config->getNumViews(display); ++v) {
            const char* view = config->getView(display, v);
            if (CoreBasicString(or_empty(config->getDisplayViewColorSpaceName(display, view))) == space) {
                result = display_view_name(display, view);
                return true;
            }
        }
        return false;
    };
    CoreString result;
    // Several displays may show the same colour space. The default one is searched first so that
    // its view wins; meeting it again in the loop changes nothing.
    if (find_in(config->getDefaultDisplay(), result)) return result;
    for (int d = 0; d < config->getNumDisplays(); ++d)
        if (find_in(config->getDisplay(d), result)) return result;
    return CoreString();
}

// Takes the name as a view of the built-in configuration's default display, and returns the label
// only if the current list holds it.
CoreString ColorIOManager::convert_legacy_widget_display_color_space_to_display_view(CoreBasicString name)
{
    if (!is_using_orvanta_config() || !m_builtin_config) return CoreString();
    const CoreString result = display_view_name(m_builtin_config->getDefaultDisplay(), name.get_data());
    return display_view_exists(result) ? result : CoreString();
}
