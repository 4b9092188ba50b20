// Numbers as text with units, and back.
//
// The caller owns a registry of unit types, for example a type "memory" with
// a system "memory" whose units are "byte", "kilobyte", ... each with a factor
// relative to the system's base unit and a symbol. RUzuzUnits looks types and
// systems up in it, edits it, formats a value with the unit that fits it best,
// parses "12.5 cm" into a value, and formats times as frames, seconds or time
// code. It keeps no state and takes no locks: the registry's owner
// serialises access. Names compare byte for byte; the first match wins.
// Texts that are not numbers parse to 1e308.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

#include <cstdint>

class RUzuzUnits {
public:
    enum Format : int32_t { FORMAT_FLOAT = 0, FORMAT_INTEGER = 1 };

    enum UnitSystemTime : int32_t {
        UNIT_SYSTEM_TIME_FRAME = 0,
        UNIT_SYSTEM_TIME_SECOND = 1,
        UNIT_SYSTEM_TIME_TIME_CODE = 2,
        UNIT_SYSTEM_TIME_NONE = 3
    };

    struct Unit {
        CoreString m_name;
        // The size of one of this unit in base units.
        double m_factor = 1.0;
        // Written after values and matched when parsing.
        CoreString m_symbol;
    };

    struct UnitSystem {
        CoreString m_name;
        // The unit whose factor is 1.0.
        CoreString m_unit_base;
        // Stored values per system unit: parsing divides by it, formatting multiplies.
        float m_internal_factor = 1.0f;
        CoreString m_format_unit = "float";
        CoreString m_display_format_unit;
        // Values count frames: they are divided or multiplied by the frame rate.
        bool m_used_fps = false;
        bool m_editable = false;
        // In the order added, which is to be ascending order of factor.
        CoreVector<Unit> m_units;
    };

    struct UnitType {
        CoreString m_name;
        bool m_displayed = false;
        CoreVector<UnitSystem> m_systems;
    };

    typedef CoreVector<UnitType> UnitTypes;

    static constexpr double NUMERIC_UNIT_FACTOR_NONE = 1.0;
    static constexpr double NUMERIC_UNIT_TIME_FACTOR_FRAME = 1.0;
    static constexpr double NUMERIC_UNIT_TIME_FACTOR_SEC = 1.0;
    static constexpr double NUMERIC_UNIT_TIME_FACTOR_MIN = 60.0;
    static constexpr double NUMERIC_UNIT_TIME_FACTOR_H = 3600.0;
    static constexpr double NUMERIC_UNIT_TIME_FACTOR_D = 86400.0;
    static constexpr const char* NUMERIC_UNIT_TIME_SYMBOL_FRAME = "f";
    static constexpr const char* NUMERIC_UNIT_TIME_SYMBOL_SEC = "s";
    static constexpr const char* NUMERIC_UNIT_TIME_SYMBOL_MIN = "min";
    static constexpr const char* NUMERIC_UNIT_TIME_SYMBOL_H = "h";
    static constexpr const char* NUMERIC_UNIT_TIME_SYMBOL_D = "d";
    // What the parsers return for a text that is not a number.
    static constexpr double NOT_A_NUMBER = 1e308;

    RUzuzUnits& operator=(const RUzuzUnits&) { return *this; }
    RUzuzUnits& operator=(RUzuzUnits&&) { return *this; }

    // Registry. Pointers into it stay valid until the next insertion into
    // the vector that holds them.
    // Appends the unit, creating the system and type when missing; a unit of
    // factor 1.0 becomes the system's unit base.
    static void add_unit(UnitTypes& types, const CoreBasicString& type_name, const CoreBasicString& system_name,
                         const CoreBasicString& unit_name, const double& factor, const CoreBasicString& symbol);
    static UnitType* get_unit_type(UnitTypes& types, const CoreBasicString& name);
    static const UnitType* get_unit_type(const UnitTypes& types, const CoreBasicString& name);
    static UnitSystem* get_unit_system(UnitTypes& types, const CoreBasicString& type_name,
                                       const CoreBasicString& system_name);
    static const UnitSystem* get_unit_system(const UnitTypes& types, const CoreBasicString& type_name,
                                             const CoreBasicString& system_name);
    static UnitSystem* get_unit_system(UnitType* type, const CoreBasicString& system_name);
    static const UnitSystem* get_unit_system(const UnitType* type, const CoreBasicString& system_name);
    static CoreArray<CoreString> get_all_type_names(const UnitTypes& types);
    static CoreArray<CoreString> get_all_system_unit_names(const UnitTypes& types, const CoreBasicString& type_name);

