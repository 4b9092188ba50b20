/*
 * Turns the text of a line edit into a number and back, with units, an optional range, a null
 * value and operators such as "*=2" typed in front of an operand. On commit, on_changed calls
 * update_field_number, which parses m_text, works out the result and hands it to set_value; that
 * clamps the number, formats it and writes the text. m_value holds the number between edits, and
 * m_read_value what was read before clamping, so that a value out of range can be reported. The
 * null value's text depends on the unit settings, so changes to those mark it dirty and it is
 * formatted again at the next set_value or draw.
 */
#include "qd_gui/fields/gui_number_edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qd_application/app_preferences.h"
#include "qd_application/app_units.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

CORE_IMPLEMENT_CLASS(GuiNumberEdit, GuiLineEdit)

namespace {

constexpr const char* k_event_fps_changed = "EVT_ID_TIME_FPS_CHANGED";
constexpr double k_integer_limit = 9007199254740992.0;  // 2^53: doubles stay whole up to here
// Magnitudes up to and including this one are not divided by: "/=0" leaves the value as it was.
constexpr double k_smallest_divisor = 1e-08;

double round_half_away(const double& v) { return std::round(v); }

}  // namespace

GuiNumberEdit::GuiNumberEdit(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                             const CoreString& label)
    : GuiLineEdit(parent, x, y, w, h, label)
{
    // Writes the starting text directly, as unmodified, without going through set_value and its
    // unit lookups.
    set_text("0.0", false);
    connect(get_application(), AppUnits::s_event_unit_system_change, &GuiNumberEdit::on_numeric_unit_change,
            nullptr);
}

GuiNumberEdit::GuiNumberEdit(const GuiNumberEdit& other)
    : GuiLineEdit(other), m_value(other.m_value), m_float_precision(other.m_float_precision),
      m_format(other.m_format), m_display_format(other.m_display_format), m_range_enabled(other.m_range_enabled),
      m_range_min(other.m_range_min), m_range_max(other.m_range_max), m_read_value(other.m_read_value),
      m_subject(other.m_subject),
      m_force_unit_system(other.m_force_unit_system), m_unit_type(other.m_unit_type),
      m_force_unit_base(other.m_force_unit_base), m_force_unit_format(other.m_force_unit_format),
      m_expression_operator(other.m_expression_operator), m_expression_value(other.m_expression_value),
      m_null_value_dirty(other.m_null_value_dirty), m_null_number(other.m_null_number)
{
    // The copy subscribes for itself: to unit system changes in every case, and to the frame rate
    // only when its unit type depends on it under the system in use.
    connect(get_application(), AppUnits::s_event_unit_system_change, &GuiNumberEdit::on_numeric_unit_change,
            nullptr);
    if (has_unit_type() && RUzuzUnits::get_used_fps_unit(get_application().get_units().get_unit_types(),
                                                         m_unit_type, get_unit_system()))
        connect(get_time(), k_event_fps_changed, &GuiNumberEdit::on_fps_current_changed, nullptr);
}

GuiNumberEdit::~GuiNumberEdit() = default;

// ---- Unit context ------------------------------------------------------------------------------------------

OfTime& GuiNumberEdit::get_time() const { return get_application().get_factory().get_time(); }

float GuiNumberEdit::get_fps() const { return static_cast<float>(get_time().get_fps()); }

bool GuiNumberEdit::has_unit_type() const { return !m_unit_type.is_empty(); }

// A forced system wins, even without a unit type; otherwise the application's current system for
// this unit type applies.
CoreString GuiNumberEdit::get_unit_system() const
{
    if (!m_force_unit_system.is_empty()) return m_force_unit_system;
    // No unit type has a system: nothing to look up.
    if (!has_unit_type()) return CoreString();
    return get_application().get_units().get_current_unit_system(m_unit_type);
}

