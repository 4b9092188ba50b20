/*
 * Keeps a caller-owned registry of unit types, each holding unit systems and their units, and uses
 * it to turn text into internal values and internal values into text. Lookups run by name from
 * type to system to unit; reads never add anything, while setters and add_unit create what is
 * absent. Parsing splits off a unit symbol and scales by factors, and formatting applies the
 * inverse scaling after choosing a fitting unit. Time has its own path, which counts in frames and
 * needs the frame rate. A system's units should be registered in ascending factor order, because
 * formatting searches them from the end.
 */
#include "qd_math/ruzuz_units.h"

#include "qd_base/core_log.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>

namespace {

typedef RUzuzUnits::UnitSystem UnitSystem;
typedef RUzuzUnits::UnitType UnitType;

// Stands for "no such unit" wherever an index into a system's units is returned; test for it
// before indexing.
const unsigned int NPOS = 0xFFFFFFFFu;

bool is_digit(const char& c) { return c >= '0' && c <= '9'; }

// A number, or 1e308: trimmed; "- 5" reads as "-5".
double read_number(const CoreBasicString& text)
{
    // Trimming first means that text made only of blanks is rejected as empty, and that a minus
    // sign can be looked for at index 0.
    CoreString t = text.get_trim();
    if (t.is_empty()) return RUzuzUnits::NOT_A_NUMBER;
    if (t[0] == '-') {
        // Skips the blanks between the sign and the digits. For "- 5" the loop ends at i = 2 and
        // the text is rebuilt as "-5"; for "-5" it ends at once with i = 1 and nothing changes. A
        // lone "-" runs to the end and is rejected.
        unsigned int i = 1;
        while (i < t.get_length() && t[i] == ' ') ++i;
        if (i == t.get_length()) return RUzuzUnits::NOT_A_NUMBER;
        if (i > 1) t = CoreString("-") + t.sub_string(i);
    }
    if (!t.is_number()) return RUzuzUnits::NOT_A_NUMBER;
    return t.to_double();
}

// Halves away from zero; values beyond a 64-bit integer are written as they are.
CoreString rounded_integer_text(const double& value)
{
    // The negated comparison also catches NaN, for which every ordering test is false, so neither
    // NaN nor a huge value reaches the integer casts below, where the conversion would be
    // undefined.
    if (!(std::fabs(value) < 9.0e18)) return RUzuzUnits::stringify_float(value, 0);
    // The cast truncates toward zero, so half is added on the side of the sign: 2.5 becomes 3.0
    // and gives 3, -2.5 becomes -3.0 and gives -3. Zero takes the second branch and still gives 0.
    const long long n = value > 0.0 ? static_cast<long long>(value + 0.5) : static_cast<long long>(value - 0.5);
    CoreString s;
    s += n;
    return s;
}

// A frame count per day, hour, minute or second, truncated. Counts beyond
// any 32-bit frame number are capped: they divide nothing, and the
// conversion of a larger float is undefined.
long long whole_frames(const float& frames)
{
    // Infinity and NaN fail the comparison as well and get the cap, so the cast only sees values
    // it can hold.
    return frames < 4294967296.0f ? static_cast<long long>(frames) : 4294967296ll;
}

// Pads to at least two digits for n >= 0 and never cuts: 7 gives "07", 123 gives "123". The sign
// of a time code is written separately by the caller.
CoreString two_digits(const long long& n)
{
    CoreString s;
    if (n < 10) s += '0';
    s += n;
    return s;
}

// Returns the existing type or appends one that has only its name set. The reference points into
// the registry's own array, so take it afresh after adding further types rather than holding on to
// it.
UnitType& get_or_create_unit_type(RUzuzUnits::UnitTypes& types, const CoreBasicString& type_name)
{
    if (UnitType* type = RUzuzUnits::get_unit_type(types, type_name)) return *type;
    UnitType created;
    created.m_name = type_name;
    return types[types.add(std::move(created))];
}

// One setting of a system, or what an unknown system reads as.
template <typename T>
T get_setting(const RUzuzUnits::UnitTypes& types, const CoreBasicString& type_name,
              const CoreBasicString& system_name, T UnitSystem::*setting, const T& fallback)
{
    // A missing type and a missing system both end here as null, so a caller can't tell either of
    // them from a system that really holds the fallback value.
    const UnitSystem* s = RUzuzUnits::get_unit_system(types, type_name, system_name);
    return s ? s->*setting : fallback;
}

} // namespace