    // Per-system settings: getters give a default when the system is missing
    // (empty, 1.0, empty, false, false); setters create the system or type.
    static CoreString get_unit_base(const UnitTypes& types, const CoreBasicString& type_name,
                                    const CoreBasicString& system_name);
    static float get_internal_factor_unit(const UnitTypes& types, const CoreBasicString& type_name,
                                          const CoreBasicString& system_name);
    static CoreString get_format_unit(const UnitTypes& types, const CoreBasicString& type_name,
                                      const CoreBasicString& system_name);
    // The display format unit, or the format unit when it is empty.
    static CoreString get_display_format_unit(const UnitTypes& types, const CoreBasicString& type_name,
                                              const CoreBasicString& system_name);
    static bool get_used_fps_unit(const UnitTypes& types, const CoreBasicString& type_name,
                                  const CoreBasicString& system_name);
    static bool get_editable_unit(const UnitTypes& types, const CoreBasicString& type_name,
                                  const CoreBasicString& system_name);
    static void set_unit_base(UnitTypes& types, const CoreBasicString& type_name, const CoreBasicString& system_name,
                              const CoreBasicString& value);
    static void set_internal_factor_unit(UnitTypes& types, const CoreBasicString& type_name,
                                         const CoreBasicString& system_name, const float& value);
    static void set_format_unit(UnitTypes& types, const CoreBasicString& type_name, const CoreBasicString& system_name,
                                const CoreBasicString& value);
    static void set_display_format_unit(UnitTypes& types, const CoreBasicString& type_name,
                                        const CoreBasicString& system_name, const CoreBasicString& value);
    static void set_used_fps_unit(UnitTypes& types, const CoreBasicString& type_name,
                                  const CoreBasicString& system_name, const bool& value);
    static void set_editable_unit(UnitTypes& types, const CoreBasicString& type_name,
                                  const CoreBasicString& system_name, const bool& value);
    static bool get_displayed(const UnitTypes& types, const CoreBasicString& type_name);
    static void set_displayed(UnitTypes& types, const CoreBasicString& type_name, const bool& displayed);

    // Parsing and formatting.
    // "12 cm" gives "12 " and "cm", "12cm" gives "12" and "cm"; false (both
    // empty) when the text has no unit or no number before it.
    static bool split_value_and_unit_from_str(const CoreBasicString& text, CoreString& value, CoreString& unit);
    // The value of text in unit_name (the system's unit base when empty),
    // scaled to internal units; time codes "hh:mm:ss:ff" in a "time_code"
    // system. format is not used.
    static double get_value_from_str_with_unit(const UnitTypes& types, const CoreBasicString& text, const float& fps,
                                               const CoreBasicString& type_name, const CoreBasicString& system_name,
                                               const CoreBasicString& unit_name, const Format& format);
    // value (internal units of unit_name) in the unit that fits it best, with
    // its symbol; "?" for a unit not in its system.
    static CoreString get_value_with_unit_from_value(const UnitTypes& types, const double& value, const float& fps,
                                                     const CoreBasicString& type_name,
                                                     const CoreBasicString& system_name,
                                                     const CoreBasicString& unit_name, const Format& format,
                                                     const int& precision);
    // "%.<precision>f" without trailing zeros beyond one digit after the
    // point: 2.5 -> "2.5", 2.0 -> "2.0"; precision 0 gives whole numbers.
    static CoreString stringify_float(const double& value, const int& precision);
    // The nearest integer, halves away from zero.
    static CoreString stringify_int(const double& value);

    // Time. value is in frames; time_system holds a UnitSystemTime.
    static CoreString get_time_from_value(const double& value, const float& fps, const int& time_system,
                                          const Format& format, const int& precision);
    // "1 min 1 s 234 ms", "500 ms".
    static CoreString get_formated_time_value_from_milliseconds(const uint32_t& milliseconds);
    static UnitSystemTime get_unit_system_time_from_name(const CoreBasicString& name);
    static CoreString get_unit_system_time_name(const int& time_system);

    // Writes the registry to the main log handler at level 3, one message per line.
    static void to_string_debug(const UnitTypes& types);

private:
    static UnitSystem& get_or_create_unit_system(UnitTypes& types, const CoreBasicString& type_name,
                                                 const CoreBasicString& system_name);
    // The index of unit_name, or of the unit base when it is empty;
    // 0xFFFFFFFF when the system is null or has no such unit.
    static unsigned int get_unit_base_index(const UnitSystem* system, const CoreBasicString& unit_name);
    static unsigned int get_unit_base_index(UnitSystem* system, const CoreBasicString& unit_name);
    static CoreString apply_factor(const double& value, const double& factor, const Format& format,
                                   const int& precision);
    static double get_time_factor_from_unit(const CoreBasicString& symbol, const float& fps);
    static const char* get_time_unit_from_factor(const double& factor, const int& time_system);
};
