/*
 * Checks four small value types: a tagged value, a version number compared with a tolerance, a bit
 * mask filter and a generator of unique names. The tests share no objects, so they can run in any
 * order. Most walk a table of inputs and expected results, and attach the input to the failure
 * message. Within the unique-name test the order of rows does matter, because one server remembers
 * the names it has handed out.
 */
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>

#include "qd_base/core_bit_field_helper.h"
#include "qd_base/core_name_server.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_version.h"

TEST(CoreVariant, EmptyByDefaultTypedOtherwise)
{
    CoreVariant empty;
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty.get_type(), CoreVariant::TYPE_NONE);
    EXPECT_EQ(empty.to_double(), 0.0);
    EXPECT_TRUE(empty.to_string().is_empty());

    // The literal's C++ type picks the constructor, and so the stored kind: 7u gives the unsigned
    // kind where 7 would give the int one. 1ll << 40 needs more than 32 bits, so a cut to int on
    // the way through to_long_long would show.
    const CoreVariant d(2.5), i(-3), u(7u), b(true), s("12.5"), ll(1ll << 40);
    EXPECT_EQ(d.get_type(), CoreVariant::TYPE_DOUBLE);
    EXPECT_EQ(i.get_type(), CoreVariant::TYPE_INT);
    EXPECT_EQ(u.get_type(), CoreVariant::TYPE_UINT);
    EXPECT_EQ(b.get_type(), CoreVariant::TYPE_BOOL);
    EXPECT_EQ(s.get_type(), CoreVariant::TYPE_STRING);
    EXPECT_EQ(ll.get_type(), CoreVariant::TYPE_LONG_LONG);
    // Conversion to int drops the fraction, 2.5 to 2, while a string is parsed as text, "12.5" to
    // 12.5.
    EXPECT_EQ(d.to_int(), 2);
    EXPECT_EQ(i.to_double(), -3.0);
    EXPECT_EQ(s.to_double(), 12.5);
    EXPECT_EQ(s.get_string(), "12.5");
    EXPECT_EQ(d.to_string(), "2.5");
    EXPECT_EQ(b.to_string(), "true");
    EXPECT_EQ(ll.to_long_long(), 1ll << 40);
    // get_string gives text only for a value that holds a string; a double yields an empty one
    // here. to_string is the call that converts, as in 2.5 to "2.5".
    EXPECT_TRUE(d.get_string().is_empty());

    CoreVariant copy = s;
    EXPECT_EQ(copy, s);
    EXPECT_NE(copy, CoreVariant(12.5));  // type counts
    copy = CoreVariant(2.5);
    EXPECT_EQ(copy, d);
    copy.clear();
    EXPECT_TRUE(copy.is_empty());
    EXPECT_STREQ(CoreVariant::get_type_name(CoreVariant::TYPE_STRING), "TYPE_STRING");
}

// Callers test kinds by number; every kind keeps its number, name and class.
TEST(CoreVariant, KindNumbersNamesAndNumberTest)
{
    struct Case {
        CoreVariant value;
        int kind;
        const char* name;
        bool number;
    };
    // The numbers don't follow the order of the C++ types: the unsigned int is 5, after the string
    // at 4. is_number holds for bool too, but not for a pointer. The cast on nullptr selects the
    // void* constructor.
    const Case cases[] = {
        {CoreVariant(), 0, "TYPE_NONE", false},
        {CoreVariant(true), 1, "TYPE_BOOL", true},
        {CoreVariant(-4), 2, "TYPE_INT", true},
        {CoreVariant(0.5), 3, "TYPE_DOUBLE", true},
        {CoreVariant("text"), 4, "TYPE_STRING", false},
        {CoreVariant(4u), 5, "TYPE_UINT", true},
        {CoreVariant(1ll << 40), 6, "TYPE_LONG_LONG", true},
        {CoreVariant(1ull << 63), 7, "TYPE_ULONG_LONG", true},
        {CoreVariant(static_cast<void*>(nullptr)), 8, "TYPE_POINTER", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(c.value.get_type()), c.kind);
        EXPECT_STREQ(CoreVariant::get_type_name(c.value.get_type()), c.name);
        EXPECT_EQ(c.value.is_number(), c.number);
    }
    // 9 is one past the last kind in the table, and the name lookup must answer it with a fixed
    // text instead of reading beyond its names.
    EXPECT_STREQ(CoreVariant::get_type_name(static_cast<CoreVariant::Type>(9)), "TYPE_UNKNOWN");
}