// ---------------------------------------------------------------------------
// Registry

void RUzuzUnits::add_unit(UnitTypes& types, const CoreBasicString& type_name, const CoreBasicString& system_name,
                          const CoreBasicString& unit_name, const double& factor, const CoreBasicString& symbol)
{
    Unit unit;
    unit.m_name = unit_name;
    unit.m_factor = factor;
    unit.m_symbol = symbol;
    // Creates the type and the system on first use, so units can be registered without any setup
    // call. Names are not checked for duplicates: a second unit of the same name is appended, and
    // lookups by name keep finding the first.
    UnitSystem& system = get_or_create_unit_system(types, type_name, system_name);
    system.m_units.add(unit);
    // The unit with factor 1 becomes the system's base unit, the one used when a caller passes an
    // empty unit name. If several units have factor 1, the last one added wins.
    if (factor == 1.0) system.m_unit_base = unit_name;
}

RUzuzUnits::UnitType* RUzuzUnits::get_unit_type(UnitTypes& types, const CoreBasicString& name)
{
    // Casting const away is sound here because the registry came in as non-const; the search
    // itself lives only in the const overload.
    return const_cast<UnitType*>(get_unit_type(static_cast<const UnitTypes&>(types), name));
}

const RUzuzUnits::UnitType* RUzuzUnits::get_unit_type(const UnitTypes& types, const CoreBasicString& name)
{
    for (const UnitType& t : types)
        if (t.m_name == name) return &t;
    return nullptr;
}

RUzuzUnits::UnitSystem* RUzuzUnits::get_unit_system(UnitType* type, const CoreBasicString& system_name)
{
    return const_cast<UnitSystem*>(get_unit_system(static_cast<const UnitType*>(type), system_name));
}

const RUzuzUnits::UnitSystem* RUzuzUnits::get_unit_system(const UnitType* type, const CoreBasicString& system_name)
{
    // Accepting null lets the overloads that take names pass the result of the type lookup
    // straight in, without checking it first.
    if (!type) return nullptr;
    for (const UnitSystem& s : type->m_systems)
        if (s.m_name == system_name) return &s;
    return nullptr;
}

RUzuzUnits::UnitSystem* RUzuzUnits::get_unit_system(UnitTypes& types, const CoreBasicString& type_name,
                                                    const CoreBasicString& system_name)
{
    return get_unit_system(get_unit_type(types, type_name), system_name);
}

const RUzuzUnits::UnitSystem* RUzuzUnits::get_unit_system(const UnitTypes& types, const CoreBasicString& type_name,
                                                          const CoreBasicString& system_name)
{
    return get_unit_system(get_unit_type(types, type_name), system_name);
}

RUzuzUnits::UnitSystem& RUzuzUnits::get_or_create_unit_system(UnitTypes& types, const CoreBasicString& type_name,
                                                              const CoreBasicString& system_name)
{
    UnitType& type = get_or_create_unit_type(types, type_name);
    if (UnitSystem* system = get_unit_system(&type, system_name)) return *system;
    UnitSystem created;
    created.m_name = system_name;
    return type.m_systems[type.m_systems.add(std::move(created))];
}

// Finds a unit by name, or the system's base unit if the name is empty. The result is NPOS for a
// null system, for an unregistered name, and also when the base name itself matches no registered
// unit.
unsigned int RUzuzUnits::get_unit_base_index(const UnitSystem* system, const CoreBasicString& unit_name)
{
    if (!system) return NPOS;
    const CoreBasicString& name = unit_name.is_empty() ? static_cast<const CoreBasicString&>(system->m_unit_base) : unit_name;
    for (unsigned int i = 0; i < system->m_units.get_count(); ++i)
        if (system->m_units[i].m_name == name) return i;
    return NPOS;
}

