#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_text_parser/parser_arenas.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/private/parser_arena.h"

namespace {

CoreString text_of(const ParserEntry& entry)
{
    CoreString out;
    entry.get_text(out, false, 1);
    return out;
}

}  // namespace

TEST(ParserValue, SpellingReadIsKeptUntilTheProgramChangesIt)
{
    ParserValue plus(ParserValue::TYPE_INT, "+5");
    EXPECT_EQ(plus.get_as_int(), 5);
    EXPECT_EQ(plus.get_word(), "+5");
    plus.set_int(5);
    EXPECT_EQ(plus.get_word(), "5");

    ParserValue fraction(ParserValue::TYPE_DOUBLE, "1.50");
    EXPECT_DOUBLE_EQ(fraction.get_as_double(), 1.5);
    CoreString out;
    fraction.get_text(out, false, 0);
    EXPECT_EQ(out, "1.50");
}

TEST(ParserValue, DoublesAreClampedToTheFiniteRangeAndNaNStaysNaN)
{
    ParserEntry entry("d", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry.add_double(std::numeric_limits<double>::infinity());
    EXPECT_EQ(entry.get_double(0), 1.7976931348623157e308);
    EXPECT_EQ(entry.get_word(0).to_double(), 1.7976931348623157e308);

    ParserValue value(0.0);
    value.set_double(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(value.get_as_double()));
    EXPECT_EQ(value.get_word(), "+nan");  // signed: a bare "nan" reads back as a name
    value.set_double(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(value.get_as_double(), -1.7976931348623157e308);
    entry.add_double(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(entry.get_double(1)));
    EXPECT_TRUE(entry.is_value_double(0));
    EXPECT_FALSE(entry.is_value_double(1));  // not a number
}

TEST(ParserValue, ANaNTextIsADoubleThatIsNoNumber)
{
    // A bare "nan" is a name; signed, it is a value.
    for (const char* text : {"v -nan", "v +nan", "v -NaN", "v +NAN"}) {
        SCOPED_TRACE(text);
        ParserGroup group;
        ASSERT_TRUE(group.set_text(CoreString(text), default_parser_serial_version, nullptr));
        const ParserEntry& entry = *group.get_entry(0u);
        ASSERT_EQ(entry.get_value_count(), 1u);
        EXPECT_EQ(entry.get_value_type(0), ParserValue::TYPE_DOUBLE);  // written back as read
        EXPECT_TRUE(std::isnan(entry.get_double(0)));
        EXPECT_FALSE(entry.is_value_double(0));
        // Written and read again: the same one value.
        CoreString written;
        group.get_text(written, false, true, 1);
        ParserGroup again;
        ASSERT_TRUE(again.set_text(written, default_parser_serial_version, nullptr)) << written.get_data();
        ASSERT_EQ(again.get_entry(0u)->get_value_count(), 1u) << written.get_data();
        EXPECT_TRUE(std::isnan(again.get_entry(0u)->get_double(0)));
    }
    ParserGroup numbers;
    ASSERT_TRUE(numbers.set_text(CoreString("v 1.5 3 -inf"), default_parser_serial_version, nullptr));
    for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(numbers.get_entry(0u)->is_value_double(i)) << i;
}

// A read whole number is what the general scan (strtoll, saturated to the
// int range) makes of its text, also as a double and beside other values.
TEST(ParserValue, WholeNumbersReadAsTheGeneralScanReadsThem)
{
    std::vector<std::string> texts = {"0",          "-0",         "7",          "-7",          "42",
                                      "007",        "-007",       "123456789",  "-123456789",  "999999999",
                                      "-999999999", "1000000000", "-1000000000", "2147483647", "-2147483648",
                                      "2147483648", "-2147483649", "99999999999", "-99999999999", "0000000001"};
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        const int value = static_cast<int>(random());
        texts.push_back(std::to_string(n % 2 ? value : value % 100000));
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const long long general = std::strtoll(text.c_str(), nullptr, 10);
        const int expected = general < INT32_MIN ? INT32_MIN : (general > INT32_MAX ? INT32_MAX : static_cast<int>(general));
        ParserGroup group;
        ASSERT_TRUE(group.set_text(CoreString(("v " + text + " 5\nw " + text).c_str()), default_parser_serial_version,
                                   nullptr));
        const ParserEntry* v = group.get_entry(0u);
        ASSERT_EQ(v->get_value_type(0), ParserValue::TYPE_INT);
        EXPECT_EQ(v->get_int(0), expected);
        EXPECT_EQ(v->get_int(1), 5);
        EXPECT_EQ(v->get_double(0), static_cast<double>(expected));
        EXPECT_EQ(group.get_entry(1u)->get_int(0), expected);  // the last word of the text
    }
}

TEST(ParserValue, DoubleTextReadsBackAsADouble)
{
    // A whole double keeps a fraction mark so that it is read back as a double.
    const double cases[] = {5.0, -2.0, 0.1, 1.2, 1e300, -3.25e-7, 0.0};
    for (const double d : cases) {
        ParserValue value(d);
        ParserGroup group;
        CoreString text("v ");
        text += value.get_word();
        group.set_text(text, default_parser_serial_version, nullptr);
        ASSERT_EQ(group.get_entry_count(), 1u) << text.get_data();
        EXPECT_EQ(group.get_entry(0u)->get_value_type(0), ParserValue::TYPE_DOUBLE) << text.get_data();
        EXPECT_EQ(group.get_entry(0u)->get_double(0), d) << text.get_data();
    }
}

TEST(ParserValue, TypedGetterConversionTable)
{
    struct Case {
        ParserValue::Type type;
        const char* text;
        bool as_bool;
        char as_char;
        int as_int;
        double as_double;
    };
    const Case cases[] = {
        {ParserValue::TYPE_BOOL, "yes", true, 1, 1, 1.0},
        {ParserValue::TYPE_BOOL, "no", false, 0, 0, 0.0},
        {ParserValue::TYPE_BOOL, "Yes", false, 0, 0, 0.0},  // only "yes" is true
        {ParserValue::TYPE_CHAR, "-3", true, -3, -3, -3.0},
        {ParserValue::TYPE_CHAR, "0", false, 0, 0, 0.0},
        {ParserValue::TYPE_INT, "300", true, 44, 300, 300.0},
        {ParserValue::TYPE_INT, "0", false, 0, 0, 0.0},
        {ParserValue::TYPE_INT, "12abc", true, 12, 12, 12.0},
        {ParserValue::TYPE_DOUBLE, "-2.7", true, -2, -2, -2.7},
        {ParserValue::TYPE_DOUBLE, "0.0", false, 0, 0, 0.0},
        {ParserValue::TYPE_DOUBLE, "1e300", true, static_cast<char>(0xFF), 2147483647, 1e300},
    };
    CoreLogCapture capture(2);
    for (const Case& c : cases) {
        ParserValue value(c.type, c.text);
        EXPECT_EQ(value.get_as_bool(), c.as_bool) << c.text;
        EXPECT_EQ(value.get_as_char(), c.as_char) << c.text;
        EXPECT_EQ(value.get_as_int(), c.as_int) << c.text;
        EXPECT_DOUBLE_EQ(value.get_as_double(), c.as_double) << c.text;
    }
    EXPECT_EQ(capture.get_count(), 0u);
}

TEST(ParserValue, MismatchesWarnAndGiveTheNeutralResult)
{
    CoreLogCapture capture(2);
    ParserValue text(ParserValue::TYPE_STRING, "yes");
    EXPECT_FALSE(text.get_as_bool());
    EXPECT_EQ(text.get_as_int(), 0);
    ParserValue number(7);
    EXPECT_TRUE(number.get_as_string().is_empty());
    unsigned int size = 99;
    EXPECT_EQ(number.get_as_binary_data(size), nullptr);
    EXPECT_EQ(size, 0u);
    const std::vector<CoreString> texts = capture.get_texts(2);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "ParserValue.get_as_bool: type mismatch, value type is 'TYPE_STRING' \n");
    EXPECT_EQ(texts[1], "ParserValue.get_as_int: type mismatch, value type is 'TYPE_STRING' \n");
    EXPECT_EQ(texts[2], "ParserValue.get_as_string: type mismatch, value type is 'TYPE_INT' \n");
    EXPECT_EQ(texts[3], "ParserValue.get_as_binary_data: type mismatch, value type is 'TYPE_INT' \n");

    // A group value is no string and no block, without a warning.
    ParserValue group(static_cast<ParserGroup*>(nullptr));
    capture.clear();
    EXPECT_TRUE(group.get_as_string().is_empty());
    EXPECT_EQ(capture.get_count(), 0u);
}