CoreString GuiNumberEdit::get_current_unit_base(const CoreString& system) const
{
    if (!m_force_unit_base.is_empty()) return m_force_unit_base;
    if (!has_unit_type()) return CoreString();
    return get_application().get_units().get_current_unit_base(m_unit_type, system);
}

// Picks the number format given to the unit conversions: a forced format first, where anything but
// "integer" counts as float, then the field's own m_format if it has no unit type, else the unit
// table's entry for the type and system.
RUzuzUnits::Format GuiNumberEdit::get_current_format(const CoreString& system) const
{
    if (!m_force_unit_format.is_empty())
        return m_force_unit_format == "integer" ? RUzuzUnits::FORMAT_INTEGER : RUzuzUnits::FORMAT_FLOAT;
    if (!has_unit_type()) return m_format == FORMAT_INTEGER ? RUzuzUnits::FORMAT_INTEGER : RUzuzUnits::FORMAT_FLOAT;
    return RUzuzUnits::get_format_unit(get_application().get_units().get_unit_types(), m_unit_type, system) ==
                   "integer"
               ? RUzuzUnits::FORMAT_INTEGER
               : RUzuzUnits::FORMAT_FLOAT;
}

CoreString GuiNumberEdit::get_value_with_unit_from_value(const double& value)
{
    const CoreString system = get_unit_system();
    // The decimals follow the display format, not m_format: the first rules what is shown, the
    // second how the stored value is clamped and rounded.
    const int precision = m_display_format == FORMAT_INTEGER ? 0 : static_cast<int>(m_float_precision);
    return RUzuzUnits::get_value_with_unit_from_value(get_application().get_units().get_unit_types(), value,
                                                      get_fps(), m_unit_type, system,
                                                      get_current_unit_base(system), get_current_format(system),
                                                      precision);
}

void GuiNumberEdit::connect_time(const CoreString& system)
{
    // Disconnecting first means repeated calls leave a single connection, and a unit that does not
    // use the frame rate leaves none.
    disconnect(get_time(), k_event_fps_changed, &GuiNumberEdit::on_fps_current_changed, nullptr);
    if (has_unit_type() &&
        RUzuzUnits::get_used_fps_unit(get_application().get_units().get_unit_types(), m_unit_type, system))
        connect(get_time(), k_event_fps_changed, &GuiNumberEdit::on_fps_current_changed, nullptr);
}

// Replaces both formats with those of the unit table, so whatever set_format or set_display_format
// chose before is lost when the unit type or forced system changes.
void GuiNumberEdit::read_unit_formats(const CoreString& system)
{
    const RUzuzUnits::UnitTypes& types = get_application().get_units().get_unit_types();
    m_format = RUzuzUnits::get_format_unit(types, m_unit_type, system) == "integer" ? FORMAT_INTEGER : FORMAT_FLOAT;
    m_display_format =
        RUzuzUnits::get_display_format_unit(types, m_unit_type, system) == "integer" ? FORMAT_INTEGER : FORMAT_FLOAT;
}

// ---- Value ----------------------------------------------------------------------------------------------------

void GuiNumberEdit::set_value(const double& value, const bool& reset_expression)
{
    // update_field_number passes false so that the operator and operand just typed stay recorded
    // after the commit; callers that only refresh or clamp pass true.
    if (reset_expression) {
        m_expression_operator = EXPRESSION_OPERATOR_NONE;
        m_expression_value = 0.0;
    }
    m_value = value;
    // The null text must be current before the comparison below, which works on formatted text: a
    // value that differs from the null number only beyond the shown decimals counts as null too.
    if (m_null_value_dirty) update_null_value();
    // A formatted value is never empty, so with no null value there is nothing to compare and the
    // value is formatted once, after the clamping.
    CoreString text;
    if (!m_null_value.is_empty()) text = get_value_with_unit_from_value(m_value);
    const bool is_null = !m_null_value.is_empty() && text == m_null_value;
    if (!is_null && m_format == FORMAT_INTEGER) m_value = std::clamp(m_value, -k_integer_limit, k_integer_limit);
    // A null value escapes the range: with a null of -1 and a range of 0 to 10, -1 is kept. An
    // integer field that skips the range clamp is held to 32 bits, so 3000000000 becomes
    // 2147483647; with the range on, its bounds may lie beyond 32 bits.
    if (m_range_enabled && !is_null)
        m_value = std::clamp(m_value, m_range_min, m_range_max);
    else if (m_format == FORMAT_INTEGER)
        m_value = std::clamp(m_value, -2147483648.0, 2147483647.0);
    // The text made for the null comparison is reused unless clamping moved the value.
    if (text.is_empty() || !(m_value == value)) text = get_value_with_unit_from_value(m_value);
    set_text(text, false);
}