unsigned int RUzuzUnits::get_unit_base_index(UnitSystem* system, const CoreBasicString& unit_name)
{
    return get_unit_base_index(static_cast<const UnitSystem*>(system), unit_name);
}

CoreArray<CoreString> RUzuzUnits::get_all_type_names(const UnitTypes& types)
{
    CoreArray<CoreString> names(types.get_count());
    for (unsigned int i = 0; i < types.get_count(); ++i) names[i] = types[i].m_name;
    return names;
}

CoreArray<CoreString> RUzuzUnits::get_all_system_unit_names(const UnitTypes& types, const CoreBasicString& type_name)
{
    const UnitType* type = get_unit_type(types, type_name);
    if (!type) return CoreArray<CoreString>();
    CoreArray<CoreString> names(type->m_systems.get_count());
    for (unsigned int i = 0; i < type->m_systems.get_count(); ++i) names[i] = type->m_systems[i].m_name;
    return names;
}

// ---------------------------------------------------------------------------
// Per-system settings

CoreString RUzuzUnits::get_unit_base(const UnitTypes& types, const CoreBasicString& type_name,
                                     const CoreBasicString& system_name)
{
    return get_setting(types, type_name, system_name, &UnitSystem::m_unit_base, CoreString());
}

// An unknown system reads as 1.0, the neutral factor, so multiplying or dividing by the result
// leaves a value unchanged.
float RUzuzUnits::get_internal_factor_unit(const UnitTypes& types, const CoreBasicString& type_name,
                                           const CoreBasicString& system_name)
{
    return get_setting(types, type_name, system_name, &UnitSystem::m_internal_factor, 1.0f);
}

CoreString RUzuzUnits::get_format_unit(const UnitTypes& types, const CoreBasicString& type_name,
                                       const CoreBasicString& system_name)
{
    return get_setting(types, type_name, system_name, &UnitSystem::m_format_unit, CoreString());
}

CoreString RUzuzUnits::get_display_format_unit(const UnitTypes& types, const CoreBasicString& type_name,
                                               const CoreBasicString& system_name)
{
    const UnitSystem* s = get_unit_system(types, type_name, system_name);
    if (!s) return CoreString();
    // A system without a display format of its own shows the ordinary one, so setting the format
    // unit alone is enough for both getters.
    return s->m_display_format_unit.is_empty() ? s->m_format_unit : s->m_display_format_unit;
}

bool RUzuzUnits::get_used_fps_unit(const UnitTypes& types, const CoreBasicString& type_name,
                                   const CoreBasicString& system_name)
{
    return get_setting(types, type_name, system_name, &UnitSystem::m_used_fps, false);
}

bool RUzuzUnits::get_editable_unit(const UnitTypes& types, const CoreBasicString& type_name,
                                   const CoreBasicString& system_name)
{
    return get_setting(types, type_name, system_name, &UnitSystem::m_editable, false);
}

void RUzuzUnits::set_unit_base(UnitTypes& types, const CoreBasicString& type_name, const CoreBasicString& system_name,
                               const CoreBasicString& value)
{
    // The name is stored without checking that such a unit exists. A later add_unit with factor
    // 1.0 replaces it, so a base unit with another factor has to be set after the units are added.
    get_or_create_unit_system(types, type_name, system_name).m_unit_base = value;
}

void RUzuzUnits::set_internal_factor_unit(UnitTypes& types, const CoreBasicString& type_name,
                                          const CoreBasicString& system_name, const float& value)
{
    // Parsing divides by this factor, so it must not be zero.
    get_or_create_unit_system(types, type_name, system_name).m_internal_factor = value;
}

void RUzuzUnits::set_format_unit(UnitTypes& types, const CoreBasicString& type_name, const CoreBasicString& system_name,
                                 const CoreBasicString& value)
{
    get_or_create_unit_system(types, type_name, system_name).m_format_unit = value;
}

void RUzuzUnits::set_display_format_unit(UnitTypes& types, const CoreBasicString& type_name,
                                         const CoreBasicString& system_name, const CoreBasicString& value)
{
    get_or_create_unit_system(types, type_name, system_name).m_display_format_unit = value;
}

