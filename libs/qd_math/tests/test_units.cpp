/*
 * Checks RUzuzUnits, a registry of types holding systems holding units, each unit having a factor
 * and a symbol. Two helpers build registries as plain values, so a test can change its own without
 * touching another's. The tests follow the data both ways: text is split into number and symbol
 * and converted to a wanted unit, and a number is scaled to a fitting unit and printed. Time codes
 * and seconds take a separate path that depends on the frame rate. Most expectations are table
 * rows run through one call; only the debug listing test touches process-wide state, the main log
 * handler, and puts it back.
 */
#include "qd_base/testing/core_test_files.h"
#include "qd_math/ruzuz_units.h"

#include "qd_base/core_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

typedef RUzuzUnits U;

// The memory system of the statistics report: byte, kilobyte, megabyte.
U::UnitTypes memory_types() {
    U::UnitTypes types;
    // Factors are relative to the megabyte, whose factor of 1 makes it the base. Powers of two are
    // exact in a double, so conversions add no rounding: 512 KiB is 512 * 2^-10 = 0.5. The order
    // counts as well, since a value below every factor is shown in the first unit added.
    U::add_unit(types, "memory", "memory", "byte", std::ldexp(1.0, -20), "B");
    U::add_unit(types, "memory", "memory", "kilobyte", std::ldexp(1.0, -10), "KiB");
    U::add_unit(types, "memory", "memory", "megabyte", 1.0, "MiB");
    return types;
}

// A distance system in centimetres, and frames counted at a frame rate.
U::UnitTypes scene_types() {
    U::UnitTypes types = memory_types();
    U::add_unit(types, "distance", "metric", "millimeter", 0.1, "mm");
    U::add_unit(types, "distance", "metric", "centimeter", 1.0, "cm");
    U::add_unit(types, "distance", "metric", "meter", 100.0, "m");
    U::add_unit(types, "frames", "clock", "frame", 1.0, "fr");
    U::add_unit(types, "frames", "clock", "minute", 60.0, "mn");
    // Makes the frame rate part of the conversion for this system: "2 mn" at 24 fps parses to 2 *
    // 60 * 24 = 2880, and formatting divides by the rate again before it picks a unit.
    U::set_used_fps_unit(types, "frames", "clock", true);
    U::add_unit(types, "count", "plain", "item", 1.0, "");
    return types;
}

// Keeps each message as its own string, so a test can compare the wording and also how the output
// is divided into messages.
class CapturingLogger : public CoreLogger {
public:
    void output(const CoreLogMessage& message) override {
        // The lock covers the append only. m_lines is public and read without it, so read it once
        // no more messages can arrive.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(str(message.get_text()));
    }
    std::vector<std::string> m_lines;

private:
    std::mutex m_mutex;
};

} // namespace