double GuiNumberEdit::get_value() const
{
    // m_value may keep a fraction in an integer field; callers get it rounded, halves away from
    // zero: 2.5 gives 3 and -2.5 gives -3.
    return m_format == FORMAT_INTEGER ? round_half_away(m_value) : m_value;
}

// Stores only the number. The text compared and shown is made later by update_null_value, once the
// unit settings are known, and m_null_value keeps its former text until then.
void GuiNumberEdit::set_null_value(const CoreString& value)
{
    m_null_number = value;
    m_null_value_dirty = true;
}

void GuiNumberEdit::update_null_value()
{
    // Formatted the same way as the values, since set_value compares the two as text. An empty
    // number gives an empty text, which means no null value.
    m_null_value = m_null_number.is_empty() ? CoreString() : get_value_with_unit_from_value(m_null_number.to_double());
    m_null_value_dirty = false;
}

void GuiNumberEdit::draw(GuiDc& dc)
{
    if (m_null_value_dirty) update_null_value();
    GuiLineEdit::draw(dc);
}

// ---- Commit ------------------------------------------------------------------------------------------------------

CoreString GuiNumberEdit::fill_expression_operator(const CoreString& text)
{
    // Cleared first, so a plain number never inherits the operator of an earlier commit.
    m_expression_operator = EXPRESSION_OPERATOR_NONE;
    const char* data = text.get_data();
    const unsigned int length = text.get_length();
    if (length > 2) {
        unsigned int i = 0;
        while (i < length && (data[i] == ' ' || data[i] == '\t')) ++i;
        const char c = i < length ? data[i] : '\0';
        // An operator counts only with "=" right behind it and at least one character after: "*=2"
        // returns "2" and records '*', while "-5" and " *=" come back whole as ordinary text. The
        // cast below relies on the enumerators having the values of these characters, or the
        // switch in update_field_number would not match them.
        if ((c == '*' || c == '+' || c == '-' || c == '/') && i + 2 < length && data[i + 1] == '=') {
            m_expression_operator = static_cast<ExpressionOperator>(c);
            return CoreString(data + i + 2, static_cast<int>(length - i - 2));
        }
    }
    return text;
}