// Casting a double that doesn't fit the integer type is undefined in C++, so the conversion has to
// clamp first. 1e19 shows the two limits apart: it is above LLONG_MAX (about 9.2e18) but below
// ULLONG_MAX (about 1.8e19). NaN gives 0, and -2.75 becomes -2 signed but 0 unsigned.
TEST(CoreVariant, OutOfRangeDoublesSaturate)
{
    struct Case {
        double value;
        long long as_long_long;
        unsigned long long as_ulong_long;
    };
    const Case cases[] = {
        {1e30, LLONG_MAX, ULLONG_MAX},
        {-1e30, LLONG_MIN, 0},
        {std::numeric_limits<double>::infinity(), LLONG_MAX, ULLONG_MAX},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {-2.75, -2, 0},
        {1e19, LLONG_MAX, 10000000000000000000ull},
    };
    for (const Case& c : cases) {
        const CoreVariant v(c.value);
        EXPECT_EQ(v.to_long_long(), c.as_long_long) << c.value;
        EXPECT_EQ(v.to_ulong_long(), c.as_ulong_long) << c.value;
    }
}

TEST(CoreVersion, DoubleWithTolerance)
{
    const CoreVersion v(1.2);
    EXPECT_DOUBLE_EQ(v, 1.2);
    EXPECT_GT(CoreVersion::epsilon, 0.0);
    EXPECT_LT(CoreVersion::epsilon, 0.001);
    // A version turns into a plain double in arithmetic, so "newer than" is written as a
    // difference above epsilon: 1.1 - 1.0 is about 0.1 and passes, 1.1 - 1.1 is 0 and doesn't.
    EXPECT_TRUE(1.1 - CoreVersion(1.0) > CoreVersion::epsilon);
    EXPECT_FALSE(1.1 - CoreVersion(1.1) > CoreVersion::epsilon);
    EXPECT_TRUE(v.is_equal(CoreVersion(1.2 + 1e-9)));
    EXPECT_FALSE(CoreVersion() > CoreVersion::epsilon);
}

TEST(CoreBitFieldHelper, IncludeAndExcludeTests)
{
    // A zero mask switches its test off: include lets any flags by, exclude catches none.
    const CoreBitFieldHelper empty(0, 0, 0, 0);
    EXPECT_TRUE(empty.is_disabled());
    EXPECT_TRUE(empty.tests_include(0xFFF));
    EXPECT_FALSE(empty.tests_exclude(0xFFF));

    // 0xE00 is 0x200 + 0x400 + 0x800, and with mode 3 one shared bit is enough to exclude. 0x400 |
    // 2 is dropped for its 0x400 bit; 0x1000 lies outside the mask and stays.
    const CoreBitFieldHelper enabled(0, 0xE00, 0, 3);  // drop anything disabled
    EXPECT_FALSE(enabled.is_disabled());
    const struct {
        int flags;
        bool passes;
    } cases[] = {{0, true}, {2, true}, {0x200, false}, {0x400 | 2, false}, {0x800, false}, {0x1000, true}};
    for (const auto& c : cases) EXPECT_EQ(enabled.tests_include(c.flags) && !enabled.tests_exclude(c.flags), c.passes) << c.flags;

    // Mode 1 wants every mask bit set: 7 & 6 is 6 and passes, 4 & 6 is only 4 and fails. Mode 2
    // wants the flags equal to the mask, so 7 fails for its extra bit.
    const CoreBitFieldHelper all(6, 0, 1, 0);
    EXPECT_TRUE(all.passes(7));
    EXPECT_FALSE(all.passes(4));
    const CoreBitFieldHelper equal(6, 0, 2, 0);
    EXPECT_TRUE(equal.passes(6));
    EXPECT_FALSE(equal.passes(7));

    // The short constructor takes one mask, and its bool says whether a match lets the flags in or
    // keeps them out. 5 contains bit 4, 1 does not, so the two filters give opposite answers.
    const CoreBitFieldHelper with(true, 4, 3);
    EXPECT_TRUE(with.passes(5));
    EXPECT_FALSE(with.passes(1));
    const CoreBitFieldHelper without(false, 4, 3);
    EXPECT_FALSE(without.passes(5));
    EXPECT_TRUE(without.passes(1));
}

