/*
 * Fills the table of unit types in the constructor, then answers and changes the choices kept
 * beside it. The table decides which types, systems and units exist: the setters look there before
 * they store anything, so m_systems and m_bases take known names only. A setter that alters a
 * choice ends in changed(), which raises the event on the application. Writing a value as text
 * reads the current system, then that system's base unit, and leaves the text itself to
 * RUzuzUnits.
 */
#include "qd_application/app_units.h"

#include "qd_application/app_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

const char* const AppUnits::s_event_unit_system_change = "EVT_ID_APPLICATION_UNIT_SYSTEM_CHANGE";

namespace {

// Key of m_bases. With the system in it, each system keeps its own base unit: "distance" and
// "metric" give "distance/metric".
CoreString key_of(const CoreString& unit_type, const CoreString& system)
{
    CoreString key = unit_type;
    key += "/";
    key += system;
    return key;
}

}  // namespace

AppUnits::AppUnits(AppObject& app) : m_app(app)
{
    typedef RUzuzUnits U;
    U::add_unit(m_types, "time", "frame", "frame", U::NUMERIC_UNIT_TIME_FACTOR_FRAME, U::NUMERIC_UNIT_TIME_SYMBOL_FRAME);
    U::add_unit(m_types, "time", "second", "second", U::NUMERIC_UNIT_TIME_FACTOR_SEC, U::NUMERIC_UNIT_TIME_SYMBOL_SEC);
    U::add_unit(m_types, "time", "second", "minute", U::NUMERIC_UNIT_TIME_FACTOR_MIN, U::NUMERIC_UNIT_TIME_SYMBOL_MIN);
    U::add_unit(m_types, "time", "second", "hour", U::NUMERIC_UNIT_TIME_FACTOR_H, U::NUMERIC_UNIT_TIME_SYMBOL_H);
    U::set_used_fps_unit(m_types, "time", "second", true);
    U::add_unit(m_types, "time", "time_code", "frame", U::NUMERIC_UNIT_TIME_FACTOR_FRAME,
                U::NUMERIC_UNIT_TIME_SYMBOL_FRAME);
    // The factor is the unit's size in centimeters, the unit of factor 1: 25 mm are 25 * 0.1 = 2.5
    // cm.
    U::add_unit(m_types, "distance", "metric", "millimeter", 0.1, "mm");
    U::add_unit(m_types, "distance", "metric", "centimeter", 1.0, "cm");
    U::add_unit(m_types, "distance", "metric", "meter", 100.0, "m");
    U::add_unit(m_types, "distance", "metric", "kilometer", 100000.0, "km");
    U::add_unit(m_types, "angle", "degree", "degree", 1.0, "deg");
    // Memory sizes in megabytes, as memory attributes and the file browser's sizes give them.
    U::add_unit(m_types, "memory", "memory", "byte", 1.0 / 1048576.0, "B");
    U::add_unit(m_types, "memory", "memory", "kilobyte", 1.0 / 1024.0, "KB");
    U::add_unit(m_types, "memory", "memory", "megabyte", 1.0, "MB");
    U::add_unit(m_types, "memory", "memory", "gigabyte", 1024.0, "GB");
    U::add_unit(m_types, "memory", "memory", "terabyte", 1048576.0, "TB");
    for (const RUzuzUnits::UnitType& type : m_types) {
        U::set_displayed(m_types, type.m_name, true);
        // The first system becomes current without an event. A type added to the table later has
        // no entry here, and so a null current system, until set_current_unit_system stores one.
        if (!type.m_systems.is_empty()) m_systems[type.m_name] = type.m_systems[0].m_name;
    }
}

const CoreString& AppUnits::get_current_unit_system(const CoreString& unit_type) const
{
    const auto found = m_systems.find(unit_type);
    return found == m_systems.end() ? CoreString::get_null_string() : found->second;
}

bool AppUnits::set_current_unit_system(const CoreString& unit_type, const CoreString& system)
{
    if (!RUzuzUnits::get_unit_system(m_types, unit_type, system)) return false;
    // operator[] inserts a missing entry, so the check above has to come first to keep unknown
    // types out of the map.
    CoreString& current = m_systems[unit_type];
    // Setting the system that is already current succeeds but raises no event.
    if (current == system) return true;
    current = system;
    changed(unit_type);
    return true;
}

CoreString AppUnits::get_current_unit_base(const CoreString& unit_type, const CoreString& system) const
{
    if (!RUzuzUnits::get_unit_system(m_types, unit_type, system)) return CoreString::get_null_string();
    const auto found = m_bases.find(key_of(unit_type, system));
    // m_bases holds explicit choices only; without one, the table's own base unit is the answer.
    return found == m_bases.end() ? RUzuzUnits::get_unit_base(m_types, unit_type, system) : found->second;
}

bool AppUnits::set_current_unit_base(const CoreString& unit_type, const CoreString& system, const CoreString& unit)
{
    const RUzuzUnits::UnitSystem* found = RUzuzUnits::get_unit_system(m_types, unit_type, system);
    if (!found) return false;
    bool known = false;
    for (const RUzuzUnits::Unit& u : found->m_units) known = known || u.m_name == unit;
    if (!known) return false;
    // Compares with the unit in effect, the default included: choosing "centimeter" for "metric"
    // at the start stores nothing and raises nothing.
    if (get_current_unit_base(unit_type, system) == unit) return true;
    // Only the reading of values changes from here on; no value is converted.
    m_bases[key_of(unit_type, system)] = unit;
    changed(unit_type);
    return true;
}

CoreString AppUnits::get_value_with_unit_from_value(const double& value, const CoreString& unit_type,
                                                    const int& precision) const
{
    const CoreString& system = get_current_unit_system(unit_type);
    const CoreString base = get_current_unit_base(unit_type, system);
    // Any format other than "integer" is written as a float.
    const RUzuzUnits::Format format = RUzuzUnits::get_format_unit(m_types, unit_type, system) == "integer"
                                          ? RUzuzUnits::FORMAT_INTEGER
                                          : RUzuzUnits::FORMAT_FLOAT;
    // Read on each call, so a new frame rate shows in the next text without any update here.
    const float fps = static_cast<float>(m_app.get_factory().get_time().get_fps());
    return RUzuzUnits::get_value_with_unit_from_value(m_types, value, fps, unit_type, system, base, format, precision);
}

void AppUnits::changed(const CoreString& unit_type)
{
    // Handlers receive a pointer to this local copy, so one that keeps the name must copy it
    // before returning.
    CoreString name = unit_type;
    m_app.raise_event(EventObject::EventInfo(s_event_unit_system_change, &name));
}