TEST(ParserValue, TypeNames)
{
    EXPECT_STREQ(ParserValue::get_type_name(ParserValue::TYPE_GROUP), "TYPE_GROUP");
    EXPECT_STREQ(ParserValue::get_type_name(ParserValue::TYPE_STRING), "TYPE_STRING");
    EXPECT_STREQ(ParserValue::get_type_name(ParserValue::TYPE_BINARY_DATA), "TYPE_UNKNOWN");
    EXPECT_STREQ(ParserValue::get_type_name(ParserValue::TYPE_EMPTY), "TYPE_UNKNOWN");
}

TEST(ParserValue, BinaryDataWordAndCopies)
{
    unsigned char bytes[] = {0x01, 0x02};
    ParserValue value(bytes, 2);
    EXPECT_EQ(value.get_word(), "0x010203000000");
    ParserValue copy(value);
    unsigned int size = 0;
    const unsigned char* data = static_cast<unsigned char*>(copy.get_as_binary_data(size));
    ASSERT_EQ(size, 2u);
    EXPECT_NE(data, bytes);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1], 2);

    // Words of 10 characters or fewer, or of odd length, give an empty block.
    ParserValue short_word(ParserValue::TYPE_BINARY_DATA, "0x00000000");
    EXPECT_EQ(short_word.get_as_binary_data(size), nullptr);
    EXPECT_EQ(size, 0u);
    ParserValue odd(ParserValue::TYPE_BINARY_DATA, "0x0102030000000");
    odd.get_as_binary_data(size);
    EXPECT_EQ(size, 0u);
    // Bad digit pairs decode to 0; the sum is not checked.
    ParserValue bad(ParserValue::TYPE_BINARY_DATA, "0xzzA1FFFFFFFF");
    data = static_cast<unsigned char*>(bad.get_as_binary_data(size));
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 0xA1);
}

TEST(ParserEntry, AddedValuesAndTheirText)
{
    ParserEntry entry("e", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry.add_bool(true);
    entry.add_char('A');
    entry.add_int(-4);
    entry.add_string("x");
    entry.add_vec3d(RUzuzVec3<double>(1.0, 2.5, -3.0));
    EXPECT_EQ(text_of(entry), "e yes 65 -4 \"x\" 1.0 2.5 -3.0");
    EXPECT_EQ(entry.get_value_type(1), ParserValue::TYPE_CHAR);
    EXPECT_EQ(entry.get_char(1), 'A');

    // The character is written as its code and read back as an integer.
    ParserGroup group;
    group.set_text(text_of(entry), default_parser_serial_version, nullptr);
    ParserEntry* back = group.get_entry("e");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->get_value_type(1), ParserValue::TYPE_INT);
    EXPECT_EQ(back->get_int(1), 65);
    EXPECT_TRUE(back->is_value_double(2));
    EXPECT_TRUE(back->is_value_double(4));
    EXPECT_FALSE(back->is_value_double(3));
}