void RUzuzUnits::set_used_fps_unit(UnitTypes& types, const CoreBasicString& type_name,
                                   const CoreBasicString& system_name, const bool& value)
{
    get_or_create_unit_system(types, type_name, system_name).m_used_fps = value;
}

void RUzuzUnits::set_editable_unit(UnitTypes& types, const CoreBasicString& type_name,
                                   const CoreBasicString& system_name, const bool& value)
{
    get_or_create_unit_system(types, type_name, system_name).m_editable = value;
}

bool RUzuzUnits::get_displayed(const UnitTypes& types, const CoreBasicString& type_name)
{
    const UnitType* t = get_unit_type(types, type_name);
    return t ? t->m_displayed : false;
}

void RUzuzUnits::set_displayed(UnitTypes& types, const CoreBasicString& type_name, const bool& displayed)
{
    // An unknown type is created here with no systems, so it will appear in get_all_type_names
    // from then on.
    get_or_create_unit_type(types, type_name).m_displayed = displayed;
}

// ---------------------------------------------------------------------------
// Parsing and formatting

bool RUzuzUnits::split_value_and_unit_from_str(const CoreBasicString& text, CoreString& value, CoreString& unit)
{
    // Scans from the right, because the unit is the tail of the text. "12.5 cm " skips the last
    // blank, marks the unit's end after the "m" and stops at the blank before the "c", giving
    // "12.5 " and "cm". "5cm" stops at the digit and gives "5" and "cm". The value keeps its
    // trailing blank, which read_number trims.
    const unsigned int length = text.get_length();
    bool seen_unit = false;
    unsigned int unit_end = 0;
    bool stopped = false;
    unsigned int stop = 0;
    for (unsigned int n = length; n > 0; --n) {
        const unsigned int i = n - 1;
        const char c = text[i];
        if (c == '\0') continue;
        if (is_digit(c) || c == '.') {
            stopped = true;
            stop = i;
            break;
        }
        // A blank before any unit character has been met is trailing space and is skipped; one met
        // afterwards separates the number from the unit and ends the scan.
        if (c == ' ') {
            if (seen_unit) {
                stopped = true;
                stop = i;
                break;
            }
            continue;
        }
        if (!seen_unit) {
            seen_unit = true;
            unit_end = i + 1;
        }
    }
    // Fails when either half is missing: "12" stops at a digit before any unit is seen, and "cm"
    // never stops. Both outputs are then cleared, and the caller goes on to read the whole text as
    // a plain number.
    if (!stopped || !seen_unit) {
        value = CoreString();
        unit = CoreString();
        return false;
    }
    value = text.sub_string(0, stop + 1);
    unit = text.sub_string(stop + 1, unit_end - stop - 1);
    return true;
}

