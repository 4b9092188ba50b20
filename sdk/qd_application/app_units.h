#pragma once
// The application's unit settings: the table of unit types handed to
// RUzuzUnits, and per unit type the current unit system and, per system,
// the current base unit (the unit values are stored in).
//
// The table holds:
// - "time": the systems "frame" (values are frames), "second" (s, min, h;
//   values are frames, counted through the frame rate) and "time_code";
//   time values are written as times by RUzuzUnits.
// - "distance": "metric" (mm, cm, m, km; base cm).
// - "angle": "degree" (deg).
// The first system of a type is current until another is set; a system's
// base unit is its unit of factor 1 until another is set. A change raises
// "EVT_ID_APPLICATION_UNIT_SYSTEM_CHANGE" on the application, its data the
// unit type's name (a CoreString*).
//
// Used on the application thread.

#include <map>

#include "qd_base/core_string.h"
#include "qd_math/ruzuz_units.h"

class AppObject;

class AppUnits {
public:
    static const char* const s_event_unit_system_change;  // "EVT_ID_APPLICATION_UNIT_SYSTEM_CHANGE"

    explicit AppUnits(AppObject& app);

    const RUzuzUnits::UnitTypes& get_unit_types() const { return m_types; }
    RUzuzUnits::UnitTypes& get_unit_types() { return m_types; }

    // The null string for an unknown unit type.
    const CoreString& get_current_unit_system(const CoreString& unit_type) const;
    // False (nothing changed) for an unknown type or system.
    bool set_current_unit_system(const CoreString& unit_type, const CoreString& system);
    // The null string for an unknown type or system.
    CoreString get_current_unit_base(const CoreString& unit_type, const CoreString& system) const;
    // False for an unknown type, system or unit.
    bool set_current_unit_base(const CoreString& unit_type, const CoreString& system, const CoreString& unit);

    // The value (in the current base unit) as text in the current unit
    // system of the type, at the scene's frame rate; the plain number for a
    // type without systems.
    CoreString get_value_with_unit_from_value(const double& value, const CoreString& unit_type,
                                              const int& precision) const;

private:
    void changed(const CoreString& unit_type);

    AppObject& m_app;
    RUzuzUnits::UnitTypes m_types;
    std::map<CoreString, CoreString> m_systems;  // by unit type
    std::map<CoreString, CoreString> m_bases;    // by "type/system"
};