TEST(CoreNameServer, IncrementsTheTrailingNumber)
{
    // Only digits at the very end count, so "a1b" gets a new 1. A leading zero is used up by the
    // carry, "cube09" to "cube10", and 99 grows a digit. The last row is beyond 64 bits, so the
    // number can't go through an integer type.
    const struct {
        const char* base;
        const char* next;
    } cases[] = {{"cube", "cube1"}, {"cube1", "cube2"}, {"cube9", "cube10"}, {"cube09", "cube10"},
                 {"cube99", "cube100"}, {"a1b", "a1b1"}, {"", "1"}, {"7", "8"},
                 {"x99999999999999999999", "x100000000000000000000"}};
    CoreNameServer server;
    for (const auto& c : cases) {
        CoreString out;
        server.generate_name(c.base, out);
        EXPECT_EQ(out, c.next) << c.base;
    }
    CoreString name("obj");
    // Input and output are the same object, so the base must be read before the output is
    // overwritten.
    server.generate_name(name, name);  // in place
    EXPECT_EQ(name, "obj1");
}

TEST(CoreNameServer, MakeUniqueKeepsFreeNamesAndIncrementsTakenOnes)
{
    // In order on one server: each name is made unique against the ones before.
    const struct {
        const char* name;
        const char* unique;
    } cases[] = {
        {"cube", "cube"},     {"cube", "cube1"},   {"cube", "cube2"},   {"cube1", "cube3"},
        {"cube9", "cube9"},   {"cube9", "cube10"}, {"cube10", "cube11"}, {"cube09", "cube09"},
        {"cube09", "cube12"}, {"sphere", "sphere"}, {"a1b", "a1b"},      {"a1b", "a1b1"},
        {"", ""},             {"", "1"},           {"1", "2"},          {"x99", "x99"},
        {"x99", "x100"},
    };
    CoreNameServer server;
    for (const auto& c : cases) {
        CoreString name(c.name);
        server.make_unique(name);
        EXPECT_EQ(name, c.unique) << c.name;
    }
    // A copy remembers the same names; the two go their own ways after.
    CoreNameServer copy(server);
    CoreString a("sphere"), b("sphere");
    copy.make_unique(a);
    server.make_unique(b);
    EXPECT_EQ(a, "sphere1");
    EXPECT_EQ(b, "sphere1");
    CoreString fresh("sphere");
    CoreNameServer().make_unique(fresh);  // another server knows nothing of them
    EXPECT_EQ(fresh, "sphere");
    // generate_name takes no name.
    CoreString out;
    server.generate_name("plane", out);
    CoreString plane("plane");
    server.make_unique(plane);
    EXPECT_EQ(plane, "plane");

    // Hundreds of names, reserved for or not, as an import makes them: each
    // taken one still moves on past all the others, through every growth.
    for (const bool reserved : {false, true}) {
        CoreNameServer many;
        // Reserving may only affect storage; the names must come out the same with and without it.
        if (reserved) many.reserve(600);
        for (int i = 0; i < 600; ++i) {
            CoreString name("mesh");
            many.make_unique(name);
            ASSERT_EQ(name, i == 0 ? CoreString("mesh") : CoreString(("mesh" + std::to_string(i)).c_str()));
        }
        // mesh and mesh1 to mesh599 are taken now, so counting up from mesh300 first finds a gap
        // at mesh600. That name is then taken too and carried over by the assignment, which is why
        // mesh599 becomes mesh601 below.
        CoreString again("mesh300");
        many.make_unique(again);
        EXPECT_EQ(again, "mesh600") << reserved;
        CoreNameServer assigned;
        assigned = many;
        CoreString other("mesh599");
        assigned.make_unique(other);
        EXPECT_EQ(other, "mesh601") << reserved;
    }
}