void GuiNumberEdit::update_field_number()
{
    CoreString s = fill_expression_operator(m_text);
    // A comma is taken as the decimal sign, so "1,5" is read as 1.5; the search spares texts
    // without one the copy.
    if (std::memchr(s.get_data(), ',', s.get_length())) {
        std::string bytes(s.get_data(), s.get_length());
        std::replace(bytes.begin(), bytes.end(), ',', '.');
        s = CoreString(bytes.data(), static_cast<int>(bytes.size()));
    }

    const CoreString system = get_unit_system();
    static const CoreString k_category("user_interface"), k_input_unit_mode("input_unit_mode");
    // With this preference on, a number typed without a unit takes the unit of the committed text.
    if (get_application().get_preferences().get_long_value(k_category, k_input_unit_mode) != 0) {
        CoreString number, unit, typed_number, typed_unit;
        if (RUzuzUnits::split_value_and_unit_from_str(get_previous_text(), number, unit) &&
            !RUzuzUnits::split_value_and_unit_from_str(s, typed_number, typed_unit))
            s = s + unit;
    }

    double number = 0.0;
    bool valid = false;
    // A factor or divisor is a bare number with no unit, so it skips the unit conversion that an
    // added or subtracted amount goes through.
    if (m_expression_operator == EXPRESSION_OPERATOR_MULTIPLY || m_expression_operator == EXPRESSION_OPERATOR_DIVIDE) {
        number = s.to_double();
        valid = s.is_number();
    } else {
        number = RUzuzUnits::get_value_from_str_with_unit(get_application().get_units().get_unit_types(), s,
                                                          get_fps(), m_unit_type, system,
                                                          get_current_unit_base(system), get_current_format(system));
        // NOT_A_NUMBER is the conversion's failure mark and lies above the numbers accepted; a NaN
        // fails this comparison as well.
        valid = number < RUzuzUnits::NOT_A_NUMBER;
    }
    // "nan", "inf", "1e999" and the like are no numbers.
    valid = valid && std::isfinite(number);

    // Starts from the current value, so a text that cannot be read ends with that value being
    // formatted again over what was typed. In an integer field the start is the rounded value.
    double result = get_value();
    if (m_expression_operator == EXPRESSION_OPERATOR_NONE || !valid) {
        m_expression_value = 0.0;
        if (valid) result = number;
    } else {
        // With a current value of 10, "-=3" gives 7 and "/=4" gives 2.5; the operand is kept in
        // m_expression_value.
        m_expression_value = number;
        const double current = get_value();
        switch (m_expression_operator) {
        case EXPRESSION_OPERATOR_MULTIPLY: result = number * current; break;
        case EXPRESSION_OPERATOR_ADD: result = number + current; break;
        case EXPRESSION_OPERATOR_SUBTRACT: result = current - number; break;
        case EXPRESSION_OPERATOR_DIVIDE:
            if (std::fabs(number) > k_smallest_divisor) result = current / number;
            break;
        default: break;
        }
        // An overflowing operation keeps the value it started from, as a text that is no number does.
        if (!std::isfinite(result)) {
            result = current;
            m_expression_value = 0.0;
        }
    }
    // Recorded before set_value clamps, because on_changed compares it with the range to tell
    // whether the number was accepted as typed.
    m_read_value = result;
    set_value(result, false);
}

void GuiNumberEdit::on_changed()
{
    if (!is_modified()) return;
    // Must be read before update_field_number, which overwrites m_value.
    const double old = m_value;
    update_field_number();
    // A number beyond the range is not taken as typed: the user is told.
    if (m_range_enabled && (m_read_value < m_range_min || m_read_value > m_range_max)) {
        const auto number = [](const double& value) {
            CoreString text;
            text += value;
            return text;
        };
        CoreString message = "the value " + number(m_read_value) +
                             (m_read_value > m_range_max ? " is above the range " : " is below the range ") +
                             number(m_range_min) + " to " + number(m_range_max);
        if (!m_subject.is_empty()) message += " of '" + m_subject + "'";
        message += ": " + number(m_value) + " is set instead";
        CORE_LOG_WARNING(message << "\n");
        get_application().tell_refusal(message);
    }
    // Compares the values after clamping. With a range of 0 to 10 and a value of 10, typing 20
    // reports the refusal, yet m_value stays 10 and the unchanged event is raised.
    if (old < m_value || m_value < old)
        raise_event(GuiEvents::s_line_edit_changed);
    else
        raise_event(s_event_unchanged);
}

// ---- Setters --------------------------------------------------------------------------------------------------

void GuiNumberEdit::set_format(const Format& format)
{
    if (format == m_format) return;
    m_format = format;
    m_null_value_dirty = true;
    // Reads the current text again under the new format, including anything typed but not yet
    // committed. No event is raised, as that is done in on_changed.
    update_field_number();
}

