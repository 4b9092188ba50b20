// Text written without a tree: values, line ends and entries in the forms
// the tree's writer gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_text_out.h"

namespace {

// Checks that text written piece by piece through ParserTextOut equals what ParserEntry::get_text
// makes of a tree with the same content. text_of gives the expected side. The other side appends
// to a CoreString through a writer confined to an inner block, so the string is read only after
// the writer is destroyed. One test covers single values, the other line ends, nested entries and
// bare counts.
std::string text_of(const ParserEntry& entry, const unsigned int& level)
{
    CoreString out;
    entry.get_text(out, true, level);
    return out.get_data();
}

TEST(ParserTextOut, ValuesAreWrittenAsAnEntryWritesThem)
{
    const double doubles[] = {0.0, -0.0, 1.0, 0.1, -2.5, 1e300, 1e-300, 5e-324, 123456789.0, 1.0 / 3.0,
                              std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN()};
    for (const double d : doubles) {
        ParserEntry entry("k", ParserEntry::TYPE_IDENTIFIER, 0, 0);
        entry.add_double(d);
        // Starts with the entry's name, because value() adds only the separating space and the
        // value: 1.0 turns "k" into "k 1.0".
        CoreString out("k");
        {
            ParserTextOut text(out);
            text.value(d);
        }
        // Comparing texts instead of numbers lets the NaN cases match, since NaN never equals
        // itself.
        EXPECT_EQ(std::string(out.get_data()), text_of(entry, 1)) << d;
    }
    const int ints[] = {0, -1, 7, 2147483647, -2147483647 - 1};
    for (const int i : ints) {
        ParserEntry entry("k", ParserEntry::TYPE_IDENTIFIER, 0, 0);
        entry.add_int(i);
        // A second value on the same entry also checks the space between values: 7 gives "k 7
        // yes".
        entry.add_bool(i > 0);
        CoreString out("k");
        {
            ParserTextOut text(out);
            text.value(i);
            text.value(i > 0);
        }
        EXPECT_EQ(std::string(out.get_data()), text_of(entry, 1)) << i;
    }
    // The explicit 8 keeps the bytes after the embedded zero; without it the string would end at
    // "nul".
    const std::string strings[] = {"", "plain", "q\"uote", "back\\slash", "tab\tnl\ncr\r", "apos'",
                                   std::string("nul\0byte", 8), "\x01\x1f\x7f", "utf-8 \xc3\xa9",
                                   std::string(20000, 'x') + "\"", std::string(40000, 'y')};
    for (const std::string& s : strings) {
        const CoreString value(s.data(), static_cast<unsigned int>(s.size()));
        ParserEntry entry("k", ParserEntry::TYPE_IDENTIFIER, 0, 0);
        entry.add_string(value);
        CoreString out("k");
        {
            ParserTextOut text(out);
            text.value_string(value);
        }
        // This side keeps its full length while text_of stops at the first zero byte, so a raw
        // zero in the written text would fail the comparison.
        EXPECT_EQ(std::string(out.get_data(), out.get_length()), text_of(entry, 1)) << s.substr(0, 20);
    }
}

TEST(ParserTextOut, LinesAndEntriesStandWhereAGroupPutsThem)
{
    // Levels start at 1 because the closing line uses level - 1, which would wrap around for an
    // unsigned 0.
    for (const unsigned int level : {1u, 2u, 5u, 7u, 8u, 9u, 40u}) {
        // A group of one plain entry and one entry holding a group, written
        // by the tree and by hand around the second from the tree.
        ParserEntry holder("top", ParserEntry::TYPE_IDENTIFIER, 0, 0);
        ParserGroup* group = holder.add_group(nullptr);
        group->add_entry("a")->add_int(1);
        ParserEntry* nested = group->add_entry("b");
        nested->add_string("n");
        nested->add_group(nullptr)->add_entry("c")->add_double(0.5);
        CoreString out;
        {
            ParserTextOut text(out);
            text.write("top {", 5);
            text.new_line(level);
            text.write("a", 1);
            text.value(1);
            text.new_line(level);
            // An entry's level is that of its group's contents, and its closing brace stands one
            // lower. At level 2, "c" is on level 3, the brace of "b" on 2 and that of "top" on 1.
            text.entry(*nested, level + 1);
            text.new_line(level - 1);
            text.put('}');
        }
        EXPECT_EQ(std::string(out.get_data()), text_of(holder, level)) << level;
    }
    CoreString counts;
    {
        ParserTextOut text(counts);
        // The largest value would come out as -1 if it passed through a signed int.
        for (const unsigned int n : {0u, 9u, 4294967295u}) {
            // Unlike value(), write_number() puts no space before the digits, so the loop adds its
            // own, including the trailing one expected below.
            text.write_number(n);
            text.put(' ');
        }
    }
    EXPECT_STREQ(counts.get_data(), "0 9 4294967295 ");
}

} // namespace