TEST(RUzuzUnits, Registry) {
    U::UnitTypes types = memory_types();
    ASSERT_EQ(types.get_count(), 1u);
    const U::UnitSystem* s = U::get_unit_system(types, "memory", "memory");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_units.get_count(), 3u);
    EXPECT_EQ(str(s->m_unit_base), "megabyte");
    EXPECT_EQ(str(U::get_unit_base(types, "memory", "memory")), "megabyte");
    EXPECT_EQ(U::get_unit_system(types, "memory", "other"), nullptr);
    EXPECT_EQ(U::get_unit_system(types, "Memory", "memory"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(U::get_unit_type(types, "nothing"), nullptr);
    // The lookup that takes a type accepts null and answers null, so the result of a failed
    // get_unit_type can be passed on unchecked.
    EXPECT_EQ(U::get_unit_system(static_cast<U::UnitType*>(nullptr), "memory"), nullptr);

    // Two units of factor 1: the last one is the base.
    U::add_unit(types, "memory", "memory", "mebibyte", 1.0, "M");
    EXPECT_EQ(str(U::get_unit_base(types, "memory", "memory")), "mebibyte");

    // A new system name under a known type extends that type, so the registry grows to two types
    // here, not three: "memory" with two systems, then "angle". Names come back in the order they
    // were added.
    U::add_unit(types, "memory", "disk", "block", 4096.0, "blk");
    U::add_unit(types, "angle", "degrees", "degree", 1.0, "deg");
    const CoreArray<CoreString> names = U::get_all_type_names(types);
    ASSERT_EQ(names.get_count(), 2u);
    EXPECT_EQ(str(names[1]), "angle");
    const CoreArray<CoreString> systems = U::get_all_system_unit_names(types, "memory");
    ASSERT_EQ(systems.get_count(), 2u);
    EXPECT_EQ(str(systems[0]), "memory");
    EXPECT_EQ(str(systems[1]), "disk");
    EXPECT_EQ(U::get_all_system_unit_names(types, "nothing").get_count(), 0u);
    EXPECT_EQ(str(U::get_unit_base(types, "memory", "disk")), "") << "no unit of factor 1";
}

TEST(RUzuzUnits, SystemSettings) {
    U::UnitTypes types = memory_types();
    // Defaults of a present system and of a missing one.
    EXPECT_EQ(U::get_internal_factor_unit(types, "memory", "memory"), 1.0f);
    EXPECT_EQ(str(U::get_format_unit(types, "memory", "memory")), "float");
    // The stored display format is empty for a system made by add_unit, as the debug listing
    // shows, so this "float" is supplied by the getter.
    EXPECT_EQ(str(U::get_display_format_unit(types, "memory", "memory")), "float");
    EXPECT_FALSE(U::get_used_fps_unit(types, "memory", "memory"));
    EXPECT_FALSE(U::get_editable_unit(types, "memory", "memory"));
    // A missing system still gives factor 1, which leaves a value unchanged when scaled, while its
    // format is empty and not "float". The empty format is what tells a missing system from one
    // with defaults.
    EXPECT_EQ(U::get_internal_factor_unit(types, "x", "y"), 1.0f);
    EXPECT_EQ(str(U::get_format_unit(types, "x", "y")), "");
    EXPECT_EQ(str(U::get_display_format_unit(types, "x", "y")), "");
    EXPECT_EQ(str(U::get_unit_base(types, "x", "y")), "");
    EXPECT_FALSE(U::get_displayed(types, "x"));

    // The two formats are separate settings: changing the display format must leave the plain one
    // as it was.
    U::set_display_format_unit(types, "memory", "memory", "integer");
    EXPECT_EQ(str(U::get_display_format_unit(types, "memory", "memory")), "integer");
    EXPECT_EQ(str(U::get_format_unit(types, "memory", "memory")), "float");

    // Setters create what is missing, with the defaults.
    U::set_internal_factor_unit(types, "length", "imperial", 2.54f);
    ASSERT_EQ(types.get_count(), 2u);
    EXPECT_EQ(U::get_internal_factor_unit(types, "length", "imperial"), 2.54f);
    EXPECT_EQ(str(U::get_format_unit(types, "length", "imperial")), "float");
    U::set_editable_unit(types, "length", "metric", true);
    EXPECT_TRUE(U::get_editable_unit(types, "length", "metric"));
    EXPECT_EQ(U::get_all_system_unit_names(types, "length").get_count(), 2u);
    U::set_used_fps_unit(types, "memory", "memory", true);
    EXPECT_TRUE(U::get_used_fps_unit(types, "memory", "memory"));
    // The base is held as a name and can be set to a unit whose factor is not 1, here 2^-10.
    // add_unit chooses it by factor, this setter does not.
    U::set_unit_base(types, "memory", "memory", "kilobyte");
    EXPECT_EQ(str(U::get_unit_base(types, "memory", "memory")), "kilobyte");
    U::set_format_unit(types, "memory", "memory", "integer");
    EXPECT_EQ(str(U::get_format_unit(types, "memory", "memory")), "integer");

    U::set_displayed(types, "memory", true);
    EXPECT_TRUE(U::get_displayed(types, "memory"));
    // Unlike the system setters, this one creates only the type, so "colour" exists with no
    // systems.
    U::set_displayed(types, "colour", true);
    ASSERT_EQ(types.get_count(), 3u);
    EXPECT_EQ(types[2].m_systems.get_count(), 0u);
    EXPECT_TRUE(U::get_displayed(types, "colour"));
}

TEST(RUzuzUnits, SplitValueAndUnit) {
    struct Case {
        const char* text;
        bool ok;
        const char* value;
        const char* unit;
    };
    // The unit is the last run of characters after a digit, a point or a space, so "7 big cm"
    // splits before "cm", and the exponent in "1e-3 m" stays with the value. Spaces after the unit
    // are dropped, but the one before it stays in the value. Both parts must be present for
    // success.
    const Case cases[] = {
        {"12 cm", true, "12 ", "cm"},     {"12cm", true, "12", "cm"},       {"12 cm  ", true, "12 ", "cm"},
        {"12", false, "", ""},            {"cm", false, "", ""},            {"", false, "", ""},
        {"1.5 m/s", true, "1.5 ", "m/s"}, {"3. KiB", true, "3. ", "KiB"},   {"-4 mm", true, "-4 ", "mm"},
        {"1e-3 m", true, "1e-3 ", "m"},   {"7 big cm", true, "7 big ", "cm"},
    };
    for (const Case& c : cases) {
        // Both outputs start non-empty, so the failing rows prove that the call clears them and
        // doesn't leave old text behind.
        CoreString value("x"), unit("y");
        EXPECT_EQ(U::split_value_and_unit_from_str(c.text, value, unit), c.ok) << c.text;
        EXPECT_EQ(str(value), c.value) << c.text;
        EXPECT_EQ(str(unit), c.unit) << c.text;
    }
}

TEST(RUzuzUnits, ParseTable) {
    const U::UnitTypes types = scene_types();
    struct Case {
        const char* text;
        float fps;
        const char* type;
        const char* system;
        // The unit the result is wanted in, not the one in the text. When empty, the result is in
        // the base unit.
        const char* unit;
        double expect;
    };
    // EXPECT_DOUBLE_EQ never accepts a real NaN, even against another NaN, so the rows using this
    // constant can pass only if it is an ordinary double. Callers should compare with it and not
    // use isnan.
    const double nan = U::NOT_A_NUMBER;
    // Values go through the base: "2 m" is 2 * 100 = 200 cm, then 200 / 0.1 = 2000 mm. Time codes
    // need no registered type and are read from the right as frames, seconds, minutes, hours and
    // days, so "1:2" at 30 fps is 30 + 2 = 32. A minus in any field flips the sign of the whole
    // sum: "00:00:01:-05" gives -(24 + 5) = -29, not 19.
    const Case cases[] = {
        {"512 KiB", 24, "memory", "memory", "megabyte", 0.5},
        {"512 KiB", 24, "memory", "memory", "", 0.5},
        {"512 KiB", 24, "memory", "memory", "kilobyte", 512.0},
        {"1 MiB", 24, "memory", "memory", "byte", 1048576.0},
        {"512 XB", 24, "memory", "memory", "megabyte", nan},
        {"512 KiB", 24, "memory", "nowhere", "megabyte", nan},
        {"abc", 24, "memory", "memory", "megabyte", nan},
        {"x KiB", 24, "memory", "memory", "megabyte", nan},
        {"2", 24, "memory", "memory", "megabyte", 2.0},
        {"  2.5  ", 24, "memory", "memory", "megabyte", 2.5},
        {"- 5", 24, "memory", "memory", "megabyte", -5.0},
        {"- ", 24, "memory", "memory", "megabyte", nan},
        {"", 24, "memory", "memory", "megabyte", nan},
        {"3", 24, "memory", "memory", "furlong", 3.0},  // unknown unit: the number unchanged
        {"3", 24, "nothing", "none", "", 3.0},
        {"2 m", 24, "distance", "metric", "centimeter", 200.0},
        {"2 m", 24, "distance", "metric", "millimeter", 2000.0},
        {"5 mm", 24, "distance", "metric", "", 0.5},
        {"- 3 cm", 24, "distance", "metric", "", -3.0},
        {"2 mn", 24, "frames", "clock", "", 2880.0},  // minutes counted in frames at 24 fps
        {"10", 25, "frames", "clock", "", 250.0},
        {"01:00:00:00", 24, "time", "time_code", "", 86400.0},
        {"-00:00:01:00", 24, "time", "time_code", "", -24.0},
        {"00:00:01:-05", 24, "time", "time_code", "", -29.0},
        {"1:2", 30, "time", "time_code", "", 32.0},
        {"01:00:00:00:00", 24, "time", "time_code", "", 2073600.0},
        {"09:01:00:00:00:00", 24, "time", "time_code", "", 2073600.0},  // fields beyond days are ignored
        {"-01:-00:00:00", 24, "time", "time_code", "", 86400.0},        // two flips
        {"7", 24, "time", "time_code", "", 7.0},
        {"01::00", 24, "time", "time_code", "", 1440.0},  // an empty field keeps its place
        {":05", 24, "time", "time_code", "", 5.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(U::get_value_from_str_with_unit(types, c.text, c.fps, c.type, c.system, c.unit, U::FORMAT_FLOAT),
                         c.expect)
            << c.text << " in " << c.system << "/" << c.unit;

    // The internal factor scales parsed values.
    U::UnitTypes scaled = scene_types();
    // The factor divides the result: 2 m is 200 cm, and 200 / 10 = 20.
    U::set_internal_factor_unit(scaled, "distance", "metric", 10.0f);
    EXPECT_DOUBLE_EQ(U::get_value_from_str_with_unit(scaled, "2 m", 24, "distance", "metric", "", U::FORMAT_FLOAT), 20.0);
    // Without a unit the scale 1 / internal factor is formed in float.
    EXPECT_EQ(U::get_value_from_str_with_unit(scaled, "30", 24, "distance", "metric", "", U::FORMAT_FLOAT), 0.1f * 30.0);
}

TEST(RUzuzUnits, FormatTable) {
    const U::UnitTypes types = scene_types();
    struct Case {
        double value;
        float fps;
        const char* type;
        const char* system;
        // The unit the value is given in; the printed unit is chosen by size.
        const char* unit;
        U::Format format;
        int precision;
        const char* expect;
    };
    // The unit chosen is the one with the largest factor not above the magnitude in base units:
    // 1536 KiB is 1.5 MiB, so it prints as MiB, while 0.5 MiB lies below 1 and prints as 512.0
    // KiB. The sign plays no part in the choice. Zero is the exception: it is below every factor,
    // yet stays in MiB and doesn't drop to bytes. An unknown unit prints "?", an unknown type only
    // the number.
    const Case cases[] = {
        {0.5, 24, "memory", "memory", "megabyte", U::FORMAT_FLOAT, 2, "512.0 KiB"},
        {3.0, 24, "memory", "memory", "megabyte", U::FORMAT_FLOAT, 2, "3.0 MiB"},
        {0.0, 24, "memory", "memory", "megabyte", U::FORMAT_FLOAT, 0, "0 MiB"},
        {0.0, 24, "memory", "memory", "megabyte", U::FORMAT_FLOAT, 2, "0.0 MiB"},
        {1536.0, 24, "memory", "memory", "kilobyte", U::FORMAT_FLOAT, 3, "1.5 MiB"},
        {-2048.0, 24, "memory", "memory", "kilobyte", U::FORMAT_FLOAT, 1, "-2.0 MiB"},
        {100.0, 24, "memory", "memory", "byte", U::FORMAT_FLOAT, 2, "100.0 B"},
        {0.25, 24, "memory", "memory", "byte", U::FORMAT_FLOAT, 2, "0.25 B"},  // below every factor: the first unit
        {1234.0, 24, "memory", "memory", "kilobyte", U::FORMAT_INTEGER, 2, "1 MiB"},
        {250.0, 24, "distance", "metric", "", U::FORMAT_INTEGER, 2, "2.5 m"},  // integers only up to factor 1
        {50.4, 24, "distance", "metric", "", U::FORMAT_INTEGER, 2, "50 cm"},
        {1000.6, 24, "memory", "memory", "byte", U::FORMAT_INTEGER, 2, "1001 B"},
        {-2.5, 24, "memory", "memory", "byte", U::FORMAT_INTEGER, 2, "-3 B"},
        {5.0, 24, "memory", "memory", "furlong", U::FORMAT_FLOAT, 1, "5.0 ?"},
        {5.0, 24, "nothing", "none", "", U::FORMAT_FLOAT, 1, "5.0"},
        {7.0, 24, "count", "plain", "", U::FORMAT_FLOAT, 1, "7.0"},  // an empty symbol adds no space
        {250.0, 24, "distance", "metric", "", U::FORMAT_FLOAT, 2, "2.5 m"},
        {0.5, 24, "distance", "metric", "", U::FORMAT_FLOAT, 2, "5.0 mm"},
        {2880.0, 24, "frames", "clock", "", U::FORMAT_FLOAT, 1, "2.0 mn"},
        {12.0, 24, "frames", "clock", "", U::FORMAT_FLOAT, 1, "0.5 fr"},
        {12.0, 0, "frames", "clock", "", U::FORMAT_FLOAT, 1, "12.0 fr"},  // no frame rate: no division
        {86400.0, 24, "time", "time_code", "", U::FORMAT_FLOAT, 0, "01:00:00:00"},
        {36.0, 24, "time", "second", "", U::FORMAT_FLOAT, 3, "1.500 s"},
        {36.0, 24, "time", "Frame", "", U::FORMAT_FLOAT, 1, "36.0 f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(U::get_value_with_unit_from_value(types, c.value, c.fps, c.type, c.system, c.unit, c.format,
                                                        c.precision)),
                  c.expect)
            << c.value << " in " << c.system << "/" << c.unit;
}

TEST(RUzuzUnits, Stringify) {
    struct Case {
        double value;
        int precision;
        const char* expect;
    };
    // Trailing zeros are cut but one digit stays after the point, so 2.0 to 3 places is "2.0".
    // With precision 0 there is no point and nothing is cut, and a negative precision counts as 0.
    // -0.125 is an exact tie and goes to the even digit, "-0.12".
    const Case cases[] = {
        {0.0, 2, "0.0"}, {0.0, 0, "0"},     {1.0, 0, "1"},      {2.5, 3, "2.5"},     {2.0, 3, "2.0"},
        {100.0, 2, "100.0"}, {10.0, 0, "10"}, {-0.125, 2, "-0.12"}, {1.23456, 4, "1.2346"}, {3.0, -2, "3"},
        {1e20, 1, "100000000000000000000.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(U::stringify_float(c.value, c.precision)), c.expect) << c.value;
    // The digits are printf's "%.*f" of the same value, ties, the largest
    // doubles and 100 decimals included, with the zeros trimmed as above.
    std::mt19937_64 rng(137);
    auto printf_text = [](const double& v, const int& p) {
        // Large enough for the longest text: a sign, 309 integer digits, the point, 100 decimals
        // and the terminator make 412 characters.
        std::vector<char> buffer(512);
        std::snprintf(buffer.data(), buffer.size(), "%.*f", p, v);
        std::string t(buffer.data());
        // Limits the trimming to the decimals. Without the limit, precision 0 would turn "10" into
        // "1".
        int removed = 0;
        while (removed < p && !t.empty() && t.back() == '0') t.pop_back(), ++removed;
        if (!t.empty() && t.back() == '.') t += '0';
        return t;
    };
    for (int i = 0; i < 100000; ++i) {
        double v = 0.0;
        int p = static_cast<int>(rng() % 18);
        switch (i % 3) {
        case 0: {  // any finite double
            const uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof(v));
            // Random bits can form an infinity or a NaN, which have no digits to compare. The
            // continue moves on to the next round of the for loop, not just out of the switch.
            if (!std::isfinite(v) || v == 0.0) continue;
            p = static_cast<int>(rng() % 101);
            break;
        }
        case 1:  // exact ties at the precision, such as 0.125 to 2 places
            // The cast to a signed type comes before the subtraction, which would otherwise wrap
            // for remainders below 1000000. Dividing by a power of two up to 2048 is exact, so
            // ties such as 1/8 to 2 places really are ties.
            v = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / double(1 << (rng() % 12));
            break;
        default:
            // The shift leaves 53 bits, as many as a double holds, so the conversion is exact;
            // ldexp then spreads the values over exponents from -100 to 99.
            v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 100);
            break;
        }
        if (v == 0.0) continue;
        ASSERT_EQ(str(U::stringify_float(v, p)), printf_text(v, p)) << v << " to " << p;
    }
    // Integers round halves away from zero, unlike stringify_float, which sends ties to the even
    // digit. A small negative value that rounds to zero loses its sign.
    EXPECT_EQ(str(U::stringify_int(-2.5)), "-3");
    EXPECT_EQ(str(U::stringify_int(2.5)), "3");
    EXPECT_EQ(str(U::stringify_int(2.49)), "2");
    EXPECT_EQ(str(U::stringify_int(-0.4)), "0");
}

TEST(RUzuzUnits, TimeFormats) {
    struct Case {
        double value;
        float fps;
        int system;
        int precision;
        const char* expect;
    };
    // Time codes and seconds cut off, they don't round: 37.9 frames at 25 fps is 37, so 1 s and 12
    // frames, and -25 / 24 = -1.0416... prints as -1.041. Seconds have three decimals for any
    // precision above 0 and none for 0. The days field appears only when needed. In the saturated
    // row, 2147483647 / 24 is 89478485 s with 7 frames left, which is 1035 days, 15:08:05 and 07.
    const Case cases[] = {
        {86400.0, 24, U::UNIT_SYSTEM_TIME_TIME_CODE, 0, "01:00:00:00"},
        {-24.0, 24, U::UNIT_SYSTEM_TIME_TIME_CODE, 0, "-00:00:01:00"},
        {2073600.0 + 3600 * 24 * 2 + 61 * 24 + 5, 24, U::UNIT_SYSTEM_TIME_TIME_CODE, 0, "01:02:01:01:05"},
        {37.9, 25, U::UNIT_SYSTEM_TIME_TIME_CODE, 0, "00:00:01:12"},
        {100.0, 1, U::UNIT_SYSTEM_TIME_TIME_CODE, 0, "00:00:00:00"},  // no frame rate above 1
        {36.0, 24, U::UNIT_SYSTEM_TIME_SECOND, 3, "1.500 s"},
        {36.0, 24, U::UNIT_SYSTEM_TIME_SECOND, 0, "1 s"},
        {-25.0, 24, U::UNIT_SYSTEM_TIME_SECOND, 2, "-1.041 s"},
        {2.0, 24, U::UNIT_SYSTEM_TIME_SECOND, 1, "0.083 s"},
        {36.0, 0, U::UNIT_SYSTEM_TIME_SECOND, 1, "0.000 s"},
        {36.5, 24, U::UNIT_SYSTEM_TIME_FRAME, 1, "36.5 f"},
        {36.5, 24, U::UNIT_SYSTEM_TIME_NONE, 1, "36.5 "},
        {36.5, 24, U::UNIT_SYSTEM_TIME_FRAME, 0, "36 f"},
        {1e12, 24, U::UNIT_SYSTEM_TIME_TIME_CODE, 0, "1035:15:08:05:07"},  // saturates at 2^31 - 1 frames
        // Frame rates beyond any frame count: everything is frames.
        {1e9, 1e30f, U::UNIT_SYSTEM_TIME_TIME_CODE, 0, "00:00:00:1000000000"},
        {1e9, std::numeric_limits<float>::infinity(), U::UNIT_SYSTEM_TIME_SECOND, 3, "0.000 s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(U::get_time_from_value(c.value, c.fps, c.system, U::FORMAT_FLOAT, c.precision)), c.expect)
            << c.value;
    // The integer format rounds to the nearest frame and ignores the precision of 2.
    EXPECT_EQ(str(U::get_time_from_value(36.6, 24, U::UNIT_SYSTEM_TIME_FRAME, U::FORMAT_INTEGER, 2)), "37 f");

    // Larger units that are zero are left out until the first non-zero one; after that every
    // smaller unit is printed, zero or not. So 3600000 gives all four parts from hours down, but
    // 500 gives only milliseconds.
    EXPECT_EQ(str(U::get_formated_time_value_from_milliseconds(61234)), "1 min 1 s 234 ms");
    EXPECT_EQ(str(U::get_formated_time_value_from_milliseconds(3600000)), "1 h 0 min 0 s 0 ms");
    EXPECT_EQ(str(U::get_formated_time_value_from_milliseconds(500)), "500 ms");
    EXPECT_EQ(str(U::get_formated_time_value_from_milliseconds(0)), "0 ms");
    EXPECT_EQ(str(U::get_formated_time_value_from_milliseconds(86400000u + 5000)), "1 d 0 h 0 min 5 s 0 ms");
    EXPECT_EQ(str(U::get_formated_time_value_from_milliseconds(0xFFFFFFFFu)), "49 d 17 h 2 min 47 s 295 ms");

    // Time system names are trimmed and matched without regard to case, unlike the case-sensitive
    // names in the registry. The underscore is still required, as "timecode" is not recognised.
    EXPECT_EQ(U::get_unit_system_time_from_name(" Second "), U::UNIT_SYSTEM_TIME_SECOND);
    EXPECT_EQ(U::get_unit_system_time_from_name("FRAME"), U::UNIT_SYSTEM_TIME_FRAME);
    EXPECT_EQ(U::get_unit_system_time_from_name("time_code"), U::UNIT_SYSTEM_TIME_TIME_CODE);
    EXPECT_EQ(U::get_unit_system_time_from_name("timecode"), U::UNIT_SYSTEM_TIME_NONE);
    EXPECT_EQ(str(U::get_unit_system_time_name(2)), "time_code");
    EXPECT_EQ(str(U::get_unit_system_time_name(0)), "frame");
    // An index outside the names, on either side, gives an empty string.
    EXPECT_EQ(str(U::get_unit_system_time_name(3)), "");
    EXPECT_EQ(str(U::get_unit_system_time_name(-1)), "");
}

TEST(RUzuzUnits, DebugListing) {
    U::UnitTypes types;
    // The only unit has factor 0.5, so the system has no base and the listing must show an empty
    // unit_base.
    U::add_unit(types, "memory", "memory", "byte", 0.5, "B");
    U::set_displayed(types, "memory", true);
    CapturingLogger logger;
    // This handler is shared by the whole process, so its level and logger are saved here and
    // restored before the comparison. The capturing logger is a local object: left installed, it
    // would dangle once the test returns.
    CoreLogHandler& handler = CoreLogHandler::s_main_log_handler;
    const int level = handler.get_level();
    CoreLogger* previous = handler.set_logger(logger);
    handler.set_level(3);
    U::to_string_debug(types);
    // The listing appears at level 3 and not at 2. Both calls write to the same logger, so any
    // output from the second one would add lines and fail the comparison below.
    handler.set_level(2);
    U::to_string_debug(types);  // not above 2: nothing
    handler.set_level(level);
    handler.set_logger(previous);

    // One entry for each logged message, in order, with its tabs and newline. Joining two lines
    // into one message would fail the test even if the log read the same.
    const std::vector<std::string> expect = {
        "---- Display Unit Debug ----\n",
        " Type   : memory\n",
        "\t[displayed : true]\n",
        "\t System   : memory\n",
        "\t\t\t[unit_base     : ]\n",
        "\t\t\t[format        : float]\n",
        "\t\t\t[display format: ]\n",
        "\t\t\t[factor        : 1]\n",
        "\t\t\t[used_fps    : false]\n",
        "\t\t\t byte\t 0.5\t B\n",
        "\nType Total count : 1\n",
        "---- Display Unit Debug ----\n",
    };
    EXPECT_EQ(logger.m_lines, expect);
}
