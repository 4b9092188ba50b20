/*
 * Pins down the owning string class: storage and copying, comparison, number formatting and
 * parsing, searching, splitting, editing, identifiers and the binary form. Tests build their own
 * strings and mostly run tables of input and expected text, comparing through str() so that
 * failures print readable text. Several cases pass a string its own bytes, or feed it lengths and
 * positions beyond its end, since these are the places where a change to the storage code breaks
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_set>

#include "qd_base/core_identifier.h"
#include "qd_base/core_serial.h"
#include "qd_base/core_string.h"
#include "qd_base/testing/core_test_files.h"

namespace {

// Brackets make empty pieces visible: a list with one empty piece prints "[]", a list with no
// pieces prints nothing.
std::string pieces(const CoreVector<CoreString>& v)
{
    std::string out;
    for (const CoreString& p : v) out += "[" + str(p) + "]";
    return out;
}

} // namespace

TEST(CoreString, SetDataCopiesAndMinusOneMeansUpToZero)
{
    // The array holds 11 bytes before its terminator: five, a zero, five. Length -1 stops at the
    // inner zero and copies 5, while an explicit 11 takes the zero along as data.
    const char text[] = "hello\0world";
    CoreString s;
    s.set_data(text, -1);
    EXPECT_EQ(str(s), "hello");
    s.set_data(text, 11);
    EXPECT_EQ(s.get_length(), 11u);
    EXPECT_EQ(std::string(s.get_data(), 11), std::string(text, 11));
    // A terminator follows the bytes even when they contain a zero themselves, so get_data can be
    // handed to C functions.
    EXPECT_EQ(s.get_data()[11], '\0');
    // The source lies inside the string's own buffer, at offset 6. Freeing or overwriting that
    // buffer before the bytes are taken would lose "world".
    s.set_data(s.get_data() + 6, -1);  // from its own bytes
    EXPECT_EQ(str(s), "world");
    // A null source empties the string, yet get_data still returns a readable empty text and not
    // null.
    s.set_data(nullptr, -1);
    EXPECT_TRUE(s.is_empty());
    EXPECT_STREQ(s.get_data(), "");
}

TEST(CoreString, CopyMoveAndCompare)
{
    CoreString a("abc");
    CoreString b(a);
    CoreString c(std::move(b));
    // The moved-from string is left empty and usable, not merely unspecified.
    EXPECT_TRUE(b.is_empty());
    EXPECT_EQ(c, a);
    EXPECT_TRUE(c == "abc");
    EXPECT_TRUE(c != "abd");
    EXPECT_FALSE(CoreString("abc") == CoreString("abc\0", 4));  // byte for byte, length counts
    EXPECT_LT(CoreString("ab"), CoreString("abc"));
    // Order follows byte values: 'C' is 0x43 and 'c' is 0x63. A prefix sorts before the longer
    // text.
    EXPECT_LT(CoreString("abC"), CoreString("abc"));
    EXPECT_LT(CoreString("a\x7f"), CoreString("a\x80"));  // bytes compare unsigned
    EXPECT_EQ(CoreString("b").compare("a"), 1);
    EXPECT_EQ(CoreString("a").compare("a"), 0);
    EXPECT_EQ(CoreString("ABC").compare_no_case("abc"), 0);
    // Assigning or moving a string onto itself must keep the text; releasing the old buffer first
    // would destroy the source.
    a = a;
    EXPECT_EQ(str(a), "abc");
    c = std::move(c);
    EXPECT_EQ(str(c), "abc");
}

TEST(CoreString, AppendTextCharsAndNumbers)
{
    CoreString s("x");
    s += "y";
    s += 'z';
    s += CoreString("!");
    s += -12;
    s += ' ';
    s += 4294967295u;
    s += ' ';
    s += 18446744073709551615ull;
    s += ' ';
    // The smallest long long is written as a subtraction because 9223372036854775808 alone doesn't
    // fit the type. Formatting it is an edge case too: its negation overflows.
    s += static_cast<long long>(-9223372036854775807ll - 1);
    s += ' ';
    // uint64_t is unsigned long on some platforms and unsigned long long on others, so the append
    // has to resolve for both types.
    s += static_cast<uint64_t>(7);
    s += ' ';
    s += true;
    s += false;
    EXPECT_EQ(str(s), "xyz!-12 4294967295 18446744073709551615 -9223372036854775808 7 truefalse");
    // The source is the string being grown, so its length and bytes must survive a reallocation.
    // The text above has 72 characters, and doubling gives 144.
    s += s;  // appending itself
    EXPECT_EQ(s.get_length(), 2 * 72u);

    EXPECT_EQ(str(CoreString("a") + "b" + 'c' + CoreString("d") + 5 + 2.5), "abcd52.5");
    EXPECT_EQ(str("pre" + CoreString("fix")), "prefix");
}

TEST(CoreString, DoubleIsShortestRoundTripWithLowerCaseExponent)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},          {-0.0, "-0"},           {1.0, "1"},         {0.1, "0.1"},
        {1.5, "1.5"},        {-2.25, "-2.25"},       {1e21, "1e+21"},    {1e-7, "1e-07"},
        {123456.0, "123456"}, {1.0 / 3.0, "0.3333333333333333"},          {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        CoreString s;
        s += c.value;
        EXPECT_EQ(str(s), c.text) << c.text;
        double back = 0;
        // Only finite values are read back, and the comparison is exact, with no tolerance. -0.0
        // equals 0.0 there, so its sign is checked by the text alone.
        if (std::isfinite(c.value)) {
            ASSERT_EQ(std::sscanf(s.get_data(), "%lf", &back), 1);
            EXPECT_EQ(back, c.value) << c.text;
            EXPECT_EQ(s.to_double(), c.value) << c.text;
        }
    }
    CoreString f;
    f += 0.1f;  // shortest for the float, not for its double value
    f += ' ';
    f += -1.125f;
    f += ' ';
    f += 3.4028235e38f;
    EXPECT_EQ(str(f), "0.1 -1.125 3.4028235e+38");
    EXPECT_EQ(CoreString("0.1").to_float(), 0.1f);
}

TEST(CoreString, FindAndRevFindGiveAllOnesWhenAbsent)
{
    // The slashes are at 1 and 3. A start position means "from here on" for find, so 2 leads to 3,
    // and "from here back" for rev_find, so 2 leads to 1.
    const CoreString s("a/b/c.d");
    EXPECT_EQ(s.find('/'), 1u);
    EXPECT_EQ(s.find('/', 2), 3u);
    EXPECT_EQ(s.find('x'), 0xFFFFFFFFu);
    EXPECT_EQ(s.find('a', 100), 0xFFFFFFFFu);
    EXPECT_EQ(s.rev_find('/'), 3u);
    EXPECT_EQ(s.rev_find('/', 2), 1u);
    EXPECT_EQ(s.rev_find('x'), 0xFFFFFFFFu);
    EXPECT_EQ(CoreString().rev_find('x'), 0xFFFFFFFFu);
    EXPECT_EQ(s.find("b/c"), 2u);
    // "c.d" begins at 4, before the start position, so it isn't found even though part of it lies
    // after 5.
    EXPECT_EQ(s.find("c.d", 5), 0xFFFFFFFFu);
    EXPECT_EQ(s.rev_find("/"), 3u);
    // The searched text has 8 characters, the string 7. Subtracting those unsigned lengths without
    // a check would wrap to a huge start position.
    EXPECT_EQ(s.rev_find("a/b/c.d/"), 0xFFFFFFFFu);
    EXPECT_EQ(s.find(""), 0u);
}

TEST(CoreString, SubStringIsClamped)
{
    const CoreString s("abcdef");
    EXPECT_EQ(str(s.sub_string(2, 3)), "cde");
    EXPECT_EQ(str(s.sub_string(4)), "ef");
    // From 4 only two characters are left, so a count of 100 is cut to 2. A start at or past the
    // end gives an empty string.
    EXPECT_EQ(str(s.sub_string(4, 100)), "ef");
    EXPECT_EQ(str(s.sub_string(6, 1)), "");
    EXPECT_EQ(str(s.sub_string(100, 1)), "");
}

TEST(CoreString, Split)
{
    const struct {
        const char* text;
        const char* separators;
        bool keep_empty;
        bool whole;
        const char* expected;
    } cases[] = {
        {"a/b/c", "/", false, false, "[a][b][c]"},
        {"/a//b/", "/", false, false, "[a][b]"},
        {"/a//b/", "/", true, false, "[][a][][b][]"},
        {"", "/", false, false, ""},
        {"", "/", true, false, "[]"},
        {"abc", "/", false, false, "[abc]"},
        {"yes no\r\n", " \n\r", false, false, "[yes][no]"},
        {"  ", " \n\r", true, false, "[][][]"},
        {"a, b,, c", ", ", false, true, "[a][b,][c]"},
        {"a::b::", "::", true, true, "[a][b][]"},
        {"abc", "", false, false, "[abc]"},
    };
    for (const auto& c : cases) {
        const CoreVector<CoreString> v = CoreString(c.text).split(c.separators, c.keep_empty, c.whole);
        EXPECT_EQ(pieces(v), c.expected) << '"' << c.text << "\" by \"" << c.separators << '"';
    }
}

TEST(CoreString, JoinAndAlphaSort)
{
    CoreVector<CoreString> v{"b", "", "a"};
    EXPECT_EQ(str(CoreString::join(v, ";")), "b;;a");
    // The third argument leaves out empty items together with their separator, so no double ";"
    // appears.
    EXPECT_EQ(str(CoreString::join(v, ";", true)), "b;a");
    EXPECT_EQ(str(CoreString::join(CoreVector<CoreString>(), ";")), "");

    CoreVector<CoreString> paths{"b/x", "a", "B", "a/b"};
    CoreVector<const CoreString*> order;
    // These pointers refer to the items in paths, and sorting them leaves paths itself untouched.
    // They are good only until paths grows or is reordered, which the second sort does.
    for (const CoreString& p : paths) order.add(&p);
    CoreString::alpha_sort(order, true);
    // The sort goes by bytes, so capital B (0x42) comes before a (0x61). The flag set to false
    // reverses the order.
    EXPECT_EQ(str(*order[0]), "B");
    EXPECT_EQ(str(*order[1]), "a");
    EXPECT_EQ(str(*order[2]), "a/b");
    EXPECT_EQ(str(*order[3]), "b/x");
    CoreString::alpha_sort(paths, false);
    EXPECT_EQ(pieces(paths), "[b/x][a/b][a][B]");
}

TEST(CoreString, Replace)
{
    const struct {
        const char* text;
        const char* what;
        const char* by;
        bool all;
        const char* expected;
        unsigned int count;
    } cases[] = {
        {"a.b.c", ".", "::", true, "a::b::c", 2},
        {"a.b.c", ".", "", false, "ab.c", 1},
        {"aaa", "aa", "b", true, "ba", 1},
        {"abc", "x", "y", true, "abc", 0},
        {"abc", "", "y", true, "abc", 0},
        {"aa", "a", "aa", true, "aaaa", 2},
    };
    for (const auto& c : cases) {
        CoreString s(c.text);
        EXPECT_EQ(s.replace(c.what, c.by, c.all), c.count) << c.text;
        EXPECT_EQ(str(s), c.expected) << c.text;
    }
    CoreString s("a\\b\\c");
    EXPECT_EQ(s.replace('\\', '/'), 2u);
    EXPECT_EQ(str(s), "a/b/c");
}

TEST(CoreString, TrimAndCase)
{
    CoreString s(" \t\r\n Mixed Case 1 \n");
    // The get_ forms return a changed copy; trim, lower_case and upper_case change the string
    // itself. That is why s still has its spaces for the next call.
    EXPECT_EQ(str(s.get_trim()), "Mixed Case 1");
    s.trim();
    EXPECT_EQ(str(s), "Mixed Case 1");
    EXPECT_EQ(str(s.get_lower_case()), "mixed case 1");
    EXPECT_EQ(str(s.get_upper_case()), "MIXED CASE 1");
    s.lower_case();
    EXPECT_EQ(str(s), "mixed case 1");
    s.upper_case();
    EXPECT_EQ(str(s), "MIXED CASE 1");
    EXPECT_EQ(str(CoreString("   ").get_trim()), "");
    EXPECT_EQ(str(CoreString("\xc3\xa9").get_upper_case()), "\xc3\xa9");  // bytes above ASCII stay
    // Only the right end is cut, and form feed and vertical tab count as space as well. A text of
    // nothing but spaces must stop at the start.
    const struct {
        const char* text;
        const char* right;
    } rights[] = {{" \t a b \r\n\f\v ", " \t a b"}, {"   ", ""}, {"", ""}, {"x", "x"}, {" x", " x"}};
    for (const auto& c : rights) EXPECT_EQ(str(CoreString(c.text).get_trim_right()), c.right) << c.text;
}

TEST(CoreString, IdentifierAndTitle)
{
    const struct {
        const char* text;
        const char* identifier;
        const char* title;
    } cases[] = {
        {"cube", "cube", "Cube"},
        {"my cube-2", "my_cube_2", "My Cube 2"},
        {"2d_view", "_2d_view", "2d View"},
        {"", "_", ""},
        {"add_objectName", "add_objectName", "Add Object Name"},
        {"caf\xc3\xa9", "caf__", "Caf\xc3\xa9"},
        {"__a__", "__a__", "A"},
        {"a.b[0]", "a_b_0_", "A.b[0]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(CoreString(c.text).get_identifier()), c.identifier) << c.text;
        CoreString s(c.text);
        s.make_identifier();
        EXPECT_EQ(str(s), c.identifier) << c.text;
        EXPECT_EQ(str(CoreString(c.text).get_title()), c.title) << c.text;
    }
}

// The test and the making agree: text is an identifier exactly when making
// it one leaves it as it is.
TEST(CoreString, IsIdentifierMatchesMakeIdentifier)
{
    const struct {
        const char* text;
        bool identifier;
    } cases[] = {
        {"cube", true},      {"_2d", true},     {"Z9_", true},   {"_", true},        {"", false},
        {"2d_view", false},  {"9", false},      {"my cube", false}, {"a-b", false},  {"a.b", false},
        {"caf\xc3\xa9", false}, {"a\tb", false}, {"x@", false},  {"[0]", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core_is_identifier(CoreString(c.text)), c.identifier) << c.text;
        CoreString made(c.text);
        made.make_identifier();
        EXPECT_EQ(made == CoreString(c.text), c.identifier) << c.text;
        // Whatever the input, the result must itself be an identifier, so making it a second time
        // changes nothing.
        EXPECT_TRUE(core_is_identifier(made)) << c.text;
    }
    // A name that stops at its length: the bytes after it are not looked at.
    EXPECT_TRUE(core_is_identifier("ab cd", 2));
    EXPECT_FALSE(core_is_identifier("ab cd", 3));
}

TEST(CoreString, BeforeAndAfter)
{
    EXPECT_EQ(str(CoreString::before_last("project:/a/b", '/')), "project:/a");
    // With no separator present the two sides differ: before_last gives nothing, after_last gives
    // the whole text. after_first also returns the whole text, so an empty result from it, as for
    // "a|", means the separator was there.
    EXPECT_EQ(str(CoreString::before_last("name", '/')), "");
    EXPECT_EQ(str(CoreString::after_last("project:/a/b", '/')), "b");
    EXPECT_EQ(str(CoreString::after_last("name", '/')), "name");
    EXPECT_EQ(str(CoreString::after_first("Family|sRGB|x", '|')), "sRGB|x");
    EXPECT_EQ(str(CoreString::after_first("linear", '|')), "linear");
    EXPECT_EQ(str(CoreString::after_first("a|", '|')), "");
    EXPECT_EQ(str(CoreString::before_first("a|b|c", '|')), "a");
}

TEST(CoreString, NumbersAndConversions)
{
    const struct {
        const char* text;
        bool is_number;
        int i;
        unsigned int u;
        unsigned long long ull;
        double d;
        bool b;
    } cases[] = {
        {"42", true, 42, 42, 42, 42.0, true},
        {"-7", true, -7, 0, 0, -7.0, true},
        {"+3", true, 3, 3, 3, 3.0, true},
        {"2.5", true, 2, 2, 2, 2.5, true},
        {".5", true, 0, 0, 0, 0.5, true},
        {"1e3", true, 1, 1, 1, 1000.0, true},
        {"-1.5E-2", true, -1, 0, 0, -0.015, true},
        {"0", true, 0, 0, 0, 0.0, false},
        {"", false, 0, 0, 0, 0.0, false},
        {"abc", false, 0, 0, 0, 0.0, false},
        {"12abc", false, 12, 12, 12, 12.0, true},
        {" 5", false, 5, 5, 5, 5.0, true},
        {"1e", false, 1, 1, 1, 1.0, true},
        {".", false, 0, 0, 0, 0.0, false},
        {"-", false, 0, 0, 0, 0.0, false},
        {"18446744073709551615", true, 2147483647, 0xFFFFFFFFu, 18446744073709551615ull, 18446744073709551615.0, true},
        {"true", false, 0, 0, 0, 0.0, true},
        {"Yes", false, 0, 0, 0, 0.0, true},
        {"off", false, 0, 0, 0, 0.0, false},
    };
    for (const auto& c : cases) {
        const CoreString s(c.text);
        EXPECT_EQ(s.is_number(), c.is_number) << c.text;
        EXPECT_EQ(s.to_int(), c.i) << c.text;
        EXPECT_EQ(s.to_uint(), c.u) << c.text;
        EXPECT_EQ(s.to_ulonglong(), c.ull) << c.text;
        EXPECT_DOUBLE_EQ(s.to_double(), c.d) << c.text;
        EXPECT_FLOAT_EQ(s.to_float(), static_cast<float>(c.d)) << c.text;
        EXPECT_EQ(s.to_bool(), c.b) << c.text;
    }
    // One below the smallest int, so the result stays at that limit. The limit is spelled as a
    // subtraction because 2147483648 is not an int literal.
    EXPECT_EQ(CoreString("-2147483649").to_int(), -2147483647 - 1);
    EXPECT_TRUE(CoreString("-12").is_integer());
    EXPECT_FALSE(CoreString("1.0").is_integer());
    EXPECT_EQ(CoreString("xyz").to_char(), 'x');
    EXPECT_EQ(CoreString().to_char(), '\0');
}

TEST(CoreString, NullStringCapacityAndHash)
{
    EXPECT_TRUE(CoreString::get_null_string().is_empty());
    // Both calls must return the same object, so a reference to it can be held.
    EXPECT_EQ(&CoreString::get_null_string(), &CoreString::get_null_string());
    CoreString s;
    EXPECT_EQ(s.capacity(), 0u);
    s.reserve(100);
    EXPECT_GE(s.capacity(), 100u);
    // The address is remembered to prove that clear keeps the buffer: with 100 characters
    // reserved, neither append has reason to allocate.
    const char* data = s.get_data();
    s += "abc";
    s.clear();
    s += "de";
    EXPECT_EQ(s.get_data(), data);  // storage kept
    std::unordered_set<CoreString> set{"a", "b", "a"};
    EXPECT_EQ(set.size(), 2u);
    // The owning string and the view must hash equal text alike, or a lookup by one would miss an
    // entry stored by the other.
    EXPECT_EQ(CoreString("abc").get_hash(), CoreBasicString("abc").get_hash());
}

TEST(CoreString, BasicStringViewsText)
{
    const CoreString owner("view me");
    const CoreBasicString view = owner;
    // The view holds the owner's own pointer and copies no bytes, so it is valid only while the
    // owner lives and keeps its buffer.
    EXPECT_EQ(view.get_data(), owner.get_data());
    EXPECT_EQ(view, "view me");
    const CoreBasicString literal("lit");
    EXPECT_EQ(literal.get_length(), 3u);
    EXPECT_EQ(CoreBasicString(nullptr).get_length(), 0u);
}

TEST(CoreString, RemoveAndInsert)
{
    CoreString s("abcdef");
    // The second argument is a count: two characters from 1 leave "adef". Without it, removal runs
    // to the end. An insert position past the end appends.
    s.remove(1, 2);
    EXPECT_EQ(str(s), "adef");
    s.remove(2);
    EXPECT_EQ(str(s), "ad");
    s.insert(1, "XY");
    EXPECT_EQ(str(s), "aXYd");
    s.insert(100, "!");
    EXPECT_EQ(str(s), "aXYd!");
    s.set_length(2);
    EXPECT_EQ(str(s), "aX");
}

TEST(CoreString, SerialFormIsLengthThenBytes)
{
    const CoreString s("héllo");
    // Six bytes of text, as é takes two in UTF-8, plus a four-byte length make 10. The length is
    // stored with its lowest byte first.
    EXPECT_EQ(s.get_serial_size(), 4u + s.get_length());
    unsigned char buffer[16] = {};
    CoreSerial serial(buffer, sizeof(buffer), 0);
    ASSERT_TRUE(s.serialize(serial));
    EXPECT_EQ(serial.get_position(), s.get_serial_size());
    const unsigned char expected[] = {6, 0, 0, 0, 'h', 0xc3, 0xa9, 'l', 'l', 'o'};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof(expected)), 0);

    CoreSerial reader(buffer, sizeof(buffer), 0);
    CoreString back("old");
    ASSERT_TRUE(back.deserialize(reader));
    EXPECT_EQ(back, s);
    EXPECT_EQ(reader.get_position(), s.get_serial_size());

    // Too small to write: nothing moves.
    CoreSerial small(buffer, 9, 0);
    EXPECT_FALSE(s.serialize(small));
    EXPECT_EQ(small.get_position(), 0u);
    // A length that runs past the end: fails, position and string unchanged.
    CoreSerial cut(buffer, 9, 0);
    CoreString kept("kept");
    EXPECT_FALSE(kept.deserialize(cut));
    EXPECT_EQ(cut.get_position(), 0u);
    EXPECT_EQ(str(kept), "kept");
    // The length reads as 0xFFFFFFFF. Adding the 4 header bytes in 32 bits would wrap to 3 and
    // look as if it fitted, so the check must compare against what is left.
    unsigned char huge[8] = {0xff, 0xff, 0xff, 0xff, 'a', 'b', 'c', 'd'};
    CoreSerial bad(huge, sizeof(huge), 0);
    EXPECT_FALSE(kept.deserialize(bad));
    EXPECT_EQ(bad.get_position(), 0u);
    // The empty string.
    CoreSerial empty_writer(buffer, 4, 0);
    ASSERT_TRUE(CoreString().serialize(empty_writer));
    CoreSerial empty_reader(buffer, 4, 0);
    ASSERT_TRUE(kept.deserialize(empty_reader));
    EXPECT_TRUE(kept.is_empty());
}

TEST(CoreString, SplitFormsCallersUse)
{
    CoreVector<CoreString> words;
    CoreString("Transform  radius").split(" ", words, false);
    EXPECT_EQ(pieces(words), "[Transform][radius]");
    // The same list is passed again and ends up with only the new pieces, so split replaces its
    // contents. Here '+' and ' ' separate singly, and the empty piece between them is dropped.
    CoreString("ctrl+ s").split("+ ", words, false);
    EXPECT_EQ(pieces(words), "[ctrl][s]");
    // Exact occurrences, empty pieces kept around them.
    CoreString("abXYcXYXY").split_word("XY", words, true);
    EXPECT_EQ(pieces(words), "[ab][c][][]");
    EXPECT_EQ(pieces(CoreString("a\nb").split_word("\n")), "[a][b]");
    EXPECT_EQ(pieces(CoreString("").split("/", false)), "");

    CoreString title("point_cloud");
    title.make_title();
    EXPECT_EQ(str(title), "Point Cloud");
    EXPECT_EQ(static_cast<double>(CoreString("0.25")), 0.25);
}