double RUzuzUnits::get_value_from_str_with_unit(const UnitTypes& types, const CoreBasicString& text, const float& fps,
                                                const CoreBasicString& type_name, const CoreBasicString& system_name,
                                                const CoreBasicString& unit_name, const Format& /*format*/)
{
    if (system_name == "time_code") {
        // Empty fields count as 0 and keep the places of the others.
        const CoreVector<CoreString> fields = text.split(":", true);
        // Text without a colon is not a time code and falls through to the general reading below.
        if (fields.get_count() > 1) {
            // From the right: frames, seconds, minutes, hours, days.
            static const double scale[5] = {0.0, 1.0, 60.0, 3600.0, 86400.0};
            double result = 0.0;
            bool negative = false;
            // At most five fields are used, counted from the right, so any further ones on the
            // left are ignored.
            const unsigned int count = fields.get_count() < 5 ? fields.get_count() : 5;
            for (unsigned int k = 0; k < count; ++k) {
                const CoreString& field = fields[fields.get_count() - 1 - k];
                const double v = field.to_double();
                const double magnitude = std::fabs(v);
                // Frames are added as they are, the rest as seconds times the frame rate. At 24
                // fps "01:02:03:04" gives 4 + 3·24 + 120·24 + 3600·24 = 89356 frames. Magnitudes
                // are summed so that a minus on the leading field applies to the whole time and
                // not to that field alone.
                result = result + (k == 0 ? magnitude : magnitude * scale[k] * fps);
                // The character test is needed for a field such as "-0" or "-00", whose value is
                // not below zero although it carries the sign. Each negative field flips the sign,
                // so two of them cancel out.
                if (v < 0.0 || (!field.is_empty() && field[0] == '-')) negative = !negative;
            }
            return negative ? -result : result;
        }
    }

    const UnitSystem* system = get_unit_system(types, type_name, system_name);
    CoreString value_text, unit_text;
    if (split_value_and_unit_from_str(text, value_text, unit_text)) {
        // Text that carries a unit can't be converted without a system that defines it, so it is
        // rejected; a plain number is still accepted further down.
        if (!system) return NOT_A_NUMBER;
        const Unit* unit = nullptr;
        for (const Unit& u : system->m_units)
            if (u.m_symbol == unit_text) {
                unit = &u;
                break;
            }
        if (!unit) return NOT_A_NUMBER;
        const double number = read_number(value_text);
        // The failure value is compared with ==, which works only because it is an ordinary double
        // and not a NaN.
        if (number == NOT_A_NUMBER) return NOT_A_NUMBER;
        const unsigned int base_index = get_unit_base_index(system, unit_name);
        const double base = base_index != NPOS ? system->m_units[base_index].m_factor : 1.0;
        // The result is expressed in the unit named by unit_name, divided by the internal factor.
        // With an internal factor of 1 and a base factor of 1, "2 m" in a system where "m" has
        // factor 100 gives 2·100 / (1·1) = 200. Formatting applies the inverse, so the two
        // formulas must be changed together.
        double result = number * unit->m_factor / (static_cast<double>(system->m_internal_factor) * base);
        if (system->m_used_fps) result = result * fps;
        return result;
    }

    const double number = read_number(text);
    if (number == NOT_A_NUMBER) return NOT_A_NUMBER;
    if (system && get_unit_base_index(system, unit_name) != NPOS) {
        // A number without a symbol counts as given in unit_name, whose factor would stand both
        // above and below the line and so cancels. Without a matching system and unit the number
        // is returned unscaled.
        const float scale = (system->m_used_fps ? fps : 1.0f) / system->m_internal_factor;
        return scale * number;
    }
    return number;
}

CoreString RUzuzUnits::get_value_with_unit_from_value(const UnitTypes& types, const double& value, const float& fps,
                                                      const CoreBasicString& type_name,
                                                      const CoreBasicString& system_name,
                                                      const CoreBasicString& unit_name, const Format& format,
                                                      const int& precision)
{
    if (type_name == "time") {
        // Only the three known time system names take the frame-based path; a time type with any
        // other system name is formatted through the registry like the rest.
        const UnitSystemTime time_system = get_unit_system_time_from_name(system_name);
        if (time_system != UNIT_SYSTEM_TIME_NONE) return get_time_from_value(value, fps, time_system, format, precision);
    }
    double internal = 1.0, base = 1.0, chosen = 1.0;
    bool use_fps = false;
    const char* symbol = nullptr;
    const UnitSystem* system = get_unit_system(types, type_name, system_name);
    if (system) {
        internal = system->m_internal_factor;
        use_fps = system->m_used_fps;
        const unsigned int i = get_unit_base_index(system, unit_name);
        if (i != NPOS) base = system->m_units[i].m_factor;
        // The magnitude in units of factor 1, used only to choose the display unit; the sign is
        // left out so that negative values choose as positive ones do.
        double m = internal * std::fabs(value) * base;
        if (use_fps && fps != 0.0f) m = m / fps;
        if (i == NPOS) {
            // Without a known unit there is nothing to scale by, so the factors stay neutral and
            // "?" marks the number's unit as unknown.
            internal = 1.0;
            chosen = 1.0;
            symbol = "?";
        } else if (m != 0.0) {
            const CoreVector<Unit>& units = system->m_units;
            // Starts with the first unit for magnitudes below every factor; it exists because a
            // unit was found at i. The search then takes the last unit whose factor fits: with
            // factors 1 and 100, a magnitude of 250 picks 100 and is written as 2.5, while 0.5
            // stays with the first.
            const Unit* pick = &units[0];
            for (unsigned int n = units.get_count(); n > 0; --n)
                if (units[n - 1].m_factor <= m) {
                    pick = &units[n - 1];
                    break;
                }
            chosen = pick->m_factor;
            symbol = pick->m_symbol.get_data();
        } else {
            // Zero fits no unit better than another, so it is shown in the unit the caller named.
            chosen = system->m_units[i].m_factor;
            symbol = system->m_units[i].m_symbol.get_data();
        }
    }
    // A frame rate of 0 leaves the value undivided, as in the unit choice.
    const double f = (use_fps && fps != 0.0f) ? static_cast<double>(fps) : 1.0;
    const double c = chosen != 0.0 ? chosen : 1.0;
    const double out = internal * value * base / (f * c);
    // Integer format rounds only for units of factor 1 or less. In a larger unit rounding would
    // lose too much, so 250 shown in a unit of factor 100 stays "2.5".
    CoreString text = (format == FORMAT_INTEGER && chosen <= 1.0) ? rounded_integer_text(out) : stringify_float(out, precision);
    // A unit with an empty symbol writes the number alone.
    if (symbol && *symbol) {
        text += " ";
        text += symbol;
    }
    return text;
}