TEST(ParserEntry, VectorsTakeWhatExists)
{
    ParserEntry entry("v", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry.add_int(1);
    entry.add_int(2);
    const RUzuzVec3<double> v = entry.get_vec3d(1);
    EXPECT_EQ(v.x, 2.0);
    EXPECT_EQ(v.y, 0.0);
    EXPECT_EQ(v.z, 0.0);
    const RUzuzVec2<int> w = entry.get_vec2i(0);
    EXPECT_EQ(w.x, 1);
    EXPECT_EQ(w.y, 2);
}

TEST(ParserEntry, MoveAndRemoveValues)
{
    auto make = [] {
        ParserEntry entry("m", ParserEntry::TYPE_IDENTIFIER, 0, 0);
        entry.add_string("a");
        entry.add_string("b");
        entry.add_string("c");
        return entry;
    };
    auto order = [](const ParserEntry& entry) {
        CoreString out;
        for (unsigned int i = 0; i < entry.get_value_count(); ++i) out += entry.get_string(i);
        return out;
    };
    ParserEntry forward = make();
    forward.move_value(0, 2);
    EXPECT_EQ(order(forward), "bca");
    ParserEntry backward = make();
    backward.move_value(2, 0);
    EXPECT_EQ(order(backward), "cab");
    ParserEntry same = make();
    same.move_value(1, 1);
    EXPECT_EQ(order(same), "abc");

    ParserEntry some = make();
    CoreVector<unsigned int> positions{0, 2};
    some.remove_value(positions);
    EXPECT_EQ(order(some), "b");
    ParserEntry listed = make();
    CoreList<unsigned int> list;
    list.add(1);
    listed.remove_value(list);
    EXPECT_EQ(order(listed), "ac");
}

TEST(ParserEntry, GroupOfAnEmptyEntryIsMadeOnDemand)
{
    ParserEntry entry("g", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    ParserGroup* group = entry.get_group(0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->get_source_entry(), &entry);
    EXPECT_TRUE(entry.is_group());
    EXPECT_EQ(entry.get_group(0), group);
    entry.add_int(1);
    EXPECT_FALSE(entry.is_group());
    EXPECT_EQ(entry.get_group(1), nullptr);
}

TEST(ParserEntry, CopiesAreDeep)
{
    ParserEntry entry("c", ParserEntry::TYPE_KEYWORD, 3, 4);
    entry.set_template("T");
    entry.set_array(true, 2);
    entry.add_group(nullptr)->add_entry("x")->add_int(1);
    ParserEntry copy(entry);
    entry.get_group(0)->get_entry("x")->set_int(2, 0);
    EXPECT_EQ(copy.get_group(0)->get_entry("x")->get_int(0), 1);
    EXPECT_EQ(copy.get_line(), 3u);
    EXPECT_EQ(copy.get_column(), 4u);
    EXPECT_EQ(copy.get_template(), "T");
    EXPECT_EQ(copy.get_array_count(), 2u);
    EXPECT_EQ(copy.get_type(), ParserEntry::TYPE_KEYWORD);
    ParserEntry other("o", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    other.add_int(5);
    other.copy_from(copy);
    EXPECT_EQ(other.get_name(), "c");
    EXPECT_EQ(other.get_value_count(), 1u);
}

// What an entry is (kind, name, template, array mark) stays through every
// change of its values, whether it holds one value or several, and through
// copies in both directions.
TEST(ParserEntry, ValueChangesKeepWhatTheEntryIs)
{
    const unsigned int none = ParserEntry::s_no_array;
    struct Case {
        const char* text;
        const char* name;
        ParserEntry::Type type;
        const char* templ;
        unsigned int array;
        const char* written;
    };
    const Case cases[] = {
        {"f(1.5)", "f", ParserEntry::TYPE_FUNCTION, "", none, "f(2.5, 7)"},
        {"#k 1.5", "#k", ParserEntry::TYPE_KEYWORD, "", none, "#k 2.5 7"},
        {"m<T> 1.5", "m", ParserEntry::TYPE_IDENTIFIER, "T", none, "m<T> 2.5 7"},
        {"a[1] 1.5", "a", ParserEntry::TYPE_IDENTIFIER, "", 1u, "a[1] 2.5 7"},
        {"a_name_longer_than_its_slot 1.5", "a_name_longer_than_its_slot", ParserEntry::TYPE_IDENTIFIER, "", none,
         "a_name_longer_than_its_slot 2.5 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParserGroup root;
        ASSERT_TRUE(root.set_text(CoreString(c.text), default_parser_serial_version, nullptr));
        ASSERT_EQ(root.get_all_entries().get_count(), 1u);
        ParserEntry& entry = *root.get_all_entries()[0];
        const auto expect_same = [&](const ParserEntry& e, const char* name) {
            EXPECT_EQ(e.get_name(), name);
            EXPECT_EQ(e.get_type(), c.type);
            EXPECT_EQ(e.get_template(), c.templ);
            EXPECT_EQ(e.get_array_count(), c.array);
        };
        entry.set_double(2.5, 0);
        EXPECT_EQ(entry.get_value(0)->get_as_double(), 2.5);
        expect_same(entry, c.name);
        entry.add_int(7);
        expect_same(entry, c.name);
        CoreString text;
        entry.get_text(text, false, 1);
        EXPECT_EQ(text, c.written);

        ParserEntry copy("x", ParserEntry::TYPE_IDENTIFIER, 0, 0);
        copy.add_int(1);
        copy.copy_from(entry);
        expect_same(copy, c.name);
        EXPECT_EQ(copy.get_value_count(), 2u);

        entry.remove_value(1);
        entry.remove_value(0);
        entry.add_bool(true);
        expect_same(entry, c.name);
        EXPECT_TRUE(entry.get_bool(0));
        entry.rename("renamed");
        EXPECT_EQ(entry.get_name(), "renamed");
        EXPECT_EQ(entry.get_type(), c.type);
        EXPECT_EQ(entry.get_template(), c.templ);

        // A plain entry copied over one with a template or an array mark.
        const ParserEntry plain("p", ParserEntry::TYPE_IDENTIFIER, 0, 0);
        entry.copy_from(plain);
        EXPECT_EQ(entry.get_name(), "p");
        EXPECT_EQ(entry.get_type(), ParserEntry::TYPE_IDENTIFIER);
        EXPECT_EQ(entry.get_template(), "");
        EXPECT_EQ(entry.get_array_count(), none);
        EXPECT_FALSE(entry.has_value());
    }
}

TEST(ParserEntry, NamesCompareWhereverTheyAreKept)
{
    // Short and long names of a read, a renamed one and a built one.
    ParserGroup group;
    group.set_text("short 1 a_name_longer_than_fifteen 2 renamed 3", default_parser_serial_version, nullptr);
    ASSERT_EQ(group.get_entry_count(), 3u);
    group.get_entry(2u)->rename("other");
    const ParserEntry built("built", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    const struct {
        const ParserEntry* entry;
        const char* name;
    } cases[] = {{group.get_entry(0u), "short"},
                 {group.get_entry(1u), "a_name_longer_than_fifteen"},
                 {group.get_entry(2u), "other"},
                 {&built, "built"}};
    for (const auto& c : cases) {
        const CoreString name(c.name);
        EXPECT_EQ(c.entry->get_name_length(), name.get_length()) << c.name;
        EXPECT_TRUE(c.entry->is_named(name)) << c.name;
        EXPECT_FALSE(c.entry->is_named(name.sub_string(0, name.get_length() - 1))) << c.name;
        EXPECT_FALSE(c.entry->is_named(name + "x")) << c.name;
        EXPECT_FALSE(c.entry->is_named("")) << c.name;
        EXPECT_EQ(c.entry->get_name(), name) << c.name;
        EXPECT_TRUE(c.entry->is_named(name)) << c.name;
    }
    EXPECT_FALSE(group.get_entry(0u)->is_named("shorT"));
}

// A name of each length up to 40, read (kept in the entry or in the tree's
// arena) and built, against the same name and against names one byte off at
// each place: only the same name matches.
TEST(ParserEntry, NamesOfEveryLengthMatchOnlyThemselves)
{
    std::string text;
    std::vector<std::string> names;
    for (unsigned int length = 1; length <= 40; ++length) {
        std::string name;
        for (unsigned int i = 0; i < length; ++i) name += static_cast<char>('a' + (i * 7 + length) % 26);
        names.push_back(name);
        text += name + " 1\n";
    }
    ParserGroup group;
    ASSERT_TRUE(group.set_text(text.c_str(), default_parser_serial_version, nullptr));
    ASSERT_EQ(group.get_entry_count(), names.size());
    for (unsigned int k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        const ParserEntry built(name.c_str(), ParserEntry::TYPE_IDENTIFIER, 0, 0);
        for (const ParserEntry* entry : {static_cast<const ParserEntry*>(group.get_entry(k)), &built}) {
            EXPECT_TRUE(entry->is_named(CoreString(name.c_str()))) << name;
            for (size_t at = 0; at < name.size(); ++at) {
                std::string other = name;
                other[at] = other[at] == 'z' ? 'y' : static_cast<char>(other[at] + 1);
                EXPECT_FALSE(entry->is_named(CoreString(other.c_str()))) << name << " at " << at;
            }
        }
    }
}

TEST(ParserEntry, StringCharactersWhereverTheStringIsKept)
{
    // Short and long texts of a read, one whose value was made, one the
    // program set, and values that are no strings.
    ParserGroup group;
    group.set_text("a \"box\" b \"a text longer than eleven\" c \"made\" d \"\" e 3 f { g 1 } h \"x\"",
                   default_parser_serial_version, nullptr);
    ASSERT_EQ(group.get_entry_count(), 7u);
    EXPECT_EQ(group.get_entry(2u)->get_string(0), "made");
    group.get_entry(6u)->set_string("set", 0);
    ParserEntry built("built", ParserEntry::TYPE_IDENTIFIER, 0, 0);
    built.add_string("added");
    const struct {
        const ParserEntry* entry;
        const char* text;  // null: no string
    } cases[] = {{group.get_entry(0u), "box"},   {group.get_entry(1u), "a text longer than eleven"},
                 {group.get_entry(2u), "made"},  {group.get_entry(3u), ""},
                 {group.get_entry(4u), nullptr}, {group.get_entry(5u), nullptr},
                 {group.get_entry(6u), "set"},   {&built, "added"}};
    for (const auto& c : cases) {
        const char* data = "untouched";
        unsigned int length = 99;
        const bool found = c.entry->get_string_chars(0, data, length);
        ASSERT_EQ(found, c.text != nullptr) << c.entry->get_name().get_data();
        if (!c.text) {
            EXPECT_STREQ(data, "untouched");
            EXPECT_EQ(length, 99u);
            continue;
        }
        EXPECT_EQ(std::string(data, length), c.text) << c.entry->get_name().get_data();
        EXPECT_EQ(data[length], '\0') << c.entry->get_name().get_data();
        EXPECT_EQ(c.entry->get_string(0), c.text) << c.entry->get_name().get_data();
    }
}

TEST(ParserGroup, IndexesSeparateKindsAndNames)
{
    CoreLogCapture capture(2);
    ParserGroup group("g");
    ASSERT_NE(group.add_entry("#version"), nullptr);
    group.add_entry("a")->add_int(1);
    group.add_entry("b")->add_int(2);
    group.add_entry("a")->add_int(3);
    EXPECT_EQ(group.get_entry_count(), 3u);
    EXPECT_EQ(group.get_entry(0u)->get_name(), "a");
    EXPECT_EQ(group.get_entry("#version"), nullptr);
    ASSERT_NE(group.get_keyword("#version"), nullptr);
    EXPECT_EQ(group.get_keyword("a"), nullptr);
    EXPECT_EQ(group.get_entry("A"), nullptr);  // case-sensitive
    const CoreVector<ParserEntry*> both = group.get_entries("a");
    ASSERT_EQ(both.get_count(), 2u);
    EXPECT_EQ(both[1]->get_int(0), 3);

    EXPECT_EQ(group.add_entry("1bad"), nullptr);
    EXPECT_EQ(group.add_entry("yes"), nullptr);
    EXPECT_TRUE(capture.contains("ParserGroup.add_entry: '1bad' is not a valid entry name\n", 2));
    EXPECT_EQ(group.get_entry_count(), 3u);
}

TEST(ParserGroup, MoveEntriesKeepsTheOtherKinds)
{
    ParserGroup from, to;
    from.add_entry("#k");
    from.add_entry("a");
    ParserEntry* raw = from.add_entry("r");
    raw->set_as_raw_text(true);
    raw->add_string("text written before");
    from.add_entry("b");
    from.move_entries(to);
    EXPECT_EQ(from.get_entry_count(), 0u);
    EXPECT_NE(from.get_keyword("#k"), nullptr);
    ASSERT_EQ(to.get_entry_count(), 2u);
    EXPECT_EQ(to.get_entry(0u)->get_name(), "a");
    EXPECT_EQ(to.get_entry(1u)->get_name(), "b");
    // Raw text moves in its place among them.
    ASSERT_EQ(to.get_all_entries().get_count(), 3u);
    EXPECT_EQ(to.get_all_entries()[1], raw);

    // Moving within the full list and to another group rebuild the indexes.
    ParserGroup g;
    g.add_entry("x");
    g.add_entry("#y");
    g.add_entry("z");
    g.move_entry(0, 2);
    EXPECT_EQ(g.get_entry(0u)->get_name(), "z");
    EXPECT_EQ(g.get_entry(1u)->get_name(), "x");
    ParserGroup h;
    g.move_entry(0, h);  // "#y"
    EXPECT_NE(h.get_keyword("#y"), nullptr);
    EXPECT_EQ(g.get_entry_count(), 2u);
    g.remove_entry("x");
    EXPECT_EQ(g.get_entry_count(), 1u);
    EXPECT_EQ(g.get_entry(0u)->get_name(), "z");
}

TEST(ParserGroup, DetachedEntriesOutliveTheGroup)
{
    ParserEntry* detached = nullptr;
    {
        ParserGroup group;
        group.add_entry("a")->add_int(1);
        group.add_entry("b")->add_int(2);
        detached = group.get_entry(0u);
        group.detach_entry(0);
        EXPECT_EQ(group.get_entry_count(), 2u);
        EXPECT_EQ(group.get_entry(0u), nullptr);
        EXPECT_EQ(group.get_entry("a"), nullptr);
        CoreString out;
        group.get_text(out, false, true, 1);
        EXPECT_EQ(out, "\nb 2");
        ParserGroup copy(group);
        EXPECT_EQ(copy.get_entry_count(), 1u);
    }
    EXPECT_EQ(detached->get_int(0), 1);
    delete detached;
}

// A group value read from text keeps its list where the read put it until
// something changes it: every change, and the full list asked for, see and
// keep the same entries in the same order as a group built by calls.
TEST(ParserGroup, AReadGroupValueChangesAsABuiltOne)
{
    struct Case {
        const char* what;
        void (*change)(ParserGroup&);
        const char* names;  // the entries after, by get_entry
        const char* text;   // the group written on one line after
    };
    const Case cases[] = {
        {"nothing", [](ParserGroup&) {}, "a b c", " a 1 b 2 c { d 4 }"},
        {"the full list", [](ParserGroup& g) { EXPECT_EQ(g.get_all_entries().get_count(), 3u); }, "a b c",
         " a 1 b 2 c { d 4 }"},
        {"an added entry", [](ParserGroup& g) { g.add_entry("e")->add_int(5); }, "a b c e",
         " a 1 b 2 c { d 4 } e 5"},
        {"an added keyword", [](ParserGroup& g) { g.add_entry("#k")->add_int(6); }, "a b c",
         " a 1 b 2 c { d 4 } #k 6"},
        {"a removed entry", [](ParserGroup& g) { g.remove_entry("b"); }, "a c", " a 1 c { d 4 }"},
        {"a moved entry", [](ParserGroup& g) { g.move_entry(0, 2); }, "b c a", " b 2 c { d 4 } a 1"},
        {"a detached entry",
         [](ParserGroup& g) {
             std::unique_ptr<ParserEntry> kept(g.get_entry(1u));
             g.detach_entry(1);
             EXPECT_EQ(kept->get_int(0), 2);
         },
         "a - c", " a 1 c { d 4 }"},
        {"entries moved out",
         [](ParserGroup& g) {
             ParserGroup other;
             g.move_entry(1, other);
             g.move_entries(other);
             EXPECT_EQ(other.get_entry_count(), 3u);
         },
         "", ""},
        {"a cleared group", [](ParserGroup& g) { g.clear(); }, "", ""},
        {"a copy over it",
         [](ParserGroup& g) {
             const ParserGroup copy(g);
             g = copy;
         },
         "a b c", " a 1 b 2 c { d 4 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParserGroup root;
        ASSERT_TRUE(root.set_text("g { a 1 b 2 c { d 4 } }", default_parser_serial_version, nullptr));
        ParserGroup& group = *root.get_entry(0u)->get_group(0);
        c.change(group);
        std::string names;
        for (unsigned int i = 0; i < group.get_entry_count(); ++i) {
            if (!names.empty()) names += ' ';
            names += group.get_entry(i) ? group.get_entry(i)->get_name().get_data() : "-";
        }
        EXPECT_EQ(names, c.names);
        // The full list holds what get_entry gives, kinds and emptied slots too.
        unsigned int identifiers = 0;
        for (const ParserEntry* entry : group.get_all_entries())
            if (!entry || entry->get_type() == ParserEntry::TYPE_IDENTIFIER) ++identifiers;
        EXPECT_EQ(identifiers, group.get_entry_count());
        CoreString out;
        group.get_text(out, false, false, 1);
        EXPECT_EQ(out, c.text);
        // The nested group's value reads as read whatever came before.
        if (ParserEntry* nested = group.get_entry(CoreString("c"))) {
            EXPECT_EQ(nested->get_group(0)->get_entry(0u)->get_int(0), 4);
        }
    }
}

// Entries taken out of a read's group value one by one outlive the tree,
// the group asked for its list between the moves.
TEST(ParserGroup, EntriesMovedOutOfAReadGroupValueOutliveTheTree)
{
    ParserGroup target;
    {
        ParserGroup root;
        ASSERT_TRUE(root.set_text("g { a 1 b \"two\" c { d 4 } }", default_parser_serial_version, nullptr));
        ParserGroup& group = *root.get_entry(0u)->get_group(0);
        while (group.get_entry_count() > 0) {
            EXPECT_EQ(group.get_all_entries()[0], group.get_entry(0u));
            group.move_entry(0, target);
        }
    }
    ASSERT_EQ(target.get_entry_count(), 3u);
    EXPECT_EQ(target.get_entry(0u)->get_int(0), 1);
    EXPECT_EQ(target.get_entry(1u)->get_string(0), "two");
    EXPECT_EQ(target.get_entry(2u)->get_group(0)->get_entry(0u)->get_int(0), 4);
}

TEST(ParserGroup, AddGroupTakesOverOnlyValidNames)
{
    ParserGroup root;
    ParserGroup* named = new ParserGroup("child");
    EXPECT_EQ(root.add_group(named), named);
    EXPECT_EQ(root.get_entry("child")->get_group(0), named);
    EXPECT_EQ(named->get_source_entry(), nullptr);  // left as it was
    CoreLogCapture capture(2);
    ParserGroup invalid("9x");
    EXPECT_EQ(root.add_group(&invalid), nullptr);  // not taken over
    ParserGroup* made = root.add_group("made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_source_entry(), root.get_entry("made"));

    ParserGroup copy;
    copy = root;
    EXPECT_EQ(copy.get_entry_count(), 2u);
    EXPECT_NE(copy.get_entry("child")->get_group(0), named);
}

// A read large enough for the arena's largest blocks: every value reads back,
// the text is written back as read, and an entry taken out of the tree stays
// valid after the tree is gone.
TEST(ParserGroup, ALargeReadKeepsEveryValueAndOutlivesItsTree)
{
    constexpr int count = 100000;
    CoreString text;
    for (int i = 0; i < count; ++i) {
        text += "\ne";
        text += i;
        text += " ";
        text += i;
        text += " \"s";
        text += i;
        text += "\" {\n    x 1.5\n}";
    }
    ParserEntry* kept = nullptr;
    {
        ParserGroup root("root");
        ASSERT_TRUE(root.set_text(text, default_parser_serial_version, nullptr));
        ASSERT_EQ(root.get_entry_count(), static_cast<unsigned int>(count));
        long long sum = 0;
        for (unsigned int i = 0; i < root.get_entry_count(); ++i) {
            const ParserEntry* entry = root.get_entry(i);
            sum += entry->get_int(0) + entry->get_string(1).get_length();
            EXPECT_EQ(entry->get_value(2)->get_group()->get_entry("x")->get_double(0), 1.5);
        }
        long long expected = 0;
        for (int i = 0; i < count; ++i) expected += i + 1 + static_cast<long long>(std::to_string(i).size());
        EXPECT_EQ(sum, expected);
        CoreString written;
        root.get_text(written, false, true, 1);
        EXPECT_TRUE(written == text);
        kept = root.get_entry(static_cast<unsigned int>(count - 7));
        root.detach_entry(count - 7);
    }
    EXPECT_EQ(kept->get_name(), "e99993");
    EXPECT_EQ(kept->get_string(1), "s99993");
    delete kept;
}

// What the top-level groups of a large read hold lives in parts of their
// own: letting go of the first groups' entries frees their parts while the
// rest of the tree reads on, and the tree's end frees the rest.
TEST(ParserGroup, ALargeReadLetsGoOfEachPartWithItsEntries)
{
    constexpr unsigned int groups = 400, per_group = 200;
    CoreString text;
    for (unsigned int g = 0; g < groups; ++g) {
        text += "\nc";
        text += g;
        text += " {";
        for (unsigned int i = 0; i < per_group; ++i) {
            text += "\n    x";
            text += i;
            text += " 1.5 \"a text long enough to need its own characters\"";
        }
        text += "\n}";
    }
    const long before = ParserArena::get_live_count();
    {
        ParserGroup root("root");
        ASSERT_TRUE(root.set_text(text, default_parser_serial_version, nullptr));
        ASSERT_EQ(root.get_entry_count(), groups);
        EXPECT_GE(ParserArena::get_live_count() - before, 3);  // the root's arena and two parts at least
        for (unsigned int g = 0; g + 1 < groups; ++g) {
            ParserEntry* entry = root.get_entry(g);
            root.detach_entry(g);
            delete entry;
        }
        EXPECT_EQ(ParserArena::get_live_count() - before, 2);  // the root's arena and the last part
        const ParserGroup* last = root.get_entry(groups - 1)->get_group(0);
        ASSERT_EQ(last->get_entry_count(), per_group);
        EXPECT_EQ(last->get_entry(per_group - 1)->get_name(), "x199");
        EXPECT_EQ(last->get_entry(per_group - 1)->get_double(0), 1.5);
        EXPECT_EQ(last->get_entry(0)->get_string(1), "a text long enough to need its own characters");
    }
    EXPECT_EQ(ParserArena::get_live_count(), before);
}

// A tree built while a ParserTreeScope lives takes its entries, values and
// names from one arena: it writes as the same tree built on the heap, its
// copies own what they hold, and the arena goes with the tree's last entry.
TEST(ParserTreeScope, ATreeBuiltInTheScopeIsTheSameTreeInOneArena)
{
    const auto build = [](ParserGroup& root) {
        for (unsigned int i = 0; i < 2000; ++i) {
            ParserEntry* entry = root.add_entry(("entry_with_a_long_name_" + std::to_string(i)).c_str());
            entry->add_string(("text number " + std::to_string(i) + " of a value held as a string").c_str());
            entry->add_string("");
            entry->add_double(i * 0.5);
        }
        root.add_entry("#note")->add_string("a keyword");
        root.add_group("group")->add_entry("inner")->add_string("deep \"quoted\"");
    };
    ParserGroup plain("root");
    build(plain);
    CoreString expected;
    plain.get_text(expected, false, true, 1);

    const long before = parser_get_live_arena_count();
    ParserGroup scoped("root");
    {
        const ParserTreeScope scope;
        build(scoped);
        EXPECT_EQ(parser_get_live_arena_count(), before + 1);
    }
    CoreString text;
    scoped.get_text(text, false, true, 1);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(scoped.get_entry(7)->get_name(), "entry_with_a_long_name_7");
    EXPECT_EQ(scoped.get_entry(7)->get_string(0), "text number 7 of a value held as a string");
    scoped.get_entry(7)->set_string("changed", 0);
    EXPECT_EQ(scoped.get_entry(7)->get_string(0), "changed");
    const ParserEntry copy(*scoped.get_entry(8));
    scoped.clear();
    EXPECT_EQ(parser_get_live_arena_count(), before);
    EXPECT_EQ(copy.get_name(), "entry_with_a_long_name_8");
    EXPECT_EQ(copy.get_string(0), "text number 8 of a value held as a string");
    EXPECT_EQ(copy.get_double(2), 4.0);
}

// Trees built and dropped one after another in scopes (as a save does for
// each top-level context) reuse the blocks of the ones before: each writes
// as the same tree built on the heap, and an entry kept from an earlier
// tree, which keeps that tree's arena, is not overwritten by the later ones.
TEST(ParserTreeScope, TreesBuiltOneAfterAnotherWriteAsOnTheHeap)
{
    const auto build = [](ParserGroup& root, const unsigned int& round, const unsigned int& count) {
        for (unsigned int i = 0; i < count; ++i) {
            ParserEntry* entry = root.add_entry(("entry_" + std::to_string(round) + "_" + std::to_string(i)).c_str());
            entry->add_string(("round " + std::to_string(round) + " text " + std::to_string(i) + " held long enough").c_str());
            entry->add_int(static_cast<int>(round * 100000 + i));
            entry->add_group(nullptr)->add_entry("inner")->add_double(i * 0.25);
        }
    };
    const long before = parser_get_live_arena_count();
    std::unique_ptr<ParserEntry> kept;
    std::unique_ptr<ParserGroup> kept_root;
    // Sizes from a few blocks to many of the largest, up and down again.
    const unsigned int counts[] = {300, 40000, 5000, 60000, 100, 40000};
    for (unsigned int round = 0; round < std::size(counts); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ParserGroup plain("root");
        build(plain, round, counts[round]);
        CoreString expected;
        plain.get_text(expected, false, true, 1);
        auto scoped = std::make_unique<ParserGroup>("root");
        {
            const ParserTreeScope scope;
            build(*scoped, round, counts[round]);
        }
        CoreString text;
        scoped->get_text(text, false, true, 1);
        EXPECT_EQ(text, expected);
        if (round == 1) {
            // One entry of this tree outlives it: the arena stays with it.
            kept_root = std::move(scoped);
            continue;
        }
        if (round == 2 && kept_root) {
            ParserEntry* entry = kept_root->get_entry(39999);
            ASSERT_NE(entry, nullptr);
            kept_root->detach_entry(39999);
            kept.reset(entry);
            kept_root.reset();
        }
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->get_name(), "entry_1_39999");
    EXPECT_EQ(kept->get_string(0), "round 1 text 39999 held long enough");
    EXPECT_EQ(kept->get_int(1), 139999);
    ASSERT_NE(kept->get_group(2), nullptr);
    EXPECT_EQ(kept->get_group(2)->get_entry("inner")->get_double(0), 39999 * 0.25);
    kept.reset();
    EXPECT_EQ(parser_get_live_arena_count(), before);
}

// A read tree let go whole (as a reader drops each context it has taken)
// frees its arenas with their last objects: at once when nothing of it is
// kept, else when the kept entry goes, which still reads as it was read.
// The tree's own group objects and the groups' contents lie in different
// arenas, so letting it go passes from one to the other many times.
TEST(ParserTreeScope, AClearedTreeFreesEachArenaWithItsLastObject)
{
    const char* const text = "first \"top\" { x 1 name \"a text longer than a slot holds\" g { z 2.5 } }\n"
                             "second \"next\" { w 3 v { u \"deep\" } }\n";
    struct Case {
        const char* kept;  // "", "top" (the first top-level entry) or "nested" (x)
        long arenas_while_kept;
    };
    // A top-level entry holds its own arena, its group's and that of the
    // groups below; an entry of its group only its group's.
    const Case cases[] = {{"", 0}, {"top", 3}, {"nested", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        const long before = parser_get_live_arena_count();
        std::unique_ptr<ParserEntry> kept;
        {
            ParserGroup root;
            ASSERT_TRUE(root.set_text(CoreString(text), default_parser_serial_version, nullptr));
            ASSERT_EQ(root.get_entry_count(), 2u);
            // A value object made after the read goes with the tree too.
            EXPECT_EQ(root.get_entry(1)->get_group(1)->get_entry("v")->get_group(0)->get_entry("u")->get_string(0), "deep");
            if (std::string(c.kept) == "top") {
                kept.reset(root.get_entry(0));
                root.detach_entry(0);
            } else if (std::string(c.kept) == "nested") {
                ParserGroup* group = root.get_entry(0)->get_group(1);
                kept.reset(group->get_entry(0));
                group->detach_entry(0);
            }
            root.clear();
            EXPECT_EQ(parser_get_live_arena_count(), before + c.arenas_while_kept);
        }
        EXPECT_EQ(parser_get_live_arena_count(), before + c.arenas_while_kept);
        if (kept) {
            CoreString written;
            kept->get_text(written, false, 0);
            EXPECT_EQ(written, std::string(c.kept) == "top"
                                   ? "first \"top\" { x 1 name \"a text longer than a slot holds\" g { z 2.5 } }"
                                   : "x 1");
            kept.reset();
        }
        EXPECT_EQ(parser_get_live_arena_count(), before);
    }
}

// The entries a read made go with their tree in every form they can take,
// also after the program asked or changed them (a name made a string, a
// value made an object, values added on the heap, a template or an array
// mark): the tree writes as read before it goes, its arena goes with it,
// and nothing they held is left (the sanitizer's leak check).
TEST(ParserTreeScope, ReadEntriesOfEveryFormGoWithTheirTree)
{
    const char* const text = "outer {\n"
                             "  s 1\n"
                             "  a_name_longer_than_its_slot \"a text longer than a slot holds\"\n"
                             "  m<T> 2.5\n"
                             "  a[2] 1 2\n"
                             "  v 1 2 3 \"four\"\n"
                             "  g { inner 7 deeper { x \"y\" } }\n"
                             "}\n"
                             "calls { f(1) plain 2 }\n";
    const long before = parser_get_live_arena_count();
    {
        ParserGroup root;
        ASSERT_TRUE(root.set_text(CoreString(text), default_parser_serial_version, nullptr));
        CoreString written;
        root.get_text(written, false, false, 0);
        EXPECT_EQ(std::string(written.get_data()), " outer { s 1 a_name_longer_than_its_slot \"a text longer than a slot holds\" m<T> 2.5 "
                           "a[2] 1 2 v 1 2 3 \"four\" g { inner 7 deeper { x \"y\" } } } calls { f(1) plain 2 }");
        ParserGroup* outer = root.get_entry("outer")->get_group(0);
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->get_entry(0)->get_name(), "s");
        EXPECT_EQ(outer->get_entry(1)->get_name(), "a_name_longer_than_its_slot");
        EXPECT_EQ(outer->get_entry(1)->get_string(0), "a text longer than a slot holds");
        EXPECT_EQ(outer->get_entry(2)->get_template(), "T");
        EXPECT_EQ(outer->get_entry(3)->get_array_count(), 2u);
        ParserEntry* many = outer->get_entry(4);
        for (int i = 0; i < 40; ++i) many->add_int(i);
        EXPECT_EQ(many->get_value_count(), 44u);
        EXPECT_EQ(many->get_value(3)->get_as_string(), "four");
        EXPECT_EQ(outer->get_entry(5)->get_group(0)->get_entry("deeper")->get_group(0)->get_entry("x")->get_string(0), "y");
        ParserGroup* calls = root.get_entry("calls")->get_group(0);
        ASSERT_NE(calls->get_keyword("f"), nullptr);
        EXPECT_EQ(calls->get_entry("plain")->get_int(0), 2);
        // The top-level entries', their groups' and the groups' below.
        EXPECT_EQ(parser_get_live_arena_count(), before + 3);
        root.clear();
        EXPECT_EQ(parser_get_live_arena_count(), before);
    }
    EXPECT_EQ(parser_get_live_arena_count(), before);
}

// The groups below a top-level group (a context's objects) fill parts of
// their own: a reader letting go of each of them in turn frees the memory of
// the first ones while the later ones are still held, in one top-level group
// as in many, and the rest goes with the tree.
TEST(ParserTreeScope, TheGroupsBelowATopLevelGroupGoPartByPart)
{
    const std::string long_text(20000, 't');
    for (const unsigned int tops : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(tops) + " top-level groups");
        std::string text;
        for (unsigned int t = 0; t < tops; ++t) {
            text += "top" + std::to_string(t) + " {\n";
            for (unsigned int i = 0; i < 1200 / tops; ++i)
                text += "  item { name \"i" + std::to_string(i) + "\" text \"" + long_text + "\" }\n";
            text += "}\n";
        }
        const long before = parser_get_live_arena_count();
        {
            ParserGroup root;
            ASSERT_TRUE(root.set_text(CoreString(text.c_str()), default_parser_serial_version, nullptr));
            const long read = parser_get_live_arena_count();
            std::vector<long> seen;
            for (unsigned int t = 0; t < tops; ++t) {
                ParserGroup* top = root.get_entry(t)->get_group(0);
                ASSERT_NE(top, nullptr);
                ASSERT_EQ(top->get_entry_count(), 1200 / tops);
                for (unsigned int i = 0; i < top->get_entry_count(); ++i) {
                    ParserEntry* item = top->get_entry(i);
                    EXPECT_EQ(item->get_group(0)->get_entry("text")->get_string(0).get_length(), long_text.size());
                    item->get_group(0)->clear();
                    seen.push_back(parser_get_live_arena_count());
                }
            }
            // About 24 MiB of groups below: parts went while others were held.
            EXPECT_LT(seen[seen.size() / 2], read);
            EXPECT_LT(seen.back(), seen[seen.size() / 2]);
            EXPECT_EQ(root.get_entry(tops - 1)->get_group(0)->get_entry(0)->get_group(0)->get_entry_count(), 0u);
        }
        EXPECT_EQ(parser_get_live_arena_count(), before);
    }
}