void GuiNumberEdit::set_display_format(const Format& format)
{
    if (format == m_display_format) return;
    m_display_format = format;
    m_null_value_dirty = true;
    update_field_number();
}

void GuiNumberEdit::set_float_precision(const unsigned int& precision)
{
    if (precision == 0 || precision == m_float_precision) return;
    m_float_precision = precision;
    // An integer display shows no decimals, so the new precision is only stored for later.
    if (m_display_format != FORMAT_FLOAT) return;
    set_text(RUzuzUnits::stringify_float(m_value, static_cast<int>(precision)), false);
    // Without a unit type only the text changes and m_value keeps its full precision. With one,
    // the text just written is read back as the value.
    if (has_unit_type()) {
        m_null_value_dirty = true;
        update_field_number();
    }
}

void GuiNumberEdit::enable_range(const bool& enable)
{
    if (enable == m_range_enabled) return;
    m_range_enabled = enable;
    // Brings the present value into the range at once; switching the range off leaves the value
    // alone.
    if (enable) set_value(m_value, true);
}

void GuiNumberEdit::set_range(const double& min, const double& max)
{
    // A crossed range would clamp to a bound outside the other one.
    m_range_min = std::min(min, max);
    m_range_max = std::max(min, max);
    // While the range is off the bounds are only stored, and enable_range applies them.
    if (m_range_enabled) set_value(m_value, true);
}

void GuiNumberEdit::set_force_unit_base(const CoreString& base)
{
    if (base == m_force_unit_base) return;
    m_force_unit_base = base;
    m_null_value_dirty = true;
    update_field_number();
    // The value is already written by the line above; this second pass clears the operator and
    // operand that the reading may have recorded.
    set_value(m_value, true);
}

void GuiNumberEdit::set_force_unit_format(const CoreString& format)
{
    if (format == m_force_unit_format) return;
    m_force_unit_format = format;
    update_field_number();
    set_value(m_value, true);
}

void GuiNumberEdit::set_unit_type(const CoreString& type)
{
    if (type != m_unit_type) {
        m_unit_type = type;
        // Done before the test because connect_time is not reached when the type becomes empty,
        // and the field would go on following the frame rate.
        disconnect(get_time(), k_event_fps_changed, &GuiNumberEdit::on_fps_current_changed, nullptr);
        if (has_unit_type()) {
            const CoreString system = get_unit_system();
            connect_time(system);
            read_unit_formats(system);
            m_null_value_dirty = true;
            set_value(m_value, true);
        }
    }
    m_null_value_dirty = true;
}

void GuiNumberEdit::set_force_unit_system(const CoreString& system)
{
    if (system == m_force_unit_system) return;
    m_force_unit_system = system;
    disconnect(get_time(), k_event_fps_changed, &GuiNumberEdit::on_fps_current_changed, nullptr);
    if (has_unit_type()) {
        const CoreString used = get_unit_system();
        // The connection and the formats must follow the new system before the text is read again
        // below, since set_value clamps by m_format and formats by m_display_format.
        connect_time(used);
        read_unit_formats(used);
    }
    m_null_value_dirty = true;
    update_field_number();
    set_value(m_value, true);
}

// ---- Events -------------------------------------------------------------------------------------------------------

void GuiNumberEdit::on_fps_current_changed(OfTime&, const EventObject::EventInfo&, void*) { set_value(m_value, true); }

void GuiNumberEdit::on_numeric_unit_change(GuiApp&, const EventObject::EventInfo& info, void*)
{
    const CoreString* type = static_cast<const CoreString*>(info.get_data());
    // The event carries the name of the unit type whose system changed; fields of another type
    // ignore it, and so does a call without data.
    if (!type || *type != m_unit_type) return;
    set_value(m_value, true);
    m_null_value_dirty = true;
}
