/*
 * Exercises ImageCacheSetting, a tagged value holding a scalar or a block of bytes, and the
 * classes built on it: override lists, named object settings and metadata tables. Most tests run a
 * table of cases through one call and compare the result, the text form and the logged lines, so a
 * new kind of value usually means a new row. Settings are first checked alone, then stored in
 * keyed tables, where overrides change them and metadata is copied in and out under a prefix.
 * Several expectations pin exact bytes, texts and table order, so a change in layout or wording
 * shows up here.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_tile_cache/image_cache_setting.h"
#include "tile_cache_test_support.h"

namespace {

using S = ImageCacheSetting;

// Copies by length rather than up to a zero byte, so a zero inside the text would still show up in
// a comparison.
std::string str(const CoreBasicString& s) { return std::string(s.get_data(), s.get_length()); }

// Fills the matrix row by row with its own index, so each cell has a distinct value that shows
// where it came from: i = 14 lands in m[14 / 4][14 % 4], which is m[3][2].
RUzuzMatrix4x4<float> ramp_matrix_f()
{
    RUzuzMatrix4x4<float> m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i);
    return m;
}

CoreVector<CoreString> texts(std::initializer_list<const char*> items)
{
    CoreVector<CoreString> out;
    for (const char* item : items) out.add(CoreString(item));
    return out;
}

// Pins how the constructor argument picks the type and what the four size figures mean for it. A
// fresh setting must also start without a doc and not overridable, which later tests rely on when
// they store plain settings as locked ones.
TEST(CacheSetting, ConstructorsGiveTypeSizeAndCount)
{
    const CoreVector<int> ints{1, 2, 3};
    const CoreVector<float> floats{1.f, 2.f};
    const CoreVector<int> no_ints;
    const CoreVector<CoreString> no_texts;
    struct Case {
        const char* what;
        S setting;
        // A scalar reports a count of 1 but 0 array bytes. For numeric arrays bytes is type_size *
        // count, as in 4 * 3 = 12 for a float vec3.
        uint32_t type, type_size, count, bytes;
    };
    // Text counts its closing zero, so "abc" has 4 elements and "" has 1, while a null pointer
    // gives a null setting. An empty int array also becomes null, but an empty string array keeps
    // its type with a count of 0. For string arrays type_size is the total of text bytes: "a" and
    // "bc" take 2 + 3 = 5, and two 4-byte offsets bring the block to 13. The 99 passed with the
    // int array does not affect its count.
    const Case cases[] = {
        {"none", S(), S::TYPE_NULL, 0, 0, 0},
        {"bool", S(true), S::TYPE_BOOL, 4, 1, 0},
        {"int", S(-5), S::TYPE_INT, 4, 1, 0},
        {"unsigned", S(7u), S::TYPE_INT, 4, 1, 0},
        {"float", S(1.5f), S::TYPE_FLOAT, 4, 1, 0},
        {"double", S(2.5), S::TYPE_DOUBLE, 8, 1, 0},
        {"long long", S(1LL << 40), S::TYPE_LONG_INT, 8, 1, 0},
        {"time", S(12345ull, int(S::TYPE_TIME)), S::TYPE_TIME, 8, 1, 0},
        {"64-bit as string", S(1ull, int(S::TYPE_STRING)), S::TYPE_NULL, 0, 0, 0},
        {"text abc", S("abc"), S::TYPE_STRING, 1, 4, 4},
        {"CoreString", S(CoreString("hello")), S::TYPE_STRING, 1, 6, 6},
        {"empty text", S(""), S::TYPE_STRING, 1, 1, 1},
        {"null text", S(static_cast<const char*>(nullptr)), S::TYPE_NULL, 0, 0, 0},
        {"vec3f", S(RUzuzVec3<float>(1, 2, 3)), S::TYPE_FLOAT_ARRAY, 4, 3, 12},
        {"vec3d", S(RUzuzVec3<double>(1, 2, 3)), S::TYPE_DOUBLE_ARRAY, 8, 3, 24},
        {"vec4i", S(RUzuzVec4<int>(1, 2, 3, 4)), S::TYPE_INT_ARRAY, 4, 4, 16},
        {"vec4f", S(RUzuzVec4<float>(1, 2, 3, 4)), S::TYPE_FLOAT_ARRAY, 4, 4, 16},
        {"matrix f", S(RUzuzMatrix4x4<float>()), S::TYPE_FLOAT_ARRAY, 4, 16, 64},
        {"matrix d", S(RUzuzMatrix4x4<double>()), S::TYPE_DOUBLE_ARRAY, 8, 16, 128},
        {"int array", S(ints, 99), S::TYPE_INT_ARRAY, 4, 3, 12},
        {"float array", S(floats), S::TYPE_FLOAT_ARRAY, 4, 2, 8},
        {"empty int array", S(no_ints), S::TYPE_NULL, 0, 0, 0},
        {"string array a, bc", S(texts({"a", "bc"})), S::TYPE_STRING_ARRAY, 5, 2, 13},
        {"empty string array", S(no_texts), S::TYPE_STRING_ARRAY, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.setting.get_type(), c.type);
        EXPECT_EQ(c.setting.get_type_size(), c.type_size);
        EXPECT_EQ(c.setting.get_element_count(), c.count);
        EXPECT_EQ(c.setting.get_array_byte_count(), c.bytes);
        EXPECT_FALSE(c.setting.is_overridable());
        EXPECT_TRUE(c.setting.get_doc().is_empty());
    }
}

TEST(CacheSetting, StringArrayBlockHoldsOffsetsThenTexts)
{
    const S s(texts({"a", "bc"}));
    // The size has to be asserted, not just expected, because memcmp below reads 13 bytes from the
    // block.
    ASSERT_EQ(s.get_array_byte_count(), 13u);
    // The offsets are 32-bit, low byte first, and count from the start of the block. The texts
    // begin after two offsets, at 8, and "a" with its zero takes 2 bytes, so "bc" begins at 10.
    const unsigned char expected[13] = {8, 0, 0, 0, 10, 0, 0, 0, 'a', 0, 'b', 'c', 0};
    EXPECT_EQ(std::memcmp(s.get_block(), expected, 13), 0);
    CoreArray<CoreString> back;
    ASSERT_TRUE(s.get_value(back));
    ASSERT_EQ(back.get_count(), 2u);
    EXPECT_EQ(str(back[0]), "a");
    EXPECT_EQ(str(back[1]), "bc");
}

TEST(CacheSetting, CopyDuplicatesBlockAndMoveLeavesNull)
{
    // A string array is used because it owns a block, which is where a shallow copy would differ
    // from a deep one.
    S a(texts({"x", "yz"}));
    a.set_doc("doc");
    a.set_is_overridable(true);
    const S copy(a);
    EXPECT_EQ(copy, a);
    // Equality compares contents, so only the differing addresses prove that the copy has a block
    // of its own.
    EXPECT_NE(copy.get_block(), a.get_block());
    EXPECT_EQ(str(copy.get_doc()), "doc");
    EXPECT_TRUE(copy.is_overridable());
    S assigned;
    assigned = a;
    EXPECT_EQ(assigned, a);
    // The address must be taken before the move, since afterwards the source reports a null block.
    // The moved-to setting has to hold this same address, which shows the block was handed over
    // and not copied.
    const unsigned char* block = a.get_block();
    S moved(std::move(a));
    EXPECT_EQ(moved.get_block(), block);
    EXPECT_TRUE(a.is_null());
    EXPECT_EQ(a.get_block(), nullptr);
}

TEST(CacheSetting, TypeTables)
{
    // From index 8 on, the names are those of the element types again, so an int array reads "int"
    // just like a single int. A name alone therefore does not tell an array from a scalar.
    const char* names[] = {"NULL", "int", "long_int", "float", "double", "bool", "time", "string",
                           "int", "long_int", "float", "double", "bool", "time", "string", "string", "string"};
    for (uint32_t t = 0; t < 17; ++t) EXPECT_STREQ(S::get_type_name(t), names[t]) << t;
    EXPECT_STREQ(S::format_str(0), "NULL");
    EXPECT_STREQ(S::format_str(1), "%d");
    EXPECT_STREQ(S::format_str(2), "%ld");
    EXPECT_STREQ(S::format_str(3), "%f");
    // Neither of these two results can be handed to printf as a format for the value: type 6 gives
    // a marker word and type 7 a null pointer. Code that formats values has to branch on the type
    // first.
    EXPECT_STREQ(S::format_str(6), "CUSTOM");
    EXPECT_EQ(S::format_str(7), nullptr);
    // Type 7, a string, has 1-byte elements. Types 8 and 9 answer -1, so the result must be kept
    // signed and checked before it is multiplied by a count.
    const int sizes[] = {0, 4, 8, 4, 8, 4, 8, 1, -1, -1};
    for (uint32_t t = 0; t < 10; ++t) EXPECT_EQ(S::get_type_size(t), sizes[t]) << t;
    const S a(texts({"a"}));
    // The pod type is the type of one element, so a string array reduces to a string and a float
    // vec3 to a float. A scalar is its own pod type. Only the numeric array counts as a pod array,
    // as string arrays hold offsets as well as texts.
    EXPECT_EQ(a.get_pod_type(), uint32_t(S::TYPE_STRING));
    const S f(RUzuzVec3<float>(1, 2, 3));
    EXPECT_EQ(f.get_pod_type(), uint32_t(S::TYPE_FLOAT));
    EXPECT_TRUE(f.is_pod_array());
    EXPECT_FALSE(a.is_pod_array());
    EXPECT_EQ(S(3).get_pod_type(), uint32_t(S::TYPE_INT));
}

// Every get_value form against every kind of setting: which answer true,
// what they give, and that a refusal leaves the result alone.
TEST(CacheSetting, GetValueFormsByType)
{
    // The cases below keep pointers to these settings, so they must stay alive for the whole test.
    const S null_s, int_s(-7), long_s(-3LL), float_s(1.5f), double_s(2.25), bool_s(true),
        time_s(86400ull, int(S::TYPE_TIME)), string_s("abc"), array_s(RUzuzVec4<int>(1, 2, 3, 4)),
        strings_s(texts({"p", "q"})), matrix_s(ramp_matrix_f()), matrix_d{RUzuzMatrix4x4<double>()},
        vec3_s(RUzuzVec3<float>(1, 2, 3));
    struct Case {
        const char* what;
        const S* s;
        // One flag for each get_value form, in the order in which the forms are called below. The
        // single-value kinds, bool and time included, convert to every numeric form and to bool.
        // Strings, arrays and matrices answer only to their own form, with element type and count
        // both matching: a float vec3 answers none of the ten.
        bool as_int, as_long, as_float, as_double, as_bool, as_string, as_strings, as_mf, as_md, as_v4i;
    };
    const Case cases[] = {
        {"null", &null_s, false, false, false, false, false, false, false, false, false, false},
        {"int", &int_s, true, true, true, true, true, false, false, false, false, false},
        {"long", &long_s, true, true, true, true, true, false, false, false, false, false},
        {"float", &float_s, true, true, true, true, true, false, false, false, false, false},
        {"double", &double_s, true, true, true, true, true, false, false, false, false, false},
        {"bool", &bool_s, true, true, true, true, true, false, false, false, false, false},
        {"time", &time_s, true, true, true, true, true, false, false, false, false, false},
        {"string", &string_s, false, false, false, false, false, true, false, false, false, false},
        {"int array", &array_s, false, false, false, false, false, false, false, false, false, true},
        {"string array", &strings_s, false, false, false, false, false, false, true, false, false, false},
        {"float matrix", &matrix_s, false, false, false, false, false, false, false, true, false, false},
        {"double matrix", &matrix_d, false, false, false, false, false, false, false, false, true, false},
        {"vec3", &vec3_s, false, false, false, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each result starts with a marker that the settings above do not hold, so a refused call
        // that still writes is noticed. Fresh variables for each case keep one case from hiding a
        // write in another.
        int i = 12345;
        long l = 12345;
        float f = 123.f;
        double d = 123.0;
        bool b = false;
        CoreString s("keep");
        CoreArray<CoreString> a{CoreString("keep")};
        RUzuzMatrix4x4<float> mf(ramp_matrix_f());
        // The ramp has 0 in this cell, and matrix_s is the same ramp. The 99 makes an untouched
        // result distinguishable from a fetched one.
        mf.m[0][0] = 99.f;
        RUzuzMatrix4x4<double> md;
        md.m[0][0] = 99.0;
        RUzuzVec4<int> v(9, 9, 9, 9);
        EXPECT_EQ(c.s->get_value(i), c.as_int);
        EXPECT_EQ(c.s->get_value(l), c.as_long);
        EXPECT_EQ(c.s->get_value(f), c.as_float);
        EXPECT_EQ(c.s->get_value(d), c.as_double);
        EXPECT_EQ(c.s->get_value(b), c.as_bool);
        EXPECT_EQ(c.s->get_value(s), c.as_string);
        EXPECT_EQ(c.s->get_value(a), c.as_strings);
        EXPECT_EQ(c.s->get_value(mf), c.as_mf);
        EXPECT_EQ(c.s->get_value(md), c.as_md);
        EXPECT_EQ(c.s->get_value(v), c.as_v4i);
        if (!c.as_int) {
            EXPECT_EQ(i, 12345);
        }
        if (!c.as_long) {
            EXPECT_EQ(l, 12345);
        }
        if (!c.as_float) {
            EXPECT_EQ(f, 123.f);
        }
        if (!c.as_double) {
            EXPECT_EQ(d, 123.0);
        }
        if (!c.as_bool) {
            EXPECT_FALSE(b);
        }
        if (!c.as_string) {
            EXPECT_EQ(str(s), "keep");
        }
        if (!c.as_strings) {
            ASSERT_EQ(a.get_count(), 1u);
        }
        if (!c.as_mf) {
            EXPECT_EQ(mf.m[0][0], 99.f);
        }
        if (!c.as_md) {
            EXPECT_EQ(md.m[0][0], 99.0);
        }
        if (!c.as_v4i) {
            EXPECT_EQ(v.x, 9);
        }
    }
    // The values themselves.
    int i = 0;
    long l = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    EXPECT_TRUE(int_s.get_value(i));
    EXPECT_EQ(i, -7);
    EXPECT_TRUE(long_s.get_value(l));
    EXPECT_EQ(l, -3);
    // Only the low half of the stored 64 bits comes back: 0x1234567890 loses its 0x12 and gives
    // 0x34567890. The call still answers true, so a caller gets no sign of the loss.
    EXPECT_TRUE(S(0x1234567890LL).get_value(l));
    EXPECT_EQ(l, 0x34567890);  // the long form reads 32 bits
    EXPECT_TRUE(float_s.get_value(f));
    EXPECT_EQ(f, 1.5f);
    EXPECT_TRUE(double_s.get_value(d));
    EXPECT_EQ(d, 2.25);
    EXPECT_TRUE(bool_s.get_value(b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(S(false).get_value(b));
    EXPECT_FALSE(b);
    CoreString s;
    EXPECT_TRUE(string_s.get_value(s));
    EXPECT_EQ(str(s), "abc");
    RUzuzVec4<int> v;
    EXPECT_TRUE(array_s.get_value(v));
    EXPECT_EQ(v, RUzuzVec4<int>(1, 2, 3, 4));
    RUzuzMatrix4x4<float> mf;
    EXPECT_TRUE(matrix_s.get_value(mf));
    // Row 3, column 2 of the ramp is 3 * 4 + 2 = 14. A transposed copy would give 11 here.
    EXPECT_EQ(mf.m[3][2], 14.f);
}

// Holds the process in UTC for its own lifetime, so that texts of times do not depend on the
// machine. The environment belongs to the whole process, so nothing else should read or change TZ
// meanwhile.
struct TimeZoneUtc {
    TimeZoneUtc()
    {
        const char* tz = std::getenv("TZ");
        had = tz != nullptr;
        // The text is copied because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        if (had) old = tz;
        setenv("TZ", "UTC", 1);
        // The C library keeps its own parsed time zone, and tzset makes it read the changed
        // variable. The destructor needs the same call after restoring TZ.
        tzset();
    }
    ~TimeZoneUtc()
    {
        // An unset TZ and an empty one mean different things, so the variable is removed again if
        // it did not exist before.
        if (had) setenv("TZ", old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    bool had;
    std::string old;
};

TEST(CacheSetting, ValueTexts)
{
    // Has to outlive the loop at the end, because the time texts are made there and not when the
    // cases are built.
    TimeZoneUtc utc;
    // Sixteen elements are laid out as a matrix, with a line break before each row of four. The
    // list of fifteen next to it shows that the count of 16 triggers this, not length in general.
    CoreVector<int> sixteen;
    for (int k = 0; k < 16; ++k) sixteen.add(k);
    CoreVector<float> fifteen;
    for (int k = 0; k < 15; ++k) fifteen.add(float(k));
    const CoreVector<CoreString> none;
    struct Case {
        const char* what;
        S s;
        std::string text;
    };
    // An unsigned value is stored as a signed int, so 4000000000 reads back as 4000000000 -
    // 4294967296 = -294967296. The time case is 365 days after the start of 1970, which is the
    // first of January 1971. The largest 64-bit signed count has a year that does not fit struct
    // tm, and gives a fixed text ending in a line break.
    const Case cases[] = {
        {"null", S(), "UNKNOWN"},
        {"int", S(-42), "-42"},
        {"unsigned", S(4000000000u), "-294967296"},
        {"long", S(1LL << 40), "1099511627776"},
        {"float", S(1.5f), "1.500000"},
        {"double", S(-2.125), "-2.125000"},
        {"true", S(true), "true"},
        {"false", S(false), "false"},
        {"time", S(86400ull * 365, int(S::TYPE_TIME)), "Fri Jan  1 00:00:00 1971"},
        {"bad time", S(0x7FFFFFFFFFFFFFFFull, int(S::TYPE_TIME)), "BAD TIMESTAMP\n"},
        {"string", S("abc"), "'abc'"},
        {"string array", S(texts({"a", "bc", "d e"})), "a bc d e"},
        {"empty string array", S(none), ""},
        {"int array", S(RUzuzVec4<int>(1, -2, 3, 4)), "1 -2 3 4"},
        {"double array", S(RUzuzVec3<double>(0.5, 1, 2)), "0.500000 1.000000 2.000000"},
        {"16 ints", S(sixteen), "\n0 1 2 3 \n4 5 6 7 \n8 9 10 11 \n12 13 14 15"},
        {"15 floats", S(fifteen),
         "0.000000 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000 10.000000 "
         "11.000000 12.000000 13.000000 14.000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(c.s.get_value_as_string()), c.text) << c.what;
}

TEST(CacheSetting, PrintLines)
{
    S with_doc("abc");
    with_doc.set_doc("the name");
    const S array(RUzuzVec3<float>(1, 2, 3));
    const S scalar(5);
    const S null_s;
    // A string shows no count although it has 4 elements, whereas the float array below shows [3].
    // The doc part appears only when a doc is set, and the blank after the closing bracket stays
    // either way.
    EXPECT_EQ(printed_by([&] { with_doc.print("name", "  "); }), "  name <string> = ['abc']  : { the name }\n");
    EXPECT_EQ(printed_by([&] { array.print("v", ""); }), "v <float[3]> = [1.000000 2.000000 3.000000] \n");
    EXPECT_EQ(printed_by([&] { scalar.print("n", "> "); }), "> n <int> = [5] \n");
    EXPECT_EQ(printed_by([&] { null_s.print("z", ""); }), "z <NULL> = [UNKNOWN] \n");
}

TEST(CacheSetting, EqualityComparesTypeSizesAndBytesOnly)
{
    S a(5), b(5);
    // Doc and flag are set on one side only, and equality must ignore both. Comparing a fresh
    // setting with a loaded one therefore looks at the value alone.
    b.set_doc("other");
    b.set_is_overridable(true);
    EXPECT_EQ(a, b);
    EXPECT_NE(S(5), S(6));
    // Both take 4 bytes, but the types differ, so no numeric conversion takes place in a
    // comparison.
    EXPECT_NE(S(5), S(5.0f));
    EXPECT_EQ(S("x"), S(CoreString("x")));
    EXPECT_NE(S("x"), S("y"));
    EXPECT_EQ(S(texts({"a", "b"})), S(texts({"a", "b"})));
    EXPECT_NE(S(texts({"a", "b"})), S(texts({"b", "a"})));
    EXPECT_EQ(S(), S());
}

// set_value_from_string: the result, the value afterwards and what is printed.
TEST(CacheSetting, SetValueFromString)
{
    struct Case {
        const char* what;
        S s;
        const char* text;
        // 0 means the value was taken, 1 that the type cannot be set from text, and 2 that the
        // number of parts does not fit. After 1 or 2 the old value stays.
        int result;
        std::string value;
        std::string printed;
    };
    // Numbers are cut toward zero and held at the int limit, so "1e300" gives 2147483647. A bool
    // takes "true", "yes" or a non-zero number as true, and an unknown word turns it false with a
    // result of 0. For numeric arrays one part fills all elements, as "7" gives 7 7 7, and
    // otherwise the parts must equal the element count: "1, 2" for a vec3 is refused as a whole.
    const Case cases[] = {
        {"int truncates", S(1), "3.9", 0, "3", ""},
        {"int negative", S(1), "-3.9", 0, "-3", ""},
        {"int huge is held", S(1), "1e300", 0, "2147483647", ""},
        {"float", S(1.f), "2.5", 0, "2.500000", ""},
        {"double", S(1.0), "-0.25", 0, "-0.250000", ""},
        {"bool true", S(false), "true", 0, "true", ""},
        {"bool yes", S(false), "yes", 0, "true", ""},
        {"bool number", S(false), "2", 0, "true", ""},
        {"bool false", S(true), "false", 0, "false", ""},
        {"bool no", S(true), "no", 0, "false", ""},
        {"bool zero", S(true), "0", 0, "false", ""},
        {"bool minus one", S(true), "-1", 0, "true", ""},
        {"bool word", S(true), "maybe", 0, "false", ""},
        {"string", S("a"), "hello, world", 0, "'hello, world'", ""},
        {"long", S(5LL), "6", 1, "5", "ImageCacheSetting[long_int] : set_value_from_string NOT IMPLEMENTED!\n"},
        {"null", S(), "6", 1, "UNKNOWN", "ImageCacheSetting[NULL] : set_value_from_string NOT IMPLEMENTED!\n"},
        {"time", S(0ull, int(S::TYPE_TIME)), "6", 1, "", "ImageCacheSetting[time] : set_value_from_string NOT IMPLEMENTED!\n"},
        {"vec3 all parts", S(RUzuzVec3<float>(0, 0, 0)), "1, 2.5, 3", 0, "1.000000 2.500000 3.000000", ""},
        {"vec3 one part", S(RUzuzVec3<float>(0, 0, 0)), "7", 0, "7.000000 7.000000 7.000000", ""},
        {"vec3 two parts", S(RUzuzVec3<float>(0, 0, 0)), "1, 2", 2, "0.000000 0.000000 0.000000", ""},
        {"vec4 three parts", S(RUzuzVec4<float>(1, 1, 1, 1)), "1, 2, 3", 2, "1.000000 1.000000 1.000000 1.000000", ""},
        {"int array", S(RUzuzVec4<int>(0, 0, 0, 0)), "1.9, -2.7, 3, 4", 0, "1 -2 3 4", ""},
        {"int array one", S(RUzuzVec4<int>(0, 0, 0, 0)), "-8", 0, "-8 -8 -8 -8", ""},
        {"double array", S(RUzuzVec3<double>(0, 0, 0)), "0.5, 1, 2", 0, "0.500000 1.000000 2.000000", ""},
        {"string array", S(texts({"a"})), "x, y z, w", 0, "x y z w", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases are const and the call changes the setting, so each runs on a copy.
        S s(c.s);
        int result = -1;
        const std::string printed = logged_by(2, [&] { result = s.set_value_from_string(c.text); });
        EXPECT_EQ(result, c.result);
        // The time case leaves its value empty with a result of 1 to skip this check. An empty
        // value with a result of 0 would still be compared.
        if (c.value.size() || c.result == 0) {
            EXPECT_EQ(str(s.get_value_as_string()), c.value);
        }
        EXPECT_EQ(printed, c.printed);
    }
    // The string array takes its parts apart at ", ".
    S parts(texts({"a"}));
    parts.set_value_from_string("x, y z");
    // The text form joins the parts with blanks, so "x, y z" and "x, y, z" would look the same
    // there. Reading the array back is what shows two parts, the second with its blank kept.
    CoreArray<CoreString> back;
    ASSERT_TRUE(parts.get_value(back));
    ASSERT_EQ(back.get_count(), 2u);
    EXPECT_EQ(str(back[1]), "y z");
    // A string keeps its doc and flag.
    S doc("a");
    doc.set_doc("d");
    doc.set_is_overridable(true);
    doc.set_value_from_string("bc");
    // The new text is longer than the old one, so the count must follow it: "bc" and its closing
    // zero make 3.
    EXPECT_EQ(doc.get_element_count(), 3u);
    EXPECT_EQ(str(doc.get_doc()), "d");
    EXPECT_TRUE(doc.is_overridable());
}

// ---------------------------------------------------------------------------

S overridable(S s)
{
    // The setting came in by value, so the flag is set on a copy. Settings stored without this
    // helper keep the default and act as fixed ones in the tests below.
    s.set_is_overridable(true);
    return s;
}

TEST(CacheSettingOverrides, AddForms)
{
    ImageCacheSettingOverrides o;
    // An assignment needs exactly one equals sign, so both a missing and a second one are refused
    // and add nothing. An empty right side is allowed.
    EXPECT_FALSE(o.add(CoreString("no equals sign")));
    EXPECT_FALSE(o.add(CoreString("a=b=c")));
    EXPECT_FALSE(o.add(CoreString("a==b")));
    EXPECT_EQ(o.get_count(), 0u);
    EXPECT_TRUE(o.add(CoreString("a=1")));
    EXPECT_TRUE(o.add(CoreString("b=")));
    // Adding a name that is already there replaces its value in place, so the count stays 2 and
    // "a" keeps index 0.
    EXPECT_TRUE(o.add(CoreString("a"), CoreString("2")));
    ASSERT_EQ(o.get_count(), 2u);
    EXPECT_EQ(str(o.get(0).get_name()), "override(a = 2)");
    EXPECT_EQ(str(o.get(1).get_name()), "override(b = )");
    EXPECT_EQ(o.get(0).get_status(), ImageCacheSettingOverride::OVERRIDE_NOT_APPLIED);
    EXPECT_TRUE(o.get(0).get_object().is_empty());

    const CoreVector<CoreString> list = texts({"c=3", "skipped", "a=4", "d=1=2"});
    // The logged number is the length of the list, not the number accepted. Of the four items
    // "c=3" is new, "a=4" replaces, and the other two are dropped, which leaves a, b and c.
    EXPECT_EQ(logged_by(4, [&] { o.add(list); }), "ImageCacheSettingOverrides::add() [4]\n");
    ASSERT_EQ(o.get_count(), 3u);
    EXPECT_EQ(str(o.get(0).get_value()), "4");
    EXPECT_EQ(str(o.get(2).get_setting_name()), "c");
}

TEST(CacheSettingOverrides, MatchingAndStatus)
{
    // Two keys ending in "tile_size" are stored on purpose. The full key must match, with or
    // without the object name in front, so "other.tile_size" finds nothing.
    ImageCacheObjectSettings canvas(0xD00D4242u, "canvas");
    canvas.store("settings.tile_size", overridable(S(16)));
    canvas.store("tile_size", overridable(S(1)));
    canvas.store("locked", S(3));
    canvas.store("region", overridable(S(RUzuzVec4<float>(0, 0, 0, 0))));
    canvas.store("count", overridable(S(5LL)));
    canvas.store("flag", overridable(S(true)));

    struct Case {
        const char* assignment;
        int status;
        const char* object;
        const char* key;
        std::string value;
        std::string line;
        int level;
    };
    // The statuses are 0 applied, 1 no such setting, 2 found but fixed, 3 type not settable from
    // text and 4 wrong number of parts. The last two follow from results 1 and 2 of
    // set_value_from_string. A fixed setting leaves the object name empty even though its key was
    // found. Applied overrides are logged at level 3, the others at 2. All cases share one canvas,
    // so values carry over from case to case.
    const Case cases[] = {
        {"settings.tile_size=32", 0, "canvas", "settings.tile_size", "32", "Override : (canvas).settings.tile_size=32 : applied\n", 3},
        {"canvas.settings.tile_size=48", 0, "canvas", "settings.tile_size", "48",
         "Override : (canvas).canvas.settings.tile_size=48 : applied\n", 3},
        {"tile_size=7", 0, "canvas", "tile_size", "7", "Override : (canvas).tile_size=7 : applied\n", 3},
        {"absent=1", 1, "", nullptr, "", "Override : ().absent=1 : not applied\n", 2},
        {"other.tile_size=9", 1, "", nullptr, "", "Override : ().other.tile_size=9 : not applied\n", 2},
        {"locked=4", 2, "", "locked", "3", "Override : ().locked=4 : not modifiable\n", 2},
        {"count=6", 3, "canvas", "count", "5", "Override : (canvas).count=6 : not applied : unsupported\n", 2},
        {"region=1, 2, 3", 4, "canvas", "region", "0.000000 0.000000 0.000000 0.000000",
         "Override : (canvas).region=1, 2, 3 : not applied : bad arguments supplied\n", 2},
        {"flag=-1", 0, "canvas", "flag", "true", "Override : (canvas).flag=-1 : applied\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        ImageCacheSettingOverrides o;
        ASSERT_TRUE(o.add(CoreString(c.assignment)));
        printed_by([&] { o.apply(canvas); });
        EXPECT_EQ(o.get(0).get_status(), c.status);
        EXPECT_EQ(str(o.get(0).get_object()), c.object);
        if (c.key) {
            EXPECT_EQ(str(canvas.get_setting_value_as_string(c.key)), c.value);
        }
        CoreLogCapture log(3);
        o.print();
        ASSERT_EQ(log.get_count(), 1u);
        EXPECT_EQ(str(log.get_entries()[0].text), c.line);
        EXPECT_EQ(log.get_entries()[0].level, c.level);
    }
    // A key that is not there gives "NULL", whereas a stored null setting gives "UNKNOWN" as its
    // text.
    EXPECT_EQ(str(canvas.get_setting_value_as_string("nope")), "NULL");
}

TEST(CacheSettingOverrides, StatusTexts)
{
    ImageCacheObjectSettings s(1, "obj");
    s.store("a", S(1));
    ImageCacheSettingOverride none;
    EXPECT_STREQ(none.get_error_string(), "not applied");
    EXPECT_FALSE(none.is_applied());
    ImageCacheSettingOverrides o;
    o.add(CoreString("a=2"));
    o.apply(s);
    EXPECT_STREQ(o.get(0).get_error_string(), "not modifiable");
}

TEST(CacheObjectSettings, IsMatchLooksAtFixedSettingsBothHold)
{
    ImageCacheObjectSettings mine(1, "obj"), theirs(1, "obj");
    // The values of "free" differ, but it is overridable in the object asked and so is left out,
    // even though the other side holds it as fixed. A key held by one side only is left out as
    // well, so the first comparison succeeds on "fixed" alone.
    mine.store("free", overridable(S(1)));
    theirs.store("free", S(2));
    mine.store("only_mine", S(3));
    mine.store("fixed", S(4));
    theirs.store("fixed", S(4));
    EXPECT_TRUE(mine.is_match(theirs));
    theirs.store("fixed", S(5));
    bool match = true;
    CoreLogCapture log(4);
    EXPECT_EQ(printed_by([&] { match = mine.is_match(theirs); }), "");
    EXPECT_FALSE(match);
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"fixed has changed\n"});
    // One mismatch gives one message, and neither "free" nor "only_mine" may add another.
    EXPECT_EQ(log.get_count(), 1u);
}

TEST(CacheObjectSettings, PrintAllOrOverridableOnly)
{
    ImageCacheObjectSettings s(1, "obj");
    s.store("a", S(1));
    s.store("b", overridable(S(2)));
    EXPECT_EQ(printed_by([&] { s.print(false); }), "a <int> = [1] \nb <int> = [2] \n");
    EXPECT_EQ(printed_by([&] { s.print(true); }), "b <int> = [2] \n");
}

// ---------------------------------------------------------------------------

TEST(CacheMetadata, StoreAndFetchWithPrefix)
{
    ImageCacheMetadata m;
    m.add("a", S(1));
    m.add("b", S("x"));
    ImageCacheObjectSettings out(0, "canvas");
    // This key is already taken, so storing "a" under the prefix must overwrite the 99. With
    // "other" and the new "metadata.b" the count comes to 3.
    out.store("metadata.a", S(99));
    out.store("other", S(5));
    m.store_settings("metadata", out);
    EXPECT_EQ(out.get_count(), 3u);
    EXPECT_EQ(str(out.get_setting_value_as_string("metadata.a")), "1");
    EXPECT_EQ(str(out.get_setting_value_as_string("metadata.b")), "'x'");

    ImageCacheMetadata back;
    // Only keys under the prefix are taken, and the prefix with its dot is removed, so
    // "metadata.a" comes back as "a" and "other" stays out.
    back.fetch_settings("metadata", out);
    EXPECT_EQ(back.get_count(), 2u);
    EXPECT_TRUE(back == m);

    ImageCacheObjectSettings bare(0, "header");
    // An empty prefix adds no dot either, so keys are stored as they are. When fetching, it
    // matches every key, which is why all three entries arrive below.
    m.store_settings("", bare);
    EXPECT_EQ(str(bare.get_setting_value_as_string("a")), "1");
    ImageCacheMetadata all;
    all.fetch_settings("", out);
    EXPECT_EQ(all.get_count(), 3u);
}

TEST(CacheMetadata, EqualityWalksTableOrder)
{
    ImageCacheMetadata a, b;
    a.add("x", S(1));
    a.add("y", S(2));
    b.add("y", S(2));
    b.add("x", S(1));
    bool equal = true;
    // The two tables are walked side by side, and the message names the keys at the first pair of
    // differing values, left then right. The same entries added in another order are therefore
    // unequal.
    EXPECT_EQ(logged_by(4, [&] { equal = a == b; }), "x != y\n");
    EXPECT_FALSE(equal);
    logged_by(4, [&] { EXPECT_TRUE(a != b); });
    ImageCacheMetadata c(a);
    EXPECT_TRUE(c == a);
    // The third entry goes into the copy only. Tables of different counts are unequal without any
    // message, because no pair of values is to blame.
    c.add("z", S(3));
    EXPECT_EQ(logged_by(4, [&] { equal = c == a; }), "");
    EXPECT_FALSE(equal);
    // Keys are not compared.
    ImageCacheMetadata d;
    d.add("p", S(1));
    d.add("q", S(2));
    EXPECT_TRUE(d == a);
}

// The table order is that of CoreHashTable: insertion order up to 256
// entries, the dense form's slot order beyond; printing, storing and the
// comparison follow it.
TEST(CacheMetadata, TableOrderIsTheHashTableOrder)
{
    ImageCacheMetadata small;
    const char* keys[] = {"zeta", "alpha", "mid", "beta"};
    for (int i = 0; i < 4; ++i) small.add(keys[i], S(i));
    EXPECT_EQ(printed_by([&] { small.print(); }), "zeta <int> = [0] \nalpha <int> = [1] \nmid <int> = [2] \nbeta <int> = [3] \n");

    ImageCacheMetadata large;
    for (int i = 0; i < 300; ++i) large.add(CoreString("k") += i, S(i));
    // Builds the reference order from a plain hash table given the same keys in the same sequence,
    // so the order of 300 entries need not be written out.
    CoreHashTable<CoreString, int> order;
    for (int i = 0; i < 300; ++i) order.add(CoreString("k") += i, i);
    std::string expected;
    for (auto it = order.begin(); it != order.end(); ++it)
        expected += str(it.get_key()) + " <int> = [" + std::to_string(it.get_value()) + "] \n";
    const std::string printed = printed_by([&] { large.print(); });
    // This alone would still pass if the hash table's order changed, since both sides would change
    // together. The literal keys checked next are what pins the order itself.
    EXPECT_EQ(printed, expected);
    // The golden start of the dense order (cache files depend on it).
    EXPECT_EQ(printed.substr(0, 50), "k140 <int> = [140] \nk171 <int> = [171] \nk259 <int>");
    ImageCacheObjectSettings stored(0, "x");
    large.store_settings("", stored);
    EXPECT_EQ(stored.get_count(), 300u);
    EXPECT_EQ(str(stored.begin().get_key()), "k140");
}

// Each sum in the notes below is name, doc if any, data and a fixed part that depends on the kind
// of value, rounded up to a multiple of 4. The string array counts its 5 text bytes here and not
// its 13-byte block. The null setting adds nothing, so the total is 84.
TEST(CacheMetadata, SizeOfRecords)
{
    ImageCacheMetadata m;
    m.add("a", S(1));                          // 1 + 0 + 4 + 7 = 12
    S doc("abc");                              // 2 + 3 + 4 + 11 = 20
    // Adjacent literals join into one, so the doc is "ddd" and accounts for the 3 in the sum
    // above.
    doc.set_doc("dd" "d");
    m.add("sb", doc);
    m.add("v", S(RUzuzVec3<float>(1, 2, 3)));  // 1 + 12 + 15 = 28
    m.add("t", S(texts({"a", "bc"})));          // 1 + 5 + 15 = 21 -> 24
    m.add("n", S());                           // not written
    EXPECT_EQ(m.get_size(), 12u + 20u + 28u + 24u);
}

TEST(CacheMetadata, ScriptKinds)
{
    ImageCacheMetadata m;
    std::string seventeen = "mat";
    // Gives the key followed by the numbers 0 to 15, the count that is read as a matrix.
    for (int i = 0; i < 16; ++i) seventeen += " " + std::to_string(i);
    const std::string script = "one_int 3\n"
                               "one_double 2.5\n"
                               "one_bool yes\n"
                               "one_text \"hi\"\n"
                               "vec 1 2 3.5\n"
                               "vec4 1 2 3 4\n" +
                               seventeen +
                               "\n"
                               "two 1 2\n"
                               "mixed 1 \"a\"\n"
                               "words \"a\" \"b c\"\n"
                               "nothing <empty>\n";
    m.add_metadata_script(CoreString(script.c_str()));
    const ImageCacheSettingTable& t = m.get_table();
    struct Case {
        const char* key;
        uint32_t type;
        uint32_t count;
        std::string text;
    };
    // One number becomes an int, or a double if it has a fraction. Three, four or sixteen numbers
    // become a float array even when all are whole. Other unquoted or mixed values stay raw text
    // with the blank after the key: " 1 2" is 4 characters plus a zero, hence 5. Several quoted
    // texts become a string array, and <empty> gives one without elements.
    const Case cases[] = {
        {"one_int", S::TYPE_INT, 1, "3"},
        {"one_double", S::TYPE_DOUBLE, 1, "2.500000"},
        {"one_bool", S::TYPE_BOOL, 1, "true"},
        {"one_text", S::TYPE_STRING, 3, "'hi'"},
        {"vec", S::TYPE_FLOAT_ARRAY, 3, "1.000000 2.000000 3.500000"},
        {"vec4", S::TYPE_FLOAT_ARRAY, 4, "1.000000 2.000000 3.000000 4.000000"},
        {"mat", S::TYPE_FLOAT_ARRAY, 16, ""},
        {"two", S::TYPE_STRING, 5, "' 1 2'"},
        {"mixed", S::TYPE_STRING, 7, "' 1 \"a\"'"},
        {"words", S::TYPE_STRING_ARRAY, 2, "a b c"},
        {"nothing", S::TYPE_STRING_ARRAY, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const S* s = t.find(CoreString(c.key));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->get_type(), c.type);
        EXPECT_EQ(s->get_element_count(), c.count);
        // An empty text skips the comparison. The matrix values are checked after the loop
        // instead, and for "nothing" the count of 0 already says enough.
        if (!c.text.empty()) {
            EXPECT_EQ(str(s->get_value_as_string()), c.text);
        }
    }
    RUzuzMatrix4x4<float> mat;
    ASSERT_TRUE(t.find(CoreString("mat"))->get_value(mat));
    EXPECT_EQ(mat.m[3][3], 15.f);
    EXPECT_EQ(t.get_count(), 11u);
}

}  // namespace