CoreString RUzuzUnits::apply_factor(const double& value, const double& factor, const Format& format,
                                    const int& precision)
{
    // A factor of zero is treated as 1, which avoids a division by zero.
    const double v = value / (factor != 0.0 ? factor : 1.0);
    if (format == FORMAT_INTEGER && factor <= 1.0) return rounded_integer_text(v);
    return stringify_float(v, precision);
}

CoreString RUzuzUnits::stringify_float(const double& value, const int& precision)
{
    // Handled first so that negative zero is also written without a sign.
    if (value == 0.0) return CoreString(precision != 0 ? "0.0" : "0");
    // A negative precision reads as 0; very large ones are capped.
    const int p = precision < 0 ? 0 : (precision > 100 ? 100 : precision);
    // std::to_chars writes the exact decimal value rounded as printf's "%.*f"
    // does, some five times faster; the largest double with 100 decimals
    // takes 411 characters.
    char buffer[512];
    int written = 0;
    if (std::isfinite(value)) {
        const std::to_chars_result r =
            std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, p);
        written = r.ec == std::errc() ? static_cast<int>(r.ptr - buffer) : 0;
    } else {
        // Infinities and NaN go through printf, which writes them as words; the trimming below
        // finds no zeros in them.
        written = std::snprintf(buffer, sizeof(buffer), "%.*f", p, value);
    }
    CoreString text(buffer, written > 0 ? written : 0);
    unsigned int length = text.get_length();
    int removed = 0;
    // Removing at most p zeros keeps the trimming within the decimals: 100 with p = 0 stays "100",
    // and 2.50 with p = 2 becomes "2.5".
    while (removed < p && length > 0 && text[length - 1] == '0') {
        --length;
        ++removed;
    }
    text.set_length(length);
    // When all decimals were zeros the point is left at the end, and one zero is put back: "3.00"
    // becomes "3." and then "3.0".
    if (length > 0 && text[length - 1] == '.') text += '0';
    return text;
}

CoreString RUzuzUnits::stringify_int(const double& value) { return rounded_integer_text(value); }

// ---------------------------------------------------------------------------
// Time

CoreString RUzuzUnits::get_time_from_value(const double& value, const float& fps, const int& time_system,
                                           const Format& format, const int& precision)
{
    // |value| truncated to a 32-bit count of frames (saturating).
    const double magnitude = std::fabs(value);
    // NaN fails the comparison too and gets the cap. The sign is dropped here, so both time
    // formats below take it from value again.
    const long long n = magnitude < 2147483647.0 ? static_cast<long long>(magnitude) : 2147483647ll;
    if (time_system == UNIT_SYSTEM_TIME_TIME_CODE) {
        long long days = 0, hours = 0, minutes = 0, seconds = 0, frames = 0;
        // Above 1 fps every divisor and modulus below is at least 1, so none of them can be zero.
        // At lower rates, or with NaN, the fields all stay 0.
        if (fps > 1.0f) {
            const float per_day = fps * 86400.0f, per_hour = fps * 3600.0f, per_minute = fps * 60.0f;
            const long long day = whole_frames(per_day), hour = whole_frames(per_hour);
            const long long minute = whole_frames(per_minute), second = whole_frames(fps);
            days = static_cast<long long>(static_cast<double>(n) / per_day);
            // Each field divides what the next larger unit leaves over. At 25 fps, 90061 frames
            // make 1 hour of 90000 with 61 left, then 0 minutes, 2 seconds and 11 frames:
            // "01:00:02:11".
            hours = static_cast<long long>(static_cast<double>(n % day) / per_hour);
            minutes = static_cast<long long>(static_cast<double>(n % hour) / per_minute);
            seconds = static_cast<long long>(static_cast<double>(n % minute) / fps);
            frames = n % second;
        }
        CoreString text;
        if (value < 0.0) text += '-';
        // Days are written only when there are some, so the text has four fields or five; the
        // parser counts from the right and reads both.
        if (days != 0) {
            text += two_digits(days);
            text += ':';
        }
        text += two_digits(hours);
        text += ':';
        text += two_digits(minutes);
        text += ':';
        text += two_digits(seconds);
        text += ':';
        text += two_digits(frames);
        return text;
    }
    if (time_system == UNIT_SYSTEM_TIME_SECOND) {
        long long seconds = 0, ms = 0;
        if (fps > 1.0f) {
            const long long per_second = whole_frames(fps);
            seconds = n / per_second;
            const long long r = n % per_second;
            // Turns the leftover frames into milliseconds: at 25 fps, 55 frames are 2 seconds and
            // 5 frames, and 5 / 25 · 1000 gives 200, written as "2.200 s".
            ms = static_cast<long long>(static_cast<float>(r) / fps * 1000.0f);
        }
        CoreString text;
        if (value < 0.0) text += '-';
        text += seconds;
        // Precision only decides whether the milliseconds appear; when they do, they always have
        // three digits, so 5 is padded to "005".
        if (precision != 0) {
            text += '.';
            if (ms < 100) text += '0';
            if (ms < 10) text += '0';
            text += ms;
        }
        text += " s";
        return text;
    }
    CoreString text = apply_factor(value, 1.0, format, precision);
    text += " ";
    if (time_system == UNIT_SYSTEM_TIME_FRAME) text += "f";
    return text;
}

CoreString RUzuzUnits::get_formated_time_value_from_milliseconds(const uint32_t& milliseconds)
{
    const uint32_t s = milliseconds / 1000u;
    const uint32_t days = s / 86400u, hours = (s % 86400u) / 3600u, minutes = (s % 3600u) / 60u, seconds = s % 60u;
    CoreString text;
    // Once a larger unit has been written, the smaller ones follow even when zero: 3600000 gives
    // "1 h 0 min 0 s 0 ms", while 250 gives just "250 ms".
    bool larger = false;
    if (days != 0) {
        text += days;
        text += " d ";
        larger = true;
    }
    if (hours != 0 || larger) {
        text += hours;
        text += " h ";
        larger = true;
    }
    if (minutes != 0 || larger) {
        text += minutes;
        text += " min ";
        larger = true;
    }
    if (seconds != 0 || larger) {
        text += seconds;
        text += " s ";
    }
    text += static_cast<uint32_t>(milliseconds % 1000u);
    text += " ms";
    return text;
}

RUzuzUnits::UnitSystemTime RUzuzUnits::get_unit_system_time_from_name(const CoreBasicString& name)
{
    // Case and surrounding blanks are ignored, so " Frame " matches too.
    const CoreString n = name.get_lower_case().get_trim();
    if (n == "frame") return UNIT_SYSTEM_TIME_FRAME;
    if (n == "second") return UNIT_SYSTEM_TIME_SECOND;
    if (n == "time_code") return UNIT_SYSTEM_TIME_TIME_CODE;
    return UNIT_SYSTEM_TIME_NONE;
}

CoreString RUzuzUnits::get_unit_system_time_name(const int& time_system)
{
    switch (time_system) {
    case UNIT_SYSTEM_TIME_FRAME: return CoreString("frame");
    case UNIT_SYSTEM_TIME_SECOND: return CoreString("second");
    case UNIT_SYSTEM_TIME_TIME_CODE: return CoreString("time_code");
    default: return CoreString();
    }
}

// Gives the number of frames in one unit, so at 25 fps a minute counts 60 times as much as a
// second's 25. Any symbol not listed, including that of the frame, gives 1.
double RUzuzUnits::get_time_factor_from_unit(const CoreBasicString& symbol, const float& fps)
{
    if (symbol == NUMERIC_UNIT_TIME_SYMBOL_SEC) return fps;
    if (symbol == NUMERIC_UNIT_TIME_SYMBOL_MIN) return NUMERIC_UNIT_TIME_FACTOR_MIN * fps;
    if (symbol == NUMERIC_UNIT_TIME_SYMBOL_H) return NUMERIC_UNIT_TIME_FACTOR_H * fps;
    if (symbol == NUMERIC_UNIT_TIME_SYMBOL_D) return NUMERIC_UNIT_TIME_FACTOR_D * fps;
    return 1.0;
}

const char* RUzuzUnits::get_time_unit_from_factor(const double& factor, const int& time_system)
{
    // The factors are compared exactly and without a frame rate, so pass the plain constants and
    // not a result of get_time_factor_from_unit. Any other factor reads as seconds in these two
    // systems.
    if (time_system == UNIT_SYSTEM_TIME_SECOND || time_system == UNIT_SYSTEM_TIME_TIME_CODE) {
        if (factor == NUMERIC_UNIT_TIME_FACTOR_MIN) return NUMERIC_UNIT_TIME_SYMBOL_MIN;
        if (factor == NUMERIC_UNIT_TIME_FACTOR_H) return NUMERIC_UNIT_TIME_SYMBOL_H;
        if (factor == NUMERIC_UNIT_TIME_FACTOR_D) return NUMERIC_UNIT_TIME_SYMBOL_D;
        return NUMERIC_UNIT_TIME_SYMBOL_SEC;
    }
    if (time_system == UNIT_SYSTEM_TIME_FRAME) return NUMERIC_UNIT_TIME_SYMBOL_FRAME;
    return "";
}

// ---------------------------------------------------------------------------
// Diagnostics

void RUzuzUnits::to_string_debug(const UnitTypes& types)
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    // Leaves before any text is built, so the walk over the registry costs nothing unless level 3
    // messages are wanted.
    if (!(log.get_level() > 2)) return;
    log.log(3, "---- Display Unit Debug ----\n");
    for (const UnitType& type : types) {
        log.log(3, CoreString(" Type   : ") + type.m_name + "\n");
        log.log(3, type.m_displayed ? "\t[displayed : true]\n" : "\t[displayed : false]\n");
        for (const UnitSystem& system : type.m_systems) {
            log.log(3, CoreString("\t System   : ") + system.m_name + "\n");
            log.log(3, CoreString("\t\t\t[unit_base     : ") + system.m_unit_base + "]\n");
            log.log(3, CoreString("\t\t\t[format        : ") + system.m_format_unit + "]\n");
            log.log(3, CoreString("\t\t\t[display format: ") + system.m_display_format_unit + "]\n");
            log.log(3, CoreString("\t\t\t[factor        : ") + system.m_internal_factor + "]\n");
            log.log(3, system.m_used_fps ? "\t\t\t[used_fps    : true]\n" : "\t\t\t[used_fps    : false]\n");
            for (const Unit& unit : system.m_units)
                log.log(3, CoreString("\t\t\t ") + unit.m_name + "\t " + unit.m_factor + "\t " + unit.m_symbol + "\n");
        }
    }
    log.log(3, CoreString("\nType Total count : ") + types.get_count() + "\n");
    log.log(3, "---- Display Unit Debug ----\n");
}
